#include "Vector/markup/sprite_entity.h"

#include "Vector/base/Metal/metal_sprite_builders.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/sprite_quad.h"
#include "Vector/markup/sprite_run.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "base/class_name.h"
#include "base/report_error.h"
#include "platform/metal/texture.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <atomic>
#include <cmath>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace sprite_entity {

const KVTMetalSharedResources* MetalResourcesOf(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  return resources->sharedResources()->metalResources().get();
}

bool IsArrayTexture(const MetalTextureAtlasElement& element) {
  return element.texture() != nullptr && element.texture()->texture() != nullptr &&
         element.texture()->texture()->arrayLength() >= 2;
}

float ContentWidth(const MetalTextureAtlasElement& element) {
  return static_cast<float>(element.region().width - 2 * element.horizontal_padding());
}

// 1 / the content width, so that the quad is one unit wide; 1 for an empty image.
float UnitScale(const MetalTextureAtlasElement& element) {
  const float width = ContentWidth(element);
  return width > 0 ? 1 / width : 1;
}

}  // namespace sprite_entity

// ----- GLSpriteEntity

namespace {

// Serials and versions of sprites come from one counter, so no two sprites share either.
uint64_t NextSpriteVersion() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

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

// ----- SpriteEntity

SpriteEntity::SpriteEntity(const reffed_ptr<TextureAtlasElement>& element,
                           std::shared_ptr<KVTEntityResources> resources,
                           const math::Vector2f& offset, renderer::KVTPassID pass,
                           const std::string& name)
    : pass_(pass), element_(element), run_serial_(NextSpriteVersion()), run_version_(run_serial_) {
  MarkDrawsInRuns();
  set_name(name);
  if (element_ != nullptr && element_->metal_element() != nullptr) {
    backend_.reset(new MetalData, kAdoptReference);
    backend_kind_ = kMetalBackend;
    metal()->resources = std::move(resources);
    const MetalTextureAtlasElement& metal = *element_->metal_element();
    const KVTMetalSharedResources* shared = MetalResources();
    if (shared != nullptr) {
      metal_entity_ =
          CreateSpriteEntityFromAtlas(*shared, metal, {-offset.x, -offset.y},
                                      sprite_entity::UnitScale(metal), true, pass_, name);
      const bool array = sprite_entity::IsArrayTexture(metal);
      const auto pipeline = array ? shared->arrayTexturedFadePipelineRenderState()
                                  : shared->texturedFadePipelineRenderState();
      if (pipeline != nullptr) metal_entity_->SetRenderState(pipeline, pass_);
    } else {
      // Without Metal resources there is nothing to draw with: an entity with no pipeline.
      metal_entity_ =
          reffed_ptr<renderer::MetalEntity>(new renderer::MetalEntity(), kAdoptReference);
    }
    metal_entity_->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f),
                                   pass_);
    metal_entity_->set_name(name);
    SetMetalQuad(metal, offset);
  } else if (element_ != nullptr && element_->gl_icon() != nullptr) {
    // The GL sprite waits until it is needed; an icon it could not draw is reported now, as
    // the GL sprite would have.
    backend_.reset(element_->gl_icon().get());
    backend_kind_ = kGLIconBackend;
    gl_offset_ = offset;
    GLSpriteEntity::CanShow(gl_icon());
  }
}

SpriteEntity::~SpriteEntity() = default;

renderer::BaseEntity* SpriteEntity::active() const {
  if (metal_entity_ != nullptr) return metal_entity_.get();
  return gl_sprite_entity();
}

SpriteEntity::MetalData* SpriteEntity::metal() const {
  return backend_kind_ == kMetalBackend ? static_cast<MetalData*>(backend_.get()) : nullptr;
}

GLTextureAtlasIcon* SpriteEntity::gl_icon() const {
  return backend_kind_ == kGLIconBackend ? static_cast<GLTextureAtlasIcon*>(backend_.get())
                                         : nullptr;
}

GLSpriteEntity* SpriteEntity::gl_sprite_entity() const {
  return backend_kind_ == kGLSpriteBackend ? static_cast<GLSpriteEntity*>(backend_.get()) : nullptr;
}

