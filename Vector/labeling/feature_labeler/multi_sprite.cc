/*
 * Keeps the sprite list of an entity, turns sprites into vertices and splits a mixed list into
 * runs. MultiSpriteList touches no buffer: it reports capacity and version changes, and the caller
 * acts on the returned flags. Both vertex writers go through one template, which gets the corners
 * from MakeSpriteQuad, and differ only in corner order and vertex layout. CutIntoRuns looks at
 * frames and textures alone and does not use the list class.
 */
#include "Vector/labeling/feature_labeler/multi_sprite.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_element.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

bool MultiSpriteList::AddSprite(const SpriteRef& sprite) {
  bool grew = false;
  if (sprites_.size() == capacity_) {
    capacity_ *= 2;
    grew = true;
  }
  sprites_.push_back(sprite);
  // With the version recorded now, UpdateVersions will not report a new sprite; the caller has to
  // mark its vertices stale itself.
  versions_[sprite.get()] = sprite->version;
  return grew;
}

bool MultiSpriteList::RemoveSprite(const Sprite* sprite, bool* found) {
  versions_.erase(sprite);
  auto it = std::find_if(sprites_.begin(), sprites_.end(),
                         [sprite](const SpriteRef& s) { return s.get() == sprite; });
  *found = it != sprites_.end();
  if (*found) sprites_.erase(it);
  // Shrink only below half use. Halving never goes below the sprites held: a buffer smaller
  // than its sprites would take 6 vertices per sprite past its end.
  if (capacity_ <= kMinimumCapacity || sprites_.size() * 2 >= capacity_) return false;
  const size_t halved = capacity_ <= 2 * kMinimumCapacity + 1 ? kMinimumCapacity : capacity_ / 2;
  const size_t next = std::max(halved, sprites_.size());
  if (next == capacity_) return false;
  capacity_ = next;
  return true;
}

bool MultiSpriteList::UpdateVersions() {
  bool changed = false;
  for (const SpriteRef& s : sprites_) {
    // There is no early exit because each version has to be recorded; a changed sprite skipped now
    // would be reported again by the next call.
    int32_t& recorded = versions_[s.get()];
    if (recorded != s->version) {
      recorded = s->version;
      changed = true;
    }
  }
  return changed;
}

namespace {

float RoundHalfAway(float v) {
  return std::round(v);
}

}  // namespace

SpriteQuad MakeSpriteQuad(const Sprite& sprite, bool pixel_snapping) {
  SpriteQuad q;
  float w = 0, h = 0, p = 0;
  math::Vector2f uv_a, uv_b;
  // With neither kind of atlas element the size and padding stay 0, and the four corners fall on
  // one point.
  const TextureAtlasElement* element = sprite.element.get();
  if (element != nullptr && element->metal_element() != nullptr) {
    const MetalTextureAtlasElement& m = *element->metal_element();
    w = element->width(), h = element->height();
    uv_a = m.TopLeftTextureCoordinate();
    uv_b = m.BottomRightTextureCoordinate();
    q.layer = static_cast<uint32_t>(std::max(0, m.slice()));
  } else if (element != nullptr && element->gl_icon() != nullptr) {
    const GLTextureAtlasIcon& icon = *element->gl_icon();
    w = icon.region().width, h = icon.region().height;
    p = icon.padding();
    uv_a = icon.region().top_left_texture_coordinate;
    uv_b = icon.region().bottom_right_texture_coordinate;
  }
  w *= sprite.scale;
  h *= sprite.scale;
  // The offset places the quad's centre relative to the screen position: with offset (0, 0) and a
  // size of 20 by 10, c is (-10, -5).
  const math::Vector2f c{sprite.offset.x - w / 2, sprite.offset.y - h / 2};
  const math::Vector2f local[4] = {{c.x - p, c.y - p},
                                   {c.x + w + p, c.y + h + p},
                                   {c.x - p, c.y + h + p},
                                   {c.x + w + p, c.y - p}};
  const float cos_r = std::cos(sprite.rotation), sin_r = std::sin(sprite.rotation);
  // The turn is about the screen position, not the quad's centre, so a sprite with an offset
  // swings around it. Subtracting the screen y makes the result y-up: at (100, 50), unturned and
  // without padding, corner A of a 20 by 10 quad becomes (90, -55).
  for (int i = 0; i < 4; ++i) {
    q.position[i] = {local[i].x * cos_r - local[i].y * sin_r + sprite.screen_position.x,
                     local[i].x * sin_r + local[i].y * cos_r - sprite.screen_position.y};
  }
  // All corners move by corner A's rounding distance instead of being rounded one by one, which
  // keeps the quad's size: A at (90.4, -55.5) moves by (-0.4, -0.5) to (90, -56).
  if (pixel_snapping && sprite.scale == 1 && sprite.rotation == 0) {
    const math::Vector2f a = q.position[0];
    const math::Vector2f d{RoundHalfAway(a.x) - a.x, RoundHalfAway(a.y) - a.y};
    for (math::Vector2f& v : q.position) v = {v.x + d.x, v.y + d.y};
  }
  // Corner A is at the bottom in y-up pixels, so it takes the y of the texture's bottom edge.
  q.texture[0] = {uv_a.x, uv_b.y};
  q.texture[1] = {uv_b.x, uv_a.y};
  q.texture[2] = {uv_a.x, uv_a.y};
  q.texture[3] = {uv_b.x, uv_b.y};
  return q;
}

