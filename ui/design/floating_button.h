#pragma once

// The floating action button: a circular design-system button in one of two shapes (default,
// 56 points across; mini, 40) and one of two modes (normal: a circle with the image; expanded: a
// pill with image and title side by side). Per shape and mode it keeps minimum and maximum
// sizes, content and hit-area insets and visible-area centring, and pushes the current entry into
// the button. The mode animator fades and slides the title while the button resizes; expand and
// collapse make the whole button appear from, or vanish to, a point.
//
// Thread safety: main thread only, like every view.

#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/transform3d.h"
#include "ui/design/button.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::quartzcore {
class BasicAnimation;
enum class FillMode;
class MediaTimingFunction;
}  // namespace platform::quartzcore

enum VKCFloatingButtonShape : int64_t {
  VKCFloatingButtonShapeDefault = 0,
  VKCFloatingButtonShapeMini = 1
};
enum VKCFloatingButtonMode : int64_t {
  VKCFloatingButtonModeNormal = 0,
  VKCFloatingButtonModeExpanded = 1
};
enum VKCFloatingButtonImageLocation : int64_t {
  VKCFloatingButtonImageLocationLeading = 0,
  VKCFloatingButtonImageLocationTrailing = 1,
};

class KVTx_VKCFloatingButtonModeAnimator;

class KVTx_VKCFloatingButtonModeAnimatorDelegate {
 public:
  virtual ~KVTx_VKCFloatingButtonModeAnimatorDelegate() = default;
  // Called inside the animation: the delegate lays out the new mode.
  virtual void
  floatingButtonModeAnimatorCommitLayoutChanges(KVTx_VKCFloatingButtonModeAnimator& animator,
                                                VKCFloatingButtonMode mode) = 0;
};

class KVTx_VKCFloatingButtonModeAnimator
    : public std::enable_shared_from_this<KVTx_VKCFloatingButtonModeAnimator> {
 public:
  static std::shared_ptr<KVTx_VKCFloatingButtonModeAnimator>
  initWithTitleLabel(std::shared_ptr<platform::uikit::Label> titleLabel,
                     std::shared_ptr<platform::uikit::View> titleLabelContainerView);

  std::weak_ptr<KVTx_VKCFloatingButtonModeAnimatorDelegate> delegate;
  std::shared_ptr<platform::uikit::Label> titleLabel;
  std::shared_ptr<platform::uikit::View> titleLabelContainerView;

  void modeDidChange(VKCFloatingButtonMode mode, bool animated, std::function<void()> alongside,
                     std::function<void(bool)> completion);
};

