/*
 * Fits a label's length onto the screen projection of a road and keeps the shield's sprites and
 * the text on the fitted piece. A camera change projects the world line, UpdateCenterline picks,
 * shifts and stores a piece with its band, and then the sprites and the text baseline move onto
 * it. Sprites, text and entities are made late, in PrepareToDraw and only once a line was fitted,
 * so the setters merely record state for it. The static geometry functions work from their
 * arguments alone; the fitted line and its bounds are built outside `mutex_` and swapped in whole
 * under it.
 */
#include "Vector/labels/render_line_label.h"

#include "Vector/labels/point_label_drawing_layout.h"
#include "Vector/labels/point_label_texts.h"
#include "Vector/labels/view_label_camera.h"
#include "Vector/text_entities/render_text_group.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/base_entity.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvtcore::vector {

using math::Vector2f;

namespace {

// Strictly between these bearings a text would read upside down: a little short of straight
// up and straight down, so that vertical roads do not flip back and forth.
constexpr double kFlipFrom = 1.5457963267948966;  // pi/2 - 0.025
// Both limits lie about 1.4 degrees early, so roughly 88.6 to 268.6 degrees is flipped. A road at
// exactly 90 flips and then reads towards 270, while one at 270 stays as it is, so a vertical road
// reads the same way whichever end its vertices start from.
constexpr double kFlipTo = 4.687388980384689;     // 3 pi/2 - 0.025
// 35 degrees: the most a text-only label may turn between segments.
constexpr double kMaxTurn = 0.6108652381980153;

Vector2f Sub(Vector2f a, Vector2f b) {
  return {a.x - b.x, a.y - b.y};
}
float Len(Vector2f v) {
  return std::hypot(v.x, v.y);
}
// A zero-length vector gives (0, 0) instead of NaN: OffsetCenterline then shifts by nothing, and
// BandAround touches the line at that vertex.
Vector2f Unit(Vector2f v) {
  const float l = Len(v);
  return l > 0 ? Vector2f{v.x / l, v.y / l} : Vector2f{};
}

}  // namespace

// `reference` is the last direction accepted as straight. With t = 12 and segments of 50 right, 3
// up and 40 right, the 3 is below 6 and is skipped, the 40 agrees with the 50, and the result is
// 0. Were the 40 to go up instead, the result would be 53, wiggle included.
float RenderLineLabel::DistanceToFirstSharpBend(const KVTPolyline2f& line, float t) {
  const size_t segments = line.segmentCount();
  if (line.vertexCount() < 3) return 0;
  Vector2f reference = line.segmentAtIndex(0);
  float distance = Len(reference);
  float accumulated = 0;
  for (size_t i = 1; i < segments; ++i) {
    const Vector2f s = line.segmentAtIndex(i);
    const float length = Len(s);
    // The last segment is tested however short it is, because nothing follows to measure it with.
    if (i + 1 < segments) {
      accumulated += length;
      // Short wiggles are measured together with what follows, not tested on their own.
      if (accumulated < t / 2) {
        distance += length;
        continue;
      }
    }
    // 60 degrees or more: cos <= 0.5.
    if (reference.x * s.x + reference.y * s.y <= 0.5f * Len(reference) * length) return distance;
    // A gentler turn becomes the new reference, so turns do not add up: three of 40 degrees in a
    // row, on segments of at least t / 2, all pass.
    reference = s;
    accumulated = 0;
    distance += length;
  }
  return 0;
}

