/*
 * Drives the kit's collection view with simulated fingers and stepped frames, and checks what
 * becomes of rows, snapshots and notices during editing, reordering and swiping. A Stage wires
 * window, view, model, style, layout and editing controller together. Fingers enter through its
 * arena with explicit times, the controller responds by changing the model, and the model reports
 * to Notices. Animations need frames() to run on, so a test steps past an animation before it
 * expects the snapshot to be gone. Outcomes are read from content(), the heard list and the
 * controller's own state.
 */
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/window.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/editing_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/style_controller.h"

#include <doctest/doctest.h>

#include <map>
#include <string>
#include <vector>

namespace kvt_ui_editing_gestures_test {

using platform::coregraphics::Point;
using platform::uikit::IndexPath;

// Gives "section.item", so {0, 1} reads "0.1" in the expected lists.
std::string Name(IndexPath p) {
  return std::to_string(p.section) + "." + std::to_string(p.item);
}

// What the model passes on, in order.
struct Notices final : KVTx_WDZCollectionViewModelDelegate {
  std::vector<std::string> heard;
  // Not owned, and null until Stage has built the controller, so willMoveItem checks it before
  // use.
  const KVTx_WDZCollectionViewEditingController* editing = nullptr;
  // Stays true once a move was announced during a reorder; nothing sets it back.
  bool moved_while_reordering = false;
  void collectionViewWillBeginEditing(WDZCollectionView&) override {
    heard.push_back("will begin");
  }
  void collectionViewDidBeginEditing(WDZCollectionView&) override { heard.push_back("did begin"); }
  void collectionViewWillEndEditing(WDZCollectionView&) override { heard.push_back("will end"); }
  void collectionViewDidEndEditing(WDZCollectionView&) override { heard.push_back("did end"); }
  void willBeginDraggingItem(WDZCollectionView&, IndexPath p) override {
    heard.push_back("drag " + Name(p));
  }
  void didEndDraggingItem(WDZCollectionView&, IndexPath p) override {
    heard.push_back("drop " + Name(p));
  }
  void willMoveItem(WDZCollectionView&, IndexPath from, IndexPath to) override {
    heard.push_back("move " + Name(from) + ">" + Name(to));
    // Sampled inside the callback, because by the time a test looks the reorder may be over.
    if (editing != nullptr && editing->isReordering()) moved_while_reordering = true;
  }
  void didMoveItem(WDZCollectionView&, IndexPath from, IndexPath to) override {
    heard.push_back("moved " + Name(from) + ">" + Name(to));
  }
  void willBeginSwipeToDismissItem(WDZCollectionView&, IndexPath p) override {
    heard.push_back("swipe " + Name(p));
  }
  void didEndSwipeToDismissItem(WDZCollectionView&, IndexPath p) override {
    heard.push_back("dismissed " + Name(p));
  }
  void didCancelSwipeToDismissItem(WDZCollectionView&, IndexPath p) override {
    heard.push_back("kept " + Name(p));
  }
  void willBeginSwipeToDismissSection(WDZCollectionView&, int64_t s) override {
    heard.push_back("swipe section " + std::to_string(s));
  }
  void didEndSwipeToDismissSection(WDZCollectionView&, int64_t s) override {
    heard.push_back("dismissed section " + std::to_string(s));
  }
};

// A 320 x 480 window filled by the kit's collection view: rows 320 x 44 one under the other,
// sections back to back, each row named by its title.
struct Stage {
  // Declared first, so that it is in force while the other members are built and is destroyed
  // after all of them.
  platform::quartzcore::ScopedVirtualMediaClock clock;
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {320, 480}});
  // Has to stand before the model, whose initialiser takes it.
  std::shared_ptr<Notices> notices = std::make_shared<Notices>();
  std::shared_ptr<KVTx_WDZCollectionViewModel> model =
      std::make_shared<KVTx_WDZCollectionViewModel>(notices);
  std::shared_ptr<WDZCollectionView> view = WDZCollectionView::initWithFrame({{0, 0}, {320, 480}});
  std::shared_ptr<KVTx_WDZCollectionViewStyleController> style =
      KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
  std::shared_ptr<KVTx_WDZCollectionViewEditingController> editing =
      KVTx_WDZCollectionViewEditingController::initWithCollectionView(view, model);
  std::shared_ptr<platform::uikit::GestureArena> arena;
  // Keyed by address, without owning the objects. content() looks titles up with at(), which
  // throws for an object the constructor did not add.
  std::map<const KVTx_TQFContentViewObject*, std::string> names;

  explicit Stage(const std::vector<std::vector<std::string>>& sections) {
    // Commits what an earlier test left pending, so that it does not mix with this stage's
    // changes; the destructor does the same on the way out.
    platform::quartzcore::Transaction::flush();
    for (size_t s = 0; s < sections.size(); ++s) {
      for (const std::string& title : sections[s]) {
        auto object = KVTx_TQFTextContentViewObject::objectWithTitle(title);
        names[object.get()] = title;
        model->addItem(object, static_cast<int64_t>(s), false);
      }
    }
    notices->editing = editing.get();
    view->setStyleController(style);
    view->setEditingController(editing);
    auto layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
    layout->itemSize = {320, 44};
    layout->minimumLineSpacing = 0;
    view->setCollectionViewLayout(layout);
    view->setDataSource(model);
    view->setAllowsEditing(true);
    view->setAllowsReordering(true);
    window->addSubview(view);
    window->makeKeyAndVisible();
    arena = platform::uikit::GestureArena::arenaForWindow(window);
    // Comes after the controllers, the layout and the data source are attached, so that the first
    // load already goes through all of them.
    view->reloadData();
    show();
  }
  ~Stage() { platform::quartzcore::Transaction::flush(); }

  // Forces a layout pass and commits it, so that cells and frames can be read right after a change
  // without stepping a frame.
  void show() {
    view->setNeedsLayout();
    window->layoutIfNeeded();
    platform::quartzcore::Transaction::flush();
  }
  // Every section's titles, "|" between sections.
  std::string content() const {
    // Sections {a, b} and {c} give "a b|c". A section that has been removed leaves no bar behind,
    // so the text also shows how many sections there are.
    std::string text;
    for (int64_t s = 0; s < model->numberOfSections(); ++s) {
      if (s > 0) text += "|";
      for (int64_t i = 0; i < model->numberOfItemsInSection(s); ++i) {
        text += (i > 0 ? " " : "") + names.at(model->itemAtIndexPath({s, i}).get());
      }
    }
    return text;
  }
  // Asks the layout rather than a cell, so the answer follows the paths the editing controller
  // holds at this moment. The item must exist.
  bool hidden(IndexPath p) const {
    return view->collectionViewLayout()->layoutAttributesForItemAtIndexPath(p)->hidden;
  }
  // Steps whole frames at 60 a second and drops any fraction: 0.4 seconds is 24 steps.
  void frames(double seconds) { platform::quartzcore::Vsync::step(static_cast<int>(seconds * 60)); }
};

