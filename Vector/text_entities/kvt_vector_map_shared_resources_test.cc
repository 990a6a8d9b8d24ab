// The process-wide vector-map resources: which stencil, polygon-offset and fixed-function states
// a tile gets on GL, the hard-coded styles, and that the Metal path makes no GL state.

#include "Vector/text_entities/kvt_vector_map_shared_resources.h"

#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "model/style/KVTModelStyle.h"
#include "platform/gles/display.h"
#include "platform/metal/system_default_device.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_vector_map_shared_resources_test {

// The bool exists only to run the call during static initialisation, so the software renderer is
// selected before any test case here opens a GL context.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// Runs both steps, because after initWithMetalActive alone the GL states are still null. Callers
// open a GLTestContext first.
std::shared_ptr<KVTVectorMapSharedResources> CompletedGL() {
  auto resources = KVTVectorMapSharedResources::initWithMetalActive(false);
  resources->completeInitialization();
  return resources;
}

// Joins a state's values and name into one string, so a single comparison covers both. Null
// becomes "none", which lets the table list the types that give no state without dereferencing
// anything.
std::string Describe(const KVTVectorMapSharedResources::StencilStatePtr& state) {
  return state == nullptr ? "none" : state->StringValue() + " " + state->name();
}

TEST_CASE("GL stencil states follow the tile's parity and the stencil type") {
  kvt_vector_text_entities_testing::KitImages kit;
  kvtcore::renderer::GLTestContext gl;
  auto resources = CompletedGL();
  // The arguments are zoom, x, y: zoom 7 and x 5 are odd, y 2 is even. Index 5 moved up one bit
  // gives the tile reference 10 under mask 14 (7 << 1); moved up four bits it gives the animation
  // reference 80 under mask 112 (7 << 4).
  const auto tile = KVTTileCoords::initWithZoom(7, 5, 2);  // index 1 | 0 | 4 = 5
  // All three coordinates are even, so the index and the reference are 0. The mask stays 14, so a
  // zero reference still takes part in the test.
  const auto origin = KVTTileCoords::initWithZoom(0, 0, 0);
  // GL_ALWAYS 519, GL_EQUAL 514; GL_KEEP 7680, GL_REPLACE 7681.
  const struct {
    uint32_t type;
    // Borrowed from tile and origin above, which outlive the table.
    const KVTTileCoords* coords;
    std::string expected;
  } cases[] = {
      {0, tile.get(), "none"},
      {8, tile.get(), "none"},
      {0xFFFFFFFF, tile.get(), "none"},
      {2, tile.get(),
       "<StencilState: state=Stencil ref=10 cmask=14 mask=14 fail=7680 zfail=7680 zpass=7681> "
       "KVTVectorMapResourceCache Write Tile Stencil State"},
      {1, tile.get(),
       "<StencilState: state=Stencil ref=10 cmask=14 mask=14 fail=7680 zfail=7680 zpass=7680> "
       "KVTVectorMapResourceCache Check Tile Stencil State"},
      {1, origin.get(),
       "<StencilState: state=Stencil ref=0 cmask=14 mask=14 fail=7680 zfail=7680 zpass=7680> "
       "KVTVectorMapResourceCache Check Tile Stencil State"},
      {4, tile.get(),
       "<StencilState: state=Stencil ref=80 cmask=112 mask=112 fail=7680 zfail=7680 zpass=7681> "
       "KVTVectorMapResourceCache Write IndoorAnim Stencil State"},
      {3, tile.get(),
       "<StencilState: state=Stencil ref=80 cmask=112 mask=112 fail=7680 zfail=7680 zpass=7680> "
       "KVTVectorMapResourceCache Check IndoorAnim Stencil State"},
      {5, tile.get(),
       "<StencilState: state=Stencil ref=1 cmask=1 mask=1 fail=7680 zfail=7680 zpass=7680> "
       "KVTVectorMapResourceCache Check Indoor Stencil State"},
      {6, origin.get(),
       "<StencilState: state=Stencil ref=1 cmask=1 mask=1 fail=7680 zfail=7680 zpass=7681> "
       "KVTVectorMapResourceCache Write Indoor Stencil State"},
      // Passes outside indoor areas, whatever the tile.
      {7, tile.get(),
       "<StencilState: state=Stencil ref=0 cmask=1 mask=1 fail=7680 zfail=7680 zpass=7680> "
       "KVTVectorMapResourceCache Check Indoor Inverse Stencil State"},
  };
  // Write and check states of one kind share reference and masks and differ in zpass: 7681 stores
  // the reference where the test passes, 7680 leaves the buffer as it was.
  for (const auto& c : cases) {
    // All rows share one CHECK, so the type is added to the failure message to tell which row
    // failed.
    CAPTURE(c.type);
    CHECK(Describe(resources->stencilStateForType(c.type, *c.coords)) == c.expected);
  }
  // Neighbours in x, y and zoom never share a tile state.
  const auto right = KVTTileCoords::initWithZoom(7, 6, 2);
  // Going from x 5 to x 6 clears the lowest index bit: index 5 becomes 4, and reference 10 becomes
  // 8.
  CHECK(resources->writeTileStencilForTileCoords(*tile) !=
        resources->writeTileStencilForTileCoords(*right));
  // Compares pointers, so both entry points must hand out the same state object, not merely an
  // equal one.
  CHECK(resources->stencilStateForType(2, *tile) == resources->writeTileStencilForTileCoords(*tile));
}

