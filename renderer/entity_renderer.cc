#include "renderer/entity_renderer.h"

#include "base/class_name.h"
#include "base/report_error.h"
#include "corelib/container/inlined_vector.h"
#include "model/geometry/string_printf.h"
#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/metal_command_buffer.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/render_bin.h"
#include "renderer/render_target.h"
#include "renderer/spare_room.h"
#include "renderer/time.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace kvtcore::renderer {

using KVTx_base::MutexLock;
using KVTx_base::reffed_ptr;

namespace {

template <typename T>
reffed_ptr<T> As(const reffed_ptr<KVTx_base::ReferenceCounted>& object) {
  return reffed_ptr<T>(static_cast<T*>(object.get()));
}

// Removes the first entry holding `behavior`; false when there is none.
bool EraseFirst(std::list<reffed_ptr<Behavior>>& behaviors, const reffed_ptr<Behavior>& behavior) {
  const auto it = std::find(behaviors.begin(), behaviors.end(), behavior);
  if (it == behaviors.end()) return false;
  behaviors.erase(it);
  return true;
}

}  // namespace

EntityRenderer::EntityRenderer(std::shared_ptr<MetalCommandBuffer> command_buffer, Time* time,
                               bool add_default_bins, std::vector<std::unique_ptr<RenderBin>> bins)
    : time_(time), command_buffer_(std::move(command_buffer)) {
  if (time_ == nullptr) {
    owned_time_ = Time::CreateTime();
    time_ = owned_time_.get();
  }
  if (add_default_bins) AddDefaultRenderBins();
  frame_count_ = 0;
  rendering_enabled_ = true;
  AddRenderBins(std::move(bins));
}

EntityRenderer::EntityRenderer() : EntityRenderer(nullptr, nullptr, true, {}) {}

EntityRenderer::~EntityRenderer() {
  for (const auto& behavior : behaviors_) {
    current_behavior_ = behavior;
    behavior->Cleanup(this);
  }
  current_behavior_ = nullptr;
  for (const auto& entity : removed_entities_) entity->UsingUnref();
  removed_entities_.clear();
  // A bin releases the uses of its entities and its camera.
  bins_by_pass_.clear();
  bins_.clear();
  owned_time_.reset();
  command_buffer_.reset();
}

void EntityRenderer::Initialize(bool add_default_bins) {
  entity_states_ = EntityStates();
  if (add_default_bins) AddDefaultRenderBins();
  frame_count_ = 0;
  rendering_enabled_ = true;
}

void EntityRenderer::AddDefaultRenderBins() {
  std::vector<std::unique_ptr<RenderBin>> bins;
  for (KVTPassID pass = 1; pass <= 4; ++pass) {
    bins.push_back(std::make_unique<OrderedRenderBin>(pass));
  }
  AddRenderBins(std::move(bins));
}

void EntityRenderer::AddRenderBins(std::vector<std::unique_ptr<RenderBin>> bins) {
  for (auto& bin : bins) {
    for (const KVTPassID pass : bin->pass_ids()) bins_by_pass_.emplace(pass, bin.get());
    bins_.push_back(std::move(bin));
  }
}

RenderBin* EntityRenderer::RenderBinForPass(KVTPassID pass) const {
  const auto it = bins_by_pass_.find(pass);
  return it == bins_by_pass_.end() ? nullptr : it->second;
}

void EntityRenderer::Enqueue(KVTx_base::ReferenceCounted* object, int32_t kind) {
  PendingOp op{reffed_ptr<KVTx_base::ReferenceCounted>(object), kind};
  MutexLock lock(&mutex_);
  pending_ops_.push_back(std::move(op));
}

void EntityRenderer::AddEntityDeferred(const reffed_ptr<BaseEntity>& entity) {
  Enqueue(entity.get(), kOperationEntityAdd);
}

void EntityRenderer::RemoveEntityDeferred(const reffed_ptr<BaseEntity>& entity) {
  Enqueue(entity.get(), kOperationEntityRemove);
}

void EntityRenderer::AddCamera(const reffed_ptr<Camera3D>& camera) {
  Enqueue(camera.get(), kOperationCameraAdd);
}

void EntityRenderer::AddBehavior(const reffed_ptr<Behavior>& behavior) {
  if (command_buffer_ != nullptr && !behavior->SupportsMetal()) return;
  Enqueue(behavior.get(), kOperationBehaviorAdd);
}

void EntityRenderer::RemoveBehavior(const reffed_ptr<Behavior>& behavior) {
  Enqueue(behavior.get(), kOperationBehaviorRemove);
}

size_t EntityRenderer::room() const {
  MutexLock lock(&mutex_);
  return std::max({pending_ops_.capacity(), frame_ops_.capacity(), removed_entities_.capacity()});
}

bool EntityRenderer::HasPendingOps() const {
  MutexLock lock(&mutex_);
  return !pending_ops_.empty();
}

