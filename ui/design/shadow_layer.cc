/*
 * Draws a surface's elevation with two shape sublayers that are given no path to fill and so
 * contribute nothing but their shadows. Setters store a value on the layer and pass it on to both
 * sublayers; layout then gives them the bounds and, where it is missing or outdated, a shadow
 * path. While masking is on, the two masks are recomputed from the same bounds and path. The layer
 * is also the delegate of the sublayers and masks it makes, so their path changes come back
 * through actionForLayer and can join a running bounds animation.
 */
#include "ui/design/shadow_layer.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "ui/design/shadow_metrics.h"

#include <algorithm>

using platform::coregraphics::Path;
using platform::coregraphics::PathFillRule;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::Animation;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;

namespace {

// The elevation whose spread sizes every mask, so one mask fits any elevation a surface moves
// through.
constexpr double kMaskElevation = 24;
// Corner radii are animated from and to at least this, so the rounded rectangles keep the same
// elements and interpolate point by point.
constexpr double kMinimumAnimatedRadius = 0.001;

std::shared_ptr<const platform::coregraphics::Color> ClearColor() {
  return platform::coregraphics::Color::create(platform::coregraphics::ColorSpace::deviceGray(),
                                               {0, 0});
}

std::shared_ptr<const platform::coregraphics::Color> BlackColor() {
  return platform::coregraphics::Color::create(platform::coregraphics::ColorSpace::deviceGray(),
                                               {0, 1});
}

// Zero, a negative radius or NaN gives a plain rectangle, whose elements do not match those of a
// rounded one. animateCornerRadius therefore raises its radii above zero before calling this.
std::shared_ptr<const Path> RoundedRectPath(Rect rect, double radius) {
  auto path = Path::create();
  if (radius > 0) {
    path->addRoundedRect(nullptr, rect, radius, radius);
  } else {
    path->addRect(nullptr, rect);
  }
  return path;
}

}  // namespace

void KVTx_VKCPendingAnimation::runActionForKey(std::string_view key, Layer& object) const {
  if (dynamic_cast<ShapeLayer*>(&object) == nullptr) return;
  // The source is held weakly, so a layer that is gone by now simply means no animation.
  auto source = animationSourceLayer.lock();
  if (source == nullptr) return;
  std::shared_ptr<Animation> running = source->animationForKey("bounds.size");
  // "bounds" is looked up only when nothing runs under "bounds.size". A non-basic animation under
  // "bounds.size" therefore ends the search, even if a basic one runs under "bounds".
  if (running == nullptr) running = source->animationForKey("bounds");
  if (running == nullptr || running->kind() != Animation::Kind::kBasic) return;
  // Copying keeps the duration and timing of the bounds animation, which is what holds the path in
  // step with it. The kind check above is what makes the static cast valid.
  auto copy = std::static_pointer_cast<BasicAnimation>(running->copy());
  copy->setKeyPath(keyPath);
  copy->setFromValue(fromValue);
  copy->setToValue(toValue);
  // A by value taken from a bounds animation is a size or a rectangle and means nothing for a
  // path.
  copy->setByValue(std::nullopt);
  object.addAnimation(copy, key);
}

std::shared_ptr<KVTx_VKCShadowLayer> KVTx_VKCShadowLayer::init() {
  // Sublayers are made after make_shared has returned, not in the constructor, because the
  // delegate callback uses shared_from_this, which needs an owning shared_ptr.
  auto layer = std::make_shared<KVTx_VKCShadowLayer>();
  layer->commonShadowLayerInit();
  return layer;
}

std::shared_ptr<KVTx_VKCShadowLayer> KVTx_VKCShadowLayer::initWithCoder() {
  auto layer = std::make_shared<KVTx_VKCShadowLayer>();
  // Must come before the common setup, which attaches the masks if the flag is still set.
  layer->decodedState();
  layer->commonShadowLayerInit();
  return layer;
}

KVTx_VKCShadowLayer::KVTx_VKCShadowLayer() = default;

KVTx_VKCShadowLayer::~KVTx_VKCShadowLayer() {
  // The sublayers and masks may outlive this layer in someone else's hands.
  for (const auto& layer : {topShadow_, bottomShadow_, topShadowMask_, bottomShadowMask_}) {
    // The delegate is this very object, so a surviving sublayer must not keep it. A delegate that
    // someone else has put in place stays. The pointers are null if the layer was constructed but
    // never set up.
    if (layer != nullptr && layer->delegate() == this) layer->setDelegate(nullptr);
  }
}

