#pragma once

// kvtcore::vector::AreaGroup: the areas (filled polygons) of one z-grade bin of a tile, or a
// client operation's host areas: their fills and their outlines.
//
// Fills are batched in the areas' order into subsets that each stay below 65,536 vertices and
// 65,536 indices (16-bit indices), one entity per subset. An area too large alone for one
// subset is cut into pieces of whole triangles, each with its indices remapped, and each piece
// fills as an area of its own. Outlines become lines drawn by stroke layers (sub-order 1, so
// they sort above the fills of their bin); a layer collects the outlines of areas whose edge
// indices total fewer than 32,768, and each collection is further cut into runs that fit a
// 16-bit indexed layer of the active back end.
//
//   GL:    one colour per vertex, baked for the tile zoom. A subset whose areas are all opaque
//          draws without blending; one translucent area gives its whole subset the blend.
//   Metal: vertices carry a style slot; per-zoom styles (zooms 0-22) live in a coloured and a
//          textured style buffer, one block of 23 per distinct feature style and kind, so that
//          zooming changes only uniforms. Textured fills sample the icon atlas. Fills whose
//          texture images are still downloading draw at once with default (invisible) texture
//          entries; once the last image has arrived they are rebuilt off the rendering thread
//          and swapped in at the first update allowed to add entities, with the stencil type
//          set meanwhile applied again. An image that never arrives keeps the placeholders.
//
// Areas without a style, with neither fill nor outline, or with a fill that has no indices
// add nothing; nothing is reported.
//
// Lifecycle: built completely by the constructor (on the tile-building queue; under GL with a
// context current), then driven on the rendering thread through the feature-group operations.
//
// Thread safety and lock order: texture callbacks arrive on a utility queue, possibly several
// at once. They reach the group only through KVTAreaGroupWrapper, whose mutex is taken first,
// then the group's mutex. The destructor resets the wrapper before anything else, so a late
// callback either finished before the group is torn down or finds no group. The update step
// reads the late-build state under the same two mutexes, in the same order.

#include "Vector/areas/fill_cover.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/groups/feature_group.h"
#include "Vector/groups/stroke_layer.h"
#include "Vector/lines/outline_rings.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/synchronization/mutex.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class KVTArea;
class KVTAreaGroupWrapper;
class KVTServerResourceSource;
class KVTLine;
class KVTModelStyle;
class KVTServerResource;
class KVTStyleTableProtocol;
class KVTTileCoords;
class KVTVectorMapSharedResources;

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalAreaUniformState;
class StrokeLayer;

// One vertex of the Metal area vertex buffer (16 bytes).
struct AreaVertex {
  float x;  // tile units, 0 to 1 inside the tile
  float y;
  uint16_t style_index;  // the feature style's block of 23 records in its kind's buffer
  uint8_t min_zoom_quarters;
  uint8_t max_zoom_quarters;
  uint8_t reserved[4];
};
static_assert(sizeof(AreaVertex) == 16);

// A coloured fill's record for one zoom (8 bytes).
struct ColoredAreaStyle {
  uint8_t color[4];  // R, G, B premultiplied by A; 0 without fill colours
  float visible;     // 0 when the fill is switched off
};
static_assert(sizeof(ColoredAreaStyle) == 8);

// A textured fill's record for one zoom (32 bytes).
struct TexturedAreaStyle {
  float texture_origin[2];  // top-left of the image in the atlas, normalised
  int32_t texture_size[2];  // the image in texels, without padding
  uint8_t color[4];         // R, G, B, A, not premultiplied
  float visible;
  uint16_t page;         // atlas slice
  uint16_t is_pattern;   // a pattern texture
  uint16_t blend_mode;   // 0 source-over, 1 multiply, 2 screen
  uint16_t offset_mode;  // 1 alternate rows shifted by half, 2 alternate columns
};
static_assert(sizeof(TexturedAreaStyle) == 32);

// Records per feature style: zooms 0 to 22.
inline constexpr int kAreaStyleZoomCount = 23;
// Texture images are requested at this fraction of the screen scale.
inline constexpr float KVTModelStyleTextureScaleFactor = 0.25f;

class AreaGroup : public FeatureGroup {
 public:
  using Areas = std::span<const std::shared_ptr<KVTArea>>;
  using Entities = std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>;
  using OutlineLayers = std::vector<std::shared_ptr<StrokeLayer>>;
  // The styles of one feature style at zooms 0-22; null where the zoom has none.
  using ZoomStyles = std::map<int32_t, std::shared_ptr<KVTModelStyle>>;

