/*
 * Puts collection view cells through hand-built layout attributes and checks what they show: the
 * place of accessory and editing marks, fills, ink colours, animations, keyboard focus and the
 * reorder handle. Small subclasses answer with a fixed icon, width, state mask or colour, so the
 * expected numbers can be worked out by hand. Row bundles a one-item model, a view, a style and a
 * cell; a test changes the style or the attributes and then applies them. Two tests install an
 * icon loader in static state and remove it at their end, and the animation tests flush pending
 * transactions before they step a virtual clock.
 */
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image_view.h"
#include "ui/design/ink_view.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/editing_controller.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/content/text_content_view.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/style_controller.h"

#include <doctest/doctest.h>

#include <chrono>

namespace kvt_ui_collection_cell_test {

using platform::coregraphics::Rect;

// Every icon is a 24-point square.
class SquareIcons : public WDZResourceLoader {
 public:
  // The name is ignored and nothing is drawn: the tests need a known size, not a picture. With a
  // scale of 1 the 24-point context gives a 24-point image, so half an icon is 12 in the sums
  // below.
  std::shared_ptr<platform::uikit::Image> imageWithName(std::string_view) override {
    auto context = platform::uikit::GraphicsImageContext::begin({24, 24}, false, 1);
    return context->imageFromCurrentImageContext();
  }
};

// Fixes the layout direction per instance, so that one process can lay out both a left-to-right
// and a right-to-left cell whatever the device's own setting.
class Cell : public KVTx_WDZCollectionViewCell {
 public:
  Cell(const Rect& frame, bool rtl) : KVTx_WDZCollectionViewCell(frame), rtl_(rtl) {}
  bool KVTx_tqf_shouldRelayoutSubviewsForRTL() const override { return rtl_; }

 private:
  bool rtl_;
};

TEST_CASE("the accessory sits its image's half width plus the inset from the trailing edge") {
  // The loader is held statically, so it must be in place before an accessory type is set, and it
  // is taken out again at the end, or the next test would draw with these squares.
  KVTx_WDZIcon::setResourceLoader(std::make_shared<SquareIcons>());
  struct Case {
    bool rtl;
    double center_x;
  };
  // Half of the 24-point icon is 12 and the inset is 16, so the centre lies 28 from the trailing
  // edge: 300 - 28 = 272 from left to right, and 28 when the trailing edge is on the left.
  const Case cases[] = {{false, 300 - 28}, {true, 28}};
  for (const Case& c : cases) {
    CAPTURE(c.rtl);
    auto cell = std::make_shared<Cell>(Rect{{0, 0}, {300, 60}}, c.rtl);
    cell->setAccessoryInsets({0, 16, 0, 16});
    cell->setAccessoryType(WDZCollectionViewCellAccessoryTypeDisclosure);
    const auto& accessory = cell->accessoryImageView();
    REQUIRE(accessory != nullptr);
    CHECK(accessory->center().x == c.center_x);
    CHECK(accessory->center().y == 30);
    CHECK(accessory->bounds().size == platform::coregraphics::Size{24, 24});

    cell->setAccessoryType(WDZCollectionViewCellAccessoryTypeNone);
    // The image view itself outlives the change: it loses its picture and turns transparent, so
    // code that holds it must look at these two values and not for a null view.
    CHECK(accessory->image() == nullptr);
    CHECK(accessory->alpha() == 0);
  }
  KVTx_WDZIcon::setResourceLoader(nullptr);
}

// Measures by recording the width it was asked for.
class MeasuringClass final : public KVTx_TQFContentViewClass {
 public:
  std::shared_ptr<KVTx_TQFBaseContentView> makeView(const Rect& frame) const override {
    return std::make_shared<KVTx_TQFBaseContentView>(frame);
  }
  // The method is const, hence the mutable field for the record. The fixed 44 lets the test tell a
  // measured height from the 0 of a class that does not measure.
  std::optional<double> heightForObject(const KVTx_TQFContentViewObject*,
                                        double width) const override {
    asked = width;
    return 44;
  }
  mutable double asked = 0;
};

// Owns its content view class instead of sharing a static one, so that a new object starts with no
// recorded width and the cases cannot see each other's.
class Measured final : public KVTx_TQFContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override { return view_class; }
  MeasuringClass view_class;
};

