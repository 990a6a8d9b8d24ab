/*
 * Decides whether a label from a shallow tile is kept, by testing its centre against the area of
 * its overlay's deepest loaded tiles. Repository notifications keep a per-overlay bundle count and
 * deepest zoom, but only mark derived data as stale; the predicate rebuilds it from the repository
 * when a label next needs it. The state is therefore changed by lookups as well as by
 * notifications. The returned predicate owns the observer, and destroying its last copy ends the
 * observation.
 */
#include "maps/shared/vuvizar/labeler/internal/shallow_zoom_filter.h"

#include "corelib/container/flat_hash_map.h"
#include "corelib/log/check.h"
#include "maps/shared/vuvizar/core/composite_collidable.h"
#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace vuvizar::labeler {
namespace {

using Vec2i = KVTx_lumen::math::TVec2<int>;

std::optional<int32_t> CountingZoom(const LabelCandidateBundle& bundle) {
  // The answer for a bundle must be the same when it is added and when it is removed, or the
  // overlay's count would drift and the checks on removal could fail. The callers also rely on it
  // before dereferencing overlay_id.
  if (!bundle.data().overlay_id || !bundle.has_world_bounds_2d()) return std::nullopt;
  return bundle.tile_zoom();
}

class ShallowZoomLevelLabelCandidateFilter final : public LabelCandidateBundleRepository::Observer {
 public:
  ShallowZoomLevelLabelCandidateFilter(const LabelerOptions* options,
                                       const LabelCandidateBundleRepository* repository)
      : options_(options), repository_(repository) {
    CHECK(options_ != nullptr) << "labeler_options";
    CHECK(repository_ != nullptr) << "label_candidate_bundle_repository";
    repository_->AddObserver(this);
    // Bundles loaded before the filter existed are counted here.
    for (const auto& [id, bundle] : repository_->bundles()) {
      const std::optional<int32_t> z = CountingZoom(*bundle);
      if (!z) continue;
      auto [it, inserted] = overlays_.try_emplace(*bundle->data().overlay_id);
      OverlayState& state = it->second;
      if (inserted) {
        state = {1, OverlayMaxZoomState{*z, nullptr}};
      } else {
        ++state.bundle_count;
        // No covered area has been built at this point, so raising the zoom alone is enough.
        state.max_zoom_state->max_tile_zoom = std::max(state.max_zoom_state->max_tile_zoom, *z);
      }
    }
  }
  // Unregistering touches the repository, which must still be alive here.
  ~ShallowZoomLevelLabelCandidateFilter() override { repository_->RemoveObserver(this); }

  void OnLabelCandidateBundleAdded(LabelCandidateBundleId,
                                   const LabelCandidateBundle& bundle) override {
    const std::optional<int32_t> z = CountingZoom(bundle);
    if (!z) return;
    auto [it, inserted] = overlays_.try_emplace(*bundle.data().overlay_id);
    OverlayState& state = it->second;
    if (inserted) {
      state = {1, OverlayMaxZoomState{*z, nullptr}};
      return;
    }
    ++state.bundle_count;
    // An equal zoom also replaces the state, because an area already built would lack the new
    // tile. If the maximum is unknown it stays so, and the next scan will include this bundle.
    if (state.max_zoom_state && *z >= state.max_zoom_state->max_tile_zoom) {
      state.max_zoom_state = OverlayMaxZoomState{*z, nullptr};
    }
  }

  void OnRemovingLabelCandidateBundle(LabelCandidateBundleId,
                                      const LabelCandidateBundle& bundle) override {
    const std::optional<int32_t> z = CountingZoom(bundle);
    if (!z) return;
    const auto it = overlays_.find(*bundle.data().overlay_id);
    CHECK(it != overlays_.end()) << "a counted bundle's overlay is known";
    OverlayState& state = it->second;
    // Entries exist only while they count at least one bundle, so Keep can take a missing entry to
    // mean that nothing covers the label.
    if (--state.bundle_count == 0) {
      overlays_.erase(it);
      return;
    }
    if (!state.max_zoom_state) return;
    CHECK(*z <= state.max_zoom_state->max_tile_zoom)
        << "*bundle_tile_zoom <= overlay_state.max_zoom_state->max_tile_zoom";
    // Other tiles of this zoom may remain, but the covered area has changed in any case, so zoom
    // and area are both dropped. With tiles at 12, 14 and 14, losing one at 14 leads to a rescan
    // that finds 14 again.
    if (*z == state.max_zoom_state->max_tile_zoom) state.max_zoom_state.reset();
  }

