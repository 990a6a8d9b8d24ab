/*
 * Presents a label's text group as a cached list of versioned glyph groups, and forwards opacity
 * and label kind from the label itself. Each request first compares the cache with the live group
 * and rebuilds the whole list on any difference.
 */
#include "Vector/labels/batched_text_label.h"

#include "Vector/labels/drawable_render_label.h"
#include "Vector/text_entities/render_text_group.h"

#include <utility>

namespace kvtcore::vector {

TextGroupBatchedText::TextGroupBatchedText(
    const DrawableRenderLabel& label, const KVTx_base::reffed_ptr<text::RenderTextGroup>& group,
    std::function<math::Vector2f()> center)
    : label_(label), group_(group), center_(std::move(center)) {}

int32_t TextGroupBatchedText::GetTextVertexDataVersion() const {
  return group_ != nullptr ? static_cast<int32_t>(group_->texts_generation()) : 0;
}

bool TextGroupBatchedText::Current() const {
  if (group_.get() != taken_from_) return false;
  if (group_ == nullptr) return true;
  if (group_->texts_generation() != taken_generation_) return false;
  const auto& texts = group_->texts();
  if (texts.size() != texts_.size()) return false;
  // The group's generation alone does not settle it, so each text is compared too: cached versions
  // 4 and 7 against live 4 and 8 make the list stale.
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i]->groups_generation() != texts_[i].version) return false;
  }
  return true;
}

const std::vector<BatchedTextLabel::Text>& TextGroupBatchedText::GetTexts() const {
  // Asked several times a frame per label: the glyph group lists change only when a text
  // regroups, which moves its groups generation.
  if (Current()) return texts_;
  // Callers hold a reference to this same vector, so a rebuild changes what they see. The source
  // is recorded even when it is null, which lets the next call return the empty list at once.
  texts_.clear();
  taken_from_ = group_.get();
  taken_generation_ = group_ != nullptr ? group_->texts_generation() : 0;
  if (group_ == nullptr) return texts_;
  for (const auto& text : group_->texts()) {
    texts_.push_back({text->groups_generation(), text->fill_groups(), text->outline_groups()});
  }
  return texts_;
}

float TextGroupBatchedText::current_alpha() const {
  return label_.current_alpha();
}

bool TextGroupBatchedText::is_point_label() const {
  return label_.label_type() == DrawableRenderLabel::kPointLabel;
}

bool TextGroupBatchedText::alpha_changed_this_frame() const {
  return label_.alpha_changed_this_frame();
}

}  // namespace kvtcore::vector