// A layout whose one item carries the given cell state mask.
class MaskLayout final : public platform::uikit::CollectionViewFlowLayout {
 public:
  explicit MaskLayout(uint64_t mask) : mask_(mask) {}
  // heightForObject is given no mask; it learns the editing state from the attributes of the
  // view's layout, which is why the mask is planted here, for whatever index path is asked.
  std::shared_ptr<platform::uikit::CollectionViewLayoutAttributes>
  layoutAttributesForItemAtIndexPath(platform::uikit::IndexPath) override {
    auto a = std::make_shared<KVTx_WDZCollectionViewLayoutAttributes>();
    a->cellStateMask = mask_;
    return a;
  }

 private:
  uint64_t mask_;
};

TEST_CASE("a cell's height is measured 40 points narrower when an editing mark shows") {
  struct Case {
    uint64_t mask;
    double width;
  };
  // 320 - 40 = 280 for either mark. With mask 3 both bits are set and the 40 still comes off once,
  // not twice.
  const Case cases[] = {{0, 320}, {1, 280}, {2, 280}, {3, 280}};
  for (const Case& c : cases) {
    CAPTURE(c.mask);
    auto view = WDZCollectionView::initWithFrame({{0, 0}, {320, 480}});
    view->setCollectionViewLayout(std::make_shared<MaskLayout>(c.mask));
    Measured object;
    CHECK(KVTx_WDZCollectionViewCell::heightForObject(object, 320, {0, 0}, *view) == 44);
    CHECK(object.view_class.asked == c.width);
  }
  // A class that does not measure gives 0.
  auto view = WDZCollectionView::initWithFrame({{0, 0}, {320, 480}});
  auto text = KVTx_TQFBaseContentViewObject();
  CHECK(KVTx_WDZCollectionViewCell::heightForObject(text, 320, {0, 0}, *view) == 0);
}

TEST_CASE("editing attributes show both marks and move the accessory out of the way") {
  KVTx_WDZIcon::setResourceLoader(std::make_shared<SquareIcons>());
  auto model = std::make_shared<KVTx_WDZCollectionViewModel>();
  model->addItems({KVTx_TQFTextContentViewObject::objectWithTitle("one"),
                   KVTx_TQFTextContentViewObject::objectWithTitle("two")},
                  0);
  auto view = WDZCollectionView::initWithFrame({{0, 0}, {300, 480}});
  view->setDataSource(model);
  auto style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);

  auto cell = std::make_shared<Cell>(Rect{{0, 0}, {300, 60}}, false);
  KVTx_WDZCollectionViewLayoutAttributes a;
  a.frame = {{0, 0}, {300, 60}};
  a.indexPath = {0, 0};
  a.styleController = style;
  a.accessoryType = WDZCollectionViewCellAccessoryTypeDisclosure;
  a.accessoryInsets = {0, 16, 0, 16};
  a.editing = true;
  a.cellStateMask = 3;
  cell->applyLayoutAttributes(a);
  REQUIRE(cell->editingReorderView() != nullptr);
  REQUIRE(cell->editingSelectorImageView() != nullptr);
  for (const auto& mark : {cell->editingReorderView(), cell->editingSelectorImageView()}) {
    CHECK(mark->alpha() == 1);
    CHECK(mark->transform().isIdentity());
    CHECK(mark->bounds().size == platform::coregraphics::Size{24, 24});
  }
  // 16 + 24 on each side: the selection mark leads, the handle trails.
  CHECK(cell->contentViewInsets() == platform::uikit::EdgeInsets{0, 40, 0, 40});
  CHECK(cell->accessoryImageView()->alpha() == 0);
  CHECK(cell->accessoryImageView()->transform().tx == -24);

  // Not editing, selectable: the marks slide out and fade; the accessory stays hidden.
  a.editing = false;
  a.cellStateMask = 1;
  cell->applyLayoutAttributes(a);
  CHECK(cell->editingSelectorImageView()->alpha() == 0);
  CHECK(cell->editingSelectorImageView()->transform().tx == -16);
  CHECK(cell->accessoryImageView()->alpha() == 0);

  // Another element: the marks are dropped and the accessory rebuilt.
  const auto old_accessory = cell->accessoryImageView();
  a.indexPath = {0, 1};
  a.cellStateMask = 0;
  a.accessoryType = WDZCollectionViewCellAccessoryTypeInfo;
  cell->applyLayoutAttributes(a);
  CHECK(cell->editingReorderView() == nullptr);
  CHECK(cell->editingSelectorImageView() == nullptr);
  CHECK(cell->accessoryImageView() != old_accessory);
  CHECK(cell->accessoryType() == WDZCollectionViewCellAccessoryTypeInfo);

  // An index path the model does not hold changes nothing beyond the frame.
  a.indexPath = {3, 0};
  a.accessoryType = WDZCollectionViewCellAccessoryTypeCheck;
  cell->applyLayoutAttributes(a);
  CHECK(cell->accessoryType() == WDZCollectionViewCellAccessoryTypeNone);
  KVTx_WDZIcon::setResourceLoader(nullptr);
}

