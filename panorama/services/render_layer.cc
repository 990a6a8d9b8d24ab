/*
 * Turns a layer's animated values into the options and photos of the engine's renderer. A changed
 * photo or display key leads to `display`, which writes the options first, then hands over the
 * photos and last tells the delegate. The renderer and the options are borrowed raw pointers and
 * must outlive their use here; the delegate is held weakly and may be gone.
 */
#include "panorama/services/render_layer.h"

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/services/camera_layer.h"

#include <array>
#include <span>

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;

namespace {

constexpr std::array<std::string_view, 3> kAnnotationKeys = {"annotationScale", "annotationOpacity",
                                                             "selectedAnnotationOpacity"};
// A value read in `flushToProto` but missing here could change without a redraw. The annotation
// keys are not read there, but they still lead to the delegate's update.
constexpr std::array<std::string_view, 8> kDisplayKeys = {
    "progressFraction",          "overlayOpacity",     "labelOpacity",
    "navArrowOpacity",           "annotationScale",    "annotationOpacity",
    "selectedAnnotationOpacity", "tapFeedbackProgress"};

bool Contains(std::span<const std::string_view> keys, std::string_view key) {
  for (std::string_view k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

bool IVPhotoHandleIsSet(const api::PhotoHandle& photo) {
  return !photo.id.id().empty() && photo.id.frontend() != 0;
}

std::shared_ptr<IVRenderLayer> IVRenderLayer::layer() {
  return std::make_shared<IVRenderLayer>();
}

std::shared_ptr<IVRenderLayer>
IVRenderLayer::initWithRenderer(api::Renderer* renderer, api::RenderOptions* renderOptions,
                                std::weak_ptr<IVRenderLayerDelegate> delegate) {
  auto layer = std::make_shared<IVRenderLayer>();
  layer->attachRenderer(renderer, renderOptions, std::move(delegate));
  return layer;
}

void IVRenderLayer::attachRenderer(api::Renderer* renderer, api::RenderOptions* renderOptions,
                                   std::weak_ptr<IVRenderLayerDelegate> delegate) {
  // Attaching starts from full progress and opacity, whatever an earlier animation left.
  // `annotationScale`, `selectedAnnotationOpacity` and `tapFeedbackProgress` are not reset.
  setProgressFraction(1.0f);
  setOverlayOpacity(1.0f);
  setLabelOpacity(1.0f);
  setNavArrowOpacity(1.0f);
  setAnnotationOpacity(1.0f);
  renderer_ = renderer;
  render_options_ = renderOptions;
  delegate_ = std::move(delegate);
}

void IVRenderLayer::setPhotoA(const api::PhotoHandle& photo) {
  photoA_ = photo;
  // The photos are plain members and not keyed values, so `needsDisplayForKey` can't notice the
  // change.
  setNeedsDisplay();
}

void IVRenderLayer::setPhotoB(const api::PhotoHandle& photo) {
  photoB_ = photo;
  setNeedsDisplay();
}

qc::LayerValue IVRenderLayer::defaultValueForKey(std::string_view key) const {
  if (Contains(kAnnotationKeys, key)) return qc::LayerValue::number(1);
  return Layer::defaultValueForKey(key);
}

bool IVRenderLayer::needsDisplayForKey(std::string_view key) const {
  return Contains(kDisplayKeys, key) || Layer::needsDisplayForKey(key);
}

void IVRenderLayer::display() {
  if (shutdown_) return;
  if (renderer_ != nullptr && render_options_ != nullptr) {
    flushToProto(render_options_);
    if (IVPhotoHandleIsSet(photoB_)) {
      renderer_->SetPhotos(photoA_, photoB_);
    } else {
      renderer_->SetPhotos(photoA_);
    }
  }
  // The delegate is told even when no renderer is attached; only a shutdown silences it.
  if (auto delegate = delegate_.lock()) delegate->renderLayerDidUpdate(*this);
}

void IVRenderLayer::flushToProto(api::RenderOptions* options) {
  const std::shared_ptr<qc::Layer> shown = iv_currentlyDisplayedLayer(*this);
  auto value = [&](std::string_view key) {
    return static_cast<float>(shown->valueForKey(key).toNumber());
  };
  const float progress = value("progressFraction");
  const float overlay = value("overlayOpacity");
  // The overlay opacity scales both values: 0.5 with a label opacity of 0.5 gives 0.25.
  options->set_road_label_opacity(overlay * value("labelOpacity"));
  options->set_ui_nav_arrow_opacity(overlay * value("navArrowOpacity"));
  options->mutable_tap_feedback()->set_progress(
      static_cast<float>(shown->valueForKey("tapFeedbackProgress").toNumber()));
  // Photo B and the fade setting are the model layer's: copies do not carry the setting.
  if (IVPhotoHandleIsSet(photoB_)) {
    // At progress 0.25 photo B gets 0.25, and photo A gets 0.75 with fading on or stays at 1
    // without it.
    options->set_photo_b_opacity(progress);
    options->set_photo_a_opacity(fadePhotoADuringTransitions_ ? 1.0f - progress : 1.0f);
  } else {
    // Progress is ignored without a photo B, so a value left halfway can't dim the only photo.
    options->set_photo_b_opacity(0.0f);
    options->set_photo_a_opacity(1.0f);
  }
}

void IVRenderLayer::initWithLayer(const qc::Layer& model) {
  Layer::initWithLayer(model);
  // A source of another layer type gives only its base values. The delegate is not copied, so
  // displaying a copy notifies nobody.
  if (const auto* source = dynamic_cast<const IVRenderLayer*>(&model)) {
    photoA_ = source->photoA_;
    photoB_ = source->photoB_;
    renderer_ = source->renderer_;
    render_options_ = source->render_options_;
  }
}

std::shared_ptr<qc::Layer> IVRenderLayer::makeLayerOfSameClass() const {
  return std::make_shared<IVRenderLayer>();
}