std::shared_ptr<Layer> KVTx_VKCShadowLayer::makeLayerOfSameClass() const {
  // The result is bare, without sublayers or masks; initWithLayer fills them in.
  return std::make_shared<KVTx_VKCShadowLayer>();
}

void KVTx_VKCShadowLayer::initWithLayer(const Layer& model) {
  Layer::initWithLayer(model);
  if (const auto* source = dynamic_cast<const KVTx_VKCShadowLayer*>(&model)) {
    // These two are copied before commonShadowLayerInit runs, because it reads them to apply
    // metrics and attach masks.
    elevation_ = source->elevation_;
    shadowMaskEnabled_ = source->shadowMaskEnabled_;
    auto copyOf = [](const std::shared_ptr<ShapeLayer>& layer) -> std::shared_ptr<ShapeLayer> {
      if (layer == nullptr) return nullptr;
      // The copy takes the sublayers as they are currently presented, so that values in
      // mid-animation carry over, and does not share the source's own sublayers.
      return std::static_pointer_cast<ShapeLayer>(layer->presentationLayer());
    };
    bottomShadow_ = copyOf(source->bottomShadow_);
    topShadow_ = copyOf(source->topShadow_);
    topShadowMask_ = copyOf(source->topShadowMask_);
    bottomShadowMask_ = copyOf(source->bottomShadowMask_);
  }
  // Runs for a model of another class too: it creates whatever is still null, and the other
  // methods dereference all four pointers without checking.
  commonShadowLayerInit();
}

void KVTx_VKCShadowLayer::commonShadowLayerInit() {
  auto makeShadow = [this]() {
    auto shadow = ShapeLayer::create();
    shadow->setBackgroundColor(ClearColor());
    shadow->setShadowColor(BlackColor());
    shadow->setDelegate(this);
    addSublayer(shadow);
    return shadow;
  };
  // Bottom goes first because a sublayer added later lies above the earlier ones. Layers already
  // taken over by initWithLayer are kept.
  if (bottomShadow_ == nullptr) bottomShadow_ = makeShadow();
  if (topShadow_ == nullptr) topShadow_ = makeShadow();
  applyMetrics();
  // Masks are made even while masking is off, so that setShadowMaskEnabled can configure and
  // attach them later.
  for (auto* mask : {&topShadowMask_, &bottomShadowMask_}) {
    if (*mask == nullptr) {
      *mask = ShapeLayer::create();
      (*mask)->setDelegate(this);
    }
  }
  if (shadowMaskEnabled_) rebuildMasks(true);
}

void KVTx_VKCShadowLayer::applyMetrics() {
  // An elevation of 0, a negative one or NaN yields the empty metrics, whose zero opacity hides
  // both shadows.
  const auto metrics = KVTx_VKCShadowMetrics::metricsWithElevation(elevation_);
  topShadow_->setShadowOffset(metrics->topShadowOffset());
  topShadow_->setShadowRadius(metrics->topShadowRadius());
  topShadow_->setShadowOpacity(metrics->topShadowOpacity());
  bottomShadow_->setShadowOffset(metrics->bottomShadowOffset());
  bottomShadow_->setShadowRadius(metrics->bottomShadowRadius());
  bottomShadow_->setShadowOpacity(metrics->bottomShadowOpacity());
}

// Passing false updates the geometry of masks that are already attached; passing true also
// attaches them.
void KVTx_VKCShadowLayer::rebuildMasks(bool assign) {
  configureShadowLayerMaskForLayer(*topShadowMask_);
  configureShadowLayerMaskForLayer(*bottomShadowMask_);
  if (assign) {
    topShadow_->setMask(topShadowMask_);
    bottomShadow_->setMask(bottomShadowMask_);
  }
}

Size KVTx_VKCShadowLayer::shadowSpreadForElevation(double elevation) {
  const auto m = KVTx_VKCShadowMetrics::metricsWithElevation(elevation);
  // The larger radius is added to the larger offset even when they belong to different shadows, so
  // one size covers both. For elevation 24 the radius is 21.345355 and the height adds the key
  // offset 29.50899, giving 50.854345.
  const double radius = std::max(m->topShadowRadius(), m->bottomShadowRadius());
  return {radius + std::max(m->topShadowOffset().width, m->bottomShadowOffset().width),
          radius + std::max(m->topShadowOffset().height, m->bottomShadowOffset().height)};
}