class KVTx_VKCFloatingButton : public KVTx_VKCButton,
                               public KVTx_VKCFloatingButtonModeAnimatorDelegate {
 public:
  static constexpr double defaultDimension = 56;
  static constexpr double miniDimension = 40;

  static std::shared_ptr<KVTx_VKCFloatingButton>
  floatingButtonWithShape(VKCFloatingButtonShape shape);
  static std::shared_ptr<KVTx_VKCFloatingButton>
  initWithFrame(const platform::coregraphics::Rect& frame);
  static std::shared_ptr<KVTx_VKCFloatingButton>
  initWithFrameShape(const platform::coregraphics::Rect& frame, VKCFloatingButtonShape shape);
  // What decoding makes: the base button's decoded values, and the shape, a value above 1
  // counting as the default shape.
  static std::shared_ptr<KVTx_VKCFloatingButton> initWithCoder(const KVTx_VKCButtonCoding& decoded,
                                                               int64_t shape);
  using KVTx_VKCButton::KVTx_VKCButton;
  // Elevation 6, 12 when highlighted.
  static KVTx_VKCButtonDefaults& classDefaults();

  VKCFloatingButtonShape shape() const { return shape_; }
  void setShape(VKCFloatingButtonShape shape);
  VKCFloatingButtonMode mode() const { return mode_; }
  void setMode(VKCFloatingButtonMode mode);
  void setMode(VKCFloatingButtonMode mode, bool animated);
  // The same mode calls `alongside` and then `completion` with true, and animates nothing.
  void setMode(VKCFloatingButtonMode mode, bool animated, std::function<void()> alongside,
               std::function<void(bool)> completion);
  // Where the image sits in expanded mode, and the points between image and title there; both
  // take effect at the next layout.
  VKCFloatingButtonImageLocation imageLocation() const { return image_location_; }
  void setImageLocation(VKCFloatingButtonImageLocation location) { image_location_ = location; }
  double imageTitleSpace() const { return image_title_space_; }
  void setImageTitleSpace(double space) { image_title_space_ = space; }
  const std::shared_ptr<platform::uikit::View>& titleLabelContainerView() const {
    return title_label_container_view_;
  }

  using KVTx_VKCButton::setCenterVisibleArea;
  using KVTx_VKCButton::setContentEdgeInsets;
  using KVTx_VKCButton::setHitAreaInsets;
  using KVTx_VKCButton::setMaximumSize;
  using KVTx_VKCButton::setMinimumSize;
  void setMinimumSize(platform::coregraphics::Size size, VKCFloatingButtonShape shape,
                      VKCFloatingButtonMode mode);
  void setMaximumSize(platform::coregraphics::Size size, VKCFloatingButtonShape shape,
                      VKCFloatingButtonMode mode);
  void setContentEdgeInsets(const platform::uikit::EdgeInsets& insets, VKCFloatingButtonShape shape,
                            VKCFloatingButtonMode mode);
  void setHitAreaInsets(const platform::uikit::EdgeInsets& insets, VKCFloatingButtonShape shape,
                        VKCFloatingButtonMode mode);
  void setCenterVisibleArea(bool center, VKCFloatingButtonShape shape, VKCFloatingButtonMode mode);
  platform::coregraphics::Size minimumSizeForMode(VKCFloatingButtonMode mode) const;
  platform::coregraphics::Size maximumSizeForMode(VKCFloatingButtonMode mode) const;
  platform::uikit::EdgeInsets contentEdgeInsetsForMode(VKCFloatingButtonMode mode) const;
  platform::uikit::EdgeInsets hitAreaInsetsForMode(VKCFloatingButtonMode mode) const;
  bool centerVisibleAreaForMode(VKCFloatingButtonMode mode) const;

  // Ignores the proposed size.
  platform::coregraphics::Size sizeThatFits(platform::coregraphics::Size size) override;
  // The mode's own size (intrinsicContentSizeForModeNormal or ...Expanded; zero for another
  // mode), within the minimum and maximum sizes, the maximum winning.
  platform::coregraphics::Size intrinsicContentSize() override;
  // A circle of the shape's dimension.
  platform::coregraphics::Size intrinsicContentSizeForModeNormal() const;
  // Image, title, the space between them, the side margins and the content insets.
  platform::coregraphics::Size intrinsicContentSizeForModeExpanded() const;
  platform::coregraphics::Rect
  insetBoundsForBounds(const platform::coregraphics::Rect& bounds) const;
  void layoutSubviews() override;
  // While the screen reader runs only the focused button takes touches.
  std::shared_ptr<platform::uikit::View> hitTest(platform::coregraphics::Point point) override;

  void floatingButtonModeAnimatorCommitLayoutChanges(KVTx_VKCFloatingButtonModeAnimator& animator,
                                                     VKCFloatingButtonMode mode) override;

  // Scale by 1/4096 (collapse) and its inverse.
  static platform::quartzcore::Transform3D collapseTransform();
  static platform::quartzcore::Transform3D expandTransform();
  // An animation that stays when it ends; an offset larger than 2^-52 starts it that much after
  // now.
  static std::shared_ptr<platform::quartzcore::BasicAnimation> animationWithKeypath(
      const std::string& keyPath, platform::quartzcore::LayerValue toValue,
      std::optional<platform::quartzcore::LayerValue> fromValue,
      std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timingFunction,
      platform::quartzcore::FillMode fillMode, double duration, double beginOffset);
  void expand(bool animated, std::function<void()> completion);
  void collapse(bool animated, std::function<void()> completion);

 private:
  void commonVKCFloatingButtonInit();
  void updateShapeAndAllowResize(bool allowResize);
  platform::coregraphics::Size titleFittingSize() const;
  platform::coregraphics::Size imageFittingSize() const;
  void transformTo(bool expanding, bool animated, std::function<void()> completion);

  template <typename Value>
  using Table = std::map<VKCFloatingButtonShape, std::map<VKCFloatingButtonMode, Value>>;
  template <typename Value>
  Value entry(const Table<Value>& table, VKCFloatingButtonMode mode) const;
  template <typename Value>
  void store(Table<Value>& table, Value value, VKCFloatingButtonShape shape,
             VKCFloatingButtonMode mode, bool allowResize);

  VKCFloatingButtonShape shape_ = VKCFloatingButtonShapeDefault;
  VKCFloatingButtonMode mode_ = VKCFloatingButtonModeNormal;
  VKCFloatingButtonImageLocation image_location_ = VKCFloatingButtonImageLocationLeading;
  double image_title_space_ = 8;
  std::shared_ptr<KVTx_VKCFloatingButtonModeAnimator> mode_animator_;
  std::shared_ptr<platform::uikit::View> title_label_container_view_;
  Table<platform::coregraphics::Size> minimum_sizes_;
  Table<platform::coregraphics::Size> maximum_sizes_;
  Table<platform::uikit::EdgeInsets> content_insets_;
  Table<platform::uikit::EdgeInsets> hit_area_insets_;
  Table<bool> center_visible_area_;
};
