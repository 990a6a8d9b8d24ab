#include "Vector/overlays/markup_polygon_instance.h"

#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/markup/KVTPolygonDrawStyle.h"
#include "Vector/overlays/Metal/metal_markup_polygon_instance.h"
#include "Vector/overlays/gl_markup_multi_zoom_lines_instance.h"
#include "Vector/overlays/gl_markup_polygon_instance.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/dispatch/queue.h"
#include "renderer/work_underway.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kvtcore::vector {

KVTMarkupPolygonInstance::KVTMarkupPolygonInstance(
    const std::shared_ptr<KVTPolygon2D>& polygon,
    const std::shared_ptr<const KVTPolygonDrawStyle>& style, int32_t scale_mode,
    std::shared_ptr<KVTServerResourceSource> resource_manager, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority)
    : KVTMarkupMultiZoomLinesInstance(polygon, style, scale_mode, std::move(resource_manager),
                                      item_id, std::move(tap_item), priority, 0, kLargestZoom),
      polygon_(polygon), style_(style) {}

namespace {
std::atomic<uint64_t> fill_meshes_made{0};
}  // namespace

// Handed over whole: until `done` the job alone writes `made`, after it the instance reads it.
struct KVTMarkupPolygonInstance::FillWork {
  std::shared_ptr<const KVTPolygon2D::FillTriangles> fill;
  // The colour it makes the entities in: an instance that took the work over may draw in
  // another.
  std::shared_ptr<const platform::uikit::Color> color;
  int copies = 0;
  std::vector<EntityPtr> made;
  // Set once its instance went and none took the work over: it makes nothing then.
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false};
};

KVTMarkupPolygonInstance::~KVTMarkupPolygonInstance() {
  if (fill_work_ != nullptr) fill_work_->cancelled.store(true, std::memory_order_relaxed);
}

uint64_t KVTMarkupPolygonInstance::FillMeshesMade() {
  return fill_meshes_made.load(std::memory_order_relaxed);
}

void KVTMarkupPolygonInstance::TakeOver(KVTMarkupInstance& replaced) {
  KVTMarkupMultiZoomLinesInstance::TakeOver(replaced);
  auto* polygon = dynamic_cast<KVTMarkupPolygonInstance*>(&replaced);
  if (polygon == nullptr || polygon->polygon_ != polygon_ || kept_fill_ != nullptr ||
      fill_work_ != nullptr) {
    return;
  }
  // Entities without meshes (none drawn in a transparent colour) are nothing to take.
  if (!polygon->kept_fills_.empty()) {
    kept_fills_ = std::move(polygon->kept_fills_);
    kept_fill_ = std::move(polygon->kept_fill_);
  }
  // Meshes under way come here when they are made, whatever colour they were asked in.
  fill_work_ = std::move(polygon->fill_work_);
}

bool KVTMarkupPolygonInstance::NeedsUpdate(bool zoomChanged, bool force,
                                           const CameraPtr& camera) const {
  return fill_work_ != nullptr ||
         KVTMarkupMultiZoomLinesInstance::NeedsUpdate(zoomChanged, force, camera);
}

void KVTMarkupPolygonInstance::UpdateEntities(float zoom, const CameraPtr& camera,
                                              renderer::EntityRenderer* renderer,
                                              const std::shared_ptr<KVTEntityResources>& resources,
                                              Bin* bin, renderer::Behavior* behavior,
                                              renderer::KVTPassID pass, bool force) {
  if (fill_work_ != nullptr && fill_work_->done.load(std::memory_order_acquire)) {
    const std::shared_ptr<FillWork> ended = std::move(fill_work_);
    // Nothing made in this instance's own colour is nothing to draw; in another's (taken
    // over), it is made again in this one's.
    if (!ended->made.empty() || ended->color == style_->fillColor()) {
      kept_fills_ = std::move(ended->made);
      kept_fill_ = std::move(ended->fill);
    }
    if (!kept_fills_.empty()) AskRebuild();
  }
  KVTMarkupMultiZoomLinesInstance::UpdateEntities(zoom, camera, renderer, resources, bin, behavior,
                                                  pass, force);
}