  bool Keep(const LabelCandidate& candidate) {
    const RenderOpInfo& info = candidate.GetRenderOpInfo();
    // Without both an overlay and a tile there is nothing to compare, so the label stays.
    if (!info.overlay_id() || !info.tile_coord()) return true;
    const int32_t z = info.tile_coord()->zoom();
    const auto it = overlays_.find(*info.overlay_id());
    if (it == overlays_.end()) return true;
    OverlayState& state = it->second;
    if (!state.max_zoom_state) {
      int32_t max_zoom = 0;
      ForEachCountingBundle(*info.overlay_id(), [&](const LabelCandidateBundle&, int32_t zoom) {
        max_zoom = std::max(max_zoom, zoom);
      });
      state.max_zoom_state = OverlayMaxZoomState{max_zoom, nullptr};
    }
    OverlayMaxZoomState& max_state = *state.max_zoom_state;
    // Labels of the deepest tiles leave here, so the area is not built until a shallower label
    // asks for it.
    if (z >= max_state.max_tile_zoom) return true;
    if (max_state.covered == nullptr) {
      std::vector<std::unique_ptr<Collidable<Vec2i>>> covered;
      ForEachCountingBundle(*info.overlay_id(), [&](const LabelCandidateBundle& b, int32_t zoom) {
        if (zoom == max_state.max_tile_zoom) {
          // Each rectangle is copied, so the area does not depend on the bundles staying loaded.
          covered.push_back(std::make_unique<Rectangle<Vec2i>>(*b.world_bounds_2d()));
        }
      });
      max_state.covered = std::make_shared<const CompositeCollidable<Vec2i>>(std::move(covered));
    }
    LabelCandidate::Vec3d p = candidate.GetCenterWorldPoint();
    // The test below reads x and y and drops z, so a Y-up point is first turned to Z-up to put the
    // ground plane in those two axes.
    if (static_cast<int>(options_->unpacker_coordinate_frame()) == 2) {
      p = maps_util::coordinates::three_dim::KVTx_lumen::YUpToZUp(p);
    }
    // Rounds to the nearest integer where a bare cast would cut towards zero: 9.6 becomes 10, not
    // 9.
    const Vec2i point(static_cast<int>(std::round(p.x)), static_cast<int>(std::round(p.y)));
    return !max_state.covered->ContainsPoint(point);
  }

 private:
  struct OverlayMaxZoomState {
    int32_t max_tile_zoom = 0;
    // The deepest tiles of the overlay, built when first needed.
    std::shared_ptr<const CompositeCollidable<Vec2i>> covered;
  };
  // An empty max_zoom_state means the deepest zoom must be searched for again; a null covered
  // inside it means the zoom is known but its area is not built yet.
  struct OverlayState {
    int32_t bundle_count = 0;
    std::optional<OverlayMaxZoomState> max_zoom_state;
  };

  template <typename F>
  void ForEachCountingBundle(OverlayId overlay, F&& f) const {
    // This walks every bundle of the repository, not just the overlay's, which is why Keep caches
    // what it finds.
    for (const auto& [id, bundle] : repository_->bundles()) {
      const std::optional<int32_t> z = CountingZoom(*bundle);
      if (z && *bundle->data().overlay_id == overlay) f(*bundle, *z);
    }
  }

  const LabelerOptions* options_;
  const LabelCandidateBundleRepository* repository_;
  KVTx_corex::flat_hash_map<OverlayId, OverlayState> overlays_;
};

}  // namespace

CandidateFilter
MakeShallowZoomLevelLabelCandidateFilter(const LabelerOptions* options,
                                         const LabelCandidateBundleRepository* repository) {
  // Copies of the predicate share this one filter, and with it a single registration and a single
  // cache.
  auto filter = std::make_shared<ShallowZoomLevelLabelCandidateFilter>(options, repository);
  return [filter](const LabelCandidate& candidate) { return filter->Keep(candidate); };
}

}  // namespace vuvizar::labeler
