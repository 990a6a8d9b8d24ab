#include "platform/uikit/view.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/quartzcore/animation.h"
#include "platform/uikit/color.h"
#include "platform/uikit/window.h"

namespace platform::uikit {

std::shared_ptr<View> View::initWithFrame(const Rect& frame) {
  return std::make_shared<View>(frame);
}
View::View(const Rect&, std::shared_ptr<quartzcore::Layer> layer)
    : layer_(layer ? std::move(layer) : quartzcore::Layer::create()) {
  layer_->setDelegate(this);
}
View::~View() { layer_->setDelegate(nullptr); }
Rect View::frame() const { return layer_->frame(); }
void View::setFrame(const Rect& frame) { layer_->setFrame(frame); }
Rect View::bounds() const { return layer_->bounds(); }
void View::setBounds(const Rect& bounds) { layer_->setBounds(bounds); }
Point View::center() const { return layer_->position(); }
void View::setCenter(const Point& center) { layer_->setPosition(center); }
double View::contentScaleFactor() const { return layer_->contentsScale(); }
void View::setContentScaleFactor(double scale) { layer_->setContentsScale(scale); }
Point View::convertPointToView(Point p, const View*) const { return p; }
Point View::convertPointFromView(Point p, const View*) const { return p; }
Rect View::convertRectToView(const Rect& r, const View*) const { return r; }
Rect View::convertRectFromView(const Rect& r, const View*) const { return r; }
std::shared_ptr<Window> View::window() const { return nullptr; }
void View::addSubview(std::shared_ptr<View>) {}
void View::insertSubviewAtIndex(std::shared_ptr<View>, size_t) {}
void View::insertSubviewAboveSubview(std::shared_ptr<View>, const View*) {}
void View::insertSubviewBelowSubview(std::shared_ptr<View>, const View*) {}
void View::bringSubviewToFront(const View*) {}
void View::sendSubviewToBack(const View*) {}
void View::removeFromSuperview() {}
bool View::isDescendantOfView(const View*) const { return false; }
double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) { layer_->setOpacity(alpha); }
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
void View::setBackgroundColor(std::shared_ptr<const Color> color) {
  background_color_ = std::move(color);
}
std::shared_ptr<View> View::hitTest(Point) { return nullptr; }
bool View::pointInside(Point) const { return false; }
void View::setNeedsLayout() {}
void View::layoutIfNeeded() {}
EdgeInsets View::safeAreaInsets() const { return {}; }
void View::setSemanticContentAttribute(SemanticContentAttribute attribute) {
  semantic_ = attribute;
}
LayoutDirection View::effectiveUserInterfaceLayoutDirection() const {
  return LayoutDirection::kLeftToRight;
}
std::shared_ptr<const TraitCollection> View::traitCollection() const {
  return TraitCollection::traitCollection();
}
void View::setOverrideUserInterfaceStyle(UserInterfaceStyle style) { override_style_ = style; }
void View::setNeedsDisplay() {}
void View::animateWithDuration(double, const std::function<void()>& animations,
                               std::function<void(bool)>) {
  animations();
}
void View::animateWithDuration(double, double, uint32_t, const std::function<void()>& animations,
                               std::function<void(bool)>) {
  animations();
}
void View::performWithoutAnimation(const std::function<void()>& block) { block(); }
bool View::areAnimationsEnabled() { return true; }
void View::setAnimationsEnabled(bool) {}
bool View::isInAnimationBlock() { return false; }
std::optional<std::shared_ptr<quartzcore::Animation>>
View::actionForLayer(quartzcore::Layer&, std::string_view) {
  return std::shared_ptr<quartzcore::Animation>();
}
void View::drawLayer(quartzcore::Layer&, coregraphics::BitmapContext&) {}
void View::layoutSublayersOfLayer(quartzcore::Layer&) {}
void View::traitsMayHaveChanged() {}
void View::setSuperview(View*) {}
void View::moveToWindow(Window*, Window*) {}
void View::resizeSubviews(const Size&) {}
void View::insertSubview(std::shared_ptr<View>, size_t) {}
void View::applyBackgroundColor() {}
Point View::originInWindow() const { return {}; }

}  // namespace platform::uikit
