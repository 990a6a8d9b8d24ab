/*
 * Builds sprites from small hand-made atlas regions and reads back what they would draw: quad
 * corners, pipeline and blend states, use counts and run keys. Two cases take the Metal path
 * through vertex buffers and three the GL path; the last checks the transform that keeps a
 * sprite's pixel size. Two of the GL cases follow a texture's use count as it passes from one
 * holder to the next, so the order of their calls matters. Each GL case declares its context
 * first, so that it outlives the objects made after it.
 */
#include "Vector/base/Metal/metal_sprite_builders.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/markup/gl_sprite_entity.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/metal/buffer.h"
#include "platform/metal/system_default_device.h"
#include "renderer/entity_state.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "renderer/render_target.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

#include <cmath>
#include <cstring>

namespace kvtcore::vector {
namespace sprite_entity_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using math::Vector2f;

// Built on the first call and kept for the whole process, so that the elements made here share one
// device.
std::shared_ptr<KVTMetalSharedResources> MetalShared() {
  static const auto shared =
      renderer::testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kRecording);
  return shared;
}

// Gives each element a texture of its own and places it in the last slice, so 3 slices means index
// 2. The tests count on the content being 2 pixels smaller than the region each way: 10 x 6 holds
// 8 x 4.
std::shared_ptr<MetalTextureAtlasElement> Element(int width, int height, int slices = 1) {
  auto texture = std::make_shared<renderer::MetalTexture>(MetalShared()->device(),
                                                          platform::metal::PixelFormat::kRGBA8Unorm,
                                                          64, 64, slices, false, "sprites");
  TextureAtlasRegion region{16, 8, width, height, {}, {}};
  return std::make_shared<MetalTextureAtlasElement>(nullptr, texture, slices - 1, region, 1, 1,
                                                    "pin", 1.0f);
}

// Copies the four corners out of the entity's only vertex buffer for `pass`. It reads the state at
// the time of the call, so call it again after a switch.
std::vector<renderer::TexturedVertex> Quad(const renderer::MetalEntity& entity,
                                           renderer::KVTPassID pass) {
  auto buffers = std::dynamic_pointer_cast<renderer::MetalBufferRenderState>(
      entity.RenderState(renderer::MetalRenderState::kBuffers, pass));
  REQUIRE(buffers != nullptr);
  REQUIRE(buffers->vertex_bindings().size() == 1);
  const auto& buffer = buffers->vertex_bindings()[0].buffer->buffer();
  std::vector<renderer::TexturedVertex> quad(4);
  // Checked before the copy: a buffer that is too short then fails the test instead of being read
  // past its end.
  REQUIRE(buffer->length() >= sizeof(renderer::TexturedVertex) * 4);
  std::memcpy(quad.data(), buffer->contents(), sizeof(renderer::TexturedVertex) * 4);
  return quad;
}

TEST_CASE("a Metal sprite quad is the image's content, scaled and moved, in strip order") {
  const auto element = Element(10, 6);  // content 8 x 4
  // The builder moves the quad by the offset it is given, scaled: (2, -1) x 0.5 puts the centre at
  // (1, -0.5). 8 x 4 at half size is 4 x 2, so x runs from -1 to 3 and y from -1.5 to 0.5. A
  // sprite's anchor works the other way round: in the next case, 2 pixels right moves the quad
  // left.
  const auto buffer = CreateSpriteVertexBufferFromAtlas(*MetalShared(), *element, {2, -1}, 0.5f);
  REQUIRE(buffer->count() == 4);
  std::vector<renderer::TexturedVertex> quad(4);
  std::memcpy(quad.data(), buffer->buffer()->contents(), sizeof(renderer::TexturedVertex) * 4);
  const Vector2f tl = element->TopLeftTextureCoordinate();
  const Vector2f br = element->BottomRightTextureCoordinate();
  // 4 x 2 around (1, -0.5); the image's top row at the top (y up).
  const renderer::TexturedVertex expected[4] = {{-1, -1.5f, tl.x, br.y},
                                                {3, -1.5f, br.x, br.y},
                                                {-1, 0.5f, tl.x, tl.y},
                                                {3, 0.5f, br.x, tl.y}};
  // Exact comparison is fine: the positions are whole numbers and halves, and the texture
  // coordinates come from the element itself.
  for (int i = 0; i < 4; ++i) {
    CAPTURE(i);
    CHECK(quad[i].x == expected[i].x);
    CHECK(quad[i].y == expected[i].y);
    CHECK(quad[i].u == expected[i].u);
    CHECK(quad[i].v == expected[i].v);
  }
}

