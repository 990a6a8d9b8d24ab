#pragma once

// Sprites: one atlas image drawn as a textured quad (markers, info-window bubbles, the
// my-location dot, ground overlays, a polyline's riding icon). `SpriteEntity` owns a Metal
// entity or a `GLSpriteEntity` (gl_sprite_entity.h), whichever back end its atlas element
// belongs to, and forwards every entity operation to it, so callers treat sprites alike on both
// back ends. What differs between the back ends is done by the back end's part (a
// `SpriteBackend`: the GL one in gl_sprite_entity.cc, the Metal one in
// Metal/metal_sprite_entity.cc), so that a change to one back end rebuilds only its half. A GL
// sprite makes its `GLSpriteEntity` only when it first needs one (it draws alone, or its owner
// transforms it): one drawn only in runs, as a map's markers are, keeps the little its runs
// read itself. Its
// `TransformForLocation` places a sprite at a world point with a size in pixels and a
// rotation, keeping that size on screen at every zoom. A sprite placed on the map
// (SetPlacement, sprite_placement.h) is instead given its world point, size and turn once, and
// the camera is applied where it draws.
//
// The offset is the anchor point relative to the image's centre, in atlas pixels (x right,
// y up): the anchor lands on the entity's origin. GL rounds the offset (halves away from zero)
// so that images stay on whole pixels.
//
// Thread safety: rendering thread only.

#include "Vector/base/texture_atlas_element.h"
#include "Vector/markup/sprite_placement.h"
#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"
#include "renderer/base_entity.h"
#include "renderer/math/matrix4f.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class EntityRenderer;
class MetalEntity;
class RenderBin;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;
class GLSpriteEntity;
class SpriteEntity;

// What a sprite does that differs between the back ends. A part holds no state (one serves
// every sprite of its back end): the sprite keeps what its back end needs, and the part reads
// and changes it. Where a GL sprite has no GL sprite yet, its part answers from what the sprite
// kept; otherwise (and on Metal) the sprite forwards to the entity it draws.
class SpriteBackend {
 public:
  // Makes what the sprite draws its element with, shown at `offset`.
  virtual void Make(SpriteEntity& sprite, std::shared_ptr<KVTEntityResources> resources,
                    const math::Vector2f& offset, const std::string& name) const = 0;
  // Shows `element` (the sprite's new one) at `offset`; false when the sprite has nothing to
  // show it with (what its run reads stays).
  virtual bool Switch(SpriteEntity& sprite, const TextureAtlasElement& element,
                      const math::Vector2f& offset) const = 0;
  // False when the sprite's alpha is `alpha` already.
  virtual bool SetAlpha(SpriteEntity& sprite, float alpha) const = 0;
  // SpriteEntity's own operations of the same names.
  virtual bool WillStartUsingResource(SpriteEntity& sprite) const;
  virtual void DidStopUsingResource(SpriteEntity& sprite) const;
  virtual std::vector<renderer::KVTPassID> GetPasses(const SpriteEntity& sprite) const;
  virtual bool ShouldDraw(const SpriteEntity& sprite, renderer::KVTPassID pass) const;
  virtual void SetVisible(SpriteEntity& sprite, bool visible, renderer::KVTPassID pass) const;
  virtual bool IsVisible(const SpriteEntity& sprite, renderer::KVTPassID pass) const;
  // The entity the sprite draws, made now when it waits to be (null when it cannot be).
  virtual renderer::BaseEntity* MakeEntity(SpriteEntity& sprite) const;
  // What runs read of the sprite (SpriteEntity::run_quad, run_alpha, RunKeyForPass for the
  // sprite's pass); DrawRun draws a run of the back end's sprites.
  virtual std::array<float, 20> Quad(const SpriteEntity& sprite) const = 0;
  virtual float Alpha(const SpriteEntity& sprite) const = 0;
  virtual renderer::RunKey RunKey(const SpriteEntity& sprite) const = 0;
  virtual void DrawRun(const SpriteEntity& sprite, renderer::EntityRenderer* renderer,
                       renderer::RenderBin* bin, renderer::KVTPassID pass,
                       renderer::BaseEntity* const* run, size_t count,
                       std::unique_ptr<renderer::RunStreams>* streams) const = 0;

 protected:
  ~SpriteBackend() = default;
};

// The parts of the two back ends, each given by its half (gl_sprite_entity.cc,
// Metal/metal_sprite_entity.cc).
const SpriteBackend& GLSpriteBackendPart();
const SpriteBackend& MetalSpriteBackendPart();

class SpriteEntity : public renderer::BaseEntity {
 public:
  SpriteEntity(const KVTx_base::reffed_ptr<TextureAtlasElement>& element,
               std::shared_ptr<KVTEntityResources> resources, const math::Vector2f& offset,
               renderer::KVTPassID pass, const std::string& name);

  void SwitchSprite(const KVTx_base::reffed_ptr<TextureAtlasElement>& element,
                    const math::Vector2f& offset);
  // 0 hides the sprite without removing it.
  void set_alpha(float alpha);
  // Places the sprite on the map: from now on the camera is applied where it is drawn (on the
  // GPU in a run; alone, its transform is set from the placement under the bin's camera just
  // before it draws), and SetTransform no longer places it. A placed sprite draws only with the
  // map's camera (a vector::Camera) on its bin.
  void SetPlacement(const SpritePlacement& placement);
  // Null for a sprite its owner transforms.
  const SpritePlacement* placement() const { return placed_ ? &placement_ : nullptr; }
  // The atlas image shown.
  const KVTx_base::reffed_ptr<TextureAtlasElement>& element() const { return element_; }
  // The count the sprite moves with every change of how it draws, shared with its owner's
  // other sprites (BaseEntity::draw_changes); none until set.
  void set_draw_changes(KVTx_base::reffed_ptr<renderer::DrawChanges> changes) {
    draw_changes_ = std::move(changes);
  }
  const renderer::DrawChanges* draw_changes() const override { return draw_changes_.get(); }

