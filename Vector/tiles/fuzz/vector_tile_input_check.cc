/*
 * Unpacks arbitrary bytes as a vector tile and, when a tile results, checks it and pushes its
 * features through the group building of a render tile. The first byte supplies the decode options
 * and two building flags; the rest is the tile. Points, rasters and buildings are built on a
 * recording Metal device, and buildings also on a software GL context, with both back ends made
 * once and reused. What the building subsets wrote is then checked for index ranges, counts and
 * finite numbers, and a failed check ends the process.
 */
#include "Vector/tiles/fuzz/vector_tile_input_check.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/buildings/Metal/metal_building_group_subset.h"
#include "Vector/buildings/building_group.h"
#include "Vector/buildings/building_group_subset.h"
#include "Vector/buildings/gl_building_group_subset.h"
#include "Vector/points/point_group.h"
#include "Vector/rasters/raster_group.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/empty_style_table_test_util.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/foundation/thread.h"
#include "platform/gles/context.h"
#include "platform/gles/display.h"
#include "platform/metal/buffer.h"
#include "platform/metal/system_default_device.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/metal/metal_buffer.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileType.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kvt_fuzz {

namespace kvt_vector_tile_fuzz {

// Aborts instead of returning an error, so that the fuzzer records the input as a crash; the
// message tells which rule was broken.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "vector tile fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Shared resources on the recording Metal device, made once: groups build their buffers and
// textures there without a GPU.
const std::shared_ptr<KVTEntityResources>& RecordingResources() {
  static const std::shared_ptr<KVTEntityResources> resources = [] {
    // The device kind is a process-wide setting. It is switched to recording just while the shared
    // resources are made and then set to executing, so that devices asked for later are not
    // recording ones.
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kRecording);
    auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
    shared->completeInitialization();
    return KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
  }();
  return resources;
}

// The tile's points and rasters go on into their groups, as a render tile builds them.
void BuildGroups(const KVTVectorTile& tile, const std::shared_ptr<const KVTTileCoords>& coords) {
  // The vectors own a share of the features, which keeps them alive while the groups are built
  // from raw pointer ranges. Features of other kinds fail both casts and are passed over.
  std::vector<std::shared_ptr<KVTPointFeature>> points;
  std::vector<std::shared_ptr<KVTRaster>> rasters;
  for (const auto& feature : tile.features()) {
    if (auto point = std::dynamic_pointer_cast<KVTPointFeature>(feature)) points.push_back(point);
    if (auto raster = std::dynamic_pointer_cast<KVTRaster>(feature)) rasters.push_back(raster);
  }
  std::vector<kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::FeatureGroup>> groups;
  kvtcore::vector::PointGroup::CreateGroups(points.data(), points.data() + points.size(), coords,
                                            tile.embeddedStyleTable().get(), RecordingResources(),
                                            12, 0, &groups);
  kvtcore::vector::RasterGroup::CreateGroups(rasters.data(), rasters.data() + rasters.size(),
                                             coords, tile.embeddedStyleTable().get(),
                                             RecordingResources(), 12, 0, false, &groups);
  // Both calls append to the same vector, so the limit is the sum: 3 points and 2 rasters may give
  // at most 5 groups.
  Require(groups.size() <= points.size() + rasters.size(), "at most one group per feature");
}

// The tile carries no style table the unpacking keeps, so buildings get theirs here: the
// feature's style index (or named style) picks one of four, so that mutations reach lit roofs,
// two-colour roofs, styles that are all off (meshes skipped) and styles without fill colours
// (features skipped).
class FuzzBuildingStyles final : public KVTEmptyStyleTable {
 public:
  // Three of the four slots are filled. The last stays null, so a key such as 3 or 7 finds no
  // style at all.
  FuzzBuildingStyles() {
    styles_[0] = Make({0xFFC08040}, false);
    styles_[1] = Make({0x80406080, 0x60A0A0A0}, false);
    styles_[2] = Make({0xA0808080}, true);
  }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr& style, int32_t,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    if (style == nullptr) return nullptr;
    // A negative style index means that the feature has none, and the named style is used as the
    // key instead.
    const int64_t key = style->styleIndex() >= 0 ? style->styleIndex() : style->namedStyle();
    // The mask keeps the slot within 0 to 3 for any key, negative ones included: 6 gives 2 and -1
    // gives 3. A remainder would be negative for negative keys.
    return styles_[static_cast<size_t>(key & 3)];
  }

 private:
  static std::shared_ptr<KVTModelStyle> Make(std::vector<uint32_t> fills, bool all_off) {
    auto builder = KVTModelStyleBuilder::init();
    builder->setFillColors(&fills);
    builder->setComponentFlags(kKVTModelStyleComponentFill);
    if (all_off) builder->setOffBits(0x4);
    builder->setLightDiffuseFactor(0.3f);
    builder->setLightAmbient(0.7f);
    builder->setLightColor(0xFFFFFFFF);
    return builder->style();
  }
  std::array<std::shared_ptr<KVTModelStyle>, 4> styles_;
};

