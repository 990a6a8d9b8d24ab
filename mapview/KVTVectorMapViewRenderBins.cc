// The vector map view's render bins and cameras: the passes the cameras draw, the 36 bins a new
// renderer gets (their orderings on the renderer's raw entity pointers), and the render target
// and cameras set up for each render target.

#include "Vector/base/entity_orderings.h"
#include "mapview/KVTVectorMapView.h"
#include "mapview/KVTVectorTileRenderBin.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/proxy_sorted_render_bin.h"
#include "renderer/sort_for_bearing_render_bin.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"

#include <numbers>

using kvtcore::renderer::KVTPassID;
using kvtcore::renderer::RenderBin;

namespace kvt_vector_map_view_render_bins {

std::vector<KVTPassID> Passes(std::initializer_list<int> ids) {
  std::vector<KVTPassID> out;
  for (int id : ids) out.push_back(static_cast<KVTPassID>(id));
  return out;
}

// The camera position of a view that has no view camera yet.
kvtcore::vector::CameraPosition DefaultCameraPosition() {
  return kvtcore::vector::CameraPosition({0, 0}, 14, 0, 0, 0, 0,
                                         static_cast<float>(std::numbers::pi / 6), 0, 0);
}

// The entity comparators of the bins, on the renderer's raw pointers: a sort compares without
// taking references.
template <bool (*Compare)(const kvtcore::renderer::BaseEntity*,
                          const kvtcore::renderer::BaseEntity*)>
bool ByOrdering(const kvtcore::renderer::BaseEntity* a, const kvtcore::renderer::BaseEntity* b) {
  return Compare(a, b);
}

}  // namespace kvt_vector_map_view_render_bins

using namespace kvt_vector_map_view_render_bins;

std::vector<KVTPassID> KVTVectorMapView::cameraPasses() {
  std::vector<KVTPassID> passes;
  for (int p = 5; p <= 18; ++p) passes.push_back(static_cast<KVTPassID>(p));
  for (int p : {20, 21, 22, 23, 24, 19}) passes.push_back(static_cast<KVTPassID>(p));
  for (int p = 25; p <= 38; ++p) passes.push_back(static_cast<KVTPassID>(p));
  for (int p = 40; p <= 44; ++p) passes.push_back(static_cast<KVTPassID>(p));
  return passes;
}

std::vector<std::unique_ptr<RenderBin>> KVTVectorMapView::cindorRenderBins() {
  using kvtcore::renderer::EntityProxySortedRenderBin;
  using kvtcore::renderer::OrderedRenderBin;
  using kvtcore::renderer::SortedRenderBin;
  using kvtcore::renderer::SortForBearingRenderBin;
  using kvtcore::vector::DrawOrdering;
  using kvtcore::vector::ScreenYOrdering;
  using kvtcore::vector::ZOrdering;
  auto pass = [](int id) { return static_cast<KVTPassID>(id); };
  std::vector<std::unique_ptr<RenderBin>> bins;
  auto sorted = [&](int id) {
    bins.push_back(std::make_unique<SortedRenderBin>(pass(id), ByOrdering<ZOrdering::Compare>));
  };
  auto ordered = [&](int id) { bins.push_back(std::make_unique<OrderedRenderBin>(pass(id))); };
  auto proxy = [&](int id) {
    bins.push_back(std::make_unique<EntityProxySortedRenderBin>(pass(id)));
  };
  auto bearing = [&](int id) {
    bins.push_back(
        std::make_unique<SortForBearingRenderBin>(pass(id), ByOrdering<ScreenYOrdering::Compare>));
  };
  sorted(5);
  sorted(6);
  bins.push_back(std::make_unique<kvtcore::vector::KVTVectorTileRenderBin>(Passes({7, 8, 9, 10})));
  ordered(11);
  sorted(12);
  proxy(13);
  for (int id : {14, 15, 16}) ordered(id);
  for (int id : {17, 18, 19}) proxy(id);
  ordered(20);
  ordered(21);
  bearing(22);
  ordered(23);
  ordered(24);
  // Placed labels: in screen order each label's icon and text alternate with the next label's,
  // and labels rarely meet, so runs gather across them.
  bins.push_back(std::make_unique<SortedRenderBin>(pass(25), ByOrdering<DrawOrdering::Compare>));
  bins.back()->set_gathers_runs_across_apart_entities(true);
  for (int id : {26, 27, 28, 29}) ordered(id);
  bearing(30);
  ordered(31);
  ordered(32);
  sorted(33);
  for (int id : {34, 35, 36, 37, 38}) ordered(id);
  bins.push_back(std::make_unique<SortedRenderBin>(pass(40)));
  ordered(41);
  ordered(42);
  sorted(43);
  ordered(44);
  return bins;
}

std::vector<std::unique_ptr<RenderBin>>
KVTVectorMapView::createRenderBinsForRenderer(KVTCindorRenderer&) {
  return cindorRenderBins();
}

void KVTVectorMapView::setupRenderTargetAndCameras() {
  const auto& target = viewRenderTarget();
  if (target == nullptr) return;
  target->set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
  target->set_depth_test_enabled(false);
  const kvtcore::vector::CameraPosition position =
      viewCamera() != nullptr ? viewCamera()->GetCameraPosition() : DefaultCameraPosition();
  setupCamerasWithPosition(position, target, cameraPasses());
  if (behaviorCamera() != nullptr) behaviorCamera()->set_label_tile_margin(0);
  if (viewCamera() != nullptr) viewCamera()->set_label_tile_margin(0);
}