// Places a window of length `a` by the anchor and, if it holds a sharp bend, tries windows before
// it and then after it. The first one without a bend wins, so an earlier piece is preferred even
// when a later one is nearer to the anchor.
std::shared_ptr<KVTPolyline2f> RenderLineLabel::FitCenterline(const KVTPolyline2f& screen, float a,
                                                              const Settings& settings) {
  const float L = screen.length();
  if (!std::isfinite(L) || !std::isfinite(a) || a < 0 || screen.vertexCount() < 2) return nullptr;
  const float m = settings.anchor == 1 ? L / 2 : settings.anchor == 3 ? L - a / 2 : a / 2;
  float s = m - a / 2;
  float e;
  // The margin is two text sizes, or half of the spare length if that is less. With L = 200, a =
  // 80 and a 12-pixel text it is min(24, 60) = 24, so the start anchor's window 0..80 becomes
  // 24..104 and the end anchor's 120..200 becomes 96..176.
  const float margin = std::min(2 * settings.pixel_scale * settings.text_size, (L - a) / 2);
  if (s < margin) {
    s = margin;
    e = margin + a;
  } else {
    e = s + a;
    if (e > L - margin) {
      e = L - margin;
      s = e - a;
    }
  }
  // This is the full width of the band UpdateCenterline builds, so the wiggles passed over are
  // those shorter than the band's half width.
  const float t = settings.pixel_scale * settings.text_size * settings.bounds_factor;
  // A try: the piece and the distance to its first sharp bend (negative when there is no piece).
  auto bend_of = [&](float from, float to, std::shared_ptr<KVTPolyline2f>* piece) {
    *piece = screen.sublineFrom(from, to);
    return *piece == nullptr ? -1.0f : DistanceToFirstSharpBend(**piece, t);
  };
  std::shared_ptr<KVTPolyline2f> piece;
  const float b = bend_of(s, e, &piece);
  if (b == 0) return piece;
  if (b < 0) return nullptr;
  // Each step moves the window just past the bend it met; both loops end because every step
  // moves by at least one pixel.
  for (float o = a - b + 1; s - o >= 0;) {
    // The window's end now lies one pixel before the bend: with a = 80 and b = 30 it moves back 51
    // and ends at s + 29. These tries may enter the margin; only the line's start stops them.
    const float b2 = bend_of(s - o, e - o, &piece);
    if (b2 == 0) return piece;
    // A missing piece (-1) counts as a bend at 0, which moves the window by a whole a + 1.
    o += a - std::max(b2, 0.0f) + 1;
  }
  for (float k = b + 1; e + k <= L;) {
    // Offsets count from the anchored window again, whose start moves to one pixel past the bend
    // found there.
    const float b2 = bend_of(s + k, e + k, &piece);
    if (b2 == 0) return piece;
    k += std::max(b2, 0.0f) + 1;
  }
  return nullptr;
}

// Stricter than the 60-degree test used for fitting and without its allowance for wiggles, so a
// piece can fit and still be refused here.
bool RenderLineLabel::IsTooCurvyToDraw(const KVTPolyline2f& line) {
  if (line.segmentCount() < 2) return false;
  for (size_t i = 1; i < line.segmentCount(); ++i) {
    double turn = std::abs(line.segmentBearingAtIndex(i) - line.segmentBearingAtIndex(i - 1));
    // Bearings wrap: 350 and 10 degrees differ by 340, which folds to 20 and stays under the
    // limit.
    if (turn > std::numbers::pi) turn = 2 * std::numbers::pi - turn;
    if (turn > kMaxTurn) return true;
  }
  return false;
}

// Expects a bearing counted from 0 to 2 pi; the same direction given as a negative angle would not
// be flipped.
bool RenderLineLabel::ShouldFlip(double bearing, bool can_flip) {
  return can_flip && bearing > kFlipFrom && bearing < kFlipTo;
}

// Reversing changes the reading direction without moving a point: (0, 0), (10, 5) gives (0, 0),
// (10, -5), or (10, -5), (0, 0) when flipped.
std::vector<Vector2f> RenderLineLabel::TextBaselineForScreenCenterline(const KVTPolyline2f& line,
                                                                       bool flip) {
  std::vector<Vector2f> out;
  out.reserve(line.vertexCount());
  for (const Vector2f& v : line.vertices()) out.push_back({v.x, -v.y});
  if (flip) std::reverse(out.begin(), out.end());
  return out;
}

