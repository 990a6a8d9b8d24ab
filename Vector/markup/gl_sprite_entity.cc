#include "Vector/markup/gl_sprite_entity.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/sprite_quad.h"
#include "Vector/markup/gl_sprite_run.h"
#include "Vector/markup/sprite_entity.h"
#include "base/class_name.h"
#include "base/report_error.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"

#include <GLES2/gl2.h>

#include <cmath>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace {

// Premultiplied images: one and one minus source alpha. A blend state holds no GL object and
// never changes, so every GL sprite of the process shares this one (rendering thread, as all
// use counting is); it is never destroyed.
const reffed_ptr<renderer::EntityState>& PremultipliedBlendState() {
  static const auto* const state = new reffed_ptr<renderer::EntityState>(
      new renderer::BlendState(GL_ONE, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference);
  return *state;
}

}  // namespace

GLSpriteEntity::GLSpriteEntity(const reffed_ptr<GLTextureAtlasIcon>& icon,
                               const math::Vector2f& offset, renderer::KVTPassID pass,
                               const std::string& name)
    : pass_(pass), icon_(icon) {
  set_name(name);
  UpdateGeometry(offset);
}

const reffed_ptr<renderer::EntityState>& GLSpriteEntity::blend_state() {
  return PremultipliedBlendState();
}

void GLSpriteEntity::MakePassInfo() {
  if (has_pass_info_) return;
  has_pass_info_ = true;
  // In use, the texture slot takes a use of its own: the one the sprite held goes after it.
  if (icon_ != nullptr && icon_->texture_state() != nullptr) {
    SetState(reffed_ptr<renderer::EntityState>(icon_->texture_state()), pass_);
  }
  SetState(PremultipliedBlendState(), pass_);
  if (!visible_) GLEntity::SetVisible(false, pass_);
  UnuseTexture();
}

void GLSpriteEntity::UseTexture() {
  if (texture_used_ || icon_ == nullptr || icon_->texture_state() == nullptr) return;
  texture_used_ = icon_->texture_state()->UsingRef();
}

void GLSpriteEntity::UnuseTexture() {
  if (!texture_used_) return;
  texture_used_ = false;
  icon_->texture_state()->UsingUnref();
}

bool GLSpriteEntity::WillStartUsingResource() {
  if (has_pass_info_) return GLEntity::WillStartUsingResource();
  UseTexture();
  // A texture that cannot be had refuses the sprite, as its texture slot would.
  return texture_used_ || icon_ == nullptr || icon_->texture_state() == nullptr;
}

void GLSpriteEntity::DidStopUsingResource() {
  if (has_pass_info_) {
    GLEntity::DidStopUsingResource();
  } else {
    UnuseTexture();
  }
}

std::vector<renderer::KVTPassID> GLSpriteEntity::GetPasses() const {
  return has_pass_info_ ? GLEntity::GetPasses() : std::vector<renderer::KVTPassID>{pass_};
}

void GLSpriteEntity::SetVisible(bool visible, renderer::KVTPassID pass) {
  if (has_pass_info_) {
    GLEntity::SetVisible(visible, pass);
  } else if (pass == pass_) {
    visible_ = visible;
  }
}

bool GLSpriteEntity::IsVisible(renderer::KVTPassID pass) const {
  return has_pass_info_ ? GLEntity::IsVisible(pass) : pass == pass_ && visible_;
}

float GLSpriteEntity::alpha() const {
  return alpha_;
}

void GLSpriteEntity::set_alpha(float alpha) {
  if (alpha == alpha_) return;
  alpha_ = alpha;
  if (shader_ != nullptr) shader_->set_alpha(alpha);
}

renderer::TextureState* GLSpriteEntity::texture_state() const {
  return icon_ != nullptr ? icon_->texture_state().get() : nullptr;
}

// Reported once a sprite is given an icon it cannot draw.
bool GLSpriteEntity::CanShow(const GLTextureAtlasIcon* icon) {
  if (icon != nullptr && icon->texture_state() != nullptr) return true;
  KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                          "Sprite can't update, icon or texture is null (icon=%p)",
                          static_cast<const void*>(icon));
  return false;
}

