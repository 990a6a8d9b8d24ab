#pragma once

// Sprites: one atlas image drawn as a textured quad (markers, info-window bubbles, the
// my-location dot, ground overlays, a polyline's riding icon). `SpriteEntity` owns a Metal
// entity or a `GLSpriteEntity`, whichever back end its atlas element belongs to, and forwards
// every entity operation to it, so callers treat sprites alike on both back ends. A GL sprite
// makes its `GLSpriteEntity` only when it first needs one (it draws alone, or its owner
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

#include "Vector/base/Metal/texture_atlas_element.h"
#include "Vector/markup/sprite_placement.h"
#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"
#include "renderer/base_entity.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/math/matrix4f.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTEntityResources;
class KVTMetalSharedResources;

namespace kvtcore::renderer {
class AdjustableTextureShaderState;
class MetalEntity;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;
class GLTextureAtlasIcon;
class MetalTextureAtlasElement;

class GLSpriteEntity : public renderer::GLEntity {
 public:
  GLSpriteEntity(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon,
                 const math::Vector2f& offset, renderer::KVTPassID pass, const std::string& name);

  // Shows another icon; its texture state replaces the old one when it differs.
  void SwitchSprite(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon,
                    const math::Vector2f& offset);
  // Rebuilds the quad for the offset; an icon without texture is reported and the old quad
  // stays (switched to, it is reported and the sprite keeps the icon it has).
  void UpdateGeometry(const math::Vector2f& offset);
  // A sprite with a quad draws. Its pass information (its states, vertex data of GL buffers of
  // its own, shader state) is made when it first draws alone or is asked its shader state:
  // sprites that always draw in runs never need it, and keep only their visibility and, while
  // in use, a use of their texture. Every GL sprite blends with one shared state
  // (premultiplied images).
  bool ShouldDraw(renderer::KVTPassID pass) const override;
  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;
  std::vector<renderer::KVTPassID> GetPasses() const override;
  void SetVisible(bool visible, renderer::KVTPassID pass) override;
  bool IsVisible(renderer::KVTPassID pass) const override;
  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  // The shader state of the sprite's own draw, made now when it has none yet (null for another
  // pass, or when the sprite is in use and the state's program cannot be built).
  KVTx_base::reffed_ptr<renderer::AdjustableTextureShaderState>
  ShaderState(renderer::KVTPassID pass);
  // The blend state every GL sprite draws with, alone or in runs.
  static const KVTx_base::reffed_ptr<renderer::EntityState>& blend_state();
  // The icon's region width less twice its padding, in atlas pixels.
  float sprite_width() const { return sprite_width_; }
  std::string StringValue() const override;
  // The alpha the image is drawn with.
  float alpha() const;
  void set_alpha(float alpha);

  // For drawing in runs: the quad (four vertices of x, y, z, u, v; made from the icon's region
  // and the offset when asked, not kept) and the texture it samples (null when none).
  std::array<float, 20> quad() const;
  // The quad a GL sprite shows `icon` with at `offset`, as quad() gives it.
  static std::array<float, 20> QuadOf(const GLTextureAtlasIcon& icon, const math::Vector2f& offset);
  // Whether `icon` can be drawn (it has a texture); reported when not.
  static bool CanShow(const GLTextureAtlasIcon* icon);
  renderer::TextureState* texture_state() const;
  renderer::KVTPassID pass() const { return pass_; }
  // Whether the sprite's pass information is made (it drew alone, or gave its shader state).
  bool has_pass_info() const { return has_pass_info_; }

 protected:
  ~GLSpriteEntity() override = default;

 private:
  // Makes the pass information: the texture and blend states, and the visibility kept so far.
  void MakePassInfo();
  // Without pass information: takes (or gives back) the use of the icon's texture that the
  // texture slot would hold.
  void UseTexture();
  void UnuseTexture();

  // Ordered so that no field leaves padding: a map holds a hundred thousand sprites.
  const renderer::KVTPassID pass_;
  KVTx_base::reffed_ptr<GLTextureAtlasIcon> icon_;
  // Held in the shader slot once made; its alpha is alpha_.
  renderer::AdjustableTextureShaderState* shader_ = nullptr;
  float sprite_width_ = 0;
  float alpha_ = 1;  // runs read it for every sprite each frame
  // The offset the quad is made for.
  math::Vector2f offset_{};
  bool has_quad_ = false;
  bool has_pass_info_ = false;
  // Without pass information: the visibility, and whether the sprite holds a use of its
  // icon's texture (in use only).
  bool visible_ = true;
  bool texture_used_ = false;
};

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
  KVTx_base::reffed_ptr<GLSpriteEntity> gl_sprite();
  // The texture a GL sprite samples (null for a Metal sprite, or when none).
  renderer::TextureState* gl_texture_state() const;
  const KVTx_base::reffed_ptr<renderer::MetalEntity>& metal_entity() const { return metal_entity_; }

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
  // What only a Metal sprite needs: the resources it draws with, and what its run reads of it
  // (a GL sprite keeps its icon, offset and alpha below, or its GL sprite does).
  struct MetalData : KVTx_base::ReferenceCounted {
    std::shared_ptr<KVTEntityResources> resources;
    std::array<float, 20> quad{};
    float alpha = 1;
  };
  // The Metal resources the sprite draws with; null for a GL sprite, or when there are none.
  const KVTMetalSharedResources* MetalResources() const;
  // The Metal quad for the element and offset, as run_quad() gives it.
  void SetMetalQuad(const MetalTextureAtlasElement& element, const math::Vector2f& offset);

  // What a sprite's run reads of it changed.
  void Changed();
  // Whether the sprite draws on GL, and whether it does without its GL sprite yet.
  bool IsGL() const { return backend_kind_ == kGLIconBackend || backend_kind_ == kGLSpriteBackend; }
  bool GLPending() const { return backend_kind_ == kGLIconBackend; }
  // What backend_ holds; null when it holds another.
  MetalData* metal() const;
  GLTextureAtlasIcon* gl_icon() const;
  GLSpriteEntity* gl_sprite_entity() const;
  // Makes the GL sprite from what the sprite kept (see gl_sprite()); the entity drawn, or null.
  renderer::BaseEntity* MakeGLSprite();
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
  // Metal sprite's data (made with its Metal entity); a GL sprite's icon until its GL sprite is
  // made; then its GL sprite.
  enum BackendKind : uint8_t { kNoBackend, kMetalBackend, kGLIconBackend, kGLSpriteBackend };
  KVTx_base::reffed_ptr<KVTx_base::ReferenceCounted> backend_;
  KVTx_base::reffed_ptr<renderer::MetalEntity> metal_entity_;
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