TEST_CASE("GL fixed-function states carry their parameters, names and both sharing marks") {
  kvt_vector_text_entities_testing::KitImages kit;
  kvtcore::renderer::GLTestContext gl;
  auto resources = CompletedGL();
  // Stops the case here on a wrong size, since the loop below indexes up to 3.
  REQUIRE(resources->offsetPolygonStates().size() == 4);
  // Each step adds 0.9 to the factor and 1.2 to the units, starting from 0.3 for both.
  const struct {
    float factor, units;
  } offsets[] = {{0.3f, 0.3f}, {1.2f, 1.5f}, {2.1f, 2.7f}, {3.0f, 3.9f}};
  for (int i = 0; i < 4; ++i) {
    const auto& state = resources->offsetPolygonStates()[i];
    // Compared with a relative tolerance, because values such as 1.2 have no exact binary form.
    CHECK(state->factor() == doctest::Approx(offsets[i].factor).epsilon(1e-6));
    CHECK(state->units() == doctest::Approx(offsets[i].units).epsilon(1e-6));
    CHECK(state->name() == "KVTVectorMapResourceCache Offset PolygonState");
  }
  CHECK(resources->basicBlend()->source() == 0x0302);  // GL_SRC_ALPHA
  CHECK(resources->basicBlend()->destination() == 0x0303);
  // Premultiplied colours already contain their alpha, so the source is weighted by 1 where the
  // basic blend weights it by source alpha.
  CHECK(resources->premultipliedAlphaBlend()->source() == 1);
  CHECK(resources->lessDepthBufferState()->function() == 0x0201);
  CHECK(resources->lEqualDepthBufferState()->function() == 0x0203);
  // Raw pointers to the common base class, so that states of different types fit one loop. They
  // are borrowed from resources and must not be used after the reset below.
  const kvtcore::renderer::Resource* named[][1] = {
      {resources->basicBlend().get()},           {resources->premultipliedAlphaBlend().get()},
      {resources->lessDepthBufferState().get()}, {resources->lEqualDepthBufferState().get()},
      {resources->depthMaskState().get()},       {resources->basicLineState().get()},
      {resources->colorMaskOffState().get()},    {resources->whiteTextureState().get()}};
  // Matched to the table above by position: a state added there needs its name at the same index
  // here, and the loop bound of 8 raised.
  const char* const names[] = {"KVTVectorMapResourceCache Basic Blend",
                               "KVTVectorMapResourceCache PremultipliedAlphaBlend",
                               "KVTVectorMapResourceCache lessDepthBufferState",
                               "KVTVectorMapResourceCache lEqualDepthBufferState",
                               "DepthMaskState disable write to depth buffer",
                               "KVTVectorMapResourceCache basicLineState",
                               "KVTVectorMapResourceCache colorMaskOffState",
                               "whiteTextureState"};
  for (int i = 0; i < 8; ++i) {
    // A null state ends the case before the next lines dereference it.
    REQUIRE(named[i][0] != nullptr);
    CHECK(named[i][0]->name() == names[i]);
    CHECK(named[i][0]->is_shared());
    CHECK(named[i][0]->is_process_shared());
  }
  // GL never gives the name 0 to a generated texture, so any other value means one was created.
  CHECK(resources->whiteTextureState()->texture() != 0);
  // Released with the resources, the states lose the second mark only.
  auto blend = resources->basicBlend();
  // The auto copy above holds its own reference, so the blend state outlives this reset and its
  // marks can still be read.
  resources.reset();
  CHECK(blend->is_shared());
  CHECK_FALSE(blend->is_process_shared());
}