void GLSpriteEntity::UpdateGeometry(const math::Vector2f& offset) {
  if (!CanShow(icon_.get())) return;
  offset_ = offset;
  sprite_width_ = static_cast<float>(icon_->region().width - 2 * icon_->padding());
  has_quad_ = true;
  // A sprite that drew alone keeps drawing from vertex data of its new quad.
  if (GetVertexData(pass_) != nullptr) {
    SetVertexData(reffed_ptr<renderer::VertexData>(CreateSpriteVertexData(quad(), name())), pass_);
  }
}

std::array<float, 20> GLSpriteEntity::QuadOf(const GLTextureAtlasIcon& icon,
                                             const math::Vector2f& offset) {
  const TextureAtlasRegion& region = icon.region();
  const math::Vector2f half{static_cast<float>(region.width) / 2,
                            static_cast<float>(region.height) / 2};
  // Whole pixels: the half size's fraction stays, the offset is rounded away from zero.
  const math::Vector2f origin{half.x - std::round(half.x) - std::round(offset.x),
                              half.y - std::round(half.y) - std::round(offset.y)};
  return SpriteQuadVertices(region, origin, 0, 0,
                            static_cast<float>(region.width - 2 * icon.padding()));
}

std::array<float, 20> GLSpriteEntity::quad() const {
  if (!has_quad_) return {};
  return QuadOf(*icon_, offset_);
}

bool GLSpriteEntity::ShouldDraw(renderer::KVTPassID pass) const {
  return has_quad_ && IsVisible(pass);
}

void GLSpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                          renderer::KVTPassID pass) {
  if (pass == pass_) MakePassInfo();
  if (has_quad_ && pass == pass_ && GetVertexData(pass_) == nullptr) {
    // Mid-frame, a run's vertex array may still be bound: the new index buffer must not
    // become its element array.
    renderer::GLState::Current()->BindVertexArray(0);
    SetVertexData(reffed_ptr<renderer::VertexData>(CreateSpriteVertexData(quad(), name())), pass_);
  }
  // A program that cannot be built draws nothing, as a sprite refused at its first use did.
  if (pass == pass_ && ShaderState(pass_) == nullptr) return;
  GLEntity::Draw(renderer, bin, pass);
}

void GLSpriteEntity::SwitchSprite(const reffed_ptr<GLTextureAtlasIcon>& icon,
                                  const math::Vector2f& offset) {
  // An icon it cannot draw leaves the sprite showing the one it has.
  if (!CanShow(icon.get())) return;
  if (icon_ == nullptr || icon->texture_state() != icon_->texture_state()) {
    if (has_pass_info_) {
      SetState(reffed_ptr<renderer::EntityState>(icon->texture_state()), pass_);
    } else if (use_count() >= 1) {
      // In use, the new texture's use is taken before the old one's goes, as the slot's is.
      const bool used = icon->texture_state()->UsingRef();
      UnuseTexture();
      texture_used_ = used;
    }
  }
  icon_ = icon;
  UpdateGeometry(offset);
}

reffed_ptr<renderer::AdjustableTextureShaderState>
GLSpriteEntity::ShaderState(renderer::KVTPassID pass) {
  if (pass != pass_) return nullptr;
  MakePassInfo();
  if (shader_ == nullptr) {
    reffed_ptr<renderer::AdjustableTextureShaderState> shader(
        new renderer::AdjustableTextureShaderState(true), kAdoptReference);
    shader->set_alpha(alpha_);
    // In use, the state takes its program now (the GL context is current where sprites draw).
    if (!SetState(reffed_ptr<renderer::EntityState>(shader), pass_)) return nullptr;
    shader_ = shader.get();
  }
  return reffed_ptr<renderer::AdjustableTextureShaderState>(shader_);
}

std::string GLSpriteEntity::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

// ----- The GL part of a sprite