void SpriteEntity::SwitchSprite(const reffed_ptr<TextureAtlasElement>& element,
                                const math::Vector2f& offset) {
  element_ = element;
  if (element == nullptr) return;
  if (metal_entity_ != nullptr && element->metal_element() != nullptr) {
    const KVTMetalSharedResources* shared = MetalResources();
    if (shared == nullptr) return;
    const MetalTextureAtlasElement& metal = *element->metal_element();
    using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
    std::vector<Binding> fragment;
    if (const auto old = std::dynamic_pointer_cast<renderer::MetalBufferRenderState>(
            metal_entity_->RenderState(renderer::MetalRenderState::kBuffers, pass_));
        old != nullptr) {
      fragment = old->fragment_bindings();
    }
    metal_entity_->SetRenderState(
        std::make_shared<renderer::MetalBufferRenderState>(
            std::vector<Binding>{
                {CreateSpriteVertexBufferFromAtlas(*shared, metal, {-offset.x, -offset.y},
                                                   sprite_entity::UnitScale(metal)),
                 0, 0}},
            std::move(fragment)),
        pass_);
    // A new element may lie in another texture of the atlas.
    if (metal.texture() != nullptr) {
      metal_entity_->SetRenderState(
          std::make_shared<renderer::MetalTextureRenderState>(metal.texture()), pass_);
    }
    SetMetalQuad(metal, offset);
  } else if (gl_sprite_entity() != nullptr && element->gl_icon() != nullptr) {
    gl_sprite_entity()->SwitchSprite(element->gl_icon(), offset);
  } else if (GLPending() && element->gl_icon() != nullptr) {
    // As the GL sprite switches: an icon it cannot draw leaves the one shown, and in use the
    // new texture's use is taken before the old one's goes.
    const reffed_ptr<GLTextureAtlasIcon>& icon = element->gl_icon();
    if (GLSpriteEntity::CanShow(icon.get())) {
      if (use_count() >= 1 &&
          (!gl_texture_used_ || icon->texture_state() != gl_icon()->texture_state())) {
        const bool used = icon->texture_state()->UsingRef();
        if (gl_texture_used_) gl_icon()->texture_state()->UsingUnref();
        gl_texture_used_ = used;
      }
      backend_.reset(icon.get());
      gl_offset_ = offset;
    }
  }
  Changed();
}

void SpriteEntity::set_alpha(float alpha) {
  if (metal_entity_ != nullptr) {
    if (auto fade = std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(
            metal_entity_->UniformState(pass_))) {
      fade->fade = alpha;
    }
    if (alpha == metal()->alpha) return;
    metal()->alpha = alpha;
  } else if (gl_sprite_entity() != nullptr) {
    if (alpha == gl_sprite_entity()->alpha()) return;
    gl_sprite_entity()->set_alpha(alpha);
  } else if (GLPending()) {
    if (alpha == gl_alpha_) return;
    gl_alpha_ = alpha;
  }
  Changed();
}

void SpriteEntity::SetPlacement(const SpritePlacement& placement) {
  if (placed_ && placement_ == placement) return;
  placement_ = placement;
  placed_ = true;
  Changed();
}

void SpriteEntity::Changed() {
  run_version_ = NextSpriteVersion();
  if (draw_changes_ != nullptr) draw_changes_->Moved();
}

math::Matrix4f SpriteEntity::TransformForLocation(const model::Point2D& location,
                                                  const math::Vector2f& scale, float size_px,
                                                  double rotation,
                                                  const reffed_ptr<Camera>& camera) {
  if (camera == nullptr) return math::Matrix4f::Identity();
  const float k = 1.0f / camera->eye_offset().z;
  const model::Point2D target = camera->look_at_target();
  const model::Point2D d = model::Point2D(static_cast<int32_t>(static_cast<uint32_t>(location.x()) -
                                                               static_cast<uint32_t>(target.x())),
                                          static_cast<int32_t>(static_cast<uint32_t>(location.y()) -
                                                               static_cast<uint32_t>(target.y())))
                               .wrapXToWorldBounds();
  const float s = k * camera->GetModelSize(1, camera->target_distance()) * size_px;
  math::Matrix4f m = math::Matrix4f::Identity();
  m.columns[0][0] = s * scale.x;
  m.columns[1][1] = s * scale.y;
  m.columns[2][2] = s;
  m.columns[3][0] = k * static_cast<float>(d.x());
  m.columns[3][1] = k * static_cast<float>(d.y());
  // Counter-clockwise about z.
  const float c = static_cast<float>(std::cos(rotation));
  const float sn = static_cast<float>(std::sin(rotation));
  math::Matrix4f r = math::Matrix4f::Identity();
  r.columns[0][0] = c;
  r.columns[0][1] = sn;
  r.columns[1][0] = -sn;
  r.columns[1][1] = c;
  return m * r;
}