void EntityRenderer::AddEntity(Behavior*, const reffed_ptr<BaseEntity>& entity) {
  frame_ops_.push_back(entity);
  frame_removals_.push_back(false);
}

void EntityRenderer::RemoveEntity(Behavior*, const reffed_ptr<BaseEntity>& entity) {
  frame_ops_.push_back(entity);
  frame_removals_.push_back(true);
}

template <typename F>
bool EntityRenderer::ForEachBinOfEntity(const reffed_ptr<BaseEntity>& entity, F&& f) {
  // An entity whose passes share a bin meets that bin once.
  const std::vector<KVTPassID> passes = entity->GetPasses();
  // Most entities take one or two passes: no allocation for them.
  KVTx_corex::InlinedVector<RenderBin*, 4> handled;
  for (const KVTPassID pass : passes) {
    RenderBin* const bin = RenderBinForPass(pass);
    if (bin == nullptr || std::find(handled.begin(), handled.end(), bin) != handled.end()) {
      continue;
    }
    f(bin);
    handled.push_back(bin);
  }
  return !handled.empty();
}

bool EntityRenderer::InternalAddEntity(const reffed_ptr<BaseEntity>& entity) {
  return ForEachBinOfEntity(entity, [&](RenderBin* bin) { bin->AddEntity(entity); });
}

bool EntityRenderer::InternalRemoveEntity(const reffed_ptr<BaseEntity>& entity) {
  return ForEachBinOfEntity(entity, [&](RenderBin* bin) {
    // The extra use keeps the entity's resources alive until the next application of the
    // queue, a frame later. An entity in no use has none to keep: a use taken now would only
    // make them (or try again to, for one that refused).
    if (entity->use_count() > 0) {
      entity->UsingRef();
      removed_entities_.push_back(entity);
    }
    bin->RemoveEntity(entity);
  });
}

bool EntityRenderer::ApplyCameraAdd(const reffed_ptr<Camera3D>& camera) {
  render_targets_.insert(camera->render_target());
  cameras_.insert(camera);
  bool changed = false;
  for (const KVTPassID pass : camera->pass_ids()) {
    RenderBin* const bin = RenderBinForPass(pass);
    if (bin == nullptr || bin->camera() == camera) continue;
    bin->SetCamera(camera);
    changed = true;
  }
  return changed;
}

RenderUpdateFlags EntityRenderer::ApplyPending() {
  for (const auto& entity : removed_entities_) entity->UsingUnref();
  // A host's large removal leaves no room behind once a later frame removes few.
  if (MostlySpare(removed_entities_.capacity(), removed_entities_.size())) {
    std::vector<reffed_ptr<BaseEntity>>().swap(removed_entities_);
  } else {
    removed_entities_.clear();
  }

  bool changed = false;
  std::vector<reffed_ptr<Behavior>> added, removed;
  {
    MutexLock lock(&mutex_);
    for (const PendingOp& op : pending_ops_) {
      switch (op.kind) {
      case kOperationEntityAdd:
        changed |= InternalAddEntity(As<BaseEntity>(op.object));
        break;
      case kOperationEntityRemove:
        changed |= InternalRemoveEntity(As<BaseEntity>(op.object));
        break;
      case kOperationBehaviorAdd: {
        reffed_ptr<Behavior> behavior = As<Behavior>(op.object);
        behaviors_.push_front(behavior);
        added.push_back(std::move(behavior));
        break;
      }
      case kOperationBehaviorRemove: {
        reffed_ptr<Behavior> behavior = As<Behavior>(op.object);
        if (EraseFirst(behaviors_, behavior)) removed.push_back(std::move(behavior));
        break;
      }
      case kOperationCameraAdd:
        changed |= ApplyCameraAdd(As<Camera3D>(op.object));
        break;
      case kOperationCameraRemove:
        KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                                "PendingOp::kOperationCameraRemove not implemented");
        break;
      default:
        break;
      }
    }
    if (MostlySpare(pending_ops_.capacity(), pending_ops_.size())) {
      std::vector<PendingOp>().swap(pending_ops_);
    } else {
      pending_ops_.clear();
    }
  }

  RenderUpdateFlags flags = changed ? 1 : 0;
  if (!added.empty()) {
    // Stable: new behaviours were put in front, so among equal priorities the latest request
    // runs first.
    behaviors_.sort(&Behavior::HasHigherPriority);
    for (const auto& behavior : added) {
      current_behavior_ = behavior;
      flags |= behavior->Initialize(this);
    }
  }
  for (const auto& behavior : removed) {
    current_behavior_ = behavior;
    flags |= behavior->Cleanup(this);
  }
  current_behavior_ = nullptr;
  return flags;
}