namespace {

// Six vertices per sprite in `order`, each made by `vertex(quad, corner, sprite)`.
template <typename Vertex, typename MakeVertex>
size_t WriteSpriteVertices(const std::vector<SpriteRef>& sprites, bool pixel_snapping,
                           const int (&order)[6], std::span<Vertex> out, MakeVertex vertex) {
  size_t n = 0;
  for (const SpriteRef& s : sprites) {
    // Only whole quads are written: room for 13 vertices takes two sprites and returns 12.
    if (n + 6 > out.size()) break;
    const SpriteQuad q = MakeSpriteQuad(*s, pixel_snapping);
    for (int corner : order) out[n++] = vertex(q, corner, *s);
  }
  return n;
}

}  // namespace

size_t WriteGLSpriteVertices(const std::vector<SpriteRef>& sprites, bool pixel_snapping,
                             std::span<AlphaTexturedVertex> out) {
  // Two triangles.
  constexpr int kOrder[6] = {0, 1, 2, 0, 3, 1};
  return WriteSpriteVertices(
      sprites, pixel_snapping, kOrder, out, [](const SpriteQuad& q, int c, const Sprite& s) {
        return AlphaTexturedVertex{q.position[c].x, q.position[c].y, q.texture[c].x,
                                   q.texture[c].y,  s.alpha,         0};
      });
}

size_t WriteMetalSpriteVertices(const std::vector<SpriteRef>& sprites, bool pixel_snapping,
                                std::span<AlphaArrayTexturedVertex> out) {
  // A strip; the repeated first and last corners make degenerate joins between quads.
  constexpr int kOrder[6] = {0, 0, 3, 2, 1, 1};
  return WriteSpriteVertices(
      sprites, pixel_snapping, kOrder, out, [](const SpriteQuad& q, int c, const Sprite& s) {
        return AlphaArrayTexturedVertex{q.position[c].x, q.position[c].y, q.texture[c].x,
                                        q.texture[c].y,  q.layer,         s.alpha};
      });
}

std::vector<std::vector<SpriteRef>>
CutIntoRuns(const std::vector<SpriteRef>& sprites,
            const std::function<const void*(const Sprite&)>& texture_of) {
  std::vector<std::vector<SpriteRef>> runs;
  std::vector<const void*> run_textures;
  size_t current = 0;
  bool has_current = false;
  for (const SpriteRef& s : sprites) {
    const void* e = texture_of(*s);
    // The current run is the last one made, so nothing is drawn after it and no overlap test is
    // needed.
    if (has_current && run_textures[current] == e) {
      runs[current].push_back(s);
      continue;
    }
    // Touching edges do not count as covering each other.
    const model::Rectangle2f frame = s->Frame().Shrink(1);
    bool joined = false;
    // For textures X, Y, X the third sprite joins the first one's run if it is clear of the Y
    // sprite; otherwise it starts a third run.
    for (size_t r = runs.size(); r-- > 0;) {
      if (run_textures[r] != e) continue;
      bool overlaps = false;
      for (size_t later = r + 1; later < runs.size() && !overlaps; ++later) {
        for (const SpriteRef& other : runs[later]) {
          if (frame.IntersectsRectangle(other->Frame())) {
            overlaps = true;
            break;
          }
        }
      }
      if (!overlaps) {
        runs[r].push_back(s);
        joined = true;
      }
      // Only the nearest run of this texture is tried: to join an earlier one, the sprite would
      // have to be clear of the same later sprites and more.
      break;
    }
    if (joined) continue;
    runs.push_back({s});
    run_textures.push_back(e);
    current = runs.size() - 1;
    has_current = true;
  }
  return runs;
}

}  // namespace kvtcore::vector
