/*
 * Turns overlay changes queued by other threads into one ordered update per frame. The public
 * setters append operations under the operations lock or edit reveals under the reveal lock;
 * Commit drains the queue in order, decides which instances to rebuild or merely move, then
 * assigns run places and steps the reveals. Run places let neighbouring polygons draw together:
 * RunPlaceGrid narrows down which earlier members a newcomer is compared with, and AssignRunPlaces
 * turns those comparisons into batches and groups for the render bin. SetupRenderer must supply a
 * camera before Commit does any work, and Cleanup takes it away again.
 */
#include "Vector/overlays/markup_behavior.h"

#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/user_texture_cache.h"
#include "Vector/overlays/KVTMarkupTapItem.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/dispatch/queue.h"
#include "renderer/entity_renderer.h"
#include "renderer/interpolation.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kvtcore::vector {

using KVTx_base::MutexLock;

namespace {

// How far below a moving zoom run places are measured.
constexpr float kRunZoomHeadroom = 0.125f;
// How long the zoom stays put before it counts as resting.
constexpr double kZoomRestSeconds = 0.5;

// The members of a batch by where they draw, so that a newcomer is compared only with those
// near it: a member's drawn extent is filed under every cell of a grid that it touches, cells
// of some kCellPoints points square at the places' scale (a power of two of world units, so
// that the columns wrap round the world as extents meet one world apart). A member that
// touches more than kMostCells cells is kept apart and compared with every newcomer, and a
// newcomer that does is compared with every member. Extents that meet share a cell, so the
// members compared are a superset of those a newcomer meets.
class RunPlaceGrid {
 public:
  using RunExtent = KVTMarkupInstance::RunExtent;

  // Rounds the cell side up to a power of two, so that finding a cell is a shift. At 5 world units
  // a point, 32 points make 160 units, whose log2 is about 7.3, so shift_ is 8, cells are 256
  // units wide and 2^22 columns span a world of 2^30 units. The lower bound of 1 keeps the
  // logarithm from going negative, and the clamp at 30 leaves at least one column.
  explicit RunPlaceGrid(double world_per_point) {
    const double cell = std::max(1.0, kCellPoints * world_per_point);
    shift_ = std::clamp(static_cast<int>(std::ceil(std::log2(cell))), 0, 30);
    columns_ = int64_t{1} << (30 - shift_);
  }

  // stamp_ may go on counting: members added later start at 0 in seen_, and a query raises stamp_
  // before it compares.
  void Clear() {
    cells_.clear();
    apart_.clear();
    seen_.clear();
  }

  // Calls `visit(m)` once for each member m below `members` whose extent may meet `extent`.
  template <typename Visit>
  void ForEachNear(const RunExtent& extent, uint32_t members, const Visit& visit) {
    // Members come in cell order, not member order, so the result of `visit` must not depend on
    // the order. `members` must equal the number of Add calls since the last Clear, for both paths
    // to cover the same members.
    const Cells cells = CellsOf(extent);
    if (cells.count > kMostCells) {
      for (uint32_t m = 0; m < members; ++m) visit(m);
      return;
    }
    ++stamp_;
    // A member can turn up in several of the cells searched, or twice in one after the columns
    // wrap. The stamp lets it through once per query without seen_ being reset each time.
    const auto once = [&](uint32_t m) {
      if (seen_[m] == stamp_) return;
      seen_[m] = stamp_;
      visit(m);
    };
    for (int64_t y = cells.min_y; y <= cells.max_y; ++y) {
      for (int64_t x = cells.min_x; x <= cells.max_x; ++x) {
        const auto it = cells_.find(Key(x, y));
        if (it == cells_.end()) continue;
        for (const uint32_t m : it->second) once(m);
      }
    }
    for (const uint32_t m : apart_) once(m);
  }