// GL on Mesa's software rasteriser: a context of the system sharegroup and the view's shader
// states, made once. The context is made current for each input and the caller's restored.
struct GLBuildingBackEnd {
  std::shared_ptr<KVTIOSGLContext> context;
  std::shared_ptr<KVTEntityResources> resources;
};
const GLBuildingBackEnd& GLBackEnd() {
  static const GLBuildingBackEnd back_end = [] {
    GLBuildingBackEnd made;
    // The renderer is chosen before the first context is made, so that the context comes from the
    // software one.
    platform::gles::UseSoftwareRendererForTesting();
    made.context = KVTIOSGLContext::initWithAPI(
        platform::gles::RenderingAPI::kOpenGLES2,
        kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
    Require(made.context != nullptr, "a software GL context");
    // The current context belongs to the thread, so the caller's is remembered here and put back
    // once the resources exist. The shared and view resources are made in between, while the new
    // context is current.
    const auto previous = platform::gles::Context::currentContext();
    Require(KVTIOSGLContext::setCurrentContext(made.context), "the GL context becomes current");
    auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
    shared->completeInitialization();
    auto view = KVTVectorMapResources::initWithEntityRenderingViewContext(
        made.context, platform::foundation::Thread::current());
    made.resources = KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, view,
                                                                 nullptr, nullptr);
    KVTIOSGLContext::setCurrentContext(previous);
    return made;
  }();
  return back_end;
}

template <typename T>
const T* Contents(const kvtcore::renderer::MetalTypedBufferObject<T>* buffer) {
  // Null stands both for a missing buffer object and for one without device memory. The loops that
  // use the result test for it and then have nothing to visit.
  if (buffer == nullptr || buffer->buffer() == nullptr) return nullptr;
  return static_cast<const T*>(buffer->buffer()->contents());
}

bool Finite(const float* p, int n) {
  // NaN and both infinities fail, so a bad division or an overflow while a mesh is built shows up
  // here.
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(p[i])) return false;
  }
  return true;
}

// What a Metal subset wrote: within the capacities its counts gave, every index names a vertex
// written before it, every position is finite.
void CheckMetalSubset(const kvtcore::vector::MetalBuildingGroupSubset& subset) {
  using kvtcore::vector::MetalBuildingVertex;
  const auto& counts = subset.counts();
  // Asked of Metal subsets whether or not they are indexed; the GL check asks it of indexed ones
  // alone.
  Require(counts.FitsIn16Bits(), "a Metal subset fits 16-bit indices");
  const auto* fill_buffer = subset.fill_vertex_buffer().get();
  // The subset's counts are the room reserved, and the buffer's count is what was written. Writing
  // fewer vertices than reserved is allowed, for instance when part of a shape is dropped.
  Require(fill_buffer != nullptr && fill_buffer->count() <= counts.vertex_count,
          "Metal fill vertices within their counts");
  const MetalBuildingVertex* fill = Contents(fill_buffer);
  for (uint64_t i = 0; fill != nullptr && i < fill_buffer->count(); ++i) {
    Require(Finite(fill[i].position, 4) && Finite(fill[i].normal, 4), "finite Metal vertices");
  }
  // Two layouts are possible. With indices, vertices are shared: a quad has 4 vertices and 6
  // indices, and 6 divides by 3. Without them, three vertices in a row make a triangle, so the
  // vertex count itself must divide by 3.
  if (const auto* indices = subset.fill_index_buffer().get()) {
    Require(indices->count() % 3 == 0, "whole Metal fill triangles");
    const uint16_t* values = Contents(indices);
    for (uint64_t i = 0; values != nullptr && i < indices->count(); ++i) {
      // Compared with the vertices written, not with the capacity: with 4 written out of 10
      // reserved, index 4 already fails.
      Require(values[i] < fill_buffer->count(), "Metal fill index names a written vertex");
    }
  } else {
    Require(fill_buffer->count() % 3 == 0, "whole Metal mesh triangles");
  }
  const auto* stroke_buffer = subset.stroke_vertex_buffer().get();
  // A subset may have no strokes, so a missing stroke vertex buffer passes here.
  if (stroke_buffer != nullptr) {
    Require(stroke_buffer->count() <= counts.stroke_vertex_count,
            "Metal stroke vertices within their counts");
  }
  if (const auto* indices = subset.stroke_index_buffer().get()) {
    // A stroke line takes two indices, so an odd count would leave a line without its end.
    Require(indices->count() % 2 == 0, "whole Metal stroke lines");
    const uint16_t* values = Contents(indices);
    for (uint64_t i = 0; values != nullptr && i < indices->count(); ++i) {
      // Guards the dereference as well: a stroke index with no vertex buffer to point into fails
      // the check instead of reading through null.
      Require(stroke_buffer != nullptr && values[i] < stroke_buffer->count(),
              "Metal stroke index names a written vertex");
    }
  }
  Require(subset.fill_entity() != nullptr, "a finished Metal subset has its fill entity");
}