// All vertices get the same shift, so the length, the bends and the bearing stay as they were
// fitted.
std::shared_ptr<KVTPolyline2f> RenderLineLabel::OffsetCenterline(const KVTPolyline2f& line,
                                                                 float offset) {
  const float L = line.length();
  const float h = L / 2;
  Vector2f d;
  if (h < 1) {
    d = line.segmentAtIndex(0);
  } else if (L - 1 < h) {
    d = line.lastSegment();
  } else {
    // The direction spans the two pixels around the middle, which evens out a vertex lying there.
    // Both fractions stay within 0 and 1 because L is at least 2 here.
    d = Sub(line.interpolatedVertexAtFraction((h + 1) / L),
            line.interpolatedVertexAtFraction((h - 1) / L));
  }
  const Vector2f u = Unit(d);
  // A line going right has u = (1, 0), so an offset of 5 shifts it by (0, 5). The side follows the
  // line's own vertex order, whether or not the text is flipped later.
  const Vector2f shift{-offset * u.y, offset * u.x};
  std::vector<Vector2f> moved;
  moved.reserve(line.vertexCount());
  for (const Vector2f& v : line.vertices()) moved.push_back({v.x + shift.x, v.y + shift.y});
  return KVTPolyline2f::initWithVertices(std::move(moved));
}

// Needs at least two vertices, which UpdateCenterline checks first. For (0, 0), (10, 0) and w = 3
// the ring is (0, 3), (10, 3), (10, -3), (0, -3).
std::vector<Vector2f> RenderLineLabel::BandAround(const KVTPolyline2f& line, float w) {
  const size_t n = line.vertexCount();
  std::vector<Vector2f> normals(n);
  for (size_t i = 0; i < n; ++i) {
    // Each vertex takes the normal of the segment that ends at it; the first has none and borrows
    // the segment that starts there.
    const Vector2f d = Unit(line.segmentAtIndex(i == 0 ? 0 : i - 1));
    normals[i] = {d.y, -d.x};
  }
  std::vector<Vector2f> band;
  band.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const Vector2f v = line.vertexAtIndex(i);
    band.push_back({v.x - w * normals[i].x, v.y - w * normals[i].y});
  }
  // The other side is walked backwards so that the vertices form one ring around the line.
  for (size_t i = n; i-- > 0;) {
    const Vector2f v = line.vertexAtIndex(i);
    band.push_back({v.x + w * normals[i].x, v.y + w * normals[i].y});
  }
  return band;
}

RenderLineLabel::RenderLineLabel(Settings settings) : settings_(settings) {}

RenderLineLabel::~RenderLineLabel() = default;

// Members missing from the initializer list take their in-class defaults: `icons_need_update_` is
// true and `text_` is null, which makes the first draw build both, and `batched_text_` refers to
// the copy's own text group.
RenderLineLabel::RenderLineLabel(const RenderLineLabel& other)
    : FadingRenderLabel(other), settings_(other.settings_), too_curvy_(other.too_curvy_),
      flipped_(other.flipped_), world_line_(other.world_line_),
      content_length_(other.content_length_), dirty_for_labeling_(other.DirtyForLabeling()),
      icon_sprites_version_(other.icon_sprites_version_), resources_(other.resources_),
      text_look_(other.text_look_), glyphs_prefetched_(other.glyphs_prefetched_),
      text_line_(other.text_line_), typographic_bounds_(other.typographic_bounds_),
      baseline_offset_(other.baseline_offset_) {
  {
    // The source's camera update may be replacing these two members on another thread. The
    // polygons are copied, so the labels share no bounds.
    KVTx_corex::MutexLock lock(&other.mutex_);
    // A fitted line is never changed in place, only replaced.
    fitted_ = other.fitted_;
    for (const auto& polygon : other.bounds_) {
      std::vector<Vector2f> vertices = polygon->vertices();
      bounds_.push_back(std::make_shared<model::Polygon2f>(std::move(vertices)));
    }
  }
  if (other.label_group_ != nullptr) label_group_ = other.label_group_->Clone(this);
  if (other.text_group_ != nullptr) MakeTextGroup();
  // The batches hold the source, not the copy.
  set_text_in_batch(false);
  set_icons_are_rendered_in_batch(false);
}

std::shared_ptr<RenderLineLabel> RenderLineLabel::Clone() const {
  return std::shared_ptr<RenderLineLabel>(new RenderLineLabel(*this));
}

