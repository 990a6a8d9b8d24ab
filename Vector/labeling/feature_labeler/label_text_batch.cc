/*
 * Collects the glyph quads of many labels into batches that share one texture and writes them out
 * as GL or Metal vertices. SubbatchManager picks a batch by texture and room, and each batch keeps
 * its groups by label, a running size and a dirty flag that writing clears. LabelVersion is a
 * snapshot of a label that later tells whether its groups must be added again, only rewritten, or
 * left alone. Removing a label leaves empty batches behind until Cleanup drops them.
 */
#include "Vector/labeling/feature_labeler/label_text_batch.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

using GroupRef = KVTx_base::reffed_ptr<text::RenderableGlyphGroup>;

// Room is not checked here; SubbatchManager does that first. A group added twice is counted and
// drawn twice.
void SameTextureGlyphBatch::AddGlyphGroup(const BatchedTextLabel* label, const GroupRef& group) {
  groups_by_label_[label].push_back(group);
  used_ += GetGroupSizeInElements(*group);
  dirty_ = true;
}

// A batch without the label returns false and keeps its dirty flag, so removing a label does not
// force unrelated batches to be written again.
bool SameTextureGlyphBatch::RemoveGlyphGroupsForLabel(const BatchedTextLabel* label) {
  auto it = groups_by_label_.find(label);
  if (it == groups_by_label_.end()) return false;
  for (const GroupRef& g : it->second) used_ -= GetGroupSizeInElements(*g);
  groups_by_label_.erase(it);
  dirty_ = true;
  return true;
}

bool SameTextureGlyphBatch::RewriteQuadsForLabel(const BatchedTextLabel* label) {
  if (!groups_by_label_.contains(label)) return false;
  dirty_ = true;
  return true;
}

namespace {

// Corners of each quad in `order`, while whole quads fit; `shade(corner, quad, alpha)` applies a
// label's fade. Returns the vertices written.
template <typename Vertex, typename Groups, typename Shade>
size_t WriteQuads(const Groups& groups_by_label, bool fade, size_t limit, const int (&order)[6],
                  std::span<Vertex> out, Shade shade) {
  size_t n = 0;
  for (const auto& [label, groups] : groups_by_label) {
    const float alpha = label->current_alpha();
    // Passing 1.0 to `shade` means "leave the colours alone", which is also what happens when the
    // batch does not fade.
    const bool faded = fade && alpha != 1.0f;
    // Point label quads are placed relative to the label's centre, others are used as they are.
    // The y shift is subtracted: centre (10, 20) moves corner (1, 2) to (11, -18).
    const math::Vector2f shift =
        label->is_point_label() ? label->LabelCenter() : math::Vector2f{0, 0};
    for (const GroupRef& group : groups) {
      for (const text::GlyphQuad& quad : group->quads()) {
        // Quads past the buffer are not drawn; a group larger than a sub-batch shows its first
        // 300 glyphs.
        if (n + 6 > limit) return n;
        Vertex corners[4];
        for (int i = 0; i < 4; ++i) {
          corners[i] = shade(quad.vertices[i], quad, faded ? alpha : 1.0f);
          corners[i].x += shift.x;
          corners[i].y -= shift.y;
        }
        for (int corner : order) out[n++] = corners[corner];
      }
    }
  }
  return n;
}

}  // namespace

size_t SameTextureGlyphBatch::WriteGLVertices(std::span<renderer::ColoredTexturedVertex> out) {
  // Two separate triangles, 2-0-1 and 0-3-1, sharing the edge between corners 0 and 1.
  constexpr int kOrder[6] = {2, 0, 1, 0, 3, 1};
  dirty_ = false;
  return WriteQuads(
      groups_by_label_, fade_, std::min(capacity_, out.size()), kOrder, out,
      [](const renderer::ColoredTexturedVertex& v, const text::GlyphQuad& quad, float alpha) {
        renderer::ColoredTexturedVertex c = v;
        if (alpha != 1.0f) {
          // A faded quad takes the first corner's colour on all corners and scales alpha only: 200
          // at alpha 0.5 becomes 100. The clamp keeps the product within a byte, since converting
          // an out-of-range float is undefined.
          std::copy(std::begin(quad.vertices[0].rgba), std::end(quad.vertices[0].rgba), c.rgba);
          c.rgba[3] =
              static_cast<uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * quad.vertices[0].rgba[3]);
        }
        return c;
      });
}

