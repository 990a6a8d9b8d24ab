#pragma once

// kvtcore::vector::text::BaseText: one string of a label, in one font along one baseline, with a
// fill colour and optionally an outline. It turns that description lazily into a line, glyph
// positions, atlas glyphs and per-texture glyph groups, redoing only the stages a change made
// stale:
//
//   line dirty -> layout dirty -> glyphs need loading -> loading (count > 0) -> all loaded
//     -> groups dirty -> ready
//
// A colour change rewrites the quads of the existing groups in place (their revisions go up,
// the groups generation stays); a baseline, scale or offset change relays and rewrites; only a
// new line or outline width reloads glyphs and regroups (the generation goes up). Atlas clears
// and growth send the text back to reloading its glyphs, since glyph references and texture
// coordinates are stale then.
//
// Glyph images not yet rasterised are requested asynchronously; the completions come back on
// the main queue and are forwarded to the thread that created the text. Each carries the
// identity of the loading progress it belongs to, so one overtaken by a reset is ignored, and
// keeps the text alive until it has run. A load that never completes leaves the text not ready
// until an atlas clear or a setter resets it.
//
// GLText takes glyphs from the GL glyph cache, MetalText from the Metal one; they differ only in
// LoadGlyphs.
//
// Thread safety: the creation thread (the rendering thread) only.

#include "Vector/base/text_line.h"
#include "Vector/text_entities/glyph_group.h"
#include "model/geometry/vector2f.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KVTEntityResources;

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class TextUniformState;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

class GlyphSetBase;

class BaseText : public KVTx_base::ReferenceCounted {
 public:
  struct GlyphLoadingProgress {
    int32_t count = 0;
    // Tells a progress apart from a later one that reuses its address.
    uint64_t serial = 0;
  };
  using GlyphRef = KVTx_base::reffed_ptr<TextureAtlasGlyph>;
  using GroupRef = KVTx_base::reffed_ptr<RenderableGlyphGroup>;
  using EntityRef = KVTx_base::reffed_ptr<renderer::BaseEntity>;
  static constexpr float kDefaultOutlineWidth = 2.8f;

  void set_text(const std::string& text);
  void set_ct_line(const CTLineRef& line);
  void set_baseline_points(const std::vector<math::Vector2f>& points);
  void set_font(const CTFontRef& font);
  void set_scale(float scale);
  void set_baseline_offset(float offset);
  const std::vector<math::Vector2f>& baseline_points() const { return baseline_points_; }
  float baseline_offset() const { return baseline_offset_; }
  void set_fill_color(uint32_t argb);
  void set_outline_color(uint32_t argb);
  void set_outline_width(float width);

  // True when this call (re)built the glyph groups.
  bool UpdateRenderableDataIfNecessary(bool sync);
  bool HasLoadedAllGlyphs() const;
  // The line is dirty, glyphs need loading or the groups are dirty.
  bool HasPendingWork() const { return line_dirty_ || glyphs_need_loading_ || groups_dirty_; }
  // A new font, line, layout or colour has not reached the renderable data yet. Groups waiting
  // for glyph loads do not count: the loads, not a change, hold them back.
  bool HasChangedRenderableData() const {
    return line_dirty_ || layout_dirty_ || (groups_dirty_ && !glyphs_need_loading_);
  }

  // (font, glyph ids) of each glyph run with glyphs, in line order.
  static std::vector<std::pair<CTFontRef, std::vector<uint16_t>>>
  GetFontGlyphsForLine(const CTLineRef& line);
  // Ignored unless `progress` is the current one; at 0 outstanding loads the next update looks
  // the glyphs up again.
  void HandleGlyphsLoaded(GlyphLoadingProgress* progress, bool ok);

  // Groups of all texts merged per texture and turned into entities: outline entities in the
  // outline pass, fill entities in the text pass. With a uniform state, text k's outline quads
  // use style 2k and its fill quads 2k + 1, whose colours the state gets, and the entities are
  // styled. The group outputs may be null.
  static void CreateEntitiesFromTexts(
      const std::shared_ptr<KVTEntityResources>& resources,
      const std::vector<KVTx_base::reffed_ptr<BaseText>>& texts, renderer::KVTPassID text_pass,
      renderer::KVTPassID outline_pass, bool sync, bool draws_in_screen_plane, bool pixel_aligns,
      const std::shared_ptr<TextUniformState>& uniform_state,
      std::vector<EntityRef>* outline_entities, std::vector<EntityRef>* fill_entities,
      std::vector<GroupRef>* outline_groups, std::vector<GroupRef>* fill_groups);

