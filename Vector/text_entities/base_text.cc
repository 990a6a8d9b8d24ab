/*
 * Setters only record a value and mark the earliest stage it makes stale;
 * UpdateRenderableDataIfNecessary then runs the stale stages in order, so several changes between
 * two updates cost one rebuild. Line, positions and glyph vectors share one index, the glyph's
 * place in the line, and grouping relies on it. Asynchronous loads never fill in glyphs
 * themselves: their completion only reopens the loading stage, and the next update looks the
 * glyphs up again. CreateEntitiesFromTexts updates a list of texts and turns their groups into
 * entities.
 */
#include "Vector/text_entities/base_text.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/base/glyph_set_base.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/coretext/line.h"
#include "platform/foundation/thread.h"
#include "renderer/base_entity.h"
#include "renderer/metal/metal_entity.h"

#include <algorithm>
#include <atomic>

namespace kvtcore::vector::text {

using KVTx_base::reffed_ptr;

namespace base_text_internal {

// Shared by all texts, which may live on different threads, hence atomic. Relaxed order is enough,
// since only uniqueness matters. Starting at 1 keeps the default serial 0 unused.
std::atomic<uint64_t> next_progress_serial{1};

// The error and empty glyphs are shared markers recognised by address. They fill a slot, so later
// glyphs keep their index, but they get no quad.
bool Drawable(const BaseText::GlyphRef& glyph) {
  return glyph != nullptr && glyph != TextureAtlasGlyph::ErrorGlyph() &&
         glyph != TextureAtlasGlyph::EmptyGlyph();
}

}  // namespace base_text_internal
using namespace base_text_internal;

BaseText::BaseText() : creation_thread_(platform::foundation::Thread::current()) {}

BaseText::~BaseText() = default;

void BaseText::set_text(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  line_dirty_ = true;
}

// A line given directly replaces the one built from text and font: clearing line_dirty_ drops a
// pending rebuild. For the same reason an identical line is still taken while a rebuild is
// pending. A later change of text or font builds a new line over it.
void BaseText::set_ct_line(const CTLineRef& line) {
  if (line == line_ && !line_dirty_) return;
  line_ = line;
  line_dirty_ = false;
  layout_dirty_ = true;
  glyphs_need_loading_ = true;
  DropProgress();
}

void BaseText::set_baseline_points(const std::vector<math::Vector2f>& points) {
  if (points.size() == baseline_points_.size()) {
    bool same = true;
    for (size_t i = 0; i < points.size() && same; ++i) {
      same = points[i].x == baseline_points_[i].x && points[i].y == baseline_points_[i].y;
    }
    if (same) return;
  }
  baseline_points_ = points;
  layout_dirty_ = true;
}

void BaseText::set_font(const CTFontRef& font) {
  if (font == font_) return;
  font_ = font;
  line_dirty_ = true;
}

void BaseText::set_scale(float scale) {
  if (scale == scale_) return;
  scale_ = scale;
  layout_dirty_ = true;
}

void BaseText::set_baseline_offset(float offset) {
  if (offset == baseline_offset_) return;
  baseline_offset_ = offset;
  layout_dirty_ = true;
}

// Regrouping is not requested: the glyphs and their textures are unchanged, so the existing quads
// can be rewritten.
void BaseText::set_fill_color(uint32_t argb) {
  if (argb == fill_color_) return;
  fill_color_ = argb;
  groups_dirty_ = true;
}

void BaseText::set_outline_color(uint32_t argb) {
  if (argb == outline_color_) return;
  outline_color_ = argb;
  groups_dirty_ = true;
}

void BaseText::set_outline_width(float width) {
  if (width == outline_width_) return;
  outline_width_ = width;
  glyphs_need_loading_ = true;
  // Without this the next update would go on waiting for loads of the old width. Their completions
  // carry the old serial and are ignored.
  DropProgress();
}

bool BaseText::UpdateRenderableDataIfNecessary(bool sync) {
  if (line_dirty_) {
    // Without a font there is nothing to set: an empty line draws nothing.
    line_ = font_ != nullptr ? CreateCTLine(text_, font_, 0)
                             : std::make_shared<const platform::coretext::Line>(
                                   std::vector<platform::coretext::GlyphRun>{});
    line_dirty_ = false;
    glyphs_need_loading_ = true;
    layout_dirty_ = true;
    DropProgress();
  }
  if (layout_dirty_) {
    LayoutGlyphs();
    layout_dirty_ = false;
    groups_dirty_ = true;
  }
  if (glyphs_need_loading_) {
    // A synchronous update does not wait for requests already under way: it abandons them and
    // loads whatever is still missing itself.
    if (sync) DropProgress();
    if (progress_ != nullptr) return false;
    LoadAllGlyphs(sync);
    // The count stays 0 when every lookup succeeded or the load was synchronous. Otherwise it is
    // the number of requests: two font runs with an outline can give up to 4.
    all_glyphs_loaded_ = progress_->count == 0;
    if (!all_glyphs_loaded_) {
      // The previous groups stay in place while the loads run; these flags make the update that
      // finally has the glyphs replace them.
      groups_dirty_ = true;
      regroup_needed_ = true;
      return false;
    }
    DropProgress();
    glyphs_need_loading_ = false;
    groups_dirty_ = true;
    regroup_needed_ = true;
  } else if (!all_glyphs_loaded_) {
    return false;
  }
  if (!groups_dirty_) return false;
  const bool regroup = regroup_needed_;
  UpdateGlyphGroups(fill_color_, outline_color_, regroup);
  // Raised only when the group objects are replaced, so a holder of groups can tell that from
  // quads rewritten in place.
  if (regroup) ++groups_generation_;
  groups_dirty_ = false;
  regroup_needed_ = false;
  return true;
}

bool BaseText::HasLoadedAllGlyphs() const {
  return !line_dirty_ && !glyphs_need_loading_ && all_glyphs_loaded_;
}

void BaseText::LayoutGlyphs() {
  if (line_ == nullptr) return;
  const size_t n = line_->glyphCount();
  // The buffer is kept while it holds between n and 2n entries: with 10 entries a line of 6 glyphs
  // reuses it, one of 4 resizes it. Entries past n can therefore be left over from an earlier
  // line, and readers must stop at the line's glyph count.
  if (positions_size_ < n || positions_size_ > 2 * n) {
    positions_.assign(n, GlyphPosition{});
    positions_size_ = n;
  }
  if (n == 0) return;
  LayoutCTLine(*line_, baseline_points_, scale_, positions_.data());
}

void BaseText::LoadAllGlyphs(bool sync) {
  // Must exist before the first LoadGlyphs call, as LoadGlyphsFromSet counts its requests in it.
  progress_ = std::make_unique<GlyphLoadingProgress>();
  progress_->serial = next_progress_serial.fetch_add(1, std::memory_order_relaxed);
  // A text whose outline went away draws none: its old outline glyphs must not regroup.
  if (outline_width_ <= 0) outline_glyphs_.clear();
  int offset = 0;
  for (const auto& [font, ids] : GetFontGlyphsForLine(line_)) {
    // The offset turns an index within a run into one within the line: runs of 3 and 2 glyphs fill
    // slots 0 to 2 and 3 to 4. Width 0 asks for the fill shape.
    LoadGlyphs(ids, font, 0.0f, sync, offset, &fill_glyphs_);
    if (outline_width_ > 0) LoadGlyphs(ids, font, outline_width_, sync, offset, &outline_glyphs_);
    offset += static_cast<int>(ids.size());
  }
}

std::vector<std::pair<CTFontRef, std::vector<uint16_t>>>
BaseText::GetFontGlyphsForLine(const CTLineRef& line) {
  std::vector<std::pair<CTFontRef, std::vector<uint16_t>>> runs;
  if (line == nullptr) return runs;
  for (const platform::coretext::GlyphRun& run : line->glyphRuns()) {
    if (run.glyphCount() > 0) runs.emplace_back(run.font(), run.glyphs());
  }
  return runs;
}

void BaseText::LoadGlyphsFromSet(const GlyphSetBase& set,
                                 const std::function<bool(const std::vector<uint16_t>&)>& load_sync,
                                 const AsyncLoad& load_async,
                                 const std::vector<uint16_t>& glyph_ids, bool sync, int offset,
                                 std::vector<GlyphRef>* out) {
  const size_t first = static_cast<size_t>(offset);
  const size_t n = glyph_ids.size();
  // The vector only grows here; slots left over from a longer line are cut off later by the line's
  // glyph count.
  if (out->size() < first + n) out->resize(first + n);
  std::vector<GlyphRef> found;
  auto look_up = [&] {
    const bool all = set.GetGlyphs(glyph_ids, &found);
    for (size_t i = 0; i < n && i < found.size(); ++i) (*out)[first + i] = found[i];
    return all;
  };
  if (look_up()) return;
  std::vector<uint16_t> missing;
  for (size_t i = 0; i < n; ++i) {
    // Only a null slot counts as missing, so one holding the error or empty glyph is not requested
    // again.
    if ((*out)[first + i] == nullptr) missing.push_back(glyph_ids[i]);
  }
  if (sync) {
    // The result is not needed: the second lookup shows what arrived, and a slot that is still
    // null is skipped when quads are made.
    load_sync(missing);
    look_up();
    return;
  }
  GlyphLoadingProgress* progress = progress_.get();
  // One per request, however many glyphs it covers.
  ++progress->count;
  reffed_ptr<BaseText> self(this);
  // Copied because the progress may be gone when the completion runs; the captured pointer must
  // not be dereferenced before the serial has matched.
  const uint64_t serial = progress->serial;
  std::shared_ptr<platform::foundation::Thread> thread = creation_thread_;
  load_async(missing, [self, progress, serial, thread](bool ok) {
    auto run = [self, progress, serial, ok] {
      // The address alone could belong to a later progress that reused it.
      if (self->progress_ != nullptr && self->progress_->serial == serial) {
        self->HandleGlyphsLoaded(progress, ok);
      }
    };
    if (thread != nullptr) {
      // The progress and the flags have no lock, so the completion touches them only on the
      // creation thread.
      KVTx_hbx_performBlock(*thread, run);
    } else {
      run();
    }
  });
}

void BaseText::HandleGlyphsLoaded(GlyphLoadingProgress* progress, bool) {
  // The pointer is compared, not followed, so a stale one does no harm.
  if (progress == nullptr || progress != progress_.get()) return;
  if (--progress_->count > 0) return;
  DropProgress();
  // A failed load ends here too: the next update looks the glyphs up and requests again those
  // still absent.
  glyphs_need_loading_ = true;
}

void BaseText::ResetGlyphs() {
  glyphs_need_loading_ = true;
  DropProgress();
}

void BaseText::UpdateGlyphGroups(uint32_t fill_color, uint32_t outline_color, bool regroup) {
  // Both glyph vectors and the positions can be longer than the line, so this count limits every
  // walk over them.
  const size_t n = line_ != nullptr ? line_->glyphCount() : 0;
  if (regroup) {
    outline_groups_.clear();
    fill_groups_.clear();
    outline_group_map_.clear();
    fill_group_map_.clear();
    GroupQuadTexturePairs(fill_glyphs_, n, &fill_group_map_, fill_color, false, &fill_groups_);
    if (!outline_glyphs_.empty()) {
      GroupQuadTexturePairs(outline_glyphs_, n, &outline_group_map_, outline_color, true,
                            &outline_groups_);
    }
  } else {
    RewriteQuadsInGroups(fill_glyphs_, n, &fill_group_map_, fill_color, false);
    if (!outline_glyphs_.empty()) {
      RewriteQuadsInGroups(outline_glyphs_, n, &outline_group_map_, outline_color, true);
    }
  }
}

void BaseText::GroupQuadTexturePairs(const std::vector<GlyphRef>& glyphs, size_t n,
                                     std::map<const void*, GroupRef>* map, uint32_t color,
                                     bool is_outline, std::vector<GroupRef>* groups) {
  const size_t count = std::min({n, glyphs.size(), positions_.size()});
  for (size_t i = 0; i < count; ++i) {
    const GlyphRef& glyph = glyphs[i];
    if (!Drawable(glyph)) continue;
    const GlyphQuad quad =
        CreateGlyphQuad(positions_[i], baseline_offset_, glyph, color, is_outline, scale_);
    // The map finds a texture's group while the vector keeps the order of first use: glyphs on
    // textures A, B, A give group A with quads 0 and 2, then group B with quad 1.
    GroupRef& group = (*map)[glyph->texture()];
    if (group == nullptr) {
      group = GroupRef(new RenderableGlyphGroup(*glyph), KVTx_base::kAdoptReference);
      groups->push_back(group);
      group->quads().reserve(n);
    }
    group->quads().push_back(quad);
  }
}

void BaseText::RewriteQuadsInGroups(const std::vector<GlyphRef>& glyphs, size_t n,
                                    std::map<const void*, GroupRef>* map, uint32_t color,
                                    bool is_outline) {
  // Next quad slot per texture. Repeating the walk of GroupQuadTexturePairs over the same glyphs
  // finds each quad again: for A, B, A the third glyph gets slot 1 of A. This holds only while the
  // glyph vectors are unchanged, which is why a reload forces regrouping.
  std::map<const void*, size_t> next;
  const size_t count = std::min({n, glyphs.size(), positions_.size()});
  for (size_t i = 0; i < count; ++i) {
    const GlyphRef& glyph = glyphs[i];
    if (!Drawable(glyph)) continue;
    const auto it = map->find(glyph->texture());
    if (it == map->end()) continue;
    size_t& at = next[glyph->texture()];
    RenderableGlyphGroup& group = *it->second;
    // Raised once per pass, at the group's first quad, not for each quad.
    if (at == 0) group.increment_quads_revision();
    if (at < group.quads().size()) {
      group.quads()[at] =
          CreateGlyphQuad(positions_[i], baseline_offset_, glyph, color, is_outline, scale_);
    }
    ++at;
  }
}

void BaseText::CreateEntitiesFromTexts(
    const std::shared_ptr<KVTEntityResources>& resources,
    const std::vector<reffed_ptr<BaseText>>& texts, renderer::KVTPassID text_pass,
    renderer::KVTPassID outline_pass, bool sync, bool draws_in_screen_plane, bool pixel_aligns,
    const std::shared_ptr<TextUniformState>& uniform_state,
    std::vector<EntityRef>* outline_entities, std::vector<EntityRef>* fill_entities,
    std::vector<GroupRef>* outline_groups, std::vector<GroupRef>* fill_groups) {
  if (texts.empty()) return;
  if (uniform_state != nullptr) uniform_state->SetStyleCount(2 * texts.size());
  std::vector<GroupRef> outline_list;
  std::vector<GroupRef> fill_list;
  for (size_t k = 0; k < texts.size(); ++k) {
    BaseText& text = *texts[k];
    // The result is ignored: a text still waiting for glyphs contributes the groups it already
    // has, possibly none.
    text.UpdateRenderableDataIfNecessary(sync);
    outline_list.insert(outline_list.end(), text.outline_groups_.begin(),
                        text.outline_groups_.end());
    fill_list.insert(fill_list.end(), text.fill_groups_.begin(), text.fill_groups_.end());
    if (uniform_state == nullptr) continue;
    // Text 3 gets styles 6 and 7. Sixteen bits leave room for 32768 texts.
    const auto outline_style = static_cast<uint16_t>(2 * k);
    const auto fill_style = static_cast<uint16_t>(2 * k + 1);
    for (const GroupRef& group : text.outline_groups_) {
      // Assigned afresh on each call, since k is the text's place in this list and can differ from
      // the last one.
      group->style_indices().assign(group->quads().size(), outline_style);
    }
    for (const GroupRef& group : text.fill_groups_) {
      group->style_indices().assign(group->quads().size(), fill_style);
    }
    uniform_state->SetStyleColor(text.outline_color_, 2 * k);
    uniform_state->SetStyleColor(text.fill_color_, 2 * k + 1);
  }

  auto build = [&](const std::vector<GroupRef>& list, renderer::KVTPassID pass,
                   std::vector<EntityRef>* entities, std::vector<GroupRef>* groups) {
    for (const GroupRef& group : RenderableGlyphGroup::MergeGroups(list)) {
      if (uniform_state != nullptr) {
        EntityRef entity =
            group->CreateStyledEntity(resources, pass, draws_in_screen_plane, pixel_aligns);
        // GL groups have no styled form; a group keeps entities and groups index for index.
        if (entity == nullptr) continue;
        static_cast<renderer::MetalEntity*>(entity.get())->SetUniformState(uniform_state, pass);
        if (entities != nullptr) entities->push_back(entity);
        if (groups != nullptr) groups->push_back(group);
      } else {
        EntityRef entity =
            group->CreateEntity(resources, pass, draws_in_screen_plane, pixel_aligns);
        // The unstyled path adds nothing to `groups`; only styled entities are paired with theirs.
        if (entities != nullptr) entities->push_back(entity);
      }
    }
  };
  // Both calls append to the output vectors, so entries the caller already had are kept.
  build(outline_list, outline_pass, outline_entities, outline_groups);
  build(fill_list, text_pass, fill_entities, fill_groups);
}

}  // namespace kvtcore::vector::text