// A cell of a one-row kit list whose attributes are applied by hand.
struct Row {
  std::shared_ptr<KVTx_WDZCollectionViewModel> model =
      std::make_shared<KVTx_WDZCollectionViewModel>();
  // Declared before the style, which is built from it: members are initialised in order of
  // declaration, so swapping the two would hand over an empty pointer.
  std::shared_ptr<WDZCollectionView> view = WDZCollectionView::initWithFrame({{0, 0}, {300, 480}});
  std::shared_ptr<KVTx_WDZCollectionViewStyleController> style =
      KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
  std::shared_ptr<Cell> cell = std::make_shared<Cell>(Rect{{0, 0}, {300, 60}}, false);
  KVTx_WDZCollectionViewLayoutAttributes a;

  Row() {
    model->addItem(KVTx_TQFTextContentViewObject::objectWithTitle("one"), 0);
    view->setDataSource(model);
    view->addSubview(cell);
    a.frame = {{0, 0}, {300, 60}};
    // The style reaches the cell through these attributes and is not set on the view, so a test
    // can change the style and then apply the attributes to see the effect.
    a.styleController = style;
  }
};

TEST_CASE("a card cell's background reaches past its bounds by the style's outsets") {
  // The outsets at this screen's scale: 4/3, 1.5 or 1 vertically, 4/3, 1.5 or 2 sideways.
  const double scale = platform::uikit::Screen::mainScreen().scale();
  // The cast matters at scale 3: the outsets are compared exactly further down, and 4/3 rounded to
  // float is not equal to the double 4/3.
  const double v = scale > 2.1 ? static_cast<float>(4.0 / 3.0) : scale > 1.1 ? 1.5 : 1;
  const double h = scale > 2.1 ? static_cast<float>(4.0 / 3.0) : scale > 1.1 ? 1.5 : 2;
  struct Case {
    uint64_t cell_style;
    uint64_t position;
    platform::uikit::EdgeInsets outsets;
  };
  // For a card, the position adds the vertical outset where the card ends: above for the top row,
  // below for the bottom row, nowhere in the middle and at both ends for 5.
  const Case cases[] = {
      {WDZCollectionViewCellStyleCard, WDZCollectionViewOrdinalPositionTop, {v, h, 0, h}},
      {WDZCollectionViewCellStyleCard, WDZCollectionViewOrdinalPositionMiddle, {0, h, 0, h}},
      {WDZCollectionViewCellStyleCard, WDZCollectionViewOrdinalPositionBottom, {0, h, v, h}},
      {WDZCollectionViewCellStyleCard, 5, {v, h, v, h}},
      // Grouped: no sideways shadow; plain: none at all.
      {WDZCollectionViewCellStyleGrouped, 5, {v, 0, v, 0}},
      {WDZCollectionViewCellStylePlain, 5, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.cell_style);
    CAPTURE(c.position);
    Row row;
    row.style->setCellStyle(c.cell_style);
    row.a.indexPath = {0, 0};
    row.a.sectionOrdinalPosition = c.position;
    row.cell->applyLayoutAttributes(row.a);
    CHECK(row.cell->backgroundImageViewOutsets() == c.outsets);
    // The image view's frame is read after a layout pass. At scale 2 a top card row has outsets
    // {1.5, 1.5, 0, 1.5}, so the frame starts at (-1.5, -1.5) and measures 300 + 3 = 303 by 60 +
    // 1.5 = 61.5.
    row.cell->layoutIfNeeded();
    const Rect f = row.cell->backgroundImageView()->frame();
    CHECK(f.origin.x == doctest::Approx(-c.outsets.left));
    CHECK(f.origin.y == doctest::Approx(-c.outsets.top));
    CHECK(f.size.width == doctest::Approx(300 + c.outsets.left + c.outsets.right));
    CHECK(f.size.height == doctest::Approx(60 + c.outsets.top + c.outsets.bottom));
    CHECK(row.cell->backgroundView() == row.cell->backgroundImageView());
    CHECK_FALSE(row.cell->clipsToBounds());
  }
}

