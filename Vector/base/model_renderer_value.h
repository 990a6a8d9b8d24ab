#pragma once

// kvtcore::vector::ModelRendererValue: a value the main thread sets (the model copy) and the
// rendering thread reads (the renderer copy), such as a tile layer's opacity. Pushing the value
// queues a one-shot behaviour, unique by name, that copies the model value into the renderer
// copy on the rendering thread and then runs an optional block there; several pushes within one
// frame therefore cost one copy of the latest value.
//
// Thread safety: the model copy belongs to the main thread; the renderer copy is written only
// by the update behaviour and may be read anywhere (it is atomic).

#include "renderer/behavior.h"
#include "renderer/reference_counted.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

template <typename T>
class ModelRendererValue : public KVTx_base::ReferenceCounted {
 public:
  using Block = std::function<renderer::RenderUpdateFlags(renderer::EntityRenderer*)>;

  // Both copies start at `initial`.
  ModelRendererValue(const std::string& name, int32_t priority, T initial)
      : name_("ModelRendererValue::" + name), priority_(priority), model_(initial),
        renderer_(initial) {}

  const std::string& name() const { return name_; }
  int32_t priority() const { return priority_; }
  T modelValue() const { return model_.load(std::memory_order_acquire); }
  void setModelValue(T value) { model_.store(value, std::memory_order_release); }
  T rendererValue() const { return renderer_.load(std::memory_order_acquire); }

  // Queues the copy (and then `block`) on `renderer`.
  void UpdateRendererValue(renderer::EntityRenderer* renderer, Block block = nullptr);

 protected:
  ~ModelRendererValue() override = default;

 private:
  const std::string name_;
  const int32_t priority_;
  std::atomic<T> model_;
  std::atomic<T> renderer_;
};

extern template class ModelRendererValue<float>;
extern template class ModelRendererValue<bool>;
extern template class ModelRendererValue<uint32_t>;

}  // namespace kvtcore::vector
