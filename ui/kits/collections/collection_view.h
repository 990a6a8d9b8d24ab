#pragma once

// The kit's collection view and its one reusable cell.
//
// The collection view adds the kit's editing switches to the platform's and answers the style
// controller's questions (KVTx_WDZCollectionView, the interface it implements). The cell hosts one
// content view for the object it shows (items, section headers and footers alike), replacing it
// when an object of another content-view class arrives; its content view takes touches outside
// editing, and while editing only when the collection view allows cell interactions then.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/collection_view.h"
#include "ui/kits/viewkit/collection_view_style.h"
#include "ui/kits/viewkit/resources.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::quartzcore {
class ShapeLayer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
class ImageView;
}  // namespace platform::uikit
class KVTx_TQFBaseContentView;
class KVTx_TQFContentViewObject;
class KVTx_VKCInkView;
class KVTx_WDZCollectionViewEditingController;
class KVTx_WDZCollectionViewStyleController;

// What the collection view tells its delegate is found by the parts that need it (the model
// hands info bars to a delegate that takes them).
// It hears the scroll view's notices as well.
class WDZCollectionViewDelegate : public platform::uikit::ScrollViewDelegate {
 public:
  ~WDZCollectionViewDelegate() override = default;
};

// A content view that brings its own reorder handle, grabbed where the cell shows none.
class KVTx_WDZCustomEditingAccessoryViewContainer {
 public:
  virtual ~KVTx_WDZCustomEditingAccessoryViewContainer() = default;
  virtual std::shared_ptr<platform::uikit::View> customReorderView() const = 0;
};

class WDZCollectionView : public platform::uikit::CollectionView, public KVTx_WDZCollectionView {
 public:
  static std::shared_ptr<WDZCollectionView>
  initWithFrame(const platform::coregraphics::Rect& frame);
  explicit WDZCollectionView(const platform::coregraphics::Rect& frame);

  bool allowsEditing() const { return allows_editing_; }
  void setAllowsEditing(bool allows) { allows_editing_ = allows; }
  bool allowsReordering() const { return allows_reordering_; }
  void setAllowsReordering(bool allows) { allows_reordering_ = allows; }
  bool allowsCellInteractionsWhileEditing() const { return allows_interactions_; }
  void setAllowsCellInteractionsWhileEditing(bool allows) { allows_interactions_ = allows; }
  bool allowsSwipeToDismissItem() const { return allows_swipe_item_; }
  void setAllowsSwipeToDismissItem(bool allows) { allows_swipe_item_ = allows; }
  bool allowsSwipeToDismissSection() const { return allows_swipe_section_; }
  void setAllowsSwipeToDismissSection(bool allows) { allows_swipe_section_ = allows; }

  // Only while editing is allowed, and only a change of state; the editing controller hears
  // both arguments.
  void setEditing(bool editing) override { setEditing(editing, false); }
  void setEditing(bool editing, bool animated);

  std::shared_ptr<WDZCollectionViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WDZCollectionViewDelegate> delegate) {
    setScrollDelegate(delegate);
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<KVTx_WDZCollectionViewEditingController>& editingController() const {
    return editing_controller_;
  }
  void setEditingController(std::shared_ptr<KVTx_WDZCollectionViewEditingController> controller) {
    editing_controller_ = std::move(controller);
  }
  const std::shared_ptr<KVTx_WDZCollectionViewStyleController>& styleController() const {
    return style_controller_;
  }
  void setStyleController(std::shared_ptr<KVTx_WDZCollectionViewStyleController> controller) {
    style_controller_ = std::move(controller);
  }

  // What the style controller asks.
  int64_t numberOfSections() const override { return CollectionView::numberOfSections(); }
  int64_t numberOfItemsInSection(int64_t section) const override {
    return CollectionView::numberOfItemsInSection(section);
  }
  platform::coregraphics::Rect bounds() const override { return View::bounds(); }
  platform::uikit::EdgeInsets contentInset() const override { return ScrollView::contentInset(); }
  platform::uikit::EdgeInsets adjustedContentInset() const override {
    return ScrollView::adjustedContentInset();
  }
  platform::uikit::EdgeInsets safeAreaInsets() const override { return View::safeAreaInsets(); }
  WDZContentInsetAdjustmentBehavior contentInsetAdjustmentBehavior() const override {
    return adjustment_;
  }
  void setContentInsetAdjustmentBehavior(WDZContentInsetAdjustmentBehavior behavior) override {
    adjustment_ = behavior;
  }
  bool isEditing() const override { return CollectionView::isEditing(); }
  void setBackgroundColor(std::shared_ptr<platform::uikit::Color> color) override;
  // The visible elements take their new attributes at once, inside the caller's animation.
  void performEmptyBatchUpdates(std::function<void(bool)> completion) override;
  // Through the kit's flow layout; another layout is kept and the completion not called.
  void replaceLayoutWithCopy(std::function<void(bool)> completion) override;

 private:
  bool allows_editing_ = false;
  bool allows_reordering_ = false;
  bool allows_interactions_ = true;
  bool allows_swipe_item_ = false;
  bool allows_swipe_section_ = false;
  WDZContentInsetAdjustmentBehavior adjustment_ = WDZContentInsetAdjustmentBehavior::kAutomatic;
  std::shared_ptr<KVTx_WDZCollectionViewStyleController> style_controller_;
  std::shared_ptr<KVTx_WDZCollectionViewEditingController> editing_controller_;
  std::weak_ptr<WDZCollectionViewDelegate> delegate_;
};

