/*
 * Drives the text batch with fake labels, frame by frame, and checks which sub-batches exist and
 * how many vertices their entities would draw. Each quad counts as six vertices, so the expected
 * numbers follow from the quad counts given to MakeGroup. The capacity case runs on GL and Metal,
 * the others on GL alone. The last case goes through LabelRenderer to see a label change batches.
 */
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/labeling/feature_labeler/fake_render_label_test_util.h"
#include "Vector/labeling/feature_labeler/gl_label_text_batch.h"
#include "Vector/labeling/feature_labeler/label_renderer.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/render_bin.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace gl_label_text_batch_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::GLLabelTextBatch;
using kvtcore::vector::SameTextureGlyphBatch;
using kvtcore::vector::testing::FakeLabel;
using Group = reffed_ptr<kvtcore::vector::text::RenderableGlyphGroup>;

// Quads are resized but not filled in, since the tests count vertices and don't look at positions.
// Groups built on the same texture can share a sub-batch.
Group MakeGroup(const reffed_ptr<kvtcore::renderer::TextureState>& texture, size_t quads) {
  reffed_ptr<kvtcore::vector::text::TextureAtlasGlyph> glyph(
      new kvtcore::vector::text::TextureAtlasGlyph(texture, kvtcore::vector::TextureAtlasRegion{},
                                                   {{0, 0}, {10, 12}}),
      kAdoptReference);
  Group group(new kvtcore::vector::text::RenderableGlyphGroup(*glyph), kAdoptReference);
  group->quads().resize(quads);
  return group;
}

// The group goes in as strokes and the outline list stays empty, which is why the checks look at
// stroke sub-batches. The label refers to the caller's group, so a test can change its quads
// later.
std::shared_ptr<FakeLabel> TextLabel(const void* id, const Group& group) {
  auto label = std::make_shared<FakeLabel>(id);
  label->texts.push_back({0, {group}, {}});
  return label;
}

// The vertices the entity of the only stroke sub-batch draws.
int DrawnVertices(const GLLabelTextBatch& batch) {
  // Requiring exactly one sub-batch makes each call also a check that no stale or extra one
  // remains.
  REQUIRE(batch.stroke_subbatches().subbatches().size() == 1);
  auto* entity = batch.EntityFor(*batch.stroke_subbatches().subbatches().begin()->second);
  REQUIRE(entity != nullptr);
  // The entity's type tells the back end apart. Both branches read pass 24, the strokes pass these
  // tests give their batches.
  if (auto* gl = dynamic_cast<kvtcore::renderer::GLEntity*>(entity)) {
    // The cast relies on the GL sub-batch entity having set a VertexArrayObject as its vertex data
    // for this pass.
    auto* array = static_cast<kvtcore::renderer::VertexArrayObject*>(gl->GetVertexData(24).get());
    return array->rendered_element_count();
  }
  auto* metal = dynamic_cast<kvtcore::renderer::MetalEntity*>(entity);
  REQUIRE(metal != nullptr);
  return static_cast<int>(metal->DrawRange(24).length);
}

TEST_CASE("a 301-quad glyph group gets a sub-batch of its own and draws its first 300") {
  // The addresses serve as ids, so the two labels differ although both values are 0.
  static const int kA = 0, kB = 0;
  auto run = [](kvtcore::renderer::EntityRenderer& renderer,
                std::shared_ptr<KVTEntityResources> resources) {
    reffed_ptr<kvtcore::renderer::TextureState> texture(new kvtcore::renderer::TextureState(0u),
                                                        kAdoptReference);
    reffed_ptr<GLLabelTextBatch> batch(new GLLabelTextBatch(resources, 24, 23, false),
                                       kAdoptReference);
    auto big = TextLabel(&kA, MakeGroup(texture, 301));
    batch->AddLabel(big);
    CHECK(big->text_in_batch());
    CHECK(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));
    // 300 quads of 6 vertices make 1800; the 301st quad adds nothing.
    CHECK(DrawnVertices(*batch) == 1800);

    // A second label of the same texture cannot join the full sub-batch.
    auto small = TextLabel(&kB, MakeGroup(texture, 2));
    batch->AddLabel(small);
    batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr);
    CHECK(batch->stroke_subbatches().subbatches().size() == 2);

    // Leaving empties the big one's sub-batch, which loses its entity at the next frame.
    CHECK(batch->RemoveLabel(big));
    // The flag drops at once, while the glyphs stay filed until the PrepareToDraw below.
    CHECK_FALSE(big->text_in_batch());
    CHECK(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));
    // Only the small label's 2 quads remain, giving 2 * 6 = 12 vertices.
    CHECK(DrawnVertices(*batch) == 12);
  };
  SUBCASE("GL") {
    // Declared before the renderer so that the context is destroyed after it; the batch is local
    // to the lambda and goes earlier still.
    kvtcore::renderer::GLTestContext gl;
    kvtcore::renderer::EntityRenderer renderer;
    // The resources may be null here because the batch passes them only to the Metal entity
    // factory.
    run(renderer, nullptr);
  }
  SUBCASE("Metal") {
    kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
        std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
    auto resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    // Stops the case before the pointer is dereferenced for the command queue.
    REQUIRE(resources != nullptr);
    auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(
        resources->sharedResources()->metalResources()->commandQueue());
    kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, {});
    run(renderer, resources);
  }
}

