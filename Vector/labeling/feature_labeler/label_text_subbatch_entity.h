#pragma once

// The entity that draws one sub-batch of the label text batch (gl_label_text_batch.h) and the
// buffers it draws from, one class per back end: GL's rewrites a dynamic vertex buffer
// (gl_label_text_subbatch_entity.cc), Metal's the next of three buffers, so that a rewrite never
// touches the two that frames in flight may still read (Metal/metal_label_text_subbatch_entity.cc).
//
// Thread safety: rendering thread only.

#include "renderer/base_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>

class KVTEntityResources;

namespace kvtcore::vector {

class SameTextureGlyphBatch;

class LabelTextSubbatchEntity {
 public:
  virtual ~LabelTextSubbatchEntity() = default;

  // Writes the sub-batch's quads into the buffers the entity draws from.
  virtual void WriteVertexData(SameTextureGlyphBatch& subbatch) = 0;

  const KVTx_base::reffed_ptr<renderer::BaseEntity>& entity() const { return entity_; }
  bool added = false;

 protected:
  KVTx_base::reffed_ptr<renderer::BaseEntity> entity_;
};

// The entity of `subbatch` on GL, or on Metal with `resources`; null when the sub-batch has no
// glyph group or the back end has nothing to draw with.
std::unique_ptr<LabelTextSubbatchEntity>
NewGLLabelTextSubbatchEntity(const SameTextureGlyphBatch& subbatch, renderer::KVTPassID pass);
std::unique_ptr<LabelTextSubbatchEntity>
NewMetalLabelTextSubbatchEntity(const KVTEntityResources* resources,
                                const SameTextureGlyphBatch& subbatch, renderer::KVTPassID pass);

}  // namespace kvtcore::vector
