#pragma once

// kvtcore::vector::KVTMarkupPolygonInstance: a host polygon (or circle) drawn as a filled
// triangle mesh under its outline. The fill shares the outline's reference point; without a
// fill colour, or with a fully transparent one, only the outline draws, and without an outline
// style only the fill. The fill draws under the outline.
//
// A fill past 65,535 vertices comes in pieces that 16-bit indices reach, and draws alone: its
// entities and their meshes are made on a background queue (a million vertices took the
// rendering thread 14 to 130 ms to upload on GL), the outline drawing without it meanwhile,
// and kept while the outline is rebuilt. An instance that takes another's place for the same
// polygon (a new colour or width, TakeOver) takes those meshes too, or the making of them, and
// only makes entities of its own colour around them. A polygon whose rings the tessellation
// refuses (and says so) gets no fill, and its outline still draws.
//
// Smaller fills draw in runs with neighbouring fills (markup_fill_run.h on GL,
// metal_markup_fill_entity.h on Metal); the extent it gives the behaviour for its run place is
// its outline's bounds widened by half the outline and a pixel (more under a steep camera), so
// that polygons whose extents do not meet share no pixel. A doubled polygon takes no place.
//
// Thread safety: built on the main thread, then rendering thread only.

#include "Vector/overlays/markup_multi_zoom_lines_instance.h"

#include <memory>

namespace kvtcore::vector {

class KVTMarkupPolygonInstance final : public KVTMarkupMultiZoomLinesInstance {
 public:
  KVTMarkupPolygonInstance(const std::shared_ptr<KVTPolygon2D>& polygon,
                           const std::shared_ptr<const KVTPolygonDrawStyle>& style,
                           int32_t scale_mode,
                           std::shared_ptr<KVTServerResourceSource> resource_manager,
                           uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                           uint32_t priority);

  std::optional<RunExtents> RunExtentAt(const RunScale& scale) const override;
  void UpdateEntities(float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass, bool force) override;
  bool NeedsUpdate(bool zoomChanged, bool force, const CameraPtr& camera) const override;
  // Takes the fill meshes of the same polygon, made or being made, with the outline's
  // simplifiers.
  void TakeOver(KVTMarkupInstance& replaced) override;
  // How many fill pieces instances have had meshes made for on a background queue in this
  // process: tests count that a polygon drawn again in another colour makes none.
  static uint64_t FillMeshesMade();

 protected:
  ~KVTMarkupPolygonInstance() override;
  void CreateEntities(const CameraPtr& camera, renderer::EntityRenderer* renderer,
                      const std::shared_ptr<KVTEntityResources>& resources, Bin* bin,
                      renderer::Behavior* behavior, renderer::KVTPassID pass) override;

 private:
  // The fill entities (two when doubled), appended and added; how many were made.
  size_t AddFillEntities(const std::shared_ptr<KVTEntityResources>& resources,
                         renderer::EntityRenderer* renderer, Bin* bin, renderer::Behavior* behavior,
                         renderer::KVTPassID pass);

  const std::shared_ptr<KVTPolygon2D> polygon_;
  const std::shared_ptr<const KVTPolygonDrawStyle> style_;
  struct FillWork;

  // The entities of a fill of several pieces (drawn alone) of `kept_fill_`, kept across the
  // rebuilds of the outline, which a large polygon's zoom asks for: its meshes are made once.
  // Taken from the instance this one replaced, they may draw in another colour or number of
  // copies, until AddFillEntities makes this one's around their meshes.
  std::vector<EntityPtr> kept_fills_;
  std::shared_ptr<const KVTPolygon2D::FillTriangles> kept_fill_;
  // Such a fill being made, meshes and all, on a background queue: the outline draws
  // meanwhile, and the entities are built again, the fill under the outline, once it has come.
  std::shared_ptr<FillWork> fill_work_;
};

}  // namespace kvtcore::vector