TEST_CASE("a Metal sprite draws one unit wide with the fade pipeline, fades, and switches image") {
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
  REQUIRE(shared->metalResources() != nullptr);
  auto resources = KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr);
  const auto metal = shared->metalResources();
  // One slice must pick the plain texture pipeline and several the array one; everything else in
  // the loop has to hold for both.
  for (int slices : {1, 3}) {
    CAPTURE(slices);
    reffed_ptr<TextureAtlasElement> element(new TextureAtlasElement(Element(10, 6, slices)),
                                            kAdoptReference);
    reffed_ptr<SpriteEntity> sprite(new SpriteEntity(element, resources, {2, 0}, 35, "pin"),
                                    kAdoptReference);
    REQUIRE(sprite->metal_entity() != nullptr);
    CHECK(sprite->active_entity() == sprite->metal_entity());
    // Held across the switch below, so the test also relies on SwitchSprite changing this entity
    // in place.
    const renderer::MetalEntity& entity = *sprite->metal_entity();
    CHECK(entity.RenderState(renderer::MetalRenderState::kPipeline, 35) ==
          (slices > 1 ? metal->arrayTexturedFadePipelineRenderState()
                      : metal->texturedFadePipelineRenderState()));
    CHECK(entity.PrimitiveType(35) == platform::metal::PrimitiveType::kTriangleStrip);
    // Content 8 wide: 1 unit; the anchor 2 pixels right of centre lands on the origin.
    const auto quad = Quad(entity, 35);
    // 8 pixels of content make 1 unit, so a pixel is 1/8 and the anchor at 2 moves the quad's
    // middle to -2/8 = -0.25.
    CHECK(quad[1].x - quad[0].x == doctest::Approx(1));
    CHECK((quad[0].x + quad[1].x) / 2 == doctest::Approx(-0.25f));

    auto fade = std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(entity.UniformState(35));
    REQUIRE(fade != nullptr);
    CHECK(fade->fade == 1.0f);
    sprite->set_alpha(0);
    // `fade` was fetched before the call, so this passes only if set_alpha changes the state the
    // entity already has; a replaced state would leave 1 here.
    CHECK(fade->fade == 0.0f);

    // Another image of content 4 x 4: a new quad, the texture-array binding kept.
    const auto before = std::dynamic_pointer_cast<renderer::MetalBufferRenderState>(
        entity.RenderState(renderer::MetalRenderState::kBuffers, 35));
    // Element makes a new texture each time, so `other` differs from the first image in both size
    // and texture.
    reffed_ptr<TextureAtlasElement> other(new TextureAtlasElement(Element(6, 6, slices)),
                                          kAdoptReference);
    sprite->SwitchSprite(other, {0, 0});
    const auto after = std::dynamic_pointer_cast<renderer::MetalBufferRenderState>(
        entity.RenderState(renderer::MetalRenderState::kBuffers, 35));
    REQUIRE(after != nullptr);
    // The buffer state has to be a new object, while the number of fragment bindings stays the
    // same for either slice count.
    CHECK(after != before);
    CHECK(after->fragment_bindings().size() == before->fragment_bindings().size());
    const auto switched = Quad(entity, 35);
    // Corner 3 is top right and corner 0 bottom left. Content of 4 x 4 makes a pixel 1/4 unit, so
    // the quad is 1 high and, with no offset, starts at -0.5.
    CHECK(switched[3].y - switched[0].y == doctest::Approx(1));
    CHECK(switched[0].x == doctest::Approx(-0.5f));
    // The new image lies in another texture: the sprite samples that one from now on.
    const auto textures = std::dynamic_pointer_cast<renderer::MetalTextureRenderState>(
        entity.RenderState(renderer::MetalRenderState::kTextures, 35));
    REQUIRE(textures != nullptr);
    REQUIRE(textures->fragment_bindings().size() == 1);
    CHECK(textures->fragment_bindings()[0].texture == other->metal_element()->texture());
  }
}