  // Scale (s × scale.x, s × scale.y, s) then the rotation (radians, counter-clockwise), at the
  // location relative to the camera target in eye heights; s keeps `size_px` pixels on screen.
  static math::Matrix4f TransformForLocation(const model::Point2D& location,
                                             const math::Vector2f& scale, float size_px,
                                             double rotation,
                                             const KVTx_base::reffed_ptr<Camera>& camera);

  // The entity drawn: one of the two below; none yet for a GL sprite that never needed its GL
  // sprite.
  renderer::BaseEntity* active_entity() const { return active(); }
  // The GL sprite, made now when there is none yet (null for a Metal sprite, and when the
  // sprite is in use and the GL sprite cannot be). A GL sprite makes it only when it first
  // draws alone or is transformed or drawn in the screen plane by its owner: until then (and a
  // marker drawn in runs never does) it keeps what its runs read itself.
  // Given by gl_sprite_entity.cc (declared there).
  KVTx_base::reffed_ptr<GLSpriteEntity> gl_sprite();
  // The texture a GL sprite samples (null for a Metal sprite, or when none).
  renderer::TextureState* gl_texture_state() const;
  // The Metal entity (null for a GL sprite); Metal/metal_sprite_entity.cc gives it.
  renderer::MetalEntity* metal_entity() const;

  // For drawing in runs (sprite_run.h), on either back end: a number no other sprite of the
  // process has; one that changes whenever what the sprite draws (image, quad, placement or,
  // unplaced, transform, alpha) does; the quad's four corners (x, y, z, u, v in the model
  // space of the transform) and the alpha.
  uint64_t run_serial() const { return run_serial_; }
  uint64_t run_version() const { return run_version_; }
  std::array<float, 20> run_quad() const;
  float run_alpha() const;

  // Resource uses count on the sprite and then on the entity it draws; a GL sprite without its
  // GL sprite holds a use of its texture itself.
  bool UsingRef() override;
  void UsingUnref() override;
  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;

  std::vector<renderer::KVTPassID> GetPasses() const override;
  bool ShouldDraw(renderer::KVTPassID pass) const override;
  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;
  // Sprites of one atlas texture draw in runs, on either back end, as many as there are: a
  // run's index stream widens to 32 bits past what 16-bit indices reach.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  size_t RunLengthLimit() const override { return kRunLengthLimit; }
  static constexpr size_t kRunLengthLimit = size_t{1} << 24;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;
  void SetVisible(bool visible, renderer::KVTPassID pass) override;
  bool IsVisible(renderer::KVTPassID pass) const override;
  void SetTransform(const math::Matrix4f& transform) override;
  math::Matrix4f Transform() const override;
  bool DrawsInScreenPlane() const override;
  void SetDrawsInScreenPlane(bool draws) override;
  bool PixelAlignsInScreenPlane() const override;
  void SetPixelAlignsInScreenPlane(bool aligns) override;
  std::string StringValue() const override;

 protected:
  ~SpriteEntity() override;

 private:
  friend class SpriteBackend;
  friend class GLSpriteBackend;
  friend class MetalSpriteBackend;

  // What a sprite's run reads of it changed.
  void Changed();
  // Whether the sprite draws on GL, and whether it does without its GL sprite yet.
  bool IsGL() const { return backend_kind_ == kGLIconBackend || backend_kind_ == kGLSpriteBackend; }
  bool GLPending() const { return backend_kind_ == kGLIconBackend; }
  // The part of the sprite's back end (Metal's for a sprite of neither).
  const SpriteBackend& backend() const {
    return IsGL() ? GLSpriteBackendPart() : MetalSpriteBackendPart();
  }
  // Makes the GL sprite from what the sprite kept (see gl_sprite()); the entity drawn, or null.
  renderer::BaseEntity* MakeGLSprite() { return backend().MakeEntity(*this); }
  // The entity drawn: the Metal entity or the GL sprite (at most one is set).
  renderer::BaseEntity* active() const;

  // Ordered so that no field leaves padding: a map holds a hundred thousand sprites.
  const renderer::KVTPassID pass_;
  KVTx_base::reffed_ptr<TextureAtlasElement> element_;
  const uint64_t run_serial_;
  uint64_t run_version_;
  KVTx_base::reffed_ptr<renderer::DrawChanges> draw_changes_;
  // Meaningful while placed_.
  SpritePlacement placement_;
  // One of what a sprite's back end needs, never two at once (backend_kind_ says which): a
  // Metal sprite's data (made with its Metal entity, Metal/metal_sprite_entity.cc); a GL
  // sprite's icon until its GL sprite is made; then its GL sprite.
  enum BackendKind : uint8_t { kNoBackend, kMetalBackend, kGLIconBackend, kGLSpriteBackend };
  KVTx_base::reffed_ptr<KVTx_base::ReferenceCounted> backend_;
  // A Metal sprite's Metal entity, held as the entity it draws: only the Metal half needs its
  // type.
  KVTx_base::reffed_ptr<renderer::BaseEntity> metal_entity_;
  // A GL sprite without its GL sprite: the offset, alpha and visibility it shows its icon with,
  // and whether it holds a use of the icon's texture (in use only).
  math::Vector2f gl_offset_{};
  float gl_alpha_ = 1;
  bool gl_visible_ = true;
  bool gl_texture_used_ = false;
  bool placed_ = false;
  BackendKind backend_kind_ = kNoBackend;
};

}  // namespace kvtcore::vector