// A GL subset writes again into memory of the sizes its counts give (where the sanitizers see
// every byte, unlike a mapped GL buffer): every index names a vertex of its buffer and every
// position is finite.
void CheckGLSubset(const kvtcore::vector::GLBuildingGroupSubset& subset) {
  using kvtcore::vector::BuildingVertex;
  const auto& counts = subset.counts();
  // Sized exactly to the counts, so a write past them leaves the heap block, where the sanitizers
  // notice it.
  std::vector<BuildingVertex> fill(counts.vertex_count), stroke(counts.stroke_vertex_count);
  std::vector<uint16_t> fill_indices, stroke_indices;
  kvtcore::vector::GLBuildingBufferViews views;
  // Empty vectors are passed as null explicitly, because their data pointer need not be null.
  views.fill_vertices = fill.empty() ? nullptr : fill.data();
  views.stroke_vertices = stroke.empty() ? nullptr : stroke.data();
  // An index view is offered just when the subset itself is indexed, so that this write takes the
  // same path as the one that filled the real buffers. Roof and wall indices share one buffer: 6
  // and 24 need room for 30.
  if (subset.fill_index_buffer() != nullptr) {
    fill_indices.resize(counts.roof_index_count + counts.wall_index_count);
    if (!fill_indices.empty()) views.fill_indices = fill_indices.data();
  }
  if (subset.stroke_index_buffer() != nullptr) {
    stroke_indices.resize(counts.stroke_index_count);
    if (!stroke_indices.empty()) views.stroke_indices = stroke_indices.data();
  }
  // The vectors must not be resized between taking the views and this call, as that would leave
  // the views pointing at freed memory.
  subset.WriteVertexData(views);
  for (const BuildingVertex& v : fill) Require(Finite(v.position, 3), "finite GL fill vertices");
  for (const BuildingVertex& v : stroke) Require(Finite(v.position, 3), "finite GL strokes");
  for (uint16_t i : fill_indices) Require(i < fill.size(), "GL fill index names a vertex");
  for (uint16_t i : stroke_indices) Require(i < stroke.size(), "GL stroke index names a vertex");
  // An unindexed subset may hold more vertices than 16 bits can number, since nothing refers to
  // them by index.
  if (!fill_indices.empty()) Require(counts.FitsIn16Bits(), "indexed GL subsets fit 16 bits");
}

// The tile's buildings and meshes go on into building groups on both back ends, as a render
// tile builds them: one group without and one with indoor data, each holding the footprints,
// then the flat meshes, then the smooth-shaded ones.
void BuildBuildingGroups(const KVTVectorTile& tile,
                         const std::shared_ptr<const KVTTileCoords>& coords, uint8_t flags) {
  using kvtcore::vector::BuildingGroup;
  // The array position is the indoor flag: 0 for features without indoor data, 1 for those with
  // it.
  std::array<std::vector<BuildingGroup::Feature>, 2> footprints, flat, smooth;
  for (const auto& feature : tile.features()) {
    if (auto building = std::dynamic_pointer_cast<KVTBuilding>(feature)) {
      footprints[building->hasIndoorData() ? 1 : 0].push_back(building);
    } else if (auto mesh = std::dynamic_pointer_cast<KVTStripifiedMesh>(feature)) {
      (mesh->isSmoothShaded() ? smooth : flat)[mesh->hasIndoorData() ? 1 : 0].push_back(mesh);
    }
  }
  // One style table serves all inputs. Its lookup is const and its styles are set in the
  // constructor, so no input can affect the next.
  static const auto styles = std::make_shared<FuzzBuildingStyles>();
  // These two bits lie above the five that the caller uses as decode options, so they vary
  // independently. A first byte of 0x37 gives options 0x17, with the grow animation flag set and
  // fog clear.
  const bool disable_grow = (flags & 0x20) != 0;
  const bool fog = (flags & 0x40) != 0;
  for (int indoor = 0; indoor < 2; ++indoor) {
    // The order matters: footprints, then flat meshes, then smooth ones, joined into the single
    // list that the group receives.
    std::vector<BuildingGroup::Feature> features = footprints[indoor];
    features.insert(features.end(), flat[indoor].begin(), flat[indoor].end());
    features.insert(features.end(), smooth[indoor].begin(), smooth[indoor].end());
    if (features.empty()) continue;

    // One group per back end; every subset must be that back end's and pass its check.
    auto build = [&]<typename Subset>(const std::shared_ptr<KVTEntityResources>& resources,
                                      void (*check)(const Subset&)) {
      // Adopting takes over the reference the new group starts with, so the group is released when
      // this function object returns. Taking another reference would leak a group per input.
      kvtcore::KVTx_base::reffed_ptr<BuildingGroup> group(
          new BuildingGroup(coords, features, styles, resources, disable_grow, indoor != 0, fog),
          kvtcore::KVTx_base::kAdoptReference);
      Require(group->subsets().size() <= features.size(), "at most one subset per feature");
      for (const auto& subset : group->subsets()) {
        // The cast proves the subset's type before the check uses it; a group that picked the
        // other back end would give null here.
        const auto* typed = dynamic_cast<const Subset*>(subset.get());
        Require(typed != nullptr, "a group holds its back end's subsets");
        check(*typed);
      }
    };
    build(RecordingResources(), &CheckMetalSubset);
    const GLBuildingBackEnd& gl = GLBackEnd();
    // The GL context is made current around the whole build, so it covers the writes, the checks
    // and the release of the group. The caller's context is restored afterwards, because the next
    // input starts with the Metal build.
    const auto previous = platform::gles::Context::currentContext();
    KVTIOSGLContext::setCurrentContext(gl.context);
    build(gl.resources, &CheckGLSubset);
    KVTIOSGLContext::setCurrentContext(previous);
  }
}

}  // namespace kvt_vector_tile_fuzz

