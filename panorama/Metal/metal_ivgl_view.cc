// The Metal half of the panorama view: its Metal scene layer, presented with the layer
// transaction and with a drawable of the view's pixel size. The view's shared logic is in
// IVGLView.cc, the GL half in gl_ivgl_view.cc.

#include "panorama/IVGLView.h"
#include "panorama/IVGLView_internal.h"
#include "platform/metal/layer.h"

#include <cmath>
#include <cstdint>
#include <memory>

using kvt_ivgl_view::Screen;

std::shared_ptr<platform::quartzcore::Layer> IVGLView::createMetalSceneLayer() {
  auto metal = platform::metal::Layer::create();
  if (metal->device() == nullptr) metal->setDevice(metal->preferredDevice());
  return metal;
}

void IVGLView::presentMetalSceneWithTransaction() {
  if (auto metal = std::dynamic_pointer_cast<platform::metal::Layer>(sceneLayer())) {
    metal->setPresentsWithTransaction(true);
  }
}

void IVGLView::sizeMetalSceneDrawable(const Rect& bounds) {
  if (auto metal = std::dynamic_pointer_cast<platform::metal::Layer>(sceneLayer())) {
    const double n = Screen();
    metal->setDrawableSize({static_cast<int32_t>(std::ceil(n * bounds.size.width)),
                            static_cast<int32_t>(std::ceil(n * bounds.size.height))});
  }
}