// A GL sprite keeps its icon, offset, alpha and visibility itself until it needs its GL sprite
// (it draws alone, or its owner transforms it); then it forwards to the GL sprite.
class GLSpriteBackend final : public SpriteBackend {
 public:
  void Make(SpriteEntity& sprite, std::shared_ptr<KVTEntityResources> /*resources*/,
            const math::Vector2f& offset, const std::string& /*name*/) const override {
    // The GL sprite waits until it is needed; an icon it could not draw is reported now, as
    // the GL sprite would have.
    sprite.backend_.reset(sprite.element_->gl_icon().get());
    sprite.backend_kind_ = SpriteEntity::kGLIconBackend;
    sprite.gl_offset_ = offset;
    GLSpriteEntity::CanShow(gl_icon(sprite));
  }

  bool Switch(SpriteEntity& sprite, const TextureAtlasElement& element,
              const math::Vector2f& offset) const override {
    if (gl_sprite_entity(sprite) != nullptr && element.gl_icon() != nullptr) {
      gl_sprite_entity(sprite)->SwitchSprite(element.gl_icon(), offset);
    } else if (sprite.GLPending() && element.gl_icon() != nullptr) {
      // As the GL sprite switches: an icon it cannot draw leaves the one shown, and in use the
      // new texture's use is taken before the old one's goes.
      const reffed_ptr<GLTextureAtlasIcon>& icon = element.gl_icon();
      if (GLSpriteEntity::CanShow(icon.get())) {
        if (sprite.use_count() >= 1 &&
            (!sprite.gl_texture_used_ ||
             icon->texture_state() != gl_icon(sprite)->texture_state())) {
          const bool used = icon->texture_state()->UsingRef();
          if (sprite.gl_texture_used_) gl_icon(sprite)->texture_state()->UsingUnref();
          sprite.gl_texture_used_ = used;
        }
        sprite.backend_.reset(icon.get());
        sprite.gl_offset_ = offset;
      }
    }
    return true;
  }

  bool SetAlpha(SpriteEntity& sprite, float alpha) const override {
    if (gl_sprite_entity(sprite) != nullptr) {
      if (alpha == gl_sprite_entity(sprite)->alpha()) return false;
      gl_sprite_entity(sprite)->set_alpha(alpha);
    } else if (sprite.GLPending()) {
      if (alpha == sprite.gl_alpha_) return false;
      sprite.gl_alpha_ = alpha;
    }
    return true;
  }

  bool WillStartUsingResource(SpriteEntity& sprite) const override {
    if (!sprite.GLPending() || gl_icon(sprite)->texture_state() == nullptr) {
      return SpriteBackend::WillStartUsingResource(sprite);
    }
    // A texture that cannot be had refuses the sprite, as the GL sprite's texture slot would.
    sprite.gl_texture_used_ = gl_icon(sprite)->texture_state()->UsingRef();
    return sprite.gl_texture_used_;
  }

  void DidStopUsingResource(SpriteEntity& sprite) const override {
    if (sprite.gl_texture_used_) {
      sprite.gl_texture_used_ = false;
      gl_icon(sprite)->texture_state()->UsingUnref();
    }
    SpriteBackend::DidStopUsingResource(sprite);
  }

  std::vector<renderer::KVTPassID> GetPasses(const SpriteEntity& sprite) const override {
    if (sprite.GLPending()) return {sprite.pass_};
    return SpriteBackend::GetPasses(sprite);
  }

  bool ShouldDraw(const SpriteEntity& sprite, renderer::KVTPassID pass) const override {
    if (sprite.GLPending()) {
      return pass == sprite.pass_ && sprite.gl_visible_ &&
             gl_icon(sprite)->texture_state() != nullptr;
    }
    return SpriteBackend::ShouldDraw(sprite, pass);
  }

  void SetVisible(SpriteEntity& sprite, bool visible, renderer::KVTPassID pass) const override {
    if (sprite.GLPending()) {
      if (pass == sprite.pass_) sprite.gl_visible_ = visible;
    } else {
      SpriteBackend::SetVisible(sprite, visible, pass);
    }
  }