  // Files member `m`, the next one, under the cells its drawn extent touches.
  void Add(uint32_t m, const RunExtent& drawn) {
    // Members kept apart need an entry too, since seen_ is indexed by member number; `m` must
    // therefore equal the size of seen_ before this line.
    seen_.push_back(0);
    const Cells cells = CellsOf(drawn);
    if (cells.count > kMostCells) {
      apart_.push_back(m);
      return;
    }
    for (int64_t y = cells.min_y; y <= cells.max_y; ++y) {
      for (int64_t x = cells.min_x; x <= cells.max_x; ++x) cells_[Key(x, y)].push_back(m);
    }
  }

 private:
  static constexpr double kCellPoints = 32;
  static constexpr int64_t kMostCells = 64;

  // Columns unwrapped (Key wraps them); count past kMostCells when there are that many.
  struct Cells {
    int64_t min_x, max_x, min_y, max_y;
    int64_t count;
  };
  Cells CellsOf(const RunExtent& extent) const {
    Cells cells{extent.min_x >> shift_, extent.max_x >> shift_, extent.min_y >> shift_,
                extent.max_y >> shift_, 0};
    // Both ends count, so an extent within one cell is 1 by 1. An extent of 8 by 8 cells makes 64
    // and goes on the grid; one of 13 by 5 makes 65 and does not. Testing each side first keeps
    // the product from growing past 64 by 64.
    const int64_t width = cells.max_x - cells.min_x + 1, height = cells.max_y - cells.min_y + 1;
    cells.count = width > kMostCells || height > kMostCells ? kMostCells + 1 : width * height;
    return cells;
  }
  // The row takes the upper 32 bits, the wrapped column the lower ones. The mask is a modulo
  // because columns_ is a power of two: with 2^22 columns, column 2^22 lands on column 0 and
  // column -1 on the last one.
  uint64_t Key(int64_t x, int64_t y) const {
    return static_cast<uint64_t>(y) << 32 | static_cast<uint64_t>(x & (columns_ - 1));
  }

  // A world coordinate shifted right by this gives its cell.
  int shift_ = 0;
  int64_t columns_ = 1;
  std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
  std::vector<uint32_t> apart_;
  // The last query that visited each member.
  std::vector<uint32_t> seen_;
  // Number of the latest grid query; a 0 in seen_ marks a member not visited yet.
  uint32_t stamp_ = 0;
};

}  // namespace

KVTMarkupBehavior::KVTMarkupBehavior(TapItemsChanged tap_items_changed)
    : renderer::Behavior("KVTMarkupBehavior", 0, 0),
      tap_items_changed_(std::move(tap_items_changed)) {}

// The caches hold a plain pointer to this listener, so it must be unregistered before it goes.
KVTMarkupBehavior::~KVTMarkupBehavior() {
  RemoveListeners();
}

// Takes the operations lock alone, which Commit gives up before it rebuilds entities. A cache that
// reports a clear during a rebuild can therefore queue its refresh, which the next Commit serves.
void KVTMarkupBehavior::Enqueue(InstanceOperation operation) {
  MutexLock lock(&operations_mutex_);
  operations_.push_back(std::move(operation));
}

void KVTMarkupBehavior::AddInstance(const InstancePtr& instance) {
  // A swap without an instance means removal, so a null one must not reach the queue from here.
  if (instance == nullptr) return;
  Enqueue({InstanceOperation::kSwap, instance, instance->item_id(), 0});
}

void KVTMarkupBehavior::RemoveInstance(uint64_t id) {
  Enqueue({InstanceOperation::kSwap, nullptr, id, 0});
}

// With a null `instance` this removes the item, and with an id Commit does not hold yet it adds
// one.
void KVTMarkupBehavior::SwapInstance(uint64_t id, const InstancePtr& instance) {
  Enqueue({InstanceOperation::kSwap, instance, id, 0});
}

void KVTMarkupBehavior::ClearInstances() {
  Enqueue({InstanceOperation::kClear, nullptr, 0, 0});
}

void KVTMarkupBehavior::ForceTextureRefresh() {
  Enqueue({InstanceOperation::kTextureRefresh, nullptr, 0, 0});
}

void KVTMarkupBehavior::SetConsumedDistanceForInstance(double distance, uint64_t id) {
  Enqueue({InstanceOperation::kConsumedDistance, nullptr, id, distance});
}