TEST_CASE("a label's text moves to the fading batch when its alpha drops below 1") {
  kvtcore::renderer::GLTestContext gl;
  kvtcore::renderer::EntityRenderer entity_renderer;
  reffed_ptr<kvtcore::renderer::TextureState> texture(new kvtcore::renderer::TextureState(0u),
                                                      kAdoptReference);
  // The two batches differ only in the fade argument, so their different answers below come from
  // the label's alpha.
  reffed_ptr<GLLabelTextBatch> opaque(new GLLabelTextBatch(nullptr, 24, 23, false),
                                      kAdoptReference);
  reffed_ptr<GLLabelTextBatch> fading(new GLLabelTextBatch(nullptr, 24, 23, true), kAdoptReference);
  static const int kId = 0;
  auto label = TextLabel(&kId, MakeGroup(texture, 3));
  CHECK(opaque->CanRenderLabel(*label));
  label->alpha = 0.5f;
  CHECK_FALSE(opaque->CanRenderLabel(*label));
  CHECK(fading->CanRenderLabel(*label));

  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*set_up)(FakeLabel&);
  };
  const Case rejected[] = {
      {"an image label", [](FakeLabel& l) { l.type = FakeLabel::kImageLabel; }},
      {"an element animation", [](FakeLabel& l) { l.animation = 1; }},
      {"no texts", [](FakeLabel& l) { l.texts.clear(); }},
      {"a point label lying in the map plane", [](FakeLabel& l) { l.map_plane = true; }},
  };
  for (const Case& c : rejected) {
    CAPTURE(c.what);
    // A fresh label for each row keeps one row's change from causing the next row's rejection. The
    // fading batch is asked so that alpha plays no part.
    auto other = TextLabel(&kId, MakeGroup(texture, 1));
    c.set_up(*other);
    CHECK_FALSE(fading->CanRenderLabel(*other));
  }
}

// A GL context and renderer, one atlas texture and an opaque text batch on passes 24 and 23.
struct OpaqueBatchScene {
  // Members are destroyed in reverse order, so the batch goes first and the GL context last. The
  // tests unpack the scene by position, so reordering the fields would change what their names
  // refer to.
  kvtcore::renderer::GLTestContext gl;
  kvtcore::renderer::EntityRenderer renderer;
  reffed_ptr<kvtcore::renderer::TextureState> texture{new kvtcore::renderer::TextureState(0u),
                                                      kAdoptReference};
  reffed_ptr<GLLabelTextBatch> batch{new GLLabelTextBatch(nullptr, 24, 23, false), kAdoptReference};
};