bool SpriteEntity::UsingRef() {
  if (!BaseEntity::UsingRef()) return false;
  if (active() != nullptr && !active()->UsingRef()) {
    BaseEntity::UsingUnref();
    return false;
  }
  return true;
}

void SpriteEntity::UsingUnref() {
  BaseEntity::UsingUnref();
  if (active() != nullptr) active()->UsingUnref();
}

bool SpriteEntity::WillStartUsingResource() {
  if (!GLPending() || gl_icon()->texture_state() == nullptr) {
    return BaseEntity::WillStartUsingResource();
  }
  // A texture that cannot be had refuses the sprite, as the GL sprite's texture slot would.
  gl_texture_used_ = gl_icon()->texture_state()->UsingRef();
  return gl_texture_used_;
}

void SpriteEntity::DidStopUsingResource() {
  if (gl_texture_used_) {
    gl_texture_used_ = false;
    gl_icon()->texture_state()->UsingUnref();
  }
  BaseEntity::DidStopUsingResource();
}

renderer::BaseEntity* SpriteEntity::MakeGLSprite() {
  if (!GLPending()) return active();
  const reffed_ptr<GLTextureAtlasIcon> icon(gl_icon());
  reffed_ptr<GLSpriteEntity> gl(new GLSpriteEntity(icon, gl_offset_, pass_, name()),
                                kAdoptReference);
  gl->set_alpha(gl_alpha_);
  gl->SetVisible(gl_visible_, pass_);
  // The GL sprite takes each use the sprite holds, as if it had had it from the start.
  for (int32_t taken = 0; taken < use_count(); ++taken) {
    if (gl->UsingRef()) continue;
    while (taken-- > 0) gl->UsingUnref();
    return nullptr;
  }
  backend_.reset(gl.get());
  backend_kind_ = kGLSpriteBackend;
  if (gl_texture_used_) {
    gl_texture_used_ = false;
    icon->texture_state()->UsingUnref();
  }
  return active();
}

reffed_ptr<GLSpriteEntity> SpriteEntity::gl_sprite() {
  MakeGLSprite();
  return reffed_ptr<GLSpriteEntity>(gl_sprite_entity());
}

renderer::TextureState* SpriteEntity::gl_texture_state() const {
  if (GLPending()) return gl_icon()->texture_state().get();
  return gl_sprite_entity() != nullptr ? gl_sprite_entity()->texture_state() : nullptr;
}

std::vector<renderer::KVTPassID> SpriteEntity::GetPasses() const {
  if (GLPending()) return {pass_};
  return active() != nullptr ? active()->GetPasses() : std::vector<renderer::KVTPassID>{};
}

bool SpriteEntity::ShouldDraw(renderer::KVTPassID pass) const {
  if (GLPending()) return pass == pass_ && gl_visible_ && gl_icon()->texture_state() != nullptr;
  return active() != nullptr && active()->ShouldDraw(pass);
}

void SpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass) {
  if (MakeGLSprite() == nullptr) return;
  if (placed_) {
    // A placed sprite drawn alone is laid out here, for the camera it draws with.
    const auto* camera = dynamic_cast<const Camera*>(bin->camera().get());
    if (camera == nullptr) return;
    active()->SetTransform(PlacedTransform(placement_, PlacementFrame(*camera), *camera));
  }
  active()->Draw(renderer, bin, pass);
}

void SpriteEntity::SetMetalQuad(const MetalTextureAtlasElement& element,
                                const math::Vector2f& offset) {
  const std::array<renderer::TexturedVertex, 4> quad =
      SpriteQuadFromAtlas(element, {-offset.x, -offset.y}, sprite_entity::UnitScale(element));
  for (size_t i = 0; i < quad.size(); ++i) {
    metal()->quad[i * 5 + 0] = quad[i].x;
    metal()->quad[i * 5 + 1] = quad[i].y;
    metal()->quad[i * 5 + 2] = 0;
    metal()->quad[i * 5 + 3] = quad[i].u;
    metal()->quad[i * 5 + 4] = quad[i].v;
  }
}