void KVTMarkupBehavior::SetRevealedDistanceForInstance(double distance, uint64_t id) {
  Enqueue({InstanceOperation::kRevealedDistance, nullptr, id, distance});
}

void KVTMarkupBehavior::SetRevealOptionsForInstance(MarkupRevealOptions options, uint64_t id) {
  MutexLock lock(&reveal_mutex_);
  auto it = reveals_.find(id);
  const bool running = it != reveals_.end() && it->second.animation != nullptr;
  // The new entry has no animation: the reveal pass makes it once the instance is there, so the
  // delay counts from that frame and not from this call.
  if (options.duration > 0 && (options.restart || !running)) {
    reveals_[id] = Reveal{options, nullptr};
  } else if (it != reveals_.end() && it->second.animation == nullptr) {
    // Reached with a reveal that has not begun and a duration not above 0: the options just asked
    // for replace the waiting ones with defaults.
    it->second.options = MarkupRevealOptions{};
  }
}

// Replaces the entry instead of erasing it, so that the next reveal pass still finds it. A reveal
// without an animation whose duration is not above 0 is set to 1 there, fully revealed, and then
// dropped.
void KVTMarkupBehavior::CancelRevealAnimationForInstance(uint64_t id) {
  MutexLock lock(&reveal_mutex_);
  reveals_[id] = Reveal{MarkupRevealOptions{}, nullptr};
}

// Measured from the last reveal pass, not from the moment of the call: a start at 10.5 with the
// last pass at 10.2 gives 0.3. Before the animation exists the whole delay is still to come;
// without a reveal the answer is 0.
double KVTMarkupBehavior::TimeBeforeRevealStartsForInstance(uint64_t id) {
  MutexLock lock(&reveal_mutex_);
  auto it = reveals_.find(id);
  if (it == reveals_.end()) return 0;
  if (it->second.animation != nullptr && last_reveal_time_ != 0) {
    return std::max(0.0, it->second.animation->start_time - last_reveal_time_);
  }
  return it->second.options.delay;
}

double KVTMarkupBehavior::TimeBeforeRevealCompletesForInstance(uint64_t id) {
  MutexLock lock(&reveal_mutex_);
  auto it = reveals_.find(id);
  if (it == reveals_.end()) return 0;
  if (it->second.animation != nullptr && last_reveal_time_ != 0) {
    // Before the start the difference is negative, which adds the rest of the delay: duration 2,
    // start 10.5 and last pass 10.2 give 2.3.
    return std::max(0.0, it->second.options.duration -
                             (last_reveal_time_ - it->second.animation->start_time));
  }
  return it->second.options.duration + it->second.options.delay;
}

void KVTMarkupBehavior::SetupRenderer(renderer::KVTPassID pass, renderer::EntityRenderer* renderer,
                                      const KVTx_base::reffed_ptr<Camera>& camera,
                                      std::shared_ptr<KVTEntityResources> resources) {
  // Comes before resources_ is replaced: the caches are held as plain pointers, and the old
  // resources may be what keeps them alive.
  RemoveListeners();
  camera_ = camera;
  resources_ = std::move(resources);
  pass_id_ = pass;
  tracker_ = camera_ != nullptr ? std::make_unique<MutableStateTracker>(camera_->mutable_state())
                                : nullptr;
  if (resources_ != nullptr) {
    const auto& context = resources_->textureAtlasesContext();
    if (context != nullptr && context->user_cache() != nullptr) {
      gl_user_cache_ = context->user_cache().get();
      gl_user_cache_->AddListener(this);
    }
    const auto& shared = resources_->sharedResources();
    if (shared != nullptr && shared->isMetalActive()) {
      auto vector_resources = shared->metalVectorResources();
      if (vector_resources != nullptr && vector_resources->userTextureCache() != nullptr) {
        metal_user_cache_ = vector_resources->userTextureCache();
        metal_user_cache_->AddListener(this);
      }
    }
  }
  // Null when the pass has a bin of another type; run places are then still worked out, but no bin
  // is rekeyed.
  render_bin_ = renderer != nullptr
                    ? dynamic_cast<KVTMarkupInstance::Bin*>(renderer->RenderBinForPass(pass))
                    : nullptr;
  // The bin may be a new one, which has been told of no places.
  run_places_stale_ = true;
}