TEST_CASE("a GL sprite blends premultiplied, fades through its shader and needs a texture") {
  renderer::GLTestContext context;
  reffed_ptr<renderer::TextureState> texture(new renderer::TextureState(0u), kAdoptReference);
  // The region is 12 x 9 and the icon 10 x 7, so the width check below tells which of the two
  // sizes the sprite uses.
  const TextureAtlasRegion region{0, 0, 12, 9, {}, {}};
  reffed_ptr<GLTextureAtlasIcon> icon(new GLTextureAtlasIcon(10, 7, 1, region, texture, "dot"),
                                      kAdoptReference);
  reffed_ptr<TextureAtlasElement> element(new TextureAtlasElement(icon), kAdoptReference);
  reffed_ptr<SpriteEntity> sprite(new SpriteEntity(element, nullptr, {0.5f, 0.5f}, 4, "dot"),
                                  kAdoptReference);
  // Asking for the GL sprite is what makes it; before this call active_entity() would be null.
  REQUIRE(sprite->gl_sprite() != nullptr);
  CHECK(sprite->active_entity() == sprite->gl_sprite().get());
  GLSpriteEntity& gl = *sprite->gl_sprite();
  CHECK(gl.sprite_width() == 10);
  // It draws, and makes vertex data and pass states of its own only when it draws alone.
  CHECK(gl.ShouldDraw(4));
  // These null checks must come before the ShaderState call further down, which makes the pass
  // states.
  CHECK(gl.GetVertexData(4) == nullptr);
  CHECK(gl.texture_state() == texture.get());
  CHECK(gl.State(renderer::EntityState::kTexture0State, 4) == nullptr);
  CHECK(sprite->GetPasses() == std::vector<renderer::KVTPassID>{4});
  sprite->set_alpha(0.25f);
  // The alpha was set before this state existed, so the new state has to pick it up from the
  // sprite.
  REQUIRE(gl.ShaderState(4) != nullptr);
  CHECK(gl.ShaderState(4)->alpha() == 0.25f);
  CHECK(gl.State(renderer::EntityState::kTexture0State, 4) == texture);
  auto blend = reffed_ptr<renderer::BlendState>(
      dynamic_cast<renderer::BlendState*>(gl.State(renderer::EntityState::kBlendState, 4).get()));
  REQUIRE(blend != nullptr);
  CHECK(blend.get() == GLSpriteEntity::blend_state().get());
  // The colour is already multiplied by its alpha, so it is added as it is: white at alpha 0.25 is
  // stored as 0.25, and over a white ground gives 0.25 + 0.75 = 1.
  CHECK(blend->source() == GL_ONE);
  CHECK(blend->destination() == GL_ONE_MINUS_SRC_ALPHA);
  CHECK(sprite->GetPasses() == std::vector<renderer::KVTPassID>{4});

  // An icon without a texture keeps the entity without geometry, and is reported.
  reffed_ptr<GLTextureAtlasIcon> bare(
      new GLTextureAtlasIcon(10, 7, 1, region, reffed_ptr<renderer::TextureState>(), "bare"),
      kAdoptReference);
  // Has to exist before `blank` is made, because the constructor itself reports.
  renderer::ReportRecorder reports;
  reffed_ptr<GLSpriteEntity> blank(new GLSpriteEntity(bare, {0, 0}, 4, "bare"), kAdoptReference);
  CHECK_FALSE(blank->ShouldDraw(4));
  // Switched to it, a sprite that draws is reported and keeps its icon and quad.
  const std::array<float, 20> quad = gl.quad();
  // The offset differs as well, so a switch that was refused only after moving the quad would show
  // up in the quad check.
  gl.SwitchSprite(bare, {3, 3});
  CHECK(gl.texture_state() == texture.get());
  CHECK(gl.quad() == quad);
  CHECK(gl.ShouldDraw(4));
  const auto messages = reports.messages();
  // One message from the constructor of `blank` and one from the refused switch.
  REQUIRE_MESSAGE(messages.size() == 2, messages);
  for (const std::string& message : messages) {
    CHECK(message.starts_with("Sprite can't update, icon or texture is null"));
  }
}