  const std::string& text() const { return text_; }
  uint32_t fill_color() const { return fill_color_; }
  uint32_t outline_color() const { return outline_color_; }
  float outline_width() const { return outline_width_; }
  const CTLineRef& line() const { return line_; }
  const std::vector<GlyphPosition>& glyph_positions() const { return positions_; }
  const std::vector<GlyphRef>& fill_glyphs() const { return fill_glyphs_; }
  const std::vector<GlyphRef>& outline_glyphs() const { return outline_glyphs_; }
  const std::vector<GroupRef>& fill_groups() const { return fill_groups_; }
  const std::vector<GroupRef>& outline_groups() const { return outline_groups_; }
  uint32_t groups_generation() const { return groups_generation_; }
  // The outstanding asynchronous loads; 0 when none is pending.
  int32_t pending_glyph_loads() const { return progress_ != nullptr ? progress_->count : 0; }

 protected:
  BaseText();
  ~BaseText() override;

  virtual void LayoutGlyphs();
  virtual void LoadAllGlyphs(bool sync);
  virtual void LoadGlyphs(const std::vector<uint16_t>& glyph_ids, const CTFontRef& font,
                          float outline_width, bool sync, int offset,
                          std::vector<GlyphRef>* out) = 0;

  // The loading both kinds share, over `set`: look up all, load the missing ones (at once when
  // `sync`), else request them with `load_async` and count the request.
  using AsyncLoad = std::function<void(const std::vector<uint16_t>& missing,
                                       std::function<void(bool)> completion)>;
  void LoadGlyphsFromSet(const GlyphSetBase& set,
                         const std::function<bool(const std::vector<uint16_t>&)>& load_sync,
                         const AsyncLoad& load_async, const std::vector<uint16_t>& glyph_ids,
                         bool sync, int offset, std::vector<GlyphRef>* out);
  // After an atlas clear or growth: every glyph and texture coordinate is fetched again.
  void ResetGlyphs();

 private:
  void DropProgress() { progress_.reset(); }
  void UpdateGlyphGroups(uint32_t fill_color, uint32_t outline_color, bool regroup);
  void GroupQuadTexturePairs(const std::vector<GlyphRef>& glyphs, size_t n,
                             std::map<const void*, GroupRef>* map, uint32_t color, bool is_outline,
                             std::vector<GroupRef>* groups);
  void RewriteQuadsInGroups(const std::vector<GlyphRef>& glyphs, size_t n,
                            std::map<const void*, GroupRef>* map, uint32_t color, bool is_outline);

  std::unique_ptr<GlyphLoadingProgress> progress_;
  bool glyphs_need_loading_ = true;
  CTLineRef line_;
  std::string text_;
  CTFontRef font_;
  uint32_t fill_color_ = 0xFF000000;
  uint32_t outline_color_ = 0;
  float outline_width_ = kDefaultOutlineWidth;
  std::vector<math::Vector2f> baseline_points_;
  float scale_ = 1.0f;
  float baseline_offset_ = 0.0f;
  std::vector<GlyphPosition> positions_;
  std::vector<GlyphRef> fill_glyphs_;
  std::vector<GlyphRef> outline_glyphs_;
  std::map<const void*, GroupRef> fill_group_map_;
  std::map<const void*, GroupRef> outline_group_map_;
  std::vector<GroupRef> outline_groups_;
  std::vector<GroupRef> fill_groups_;
  size_t positions_size_ = 0;
  uint32_t groups_generation_ = 0;
  bool line_dirty_ = true;
  bool all_glyphs_loaded_ = false;
  bool layout_dirty_ = true;
  bool groups_dirty_ = true;
  bool regroup_needed_ = true;

 protected:
  const std::shared_ptr<platform::foundation::Thread> creation_thread_;
};

}  // namespace kvtcore::vector::text