TEST_CASE("a changed glyph group rewrites its quads; a changed text re-adds the label") {
  OpaqueBatchScene scene;
  auto& [gl, renderer, texture, batch] = scene;
  static const int kId = 0;
  // Kept in a variable so the test can alter the quads after the batch has taken the label.
  const Group group = MakeGroup(texture, 2);
  auto label = TextLabel(&kId, group);
  batch->AddLabel(label);
  batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr);
  // The address is remembered to show later that a rewrite keeps the same sub-batch.
  const SameTextureGlyphBatch* first =
      batch->stroke_subbatches().subbatches().begin()->second.get();
  // With nothing queued, no text changed and the camera still, the frame reports no change.
  CHECK_FALSE(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));

  group->quads().resize(4);
  // The new revision marks the resized quads as changed, so the next frame rewrites them: 4 * 6 =
  // 24 vertices.
  group->increment_quads_revision();
  CHECK(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));
  CHECK(batch->stroke_subbatches().subbatches().begin()->second.get() == first);
  CHECK(DrawnVertices(*batch) == 24);

  // A second text changes the text count, so the label is re-added. Its texture is the same, so
  // both groups share one sub-batch: (4 + 1) * 6 = 30 vertices.
  label->texts.push_back({0, {MakeGroup(texture, 1)}, {}});
  CHECK(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));
  CHECK(DrawnVertices(*batch) == 30);
}

TEST_CASE("a label that stops offering texts leaves none of its glyphs behind") {
  OpaqueBatchScene scene;
  auto& [gl, renderer, texture, batch] = scene;
  static const int kId = 0;
  auto label = TextLabel(&kId, MakeGroup(texture, 2));
  batch->AddLabel(label);
  batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr);
  REQUIRE(batch->stroke_subbatches().subbatches().size() == 1);

  // Its texts gone, the label offers no texts object at all; the sub-batch must still let go of
  // its glyphs, or it would draw them from the label after the label is gone.
  label->texts.clear();
  // Without texts the label fails CanRenderLabel and is queued for removal. Its groups are found
  // through the pointer stored when they were filed.
  batch->RemoveNonRenderableLabels();
  CHECK_FALSE(label->text_in_batch());
  CHECK(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));
  CHECK(batch->stroke_subbatches().subbatches().empty());

  // Taken again, it goes when a frame finds it without texts, and draws its own text again.
  label->texts.push_back({0, {MakeGroup(texture, 1)}, {}});
  batch->AddLabel(label);
  batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr);
  // This time nothing calls RemoveNonRenderableLabels, so PrepareToDraw itself must notice the
  // missing texts, drop the glyphs and clear the flag.
  label->texts.clear();
  CHECK(batch->PrepareToDraw(&renderer, nullptr, false, 0, nullptr));
  CHECK(batch->stroke_subbatches().subbatches().empty());
  CHECK_FALSE(label->text_in_batch());
}

TEST_CASE(
    "the label renderer sends opaque texts to its first text batch and fading ones to its second") {
  kvtcore::renderer::GLTestContext gl;
  kvtcore::renderer::EntityRenderer entity_renderer;
  reffed_ptr<kvtcore::renderer::TextureState> texture(new kvtcore::renderer::TextureState(0u),
                                                      kAdoptReference);
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(400, 300, 1, 1), kAdoptReference);
  reffed_ptr<kvtcore::vector::Camera> camera(
      new kvtcore::vector::Camera(
          target, kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 12, 0, 0, 0, 0,
                                                  0.5235987901687622, 0, 0)),
      kAdoptReference);
  kvtcore::vector::LabelRenderer renderer(&entity_renderer, nullptr, camera, nullptr);
  static const int kId = 0;
  auto label = TextLabel(&kId, MakeGroup(texture, 1));
  renderer.AddLabels({label});
  renderer.PrepareToDraw(false, 0, nullptr);
  const auto& batches = renderer.text_batches();
  // Counts the stroke sub-batches of one of the renderer's batches; zero means that no stroke
  // glyphs are held there.
  auto held = [&](size_t i) {
    return static_cast<const GLLabelTextBatch&>(*batches[i])
        .stroke_subbatches()
        .subbatches()
        .size();
  };
  CHECK(label->text_in_batch());
  CHECK(held(0) == 1);
  CHECK(held(1) == 0);
  label->alpha = 0.5f;
  // Two frames are run for the move, since a batch lets go of a removed label's glyphs only in its
  // next PrepareToDraw.
  renderer.PrepareToDraw(false, 0, nullptr);
  renderer.PrepareToDraw(false, 0, nullptr);
  CHECK(label->text_in_batch());
  CHECK(held(0) == 0);
  CHECK(held(1) == 1);
}

}  // namespace gl_label_text_batch_test