void RenderLineLabel::MakeTextGroup() {
  text_group_ = KVTx_base::reffed_ptr<text::RenderTextGroup>(new text::RenderTextGroup(resources_),
                                                             KVTx_base::kAdoptReference);
  text_group_->set_draws_in_screen_plane(true);
  text_group_->set_pixel_aligns_in_screen_plane(should_pixel_align_in_screen_plane());
  text_group_->set_uses_styled_text(HasTextAnimations());
}

// Tracking scales with the font: at 24 pixels, 0.05 adds 1.2 pixels. The line is shaped and
// measured here, so its width can be fitted before anything is drawn.
void RenderLineLabel::set_text(TextLook look) {
  text_look_ = std::move(look);
  const float size = settings_.text_size * settings_.pixel_scale;
  text_line_ = text::CreateCTLine(text_look_.text, CreateCTFontForLabelFont(text_look_.font, size),
                                  size * text_look_.tracking);
  typographic_bounds_ = {};
  if (text_line_ != nullptr) text::GetCTLineTypographicBounds(*text_line_, &typographic_bounds_);
  baseline_offset_ = text::GetCenterlineBaselineOffset(typographic_bounds_);
  // With a shield the fitted length stays the group's width, whichever of the two was set first.
  if (label_group_ == nullptr) content_length_ = typographic_bounds_.width;
  // A text made for the old look goes at the next draw.
  text_ = nullptr;
}

// When no piece fits, nothing is changed. A line that is too curvy is still stored with its band
// and marked dirty; only the result is false.
bool RenderLineLabel::UpdateCenterline(const KVTPolyline2f& screen_line, float content_length) {
  std::shared_ptr<KVTPolyline2f> fitted = FitCenterline(screen_line, content_length, settings_);
  if (fitted == nullptr || fitted->vertexCount() < 2) return false;
  if (settings_.offset != 0) fitted = OffsetCenterline(*fitted, settings_.offset);
  const float w = settings_.pixel_scale * settings_.text_size * settings_.bounds_factor / 2;
  auto band = std::make_shared<model::Polygon2f>(BandAround(*fitted, w));
  // Curviness and flip are judged on the final line, after the offset.
  too_curvy_ = !settings_.has_label_group && IsTooCurvyToDraw(*fitted);
  flipped_ = ShouldFlip(fitted->bearing(), settings_.can_flip);
  {
    KVTx_corex::MutexLock lock(&mutex_);
    fitted_ = std::move(fitted);
    bounds_ = {std::move(band)};
  }
  // Set after the new line and bounds are in place, so a thread that sees the flag also finds
  // them.
  dirty_for_labeling_.store(true, std::memory_order_release);
  return !too_curvy_;
}

// The returned pointer keeps its line alive and unchanged while a later camera update swaps in
// another.
std::shared_ptr<const KVTPolyline2f> RenderLineLabel::fitted_centerline() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return fitted_;
}

math::Vector2f RenderLineLabel::LabelCenter() const {
  const std::shared_ptr<const KVTPolyline2f> fitted = fitted_centerline();
  return fitted != nullptr ? fitted->center() : math::Vector2f{};
}

std::vector<std::shared_ptr<model::Region2f>> RenderLineLabel::Bounds() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return {bounds_.begin(), bounds_.end()};
}

// Takes effect at the next UpdateCamera. The length replaces one taken from a text or shield, and
// a later set_text or set_label_group can replace it in turn.
void RenderLineLabel::set_line(std::shared_ptr<const KVTPolyline2D> world_line,
                               float content_length) {
  world_line_ = std::move(world_line);
  content_length_ = content_length;
}

bool RenderLineLabel::UpdateCamera(const LabelCamera& camera) {
  if (world_line_ == nullptr || !std::isfinite(content_length_) || content_length_ < 0) {
    return false;
  }
  const std::shared_ptr<KVTPolyline2f> screen = KVTPolyline2f::polylineForPolyline2D(
      *world_line_, [&camera](const model::Point2D& p) { return camera.ScreenPointPx(p); },
      content_length_);
  // On failure the sprites and the text baseline are not moved here.
  if (screen == nullptr || !UpdateCenterline(*screen, content_length_)) return false;
  PlaceIconSprites();
  PlaceText();
  return true;
}

