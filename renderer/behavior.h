#pragma once

// kvtcore::renderer::Behavior: a per-frame hook of the entity renderer. A behaviour is queued
// into the renderer from any thread (EntityRenderer::AddBehavior), joins at the start of the
// next frame (Initialize), is committed once in every frame that selects it, in priority order
// (higher first), and leaves through removal, one-shot retirement or the renderer's
// destruction (Cleanup). All hooks run on the rendering thread; a non-zero result means the
// scene changed and the frame must be drawn.
//
// The name is compared by pointer, not by text: behaviours meant to share a name (and so to
// exclude each other with kBehaviorFlagUnique) must share the same static text.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>

namespace kvtcore::renderer {

class EntityRenderer;

// Bits the renderer only combines with OR and tests for non-zero; their meaning belongs to
// the behaviours and the map view.
using RenderUpdateFlags = uint32_t;

enum BehaviorFlags : uint32_t {
  // Lower-priority behaviours of the same name are not committed in the same frame.
  kBehaviorFlagUnique = 1,
  // The behaviour leaves the renderer after the frame in which it was considered.
  kBehaviorFlagOneShot = 2,
};

class Behavior : public KVTx_base::ReferenceCounted {
 public:
  // Named "kDefaultID", priority 0, no flags.
  Behavior();
  // `name` is static text, neither copied nor owned.
  Behavior(const char* name, int32_t priority, uint32_t flags);

  // After the behaviour has joined the renderer.
  virtual RenderUpdateFlags Initialize(EntityRenderer* renderer) { return 0; }
  // When it leaves.
  virtual RenderUpdateFlags Cleanup(EntityRenderer* renderer) { return 0; }
  // The per-frame work.
  virtual RenderUpdateFlags Commit(EntityRenderer* renderer) = 0;
  virtual std::string StringValue() const = 0;
  // Whether it may run when the renderer draws with Metal; a renderer that does refuses it
  // otherwise.
  virtual bool SupportsMetal() const { return false; }

  const char* name() const { return name_; }
  int32_t priority() const { return priority_; }
  uint32_t flags() const { return flags_; }

  // a's priority above b's; equal priorities give false both ways.
  static bool HasHigherPriority(const KVTx_base::reffed_ptr<Behavior>& a,
                                const KVTx_base::reffed_ptr<Behavior>& b) {
    return a->priority_ > b->priority_;
  }

 protected:
  ~Behavior() override = default;

 private:
  const char* const name_;
  const int32_t priority_;
  const uint32_t flags_;
};

}  // namespace kvtcore::renderer
