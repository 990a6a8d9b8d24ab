#pragma once

// kvtcore::vector::RenderLineLabel: a road name (or shield) laid along a road on screen. Every
// camera change projects the road and fits a piece of it that is long and straight enough for
// the text: at the start, middle or end as the label's anchor says, kept a margin away from
// the line's ends, slid backwards and then forwards past sharp bends. The text is flipped
// whenever it would read upside down, and a text-only label on a line that turns too much is
// not drawn. The label's region is a band around the fitted line.
//
// States: before the first successful UpdateCenterline the label has no fitted line and no
// bounds; a failed update keeps the last ones.
//
// Thread safety: the fitted line and the bounds are written by the camera update and read by
// the placer from another thread, both under `mutex_`. Geometry functions are pure.

#include "Vector/base/label_font.h"
#include "Vector/base/text_line.h"
#include "Vector/labels/batched_text_label.h"
#include "Vector/labels/fading_render_label.h"
#include "Vector/labels/label_camera.h"
#include "Vector/labels/label_icon_entities.h"
#include "Vector/labels/render_label_group.h"
#include "corelib/synchronization/mutex.h"
#include "model/geometry/polygon2f.h"
#include "model/geometry/vector2f.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KVTEntityResources;
class KVTPolyline2D;
class KVTPolyline2f;

namespace kvtcore::vector {

namespace text {
class BaseText;
class RenderTextGroup;
}  // namespace text

class RenderLineLabel final : public FadingRenderLabel, public RenderLabelGroup::Owner {
 public:
  // Where along the line the text goes: 1 the middle, 3 the end, anything else the start.
  using Anchor = int32_t;

  struct Settings {
    Anchor anchor = 1;
    float pixel_scale = 1;
    float text_size = 0;
    // The band around the line, in text sizes.
    float bounds_factor = 1;
    // Pixels the text is shifted across the line (the label's shift x render scale).
    float offset = 0;
    bool can_flip = true;
    // A label with a shield is never too curvy: the shield sits at the centre.
    bool has_label_group = false;
    renderer::KVTPassID text_strokes_pass = 24;
    renderer::KVTPassID text_outlines_pass = 23;
  };

  // How the label's text looks. Its size is the settings' text size x pixel scale.
  struct TextLook {
    std::string text;
    LabelFontType font = kLabelFontRegular;
    // Extra space between glyphs, in text sizes.
    float tracking = 0;
    uint32_t fill_color = 0xFF000000;
    uint32_t outline_color = 0;
    // Pixels; 0 draws no outline.
    float outline_width = 0;
  };

  explicit RenderLineLabel(Settings settings);
  ~RenderLineLabel() override;

  // A copy for another thread to draw: every setting, the text as set, the fitted line and a
  // copy of its bounds, and a clone of the shield group; a new text group when this label has
  // one. Sprites and entities start empty and are made at its first draw, and no batch holds
  // its icons or text.
  std::shared_ptr<RenderLineLabel> Clone() const;

  // Fits `content_length` pixels of text onto the projected road. False when no piece fits or
  // the line turns too much for a text-only label.
  bool UpdateCenterline(const KVTPolyline2f& screen_line, float content_length);

  // The road in world units, and the pixels of text to fit on it at every camera change.
  void set_line(std::shared_ptr<const KVTPolyline2D> world_line, float content_length);
  // Sets the text in its font now; without a shield its width becomes the length fitted. Its
  // entities are made at the first draw with entity resources.
  void set_text(TextLook look);
  // The set text's width in pixels; 0 without a text.
  float text_width() const { return typographic_bounds_.width; }
  // The shield: its icons sit at the fitted line's centre, turned with the line, and its width
  // is what is fitted. A label with a shield is never too curvy.
  void set_label_group(std::unique_ptr<RenderLabelGroup> group);
  RenderLabelGroup* label_group() const { return label_group_.get(); }
  void LabelGroupHasLoadedIcons() override { icons_need_update_ = true; }
  // Projects the road and fits the text to it; false when it does not project or fit.
  bool UpdateCamera(const LabelCamera& camera);

