#pragma once

// The glyph sub-batches of the label renderer's text batches: the glyph groups of many labels
// that share an atlas texture are written into one vertex buffer of 1,800 vertices (300 glyph
// quads) and drawn by one entity.
//
// - SameTextureGlyphBatch: one buffer's worth of glyph groups of one texture, by label.
// - SubbatchManager: files each group into the first sub-batch of its texture with room,
//   making a new one when none has; a group of more than 300 quads gets a sub-batch of its own
//   whose buffer takes its first 300 quads.
// - LabelVersion: what a label's text looked like when its quads were written, so that a
//   change either rewrites the quads (a glyph group changed) or re-adds the label (its texts
//   changed).
//
// Thread safety: rendering thread only.

#include "Vector/labels/batched_text_label.h"
#include "Vector/text_entities/glyph_group.h"
#include "corelib/container/flat_hash_map.h"
#include "model/geometry/vector2f.h"
#include "renderer/colored_textured_vertex.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace kvtcore::vector {

class SameTextureGlyphBatch {
 public:
  static constexpr size_t kCapacityInVertices = 1800;

  SameTextureGlyphBatch(const void* texture, size_t capacity, bool fade)
      : texture_(texture), capacity_(capacity), fade_(fade) {}

  static size_t GetGroupSizeInElements(const text::RenderableGlyphGroup& group) {
    return 6 * group.quads().size();
  }
  bool CanAddGroup(const text::RenderableGlyphGroup& group) const {
    return used_ + GetGroupSizeInElements(group) <= capacity_;
  }
  void AddGlyphGroup(const BatchedTextLabel* label,
                     const KVTx_base::reffed_ptr<text::RenderableGlyphGroup>& group);
  bool RemoveGlyphGroupsForLabel(const BatchedTextLabel* label);
  bool RewriteQuadsForLabel(const BatchedTextLabel* label);

  // Writes the quads of every label, corners 2, 0, 1, 0, 3, 1, while they fit both the
  // capacity and `out`; returns the vertices written and clears dirty.
  size_t WriteGLVertices(std::span<renderer::ColoredTexturedVertex> out);
  // The same for Metal: corners 0, 0, 3, 2, 1, 1 (a strip with degenerate joins).
  size_t WriteMetalVertices(std::span<BasicTextVertex> out);
  // Only a fading sub-batch asks: when one of its labels' opacity changed this frame.
  bool ShouldRewriteVertexData() const;
  // One of the groups held (all share the texture), null when empty.
  const text::RenderableGlyphGroup* AnyGroup() const;

  bool dirty() const { return dirty_; }
  bool empty() const { return groups_by_label_.empty(); }
  size_t used() const { return used_; }
  size_t capacity() const { return capacity_; }
  const void* texture() const { return texture_; }

 private:
  const void* texture_;
  size_t capacity_;
  size_t used_ = 0;
  bool fade_;
  bool dirty_ = false;
  KVTx_corex::flat_hash_map<const BatchedTextLabel*,
                            std::vector<KVTx_base::reffed_ptr<text::RenderableGlyphGroup>>>
      groups_by_label_;
};

class SubbatchManager {
 public:
  explicit SubbatchManager(bool fade) : fade_(fade) {}

  void AddGlyphGroup(const BatchedTextLabel* label,
                     const KVTx_base::reffed_ptr<text::RenderableGlyphGroup>& group);
  void RemoveGlyphGroupsForLabel(const BatchedTextLabel* label);
  void RewriteQuadsForLabel(const BatchedTextLabel* label);
  // Drops the sub-batches that hold no label, telling `on_drop` of each first; returns how many.
  size_t Cleanup(const std::function<void(const SameTextureGlyphBatch&)>& on_drop = {});

  // Sub-batches of one texture, in creation order.
  const std::multimap<const void*, std::unique_ptr<SameTextureGlyphBatch>>& subbatches() const {
    return subbatches_;
  }

 private:
  bool fade_;
  std::multimap<const void*, std::unique_ptr<SameTextureGlyphBatch>> subbatches_;
};

class LabelVersion {
 public:
  enum Change { kUnchanged = 0, kReAdd = 1, kRewrite = 2 };

  explicit LabelVersion(const BatchedTextLabel& label);
  Change Compare(const BatchedTextLabel& label) const;

 private:
  int32_t text_vertex_data_version_;
  std::vector<uint32_t> text_versions_;
  std::vector<uint32_t> glyph_group_versions_;
};

}  // namespace kvtcore::vector
