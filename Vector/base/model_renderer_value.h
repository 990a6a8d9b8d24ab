#pragma once

// kvtcore::vector::ModelRendererValue: a value the main thread sets (the model copy) and the
// rendering thread reads (the renderer copy), such as a tile layer's opacity or the labeling
// behaviour's listener set. Pushing the value queues a one-shot behaviour, unique by name, that
// copies the model value into the renderer copy on the rendering thread and then runs an
// optional block there; several pushes within one frame therefore cost one copy of the latest
// value, and a pending push keeps the value alive until it has run.
//
// Thread safety: the model copy belongs to the main thread. Small trivially copyable values
// are atomic, so their renderer copy may be read anywhere; any other value (a set, a string) is
// a plain value that only the main thread, which is also the rendering thread, may touch.

#include "renderer/behavior.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

namespace model_renderer_value_internal {

using Block = std::function<renderer::RenderUpdateFlags(renderer::EntityRenderer*)>;

template <typename T>
inline constexpr bool kAtomic = std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(uint64_t);

template <typename T>
using Slot = std::conditional_t<kAtomic<T>, std::atomic<T>, T>;

// Adds the one-shot hand-over behaviour named `name` to `renderer`; `hand_over` runs on the
// rendering thread and owns what must stay alive until then.
void QueueHandOver(renderer::EntityRenderer* renderer, const std::string& name, int32_t priority,
                   Block hand_over);

}  // namespace model_renderer_value_internal

template <typename T>
class ModelRendererValue : public KVTx_base::ReferenceCounted {
 public:
  using Block = model_renderer_value_internal::Block;

  // Both copies start at `initial`.
  ModelRendererValue(const std::string& name, int32_t priority, T initial = T())
      : name_("ModelRendererValue::" + name), priority_(priority), model_(initial),
        renderer_(std::move(initial)) {}

  const std::string& name() const { return name_; }
  int32_t priority() const { return priority_; }
  T modelValue() const { return Load(model_); }
  void setModelValue(T value) { Store(model_, std::move(value)); }
  T rendererValue() const { return Load(renderer_); }

  // Replaces the model value; with a renderer, also queues the hand-over (and then `block`).
  void Set(T value, renderer::EntityRenderer* renderer, Block block = nullptr) {
    setModelValue(std::move(value));
    if (renderer != nullptr) UpdateRendererValue(renderer, std::move(block));
  }

  // Queues the copy (and then `block`) on `renderer`; nothing without a renderer.
  void UpdateRendererValue(renderer::EntityRenderer* renderer, Block block = nullptr) {
    if (renderer == nullptr) return;
    model_renderer_value_internal::QueueHandOver(
        renderer, name_, priority_,
        [self = KVTx_base::reffed_ptr<ModelRendererValue>(this),
         block = std::move(block)](renderer::EntityRenderer* r) -> renderer::RenderUpdateFlags {
          Store(self->renderer_, Load(self->model_));
          return block ? block(r) : renderer::RenderUpdateFlags{0};
        });
  }

 protected:
  ~ModelRendererValue() override = default;

 private:
  using Slot = model_renderer_value_internal::Slot<T>;

  static T Load(const Slot& slot) {
    if constexpr (model_renderer_value_internal::kAtomic<T>) {
      return slot.load(std::memory_order_acquire);
    } else {
      return slot;
    }
  }
  static void Store(Slot& slot, T value) {
    if constexpr (model_renderer_value_internal::kAtomic<T>) {
      slot.store(value, std::memory_order_release);
    } else {
      slot = std::move(value);
    }
  }

  const std::string name_;
  const int32_t priority_;
  Slot model_;
  Slot renderer_;
};

extern template class ModelRendererValue<float>;
extern template class ModelRendererValue<bool>;
extern template class ModelRendererValue<uint32_t>;

}  // namespace kvtcore::vector