void KVTx_VKCShadowLayer::setElevation(double elevation) {
  elevation_ = elevation;
  // The masks need no rebuild here, since their size comes from kMaskElevation and not from the
  // current elevation.
  applyMetrics();
}

void KVTx_VKCShadowLayer::setShadowMaskEnabled(bool enabled) {
  shadowMaskEnabled_ = enabled;
  if (enabled) {
    rebuildMasks(true);
  } else {
    topShadow_->setMask(nullptr);
    bottomShadow_->setMask(nullptr);
  }
}

void KVTx_VKCShadowLayer::setShadowPath(std::shared_ptr<const Path> path) {
  // The base setter comes first because rebuilding the masks reads shadowPath() back. A null path
  // leaves both shadows without one until the next layout supplies the default.
  Layer::setShadowPath(path);
  topShadow_->setShadowPath(path);
  bottomShadow_->setShadowPath(path);
  if (shadowMaskEnabled_) rebuildMasks(false);
}

void KVTx_VKCShadowLayer::setCornerRadius(double radius) {
  Layer::setCornerRadius(radius);
  topShadow_->setCornerRadius(radius);
  bottomShadow_->setCornerRadius(radius);
  // The radius shapes the mask only when the layer has no shadow path of its own and the default
  // path is cut out.
  if (shadowMaskEnabled_) rebuildMasks(true);
}

void KVTx_VKCShadowLayer::setShadowColor(std::shared_ptr<const platform::coregraphics::Color> c) {
  Layer::setShadowColor(c);
  topShadow_->setShadowColor(c);
  bottomShadow_->setShadowColor(c);
}

void KVTx_VKCShadowLayer::setShouldRasterize(bool rasterize) {
  Layer::setShouldRasterize(rasterize);
  topShadow_->setShouldRasterize(rasterize);
  bottomShadow_->setShouldRasterize(rasterize);
}

void KVTx_VKCShadowLayer::geometryDidChange() {
  Layer::geometryDidChange();
  const Size size = bounds().size;
  // Moving the bounds origin alone keeps the current paths; only a new size marks them outdated
  // and asks for layout.
  if (!(size == lastSize_)) {
    lastSize_ = size;
    shadowPathIsInvalid_ = true;
    setNeedsLayout();
  }
}

std::shared_ptr<const Path> KVTx_VKCShadowLayer::defaultShadowPath() const {
  return RoundedRectPath(bounds(), cornerRadius());
}

Rect KVTx_VKCShadowLayer::maskRect() const {
  const Size spread = shadowSpreadForElevation(kMaskElevation);
  const Rect b = bounds();
  // Twice the spread is added on each side, hence four times in each dimension. Bounds 56 wide at
  // x = 0 give x = -42.69071 and a width of 141.38142.
  return {{b.origin.x - 2 * spread.width, b.origin.y - 2 * spread.height},
          {b.size.width + 4 * spread.width, b.size.height + 4 * spread.height}};
}

std::shared_ptr<const Path> KVTx_VKCShadowLayer::outerMaskPath() const {
  auto path = Path::create();
  path->addRect(nullptr, maskRect());
  return path;
}

