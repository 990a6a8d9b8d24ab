#include "Vector/labeling/feature_labeler/label_text_batch.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

using GroupRef = KVTx_base::reffed_ptr<text::RenderableGlyphGroup>;

void SameTextureGlyphBatch::AddGlyphGroup(const BatchedTextLabel* label, const GroupRef& group) {
  groups_by_label_[label].push_back(group);
  used_ += GetGroupSizeInElements(*group);
  dirty_ = true;
}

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

size_t SameTextureGlyphBatch::WriteGLVertices(std::span<renderer::ColoredTexturedVertex> out) {
  constexpr int kOrder[6] = {2, 0, 1, 0, 3, 1};
  const size_t limit = std::min(capacity_, out.size());
  size_t n = 0;
  for (const auto& [label, groups] : groups_by_label_) {
    const float alpha = label->current_alpha();
    const bool faded = fade_ && alpha != 1.0f;
    const math::Vector2f shift =
        label->is_point_label() ? label->LabelCenter() : math::Vector2f{0, 0};
    for (const GroupRef& group : groups) {
      for (const text::GlyphQuad& quad : group->quads()) {
        // Quads past the buffer are not drawn; a group larger than a sub-batch shows its first
        // 300 glyphs.
        if (n + 6 > limit) {
          dirty_ = false;
          return n;
        }
        renderer::ColoredTexturedVertex corners[4];
        for (int i = 0; i < 4; ++i) {
          corners[i] = quad.vertices[i];
          corners[i].x += shift.x;
          corners[i].y -= shift.y;
          if (faded) {
            std::copy(std::begin(quad.vertices[0].rgba), std::end(quad.vertices[0].rgba),
                      corners[i].rgba);
            corners[i].rgba[3] =
                static_cast<uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * quad.vertices[0].rgba[3]);
          }
        }
        for (int corner : kOrder) out[n++] = corners[corner];
      }
    }
  }
  dirty_ = false;
  return n;
}

void GlyphSubbatchManager::AddGlyphGroup(const BatchedTextLabel* label, const GroupRef& group) {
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

void GlyphSubbatchManager::RemoveGlyphGroupsForLabel(const BatchedTextLabel* label) {
  for (auto& [texture, batch] : subbatches_) batch->RemoveGlyphGroupsForLabel(label);
}

void GlyphSubbatchManager::RewriteQuadsForLabel(const BatchedTextLabel* label) {
  for (auto& [texture, batch] : subbatches_) batch->RewriteQuadsForLabel(label);
}

size_t GlyphSubbatchManager::Cleanup() {
  return std::erase_if(subbatches_, [](const auto& entry) { return entry.second->empty(); });
}

LabelTextVersion::LabelTextVersion(const BatchedTextLabel& label)
    : text_vertex_data_version_(label.GetTextVertexDataVersion()) {
  for (const BatchedTextLabel::Text& text : label.GetTexts()) {
    text_versions_.push_back(text.version);
    for (const GroupRef& g : text.stroke_groups)
      glyph_group_versions_.push_back(g->quads_revision());
    for (const GroupRef& g : text.outline_groups)
      glyph_group_versions_.push_back(g->quads_revision());
  }
}

LabelTextVersion::Change LabelTextVersion::Compare(const BatchedTextLabel& label) const {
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
  return k == glyph_group_versions_.size() ? kUnchanged : kRewrite;
}

}  // namespace kvtcore::vector