  bool IsVisible(const SpriteEntity& sprite, renderer::KVTPassID pass) const override {
    if (sprite.GLPending()) return pass == sprite.pass_ && sprite.gl_visible_;
    return SpriteBackend::IsVisible(sprite, pass);
  }

  renderer::BaseEntity* MakeEntity(SpriteEntity& sprite) const override {
    if (!sprite.GLPending()) return sprite.active();
    const reffed_ptr<GLTextureAtlasIcon> icon(gl_icon(sprite));
    reffed_ptr<GLSpriteEntity> gl(
        new GLSpriteEntity(icon, sprite.gl_offset_, sprite.pass_, sprite.name()), kAdoptReference);
    gl->set_alpha(sprite.gl_alpha_);
    gl->SetVisible(sprite.gl_visible_, sprite.pass_);
    // The GL sprite takes each use the sprite holds, as if it had had it from the start.
    for (int32_t taken = 0; taken < sprite.use_count(); ++taken) {
      if (gl->UsingRef()) continue;
      while (taken-- > 0) gl->UsingUnref();
      return nullptr;
    }
    sprite.backend_.reset(gl.get());
    sprite.backend_kind_ = SpriteEntity::kGLSpriteBackend;
    if (sprite.gl_texture_used_) {
      sprite.gl_texture_used_ = false;
      icon->texture_state()->UsingUnref();
    }
    return sprite.active();
  }

  std::array<float, 20> Quad(const SpriteEntity& sprite) const override {
    if (sprite.GLPending()) {
      if (gl_icon(sprite)->texture_state() == nullptr) return {};
      return GLSpriteEntity::QuadOf(*gl_icon(sprite), sprite.gl_offset_);
    }
    if (gl_sprite_entity(sprite) != nullptr) return gl_sprite_entity(sprite)->quad();
    return {};
  }

  float Alpha(const SpriteEntity& sprite) const override {
    if (sprite.GLPending()) return sprite.gl_alpha_;
    if (gl_sprite_entity(sprite) != nullptr) return gl_sprite_entity(sprite)->alpha();
    return 1;
  }

  renderer::RunKey RunKey(const SpriteEntity& sprite) const override {
    static const char kGLKind = 0, kPlacedGLKind = 0;
    renderer::TextureState* texture = sprite.gl_texture_state();
    if (texture == nullptr) return {};
    return {sprite.placed_ ? &kPlacedGLKind : &kGLKind, texture, nullptr};
  }

  void DrawRun(const SpriteEntity& /*sprite*/, renderer::EntityRenderer* renderer,
               renderer::RenderBin* bin, renderer::KVTPassID pass, renderer::BaseEntity* const* run,
               size_t count, std::unique_ptr<renderer::RunStreams>* streams) const override {
    DrawGLSpriteRun(renderer, bin, pass, run, count, streams);
  }

  // What the sprite's backend_ holds; null when it holds another.
  static GLTextureAtlasIcon* gl_icon(const SpriteEntity& sprite) {
    return sprite.backend_kind_ == SpriteEntity::kGLIconBackend
               ? static_cast<GLTextureAtlasIcon*>(sprite.backend_.get())
               : nullptr;
  }
  static GLSpriteEntity* gl_sprite_entity(const SpriteEntity& sprite) {
    return sprite.backend_kind_ == SpriteEntity::kGLSpriteBackend
               ? static_cast<GLSpriteEntity*>(sprite.backend_.get())
               : nullptr;
  }
};

const SpriteBackend& GLSpriteBackendPart() {
  static const GLSpriteBackend part;
  return part;
}

reffed_ptr<GLSpriteEntity> SpriteEntity::gl_sprite() {
  MakeGLSprite();
  return reffed_ptr<GLSpriteEntity>(GLSpriteBackend::gl_sprite_entity(*this));
}

renderer::TextureState* SpriteEntity::gl_texture_state() const {
  if (GLPending()) return GLSpriteBackend::gl_icon(*this)->texture_state().get();
  GLSpriteEntity* gl = GLSpriteBackend::gl_sprite_entity(*this);
  return gl != nullptr ? gl->texture_state() : nullptr;
}

}  // namespace kvtcore::vector