void KVTMarkupBehavior::RemoveListeners() {
  if (gl_user_cache_ != nullptr) gl_user_cache_->RemoveListener(this);
  if (metal_user_cache_ != nullptr) metal_user_cache_->RemoveListener(this);
  gl_user_cache_ = nullptr;
  metal_user_cache_ = nullptr;
}

// Runs the callback later on the main queue, since Commit calls this with its locks held and the
// callback may well queue further operations. The block has its own copy of the callback, so it
// does not need this behaviour to be alive.
void KVTMarkupBehavior::DispatchTapItems(TapItemPtr old_item, TapItemPtr new_item) {
  if (!tap_items_changed_ || (old_item == nullptr && new_item == nullptr)) return;
  platform::dispatch::Queue::main()->async(
      [callback = tap_items_changed_, old_item = std::move(old_item),
       new_item = std::move(new_item)] { callback(old_item, new_item); });
}

renderer::RenderUpdateFlags KVTMarkupBehavior::Commit(renderer::EntityRenderer* renderer) {
  // Operations stay queued until a set-up supplies a camera.
  if (camera_ == nullptr) return 1;
  const renderer::Time* time = renderer->time();
  // An instance leaves the timed list when UpdateForTime answers false. As long as the list has
  // entries Commit answers 1.
  for (auto it = timed_instances_.begin(); it != timed_instances_.end();) {
    if (!it->second->UpdateForTime(this, resources_, *time)) {
      it = timed_instances_.erase(it);
    } else {
      ++it;
    }
  }
  const bool token_changed = tracker_ != nullptr && tracker_->CheckForChange();
  zoom_rebuild_budget_.Refill();

  MutexLock instances_lock(&instances_mutex_);
  // Keyed by item id, so an item swapped several times in one frame is built once, from its last
  // instance.
  std::map<uint64_t, InstancePtr> dirty;
  bool changed = false;
  bool force_refresh = false;
  {
    MutexLock operations_lock(&operations_mutex_);
    MutexLock reveal_lock(&reveal_mutex_);
    for (InstanceOperation& op : operations_) {
      switch (op.type) {
      case InstanceOperation::kSwap: {
        TapItemPtr old_item;
        TapItemPtr new_item;
        auto existing = instances_.find(op.itemID);
        if (op.instance != nullptr) {
          new_item = op.instance->tap_item();
          // Brings the instance up to the current time before its first build, and enlists it if
          // it has more to do later.
          if (op.instance->UpdateForTime(this, resources_, *time)) {
            timed_instances_[op.itemID] = op.instance;
          }
          if (existing != instances_.end()) {
            old_item = existing->second->tap_item();
            // The old instance gives up its entities before the new one takes over from it and
            // replaces it in the map. The item's reveal is left in place, so a running one carries
            // on with the new instance.
            existing->second->BehaviorRemoveEntities(this, renderer);
            op.instance->TakeOver(*existing->second);
            existing->second = op.instance;
            changed = true;
          } else {
            instances_.emplace(op.itemID, op.instance);
          }
          dirty[op.itemID] = op.instance;
          run_places_stale_ = true;
        } else if (existing != instances_.end()) {
          old_item = existing->second->tap_item();
          existing->second->BehaviorRemoveEntities(this, renderer);
          instances_.erase(existing);
          // Besides the map, each record under this id must go, or a later instance with the same
          // id would inherit the reveal. Run places are not marked stale: the instances that
          // remain keep theirs.
          reveals_.erase(op.itemID);
          dirty.erase(op.itemID);
          timed_instances_.erase(op.itemID);
          changed = true;
        }
        DispatchTapItems(std::move(old_item), std::move(new_item));
        break;
      }
      case InstanceOperation::kClear:
        // Operations queued after the clear are still applied in this loop, so clearing and then
        // adding in one frame leaves the added items.
        for (auto& [id, instance] : instances_) {
          DispatchTapItems(instance->tap_item(), nullptr);
          instance->BehaviorRemoveEntities(this, renderer);
        }
        instances_.clear();
        reveals_.clear();
        dirty.clear();
        timed_instances_.clear();
        changed = true;
        break;
      case InstanceOperation::kTextureRefresh:
        force_refresh = true;
        break;
      case InstanceOperation::kConsumedDistance:
      case InstanceOperation::kRevealedDistance: {
        auto it = instances_.find(op.itemID);
        // A distance reaches an item only if its addition came earlier in the queue; otherwise it
        // is dropped.
        if (it == instances_.end()) break;
        if (op.type == InstanceOperation::kConsumedDistance) {
          it->second->SetConsumedDistance(static_cast<float>(op.value));
        } else {
          it->second->SetRevealedDistance(static_cast<float>(op.value));
        }
        break;
      }
      default:
        break;
      }
    }
    // The block ends here to release both locks: RunRevealPass takes the reveal lock itself.
    operations_.clear();
  }

  const float zoom = camera_->GetCameraPosition().zoom;
  const std::map<uint64_t, InstancePtr>* update = &dirty;
  // A changed token updates all instances now and leaves the flag set, so the first frame without
  // a change does so once more and clears it.
  if (token_changed) {
    full_update_pending_ = true;
    update = &instances_;
  } else {
    const bool previous = full_update_pending_;
    full_update_pending_ = false;
    if (previous || force_refresh) {
      update = &instances_;
    } else {
      // Instances added or replaced are in `dirty` already; this adds those that ask for an update
      // by themselves.
      for (const auto& [id, instance] : instances_) {
        if (instance->NeedsUpdate(zoom != last_zoom_, false, camera_)) dirty[id] = instance;
      }
      if (dirty.empty()) {
        // Both passes run even in a frame with nothing to update, and before the return
        // expression, whose short-circuit would otherwise skip one of them.
        const bool revealed = RunRevealPass(renderer);
        // Places measured for a moving zoom are measured again once it rests, at the first
        // frame after: the map is not idle until then.
        const bool unrested = AssignRunPlaces(time->CurrentUpTime());
        return revealed || changed || unrested || !timed_instances_.empty() ? 1 : 0;
      }
    }
  }
  for (const auto& [id, instance] : *update) {
    // In a full update an instance that needs no rebuild still gets its transform below, which is
    // the cheap path while the camera moves.
    if (instance->NeedsUpdate(zoom != last_zoom_, force_refresh, camera_)) {
      instance->UpdateEntities(zoom, camera_, renderer, resources_, render_bin_, this, pass_id_,
                               force_refresh);
      // Rebuilt, it may have been doubled or undoubled.
      run_places_stale_ = true;
    }
    instance->UpdateTransform(camera_);
  }
  // Must follow the updates, which may change what instances draw, and must set zoom_moved_at_
  // before AssignRunPlaces reads it; last_zoom_ changes only after the comparison.
  const double now = time->CurrentUpTime();
  // The first frame's zoom is where the camera rests, not a move.
  if (last_zoom_ >= 0 && zoom != last_zoom_) zoom_moved_at_ = now;
  AssignRunPlaces(now);
  last_zoom_ = zoom;
  RunRevealPass(renderer);
  return 1;
}