void EntityRenderer::ApplyFrameOps(RenderUpdateFlags* flags) {
  std::vector<reffed_ptr<BaseEntity>> entities;
  std::vector<bool> removals;
  entities.swap(frame_ops_);
  removals.swap(frame_removals_);
  for (size_t i = 0; i < entities.size(); ++i) {
    const bool changed =
        removals[i] ? InternalRemoveEntity(entities[i]) : InternalAddEntity(entities[i]);
    *flags |= changed ? 1 : 0;
  }
  // A few requests a frame reuse the room; a host's burst of thousands (every marker added at
  // once) gives it back now rather than holding it beside the bins that took the entities.
  entities.clear();
  removals.clear();
  if (!frame_ops_.empty()) return;
  ReleaseLargeScratch(entities);
  ReleaseLargeScratch(removals);
  frame_ops_.swap(entities);
  frame_removals_.swap(removals);
}

namespace {

std::atomic<uint64_t> memory_warnings{0};

}  // namespace

void EntityRenderer::NoteMemoryWarning() {
  memory_warnings.fetch_add(1, std::memory_order_relaxed);
}

bool EntityRenderer::Draw(bool force, bool defer_frame_end) {
  const frame_stats::Scope stats_scope(&frame_stats_);
  if (const uint64_t warnings = memory_warnings.load(std::memory_order_relaxed);
      warnings != memory_warnings_seen_) {
    memory_warnings_seen_ = warnings;
    for (const auto& bin : bins_) bin->ReleaseIdleRuns();
  }
  if (command_buffer_ != nullptr) command_buffer_->frameStart();
  RenderUpdateFlags flags = ApplyPending();

  // Of behaviours sharing a name, those up to and including the first unique one commit; a
  // one-shot behaviour retires even when skipped.
  unique_names_.clear();
  commit_list_.clear();
  retire_list_.clear();
  for (const auto& behavior : behaviors_) {
    const char* const name = behavior->name();
    if (std::find(unique_names_.begin(), unique_names_.end(), name) == unique_names_.end()) {
      commit_list_.push_back(behavior);
    }
    if (behavior->flags() & kBehaviorFlagUnique) unique_names_.push_back(name);
    if (behavior->flags() & kBehaviorFlagOneShot) retire_list_.push_back(behavior);
  }
  for (const auto& behavior : commit_list_) {
    current_behavior_ = behavior;
    flags |= behavior->Commit(this);
  }
  for (const auto& behavior : retire_list_) {
    current_behavior_ = behavior;
    const RenderUpdateFlags result = behavior->Cleanup(this);
    EraseFirst(behaviors_, behavior);
    flags |= result;
  }
  current_behavior_ = nullptr;
  commit_list_.clear();
  retire_list_.clear();

  ApplyFrameOps(&flags);
  last_render_update_flags_ = flags;

  // A dropped frame's changes were applied to the bins but never shown: draw them now.
  const bool draw = rendering_enabled_ && (force || flags != 0 || last_frame_dropped_);
  last_frame_dropped_ = false;
  if (!draw) {
    for (const auto& bin : bins_) bin->FrameSkipped();
  }
  if (draw) {
    bool all_started = true;
    for (const auto& target : render_targets_) all_started &= target->FrameStart();
    last_frame_dropped_ = !all_started;
    if (all_started) {
      for (const auto& bin : bins_) bin->Draw(this);
      // The last entity's states would otherwise stay applied into the next frame, whose
      // target clear then runs under them (a colour or depth mask left off leaves the next
      // frame uncleared): every slot is emptied, which restores the back end's defaults.
      renderer::ApplyEntityStates(this, entity_states_, EntityStates{});
    }
    for (const auto& target : render_targets_) {
      if (defer_frame_end) {
        target->FrameEndDeferred();
      } else {
        target->FrameEnd();
      }
    }
    if (all_started && !after_drawn_frame_.empty()) {
      std::vector<std::function<void()>> done;
      done.swap(after_drawn_frame_);
      for (const auto& call : done) call();
    }
  }
  if (command_buffer_ != nullptr) command_buffer_->commit();
  if (draw) {
    fps_.OnFrameRendered();
    fps_.Update(time_->CurrentUpTime());
    ++frame_count_;
  }
  return draw;
}

void EntityRenderer::AfterNextDrawnFrame(std::function<void()> done) {
  after_drawn_frame_.push_back(std::move(done));
}

void EntityRenderer::ApplyEntityStates(const EntityStates& states, BaseEntity*, RenderBin*) {
  renderer::ApplyEntityStates(this, entity_states_, states);
}

float EntityRenderer::screen_scale() const {
  return render_targets_.empty() ? 1.0f : (*render_targets_.begin())->scale();
}

std::string EntityRenderer::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: frame=%d time=%f fps=%f enabled=%d>",
      KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(), frame_count_,
      time_->CurrentUpTime(), fps_.fps(), rendering_enabled_ ? 1 : 0);
}

}  // namespace kvtcore::renderer