TEST_CASE("entering and leaving editing inlays every item and tells the model around it") {
  Stage s({{"a", "b"}, {"c"}});
  s.view->setEditing(true, true);
  CHECK(s.editing->isEditing());
  CHECK(s.view->allowsMultipleSelectionDuringEditing());
  // Three items over both sections, so inlaying is not limited to the first one.
  CHECK(s.style->indexPathsForInlaidItems().size() == 3);
  s.frames(0.5);
  s.view->setEditing(false, true);
  CHECK(s.style->indexPathsForInlaidItems().empty());
  s.frames(0.5);
  CHECK(s.notices->heard ==
        std::vector<std::string>{"will begin", "did begin", "will end", "did end"});

  // Without editing allowed nothing reaches the editing controller.
  s.view->setAllowsEditing(false);
  s.view->setEditing(true, true);
  CHECK_FALSE(s.editing->isEditing());
  // Still the four notices from before: the refused switch adds none.
  CHECK(s.notices->heard.size() == 4);
}

TEST_CASE("a long press grabs a row, dragging it over the next row moves it, the drop restores") {
  Stage s({{"a", "b", "c"}});
  s.view->setEditing(true);
  s.show();
  // Drops the notices about entering editing, so that the list compared at the end holds the drag
  // alone.
  s.notices->heard.clear();

  // Row a covers 0 to 44, so the finger lands on it and then rests for 0.6 seconds.
  s.arena->fingerDown(1, {100, 20}, 1);
  s.arena->advanceTo(1.6);
  REQUIRE(s.editing->cellSnapshot() != nullptr);
  CHECK(s.editing->cellSnapshot()->superview() == s.view);
  CHECK(s.view->subviews().back() == s.editing->cellSnapshot());  // on top
  CHECK_FALSE(s.view->isScrollEnabled());
  CHECK(s.hidden({0, 0}));
  // The picture is a child of the snapshot: the outer view follows the finger, the inner one
  // carries the shadow.
  CHECK(s.editing->cellSnapshot()->subviews().front()->layer()->shadowOpacity() == 0.2);

  // Six moves of 6 points end at y 56, inside the second row's 44 to 88.
  for (int i = 1; i <= 6; ++i) s.arena->fingerMove(1, {100, 20.0 + 6 * i}, 1.6 + i / 60.0);
  // The move was being applied when the model was told of it.
  CHECK(s.notices->moved_while_reordering);
  CHECK(s.content() == "b a c");
  // The path follows the row as it moves, which is why the drop is announced at 0.1 and why that
  // is the place checked for being visible again.
  CHECK(s.editing->reorderableCellIndexPath() == IndexPath{0, 1});
  CHECK(s.editing->cellSnapshot()->transform().ty == 36);  // follows the finger vertically
  CHECK(s.view->inconsistencyCount() == 0);

  s.arena->fingerUp(1, {100, 56}, 1.8);
  CHECK(s.editing->cellSnapshot() != nullptr);  // flying to its place
  s.frames(0.4);
  CHECK(s.editing->cellSnapshot() == nullptr);
  CHECK(s.view->isScrollEnabled());
  CHECK_FALSE(s.editing->isReordering());
  CHECK_FALSE(s.editing->reorderableCellIndexPath());
  CHECK_FALSE(s.hidden({0, 1}));
  CHECK(s.notices->heard ==
        std::vector<std::string>{"drag 0.0", "move 0.0>0.1", "moved 0.0>0.1", "drop 0.1"});
}

