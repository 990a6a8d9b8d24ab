/*
 * Wraps one atlas image in an entity that passes its work to a stateless back-end part, chosen by
 * backend_kind_, or to the entity that part made. A change that alters what a run reads ends in
 * Changed(), which renews the version and moves the owner's shared count. Until a GL sprite has an
 * entity of its own, active() is null; Draw and SetTransform therefore go through MakeGLSprite()
 * first, while the plain queries cope with null.
 */
#include "Vector/markup/sprite_entity.h"

#include "Vector/base/texture_atlas_element.h"
#include "base/class_name.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <atomic>
#include <cmath>

namespace kvtcore::vector {

using KVTx_base::reffed_ptr;

namespace {

// Serials and versions of sprites come from one counter, so no two sprites share either.
uint64_t NextSpriteVersion() {
  // Relaxed order is enough: callers need distinct numbers, not an ordering of other memory. The +
  // 1 makes the first number 1, so 0 is not handed out.
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// ----- SpriteBackend: what both back ends do alike once the entity drawn is made

bool SpriteBackend::WillStartUsingResource(SpriteEntity& sprite) const {
  // Naming BaseEntity turns off virtual dispatch. A plain call would reach SpriteEntity's
  // override, which forwards back here, and recurse without end.
  return sprite.BaseEntity::WillStartUsingResource();
}

void SpriteBackend::DidStopUsingResource(SpriteEntity& sprite) const {
  sprite.BaseEntity::DidStopUsingResource();
}

std::vector<renderer::KVTPassID> SpriteBackend::GetPasses(const SpriteEntity& sprite) const {
  return sprite.active() != nullptr ? sprite.active()->GetPasses()
                                    : std::vector<renderer::KVTPassID>{};
}

bool SpriteBackend::ShouldDraw(const SpriteEntity& sprite, renderer::KVTPassID pass) const {
  return sprite.active() != nullptr && sprite.active()->ShouldDraw(pass);
}

void SpriteBackend::SetVisible(SpriteEntity& sprite, bool visible, renderer::KVTPassID pass) const {
  if (sprite.active() != nullptr) sprite.active()->SetVisible(visible, pass);
}

bool SpriteBackend::IsVisible(const SpriteEntity& sprite, renderer::KVTPassID pass) const {
  return sprite.active() != nullptr && sprite.active()->IsVisible(pass);
}

// Makes nothing itself: a part that puts off making its entity has to override this.
renderer::BaseEntity* SpriteBackend::MakeEntity(SpriteEntity& sprite) const {
  return sprite.active();
}

// ----- SpriteEntity

SpriteEntity::SpriteEntity(const reffed_ptr<TextureAtlasElement>& element,
                           std::shared_ptr<KVTEntityResources> resources,
                           const math::Vector2f& offset, renderer::KVTPassID pass,
                           const std::string& name)
    : pass_(pass), element_(element), run_serial_(NextSpriteVersion()), run_version_(run_serial_) {
  // run_version_ is initialised from run_serial_, which works only because the header declares
  // run_serial_ first; members are initialised in declaration order.
  MarkDrawsInRuns();
  set_name(name);
  // Metal is asked first. With a null element, or one of neither kind, no part runs: backend_kind_
  // stays kNoBackend, active() is null and the sprite draws nothing.
  if (element_ != nullptr && element_->metal_element() != nullptr) {
    MetalSpriteBackendPart().Make(*this, std::move(resources), offset, name);
  } else if (element_ != nullptr && element_->gl_icon() != nullptr) {
    GLSpriteBackendPart().Make(*this, std::move(resources), offset, name);
  }
}

SpriteEntity::~SpriteEntity() = default;

// The cast holds only for kGLSpriteBackend. Under kGLIconBackend the same backend_ pointer holds
// an icon, which is no entity, so the kind must change together with the pointer.
renderer::BaseEntity* SpriteEntity::active() const {
  if (metal_entity_ != nullptr) return metal_entity_.get();
  return backend_kind_ == kGLSpriteBackend ? static_cast<renderer::BaseEntity*>(backend_.get())
                                           : nullptr;
}

// element_ is replaced whatever follows. A null element, or a switch the back end refuses, returns
// before Changed(), so run_version_ stays as it was.
void SpriteEntity::SwitchSprite(const reffed_ptr<TextureAtlasElement>& element,
                                const math::Vector2f& offset) {
  element_ = element;
  if (element == nullptr) return;
  if (!backend().Switch(*this, *element, offset)) return;
  Changed();
}

void SpriteEntity::set_alpha(float alpha) {
  if (!backend().SetAlpha(*this, alpha)) return;
  Changed();
}

void SpriteEntity::SetPlacement(const SpritePlacement& placement) {
  // placed_ is tested too, so that a first placement equal to the default placement_ still takes
  // effect.
  if (placed_ && placement_ == placement) return;
  placement_ = placement;
  placed_ = true;
  Changed();
}

// Takes a fresh number from the shared counter instead of adding one to its own, which could land
// on another sprite's version.
void SpriteEntity::Changed() {
  run_version_ = NextSpriteVersion();
  if (draw_changes_ != nullptr) draw_changes_->Moved();
}

// Works in eye heights: k turns world units into them, so the eye's z must not be 0. A null camera
// gives the identity.
math::Matrix4f SpriteEntity::TransformForLocation(const model::Point2D& location,
                                                  const math::Vector2f& scale, float size_px,
                                                  double rotation,
                                                  const reffed_ptr<Camera>& camera) {
  if (camera == nullptr) return math::Matrix4f::Identity();
  const float k = 1.0f / camera->eye_offset().z;
  const model::Point2D target = camera->look_at_target();
  // Subtracts as unsigned because a signed difference could overflow, which is undefined. For x =
  // 2000000000 and a target of -2000000000 the difference 4000000000 becomes -294967296 as int32.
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
  // r applies first, so a scale with unequal parts stretches along the map's axes, not the
  // image's. With scale (2, 1) and a quarter turn, the image's y axis ends up twice as long.
  return m * r;
}

// Takes both uses or neither: when the active entity refuses, the sprite's own use is given back
// before reporting failure.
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
  // Balances only if an entity made while the sprite is in use takes over the uses already
  // counted; otherwise it would be released more often than it was used.
  if (active() != nullptr) active()->UsingUnref();
}

bool SpriteEntity::WillStartUsingResource() {
  return backend().WillStartUsingResource(*this);
}

void SpriteEntity::DidStopUsingResource() {
  backend().DidStopUsingResource(*this);
}

std::vector<renderer::KVTPassID> SpriteEntity::GetPasses() const {
  return backend().GetPasses(*this);
}

bool SpriteEntity::ShouldDraw(renderer::KVTPassID pass) const {
  return backend().ShouldDraw(*this, pass);
}

void SpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass) {
  if (MakeGLSprite() == nullptr) return;
  if (placed_) {
    // A placed sprite drawn alone is laid out here, for the camera it draws with.
    const auto* camera = dynamic_cast<const Camera*>(bin->camera().get());
    if (camera == nullptr) return;
    // Set anew at each draw, since the transform depends on the camera. It goes straight to the
    // entity and leaves run_version_ alone, as the placement has not changed.
    active()->SetTransform(PlacedTransform(placement_, PlacementFrame(*camera), *camera));
  }
  active()->Draw(renderer, bin, pass);
}

std::array<float, 20> SpriteEntity::run_quad() const {
  return backend().Quad(*this);
}

float SpriteEntity::run_alpha() const {
  return backend().Alpha(*this);
}

renderer::RunKey SpriteEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // Sprites drawn in the screen plane keep their own pixel alignment: they draw alone (a GL
  // sprite without its GL sprite is not drawn there).
  if (pass != pass_) return {};
  // GLPending() has to be asked first: active() is null for such a sprite as well, yet it does
  // belong in runs.
  if (!GLPending() && (active() == nullptr || active()->DrawsInScreenPlane())) return {};
  // Placed sprites and those their owners transform draw in runs of their own kinds.
  return backend().RunKey(*this);
}

void SpriteEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                           renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                           std::unique_ptr<renderer::RunStreams>* streams) {
  // Equal keys: every member is a sprite of this back end and texture.
  backend().DrawRun(*this, renderer, bin, pass, run, count, streams);
}

void SpriteEntity::SetVisible(bool visible, renderer::KVTPassID pass) {
  backend().SetVisible(*this, visible, pass);
  // Visibility is not part of what a run reads of the sprite, so only the shared count moves and
  // run_version_ stays.
  if (draw_changes_ != nullptr) draw_changes_->Moved();
}

bool SpriteEntity::IsVisible(renderer::KVTPassID pass) const {
  return backend().IsVisible(*this, pass);
}

void SpriteEntity::SetTransform(const math::Matrix4f& transform) {
  // Makes the GL sprite if there is none yet, even for a placed sprite, whose transform the next
  // lone Draw overwrites.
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
  // The screen plane decides whether RunKeyForPass gives a key, so the sprite may have to enter or
  // leave a run.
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