// As owner, the label is told when the group's icons have loaded; that only raises
// `icons_need_update_`, and the sprites are rebuilt at the next draw.
void RenderLineLabel::set_label_group(std::unique_ptr<RenderLabelGroup> group) {
  label_group_ = std::move(group);
  settings_.has_label_group = label_group_ != nullptr;
  if (label_group_ != nullptr) {
    label_group_->set_owner(this);
    content_length_ = label_group_->width();
  }
  icons_need_update_ = true;
}

void RenderLineLabel::UpdateIcons() {
  icon_sprites_.clear();
  // Counted even when the list ends up empty, so that a user of the sprites can notice their
  // removal.
  ++icon_sprites_version_;
  if (label_group_ == nullptr) return;
  // Puts the group's middle at (0, 0), the point the sprites turn around: a 40 x 20 group starts
  // at (-20, -10).
  const math::Vector2f origin{-label_group_->width() / 2, -label_group_->height() / 2};
  for (const DrawnGroupElement& drawn : LayOutGroupForDrawing(*label_group_, origin, 1, 0)) {
    // A pending icon has another type and gets no sprite until it has been replaced by a loaded
    // one.
    if (drawn.type != RenderLabelElement::kIcon) continue;
    if (const RenderLabelGroup::Element element = label_group_->element_at_index(drawn.index)) {
      AddSpriteForIcon(drawn.position, *element);
    }
  }
  PlaceIconSprites();
}

// The ordering index is the number of sprites made so far, so icons without an image leave no gap.
void RenderLineLabel::AddSpriteForIcon(math::Vector2f position, const RenderLabelElement& icon) {
  KVTx_base::reffed_ptr<TextureAtlasElement> image = icon.composite_element();
  if (image == nullptr) return;
  KVTx_base::reffed_ptr<SpriteOrdering> ordering =
      IconSpriteOrdering(static_cast<int32_t>(icon_sprites_.size()), this);
  icon_sprites_.push_back(KVTx_base::reffed_ptr<Sprite>(
      new Sprite(std::move(image), position, {}, std::move(ordering), {255, 255, 255, 255}),
      KVTx_base::kAdoptReference));
}

// All sprites share the line's centre as `screen_position` and keep their own offset from it, so
// the shield turns as one piece. A sprite's version grows only when a value really differs.
bool RenderLineLabel::PlaceIconSprites() {
  const std::shared_ptr<const KVTPolyline2f> fitted = fitted_centerline();
  if (fitted == nullptr) return false;
  const math::Vector2f center = fitted->center();
  const float rotation = static_cast<float>(fitted->bearing());
  const float alpha = current_alpha();
  bool changed = false;
  for (const KVTx_base::reffed_ptr<Sprite>& sprite : icon_sprites_) {
    if (sprite->screen_position == center && sprite->rotation == rotation &&
        sprite->scale == settings_.pixel_scale && sprite->alpha == alpha) {
      continue;
    }
    sprite->screen_position = center;
    sprite->rotation = rotation;
    sprite->scale = settings_.pixel_scale;
    sprite->alpha = alpha;
    ++sprite->version;
    changed = true;
  }
  return changed;
}

// The result tells whether anything changed. Without a renderer the text is left alone, while the
// icon steps still run.
bool RenderLineLabel::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera,
                                    bool camera_changed, RenderingFlags flags,
                                    const renderer::Behavior* behavior) {
  // Nothing is drawn before a line was fitted.
  if (fitted_centerline() == nullptr) return false;
  bool changed = false;
  if (icons_need_update_) {
    // Entities of the old sprites go before UpdateIcons replaces the list they were made from.
    icon_entities_.Drop(renderer, behavior);
    UpdateIcons();
    icons_need_update_ = false;
    changed = true;
  }
  if (PlaceIconSprites()) changed = true;
  const std::string name = icon_entities_.entities().empty() ? "RenderLineLabel(icon)" : "";
  if (icon_entities_.Prepare(icon_sprites_, icons_are_rendered_in_batch(), resources_.get(),
                             GetIconsPassID(), name, renderer, behavior)) {
    changed = true;
  }
  if (renderer != nullptr && EnsureText()) {
    if (text_group_->PrepareToDraw(renderer, const_cast<renderer::Behavior*>(behavior),
                                   !text_in_batch(), settings_.text_strokes_pass,
                                   settings_.text_outlines_pass)) {
      changed = true;
    }
    // The opacity is set here only for the group's own entities, not for a text that a batch
    // draws.
    if (!text_in_batch() && text_group_->SetEntityAlpha(current_alpha())) changed = true;
  }
  return changed;
}