bool KVTMarkupBehavior::AssignRunPlaces(double now) {
  using RunExtents = KVTMarkupInstance::RunExtents;
  const float camera_zoom = camera_->GetCameraPosition().zoom;
  // A zoom that is not finite would fail each comparison below and be measured anew every frame,
  // so it counts as 0.
  const float zoom = std::isfinite(camera_zoom) ? std::max(camera_zoom, 0.0f) : 0.0f;
  const bool widening = KVTMarkupInstance::WidensStrokes(*camera_);
  // At rest places are measured at the zoom, as tight as they go; a zoom moving below them
  // measures them a little further down, so that the next steps out keep them.
  const bool resting = now - zoom_moved_at_ >= kZoomRestSeconds;
  const float fresh = resting ? zoom : std::max(zoom - kRunZoomHeadroom, 0.0f);
  // While moving at zoom 14, places are measured at 13.875 and hold from there up to just under
  // 14.875. Once the camera rests at 14.3 they hold only if measured at exactly 14.3, so they are
  // measured once more.
  const bool hold = run_zoom_.has_value() && zoom >= *run_zoom_ && zoom < *run_zoom_ + 1 &&
                    widening == run_widening_ && (!resting || *run_zoom_ == zoom);
  if (!run_places_stale_ && hold) return !resting && *run_zoom_ != zoom;
  run_places_stale_ = false;
  // Stale places that still hold are redone at the zoom already in use, so that a single new
  // instance does not shift the measure for the others.
  if (!hold) {
    run_zoom_ = fresh;
    run_widening_ = widening;
  }
  const KVTMarkupInstance::RunScale scale =
      KVTMarkupInstance::RunScaleAt(*run_zoom_, run_widening_);
  // The bin's order of instances: by priority, then item id.
  std::vector<KVTMarkupInstance*> order;
  order.reserve(instances_.size());
  for (const auto& [id, instance] : instances_) order.push_back(instance.get());
  // instances_ is in id order, and the stable sort keeps that order within a priority.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return a->priority() < b->priority(); });
  struct Member {
    RunExtents extent;
    uint32_t group;
  };
  std::vector<Member> batch;
  // Member numbers in the grid are positions in `batch`, so the two are cleared and filled
  // together.
  RunPlaceGrid near(scale.world_per_point);
  const auto end_batch = [&] {
    batch.clear();
    near.Clear();
  };
  std::vector<KVTMarkupInstance::Rekeying> rekeyings;
  uint64_t batch_id = 0;
  uint32_t batch_priority = 0;
  for (KVTMarkupInstance* instance : order) {
    // Too many entities, or nothing to say about its extent, and the instance draws outside the
    // runs. Ending the batch keeps later instances from joining one that draws before it.
    const std::optional<RunExtents> extent =
        instance->entity_count() < KVTMarkupInstance::kMaxRunEntities ? instance->RunExtentAt(scale)
                                                                      : std::nullopt;
    if (!extent.has_value()) {
      end_batch();
      instance->SetRunPlace(std::nullopt, &rekeyings);
      continue;
    }
    if (instance->priority() != batch_priority ||
        batch.size() == KVTMarkupInstance::kMaxRunMembers) {
      end_batch();
    }
    // A group draws its members' fills, then the rest of their entities, each in member order.
    // Against drawing member by member, that moves an instance's fills before the outlines of
    // the earlier members of its group, and nothing else: an instance whose fills meet an
    // earlier member's entities takes a later group than that member's, and one whose other
    // entities only meet them takes no earlier group.
    uint32_t group = 0;
    // Searching by the drawn extent serves both tests, provided the fills lie within it.
    near.ForEachNear(extent->drawn, static_cast<uint32_t>(batch.size()), [&](uint32_t m) {
      const Member& member = batch[m];
      if (member.group + 1 > group &&
          KVTMarkupInstance::RunExtentsOverlap(member.extent.drawn, extent->fills)) {
        group = member.group + 1;
      } else if (member.group > group &&
                 KVTMarkupInstance::RunExtentsOverlap(member.extent.drawn, extent->drawn)) {
        group = member.group;
      }
    });
    // Groups run from 0 to kMaxRunGroups - 1. No member's group exceeds that, so one more reaches
    // the limit at most, and the instance opens a new batch instead.
    if (group == KVTMarkupInstance::kMaxRunGroups) {
      end_batch();
      group = 0;
    }
    if (batch.empty()) {
      // A batch is named after its first member, so it keeps its name when places are reassigned
      // as long as that member still comes first.
      batch_id = instance->item_id();
      batch_priority = instance->priority();
    }
    const auto member = static_cast<uint32_t>(batch.size());
    instance->SetRunPlace(KVTMarkupInstance::RunPlace{batch_id, group, member}, &rekeyings);
    batch.push_back({*extent, group});
    // Filed by its drawn extent, since both tests compare a newcomer with all that an earlier
    // member draws.
    near.Add(member, extent->drawn);
  }
  // The changes are gathered over the whole loop and handed to the bin in one call.
  if (render_bin_ != nullptr) render_bin_->RekeyAll(rekeyings);
  // False when a moving zoom already equals the measured one: resting there would change nothing.
  return !resting && *run_zoom_ != zoom;
}

