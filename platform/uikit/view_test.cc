/*
 * Exercises the view layer through doctest cases: hit testing, subview order, thread checks,
 * layout, coordinate conversion, windows, traits, animation, snapshots, rendering and constraints.
 * Each case builds its own small tree and reads the results back from the views and the layers
 * behind them. The cases share process-wide state, namely the current transaction and the window
 * list, so the Fresh fixture flushes the transaction before a body runs. Layout and some
 * completions wait for Transaction::flush, while animations move on through Vsync::step under a
 * virtual clock, so the order of changes, flushes and steps is part of what is tested.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/layout_constraint.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvt_uikit_view_test {

using platform::quartzcore::ScopedVirtualMediaClock;
using platform::quartzcore::Transaction;
using platform::quartzcore::Vsync;
using namespace platform::uikit;

std::shared_ptr<View> MakeView(Rect frame) { return View::initWithFrame(frame); }

// Flattens a rectangle to x, y, width, height, so that one CHECK compares all four values and
// expected rectangles can be written as plain lists in that order.
std::vector<double> RectParts(const Rect& r) {
  return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// A view that records its hooks.
class Recorder : public View {
 public:
  using View::View;
  // Kept in call order, since tests compare positions in it; a test clears it before the step it
  // wants to observe.
  std::vector<std::string> events;
  // Counts layout passes and has no starting value a test may assume: the first passes come from
  // creating the view, so tests compare against a count taken earlier.
  int layouts = 0;
  // A null window means the view is leaving its window, which is recorded as "will none"; the
  // matching didMoveToWindow gets no argument and records the same text both ways.
  void willMoveToWindow(Window* w) override { events.push_back(w ? "will window" : "will none"); }
  void didMoveToWindow() override { events.push_back("did window"); }
  void layoutSubviews() override { ++layouts; }
  void traitCollectionDidChange(const TraitCollection*) override { events.push_back("traits"); }
  void safeAreaInsetsDidChange() override { events.push_back("safe area"); }
};

// Flushes in the constructor, which doctest runs before each test body, so that layout or
// animation work still pending from an earlier case is not counted in this one.
struct Fresh {
  Fresh() { Transaction::flush(); }
};

// Frames are in the superview's coordinates, so inner covers (45, 45) to (55, 55) of root. Later
// subviews lie in front, which is why front wins over back where the two overlap.
TEST_CASE_FIXTURE(Fresh, "hit testing finds the front-most visible, interactive view") {
  auto root = MakeView({{0, 0}, {100, 100}});
  auto back = MakeView({{0, 0}, {60, 60}});
  auto front = MakeView({{40, 40}, {60, 60}});
  auto inner = MakeView({{5, 5}, {10, 10}});
  root->addSubview(back);
  root->addSubview(front);
  front->addSubview(inner);
  struct Case {
    Point point;
    std::shared_ptr<View> expected;
  };
  // The near edge belongs to a view and the far edge does not: (45, 45) is (5, 5) in front and
  // just hits inner, (44.9, 45) misses it and lands on front, and (100, 50) is already outside
  // root. At (70, 20) neither subview is reached, as back ends at x = 60 and front starts at y =
  // 40, so root itself answers. NAN hits nothing.
  const Case cases[] = {
      {{10, 10}, back},    {{50, 50}, inner},     {{45, 45}, inner},  {{44.9, 45}, front},
      {{99, 99}, front},   {{100, 50}, nullptr},  {{-1, 5}, nullptr}, {{NAN, 5}, nullptr},
      {{70, 20}, root},
  };
  for (const auto& c : cases) {
    CAPTURE(c.point.x);
    CAPTURE(c.point.y);
    CHECK(root->hitTest(c.point) == c.expected);
  }
  // The changes add up, each taking away the current winner at (50, 50): a hidden inner leaves
  // front, a front without interaction drops out with its subtree and leaves back, and a nearly
  // transparent back leaves root.
  inner->setHidden(true);
  CHECK(root->hitTest({50, 50}) == front);
  front->setUserInteractionEnabled(false);
  CHECK(root->hitTest({50, 50}) == back);
  back->setAlpha(0.005);
  CHECK(root->hitTest({50, 50}) == root);
  // A subview outside its superview's bounds is not hit there.
  auto outside = MakeView({{150, 0}, {10, 10}});
  // The point (155, 5) lies within this view's frame, but root is only 100 wide and rejects the
  // point before its subviews matter.
  root->addSubview(outside);
  CHECK(root->hitTest({155, 5}) == nullptr);
}

// The order of subviews() runs from back to front, and the layer order has to match it.
TEST_CASE_FIXTURE(Fresh, "subview order moves layers with views and refuses cycles") {
  auto root = MakeView({{0, 0}, {10, 10}});
  auto a = MakeView({}), b = MakeView({}), c = MakeView({});
  root->addSubview(a);
  root->addSubview(b);
  // Starting from a, b, placing c below a gives c, a, b. The calls that follow act on views that
  // are already subviews, so they move them rather than adding them a second time.
  root->insertSubviewBelowSubview(c, a.get());
  CHECK(root->subviews() == std::vector{c, a, b});
  root->bringSubviewToFront(c.get());
  CHECK(root->subviews() == std::vector{a, b, c});
  // From a, b, c, view a is taken out first and put back right above b, which gives b, a, c.
  root->insertSubviewAboveSubview(a, b.get());
  CHECK(root->subviews() == std::vector{b, a, c});
  root->sendSubviewToBack(c.get());
  CHECK(root->subviews() == std::vector{c, b, a});
  // The layers are checked after all the moves, so a move that updated only the view list would
  // show up here as a wrong first or last layer.
  const auto& layers = root->layer()->sublayers();
  REQUIRE(layers.size() == 3);
  CHECK(layers[0] == c->layer());
  CHECK(layers[2] == a->layer());
  a->addSubview(root);  // a cycle: ignored
  CHECK(root->superview() == nullptr);
  // A view added to itself is the shortest cycle and is ignored in the same way: root keeps its
  // three subviews.
  root->addSubview(root);
  CHECK(root->subviews().size() == 3);
  // Removal has to undo both links, the view's superview and the layer's superlayer, and must keep
  // the order of the remaining subviews.
  b->removeFromSuperview();
  CHECK(b->superview() == nullptr);
  CHECK(b->layer()->superlayer() == nullptr);
  CHECK(root->subviews() == std::vector{c, a});
}

// A view only the main thread may move, as a map view is; it counts its layouts.
class MainThreadOnly : public View {
 public:
  // The mark is set in the constructor, so the view is restricted from the moment it exists,
  // before it joins a tree.
  explicit MainThreadOnly(Rect frame) : View(frame) { markMainThreadOnly(); }
  void layoutSubviews() override {
    ++layouts;
    View::layoutSubviews();
  }
  int layouts = 0;
};

// The reason of what `call` threw on another thread; empty when it threw nothing.
std::string ThrownOnAnotherThread(const std::function<void()>& call) {
  // The exception has to be caught inside the thread, because one that leaves a thread's function
  // ends the program. Joining before the return makes the write to reason visible here without a
  // lock. Only KVTException is turned into a reason; another exception type would still end the
  // test run.
  std::string reason;
  std::thread([&] {
    try {
      call();
    } catch (const KVTException& exception) {
      reason = exception.reason();
    }
  }).join();
  return reason;
}

// The tree is root over holder and plain, holder over inner, inner over control, and control over
// part. Only inner carries the mark, so root and holder are restricted because they hold it, while
// plain starts out unrestricted.
TEST_CASE_FIXTURE(Fresh, "changes of a main-thread-only view, of a view holding it or of its "
                         "subviews throw on another thread before anything changes") {
  auto root = MakeView({{0, 0}, {100, 100}}), holder = MakeView({{10, 10}, {50, 50}});
  auto plain = MakeView({{60, 60}, {20, 20}});
  auto inner = std::make_shared<MainThreadOnly>(Rect{{5, 5}, {20, 20}});
  // A control over the main-thread-only view, and its own subview.
  auto control = MakeView({{1, 1}, {8, 8}}), part = MakeView({{1, 1}, {2, 2}});
  root->addSubview(holder);
  root->addSubview(plain);
  holder->addSubview(inner);
  inner->addSubview(control);
  control->addSubview(part);
  // Runs the pending first layout now, so that the count saved next is a steady baseline.
  inner->layoutIfNeeded();
  const int layouts = inner->layouts;
  const double scale = holder->contentScaleFactor();
  // Marks the whole chain as needing layout, which gives the refused layoutIfNeeded below real
  // work to do and lets the end of the test show that this work was kept.
  root->setNeedsLayout();
  holder->setNeedsLayout();
  inner->setNeedsLayout();
  // The name doubles as the start of the expected exception text, so it must match the method that
  // run calls.
  struct Call {
    const char* name;
    std::function<void()> run;
  };
  // A call is refused for its receiver, for its argument or for the place it changes. For example,
  // plain->addSubview(holder) is refused although plain holds nothing restricted, because holder
  // would bring inner along and leave root. Since each entry is expected to change nothing, all of
  // them can share one tree, and a call that got through would disturb the checks after the loop.
  const Call calls[] = {
      {"View::setFrame", [&] { holder->setFrame({{0, 0}, {80, 80}}); }},
      {"View::setBounds", [&] { inner->setBounds({{0, 0}, {30, 30}}); }},
      {"View::setCenter", [&] { root->setCenter({1, 1}); }},
      {"View::addSubview", [&] { plain->addSubview(holder); }},
      {"View::insertSubviewAtIndex", [&] { root->insertSubviewAtIndex(holder, 1); }},
      {"View::insertSubviewAboveSubview",
       [&] { root->insertSubviewAboveSubview(holder, plain.get()); }},
      {"View::insertSubviewBelowSubview",
       [&] { plain->insertSubviewBelowSubview(inner, nullptr); }},
      {"View::bringSubviewToFront", [&] { root->bringSubviewToFront(holder.get()); }},
      {"View::sendSubviewToBack", [&] { holder->sendSubviewToBack(inner.get()); }},
      {"View::removeFromSuperview", [&] { holder->removeFromSuperview(); }},
      {"View::setHidden", [&] { holder->setHidden(true); }},
      {"View::setAlpha", [&] { inner->setAlpha(0.5); }},
      {"View::setTransform",
       [&] { root->setTransform(platform::coregraphics::AffineTransform::scale(2, 2)); }},
      {"View::setTransform3D",
       [&] { inner->setTransform3D(platform::quartzcore::Transform3D::rotationAboutX(0.5)); }},
      {"View::setContentScaleFactor", [&] { holder->setContentScaleFactor(scale + 1); }},
      {"View::setNeedsLayout", [&] { inner->setNeedsLayout(); }},
      // Would lay the main-thread-only view out on the calling thread.
      {"View::layoutIfNeeded", [&] { root->layoutIfNeeded(); }},
      // Into the main-thread-only view, or into a view within it, and out of them.
      {"View::addSubview", [&] { inner->addSubview(plain); }},
      {"View::insertSubviewAtIndex", [&] { part->insertSubviewAtIndex(plain, 0); }},
      {"View::insertSubviewAboveSubview",
       [&] { inner->insertSubviewAboveSubview(plain, control.get()); }},
      {"View::bringSubviewToFront", [&] { inner->bringSubviewToFront(control.get()); }},
      {"View::removeFromSuperview", [&] { part->removeFromSuperview(); }},
  };
  for (const Call& call : calls) {
    CAPTURE(std::string(call.name));
    CHECK(ThrownOnAnotherThread(call.run) ==
          std::string(call.name) + " is main-thread only: called on another thread");
  }
  // A throw alone does not prove that nothing happened first, so the tree, the frames and the
  // settings named in the table are compared with their starting values. Root's center, for
  // instance, is still 50, half its width, and not the 1 that was asked for.
  CHECK(root->subviews() == std::vector<std::shared_ptr<View>>{holder, plain});
  CHECK(holder->subviews() == std::vector<std::shared_ptr<View>>{inner});
  CHECK(inner->subviews() == std::vector<std::shared_ptr<View>>{control});
  CHECK(control->subviews() == std::vector<std::shared_ptr<View>>{part});
  CHECK(RectParts(holder->frame()) == std::vector<double>{10, 10, 50, 50});
  CHECK(RectParts(inner->frame()) == std::vector<double>{5, 5, 20, 20});
  CHECK(root->center().x == 50);
  CHECK_FALSE(holder->isHidden());
  CHECK(inner->alpha() == 1);
  CHECK(root->transform().isIdentity());
  CHECK(inner->transform3D().isIdentity());
  CHECK(holder->contentScaleFactor() == scale);
  CHECK(inner->layouts == layouts);
  // What the other thread left alone is still to do here.
  root->layoutIfNeeded();
  // Exactly one more pass shows both that the refused call ran no layout and that it did not clear
  // the pending marks.
  CHECK(inner->layouts == layouts + 1);

  // The subviews of the main-thread-only view are its to change: their own settings are not
  // checked, nor are views outside it.
  CHECK(ThrownOnAnotherThread([&] { control->setHidden(true); }).empty());
  // Control lies inside inner but holds no restricted view itself, so its own setting may change
  // on the other thread, and the change does take effect.
  CHECK(control->isHidden());
  CHECK(ThrownOnAnotherThread([&] { plain->addSubview(MakeView({})); }).empty());
  CHECK(plain->subviews().size() == 1);

  // A view that holds none is not checked; the holder holds none once the view has left it, and
  // the view's new superview and the views above it hold it then.
  CHECK(ThrownOnAnotherThread([&] { plain->setCenter({65, 65}); }).empty());
  // Moves inner from holder to plain on the main thread, which shifts the restriction with it:
  // holder may now be resized elsewhere, while plain is refused from here on. Root stays refused
  // because inner is still below it.
  plain->addSubview(inner);
  CHECK(ThrownOnAnotherThread([&] { holder->setFrame({{0, 0}, {40, 40}}); }).empty());
  CHECK(RectParts(holder->frame()) == std::vector<double>{0, 0, 40, 40});
  CHECK(ThrownOnAnotherThread([&] { plain->setFrame({}); }) ==
        "View::setFrame is main-thread only: called on another thread");
  CHECK(ThrownOnAnotherThread([&] { root->setBounds({}); }) ==
        "View::setBounds is main-thread only: called on another thread");
}

// A size change is shared among the flexible parts of an axis in proportion to their current
// lengths, and each axis is handled on its own. Across, the parts are 10, 30 and 60 and share
// +100; down, they are 20, 40 and 40 and share -50.
TEST_CASE_FIXTURE(Fresh, "autoresizing spreads a size change over the flexible parts") {
  struct Case {
    const char* name;
    uint32_t mask;
    Rect expected;
  };
  // Superview 100 x 100 grows to 200 x 50; the subview starts at (10, 20), 30 x 40.
  const Case cases[] = {
      {"none", kAutoresizingNone, {{10, 20}, {30, 40}}},
      {"width", kAutoresizingFlexibleWidth, {{10, 20}, {130, 40}}},
      {"left margin", kAutoresizingFlexibleLeftMargin, {{110, 20}, {30, 40}}},
      {"both margins", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin,
       {{10 + 100 * 10.0 / 70, 20}, {30, 40}}},
      {"height and bottom", kAutoresizingFlexibleHeight | kAutoresizingFlexibleBottomMargin,
       {{10, 20}, {30, 40 - 50 * 40.0 / 80}}},
      {"everything",
       kAutoresizingFlexibleWidth | kAutoresizingFlexibleLeftMargin |
           kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleHeight,
       {{20, 20}, {60, 0}}},
  };
  // With both margins flexible, the left one takes 10/70 of the 100, so x becomes about 24.3. With
  // height and bottom flexible, the height loses 50 x 40/80 = 25 and ends at 15. In the last case
  // all horizontal parts double, while the height alone would go from 40 to -10 and is held at 0.
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto super = MakeView({{0, 0}, {100, 100}});
    auto sub = MakeView({{10, 20}, {30, 40}});
    sub->setAutoresizingMask(c.mask);
    super->addSubview(sub);
    // The subview's frame is read right after this call, with no flush or layout pass between:
    // autoresizing happens within the size change itself.
    super->setFrame({{0, 0}, {200, 50}});
    const Rect f = sub->frame();
    CHECK(f.origin.x == doctest::Approx(c.expected.origin.x));
    CHECK(f.origin.y == doctest::Approx(c.expected.origin.y));
    CHECK(f.size.width == doctest::Approx(c.expected.size.width));
    CHECK(f.size.height == doctest::Approx(c.expected.size.height));
  }
  auto super = MakeView({{0, 0}, {100, 100}});
  auto sub = MakeView({{10, 20}, {30, 40}});
  sub->setAutoresizingMask(kAutoresizingFlexibleWidth);
  // Turning this off on the superview overrides the subview's own mask, so the width stays 30
  // although it is flexible and the superview grows by 200.
  super->setAutoresizesSubviews(false);
  super->addSubview(sub);
  super->setBounds({{0, 0}, {300, 100}});
  CHECK(sub->frame().size.width == 30);
}

TEST_CASE_FIXTURE(Fresh, "layout runs once per commit where a size changed") {
  auto view = std::make_shared<Recorder>(Rect{{0, 0}, {10, 10}});
  // Uses up the layout that a new view needs, so that the count below starts from a view with
  // nothing pending.
  Transaction::flush();
  const int before = view->layouts;
  // Two size changes before one flush lead to a single layout, because a change only marks the
  // view and the commit does the work.
  view->setFrame({{0, 0}, {20, 10}});
  view->setFrame({{0, 0}, {30, 10}});
  view->setCenter({1, 1});  // moving alone lays nothing out
  Transaction::flush();
  CHECK(view->layouts == before + 1);
  // The explicit path needs no flush: layoutIfNeeded runs the marked layout before it returns.
  view->setNeedsLayout();
  view->layoutIfNeeded();
  CHECK(view->layouts == before + 2);
  // A frame with a NAN part is ignored as a whole; the width stays 30 instead of becoming 1.
  view->setFrame({{NAN, 0}, {1, 1}});
  CHECK(view->frame().size.width == 30);
}

TEST_CASE_FIXTURE(Fresh, "points convert through the tree and across windows") {
  auto w1 = Window::initWithFrame({{0, 0}, {100, 100}});
  auto w2 = Window::initWithFrame({{200, 50}, {100, 100}});
  auto a = MakeView({{10, 10}, {50, 50}});
  auto b = MakeView({{5, 5}, {10, 10}});
  auto c = MakeView({{20, 30}, {10, 10}});
  w1->addSubview(a);
  a->addSubview(b);
  w2->addSubview(c);
  // A null target stands for the window's own coordinates: (1, 1) plus b's origin (5, 5) plus a's
  // origin (10, 10) is (16, 16).
  const Point in_window = b->convertPointToView({1, 1}, nullptr);
  CHECK(in_window.x == 16);
  CHECK(in_window.y == 16);
  const Point in_a = b->convertPointToView({1, 1}, a.get());
  CHECK(in_a.x == 6);
  const Point back = b->convertPointFromView(in_a, a.get());
  CHECK(back.x == 1);
  // Screen point (16, 16) is (-184, -34) in the second window, then (-204, -64) in c.
  const Point other = b->convertPointToView({1, 1}, c.get());
  CHECK(other.x == -204);
  CHECK(other.y == -64);
  // Goes back across the two windows from a point far outside c, which shows that conversion does
  // not clip to a view's bounds.
  const Point round_trip = c->convertPointToView(other, b.get());
  CHECK(round_trip.x == 1);
  CHECK(round_trip.y == 1);
  // Only the origin shifts, here by b's (5, 5); the 2 x 3 size is kept because no view in the
  // chain is scaled.
  const Rect r = b->convertRectToView({{0, 0}, {2, 3}}, a.get());
  CHECK(r.origin.x == 5);
  CHECK(r.size.height == 3);
}

TEST_CASE_FIXTURE(Fresh, "windows: visibility, the key window, hooks and safe area") {
  // A new window starts hidden and is not listed. The list is static, so a window left visible by
  // another test would make the empty check fail.
  auto window = Window::init();
  CHECK(window->isHidden());
  CHECK(Window::windows().empty());
  window->makeKeyAndVisible();
  CHECK(window->isKeyWindow());
  CHECK(Window::keyWindow() == window);
  CHECK(Window::windows() == std::vector{window});
  CHECK(&window->screen() == &Screen::mainScreen());

  auto view = std::make_shared<Recorder>(Rect{{0, 0}, {390, 100}});
  auto lower = std::make_shared<Recorder>(Rect{{0, 700}, {390, 144}});
  window->addSubview(view);
  window->addSubview(lower);
  CHECK(view->window() == window);
  // Later hooks such as traits or safe area may follow the two moves, so the test asks for at
  // least two events and checks the order of the first two only.
  REQUIRE(view->events.size() >= 2);
  CHECK(view->events[0] == "will window");
  CHECK(view->events[1] == "did window");
  // The NAN inset is stored as 0. A view gets just the part of each inset that reaches into its
  // frame: view spans 0 to 100 and gets the top 47, while lower ends at 700 + 144 = 844 and gets
  // the bottom 34.
  window->setSafeAreaInsets({47, 0, 34, NAN});
  CHECK(window->windowSafeAreaInsets() == EdgeInsets{47, 0, 34, 0});
  CHECK(view->safeAreaInsets() == EdgeInsets{47, 0, 0, 0});
  CHECK(lower->safeAreaInsets() == EdgeInsets{0, 0, 34, 0});
  CHECK(view->events.back() == "safe area");
  view->events.clear();
  // Leaving the window runs the same pair of hooks, now with a null window, and the insets drop to
  // zero because they are derived from the window.
  view->removeFromSuperview();
  CHECK(view->window() == nullptr);
  CHECK(view->safeAreaInsets() == EdgeInsets{});
  REQUIRE(view->events.size() >= 2);
  CHECK(view->events[0] == "will none");
  CHECK(view->events[1] == "did window");
  window->setHidden(true);
  CHECK(Window::windows().empty());
}

TEST_CASE_FIXTURE(Fresh, "traits flow from the window; overrides and direction follow") {
  auto window = Window::init();
  auto view = std::make_shared<Recorder>(Rect{{0, 0}, {10, 10}});
  auto child = std::make_shared<Recorder>(Rect{{0, 0}, {5, 5}});
  // The child is added and given its dynamic color before either view has a window, so the traits
  // must reach it through view when view joins the window later.
  view->addSubview(child);
  // Dark gives a red component of 0 and light gives 1, so the first component of the layer's color
  // tells which style it was resolved for.
  auto dynamic = Color::colorWithDynamicProvider([](const TraitCollection& traits) {
    return traits.userInterfaceStyle() == UserInterfaceStyle::kDark
               ? Color::colorWithRed(0, 0, 0, 1)
               : Color::colorWithRed(1, 1, 1, 1);
  });
  child->setBackgroundColor(dynamic);
  window->addSubview(view);
  CHECK(child->traitCollection()->userInterfaceStyle() == UserInterfaceStyle::kLight);
  CHECK(child->traitCollection()->displayScale() == Screen::mainScreen().scale());
  CHECK(child->layer()->backgroundColor()->components()[0] == 1);

  child->events.clear();
  window->setTraitOverrides(TraitCollection::traitCollectionWithUserInterfaceStyle(
      UserInterfaceStyle::kDark));
  CHECK(child->traitCollection()->userInterfaceStyle() == UserInterfaceStyle::kDark);
  CHECK(child->events == std::vector<std::string>{"traits"});
  CHECK(child->layer()->backgroundColor()->components()[0] == 0);  // re-resolved

  // The override nearest to the child wins: view asks for light and so hides the window's dark
  // style from its whole subtree.
  view->setOverrideUserInterfaceStyle(UserInterfaceStyle::kLight);
  CHECK(child->traitCollection()->userInterfaceStyle() == UserInterfaceStyle::kLight);
  child->events.clear();
  window->setTraitOverrides(nullptr);  // light either way: no change reaches the child
  CHECK(child->events.empty());

  CHECK(child->effectiveUserInterfaceLayoutDirection() == LayoutDirection::kLeftToRight);
  window->setTraitOverrides(
      TraitCollection::traitCollectionWithLayoutDirection(LayoutDirection::kRightToLeft));
  CHECK(child->effectiveUserInterfaceLayoutDirection() == LayoutDirection::kRightToLeft);
  // These attributes win over the right-to-left trait coming from the window, and returning to
  // unspecified below lets the trait through again.
  for (auto attribute : {SemanticContentAttribute::kPlayback, SemanticContentAttribute::kSpatial,
                         SemanticContentAttribute::kForceLeftToRight}) {
    child->setSemanticContentAttribute(attribute);
    CHECK(child->effectiveUserInterfaceLayoutDirection() == LayoutDirection::kLeftToRight);
  }
  child->setSemanticContentAttribute(SemanticContentAttribute::kUnspecified);
  CHECK(child->effectiveUserInterfaceLayoutDirection() == LayoutDirection::kRightToLeft);
}

TEST_CASE_FIXTURE(Fresh, "animation blocks animate frames and alpha as one transaction") {
  // Time stands still except when Vsync::step moves it, so the values in the middle of an
  // animation can be checked without waiting.
  ScopedVirtualMediaClock clock;
  auto root = MakeView({{0, 0}, {100, 100}});
  auto view = MakeView({{0, 0}, {10, 10}});
  root->addSubview(view);
  view->setAlpha(0.5);  // outside a block: at once
  CHECK_FALSE(view->layer()->hasAnimations());

  std::vector<bool> completions;
  // The completion belongs to the whole block: the frame and the alpha animate together and report
  // once. The tag change runs inside performWithoutAnimation and adds no animation.
  View::animateWithDuration(0.1, [&] {
    view->setFrame({{60, 0}, {10, 10}});
    view->setAlpha(1);
    View::performWithoutAnimation([&] { view->setTag(7); });
  }, [&](bool finished) { completions.push_back(finished); });
  CHECK(view->frame().origin.x == 60);  // the model changes at once
  // A frame animates position and bounds.
  CHECK(view->layer()->animationKeys() ==
        std::vector<std::string>{"position", "bounds", "opacity"});
  // Three steps reach the middle of the 0.1 s, where x is halfway from 0 to 60 and the opacity
  // halfway from 0.5 to 1. Three more finish the block.
  Vsync::step(3);
  auto shown = view->layer()->presentationLayer();
  CHECK(shown->frame().origin.x == doctest::Approx(30).epsilon(0.05));
  CHECK(shown->opacity() == doctest::Approx(0.75).epsilon(0.05));
  CHECK(completions.empty());
  Vsync::step(3);
  CHECK(completions == std::vector<bool>{true});

  // An animation removed early completes its block unfinished.
  View::animateWithDuration(1, 0, kViewAnimationOptionCurveLinear,
                            [&] { view->setCenter({0, 0}); },
                            [&](bool finished) { completions.push_back(finished); });
  Vsync::step();
  // The completion runs during the removal, as the next line already expects its false without a
  // further step.
  view->layer()->removeAllAnimations();
  CHECK(completions == std::vector<bool>{true, false});

  // A delayed block shows the old value until it begins; no duration: no animation at all.
  View::animateWithDuration(0.05, 0.05, 0, [&] { view->setAlpha(0); }, nullptr);
  CHECK(view->layer()->presentationLayer()->opacity() == 1);
  // A NAN duration counts as no duration, so the completion has run with true by the time the call
  // returns.
  View::animateWithDuration(NAN, [&] { view->setAlpha(0.2); }, [&](bool finished) {
    completions.push_back(finished);
  });
  CHECK(completions.back() == true);
  // Ten steps outlast the earlier block's 0.05 s delay and 0.05 s duration. The layer then shows
  // 0.2 and not 0, because the model value set last holds once the animation is gone.
  Vsync::step(10);
  CHECK(view->layer()->presentationLayer()->opacity() == doctest::Approx(0.2));
}

TEST_CASE_FIXTURE(Fresh, "spring blocks spring with the damping ratio over the duration") {
  ScopedVirtualMediaClock clock;
  auto view = MakeView({{0, 0}, {10, 10}});
  bool done = false;
  // The numbers are the duration, the delay, the damping ratio and the initial velocity, in that
  // order.
  View::animateWithDuration(
      0.5, 0, 0.7, 2, kViewAnimationOptionNone, [&] { view->setCenter({100, 100}); },
      [&](bool f) { done = f; });
  auto spring = std::dynamic_pointer_cast<platform::quartzcore::SpringAnimation>(
      view->layer()->animationForKey("position"));
  REQUIRE(spring != nullptr);
  // Mass 1 and a natural period of 0.5 s; damping 2 x 0.7 x sqrt(stiffness).
  const double omega = 4 * 3.14159265358979;
  CHECK(spring->mass() == 1);
  CHECK(spring->stiffness() == doctest::Approx(omega * omega));
  CHECK(spring->damping() == doctest::Approx(2 * 0.7 * omega));
  CHECK(spring->initialVelocity() == 2);
  CHECK(spring->duration() == 0.5);
  // Six steps cover 0.1 s in the test above, so forty are more than the 0.5 s the spring is given.
  Vsync::step(40);
  CHECK(done);
  CHECK(view->layer()->presentationLayer()->position().x == doctest::Approx(100).epsilon(0.01));
}

TEST_CASE_FIXTURE(Fresh, "a dissolve shows the change under a fading picture of the old view") {
  ScopedVirtualMediaClock clock;
  auto root = MakeView({{0, 0}, {100, 100}});
  auto view = MakeView({{10, 20}, {30, 40}});
  root->addSubview(view);
  std::vector<bool> completions;
  View::transitionWithView(
      *view, 0.1, kViewAnimationOptionTransitionCrossDissolve | kViewAnimationOptionCurveLinear,
      [&] { view->setAlpha(0.5); }, [&](bool f) { completions.push_back(f); });
  // The change is made at once, without an animation of its own.
  CHECK(view->alpha() == 0.5);
  CHECK_FALSE(view->layer()->hasAnimations());
  // The picture is added to the superview as its last subview, in front of the changed view, so
  // code counting root's subviews sees one more until the fade ends.
  REQUIRE(root->subviews().size() == 2);
  const auto& picture = root->subviews().back();
  CHECK(RectParts(picture->frame()) == RectParts(view->frame()));
  // The picture's model alpha is already at its final 0; what is seen fading is the opacity
  // animation on its layer.
  CHECK(picture->alpha() == 0);
  // Starting from -1 makes the check fail if getControlPoint leaves the values unwritten, since
  // the expected point is (0, 0).
  double x1 = -1, y1 = -1;
  picture->layer()->animationForKey("opacity")->timingFunction()->getControlPoint(1, &x1, &y1);
  CHECK(std::vector<double>{x1, y1} == std::vector<double>{0, 0});  // linear
  Vsync::step(10);
  CHECK(completions == std::vector<bool>{true});
  // The picture is gone again when the transition completes, and the list holds just the view
  // itself.
  CHECK(root->subviews().size() == 1);

  // Without a transition the block animates as any animation block; without a superview the
  // change is made at once.
  View::transitionWithView(
      *view, 0.1, kViewAnimationOptionNone, [&] { view->setAlpha(1); }, nullptr);
  CHECK(view->layer()->animationForKey("opacity") != nullptr);
  auto loose = MakeView({{0, 0}, {10, 10}});
  View::transitionWithView(
      *loose, 0.1, kViewAnimationOptionTransitionCrossDissolve, [&] { loose->setTag(3); },
      [&](bool f) { completions.push_back(f); });
  // With no superview there is nowhere to put a picture, so the completion also runs at once, with
  // true, and no step is needed.
  CHECK(loose->tag() == 3);
  CHECK(completions == std::vector<bool>{true, true});
}

TEST_CASE_FIXTURE(Fresh, "a view transition puts one view in another's place, or shows it") {
  ScopedVirtualMediaClock clock;
  auto root = MakeView({{0, 0}, {100, 100}});
  auto first = MakeView({{0, 0}, {10, 10}});
  auto middle = MakeView({{0, 0}, {10, 10}});
  auto next = MakeView({{0, 0}, {10, 10}});
  root->addSubview(first);
  root->addSubview(middle);
  bool done = false;
  // The new view takes the old one's index and not the front: first, middle becomes next, middle.
  // The completion is checked only after the flush.
  View::transitionFromView(first, next, 0, kViewAnimationOptionNone, [&](bool f) { done = f; });
  Transaction::flush();
  CHECK(done);
  CHECK(first->superview() == nullptr);
  CHECK(root->subviews() == std::vector<std::shared_ptr<View>>{next, middle});

  // With this option the old view is hidden and stays in root, where the call above removed it, so
  // middle keeps its superview.
  View::transitionFromView(middle, first, 0, kViewAnimationOptionShowHideTransitionViews, nullptr);
  CHECK(middle->isHidden());
  CHECK(middle->superview() == root);
  CHECK_FALSE(first->isHidden());
}

TEST_CASE_FIXTURE(Fresh, "a snapshot view shows the view's picture at its size") {
  auto view = MakeView({{5, 5}, {4, 2}});
  view->setBackgroundColor(Color::colorWithRed(1, 0, 0, 1));
  // The snapshot starts at (0, 0) and not at the view's (5, 5): it takes over the size, and the
  // caller places it.
  auto snapshot = std::dynamic_pointer_cast<ImageView>(view->snapshotViewAfterScreenUpdates(true));
  REQUIRE(snapshot != nullptr);
  CHECK(RectParts(snapshot->frame()) == std::vector<double>{0, 0, 4, 2});
  REQUIRE(snapshot->image() != nullptr);
  CHECK(snapshot->image()->size() == Size{4, 2});
  // An empty view still gives a snapshot view, just one without an image, so callers must check
  // the image and not only the view.
  const auto empty = std::dynamic_pointer_cast<ImageView>(
      MakeView({{0, 0}, {0, 0}})->snapshotViewAfterScreenUpdates(false));
  CHECK(empty->image() == nullptr);
}

// A view that draws a blue square in its middle.
class Square : public View {
 public:
  using View::View;
  // The square follows the size of rect: for the 16 x 12 view used below it starts at (4, 3) and
  // measures 8 x 6. The color type is spelled out in full because plain Color here is the one from
  // uikit.
  void drawRect(const Rect& rect, platform::coregraphics::BitmapContext& context) override {
    auto blue = platform::coregraphics::Color::create(
        platform::coregraphics::ColorSpace::deviceRGB(), {0, 0, 1, 1});
    context.fillRect({{rect.size.width / 4, rect.size.height / 4},
                      {rect.size.width / 2, rect.size.height / 2}},
                     *blue);
  }
};

TEST_CASE_FIXTURE(Fresh, "a window's view tree renders into a bitmap") {
  auto window = Window::initWithFrame({{0, 0}, {40, 30}});
  window->setBackgroundColor(Color::colorWithWhite(1, 1));
  auto red = MakeView({{4, 4}, {20, 12}});
  red->setBackgroundColor(Color::colorWithRed(1, 0, 0, 1));
  red->setClipsToBounds(true);
  // The frame is in red's coordinates. Red is 20 x 12, so only an 8 x 6 corner of green lies
  // inside it and survives the clipping.
  auto green = MakeView({{12, 6}, {16, 16}});  // half outside red: clipped
  green->setBackgroundColor(Color::colorWithRed(0, 1, 0, 1));
  green->setAlpha(0.5);
  // Black, as large as the window and added after red, so it would cover red and green completely
  // if hidden views were drawn.
  auto hidden = MakeView({{0, 0}, {40, 30}});
  hidden->setBackgroundColor(Color::colorWithRed(0, 0, 0, 1));
  hidden->setHidden(true);
  auto square = std::make_shared<Square>(Rect{{24, 16}, {16, 12}});
  window->addSubview(red);
  red->addSubview(green);
  window->addSubview(hidden);
  window->addSubview(square);
  // The argument is the number of pixels per point: the 40-point width gives 40 pixels at 1 and 80
  // at 2. The window is never made visible here, and rendering does not need it to be. The golden
  // directory macro must expand to a string literal, because it is joined to the file name.
  auto image = window->renderImage(1);
  REQUIRE(image != nullptr);
  CHECK(image->width() == 40);
  // Tolerance 2 per channel: half-transparent green rounds differently on either side of 0.5.
  platform::coregraphics::MatchGoldenImage(*image, KVT_UIKIT_GOLDEN_DIR "/view_tree.png", 2);
  auto doubled = window->renderImage(2);
  REQUIRE(doubled != nullptr);
  CHECK(doubled->width() == 80);
  // A window without an area has no pixels to draw, and the result is null instead of an empty
  // image.
  CHECK(Window::initWithFrame({})->renderImage(1) == nullptr);
}

TEST_CASE_FIXTURE(Fresh, "edge constraints span pinned pairs and keep the size on one edge") {
  auto parent = View::initWithFrame({{0, 0}, {200, 100}});
  auto child = View::initWithFrame({{0, 0}, {30, 20}});
  parent->addSubview(child);
  auto guide = LayoutGuide::create();
  parent->addLayoutGuide(guide);
  using A = LayoutAttribute;
  // Kept in a variable because the test later changes its constant and switches it off.
  auto leading = LayoutConstraint::constraintWithItem(child, A::kLeading, parent, A::kLeading, 10);
  LayoutConstraint::activateConstraints(
      {leading, LayoutConstraint::constraintWithItem(child, A::kTop, parent, A::kTop, 5),
       LayoutConstraint::constraintWithItem(child, A::kBottom, parent, A::kBottom, -5),
       // A guide between the child's right edge and the parent's.
       LayoutConstraint::constraintWithItem(guide, A::kLeft, child, A::kRight),
       LayoutConstraint::constraintWithItem(guide, A::kRight, parent, A::kRight)});
  // The parent holds the whole set, including the constraint between the guide and the child,
  // since both lie within it.
  CHECK(parent->constraints().size() == 5);
  parent->layoutIfNeeded();
  // Top and bottom are both pinned, so the height becomes 100 - 5 - 5 = 90. Across, only the
  // leading edge is pinned, so the width stays 30. The guide then runs from 10 + 30 = 40 to 200,
  // which is 160 wide.
  CHECK(RectParts(child->frame()) == std::vector<double>{10, 5, 30, 90});
  CHECK(guide->layoutFrame().origin.x == 40);
  CHECK(guide->layoutFrame().size.width == 160);

  // Right to left, leading is the right edge.
  parent->setSemanticContentAttribute(SemanticContentAttribute::kForceRightToLeft);
  // A constant is added along the x axis in either direction, so an inset from the right edge is
  // negative: the child's right edge lies at 200 - 10 = 190 and its x at 160.
  leading->setConstant(-10);
  parent->layoutIfNeeded();
  CHECK(child->frame().origin.x == 160);
  CHECK(child->frame().size.width == 30);

  leading->setActive(false);
  CHECK(parent->constraints().size() == 4);
  // An item in no view cannot be held.
  auto loose = View::initWithFrame({});
  // The two items share no common ancestor that could hold the constraint, so activating it is
  // quietly refused and it stays inactive.
  auto unheld = LayoutConstraint::constraintWithItem(loose, A::kTop, parent, A::kTop);
  unheld->setActive(true);
  CHECK_FALSE(unheld->isActive());
}

}  // namespace kvt_uikit_view_test