  // Feature styles are keys by value (their hash, then equality), so equal styles of
  // different areas share one entry.
  // Styles per zoom by feature style, iterated in the order the feature styles were first
  // added (that order numbers the style buffer slots).
  class FeatureStyleZoomStyles {
   public:
    using Entry = std::pair<std::shared_ptr<KVTModelFeatureStyle>, ZoomStyles>;
    const ZoomStyles* Find(const std::shared_ptr<KVTModelFeatureStyle>& style) const;
    // Adds or replaces the feature style's entry.
    void Set(const std::shared_ptr<KVTModelFeatureStyle>& style, ZoomStyles zoom_styles);
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

   private:
    std::vector<Entry> entries_;
    std::unordered_map<std::shared_ptr<KVTModelFeatureStyle>, size_t, model::KVTFeatureStyleHash,
                       model::KVTFeatureStyleCompare>
        index_;
  };

  // The areas one Metal fill entity draws. It owns its areas: a subset waiting for textures
  // is built again after the constructor has returned. (GL subsets are GLFillSubset.)
  struct AreaSubset {
    std::vector<std::shared_ptr<KVTArea>> areas_;
    // Each area's feature style, which picks its records in the style buffers.
    std::vector<std::shared_ptr<KVTModelFeatureStyle>> feature_styles_;
    // Every distinct feature style's styles per zoom.
    FeatureStyleZoomStyles zoom_styles_;
    // Texture URLs the subset's fills use; a subset with any is textured.
    std::set<std::string> texture_urls_;
    bool waiting_for_textures_ = false;
    int32_t index_count_ = 0;
    int32_t vertex_count_ = 0;
  };

  // The areas a group is built from: a run of shared pointers, or pointers to shared pointers
  // that stay in the caller's list (a tile's bins, which leave the features where they are
  // rather than take a reference to each). The caller's list outlives the constructor.
  class AreaList {
   public:
    class Iterator {
     public:
      Iterator(const AreaList* list, size_t index) : list_(list), index_(index) {}
      const std::shared_ptr<KVTArea>& operator*() const { return (*list_)[index_]; }
      Iterator& operator++() {
        ++index_;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return index_ != other.index_; }