// Starts waiting reveals, steps running ones and drops finished ones. The caller must hold the
// instances lock but not the reveal lock.
bool KVTMarkupBehavior::RunRevealPass(renderer::EntityRenderer* renderer) {
  MutexLock reveal_lock(&reveal_mutex_);
  const renderer::Time* time = renderer->time();
  bool active = false;
  for (auto it = reveals_.begin(); it != reveals_.end();) {
    auto instance = instances_.find(it->first);
    // Reveals of items the behaviour has not taken in yet wait untouched.
    if (instance == instances_.end()) {
      ++it;
      continue;
    }
    Reveal& reveal = it->second;
    float percent = 1.0f;
    bool finished = false;
    // Written as a negation so that a duration that is not a number also finishes at once, fully
    // revealed.
    if (reveal.animation == nullptr && !(reveal.options.duration > 0)) {
      finished = true;
    } else {
      if (reveal.animation == nullptr) {
        auto animation = std::make_unique<renderer::Animation3D>();
        switch (reveal.options.easing) {
        case 1:
          animation->interpolation = std::make_unique<renderer::QuadraticEaseInInterpolation>();
          break;
        case 2:
          animation->interpolation = std::make_unique<renderer::QuadraticEaseOutInterpolation>();
          break;
        default:
          animation->interpolation =
              std::make_unique<renderer::ExponentialEaseInOutInterpolation>();
          break;
        }
        animation->duration = renderer::PlatformCalculateAnimationDuration(reveal.options.duration);
        // The delay is folded into the start time, which is what the two time queries subtract
        // from.
        animation->start_time = time->CurrentUpTime() + reveal.options.delay;
        reveal.animation = std::move(animation);
      }
      percent = reveal.animation->Update(time);
      finished = reveal.animation->finished;
    }
    instance->second->SetRevealedPercent(percent);
    instance->second->UpdateTransform(camera_);
    if (finished || percent > 0) active = true;
    // Erasing yields the next entry, so the loop never advances an iterator that has just been
    // erased.
    it = finished ? reveals_.erase(it) : std::next(it);
  }
  // Set even when no reveal is left, as the time queries measure from the last pass.
  last_reveal_time_ = time->CurrentUpTime();
  return active;
}

renderer::RenderUpdateFlags KVTMarkupBehavior::Cleanup(renderer::EntityRenderer* renderer) {
  // Unregisters while resources_ is still held, since it may be what keeps the caches alive.
  RemoveListeners();
  {
    MutexLock lock(&instances_mutex_);
    for (auto& [id, instance] : instances_) instance->BehaviorRemoveEntities(this, renderer);
  }
  render_bin_ = nullptr;
  // Without a camera, Commit returns early until the next SetupRenderer, and what is queued
  // meanwhile waits for it.
  camera_ = nullptr;
  tracker_ = nullptr;
  resources_ = nullptr;
  return 1;
}

std::string KVTMarkupBehavior::StringValue() const {
  return "<KVTMarkupBehavior>";
}

// Waits for a Commit in progress, which holds this lock to its end. Items still in the queue are
// not included; the returned pointers keep their instances alive even if a later Commit removes
// them.
std::vector<KVTMarkupBehavior::InstancePtr> KVTMarkupBehavior::GetInstances() {
  MutexLock lock(&instances_mutex_);
  std::vector<InstancePtr> result;
  result.reserve(instances_.size());
  for (const auto& [id, instance] : instances_) result.push_back(instance);
  return result;
}

}  // namespace kvtcore::vector
