/*
 * Builds a text's box and settles it against the boxes already placed in its group.
 * TextBackgroundRectangle makes the rectangle, MergeBackground grows or lowers it, and
 * FinishBackground then derives corners and caret from its size, so it has to run last: a pill's
 * radius is half the final height. The style keeps unscaled sizes, which are multiplied by the
 * render scale where they are used. Rectangles are in label pixels, while caret points are
 * relative to the box centre.
 */
#include "Vector/labels/point_label_backgrounds.h"

#include "Vector/labels/Metal/metal_point_label_backgrounds.h"
#include "Vector/labels/gl_point_label_backgrounds.h"

#include <algorithm>
#include <cmath>

// What both back ends share of a point label's boxes: their rectangles, merging, corners and
// carets, and the fade's choice of back end. The GL boxes are made in
// gl_point_label_backgrounds.cc, the Metal ones in Metal/metal_point_label_backgrounds.cc.

namespace kvtcore::vector {

TextBoxBackgroundStyle TextBoxBackgroundStyle::FromTextBoxStyle(const model::TextBoxStyle& style) {
  TextBoxBackgroundStyle out;
  out.fill_color = style.fill_color_;
  out.stroke = style.stroke_;
  out.shape_type = style.shape_;
  out.corner_radius = style.corner_radius_;
  out.caret_height = style.caret_height_;
  out.caret_corner_offset_distance = style.caret_corner_offset_distance_;
  out.caret_height_at_corners = style.caret_height_corner_;
  out.shadow_offset = {style.drop_shadow_offset_[0], style.drop_shadow_offset_[1]};
  out.shadow_blur_radius = style.drop_shadow_blur_radius_;
  out.shadow_color = style.drop_shadow_color_;
  return out;
}
namespace {

// Where a caret's base meets a rounded corner: 1 - 1/sqrt(2) and sqrt(2) - 2.
constexpr float kOneMinusInvRootTwo = 0.29289323f;
// Minus twice the constant above. It caps a caret's height at the point where its 45 degree sides
// just touch the corner arcs.
constexpr float kRootTwoMinusTwo = -0.58578646f;

bool Overlaps(const BackgroundElement& a, const BackgroundElement& b) {
  return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y;
}

// Shadows are not compared. A merge changes nothing but the incoming box's rectangle, so its own
// shadow is the one that stays.
bool SameLook(const BackgroundElement& a, const BackgroundElement& b) {
  return a.fill_color == b.fill_color && a.outline == b.outline;
}

// The point of the line through `p` and `q` at the given y (or x when `at_x`).
math::Vector2f PointOnLine(math::Vector2f p, math::Vector2f q, float value, bool at_x) {
  const math::Vector2f d{q.x - p.x, q.y - p.y};
  if (at_x) {
    // With a corner caret height of 0 the two points share this coordinate, and the division below
    // would be by zero.
    if (d.x == 0) return {value, p.y};
    const float t = (value - p.x) / d.x;
    return {value, p.y + t * d.y};
  }
  if (d.y == 0) return {p.x, value};
  const float t = (value - p.y) / d.y;
  return {p.x + t * d.x, value};
}

}  // namespace

BackgroundElement TextBackgroundRectangle(math::Vector2f left_top, math::Vector2f padding,
                                          math::Vector2f size, const TextBoxBackgroundStyle& style,
                                          float render_scale) {
  const float s = style.stroke.width() * render_scale;
  BackgroundElement box;
  // Down from the padded top by the whole padded height, then out by the stroke. With top 30,
  // padding 2, height 12 and a scaled stroke of 2, the bottom is 30 + 2 - 16 - 2 = 14 and the
  // box's top is 34.
  box.min = {left_top.x - s, left_top.y + padding.y - (2 * padding.y + size.y) - s};
  box.max = {left_top.x + 2 * (padding.x / 2) + size.x + s, left_top.y + padding.y + s};
  box.fill_color = style.fill_color;
  box.outline = style.stroke;
  box.shadow_offset = {style.shadow_offset.x * render_scale, style.shadow_offset.y * render_scale};
  box.shadow_blur_radius = style.shadow_blur_radius * render_scale;
  box.shadow_color = style.shadow_color;
  return box;
}

float MergeBackground(std::vector<BackgroundElement>& earlier, BackgroundElement& incoming) {
  float shift = 0;
  // One forward pass: each earlier box meets the incoming one as grown or moved so far. The
  // iterator advances by hand because erase already returns the next element.
  for (auto it = earlier.begin(); it != earlier.end();) {
    if (!Overlaps(incoming, *it)) {
      ++it;
      continue;
    }
    if (SameLook(incoming, *it)) {
      incoming.min = {std::min(incoming.min.x, it->min.x), std::min(incoming.min.y, it->min.y)};
      incoming.max = {std::max(incoming.max.x, it->max.x), std::max(incoming.max.y, it->max.y)};
      it = earlier.erase(it);
      continue;
    }
    const float middle = (incoming.min.y + incoming.max.y) / 2;
    if (middle <= it->min.y) {
      // Not negative, since the boxes overlap, so the box can only go down. Incoming 5 to 25
      // against a bottom of 20: the middle 15 is below it, d is 5 and the box becomes 0 to 20.
      const float d = incoming.max.y - it->min.y;
      incoming.min.y -= d;
      incoming.max.y -= d;
      shift += d;
    }
    ++it;
  }
  return shift;
}

void FinishBackground(BackgroundElement& box, const TextBoxBackgroundStyle& style,
                      const model::Alignment& alignment, float render_scale) {
  const float hx = (box.max.x - box.min.x) / 2, hy = (box.max.y - box.min.y) / 2;
  float cr = 0;
  if (style.shape_type == 3) cr = hy;
  if (style.shape_type == 2) cr = std::min(hy, style.corner_radius * render_scale);
  box.corner_radius = cr;
  const int32_t h = alignment.horizontal_attachment(), v = alignment.vertical_attachment();
  box.has_caret = h != 0;
  if (!box.has_caret) return;
  // How far inside the box edges the caret's base lies: the depth at which a corner arc reaches 45
  // degrees, plus one pixel so that base and box overlap. A radius of 4 gives about 2.17.
  const float e = 1 + cr * kOneMinusInvRootTwo;
  const float sx = h == 2 ? 1.0f : h == 3 ? -1.0f : 0.0f;
  const float sy = v == 2 ? -1.0f : v == 3 ? 1.0f : 0.0f;
  math::Vector2f* p = box.caret_points;
  if (v == 1) {
    // Beside the anchor; centred on it, the caret points left.
    const float side = h == 1 ? -1.0f : sx;
    // Tip and base ends differ by c + e on both axes, so the sides run at 45 degrees. A taller
    // caret than this cap would reach out past the rounded corners.
    const float c = std::min(style.caret_height * render_scale, hy + cr * kRootTwoMinusTwo);
    p[0] = {side * (hx + c), 0};
    p[1] = {side * (hx - e), side * (c + e)};
    p[2] = {side * (hx - e), -side * (c + e)};
  } else if (h == 1) {
    // Above or below the anchor.
    const float c = std::min(style.caret_height * render_scale, hx + cr * kRootTwoMinusTwo);
    p[0] = {0, sy * (hy + c)};
    p[1] = {sy * (c + e), sy * (hy - e)};
    p[2] = {-sy * (c + e), sy * (hy - e)};
  } else {
    // At a corner: the tip sits diagonally off the corner, the base runs along both edges.
    const float dc = style.caret_corner_offset_distance * render_scale;
    const float kc = style.caret_height_at_corners * render_scale;
    const math::Vector2f tip{sx * (hx + dc), sy * (hy + dc)};
    // q and r are where the caret's sides cross the lines of the box's edges, kc back from the tip
    // on one axis. The sides are then extended inward by e, but not past the centre line.
    const math::Vector2f q{sx * hx, sy * (hy + dc - kc)};
    const math::Vector2f r{sx * (hx + dc - kc), sy * hy};
    p[0] = tip;
    p[1] = PointOnLine(tip, q, sy * std::max(hy + dc - kc - e, 0.0f), false);
    p[2] = PointOnLine(tip, r, sx * std::max(hx + dc - kc - e, 0.0f), true);
  }
}

bool SetBackgroundEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha) {
  bool changed = false;
  // The return value says whether that back end handled the entity; whether its opacity changed
  // comes back through `changed`.
  if (SetMetalBackgroundAlpha(entity, pass, alpha, &changed)) return changed;
  if (SetGLBackgroundAlpha(entity, pass, alpha, &changed)) return changed;
  return false;
}

}  // namespace kvtcore::vector
