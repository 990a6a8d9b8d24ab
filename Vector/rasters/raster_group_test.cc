// Raster groups on both back ends: blending by image and overlay mode, bad bytes, the pooled
// GL textures, and a raster tile drawn offscreen (256 x 256, Mesa's software rasteriser) on GL
// and on the executing Metal device, compared with data/golden/vector/raster_tile_gl.png and
// raster_tile_metal.png within 2 (rewritten with KVT_UPDATE_GOLDENS=1).

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kit_images_test_util.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/kvt_texture_pool.h"
#include "Vector/base/pooled_texture_state.h"
#include "Vector/rasters/raster_group.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "Vector/tiles/KVTRaster.h"
#include "base/report_error.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/system_default_device.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/message.h"
#include "renderer/camera3d.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTTileCoords.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace raster_group_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityState;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::MetalEntity;
using kvtcore::renderer::MetalRenderState;
using kvtcore::vector::FeatureGroup;
using kvtcore::vector::GLVectorMapEntity;
using kvtcore::vector::PooledTextureState;
using kvtcore::vector::RasterGroup;
using kvtcore::vector::ZOrdering;
namespace scene = kvtcore::renderer::testing;

// The initialiser runs during static initialisation, so the software rasteriser is picked before a
// test case here opens a GL context. The bool itself carries no information; it only gives the
// call a place to run.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// The renderer's default bins draw passes 1 and 2.
constexpr kvtcore::renderer::KVTPassID kPass = 1;
// The build supplies the directory as a macro. The golden test appends names that start with a
// slash, so the path needs no trailing one.
const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;

// Passing false picks the GL back end. Callers declare the GLTestContext before the resources, so
// locals unwind in reverse order and the resources go while their context still exists.
std::shared_ptr<KVTEntityResources> GLResources(const GLTestContext& context) {
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
  shared->completeInitialization();
  return KVTEntityResources::initWithSharedResources(
      shared, nullptr, nullptr,
      KVTVectorMapResources::initWithEntityRenderingViewContext(
          context.context(), platform::foundation::Thread::current()),
      nullptr, nullptr);
}

// May give null where the machine has no executing Metal device; callers test for that and end
// with a message instead of a failure.
std::shared_ptr<KVTEntityResources> MetalResources() {
  return kvt_vector_text_entities_testing::MetalResources(
      platform::metal::SystemDeviceKind::kExecuting);
}

// Inline style 0 draws, 1 is all off; style 2 does not exist.
std::shared_ptr<KVTStyleTableInternals> Table() {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  // The order of this list fixes the style indices: off bits 0 are added first and become index 0,
  // off bits 4 become index 1. RasterOf picks a style by that index.
  for (uint8_t off_bits : {0, 4}) {
    auto style = KVTModelStyleBuilder::init();
    // Plane 1 comes back as the third number of the ordering that the CreateGroups test expects,
    // (3, 5, 1, 0, 0, 0).
    style->setZPlane(1);
    style->setOffBits(off_bits);
    builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles({style->style()}));
  }
  return builder->styleTable();
}

// 4 x 4: red, green / blue, white quadrants; RGBA with the white one half transparent when
// `alpha`, else RGB (opaque).
std::string QuadrantsPNG(bool alpha, int width = 4) {
  // In PNG, colour type 6 is RGBA and 2 is RGB, so `alpha` changes both the header and the number
  // of bytes written for a pixel below.
  platform::coregraphics::PNGBuilder png{.width = width, .height = 4, .color_type = alpha ? 6 : 2};
  for (int y = 0; y < 4; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x) {
      // With width 4, x of 0 and 1 is left, and y of 0 and 1 is top. Pixel (3, 1) is therefore top
      // right and green. An odd width gives the extra column to the right half.
      const bool left = x < width / 2, top = y < 2;
      std::vector<uint8_t> pixel = top && left ? std::vector<uint8_t>{230, 40, 40, 255}
                                   : top       ? std::vector<uint8_t>{40, 200, 60, 255}
                                   : left      ? std::vector<uint8_t>{40, 60, 220, 255}
                                               : std::vector<uint8_t>{255, 255, 255, 128};
      // Pixels are built with four bytes, and the RGB case copies just the first three. Dropping
      // the 128 this way leaves the white quadrant opaque.
      row.insert(row.end(), pixel.begin(), pixel.begin() + (alpha ? 4 : 3));
    }
    png.rows.push_back(row);
  }
  return png.Build();
}