TEST_CASE("a lone row moved into a later section takes its section and lands after the target") {
  Stage s({{"a"}, {"b", "c"}});
  s.view->setEditing(true);
  s.show();
  s.arena->fingerDown(1, {100, 20}, 1);
  s.arena->advanceTo(1.6);
  // Six moves of 8 points end at y 68, over b, the first row of the second section.
  for (int i = 1; i <= 6; ++i) s.arena->fingerMove(1, {100, 20.0 + 8 * i}, 1.6 + i / 60.0);
  CHECK(s.content() == "b a c");
  CHECK(s.editing->reorderableCellIndexPath() == IndexPath{0, 1});
  // Taking the only row out of the first section makes that section disappear. The section of b
  // and c becomes number 0, which puts the moved row at 0.1.
  CHECK(s.view->numberOfSections() == 1);
  CHECK(s.view->numberOfItemsInSection(0) == 3);
  CHECK(s.view->inconsistencyCount() == 0);
  s.arena->fingerUp(1, {100, 68}, 1.8);
  s.frames(0.4);
}

TEST_CASE("a short press grabs by the reorder handle within 16 points of it, only while editing") {
  struct Case {
    bool editing;
    double beside;  // points left of the handle
    bool grabs;
  };
  // The last case repeats the distance of the first with editing off, to show that the position
  // alone is not enough.
  const Case cases[] = {{true, 10, true}, {true, 20, false}, {false, 10, false}};
  for (const Case& c : cases) {
    CAPTURE(c.editing);
    CAPTURE(c.beside);
    Stage s({{"a", "b"}});
    s.view->setEditing(true);
    s.show();
    auto cell = std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(
        s.view->cellForItemAtIndexPath({0, 1}));
    REQUIRE(cell != nullptr);
    REQUIRE(cell->editingReorderView() != nullptr);
    const auto& handle = *cell->editingReorderView();
    // Worked out while editing is still on and the handle is in its place, so that the last case
    // presses the same spot after editing has ended.
    const Point at =
        handle.convertPointToView({-c.beside, handle.bounds().size.height / 2}, s.window.get());
    if (!c.editing) s.view->setEditing(false);
    s.notices->heard.clear();

    // Pressed past the short press's duration, then moved: the long press fails, the short
    // press takes over.
    s.arena->fingerDown(1, at, 1);
    s.arena->advanceTo(1.15);
    s.arena->fingerMove(1, {at.x, at.y + 12}, 1.2);
    CHECK((s.editing->cellSnapshot() != nullptr) == c.grabs);
    // Comparing the result with grabs tests both ways: the list must be exactly this one when the
    // press grabs, and must not be when it does not.
    CHECK((s.notices->heard == std::vector<std::string>{"drag 0.1"}) == c.grabs);
    if (!c.editing) {
      CHECK(s.editing->shortPressGestureRecognizer()->state() !=
            platform::uikit::GestureRecognizerState::kBegan);
      s.arena->advanceTo(2);  // the long press does not begin either
      CHECK(s.editing->longPressGestureRecognizer()->state() !=
            platform::uikit::GestureRecognizerState::kBegan);
    }
    s.arena->fingerUp(1, {at.x, at.y + 12}, 2.1);
    s.frames(0.4);
    CHECK(s.editing->cellSnapshot() == nullptr);
  }
}

