#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image_view.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/style_controller.h"
#include "ui/kits/content/resources.h"
#include "ui/kits/content/text_content_view.h"

#include <doctest/doctest.h>

namespace kvt_ui_collection_cell_test {

using platform::coregraphics::Rect;

// Every icon is a 24-point square.
class SquareIcons : public WDZResourceLoader {
 public:
  std::shared_ptr<platform::uikit::Image> imageWithName(std::string_view) override {
    auto context = platform::uikit::GraphicsImageContext::begin({24, 24}, false, 1);
    return context->imageFromCurrentImageContext();
  }
};

class Cell : public KVTx_WDZCollectionViewCell {
 public:
  Cell(const Rect& frame, bool rtl) : KVTx_WDZCollectionViewCell(frame), rtl_(rtl) {}
  bool shouldRelayoutSubviewsForRTL() const override { return rtl_; }

 private:
  bool rtl_;
};

TEST_CASE("the accessory sits its image's half width plus the inset from the trailing edge") {
  KVTx_WDZIcon::setResourceLoader(std::make_shared<SquareIcons>());
  struct Case {
    bool rtl;
    double center_x;
  };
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
  std::optional<double> heightForObject(const KVTx_TQFContentViewObject*,
                                        double width) const override {
    asked = width;
    return 44;
  }
  mutable double asked = 0;
};

class Measured final : public KVTx_TQFContentViewObject {
 public:
  const KVTx_TQFContentViewClass& contentViewClass() const override { return view_class; }
  MeasuringClass view_class;
};

// A layout whose one item carries the given cell state mask.
class MaskLayout final : public platform::uikit::CollectionViewFlowLayout {
 public:
  explicit MaskLayout(uint64_t mask) : mask_(mask) {}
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

}  // namespace kvt_ui_collection_cell_test