// The 1 after `info` matches the raster.encoding=1 that the expected log lines quote. Bytes are
// taken as they come: text that is no image still makes a raster, and the trouble shows only once
// a group is built from it.
std::shared_ptr<KVTRaster> RasterOf(std::string bytes, int32_t style_index = 0) {
  const StyleIndex index{style_index};
  auto info =
      KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, 0, 0, 0, 0, nullptr);
  return KVTRaster::initWithRenderOpInfo(info, 1, std::move(bytes),
                                         KVTModelFeatureStyle::styleWithStyleIndex(&index), 0, {});
}

// Tile 5, 10, 12 is the [5,10,12] of the expected log lines, and its zoom is the second number of
// the ordering. The new group is adopted, not referenced again, so setting the pointer to null
// destroys it. The style table goes in as a raw pointer, so tests keep their shared_ptr to it in
// scope.
reffed_ptr<RasterGroup> Group(const std::vector<std::shared_ptr<KVTRaster>>& rasters,
                              const KVTStyleTableProtocol* table,
                              const std::shared_ptr<KVTEntityResources>& resources, bool overlay) {
  return reffed_ptr<RasterGroup>(new RasterGroup(KVTTileCoords::initWithZoom(5, 10, 12), rasters,
                                                 ZOrdering(0, 5, 1, 0, 0, 0), table, resources,
                                                 kPass, overlay),
                                 kAdoptReference);
}

// Input switches and the expected outcome for one raster. Both back-end tests walk the same table,
// so a change of the blending rule has to hold on GL and on Metal.
struct BlendCase {
  const char* what;
  bool alpha;
  bool overlay;
  bool blends;
};
// `blends` equals alpha or overlay in these rows. The middle row separates the two causes: it
// blends although its pixels are opaque.
const BlendCase kBlendCases[] = {
    {"opaque", false, false, false},
    {"opaque in overlay mode", false, true, true},
    {"with alpha", true, false, true},
};

TEST_CASE(
    "GL rasters blend only with alpha or in overlay mode, premultiplied when the pixels are") {
  kvt_vector_testing::KitImages kit;
  GLTestContext context;
  auto resources = GLResources(context);
  const auto table = Table();
  const auto& shared = resources->sharedResources();
  for (const BlendCase& c : kBlendCases) {
    CAPTURE(c.what);
    auto group = Group({RasterOf(QuadrantsPNG(c.alpha))}, table.get(), resources, c.overlay);
    // Must hold before element 0 is read below, hence REQUIRE, which ends the test case, and not
    // CHECK.
    REQUIRE(group->entities().size() == 1);
    auto* entity = dynamic_cast<GLVectorMapEntity*>(group->entities()[0].get());
    REQUIRE(entity != nullptr);
    CHECK(entity->ordering == ZOrdering(0, 5, 1, 0, 0, 0));
    // Identity, not equality of content: the raster has to use the shared quad and the shared
    // shader from the resources instead of making its own.
    CHECK(entity->GetVertexData(kPass) == resources->resources()->quadVertexData());
    CHECK(entity->State(EntityState::kShaderState, kPass) ==
          resources->resources()->directTextureShader());
    auto texture = entity->State(EntityState::kTexture0State, kPass);
    REQUIRE(dynamic_cast<PooledTextureState*>(texture.get()) != nullptr);
    const auto blend = entity->State(EntityState::kBlendState, kPass);
    // An opaque raster outside overlay mode carries no blend state object at all, so the expected
    // value is null and not some disabled state.
    if (!c.blends) {
      CHECK(blend == nullptr);
    } else {
      // Decoding premultiplies images with alpha; opaque pixels stay as they are.
      CHECK(blend == (c.alpha ? reffed_ptr<EntityState>(shared->premultipliedAlphaBlend())
                              : reffed_ptr<EntityState>(shared->basicBlend())));
    }
  }
}

