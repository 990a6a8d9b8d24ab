/*
 * Makes a layer's fill, border and shadow follow a path instead of its rectangle. ShapedOutline
 * holds the colours, border width and generator, and hands the drawing either to the host layer,
 * while the path is null or empty, or to a separate colour layer, with the host's own fill and
 * border switched off. The host's shadow path keeps the full outline, from which the narrower
 * colour and shape paths are derived for the current border width. The shadow layer passes itself
 * as host, whereas the mediator passes a layer that may be absent and then does nothing.
 */
#include "ui/design/shaped_shadow_layer.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/design/shape_generators.h"

#include <cmath>

using platform::coregraphics::AffineTransform;
using platform::coregraphics::Path;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::Layer;
using platform::quartzcore::ShapeLayer;

namespace kvt_design_internal {
namespace {

// Below this an inset or a box side counts as none: the transform would divide by nothing.
constexpr double kSmallestInset = 0.001;

std::shared_ptr<const platform::coregraphics::Color>
DrawingColor(const std::shared_ptr<const platform::uikit::Color>& color) {
  return color != nullptr ? color->CGColor() : nullptr;
}

// Bounds may have negative sides, for which the rectangle and pill generators return an empty
// outline; taking absolute values keeps, say, -100 x 40 drawable as 100 x 40.
Size StandardizedSize(const Layer& layer) {
  const Size s = layer.bounds().size;
  return {std::fabs(s.width), std::fabs(s.height)};
}

// Null when the layer has no delegate or the delegate is not a view.
platform::uikit::View* ViewDelegate(const Layer& layer) {
  return dynamic_cast<platform::uikit::View*>(layer.delegate());
}

}  // namespace

// This is the colour layer's path, which is already inset by half the border when there is one.
// The full outline is the host's shadow path.
std::shared_ptr<const Path> ShapedOutline::path() const {
  return colorLayer != nullptr ? colorLayer->path() : nullptr;
}

// True implies that colorLayer is not null, which is why the setters below use it unchecked in
// their outline branches.
bool ShapedOutline::hasOutline() const {
  const std::shared_ptr<const Path> current = path();
  return current != nullptr && !current->isEmpty();
}

// The colour is fixed to the host view's traits at the moment it is set, so a later trait change
// does not alter the stored one. Without a view or traits it is kept as given.
std::shared_ptr<const platform::uikit::Color>
ShapedOutline::Resolved(const Layer& host,
                        std::shared_ptr<const platform::uikit::Color> color) const {
  if (color == nullptr) return color;
  if (platform::uikit::View* view = ViewDelegate(host)) {
    if (auto traits = view->traitCollection())
      return color->resolvedColorWithTraitCollection(*traits);
  }
  return color;
}

void ShapedOutline::setShapeGenerator(Layer& host,
                                      std::shared_ptr<KVTx_VKCShapeGenerating> new_generator) {
  generator = std::move(new_generator);
  // A null generator clears the path, and setPath() then gives the fill and border back to the
  // host.
  setPath(host, generator != nullptr ? generator->pathForSize(StandardizedSize(host)) : nullptr);
}

void ShapedOutline::prepareShadowPath(Layer& host) {
  // Without a generator nothing happens, so a path given directly through setPath() survives.
  if (generator != nullptr) setPath(host, generator->pathForSize(StandardizedSize(host)));
}

// Switches between the two ways of drawing. The stored colours and width are applied again each
// time, to whichever layer is to draw, and cleared on the other so that nothing is painted twice.
void ShapedOutline::setPath(Layer& host, std::shared_ptr<const Path> p) {
  // The host gets the full outline before any inset. The insets are always computed from it, so
  // repeated calls do not shrink the shape further.
  host.setShadowPath(p);
  if (colorLayer != nullptr) colorLayer->setPath(p);
  if (shapeLayer != nullptr) shapeLayer->setPath(p);
  if (p == nullptr || p->isEmpty()) {
    host.setBackgroundColor(DrawingColor(backgroundColor));
    host.setBorderColor(DrawingColor(borderColor));
    host.setBorderWidth(borderWidth);
    if (colorLayer != nullptr) {
      colorLayer->setFillColor(nullptr);
      colorLayer->setStrokeColor(nullptr);
      colorLayer->setLineWidth(0);
    }
    return;
  }
  // The host would otherwise paint its whole rectangle behind the shape.
  host.setBackgroundColor(nullptr);
  host.setBorderColor(nullptr);
  host.setBorderWidth(0);
  if (colorLayer != nullptr) {
    colorLayer->setFillColor(DrawingColor(backgroundColor));
    colorLayer->setStrokeColor(DrawingColor(borderColor));
    colorLayer->setLineWidth(borderWidth);
  }
  // Has to come last: it reads the line width and path just set on the colour layer, and replaces
  // both sublayer paths with inset ones.
  generateColorPathGivenLineWidth(host);
}

void ShapedOutline::setBackgroundColor(Layer& host,
                                       std::shared_ptr<const platform::uikit::Color> color) {
  // Stored even while there is no outline, so that a later setPath() can move the colour to the
  // colour layer.
  backgroundColor = Resolved(host, std::move(color));
  if (!hasOutline()) {
    host.setBackgroundColor(DrawingColor(backgroundColor));
    if (colorLayer != nullptr) colorLayer->setFillColor(nullptr);
  } else {
    host.setBackgroundColor(nullptr);
    colorLayer->setFillColor(DrawingColor(backgroundColor));
  }
}

void ShapedOutline::setBorderColor(Layer& host,
                                   std::shared_ptr<const platform::uikit::Color> color) {
  borderColor = Resolved(host, std::move(color));
  if (!hasOutline()) {
    host.setBorderColor(DrawingColor(borderColor));
    if (colorLayer != nullptr) colorLayer->setStrokeColor(nullptr);
  } else {
    host.setBorderColor(nullptr);
    colorLayer->setStrokeColor(DrawingColor(borderColor));
  }
}

void ShapedOutline::setBorderWidth(Layer& host, double width) {
  borderWidth = width;
  if (!hasOutline()) {
    host.setBorderWidth(width);
    if (colorLayer != nullptr) colorLayer->setLineWidth(0);
  } else {
    host.setBorderWidth(0);
    colorLayer->setLineWidth(width);
    // The insets depend on the width, so both paths are rebuilt. A width of 0 restores the full
    // outline.
    generateColorPathGivenLineWidth(host);
  }
}

void ShapedOutline::generateColorPathGivenLineWidth(Layer& host) {
  if (colorLayer == nullptr || shapeLayer == nullptr) return;
  const std::shared_ptr<const Path> outline = host.shadowPath();
  // Writing the test as !(width > 0) also sends a NaN width down this branch, where both layers
  // take the outline unchanged.
  if (!hasOutline() || !(colorLayer->lineWidth() > 0) || outline == nullptr) {
    colorLayer->setPath(outline);
    shapeLayer->setPath(outline);
    return;
  }
  // The stroke is centred on the colour layer's path, so half the border inside the outline
  // keeps all of it inside; the shape layer's path is the area within the whole border.
  const double width = colorLayer->lineWidth();
  // For a 100 x 40 rectangle with a border of 4, the colour path is inset by 2 to 96 x 36 and its
  // stroke covers the outer 4 points. The shape path is inset by 4 to 92 x 32, the area left
  // inside the border.
  colorLayer->setPath(
      outline->copyByTransformingPath(generateTransformInsetByValue(host, width / 2)));
  shapeLayer->setPath(outline->copyByTransformingPath(generateTransformInsetByValue(host, width)));
}

AffineTransform ShapedOutline::generateTransformInsetByValue(const Layer& host,
                                                             double value) const {
  // Also true for NaN, which therefore yields the identity, as do negative and tiny values.
  if (!(value >= kSmallestInset)) return AffineTransform::identity();
  const std::shared_ptr<const Path> outline = host.shadowPath();
  if (outline == nullptr) return AffineTransform::identity();
  const Rect box = outline->boundingBox();
  const double width = box.size.width, height = box.size.height;
  if (width < kSmallestInset || height < kSmallestInset) return AffineTransform::identity();
  const double mid_x = box.origin.x + width / 2, mid_y = box.origin.y + height / 2;
  // Shrinks the bounding box by `value` on each side. For a box of 100 x 40 at the origin and a
  // value of 2, the scales are 0.96 and 0.9.
  const AffineTransform scale =
      AffineTransform::scale((width - 2 * value) / width, (height - 2 * value) / height);
  // Scaling about the origin would shift the box, so the translation mid * (1 - scale) holds its
  // centre still. In the same example it is 2 on both axes: x runs from 2 to 98 and y from 2 to
  // 38. The scale has to apply first, or the translation would be scaled too.
  return scale.concat({1, 0, 0, 1, 2 * value * mid_x / width, 2 * value * mid_y / height});
}

void ShapedOutline::layOutColorLayer(const Layer& host) {
  if (colorLayer == nullptr) return;
  const Rect b = host.bounds();
  // A layer's position refers to its anchor point, by default the middle, hence the centre of the
  // bounds. Taking over the bounds with their origin makes path coordinates mean the same in both
  // layers: bounds of 100 x 40 at (10, 0) give position (60, 20).
  colorLayer->setPosition({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  colorLayer->setBounds(b);
}

}  // namespace kvt_design_internal

namespace {

std::shared_ptr<const platform::coregraphics::Color> ShapedClearColor() {
  return platform::coregraphics::Color::create(platform::coregraphics::ColorSpace::deviceGray(),
                                               {0, 0});
}

}  // namespace

// --- Shaped shadow layer ---

std::shared_ptr<KVTx_VKCShapedShadowLayer> KVTx_VKCShapedShadowLayer::init() {
  auto layer = std::make_shared<KVTx_VKCShapedShadowLayer>();
  layer->commonShadowLayerInit();
  layer->commonVKCShapedShadowLayerInit();
  return layer;
}

std::shared_ptr<KVTx_VKCShapedShadowLayer> KVTx_VKCShapedShadowLayer::initWithCoder() {
  auto layer = std::make_shared<KVTx_VKCShapedShadowLayer>();
  // Runs before the set-up steps, so the clear background they assign is written last.
  layer->decodedState();
  layer->commonShadowLayerInit();
  layer->commonVKCShapedShadowLayerInit();
  return layer;
}

KVTx_VKCShapedShadowLayer::~KVTx_VKCShapedShadowLayer() {
  // The colour layer is shared and may outlive this object, while its delegate is a plain pointer
  // to it. The pointer is cleared only if it still refers to this layer, so a delegate set later
  // by someone else stays.
  if (outline_.colorLayer != nullptr && outline_.colorLayer->delegate() == this) {
    outline_.colorLayer->setDelegate(nullptr);
  }
}

void KVTx_VKCShapedShadowLayer::commonVKCShapedShadowLayerInit() {
  setBackgroundColor(ShapedClearColor());
  outline_.colorLayer = ShapeLayer::create();
  // As delegate, this layer answers the colour layer's action requests in actionForLayer().
  outline_.colorLayer->setDelegate(this);
  outline_.shapeLayer = ShapeLayer::create();
  // Only the colour layer joins the layer tree. The shape layer is not drawn here; it just carries
  // the path of the area inside the border.
  addSublayer(outline_.colorLayer);
}

std::shared_ptr<Layer> KVTx_VKCShapedShadowLayer::makeLayerOfSameClass() const {
  // Bypasses init(), so the new layer has neither a colour nor a shape layer. The null checks in
  // ShapedOutline exist for such objects too.
  return std::make_shared<KVTx_VKCShapedShadowLayer>();
}

void KVTx_VKCShapedShadowLayer::initWithLayer(const Layer& model) {
  KVTx_VKCShadowLayer::initWithLayer(model);
  // The copy's colour layer stays empty: nothing reads it in a presentation copy.
  if (const auto* source = dynamic_cast<const KVTx_VKCShapedShadowLayer*>(&model)) {
    // Copied rather than shared, so that changes to the source's generator do not affect the copy.
    // A model of another class leaves the generator null.
    if (source->outline_.generator != nullptr)
      outline_.generator = source->outline_.generator->copy();
  }
}

void KVTx_VKCShapedShadowLayer::setShapedBackgroundColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  outline_.setBackgroundColor(*this, std::move(color));
}

void KVTx_VKCShapedShadowLayer::setShapedBorderColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  outline_.setBorderColor(*this, std::move(color));
}