// A content view that takes typing.
class TypingView final : public KVTx_TQFBaseContentView {
 public:
  using KVTx_TQFBaseContentView::KVTx_TQFBaseContentView;
  bool canBecomeFirstResponder() const override { return true; }
};

class TypingClass final : public KVTx_TQFContentViewClass {
 public:
  std::shared_ptr<KVTx_TQFBaseContentView> makeView(const Rect& frame) const override {
    return std::make_shared<TypingView>(frame);
  }
};

class TypingObject final : public KVTx_TQFContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override {
    static const TypingClass instance;
    return instance;
  }
};

TEST_CASE("a cell becomes and resigns first responder through its content view") {
  Row row;
  // Without a content view nothing takes the place.
  CHECK_FALSE(row.cell->becomeFirstResponder());
  CHECK_FALSE(row.cell->resignFirstResponder());

  row.cell->updateCellWithObject(std::make_shared<TypingObject>());
  const auto& content = row.cell->objectContentView();
  REQUIRE(content != nullptr);
  // The cell passes the request on: it reports success, yet the first responder is the content
  // view and not the cell. Code that looks for the focused row by asking the cell's
  // isFirstResponder would miss it.
  CHECK(row.cell->becomeFirstResponder());
  CHECK(content->isFirstResponder());
  CHECK_FALSE(row.cell->isFirstResponder());
  CHECK(row.cell->resignFirstResponder());
  CHECK_FALSE(content->isFirstResponder());
  CHECK(platform::uikit::CurrentFirstResponder() == nullptr);

  // A text row takes no typing.
  row.cell->updateCellWithObject(KVTx_TQFTextContentViewObject::objectWithTitle("one"));
  CHECK_FALSE(row.cell->becomeFirstResponder());
}