size_t SameTextureGlyphBatch::WriteMetalVertices(std::span<BasicTextVertex> out) {
  // Read as a triangle strip, the repeated first and last corners give triangles of no area, so
  // consecutive quads do not join; 0-3-2 and 3-2-1 are the visible ones.
  constexpr int kOrder[6] = {0, 0, 3, 2, 1, 1};
  dirty_ = false;
  return WriteQuads(
      groups_by_label_, fade_, std::min(capacity_, out.size()), kOrder, out,
      [](const renderer::ColoredTexturedVertex& v, const text::GlyphQuad& quad, float alpha) {
        BasicTextVertex c;
        c.x = v.x, c.y = v.y, c.u = v.u, c.v = v.v;
        c.no_outline = quad.no_outline;
        std::copy(std::begin(v.rgba), std::end(v.rgba), c.rgba);
        if (alpha != 1.0f) {
          // Premultiplied colours fade in every channel.
          const float a = std::clamp(alpha, 0.0f, 1.0f);
          // At alpha 0.5, (200, 100, 50, 200) becomes (100, 50, 25, 100).
          for (int i = 0; i < 4; ++i) {
            c.rgba[i] = static_cast<uint8_t>(a * quad.vertices[0].rgba[i]);
          }
        }
        return c;
      });
}

// Reports fade changes only; added, removed or rewritten groups are tracked by the dirty flag
// instead.
bool SameTextureGlyphBatch::ShouldRewriteVertexData() const {
  if (!fade_) return false;
  for (const auto& [label, groups] : groups_by_label_) {
    if (label->alpha_changed_this_frame()) return true;
  }
  return false;
}

const text::RenderableGlyphGroup* SameTextureGlyphBatch::AnyGroup() const {
  for (const auto& [label, groups] : groups_by_label_) {
    if (!groups.empty()) return groups.front().get();
  }
  return nullptr;
}

// Several batches may share a texture, and the first with room takes the group. If none has room a
// new batch takes it unchecked, even when the group exceeds the capacity.
void SubbatchManager::AddGlyphGroup(const BatchedTextLabel* label, const GroupRef& group) {
  const void* texture = group->texture_identity();
  auto [first, last] = subbatches_.equal_range(texture);
  for (auto it = first; it != last; ++it) {
    if (it->second->CanAddGroup(*group)) {
      it->second->AddGlyphGroup(label, group);
      return;
    }
  }
  auto it =
      subbatches_.emplace(texture, std::make_unique<SameTextureGlyphBatch>(
                                       texture, SameTextureGlyphBatch::kCapacityInVertices, fade_));
  it->second->AddGlyphGroup(label, group);
}

// A label's groups can be spread over several textures and batches, so every batch is asked.
void SubbatchManager::RemoveGlyphGroupsForLabel(const BatchedTextLabel* label) {
  for (auto& [texture, batch] : subbatches_) batch->RemoveGlyphGroupsForLabel(label);
}

void SubbatchManager::RewriteQuadsForLabel(const BatchedTextLabel* label) {
  for (auto& [texture, batch] : subbatches_) batch->RewriteQuadsForLabel(label);
}

size_t SubbatchManager::Cleanup(const std::function<void(const SameTextureGlyphBatch&)>& on_drop) {
  return std::erase_if(subbatches_, [&](const auto& entry) {
    if (!entry.second->empty()) return false;
    // Runs before the entry is erased, so the reference is valid only during the callback.
    if (on_drop) on_drop(*entry.second);
    return true;
  });
}

// Revisions are stored flat, strokes before outlines within each text. Compare must walk them in
// the same order.
LabelVersion::LabelVersion(const BatchedTextLabel& label)
    : text_vertex_data_version_(label.GetTextVertexDataVersion()) {
  for (const BatchedTextLabel::Text& text : label.GetTexts()) {
    text_versions_.push_back(text.version);
    for (const GroupRef& g : text.stroke_groups)
      glyph_group_versions_.push_back(g->quads_revision());
    for (const GroupRef& g : text.outline_groups)
      glyph_group_versions_.push_back(g->quads_revision());
  }
}

// Changes to the label or its texts are tested first, because re-adding outranks rewriting.
LabelVersion::Change LabelVersion::Compare(const BatchedTextLabel& label) const {
  const std::vector<BatchedTextLabel::Text>& texts = label.GetTexts();
  if (label.GetTextVertexDataVersion() != text_vertex_data_version_ ||
      texts.size() != text_versions_.size()) {
    return kReAdd;
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].version != text_versions_[i]) return kReAdd;
  }
  size_t k = 0;
  for (const BatchedTextLabel::Text& text : texts) {
    for (const auto* list : {&text.stroke_groups, &text.outline_groups}) {
      for (const GroupRef& g : *list) {
        // A text whose groups grew or shrank counts as changed glyphs.
        if (k >= glyph_group_versions_.size() || g->quads_revision() != glyph_group_versions_[k]) {
          return kRewrite;
        }
        ++k;
      }
    }
  }
  // Catches groups that disappeared: with three recorded revisions and two matching groups left, k
  // ends at 2 and the answer is kRewrite.
  return k == glyph_group_versions_.size() ? kUnchanged : kRewrite;
}

}  // namespace kvtcore::vector