void KVTx_VKCShapedShadowLayer::setShapedBorderWidth(double width) {
  outline_.setBorderWidth(*this, width);
}

void KVTx_VKCShapedShadowLayer::setShapeGenerator(
    std::shared_ptr<KVTx_VKCShapeGenerating> generator) {
  outline_.setShapeGenerator(*this, std::move(generator));
}

void KVTx_VKCShapedShadowLayer::setPath(std::shared_ptr<const Path> path) {
  outline_.setPath(*this, std::move(path));
}

void KVTx_VKCShapedShadowLayer::generateColorPathGivenLineWidth() {
  outline_.generateColorPathGivenLineWidth(*this);
}

AffineTransform KVTx_VKCShapedShadowLayer::generateTransformInsetByValue(double value) const {
  return outline_.generateTransformInsetByValue(*this, value);
}

void KVTx_VKCShapedShadowLayer::prepareShadowPath() {
  outline_.prepareShadowPath(*this);
}

void KVTx_VKCShapedShadowLayer::layoutSublayers() {
  KVTx_VKCShadowLayer::layoutSublayers();
  // Only the colour layer's geometry is updated here; unlike the mediator's layout, this method
  // does not itself ask for a new path.
  outline_.layOutColorLayer(*this);
}

std::optional<std::shared_ptr<platform::quartzcore::Animation>>
KVTx_VKCShapedShadowLayer::actionForLayer(Layer& layer, std::string_view key) {
  // With view animations off, changes must apply at once. The result is an optional holding a null
  // animation, not std::nullopt, so it means "no animation" rather than "no answer". A layer whose
  // delegate is not a view always takes the inherited route.
  if (dynamic_cast<platform::uikit::View*>(delegate()) != nullptr &&
      !platform::uikit::View::areAnimationsEnabled()) {
    return std::shared_ptr<platform::quartzcore::Animation>();
  }
  return KVTx_VKCShadowLayer::actionForLayer(layer, key);
}