     private:
      const AreaList* list_;
      size_t index_;
    };
    AreaList(Areas areas) : direct_(areas.data()), size_(areas.size()) {}
    AreaList(const std::vector<std::shared_ptr<KVTArea>>& areas) : AreaList(Areas(areas)) {}
    explicit AreaList(std::span<const std::shared_ptr<KVTArea>* const> areas)
        : indirect_(areas.data()), size_(areas.size()) {}
    size_t size() const { return size_; }
    const std::shared_ptr<KVTArea>& operator[](size_t i) const {
      return direct_ != nullptr ? direct_[i] : *indirect_[i];
    }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size_); }

   private:
    const std::shared_ptr<KVTArea>* direct_ = nullptr;
    const std::shared_ptr<KVTArea>* const* indirect_ = nullptr;
    size_t size_ = 0;
  };

  // `override_style`, when given, is every area's style at every zoom. The style table is read
  // only while the constructor runs (and by the outline layers it makes).
  // `absolute_zoom_ranges`: the areas' zoom ranges count from zoom 0, not from the tile zoom
  // (host areas of client operations).
  AreaGroup(std::shared_ptr<const KVTTileCoords> tile_coords, AreaList areas,
            const ZOrdering& z_ordering,
            const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
            std::shared_ptr<KVTEntityResources> entity_resources,
            std::shared_ptr<KVTServerResourceSource> resource_manager, renderer::KVTPassID pass_id,
            std::shared_ptr<KVTModelStyle> override_style, bool absolute_zoom_ranges);

  // One group per z-grade bin of [first, last), appended to `output` in bin order, each
  // ordered {sub_pass, tile zoom, plane, grade, 0, 0}.
  static void CreateGroups(const std::shared_ptr<KVTArea>* first,
                           const std::shared_ptr<KVTArea>* last,
                           const std::shared_ptr<const KVTTileCoords>& tile_coords,
                           const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                           const std::shared_ptr<KVTEntityResources>& entity_resources,
                           const std::shared_ptr<KVTServerResourceSource>& resource_manager,
                           renderer::KVTPassID pass_id, int32_t sub_pass,
                           const std::shared_ptr<KVTModelStyle>& override_style,
                           std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output);

  // FeatureGroup
  void SetTransform(const math::Matrix4f& tile_transform,
                    const KVTx_base::reffed_ptr<Camera>& camera) override;
  // `animate` is not used: fills do not fade in by themselves.
  void AddEntitiesToRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                             bool animate) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  renderer::Behavior* behavior) override;
  // Swaps rebuilt Metal fills in for their placeholders (only when they are ready, the group's
  // entities are in the renderer and `can_add_entities`), then forwards to the outline layers.
  bool UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer, renderer::Behavior* behavior,
                                  bool animate, bool reduce_motion, bool can_add_entities,
                                  bool* needs_transform) override;
  void SetStencilType(StencilType type) override;
  void SetFadeState(FadeState state) override;
  void SetFadeAlpha(float alpha) override;
  void SetVisible(bool visible) override;

  // Fills under an opaque fill (fill_cover.h), for the groups of a tile's bins after the first
  // (CreateGroups). The region this group's fills paint whole while the group draws at full
  // opacity (one untextured area without a zoom range, opaque in the colour GL bakes for the
  // tile zoom or in every zoom's record on Metal, whose triangles prove a cover of the tile);
  // null when there is none.
  const FillCover* opaque_cover() const { return opaque_cover_ ? &*opaque_cover_ : nullptr; }
  // Whether the group draws fills alone (no outlines, no textures to wait for) and every one
  // lies inside `cover`.
  bool FillsLieWithin(const FillCover& cover) const;
  // Leaves the fills out of the frame while `covered`: the caller has proved that a fill drawn
  // after them, at full opacity, paints every pixel they would. Rendering thread.
  void SetFillsCovered(bool covered);
  const ZOrdering& z_ordering() const { return z_ordering_; }
  renderer::KVTPassID pass_id() const { return pass_id_; }

  // A texture image has arrived (or failed). Called by the wrapper with its mutex held.
  void HandleResource(const std::shared_ptr<KVTServerResource>& resource);

  // The fill entities currently drawn, in subset order. Rendering thread.
  const Entities& entities() const { return entities_; }
  const OutlineLayers& outline_layers() const { return outline_layers_; }
  const std::shared_ptr<MetalAreaUniformState>& uniform_state() const { return uniform_state_; }
  // Fill entities drawn without their textures until the late build is swapped in.
  size_t placeholder_count() const;
  // Whether a late build waits to be swapped in.
  bool late_entities_ready() const;

 protected:
  ~AreaGroup() override;

 private:
  class GLAreaGroupEntity;
  struct GLFill;
  struct GLFillSubset;
  struct MetalStyleBuffers;
  // Outlines collected for the next outline layers, and their edge indices. GL layers take the
  // rings as they are; Metal layers take a line per area.
  struct OutlineCollection {
    OutlineRingsBuilder rings;
    std::vector<std::shared_ptr<KVTLine>> lines;
    int64_t edge_count = 0;
  };

  void InitializeGL(AreaList areas, const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                    const std::shared_ptr<KVTModelStyle>& override_style);
  void CreateGLFillEntities(const std::vector<GLFill>& fills,
                            const std::vector<GLFillSubset>& subsets);
  void InitializeMetal(AreaList areas,
                       const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                       const std::shared_ptr<KVTModelStyle>& override_style);
  void InitializeTextures(std::vector<AreaSubset>& subsets) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // Into entities_ on the first build; a late build (on a texture callback's thread) into
  // late_entities_, its atlas size kept for the swap, so that nothing the rendering thread
  // reads changes under it.
  void CreateMetalFillEntities(const std::vector<AreaSubset>& subsets, int64_t vertex_total,
                               int64_t index_total, bool late) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  MetalStyleBuffers CreateMetalFillStyleBuffers(const std::vector<AreaSubset>& subsets);
  // One buffer of kAreaStyleZoomCount records per feature style, slots numbered in the order
  // of `styles`.
  void CreateMetalColoredFillStyleBuffer(const FeatureStyleZoomStyles& styles,
                                         MetalStyleBuffers& buffers);
  void CreateMetalTexturedFillStyleBuffer(const FeatureStyleZoomStyles& styles,
                                          MetalStyleBuffers& buffers);

  // `feature_style` is the area's (or one equal to it), read by the caller.
  void CollectOutline(const KVTArea& area,
                      const std::shared_ptr<KVTModelFeatureStyle>& feature_style,
                      OutlineCollection& collection,
                      const std::shared_ptr<const KVTStyleTableProtocol>& style_table);
  void MakeOutlineLayers(OutlineCollection& collection,
                         const std::shared_ptr<const KVTStyleTableProtocol>& style_table);
  // Each back end's layers of the collected outlines (gl_area_group.cc,
  // Metal/metal_area_group.cc).
  void MakeGLOutlineLayers(OutlineCollection& collection,
                           const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                           const ZOrdering& ordering, const StrokeLayer::Options& options);
  void MakeMetalOutlineLayers(OutlineCollection& collection,
                              const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                              const ZOrdering& ordering, const StrokeLayer::Options& options);
  // The fills' stencil state for `type` (none for a type without one), on each back end.
  void SetGLFillStencilType(StencilType type, const KVTVectorMapSharedResources& shared);
  void SetMetalFillStencilType(StencilType type, const KVTVectorMapSharedResources& shared);
  float ScreenScale() const;
  // The cover, once the fills are made; then the fills' bounds, for bins that may lie under
  // another's cover.
  void FindOpaqueCover(AreaList areas,
                       const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                       const std::shared_ptr<KVTModelStyle>& override_style);
  void MeasureFills(AreaList areas);
  void ApplyFillVisibility();
  // Textured fills still drawn with placeholders, or rebuilt and not yet swapped in.
  bool WaitsForTextures() const;

  const std::shared_ptr<const KVTTileCoords> tile_coords_;
  const ZOrdering z_ordering_;
  // Changed only on the rendering thread (the swap holds mutex_ too), or before the group is
  // shared.
  Entities entities_;
  OutlineLayers outline_layers_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  const renderer::KVTPassID pass_id_;
  const bool absolute_zoom_ranges_;
  bool metal_ = false;
  bool entities_added_ = false;
  // A GL subset whose buffers could not be mapped is not drawn: the group then covers nothing.
  bool fills_incomplete_ = false;
  std::optional<FillCover> opaque_cover_;
  FillBounds fill_bounds_;
  bool visible_ = true;
  bool fills_covered_ = false;
  bool late_entities_ready_ GUARDED_BY(mutex_) = false;
  // Still downloading.
  KVTx_corex::flat_hash_set<std::string> pending_texture_urls_ GUARDED_BY(mutex_);
  std::vector<AreaSubset> waiting_subsets_ GUARDED_BY(mutex_);
  StencilType pending_stencil_type_ = kStencilTypeNone;
  bool has_pending_stencil_type_ = false;
  Entities placeholder_entities_ GUARDED_BY(mutex_);
  Entities late_entities_ GUARDED_BY(mutex_);
  // The atlas's inverse size when the late build was made, for the uniforms at the swap.
  float late_inverse_atlas_size_[2] GUARDED_BY(mutex_) = {1.0f / 1024, 1.0f / 1024};
  std::shared_ptr<KVTAreaGroupWrapper> wrapper_;
  mutable KVTx_corex::Mutex mutex_;
  std::shared_ptr<MetalAreaUniformState> uniform_state_;
};

}  // namespace kvtcore::vector

// Stands between texture downloads and an area group, so that a download finishing after the
// group is gone does nothing. Callbacks hold the wrapper weakly; the group resets it first
// thing in its destructor.
class KVTAreaGroupWrapper {
  struct Private {};

 public:
  static std::shared_ptr<KVTAreaGroupWrapper> initWithAreaGroup(kvtcore::vector::AreaGroup* group);
  KVTAreaGroupWrapper(Private, kvtcore::vector::AreaGroup* group) : _areaGroup(group) {}

  void resetAreaGroup();
  // Passes the resource to the group, if it is still there, with the wrapper's mutex held.
  void handleResource(const std::shared_ptr<KVTServerResource>& resource);

  // The wrapper's mutex: the group takes it before its own when it reads what callbacks write.
  KVTx_corex::Mutex& mutex() { return _mutex; }

 private:
  kvtcore::vector::AreaGroup* _areaGroup GUARDED_BY(_mutex);
  KVTx_corex::Mutex _mutex;
};