TEST_CASE("a GL sprite that draws only in runs holds its texture's use and visibility itself") {
  renderer::GLTestContext context;
  const TextureAtlasRegion region{0, 0, 12, 9, {}, {}};
  // Makes a new icon on each call, so two icons can share a texture; that separates changing the
  // icon from changing the texture.
  const auto make_icon = [&region](const reffed_ptr<renderer::TextureState>& texture) {
    return reffed_ptr<GLTextureAtlasIcon>(new GLTextureAtlasIcon(10, 7, 1, region, texture, "dot"),
                                          kAdoptReference);
  };
  reffed_ptr<renderer::TextureState> first(new renderer::TextureState(0u), kAdoptReference);
  reffed_ptr<renderer::TextureState> second(new renderer::TextureState(0u), kAdoptReference);
  reffed_ptr<GLSpriteEntity> gl(new GLSpriteEntity(make_icon(first), {0, 0}, 4, "dot"),
                                kAdoptReference);
  // Hidden and used before it has pass information: the texture's use is the sprite's own.
  gl->SetVisible(false, 4);
  // Showing the sprite in a pass it does not draw in must not undo the hiding in pass 4.
  gl->SetVisible(true, 5);  // no pass of its
  CHECK_FALSE(gl->IsVisible(4));
  CHECK_FALSE(gl->IsVisible(5));
  CHECK_FALSE(gl->ShouldDraw(4));
  REQUIRE(gl->UsingRef());
  CHECK(first->use_count() == 1);
  // Another texture takes over the use; the same one keeps it.
  gl->SwitchSprite(make_icon(second), {0, 0});
  // The old texture's use is given back and the new one's taken in the same switch; a use left on
  // `first` would keep it in use for a sprite that no longer shows it.
  CHECK(first->use_count() == 0);
  CHECK(second->use_count() == 1);
  gl->SwitchSprite(make_icon(second), {1, 0});
  // Another icon on the same texture: the count must end at 1, neither doubled nor dropped.
  CHECK(second->use_count() == 1);
  CHECK_FALSE(gl->has_pass_info());

  // Its first own draw (here its shader state) makes the pass information: the texture and
  // blend slots hold what the sprite held, with one use of the texture, and it stays hidden.
  gl->SetVisible(true, 4);
  // Hidden again just before the pass information is made, so the checks below show that the
  // hidden state is carried over.
  gl->SetVisible(false, 4);
  // This call has a side effect the test needs: has_pass_info() is false before it and true after.
  REQUIRE(gl->ShaderState(4) != nullptr);
  CHECK(gl->has_pass_info());
  CHECK(gl->State(renderer::EntityState::kTexture0State, 4) == second);
  CHECK(gl->State(renderer::EntityState::kBlendState, 4) == GLSpriteEntity::blend_state());
  // 2 would mean that both the sprite and its texture slot hold a use, 0 that the use was lost in
  // the handover.
  CHECK(second->use_count() == 1);
  CHECK_FALSE(gl->IsVisible(4));
  gl->SetVisible(true, 4);
  CHECK(gl->ShouldDraw(4));
  CHECK(gl->GetPasses() == std::vector<renderer::KVTPassID>{4});
  gl->UsingUnref();
  // The single release has to reach the texture through the slot that now holds the use.
  CHECK(second->use_count() == 0);

  // Unused, a sprite's own draw takes no use; used again, the slots take them.
  reffed_ptr<GLSpriteEntity> later(new GLSpriteEntity(make_icon(first), {0, 0}, 4, "dot"),
                                   kAdoptReference);
  // Here the pass information is made while the sprite is not in use, the reverse of the order
  // above, so there is no use to hand over.
  REQUIRE(later->ShaderState(4) != nullptr);
  CHECK(first->use_count() == 0);
  REQUIRE(later->UsingRef());
  CHECK(first->use_count() == 1);
  later->UsingUnref();
  CHECK(first->use_count() == 0);
}

