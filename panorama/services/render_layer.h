#pragma once

// IVRenderLayer: the layer through which everything that fades or grows in the panorama view
// animates (the photo-to-photo fade, the opacities of overlays, labels, navigation arrows and
// annotations, the annotation scale, the tap feedback). Each key is an ordinary animatable
// layer key; every change, and every frame while one animates, displays the layer, which
// writes the values shown at that moment into the engine's render options and hands the
// current photos to the engine renderer.
//
// Photo A is the photo shown, photo B the one fading in over it. A photo id counts as set only
// with a non-empty id and a non-zero frontend; with no B the renderer gets A alone, A at full
// opacity and B at 0. With B set, B's opacity is the fade progress, and A's is 1 − progress
// when `fadePhotoADuringTransitions` is on (flat photos), else 1.
//
// Lifecycle: live until `shutdown`, after which display does nothing at all. The renderer and
// the render options are the engine view's, borrowed; the view shuts the layer down before
// they go away. Threads: main thread only.

#include "geo/imagery/viewer/render/api/platform.h"
#include "platform/quartzcore/layer.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"

#include <memory>
#include <string_view>

namespace geo_imagery_viewer::api {
class Renderer;
}  // namespace geo_imagery_viewer::api

class IVRenderLayer;

class IVRenderLayerDelegate {
 public:
  virtual ~IVRenderLayerDelegate() = default;
  // After every display of a live layer.
  virtual void renderLayerDidUpdate(IVRenderLayer& layer) = 0;
};

// Whether a photo id names a photo: a non-empty id and a non-zero frontend.
bool IVPhotoHandleIsSet(const geo_imagery_viewer::api::PhotoHandle& photo);

class IVRenderLayer : public platform::quartzcore::Layer {
 public:
  // No renderer, options or delegate; its keys start at 0 but the three annotation keys at 1.
  static std::shared_ptr<IVRenderLayer> layer();
  // Progress and the four opacities start at 1.
  static std::shared_ptr<IVRenderLayer>
  initWithRenderer(geo_imagery_viewer::api::Renderer* renderer,
                   geo_imagery_viewer::api::RenderOptions* renderOptions,
                   std::weak_ptr<IVRenderLayerDelegate> delegate = {});

  float progressFraction() const { return number("progressFraction"); }
  void setProgressFraction(float v) { setNumber("progressFraction", v); }
  float overlayOpacity() const { return number("overlayOpacity"); }
  void setOverlayOpacity(float v) { setNumber("overlayOpacity", v); }
  float labelOpacity() const { return number("labelOpacity"); }
  void setLabelOpacity(float v) { setNumber("labelOpacity", v); }
  float navArrowOpacity() const { return number("navArrowOpacity"); }
  void setNavArrowOpacity(float v) { setNumber("navArrowOpacity", v); }
  float annotationOpacity() const { return number("annotationOpacity"); }
  void setAnnotationOpacity(float v) { setNumber("annotationOpacity", v); }
  float annotationScale() const { return number("annotationScale"); }
  void setAnnotationScale(float v) { setNumber("annotationScale", v); }
  float selectedAnnotationOpacity() const { return number("selectedAnnotationOpacity"); }
  void setSelectedAnnotationOpacity(float v) { setNumber("selectedAnnotationOpacity", v); }
  double tapFeedbackProgress() const { return valueForKey("tapFeedbackProgress").toNumber(); }
  void setTapFeedbackProgress(double v) { setNumber("tapFeedbackProgress", v); }

  geo_imagery_viewer::api::PhotoHandle photoA() const { return photoA_; }
  void setPhotoA(const geo_imagery_viewer::api::PhotoHandle& photo);
  geo_imagery_viewer::api::PhotoHandle photoB() const { return photoB_; }
  void setPhotoB(const geo_imagery_viewer::api::PhotoHandle& photo);
  bool fadePhotoADuringTransitions() const { return fadePhotoADuringTransitions_; }
  void setFadePhotoADuringTransitions(bool fade) { fadePhotoADuringTransitions_ = fade; }

  platform::quartzcore::LayerValue defaultValueForKey(std::string_view key) const override;
  bool needsDisplayForKey(std::string_view key) const override;
  void display() override;
  // Writes the shown values into the options (road labels, navigation arrows, tap feedback and
  // the two photo opacities); nothing else of them.
  void flushToProto(geo_imagery_viewer::api::RenderOptions* options);
  void shutdown() { shutdown_ = true; }
  bool isShutdown() const { return shutdown_; }

 protected:
  void initWithLayer(const platform::quartzcore::Layer& model) override;
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
  // What initWithRenderer does, for subclasses made their own way.
  void attachRenderer(geo_imagery_viewer::api::Renderer* renderer,
                      geo_imagery_viewer::api::RenderOptions* renderOptions,
                      std::weak_ptr<IVRenderLayerDelegate> delegate);

 private:
  float number(std::string_view key) const {
    return static_cast<float>(valueForKey(key).toNumber());
  }
  void setNumber(std::string_view key, double v) {
    setValueForKey(key, platform::quartzcore::LayerValue::number(v));
  }

  geo_imagery_viewer::api::PhotoHandle photoA_;
  geo_imagery_viewer::api::PhotoHandle photoB_;
  bool fadePhotoADuringTransitions_ = false;
  // Borrowed from the engine view.
  geo_imagery_viewer::api::Renderer* renderer_ = nullptr;
  geo_imagery_viewer::api::RenderOptions* render_options_ = nullptr;
  std::weak_ptr<IVRenderLayerDelegate> delegate_;
  bool shutdown_ = false;
};
