#pragma once

// The GL half of the sprites (sprite_entity.h): `GLSpriteEntity`, the GL entity a GL sprite
// draws once it needs one, and the GL part of every sprite (gl_sprite_entity.cc), which keeps a
// GL sprite without its GL sprite until it needs one.
//
// Thread safety: rendering thread only.

#include "Vector/markup/sprite_entity.h"
#include "model/geometry/vector2f.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <string>
#include <vector>

namespace kvtcore::renderer {
class AdjustableTextureShaderState;
class EntityState;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class GLTextureAtlasIcon;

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

}  // namespace kvtcore::vector