TEST_CASE("a GL sprite drawn only in runs makes its GL sprite when it first needs one") {
  renderer::GLTestContext context;
  const TextureAtlasRegion region{0, 0, 12, 9, {}, {}};
  const auto make_element = [&region](const reffed_ptr<renderer::TextureState>& texture) {
    reffed_ptr<GLTextureAtlasIcon> icon(new GLTextureAtlasIcon(10, 7, 1, region, texture, "dot"),
                                        kAdoptReference);
    return reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(icon), kAdoptReference);
  };
  reffed_ptr<renderer::TextureState> first(new renderer::TextureState(0u), kAdoptReference);
  reffed_ptr<renderer::TextureState> second(new renderer::TextureState(0u), kAdoptReference);
  reffed_ptr<SpriteEntity> sprite(
      new SpriteEntity(make_element(first), nullptr, {1.5f, -2.5f}, 4, "dot"), kAdoptReference);
  // What a run reads, with no GL sprite made.
  CHECK(sprite->active_entity() == nullptr);
  CHECK(sprite->ShouldDraw(4));
  CHECK_FALSE(sprite->ShouldDraw(5));
  CHECK(sprite->GetPasses() == std::vector<renderer::KVTPassID>{4});
  // The key's first part is the texture, which is what groups sprites of one atlas texture in a
  // run.
  CHECK(sprite->RunKeyForPass(4).first == first.get());
  CHECK(sprite->gl_texture_state() == first.get());
  sprite->set_alpha(0.5f);
  CHECK(sprite->run_alpha() == 0.5f);
  sprite->SetVisible(false, 4);
  CHECK_FALSE(sprite->ShouldDraw(4));
  // Turning the screen plane off is already the state of a sprite without a GL sprite, so it must
  // not make one; turning it on would.
  sprite->SetDrawsInScreenPlane(false);
  CHECK(sprite->active_entity() == nullptr);

  // In use, the sprite holds its texture's use; another image's texture takes it over.
  REQUIRE(sprite->UsingRef());
  // Two uses of the sprite still make one use of the texture, which is taken with the first only.
  REQUIRE(sprite->UsingRef());
  CHECK(first->use_count() == 1);
  sprite->SwitchSprite(make_element(second), {0.5f, 0.5f});
  CHECK(first->use_count() == 0);
  CHECK(second->use_count() == 1);
  CHECK(sprite->RunKeyForPass(4).first == second.get());
  // Read before the GL sprite is made, to compare with the quad it makes. The offset (0.5, 0.5)
  // lies on halves, so both ways must round it alike.
  const std::array<float, 20> quad = sprite->run_quad();

  // Made in use, the GL sprite takes every use, shows what the sprite kept and makes the
  // same quad.
  const reffed_ptr<GLSpriteEntity>& gl = sprite->gl_sprite();
  // From here on the sprite forwards to `gl`. The const reference keeps the returned pointer, and
  // so the GL sprite, alive to the end of the test.
  REQUIRE(gl != nullptr);
  CHECK(sprite->active_entity() == gl.get());
  // Both uses the sprite had already counted are handed over; with only one, the two releases
  // below would not balance.
  CHECK(gl->use_count() == 2);
  CHECK(second->use_count() == 1);
  CHECK(gl->texture_state() == second.get());
  CHECK(gl->alpha() == 0.5f);
  CHECK_FALSE(gl->IsVisible(4));
  CHECK(sprite->run_quad() == quad);
  CHECK(gl->quad() == quad);
  CHECK(sprite->run_alpha() == 0.5f);
  sprite->UsingUnref();
  sprite->UsingUnref();
  // Two releases of the sprite bring its GL sprite to 0, and only then is the texture let go.
  CHECK(gl->use_count() == 0);
  CHECK(second->use_count() == 0);

  // An image it cannot draw is reported as it comes, and drawing waits for one it can.
  renderer::ReportRecorder reports;
  reffed_ptr<SpriteEntity> bare(new SpriteEntity(make_element(nullptr), nullptr, {0, 0}, 4, "bare"),
                                kAdoptReference);
  // The report comes from the constructor, before anything asks the sprite to draw.
  CHECK_MESSAGE(reports.messages().size() == 1, reports.messages());
  CHECK_FALSE(bare->ShouldDraw(4));
  // A key without a kind keeps the sprite out of runs; there is no texture it could share.
  CHECK(bare->RunKeyForPass(4).kind == nullptr);
  // The element without a texture did not fix the sprite's state for good: a usable one makes it
  // draw.
  bare->SwitchSprite(make_element(first), {0, 0});
  CHECK(bare->ShouldDraw(4));
  bare->SwitchSprite(make_element(nullptr), {0, 0});
  CHECK_MESSAGE(reports.messages().size() == 2, reports.messages());
  // The refused switch leaves the last usable texture in place, as with a GL sprite switched
  // directly.
  CHECK(bare->gl_texture_state() == first.get());
}