TEST_CASE("the ink is light grey on white fills and dark grey on any other") {
  struct Case {
    const char* what;
    std::shared_ptr<platform::uikit::Color> fill;
    double alpha;
    uint32_t rgb;
  };
  // Two whites, one made as a grey value and one from red, green and blue, must both count as
  // white; 0.9 is already too dark. With no fill at all the ink is the dark one.
  const Case cases[] = {
      {"white", platform::uikit::Color::colorWithWhite(1, 1), 0.25, 0xDADCE0},
      {"all ones", platform::uikit::Color::colorWithRed(1, 1, 1, 1), 0.25, 0xDADCE0},
      {"grey", platform::uikit::Color::colorWithWhite(0.9, 1), 0.12, 0x3C4043},
      {"none", nullptr, 0.12, 0x3C4043},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Row row;
    row.style->setInnerBackgroundColor(c.fill);
    row.cell->applyLayoutAttributes(row.a);
    double r = 0, g = 0, b = 0, alpha = 0;
    REQUIRE(row.cell->inkView()->inkColor()->getRed(&r, &g, &b, &alpha));
    CHECK(alpha == doctest::Approx(c.alpha));
    // The table packs a colour as 0xRRGGBB. For 0xDADCE0 the red byte is 0xDA = 218, hence 218 /
    // 255, about 0.855.
    CHECK(r == doctest::Approx(((c.rgb >> 16) & 0xFF) / 255.0));
    CHECK(b == doctest::Approx((c.rgb & 0xFF) / 255.0));
    CHECK(row.cell->inkView()->maxRippleRadius() == 300);
  }
}

// Answers fills for the item and for the footer only, when given.
class Fills final : public KVTx_WDZCollectionViewStyleDelegate {
 public:
  // An empty pointer means no answer, which leaves the choice to the style. Headers and
  // decorations have no override here, so neither field may become their fill.
  std::shared_ptr<platform::uikit::Color> item, footer;
  std::shared_ptr<platform::uikit::Color> innerBackgroundColorAtIndexPath(KVTx_WDZCollectionView*,
                                                                          WDZIndexPath) override {
    return item;
  }
  std::shared_ptr<platform::uikit::Color>
  innerBackgroundColorForFooterAtSection(KVTx_WDZCollectionView*, int64_t) override {
    return footer;
  }
};

TEST_CASE(
    "each element's fill: the delegate's answer, a detached footer's page, else the style's") {
  using platform::uikit::Color;
  const auto grey = Color::colorWithWhite(0.5, 1);
  const auto blue = Color::colorWithRed(0, 0, 1, 1);
  const auto page = Color::colorWithRed(0, 1, 0, 1);
  const auto white = Color::colorWithWhite(1, 1);
  enum Kind { kCell, kHeader, kFooter, kDecoration };
  struct Case {
    const char* what;
    Kind kind;
    bool detached;
    std::shared_ptr<Color> item_answer, footer_answer, fill;
    double ink_alpha;  // light ink (0.25) on a white item fill, dark (0.12) on others
  };
  // Some rows carry an answer that must not be used: blue for the footer must not colour a header,
  // and white for the item must not fill a decoration, though it does turn its ink light.
  const Case cases[] = {
      {"cell, no answer", kCell, false, nullptr, nullptr, grey, 0.12},
      {"cell, the delegate's", kCell, false, blue, nullptr, blue, 0.12},
      {"cell on a white answer", kCell, false, white, nullptr, white, 0.25},
      {"attached footer", kFooter, false, nullptr, nullptr, grey, 0.12},
      {"detached footer", kFooter, true, nullptr, nullptr, page, 0.12},
      {"detached footer, the delegate's", kFooter, true, nullptr, blue, blue, 0.12},
      {"header, no answer", kHeader, false, nullptr, blue, grey, 0.12},
      // The ink follows the item fill for every kind of element.
      {"decoration", kDecoration, false, white, blue, grey, 0.25},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Row row;
    auto fills = std::make_shared<Fills>();
    fills->item = c.item_answer;
    fills->footer = c.footer_answer;
    row.style->setDelegate(fills);
    row.style->setInnerBackgroundColor(grey);
    row.style->setSectionFooterStyle(c.detached ? WDZCollectionViewSectionElementStyleDetached : 0);
    row.view->setBackgroundColor(page);
    using Category = platform::uikit::CollectionElementCategory;
    switch (c.kind) {
    case kCell:
      break;
    case kHeader:
      row.a.category = Category::kSupplementaryView;
      row.a.kind = platform::uikit::kCollectionElementKindSectionHeader;
      break;
    case kFooter:
      row.a.category = Category::kSupplementaryView;
      row.a.kind = platform::uikit::kCollectionElementKindSectionFooter;
      break;
    case kDecoration:
      row.a.category = Category::kDecorationView;
      row.a.kind = "grid";
      break;
    }
    row.cell->applyLayoutAttributes(row.a);
    // Compares pointers, so the cell must hold the very colour object chosen, not an equal one;
    // with four separate objects a wrong choice cannot pass.
    CHECK(row.cell->innerBackgroundColor() == c.fill);
    double r = 0, g = 0, b = 0, alpha = 0;
    REQUIRE(row.cell->inkView()->inkColor()->getRed(&r, &g, &b, &alpha));
    CHECK(alpha == doctest::Approx(c.ink_alpha));
  }
}