TEST_CASE("bad raster bytes are logged twice and skipped; the other rasters still draw") {
  kvt_vector_testing::KitImages kit;
  GLTestContext context;
  // Routes engine reports to the system log, where the captures below read them. The hooks outlive
  // the test body unless cleared, so the test ends by installing empty ones.
  KVTInstallEngineReportHooks();
  auto resources = GLResources(context);
  const auto table = Table();
  // One pixel more than the driver's limit, asked for once the context exists. With a limit of
  // 8192 the image would be 8193 wide and 4 high, a valid PNG that cannot become a texture.
  const int over = kvtcore::renderer::GLState::GetMaxTextureSize() + 1;
  // Empty `lines` means that nothing may be logged, except for the wide image, which is told apart
  // by its name and gets a looser check.
  struct Case {
    const char* what;
    std::shared_ptr<KVTRaster> raster;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"not an image",
       RasterOf("not an image"),
       {"Unable to create image (null)", "Failed to decode raster [5,10,12] (raster.encoding=1)"}},
      {"wider than a texture", RasterOf(QuadrantsPNG(false, over)), {}},
      {"all-off style", RasterOf(QuadrantsPNG(false), 1), {}},
      {"missing style", RasterOf(QuadrantsPNG(false), 2), {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A new capture for each case keeps the messages of one case out of the next. It opens before
    // the group is built, because decoding and its logging happen during construction.
    platform::oslog::ScopedCapture log;
    // The bad raster goes first and a good one follows, so a count of 1 shows both that the bad
    // one was dropped and that it did not stop the loop over the rest.
    auto group = Group({c.raster, RasterOf(QuadrantsPNG(true))}, table.get(), resources, false);
    CHECK(group->entities().size() == 1);
    const auto lines = log.messages();
    if (!c.lines.empty()) {
      CHECK(lines == c.lines);
    } else if (std::string(c.what) == "wider than a texture") {
      // Refused before any upload, and logged as a raster that gives no image.
      REQUIRE_FALSE_MESSAGE(lines.empty(), lines);
      // Only the last line is pinned; whatever the image code logs ahead of it for an oversized
      // picture may vary.
      CHECK_MESSAGE(lines.back() == "Failed to decode raster [5,10,12] (raster.encoding=1)", lines);
    } else {
      CHECK_MESSAGE(lines.empty(), lines);
    }
  }
  ::KVTx_base::SetReportHooks({});
}

TEST_CASE("a raster of a shape given back to the pool reuses its texture by the sub-image call") {
  kvt_vector_testing::KitImages kit;
  GLTestContext context;
  auto resources = GLResources(context);
  const auto table = Table();
  // Digs out the GL texture name of the first entity, so two groups can be compared by the texture
  // they draw from. The static casts rely on the GL resources used in this test.
  auto texture_of = [](const reffed_ptr<RasterGroup>& group) {
    auto* entity = static_cast<GLVectorMapEntity*>(group->entities()[0].get());
    return static_cast<kvtcore::renderer::TextureState*>(
               entity->State(EntityState::kTexture0State, kPass).get())
        ->texture();
  };
  // Recording starts after the context and resources are made, so uploads they do themselves are
  // not counted.
  kvtcore::renderer::gl::RecordingGLApi gl;
  auto first = Group({RasterOf(QuadrantsPNG(true))}, table.get(), resources, false);
  const unsigned name = texture_of(first);
  REQUIRE(name != 0);
  CHECK(gl.calls("glTexImage2D").size() == 1);
  // Releasing the only reference destroys the group and hands its texture back to the pool. The
  // record is cleared as well, so the counts below cover the second and third rasters alone.
  first = nullptr;
  gl.clear();
  auto second = Group({RasterOf(QuadrantsPNG(false))}, table.get(), resources, false);
  CHECK(texture_of(second) != name);  // another shape: RGB without alpha
  // Same size and format as the first raster, so the pooled texture fits. The final counts split
  // up as follows: one glTexImage2D for the RGB raster, one glTexSubImage2D for this one, and no
  // deletion, since the first texture was kept.
  auto third = Group({RasterOf(QuadrantsPNG(true))}, table.get(), resources, false);
  CHECK(texture_of(third) == name);
  CHECK(gl.calls("glTexSubImage2D").size() == 1);
  CHECK(gl.calls("glTexImage2D").size() == 1);
  CHECK(gl.calls("glDeleteTextures").empty());
}

TEST_CASE("Metal rasters take the blending pipeline only with alpha or in overlay mode") {
  kvt_vector_testing::KitImages kit;
  auto resources = MetalResources();
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const auto metal = resources->sharedResources()->metalResources();
  // Without these two checks the comparison further down could pass by matching null with null.
  REQUIRE(metal->texturedBlendPipelineRenderState() != nullptr);
  REQUIRE(metal->texturedNoBlendPipelineRenderState() != nullptr);
  const auto table = Table();
  KVTInstallEngineReportHooks();
  for (const BlendCase& c : kBlendCases) {
    CAPTURE(c.what);
    platform::oslog::ScopedCapture log;
    // The good raster comes first here and the bad one second, the reverse of the GL test, so
    // skipping is covered at both ends of the list.
    auto group = Group({RasterOf(QuadrantsPNG(c.alpha)), RasterOf("not an image")}, table.get(),
                       resources, c.overlay);
    // The raster that is not an image is logged and left out; the other draws.
    CHECK(log.messages() ==
          std::vector<std::string>{"Unable to create image (null)",
                                   "Failed to decode raster [5,10,12] (raster.encoding=1)"});
    REQUIRE(group->entities().size() == 1);
    auto* entity = dynamic_cast<MetalEntity*>(group->entities()[0].get());
    REQUIRE(entity != nullptr);
    CHECK(entity->RenderState(MetalRenderState::kPipeline, kPass) ==
          (c.blends ? metal->texturedBlendPipelineRenderState()
                    : metal->texturedNoBlendPipelineRenderState()));
  }
  ::KVTx_base::SetReportHooks({});
}

TEST_CASE("one group per z-grade bin, none for no rasters") {
  kvt_vector_testing::KitImages kit;
  GLTestContext context;
  auto resources = GLResources(context);
  const auto table = Table();
  const auto tile = KVTTileCoords::initWithZoom(5, 10, 12);
  const std::vector<std::shared_ptr<KVTRaster>> rasters = {RasterOf(QuadrantsPNG(false)),
                                                           RasterOf(QuadrantsPNG(true))};
  std::vector<reffed_ptr<FeatureGroup>> groups;
  // Begin equals end: an empty range must add nothing to the output vector, not an empty group.
  RasterGroup::CreateGroups(rasters.data(), rasters.data(), tile, table.get(), resources, kPass, 3,
                            true, &groups);
  CHECK(groups.empty());
  // Both rasters use style 0 and so fall into one bin: one group with two entities. Sub-pass 3
  // becomes the first number of their ordering, where the Group helper passes 0.
  RasterGroup::CreateGroups(rasters.data(), rasters.data() + 2, tile, table.get(), resources, kPass,
                            3, true, &groups);
  REQUIRE(groups.size() == 1);
  const auto& entities = static_cast<RasterGroup*>(groups[0].get())->entities();
  REQUIRE(entities.size() == 2);
  CHECK(static_cast<GLVectorMapEntity*>(entities[1].get())->ordering ==
        ZOrdering(3, 5, 1, 0, 0, 0));
}

using kvt_vector_metal_frame_testing::TileOnScreen;

// Wraps a new object by adopting the reference it is born with; taking a second one would leave
// the object alive after the last pointer is gone.
template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Context, resources, target and group are locals that end with the call, so the pixels must be
// read back and returned by value before the function leaves.
scene::ScenePixels DrawGL() {
  GLTestContext context;
  auto resources = GLResources(context);
  const auto table = Table();
  auto group = Group({RasterOf(QuadrantsPNG(true))}, table.get(), resources, false);
  REQUIRE(group->entities().size() == 1);
  group->entities()[0]->SetDrawsInScreenPlane(true);
  group->SetTransform(TileOnScreen(), nullptr);
  auto target =
      New<kvtcore::renderer::FBORenderTarget>(scene::kSceneSize, scene::kSceneSize, 1.0f, 1.0f);
  // The clear colour shows through the half-transparent quadrant. Premultiplied white at 128 of
  // 255 over (0.2, 0.4, 0.6) gives about (0.6, 0.7, 0.8), so wrong blending changes the golden
  // frame.
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  target->set_depth_test_enabled(false);
  kvtcore::renderer::EntityRenderer renderer;
  renderer.AddCamera(New<kvtcore::renderer::Camera3D>(
      target, std::vector<kvtcore::renderer::KVTPassID>{kPass}, 1.0f, 100.0f, 0.0f));
  group->AddEntitiesToRenderer(&renderer, nullptr, false);
  REQUIRE(renderer.Draw(true, false));
  // Four bytes a pixel, 256 x 256 x 4 = 262144 in all. GL returns the bottom row first, so the
  // rows are flipped to match the top-down order of the PNG and the Metal frame.
  std::vector<uint8_t> bottom_up(scene::kSceneSize * scene::kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  return scene::FlipRows(bottom_up);
}

// Builds the scene of DrawGL step by step with the same raster, style, transform and camera
// numbers; a change to one must be made in the other or the final comparison of the two frames
// fails.
scene::ScenePixels DrawMetal(const std::shared_ptr<KVTEntityResources>& resources) {
  const auto table = Table();
  auto group = Group({RasterOf(QuadrantsPNG(true))}, table.get(), resources, false);
  REQUIRE(group->entities().size() == 1);
  group->entities()[0]->SetDrawsInScreenPlane(true);
  group->SetTransform(TileOnScreen(), nullptr);
  return kvt_vector_metal_frame_testing::DrawMetalFrame(
      resources->sharedResources()->metalResources(),
      [](reffed_ptr<kvtcore::renderer::RenderTarget> target) {
        // The camera is made inside a callback because the frame helper creates the render target
        // and the camera needs it.
        return New<kvtcore::renderer::Camera3D>(
            target, std::vector<kvtcore::renderer::KVTPassID>{kPass}, 1.0f, 100.0f, 0.0f);
      },
      *group);
}

TEST_CASE("a raster tile matches its golden frame on GL and on the executing Metal device") {
  kvt_vector_testing::KitImages kit;
  // GL is drawn and matched first, so that half of the test still counts on a machine where the
  // Metal half is skipped.
  const scene::ScenePixels gl = DrawGL();
  scene::MatchGoldenFile(gl, kGoldenDir + "/raster_tile_gl.png");
  auto resources = MetalResources();
  if (resources == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  const scene::ScenePixels metal = DrawMetal(resources);
  scene::MatchGoldenFile(metal, kGoldenDir + "/raster_tile_metal.png");
  // Both sample linearly with clamped edges: the back ends agree.
  scene::CheckPixelsNear(metal, gl, 2);
}

}  // namespace raster_group_test