TEST_CASE("a sprite's transform keeps its pixel size, sits at its location and turns with it") {
  reffed_ptr<renderer::RenderTarget> target(new renderer::RenderTarget(800, 600, 1, 1),
                                            kAdoptReference);
  const model::Point2D centre(1 << 20, 1 << 21);
  const CameraPosition position(centre, 15, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  reffed_ptr<Camera> camera(new Camera(target, position), kAdoptReference);
  const float k = 1.0f / camera->eye_offset().z;
  // The expected factor is worked out from the camera as the method does it, for 20 pixels; the
  // checks then show where it ends up in the matrix.
  const float s = k * camera->GetModelSize(1, camera->target_distance()) * 20;

  const math::Matrix4f at_target =
      SpriteEntity::TransformForLocation(centre, {1, 1}, 20, 0, camera);
  CHECK(at_target.columns[0][0] == doctest::Approx(s));
  // At the camera's target the difference is 0, so only the size is left.
  CHECK(at_target.columns[3][0] == doctest::Approx(0));

  const math::Matrix4f turned = SpriteEntity::TransformForLocation(
      model::Point2D(centre.x() + 1000, centre.y()), {2, 1}, 20, M_PI / 2, camera);
  // The image's x axis now points up the map and its y axis west; the scale stretches the
  // map's x, which the turn applied first has handed to the image's y. It sits 1000 units east,
  // in eye heights.
  CHECK(turned.columns[0][0] == doctest::Approx(0).epsilon(1e-6));
  // Each column is where an image axis goes. With scale (2, 1) and a quarter turn, column 0 is (2s
  // x cos, s x sin) = (0, s) and column 1 is (-2s x sin, s x cos) = (-2s, 0).
  CHECK(turned.columns[0][1] == doctest::Approx(s));
  CHECK(turned.columns[1][0] == doctest::Approx(-2 * s));
  // Neither the scale of 2 nor the 20 pixels touches the position: 1000 units stay 1000 x k.
  CHECK(turned.columns[3][0] == doctest::Approx(1000 * k));
}

}  // namespace sprite_entity_test
}  // namespace kvtcore::vector