TEST_CASE("cells of the appearance animation wait transparent, then fade in one after another") {
  // Commits what earlier tests left pending before the virtual clock takes over, so that none of
  // it is timed by the new clock.
  platform::quartzcore::Transaction::flush();
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto model = std::make_shared<KVTx_WDZCollectionViewModel>();
  for (const char* title : {"one", "two", "three"}) {
    model->addItem(KVTx_TQFTextContentViewObject::objectWithTitle(title), 0);
  }
  auto view = WDZCollectionView::initWithFrame({{0, 0}, {300, 480}});
  auto style = KVTx_WDZCollectionViewStyleController::initWithCollectionView(view);
  view->setStyleController(style);
  auto layout = std::make_shared<KVTx_WDZCollectionViewFlowLayout>();
  layout->itemSize = {300, 60};
  view->setCollectionViewLayout(layout);
  view->setDataSource(model);
  view->reloadData();
  // Switched on after the reload and before the layout pass below, so the cells made by that pass
  // are laid out in the waiting state.
  style->setShouldAnimateCellsOnAppearance(true);
  view->layoutIfNeeded();
  // Reads the presentation layer, which holds the value on screen at this moment; the layer's own
  // opacity would not show a fade that is under way.
  auto opacities = [&] {
    std::vector<double> list;
    for (const auto& v : view->visibleViews()) {
      list.push_back(std::dynamic_pointer_cast<KVTx_WDZCollectionViewCell>(v)
                         ->contentView()
                         ->layer()
                         ->presentationLayer()
                         ->opacity());
    }
    return list;
  };
  REQUIRE(view->visibleViews().size() == 3);
  CHECK(view->visibleViews()[0]->frame().origin.y == 20);  // pushed down, waiting
  CHECK(opacities() == std::vector<double>{0, 0, 0});

  // The layout starts it on the next turn of the main queue: rows slide up and fade in 0.1 s
  // apart (delays of thirds of 0.3 s), each over 0.3 s.
  REQUIRE(platform::foundation::RunLoop::main()->runUntil(
      [&] { return !style->willAnimateCellsOnAppearance(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(5))));
  CHECK(view->visibleViews()[0]->frame().origin.y == 0);
  // With starts at 0, 0.1 and 0.2 s and a length of 0.3 s, at 0.35 s the first row is done, the
  // second is 0.25 s in and the third 0.15 s, which gives the falling order.
  platform::quartzcore::Vsync::step(21);  // 0.35 s
  const auto midway = opacities();
  CHECK(midway[0] > midway[1]);
  CHECK(midway[1] > midway[2]);
  // Two flags mark two phases: willAnimateCellsOnAppearance() goes off when the rows start, while
  // this one stays on until they have finished. Thirty more steps reach 0.85 s, past the last
  // row's end at 0.5 s.
  CHECK(style->shouldAnimateCellsOnAppearance());
  platform::quartzcore::Vsync::step(30);
  CHECK(opacities() == std::vector<double>{1, 1, 1});
  CHECK_FALSE(style->shouldAnimateCellsOnAppearance());
}

TEST_CASE("the selection mark dissolves to its selected image only while editing") {
  platform::quartzcore::Transaction::flush();
  platform::quartzcore::ScopedVirtualMediaClock clock;
  struct Case {
    bool editing;
    bool dissolves;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    CAPTURE(c.editing);
    Row row;
    row.a.editing = true;
    row.a.cellStateMask = 1;
    row.cell->applyLayoutAttributes(row.a);  // the mark exists from here on
    // The mark is made while editing. A second pass with editing off keeps it, which gives the
    // case of a mark that exists on a cell that is not being edited.
    row.a.editing = c.editing;
    row.cell->applyLayoutAttributes(row.a);
    const auto& mark = row.cell->editingSelectorImageView();
    REQUIRE(mark != nullptr);
    const auto unselected = mark->image();
    const size_t views = row.cell->subviews().size();

    row.cell->setSelected(true);
    CHECK(row.cell->isSelected());
    CHECK((mark->image() != unselected) == c.dissolves);
    // The old picture fades out over the mark for 0.3 s, then goes.
    CHECK(row.cell->subviews().size() == views + (c.dissolves ? 1 : 0));
    // 24 steps are 0.4 s, longer than the 0.3 s fade.
    platform::quartzcore::Vsync::step(24);
    CHECK(row.cell->subviews().size() == views);
  }
}

// A content view that brings its own reorder handle.
class HandleView final : public KVTx_TQFBaseContentView,
                         public KVTx_WDZCustomEditingAccessoryViewContainer {
 public:
  explicit HandleView(const Rect& frame) : KVTx_TQFBaseContentView(frame) {}
  std::shared_ptr<platform::uikit::View> customReorderView() const override { return handle; }
  std::shared_ptr<platform::uikit::View> handle = platform::uikit::View::initWithFrame({});
};

class HandleClass final : public KVTx_TQFContentViewClass {
 public:
  std::shared_ptr<KVTx_TQFBaseContentView> makeView(const Rect& frame) const override {
    return std::make_shared<HandleView>(frame);
  }
};

class WithHandle final : public KVTx_TQFContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override { return view_class; }
  HandleClass view_class;
};