// A failed attempt leaves `text_` null, so the next draw tries again. The line shaped by set_text
// is reused.
bool RenderLineLabel::EnsureText() {
  if (text_ != nullptr) return true;
  if (text_line_ == nullptr || text_look_.text.empty()) return false;
  text_ = MakeLabelText(resources_);
  if (text_ == nullptr) return false;
  text_->set_text(text_look_.text);
  text_->set_ct_line(text_line_);
  text_->set_baseline_offset(baseline_offset_);
  text_->set_fill_color(text_look_.fill_color);
  text_->set_outline_color(text_look_.outline_color);
  text_->set_outline_width(text_look_.outline_width);
  if (text_group_ == nullptr) MakeTextGroup();
  text_group_->set_pixel_aligns_in_screen_plane(should_pixel_align_in_screen_plane());
  // Animations given after the group was made count for the new text too.
  text_group_->set_uses_styled_text(HasTextAnimations());
  text_group_->set_base_texts({text_});
  // Without this the new text would have no baseline until the next camera change.
  PlaceText();
  return true;
}

// Does nothing until both a text and a fitted line exist; UpdateCamera and EnsureText both call
// it, so whichever comes second places the text.
void RenderLineLabel::PlaceText() {
  if (text_ == nullptr) return;
  const std::shared_ptr<const KVTPolyline2f> fitted = fitted_centerline();
  if (fitted == nullptr) return;
  text_->set_baseline_points(TextBaselineForScreenCenterline(*fitted, flipped_));
  if (text_group_ != nullptr) {
    text_group_->set_pixel_aligns_in_screen_plane(should_pixel_align_in_screen_plane());
  }
}

void RenderLineLabel::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                 const renderer::Behavior* behavior) {
  icon_entities_.RemoveFromRenderer(renderer, behavior);
  if (text_group_ != nullptr && renderer != nullptr) {
    text_group_->RemoveEntitiesFromRenderer(renderer, const_cast<renderer::Behavior*>(behavior));
  }
}

void RenderLineLabel::PrefetchGlyphs(float /*render_scale*/) {
  if (glyphs_prefetched_ || text_line_ == nullptr || resources_ == nullptr) return;
  // Marked only after the checks above, so a call made before the text or the resources are set
  // does not use up the single prefetch.
  glyphs_prefetched_ = true;
  // The top byte is the colour's alpha: 0x00FFFFFF prefetches with width 0, 0xFF263238 with the
  // outline's width.
  const bool outlined = (text_look_.outline_color >> 24) != 0;
  PrefetchLabelGlyphs(resources_, text_line_, outlined ? text_look_.outline_width : 0);
}

bool RenderLineLabel::IsStable() const {
  if (icons_need_update_) return false;
  // A text not made yet counts as stable only when none is to come: no shaped line, an empty
  // string or no resources. Past this test the group exists, since EnsureText makes it along with
  // the text.
  if (text_ == nullptr)
    return text_line_ == nullptr || text_look_.text.empty() || resources_ == nullptr;
  return text_->HasLoadedAllGlyphs() && text_group_->IsStable();
}

// The adapter lives only for this call, so the other overload must not keep a reference to it.
bool RenderLineLabel::UpdateCamera(const Camera& camera) {
  return UpdateCamera(ViewLabelCamera(camera));
}

bool RenderLineLabel::UpdateAnimation(renderer::EntityRenderer* renderer) {
  return UpdateOpacity(renderer) != nullptr && alpha_changed_this_frame();
}

}  // namespace kvtcore::vector