  // DrawableRenderLabel. The label hands its shield's composite icon images to the label
  // renderer's icon batch, or draws them with entities of its own (made with the entity
  // resources) while no batch takes them. Its text draws through a render text group along the
  // fitted line (screen pixels, reversed when flipped) unless a text batch draws it.
  LabelType label_type() const override { return kLineLabel; }
  bool UpdateCamera(const Camera& camera) override;
  bool UpdateAnimation(renderer::EntityRenderer* renderer) override;
  // Rebuilds the shield's sprites when its icons changed and gives them the label's opacity.
  bool PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera, bool camera_changed,
                     RenderingFlags flags, const renderer::Behavior* behavior) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  const renderer::Behavior* behavior) override;
  // Once per label, with a text: its glyphs, outlined when its outline shows.
  void PrefetchGlyphs(float render_scale) override;
  // Nothing is pending: the shield's sprites are current and the text (when any) has its
  // glyphs and its entities.
  bool IsStable() const;
  renderer::KVTPassID GetTextStrokesPassID() const override { return settings_.text_strokes_pass; }
  renderer::KVTPassID GetTextOutlinesPassID() const override {
    return settings_.text_outlines_pass;
  }
  // The text along the line, its quads on screen already.
  BatchedTextLabel* batched_text() override { return &batched_text_; }
  // The text drawn along the line, once a draw made it; null before and without a text.
  const KVTx_base::reffed_ptr<text::BaseText>& text() const { return text_; }
  const KVTx_base::reffed_ptr<text::RenderTextGroup>& text_group() const { return text_group_; }
  void set_entity_resources(std::shared_ptr<KVTEntityResources> resources) {
    resources_ = std::move(resources);
  }
  const LabelIconEntities& icon_entities() const { return icon_entities_; }
  // A refit the placer has not seen yet.
  bool DirtyForLabeling() const override {
    return dirty_for_labeling_.load(std::memory_order_acquire);
  }
  void ClearDirtyForLabelingFlag() override {
    dirty_for_labeling_.store(false, std::memory_order_release);
  }
  // Line labels do not answer taps.
  bool IsHitByTap(const model::Rectangle2f&) const override { return false; }
  renderer::KVTPassID GetIconsPassID() const override { return 22; }
  const std::vector<KVTx_base::reffed_ptr<Sprite>>& composite_icon_sprites() const override {
    return icon_sprites_;
  }
  uint32_t icon_sprites_version() const override { return icon_sprites_version_; }

  std::shared_ptr<const KVTPolyline2f> fitted_centerline() const;
  // The fitted line's centre in screen pixels; the origin before a line was fitted.
  math::Vector2f LabelCenter() const;
  // The band around the fitted line; none before a line was fitted.
  std::vector<std::shared_ptr<model::Region2f>> Bounds() const override;
  bool flipped() const { return flipped_; }
  bool too_curvy() const { return too_curvy_; }

  // The piece of `screen` that a text of length `a` takes, or null.
  static std::shared_ptr<KVTPolyline2f> FitCenterline(const KVTPolyline2f& screen, float a,
                                                      const Settings& settings);
  // The distance from the line's start to the start of its first turn of 60 degrees or more,
  // ignoring wiggles shorter than t / 2; 0 without one.
  static float DistanceToFirstSharpBend(const KVTPolyline2f& line, float t);
  // Some consecutive segments turn by more than 35 degrees.
  static bool IsTooCurvyToDraw(const KVTPolyline2f& line);
  // Text along `bearing` (radians, counter-clockwise from +x) would read upside down.
  static bool ShouldFlip(double bearing, bool can_flip);
  // The line's vertices with y negated (the text's y grows upward), reversed when flipped.
  static std::vector<math::Vector2f> TextBaselineForScreenCenterline(const KVTPolyline2f& line,
                                                                     bool flip);
  // The line moved across itself by `offset` pixels, along the normal at its middle.
  static std::shared_ptr<KVTPolyline2f> OffsetCenterline(const KVTPolyline2f& line, float offset);
  // The band of half width `w` around the line: 2n vertices.
  static std::vector<math::Vector2f> BandAround(const KVTPolyline2f& line, float w);

 private:
  Settings settings_;
  mutable KVTx_corex::Mutex mutex_;
  std::shared_ptr<const KVTPolyline2f> fitted_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<model::Polygon2f>> bounds_ GUARDED_BY(mutex_);
  bool too_curvy_ = false;
  bool flipped_ = false;
  std::shared_ptr<const KVTPolyline2D> world_line_;
  float content_length_ = 0;
  std::atomic<bool> dirty_for_labeling_{true};
  std::vector<KVTx_base::reffed_ptr<Sprite>> icon_sprites_;
  uint32_t icon_sprites_version_ = 0;
  std::unique_ptr<RenderLabelGroup> label_group_;
  bool icons_need_update_ = true;
  std::shared_ptr<KVTEntityResources> resources_;
  LabelIconEntities icon_entities_;

  TextLook text_look_;
  bool glyphs_prefetched_ = false;
  text::CTLineRef text_line_;
  text::TypographicBounds typographic_bounds_;
  float baseline_offset_ = 0;
  KVTx_base::reffed_ptr<text::BaseText> text_;
  KVTx_base::reffed_ptr<text::RenderTextGroup> text_group_;
  TextGroupBatchedText batched_text_{*this, text_group_, [this] { return LabelCenter(); }};

  RenderLineLabel(const RenderLineLabel& other);
  // The text draws along the fitted line, given in screen pixels: the entities keep the identity
  // transform.
  void MakeTextGroup();
  void UpdateIcons();
  // The sprite of an icon's composite image centred `position` from the label's centre; none
  // for an icon without one.
  void AddSpriteForIcon(math::Vector2f position, const RenderLabelElement& icon);
  // Makes the text and its group at the first draw; false without a text back end.
  bool EnsureText();
  // The text's baseline follows the fitted line.
  void PlaceText();
  // The sprites follow the fitted line's centre and direction.
  bool PlaceIconSprites();
};

}  // namespace kvtcore::vector