const KVTMetalSharedResources* SpriteEntity::MetalResources() const {
  return metal() != nullptr ? sprite_entity::MetalResourcesOf(metal()->resources.get()) : nullptr;
}

std::array<float, 20> SpriteEntity::run_quad() const {
  if (GLPending()) {
    if (gl_icon()->texture_state() == nullptr) return {};
    return GLSpriteEntity::QuadOf(*gl_icon(), gl_offset_);
  }
  if (gl_sprite_entity() != nullptr) return gl_sprite_entity()->quad();
  return metal() != nullptr ? metal()->quad : std::array<float, 20>{};
}

float SpriteEntity::run_alpha() const {
  if (GLPending()) return gl_alpha_;
  if (gl_sprite_entity() != nullptr) return gl_sprite_entity()->alpha();
  return metal() != nullptr ? metal()->alpha : 1;
}

renderer::RunKey SpriteEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // Sprites drawn in the screen plane keep their own pixel alignment: they draw alone (a GL
  // sprite without its GL sprite is not drawn there).
  if (pass != pass_) return {};
  if (!GLPending() && (active() == nullptr || active()->DrawsInScreenPlane())) return {};
  // Placed sprites and those their owners transform draw in runs of their own kinds.
  static const char kGLKind = 0, kMetalKind = 0, kPlacedGLKind = 0, kPlacedMetalKind = 0;
  const bool placed = placed_;
  if (IsGL()) {
    renderer::TextureState* texture = gl_texture_state();
    if (texture == nullptr) return {};
    return {placed ? &kPlacedGLKind : &kGLKind, texture, nullptr};
  }
  const MetalTextureAtlasElement* metal =
      element_ != nullptr ? element_->metal_element().get() : nullptr;
  if (metal_entity_ == nullptr || metal == nullptr || sprite_entity::IsArrayTexture(*metal) ||
      MetalResources() == nullptr) {
    return {};
  }
  if (metal->texture() == nullptr) return {};
  return {placed ? &kPlacedMetalKind : &kMetalKind, metal->texture().get(), nullptr};
}

void SpriteEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                           renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                           std::unique_ptr<renderer::RunStreams>* streams) {
  // Equal keys: every member is a sprite of this back end and texture.
  if (IsGL()) {
    DrawGLSpriteRun(renderer, bin, pass, run, count, streams);
  } else {
    DrawMetalSpriteRun(*MetalResources(), renderer, bin, pass, run, count, streams);
  }
}

void SpriteEntity::SetVisible(bool visible, renderer::KVTPassID pass) {
  if (GLPending()) {
    if (pass == pass_) gl_visible_ = visible;
  } else if (active() != nullptr) {
    active()->SetVisible(visible, pass);
  }
  if (draw_changes_ != nullptr) draw_changes_->Moved();
}

bool SpriteEntity::IsVisible(renderer::KVTPassID pass) const {
  if (GLPending()) return pass == pass_ && gl_visible_;
  return active() != nullptr && active()->IsVisible(pass);
}

void SpriteEntity::SetTransform(const math::Matrix4f& transform) {
  if (MakeGLSprite() != nullptr) active()->SetTransform(transform);
  // A placed sprite's run never reads it.
  if (!placed_) Changed();
}

math::Matrix4f SpriteEntity::Transform() const {
  return active() != nullptr ? active()->Transform() : math::Matrix4f::Identity();
}

bool SpriteEntity::DrawsInScreenPlane() const {
  return active() != nullptr && active()->DrawsInScreenPlane();
}

void SpriteEntity::SetDrawsInScreenPlane(bool draws) {
  // A GL sprite without its GL sprite draws off the screen plane already.
  if ((draws || !GLPending()) && MakeGLSprite() != nullptr) active()->SetDrawsInScreenPlane(draws);
  Changed();
}

bool SpriteEntity::PixelAlignsInScreenPlane() const {
  return active() != nullptr && active()->PixelAlignsInScreenPlane();
}

void SpriteEntity::SetPixelAlignsInScreenPlane(bool aligns) {
  if (active() != nullptr) active()->SetPixelAlignsInScreenPlane(aligns);
}

std::string SpriteEntity::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

}  // namespace kvtcore::vector