// The kit's animations of cells, info bars and insets: 0.3 s in single precision.
inline constexpr double kWDZCollectionViewAnimationDuration = 0.3f;

// Accessory marks at a cell's trailing edge.
using WDZCollectionViewCellAccessoryType = uint64_t;
inline constexpr WDZCollectionViewCellAccessoryType WDZCollectionViewCellAccessoryTypeNone = 0;
inline constexpr WDZCollectionViewCellAccessoryType WDZCollectionViewCellAccessoryTypeDisclosure =
    1;
inline constexpr WDZCollectionViewCellAccessoryType WDZCollectionViewCellAccessoryTypeCheck = 2;
inline constexpr WDZCollectionViewCellAccessoryType WDZCollectionViewCellAccessoryTypeInfo = 3;

// The editing marks, images of the kit's bundle.
inline constexpr char kWDZCollectionsCellReorderImageName[] = "wdz_cell_reorder";
inline constexpr char kWDZCollectionsCellSelectedImageName[] = "wdz_cell_selected";
inline constexpr char kWDZCollectionsCellUnselectedImageName[] = "wdz_cell_unselected";

class KVTx_WDZCollectionViewCell : public platform::uikit::CollectionViewCell,
                                   public KVTx_TQFRightToLeftLayoutView {
 public:
  static constexpr char kClassName[] = "KVTx_WDZCollectionViewCell";
  // The background image view is the cell's background view; the cell does not clip, so the
  // background's shadow can reach past the bounds by the outsets.
  explicit KVTx_WDZCollectionViewCell(const platform::coregraphics::Rect& frame);

  // The height a cell needs for the object at the item's width: 0 when the object's view class
  // does not measure; 40 points less width when the item's attributes show an editing mark.
  static double heightForObject(const KVTx_TQFContentViewObject& object, double item_width,
                                platform::uikit::IndexPath index_path,
                                platform::uikit::CollectionView& collection_view);

  // The accessory mark (types above; larger values are stored and change no image). Type 0
  // empties and hides an existing accessory view.
  WDZCollectionViewCellAccessoryType accessoryType() const { return accessory_type_; }
  void setAccessoryType(WDZCollectionViewCellAccessoryType type);
  // Left: a leading mark's distance from the leading edge; right: a trailing mark's from the
  // trailing edge.
  const platform::uikit::EdgeInsets& accessoryInsets() const { return accessory_insets_; }
  void setAccessoryInsets(const platform::uikit::EdgeInsets& insets) { accessory_insets_ = insets; }
  const std::shared_ptr<platform::uikit::ImageView>& accessoryImageView() const {
    return accessory_view_;
  }
  // Centres the mark vertically, its image's width plus the inset from the leading or trailing
  // edge, and sizes it to its image.
  void updateAccessoryView(platform::uikit::ImageView& view, bool leading);

  // Accessory, editing state and marks from the kit's layout attributes; the marks and the
  // accessory are rebuilt when the cell moves to another element, and slide and fade with the
  // layout otherwise. Attributes of an index path the model does not hold change only the frame.
  void applyLayoutAttributes(const platform::uikit::CollectionViewLayoutAttributes& a) override;
  void layoutSubviews() override;
  // Creates the editing marks the state mask asks for, hidden, on first need.
  void updateInterfaceForEditing();
  uint64_t cellStateMask() const { return cell_state_mask_; }
  void setCellStateMask(uint64_t mask) { cell_state_mask_ = mask; }
  bool shouldShowSelectorControl() const { return (cell_state_mask_ & 1) != 0; }
  bool shouldShowReorderControl() const { return (cell_state_mask_ & 2) != 0; }
  // The stored insets grown on the leading side by the selection mark and on the trailing side
  // by the reorder handle (or the accessory) with their insets.
  platform::uikit::EdgeInsets contentViewInsets() const;
  void setContentViewInsets(const platform::uikit::EdgeInsets& insets) { content_insets_ = insets; }
  const std::shared_ptr<platform::uikit::ImageView>& editingSelectorImageView() const {
    return selector_view_;
  }
  const std::shared_ptr<platform::uikit::ImageView>& editingReorderView() const {
    return reorder_view_;
  }
  // Gives a text row's labels the cell's fill colour.
  void updateLabelBackgroundColor();
  // The card or grouped background behind the content, the cell's background view.
  const std::shared_ptr<platform::uikit::ImageView>& backgroundImageView() const {
    return background_view_;
  }
  // How far the background image view reaches past the bounds on each side (the style's
  // outsets for the element, so that its shadow shows).
  const platform::uikit::EdgeInsets& backgroundImageViewOutsets() const { return outsets_; }
  void setBackgroundImageViewOutsets(const platform::uikit::EdgeInsets& outsets) {
    outsets_ = outsets;
  }
  // The style's divider line for the element, on the divider view's layer; null when none.
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& dividerLayer() const {
    return divider_layer_;
  }

  // Shows the object in a content view of its class (a new one when the class changed).
  void updateCellWithObject(const std::shared_ptr<KVTx_TQFContentViewObject>& object);
  // The content view's state, the marks and the ink start afresh.
  void prepareForReuse() override;
  // While editing with a selection mark, the mark cross-dissolves to its selected (tinted with
  // editingSelectorImageColor when set) or unselected image.
  void setSelected(bool selected) override;

  // The fill of the element: the style controller's, or what its delegate answers for the
  // element; a detached header or footer takes the collection view's background colour unless
  // the delegate answers.
  const std::shared_ptr<const platform::uikit::Color>& innerBackgroundColor() const {
    return inner_background_;
  }
  void setInnerBackgroundColorWithStyleControler(const KVTx_WDZCollectionViewStyleController& style,
                                                 WDZIndexPath indexPath, uint64_t elementKind);
  // Touch ink over the whole cell, light on white fills and dark on others (the delegate's
  // item fill, when it answers, for every kind of element).
  const std::shared_ptr<KVTx_VKCInkView>& inkView() const { return ink_view_; }
  void updateInkLayerWithStyleControler(const KVTx_WDZCollectionViewStyleController& style,
                                        uint64_t sectionOrdinalPosition, WDZIndexPath indexPath);
  // While the style asks for the appearance animation, the content and divider start
  // transparent and, once the animation begins, fade in after `delay`.
  void
  updateAppearanceAnimationWithStyleController(const KVTx_WDZCollectionViewStyleController& style,
                                               double delay);
  const std::shared_ptr<platform::uikit::Color>& editingSelectorImageColor() const {
    return selector_color_;
  }
  void setEditingSelectorImageColor(std::shared_ptr<platform::uikit::Color> color) {
    selector_color_ = std::move(color);
  }
  // The view carrying the divider line.
  const std::shared_ptr<platform::uikit::ImageView>& dividerView() const { return divider_view_; }

  const std::shared_ptr<KVTx_TQFBaseContentView>& objectContentView() const {
    return content_view_;
  }
  bool isEditing() const { return editing_; }
  void setEditing(bool editing);
  bool allowsCellInteractionsWhileEditing() const { return allows_interactions_; }
  void setAllowsCellInteractionsWhileEditing(bool allows) { allows_interactions_ = allows; }
  bool shouldEnableCellInteractions() const { return !editing_ || allows_interactions_; }

  // The content view answers for the cell: it is what takes typing.
  bool becomeFirstResponder() override;
  // The cell gives the place up, then the content view's answer.
  bool resignFirstResponder() override;

 private:
  std::shared_ptr<KVTx_TQFBaseContentView> content_view_;
  const void* content_view_class_ = nullptr;
  WDZCollectionViewCellAccessoryType accessory_type_ = WDZCollectionViewCellAccessoryTypeNone;
  platform::uikit::EdgeInsets accessory_insets_;
  std::shared_ptr<platform::uikit::ImageView> accessory_view_;
  std::shared_ptr<platform::uikit::ImageView> selector_view_;
  std::shared_ptr<platform::uikit::ImageView> reorder_view_;
  std::shared_ptr<platform::uikit::ImageView> background_view_;
  std::shared_ptr<platform::uikit::ImageView> divider_view_;
  std::shared_ptr<KVTx_VKCInkView> ink_view_;
  std::shared_ptr<platform::uikit::Color> selector_color_;
  std::shared_ptr<const platform::uikit::Color> inner_background_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> divider_layer_;
  platform::uikit::EdgeInsets content_insets_;
  platform::uikit::EdgeInsets outsets_;
  uint64_t cell_state_mask_ = 0;
  uint64_t element_kind_ = 0;
  std::optional<platform::uikit::IndexPath> index_path_;
  bool editing_ = false;
  bool allows_interactions_ = true;
};