size_t
KVTMarkupPolygonInstance::AddFillEntities(const std::shared_ptr<KVTEntityResources>& resources,
                                          renderer::EntityRenderer* renderer, Bin* bin,
                                          renderer::Behavior* behavior, renderer::KVTPassID pass) {
  if (polygon_ == nullptr || style_ == nullptr || style_->fillColor() == nullptr ||
      resources == nullptr || resources->sharedResources() == nullptr) {
    return 0;
  }
  // The fill shares the outline's reference point.
  const model::Point2D origin = instance_origin();
  const model::Point2D polygon_origin = polygon_->origin();
  const model::Point2D shift(static_cast<int32_t>(static_cast<uint32_t>(origin.x()) -
                                                  static_cast<uint32_t>(polygon_origin.x())),
                             static_cast<int32_t>(static_cast<uint32_t>(origin.y()) -
                                                  static_cast<uint32_t>(polygon_origin.y())));
  // The polygon keeps its triangles: a new instance of it (a colour change) is not tessellated
  // again.
  const std::shared_ptr<const KVTPolygon2D::FillTriangles> fill = polygon_->fillTriangles(shift);
  if (!fill->filled) return 0;
  const int copies = doubled() ? 2 : 1;
  const auto& shared = resources->sharedResources();
  const bool metal_active = shared->isMetalActive();
  std::vector<EntityPtr> made;
  if (fill->pieces.size() <= 1) {
    // Joins runs again, as new entities.
    made = metal_active
               ? MakeMetalMarkupFillEntities(fill, *style_->fillColor(), *shared, copies, pass)
               : MakeGLMarkupFillEntities(fill, *style_->fillColor(), *shared, copies, pass);
  } else if (kept_fill_ == fill) {
    if (kept_fills_.empty()) return 0;
    // In this instance's colour and copies, around the meshes made once.
    made = metal_active ? KeptMetalMarkupFillEntities(fill, kept_fills_, *style_->fillColor(),
                                                      *shared, copies, pass)
                        : KeptGLMarkupFillEntities(fill, kept_fills_, *style_->fillColor(),
                                                   *shared, copies, pass);
    // A transparent colour draws none; the meshes stay for the next.
    if (!made.empty()) kept_fills_ = made;
  } else {
    if (fill_work_ == nullptr) {
      auto work = std::make_shared<FillWork>();
      work->fill = fill;
      work->color = style_->fillColor();
      work->copies = copies;
      fill_work_ = work;
      renderer::WorkUnderway::Begin();
      platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInitiated)
          ->async([work, shared, pass, metal_active] {
            if (work->cancelled.load(std::memory_order_relaxed)) return;
            if (metal_active) {
              work->made = MakeMetalMarkupFillEntities(work->fill, *work->color, *shared,
                                                       work->copies, pass, /*with_meshes=*/true);
            } else {
              RunWithPooledGLContext([&] {
                work->made = MakeGLMarkupFillEntities(work->fill, *work->color, *shared,
                                                      work->copies, pass, /*with_meshes=*/true);
              });
            }
            fill_meshes_made.fetch_add(work->fill->pieces.size(), std::memory_order_relaxed);
            work->done.store(true, std::memory_order_release);
            renderer::WorkUnderway::End();
          });
    }
    return 0;
  }
  if (made.empty()) return 0;
  // Set first: the fills' keys put them before the outline.
  fill_entities_ = static_cast<uint32_t>(made.size());
  for (const EntityPtr& entity : made) AddEntity(entity, bin, behavior, renderer);
  return made.size();
}

std::optional<KVTMarkupInstance::RunExtents>
KVTMarkupPolygonInstance::RunExtentAt(const RunScale& scale) const {
  if (doubled() || polygon_ == nullptr || style_ == nullptr) return std::nullopt;
  const model::Rectangle2D& rings = bounds();
  if (rings == model::Rectangle2D::InvalidRectangle()) return std::nullopt;
  // A stroke reaches half its width beside its line, plus a fraction of a pixel of its own
  // widening and the pixels whose centres it covers; the fill stays within the rings.
  // (A stroke is never drawn wider than its width, or 1 in the scale mode of fixed widths.)
  const auto& stroke = style_->strokeStyle();
  double points = 1 + (stroke != nullptr ? 0.5 * std::max(1.0, stroke->strokeWidth()) : 0);
  // A steep camera widens strokes by up to about 9.3 pixels near the horizon.
  if (scale.widening) points += 5;
  const auto around = [&](double by) {
    const auto margin = static_cast<int64_t>(std::ceil(by * scale.world_per_point));
    return RunExtent{
        int64_t{rings.min_point().x()} - margin, int64_t{rings.min_point().y()} - margin,
        int64_t{rings.max_point().x()} + margin, int64_t{rings.max_point().y()} + margin};
  };
  return RunExtents{around(points), around(1)};
}

void KVTMarkupPolygonInstance::CreateEntities(const CameraPtr& camera,
                                              renderer::EntityRenderer* renderer,
                                              const std::shared_ptr<KVTEntityResources>& resources,
                                              Bin* bin, renderer::Behavior* behavior,
                                              renderer::KVTPassID pass) {
  // The fills come first, so they draw under the outline (their keys sort first). Copies
  // alternate in the list, one world apart, which the transforms rely on.
  AddFillEntities(resources, renderer, bin, behavior, pass);
  KVTMarkupMultiZoomLinesInstance::CreateEntities(camera, renderer, resources, bin, behavior, pass);
}

}  // namespace kvtcore::vector