TEST_CASE("hard-coded indoor styles") {
  auto resources = KVTVectorMapSharedResources::initWithMetalActive(false);
  // Called directly, without completion or a GL context, as building the styles needs neither.
  resources->createHardcodedStyles();
  const struct {
    std::shared_ptr<KVTModelStyle> style;
    uint32_t fill;
  } cases[] = {{resources->indoorStencilStyle(), 0xFF282828u},
               {resources->indoorShadowStyle(), 0x40000000u}};
  for (const auto& c : cases) {
    REQUIRE(c.style != nullptr);
    CHECK(c.style->componentFlags() == 1);
    CHECK(c.style->zPlane() == 0);
    // Guards the index 0 below against an empty list.
    REQUIRE(c.style->fillColors().size() == 1);
    CHECK(c.style->fillColors()[0] == c.fill);
  }
}

TEST_CASE("with Metal active no GL state exists") {
  kvt_vector_text_entities_testing::KitImages kit;
  // The device is looked up in the constructor, so the kind has to be set before
  // initWithMetalActive.
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kRecording);
  auto resources = KVTVectorMapSharedResources::initWithMetalActive(true);
  // The kind is a process-wide setting, so it is switched straight after construction and does not
  // carry over into later cases. Completion works with the resources already held.
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  // A null here would mean the GL fallback, and completion would then take the GL path although
  // this case opens no GL context.
  REQUIRE(resources->metalResources() != nullptr);
  resources->completeInitialization();
  CHECK(resources->metalVectorResources() != nullptr);
  CHECK(resources->indoorStencilStyle() != nullptr);
  const auto tile = KVTTileCoords::initWithZoom(7, 5, 2);
  // Asked after completion, when the same accessors give objects on GL. Null therefore shows that
  // the Metal branch returned before the GL half ran.
  CHECK(resources->basicBlend() == nullptr);
  CHECK(resources->lessDepthBufferState() == nullptr);
  CHECK(resources->basicLineState() == nullptr);
  CHECK(resources->colorMaskOffState() == nullptr);
  CHECK(resources->whiteTextureState() == nullptr);
  CHECK(resources->offsetPolygonStates().empty());
  CHECK(resources->texturePool() == nullptr);
  // This texture is made on request, so the call itself has to decline to create one under Metal.
  CHECK(resources->roadTextureState() == nullptr);
  // Covers the seven real types and the values on either side of them; 0 and 8 give null on GL as
  // well.
  for (uint32_t type = 0; type <= 8; ++type) {
    CHECK(resources->stencilStateForType(type, *tile) == nullptr);
  }
}

TEST_CASE("asked for Metal without a device, the resources fall back to GL") {
  kvt_vector_text_entities_testing::KitImages kit;
  // With no device to find, the constructor leaves metal_ null even though it was passed true.
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kNone);
  auto resources = KVTVectorMapSharedResources::initWithMetalActive(true);
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  CHECK(resources->metalResources() == nullptr);
  // Needed from here on only: construction makes no GL objects, but completion now takes the GL
  // path.
  kvtcore::renderer::GLTestContext gl;
  resources->completeInitialization();
  // Only the Metal half of completion fills this in, so it stays null after the fallback.
  CHECK(resources->metalVectorResources() == nullptr);
  CHECK(resources->basicBlend() != nullptr);
}

}  // namespace kvt_vector_map_shared_resources_test
