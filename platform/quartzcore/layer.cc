#include "platform/quartzcore/layer.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/image.h"

namespace platform::quartzcore {

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }
Layer::Layer() = default;
Layer::~Layer() = default;
LayerValue Layer::valueForKey(std::string_view) const { return {}; }
void Layer::setValueForKey(std::string_view, const LayerValue&) {}
bool Layer::needsDisplayForKey(std::string_view) const { return false; }
LayerValue Layer::defaultValueForKey(std::string_view) const { return {}; }
std::shared_ptr<Layer> Layer::presentationLayer() { return shared_from_this(); }
std::shared_ptr<Layer> Layer::modelLayer() { return shared_from_this(); }
coregraphics::Rect Layer::bounds() const { return {}; }
void Layer::setBounds(const coregraphics::Rect&) {}
coregraphics::Point Layer::position() const { return {}; }
void Layer::setPosition(const coregraphics::Point&) {}
coregraphics::Point Layer::anchorPoint() const { return {0.5, 0.5}; }
void Layer::setAnchorPoint(const coregraphics::Point&) {}
coregraphics::Rect Layer::frame() const { return {}; }
void Layer::setFrame(const coregraphics::Rect&) {}
coregraphics::Point Layer::convertPointToLayer(coregraphics::Point p, const Layer*) const {
  return p;
}
coregraphics::Point Layer::convertPointFromLayer(coregraphics::Point p, const Layer*) const {
  return p;
}
double Layer::opacity() const { return 1; }
void Layer::setOpacity(double) {}
void Layer::setHidden(bool hidden) { hidden_ = hidden; }
void Layer::setBackgroundColor(std::shared_ptr<const coregraphics::Color> color) {
  background_ = std::move(color);
}
void Layer::setContents(std::shared_ptr<const coregraphics::Image> contents) {
  contents_ = std::move(contents);
}
void Layer::setContentsScale(double scale) { contents_scale_ = scale; }
void Layer::addSublayer(std::shared_ptr<Layer>) {}
void Layer::insertSublayerAtIndex(std::shared_ptr<Layer>, size_t) {}
void Layer::insertSublayerAbove(std::shared_ptr<Layer>, const Layer*) {}
void Layer::insertSublayerBelow(std::shared_ptr<Layer>, const Layer*) {}
void Layer::removeFromSuperlayer() {}
void Layer::addAnimation(const std::shared_ptr<Animation>&, std::string_view) {}
std::shared_ptr<Animation> Layer::animationForKey(std::string_view) const { return nullptr; }
std::vector<std::string> Layer::animationKeys() const { return {}; }
void Layer::removeAnimationForKey(std::string_view) {}
void Layer::removeAllAnimations() {}
std::shared_ptr<Animation> Layer::actionForKey(std::string_view) { return nullptr; }
std::shared_ptr<Animation> Layer::defaultActionForKey(std::string_view) { return nullptr; }
void Layer::setNeedsDisplay() { needs_display_ = true; }
void Layer::displayIfNeeded() {}
void Layer::display() {}
void Layer::drawInContext(coregraphics::BitmapContext&) {}
void Layer::setNeedsLayout() { needs_layout_ = true; }
void Layer::layoutIfNeeded() {}
void Layer::layoutSublayers() {}
void Layer::renderInContext(coregraphics::BitmapContext&) {}
std::shared_ptr<const coregraphics::Image> Layer::contentsForRendering() const { return contents_; }
void Layer::initWithLayer(const Layer&) {}
std::shared_ptr<Layer> Layer::makeLayerOfSameClass() const { return create(); }
LayerValue Layer::presentedValue(std::string_view) const { return {}; }
void Layer::setValueInternal(std::string_view, const LayerValue&, bool) {}

}  // namespace platform::quartzcore