TEST_CASE("a grab takes the cell's reorder handle, else the one its content view brings") {
  Row row;
  auto object = std::make_shared<WithHandle>();
  row.cell->updateCellWithObject(object);
  // A raw pointer to the cell's content view: valid while the cell keeps that view, so it must not
  // be used after another updateCellWithObject.
  auto* content = dynamic_cast<HandleView*>(row.cell->objectContentView().get());
  REQUIRE(content != nullptr);
  CHECK(row.cell->editingReorderView() == nullptr);
  CHECK(KVTx_WDZCollectionViewEditingController::reorderHandleOfCell(*row.cell) == content->handle);

  // A movable cell being edited shows the kit's handle, which wins.
  row.a.editing = true;
  row.a.cellStateMask = WDZCollectionViewCellStateMovable;
  row.cell->applyLayoutAttributes(row.a);
  REQUIRE(row.cell->editingReorderView() != nullptr);
  CHECK(KVTx_WDZCollectionViewEditingController::reorderHandleOfCell(*row.cell) ==
        row.cell->editingReorderView());

  // Plain content brings none.
  Row plain;
  plain.cell->updateCellWithObject(KVTx_TQFTextContentViewObject::objectWithTitle("one"));
  CHECK(KVTx_WDZCollectionViewEditingController::reorderHandleOfCell(*plain.cell) == nullptr);
}

}  // namespace kvt_ui_collection_cell_test