void KVTx_VKCShadowLayer::configureShadowLayerMaskForLayer(ShapeLayer& mask) const {
  auto path = Path::create();
  path->addPath(nullptr, *outerMaskPath());
  const std::shared_ptr<const Path> inner = shadowPath();
  path->addPath(nullptr, inner != nullptr ? *inner : *defaultShadowPath());
  const Rect b = bounds();
  // The mask rectangle has the same centre as the bounds, so placing it at that centre lines up
  // mask coordinates with shadow coordinates, and paths can be built in the layer's own space.
  mask.setPosition({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  mask.setBounds(maskRect());
  mask.setPath(path);
  // A point outside the shape lies in one of the two paths and is filled; a point inside lies in
  // both and is left open. The non-zero rule would fill the hole when both paths wind the same
  // way.
  mask.setFillRule(PathFillRule::kEvenOdd);
  mask.setFillColor(BlackColor());
}

void KVTx_VKCShadowLayer::layoutSublayers() {
  Layer::layoutSublayers();
  // The hook must precede the common layout, which reads shadowPath() for both the masks and the
  // shadows.
  prepareShadowPath();
  commonLayoutSublayers();
}

void KVTx_VKCShadowLayer::commonLayoutSublayers() {
  const Rect b = bounds();
  for (const auto& shadow : {bottomShadow_, topShadow_}) {
    shadow->setPosition({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    shadow->setBounds(b);
  }
  if (shadowMaskEnabled_) {
    configureShadowLayerMaskForLayer(*topShadowMask_);
    configureShadowLayerMaskForLayer(*bottomShadowMask_);
  }
  for (const auto& shadow : {bottomShadow_, topShadow_}) {
    // A shadow that has a path keeps it while the size is unchanged, so one set by
    // animateCornerRadius survives an unrelated layout pass.
    if (shadow->shadowPath() == nullptr || shadowPathIsInvalid_) {
      const std::shared_ptr<const Path> own = shadowPath();
      shadow->setShadowPath(own != nullptr ? own : defaultShadowPath());
    }
  }
  // Cleared after the loop, since both shadows have to see the flag.
  shadowPathIsInvalid_ = false;
}

void KVTx_VKCShadowLayer::animateCornerRadius(
    double radius, std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timing,
    double duration) {
  Transaction::begin();
  // Without this, the setters below could start implicit animations beside the explicit ones.
  Transaction::setDisableActions(true);
  const double from = cornerRadius() > 0 ? cornerRadius() : kMinimumAnimatedRadius;
  const double to = radius > 0 ? radius : kMinimumAnimatedRadius;
  const Rect b = bounds();
  const auto fromRect = RoundedRectPath(b, from);
  const auto toRect = RoundedRectPath(b, to);
  // Both ends share the same outer rectangle, so only the corners of the hole move.
  auto maskWith = [this](const Path& inner) {
    auto path = Path::create();
    path->addPath(nullptr, *outerMaskPath());
    path->addPath(nullptr, inner);
    return std::shared_ptr<const Path>(std::move(path));
  };
  const auto fromMask = maskWith(*fromRect);
  const auto toMask = maskWith(*toRect);
  auto animate = [&](const char* key, LayerValue a, LayerValue z) {
    auto animation = BasicAnimation::animationWithKeyPath(key);
    animation->setFromValue(a);
    animation->setToValue(z);
    animation->setDuration(duration);
    animation->setTimingFunction(timing);
    return animation;
  };
  for (const auto& shadow : {topShadow_, bottomShadow_}) {
    auto animation = animate("shadowPath", LayerValue::path(fromRect), LayerValue::path(toRect));
    // The model value is set to the end state so that the shadow stays there once the animation is
    // removed.
    shadow->setShadowPath(toRect);
    shadow->addAnimation(animation, "shadowPath");
  }
  if (shadowMaskEnabled_) {
    for (const auto& mask : {topShadowMask_, bottomShadowMask_}) {
      auto animation = animate("path", LayerValue::path(fromMask), LayerValue::path(toMask));
      mask->setPath(toMask);
      mask->addAnimation(animation, "path");
    }
  }
  auto corner = animate("cornerRadius", LayerValue::number(from), LayerValue::number(to));
  // Stores the requested radius, so a request for 0 leaves 0 in the model although the animation
  // ends at 0.001. It comes after the old radius was read, and with masking on it also rewrites
  // the masks' model paths.
  setCornerRadius(radius);
  addAnimation(corner, "cornerRadius");
  Transaction::commit();
}

std::optional<std::shared_ptr<Animation>>
KVTx_VKCShadowLayer::actionForLayer(Layer& layer, std::string_view key) {
  // An empty optional lets the usual search for an action go on, unlike the null action returned
  // at the end.
  if (key != "path" && key != "shadowPath") return std::nullopt;
  KVTx_VKCPendingAnimation pending;
  pending.animationSourceLayer = shared_from_this();
  pending.keyPath = std::string(key);
  // Starting from the presented value avoids a jump when an earlier path animation is still under
  // way. The to value stays empty, so the animation runs towards the model value.
  const LayerValue shown = layer.presentationLayer()->valueForKey(key);
  if (!shown.isNone()) pending.fromValue = shown;
  pending.runActionForKey(key, layer);
  // The pending animation did whatever there is to do; no further action is looked for.
  return std::shared_ptr<Animation>();
}