// --- Shape mediator ---

std::shared_ptr<KVTx_VKCShapeMediator>
KVTx_VKCShapeMediator::initWithViewLayer(const std::shared_ptr<Layer>& layer) {
  auto mediator = std::make_shared<KVTx_VKCShapeMediator>();
  mediator->viewLayer_ = layer;
  mediator->outline_.colorLayer = ShapeLayer::create();
  mediator->outline_.shapeLayer = ShapeLayer::create();
  if (layer != nullptr) {
    layer->setBackgroundColor(ShapedClearColor());
    // The cast gives null if the host does not implement the delegate interface, and the colour
    // layer then has no delegate.
    mediator->outline_.colorLayer->setDelegate(
        dynamic_cast<platform::quartzcore::LayerDelegate*>(layer.get()));
    // Index 0 puts the fill beneath the host's existing sublayers, so that it does not cover their
    // content.
    layer->insertSublayerAtIndex(mediator->outline_.colorLayer, 0);
  }
  return mediator;
}

void KVTx_VKCShapeMediator::setShapedBackgroundColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  // With no layer the colour is dropped, not kept for later; the other forwarding setters behave
  // the same way.
  if (auto layer = viewLayer()) outline_.setBackgroundColor(*layer, std::move(color));
}

void KVTx_VKCShapeMediator::setShapedBorderColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  if (auto layer = viewLayer()) outline_.setBorderColor(*layer, std::move(color));
}