TEST_CASE("swipes dismiss past half the width, spring back short of it, and leave vertical "
          "drags alone") {
  struct Case {
    const char* name;
    bool sections;  // swipe whole sections (outside editing) rather than rows
    Point from;
    Point to;     // reached in 10 even moves
    double hold;  // still time before the lift
    std::vector<std::string> heard;
    const char* content;
    platform::coregraphics::Rect snapshot;  // the picture that stands in while swiping
  };
  // Rows are 44 high, so y 60 falls on b and y 150 on d, which covers 132 to 176. Swipes of 200
  // and -280 points pass half of the 320 width, while 90 points do not. The vertical drag strays
  // only 4 points sideways over 100 down.
  const Case cases[] = {
      {"flung out",
       false,
       {60, 60},
       {260, 62},
       0,
       {"swipe 0.1", "dismissed 0.1"},
       "a c|d",
       {{0, 44}, {320, 44}}},
      {"let go early",
       false,
       {60, 60},
       {150, 60},
       0.3,
       {"swipe 0.1", "kept 0.1"},
       "a b c|d",
       {{0, 44}, {320, 44}}},
      {"vertical", false, {60, 60}, {64, 160}, 0, {}, "a b c|d", {}},
      {"section",
       true,
       {60, 60},
       {-220, 60},
       0,
       {"swipe section 0", "dismissed section 0"},
       "d",
       {{0, 0}, {320, 132}}},
      // Its header and footer have no place: the picture holds its one row only.
      {"lower section",
       true,
       {60, 150},
       {-220, 150},
       0,
       {"swipe section 1", "dismissed section 1"},
       "a b c",
       {{0, 132}, {320, 44}}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    Stage s({{"a", "b", "c"}, {"d"}});
    // Exactly one of the two kinds of swipe is allowed in each case.
    s.view->setAllowsSwipeToDismissItem(!c.sections);
    s.view->setAllowsSwipeToDismissSection(c.sections);
    s.arena->fingerDown(1, c.from, 1);
    for (int i = 1; i <= 10; ++i) {
      s.arena->fingerMove(
          1, {c.from.x + (c.to.x - c.from.x) * i / 10, c.from.y + (c.to.y - c.from.y) * i / 10},
          1 + i / 60.0);
    }
    // The finger is still down here, so the picture must be in place before the outcome is
    // decided.
    if (!c.heard.empty()) {
      const auto& snapshot = s.editing->cellSnapshot();
      REQUIRE(snapshot != nullptr);
      CHECK(s.view->subviews().front() == snapshot);  // at the bottom
      // Measured apart from the swipe's transform.
      CHECK(snapshot->bounds().size == c.snapshot.size);
      // A row at 44 is centred at 44 + 22 = 66, and the lower section's picture at 132 + 22 = 154.
      CHECK(snapshot->center().y == c.snapshot.origin.y + c.snapshot.size.height / 2);
    }
    const double lift = 1 + 10 / 60.0 + c.hold;
    // Repeats the end point just before the lift, so that the last samples show a finger at rest
    // and the 90 points have to count without momentum.
    if (c.hold > 0) s.arena->fingerMove(1, c.to, lift - 0.01);
    s.arena->fingerUp(1, c.to, lift);
    s.frames(0.5);
    CHECK(s.notices->heard == c.heard);
    CHECK(s.content() == c.content);
    // Nothing may be left over in any case, including the vertical drag, which announces no swipe
    // at all.
    CHECK(s.editing->cellSnapshot() == nullptr);
    CHECK(s.editing->panningSection() == kWDZNoSection);
    CHECK_FALSE(s.editing->panningCellIndexPath());
    CHECK(s.view->inconsistencyCount() == 0);
  }
}

TEST_CASE("a spring back runs 0.2 seconds from where the swipe was left, then clears") {
  Stage s({{"a", "b"}});
  s.view->setAllowsSwipeToDismissItem(true);
  s.arena->fingerDown(1, {60, 20}, 1);
  // Ten moves of 10 points make 100, short of the 160 that would dismiss the row.
  for (int i = 1; i <= 10; ++i) s.arena->fingerMove(1, {60 + 10.0 * i, 20}, 1 + i / 60.0);
  // A copy of the pointer, not a reference, so that the view can still be inspected and compared
  // after the controller lets go of it.
  auto snapshot = s.editing->cellSnapshot();
  REQUIRE(snapshot != nullptr);
  CHECK(snapshot->alpha() < 1);  // 100 points: past the dead zone
  // Called directly while the finger is still down, so the spring back starts from a known place
  // with no momentum.
  s.editing->restorePanningItemIfNecessaryWithMomentumX(0);
  // The view takes its resting values at once; the animation on the layer only shows the way
  // there.
  CHECK(snapshot->transform().isIdentity());
  CHECK(snapshot->alpha() == 1);
  auto group = snapshot->layer()->animationForKey("springBack");
  REQUIRE(group != nullptr);
  CHECK(group->duration() == 0.2);
  s.frames(0.1);
  // Halfway through the 0.2 seconds the picture is still held; after 0.3 it is gone.
  CHECK(s.editing->cellSnapshot() == snapshot);
  s.frames(0.2);
  CHECK(s.editing->cellSnapshot() == nullptr);
  CHECK(s.notices->heard == std::vector<std::string>{"swipe 0.0", "kept 0.0"});
  // The finger was never lifted, so the touch is ended here before the stage goes away.
  s.arena->cancelAllFingers(2);
}

TEST_CASE("a grabbed picture grows by the drag scale and shrinks back before it goes") {
  struct Case {
    double scale;
    bool waits;
  };
  // At a scale of 1 there is nothing to shrink, so the snapshot goes at once instead of waiting
  // for an animation.
  for (const Case& c : {Case{1.05, true}, Case{1, false}}) {
    CAPTURE(c.scale);
    Stage s({{"a"}});
    // Has to be set before the snapshot is made, since the picture takes the scale on at that
    // point.
    s.editing->setScaleForDragging(c.scale);
    auto snapshot = s.editing->snapshotWithIndexPath({0, 0});
    const auto& picture = snapshot->subviews().front();
    CHECK(picture->transform().a == c.scale);
    s.editing->restoreEditingItem();
    CHECK((s.editing->cellSnapshot() != nullptr) == c.waits);
    s.frames(0.2);
    CHECK(s.editing->cellSnapshot() == nullptr);
  }
}

}  // namespace kvt_ui_editing_gestures_test