std::string CheckVectorTileInput(const uint8_t* data, size_t size) {
  using kvt_vector_tile_fuzz::BuildGroups;
  using kvt_vector_tile_fuzz::Require;
  // The first byte is read as options below, so an empty input has nothing to offer. One byte
  // alone is accepted and gives empty tile bytes.
  if (size < 1) return "refused";
  // A key whose working byte is 0: de-obfuscation leaves the bytes as they are, so the
  // fuzzer's mutations reach inflation and parsing whatever the build's key constant.
  static const bool keyLoaded = [] {
    uint8_t key[16] = {};
    kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
    key[0] = kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0);
    kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
    return true;
  }();
  (void)keyLoaded;
  // The low five bits give 32 option sets; the bits above them do not reach the unpacking.
  const uint32_t options = data[0] & 0x1F;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // Fixed, so a message reaches the checks below just when its own coordinates do not contradict
  // zoom 5, x 10, y 12.
  const auto coords = KVTTileCoords::initWithZoom(5, 10, 12);
  const auto tile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      coords, nullptr, bytes, options, 0, KVTTileTypeBase(), 0, std::nullopt, nullptr);
  // No tile is the normal result for bytes that do not unpack, so it is reported as an outcome and
  // not as a failed check.
  if (tile == nullptr) return "none";

  for (const auto& feature : tile->features()) {
    Require(feature != nullptr, "every feature is present");
    const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
    // A point of interest is not a model feature, so it passes here and is left out of the style
    // check that follows.
    Require(model != nullptr || dynamic_cast<const KVTPointOfInterest*>(feature.get()) != nullptr,
            "every feature is a model feature or a point of interest");
    if (model != nullptr) Require(model->style() != nullptr, "every feature has a style");
  }
  if ((options & kKVTTileDecodeOptionLegacyHeader) != 0) {
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    // Widening to unsigned before the shifts keeps a high first byte from overflowing a signed
    // int: 00 00 01 02 gives 258 and FF FF FF FE gives -2. The four bytes are there to read, since
    // a shorter header would have given no tile.
    const auto edition = static_cast<int32_t>((uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) |
                                              (uint32_t{h[2]} << 8) | uint32_t{h[3]});
    Require(tile->dataVersion() == edition, "the edition is the header's");
  } else {
    Require(tile->dataVersion() == 0, "no header, no edition");
  }
  Require(tile->isTileStoreTile() == ((options & kKVTTileDecodeOptionOfflineStoreTile) != 0),
          "the store flag follows its bit");
  if ((options & kKVTTileDecodeOptionSplitLabelGroup) == 0) {
    // The rule runs one way. Without the split bit there must be no factory, but with it a tile
    // may still have none, for instance when it has no labels.
    Require(!tile->labelCandidatesFactory(), "no factory without the split bit");
  } else if (tile->labelCandidatesFactory()) {
    // Called twice because a factory may be asked again for its candidates; the second call must
    // find its kept bytes still in place.
    tile->labelCandidatesFactory()();
    tile->labelCandidatesFactory()();
  }
  BuildGroups(*tile, coords);
  kvt_vector_tile_fuzz::BuildBuildingGroups(*tile, coords, data[0]);
  return "tile";
}

}  // namespace kvt_fuzz