void KVTx_VKCShapeMediator::setShapedBorderWidth(double width) {
  if (auto layer = viewLayer()) outline_.setBorderWidth(*layer, width);
}

void KVTx_VKCShapeMediator::setShapeGenerator(std::shared_ptr<KVTx_VKCShapeGenerating> generator) {
  if (auto layer = viewLayer()) outline_.setShapeGenerator(*layer, std::move(generator));
}

void KVTx_VKCShapeMediator::setPath(std::shared_ptr<const Path> path) {
  if (auto layer = viewLayer()) outline_.setPath(*layer, std::move(path));
}

void KVTx_VKCShapeMediator::prepareShadowPath() {
  if (auto layer = viewLayer()) outline_.prepareShadowPath(*layer);
}

void KVTx_VKCShapeMediator::layoutShapedSublayers() {
  auto layer = viewLayer();
  if (layer == nullptr) return;
  // Fits the colour layer to the current bounds, then regenerates the path for the same size.
  // Without a generator the second step changes nothing and the old path stays.
  outline_.layOutColorLayer(*layer);
  outline_.prepareShadowPath(*layer);
}

void KVTx_VKCShapeMediator::generateColorPathGivenLineWidth() {
  if (auto layer = viewLayer()) outline_.generateColorPathGivenLineWidth(*layer);
}

AffineTransform KVTx_VKCShapeMediator::generateTransformInsetByValue(double value) const {
  auto layer = viewLayer();
  return layer != nullptr ? outline_.generateTransformInsetByValue(*layer, value)
                          : AffineTransform::identity();
}

// --- Shaped view ---

KVTx_VKCShapedView::KVTx_VKCShapedView(const Rect& frame)
    : View(frame, KVTx_VKCShapedShadowLayer::init()) {}

std::shared_ptr<KVTx_VKCShapedView>
KVTx_VKCShapedView::initWithFrame(const Rect& frame,
                                  std::shared_ptr<KVTx_VKCShapeGenerating> generator) {
  auto view = std::make_shared<KVTx_VKCShapedView>(frame);
  view->setShapeGenerator(std::move(generator));
  return view;
}

KVTx_VKCShapedShadowLayer& KVTx_VKCShapedView::shapedLayer() const {
  // The cast is unchecked and relies on the constructor passing a KVTx_VKCShapedShadowLayer to
  // View. Giving the view another layer class would make this undefined behaviour.
  return static_cast<KVTx_VKCShapedShadowLayer&>(*layer());
}
