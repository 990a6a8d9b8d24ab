/*
 * Keeps a record for each tracked cord in a global linked list and computes memory statistics from
 * the cord's tree. A record starts in TrackCord, which attaches it to the cord and then links it,
 * and ends in Untrack, which unlinks it and deletes it or queues it while snapshots exist. Two
 * locks divide the work: the list's spin lock guards changes to the links, and the record's mutex
 * guards its tree pointer. Readers walk the list without the spin lock, relying on atomic links
 * and on the snapshot they hold.
 */
#include "corelib/strings/cordz_info.h"

#include "corelib/debugging/stacktrace.h"
#include "corelib/strings/cord_analysis.h"
#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_crc.h"
#include "corelib/strings/cord_rep_flat.h"

#include <algorithm>
#include <cstring>

namespace KVTx_corex {
namespace cord_internal {

// Constant initialization makes the list usable before any dynamic initializer runs.
constinit CordzInfo::List CordzInfo::global_list_;

namespace {

// Walks a tree for the statistics: node counts by kind, the plain byte sum and the fair share,
// where each node's size is divided by the product of the reference counts on its path.
class CordRepAnalyzer {
 public:
  explicit CordRepAnalyzer(CordzStatistics& statistics) : statistics_(statistics) {}

  // `rep` carries one reference taken for the walk, which does not count as a holder.
  void AnalyzeCordRep(const CordRep* rep) {
    const int32_t count = rep->refcount.Get();
    // The walk's own reference is subtracted: a count of 3 means two holders and a weight of 1/2.
    // A count of 1 means that the other holders have gone, and the full weight avoids a division
    // by zero.
    const double weight = count >= 2 ? 1.0 / (count - 1) : 1.0;
    if (rep->IsCrc()) {
      CountNode(1, &statistics_.node_counts.crc, 32, weight);
      rep = rep->crc()->child;
      if (rep == nullptr) return Finish();
      // The walk's extra reference is on the root alone, so the counts below it are used as they
      // are.
      AnalyzeNode(rep, weight / std::max(1, rep->refcount.Get()));
      return Finish();
    }
    AnalyzeNode(rep, weight);
    Finish();
  }

 private:
  // The weight shrinks along the path: under a root of weight 1/2, a 1024-byte flat with 4
  // references has weight 1/8 and adds 1024 to the plain sum but 128 to the fair share. A node
  // reached by two paths is counted on both.
  void AnalyzeNode(const CordRep* rep, double weight) {
    if (rep->IsBtree()) {
      const CordRepBtree* tree = rep->btree();
      CountNode(1, &statistics_.node_counts.btree, sizeof(CordRepBtree), weight);
      for (const CordRep* edge : tree->Edges()) {
        AnalyzeNode(edge, weight / std::max(1, edge->refcount.Get()));
      }
    } else if (rep->IsSubstring()) {
      CountNode(1, &statistics_.node_counts.substring, sizeof(CordRepSubstring), weight);
      // The child is charged in full, even if the substring shows just a small part of it.
      const CordRep* child = rep->substring()->child;
      AnalyzeNode(child, weight / std::max(1, child->refcount.Get()));
    } else if (rep->IsFlat()) {
      const size_t size = rep->flat()->AllocatedSize();
      CountNode(1, &statistics_.node_counts.flat, size, weight);
      auto& counts = statistics_.node_counts;
      // The upper bounds are inclusive, so 64 bytes fall in the first class and 65 in the second.
      // Flats above 1024 bytes appear in the overall flat count alone.
      if (size <= 64) {
        ++counts.flat_64;
      } else if (size <= 128) {
        ++counts.flat_128;
      } else if (size <= 256) {
        ++counts.flat_256;
      } else if (size <= 512) {
        ++counts.flat_512;
      } else if (size <= 1024) {
        ++counts.flat_1k;
      }
    } else if (rep->IsExternal()) {
      CountNode(1, &statistics_.node_counts.external, rep->length + 40, weight);
    }
  }

  void CountNode(size_t n, size_t* kind, size_t size, double weight) {
    statistics_.node_count += n;
    *kind += n;
    memory_usage_ += size;
    fair_share_ += static_cast<double>(size) * weight;
  }

  void Finish() {
    statistics_.estimated_memory_usage += memory_usage_;
    // The share is summed as a double and truncated once here, so fractions of single nodes are
    // not lost.
    statistics_.estimated_fair_share_memory_usage += static_cast<size_t>(fair_share_);
  }

  CordzStatistics& statistics_;
  size_t memory_usage_ = 0;
  double fair_share_ = 0;
};

}  // namespace

// The snapshot is not read; asking for it makes the caller hold one, which keeps records removed
// later from being deleted during the walk.
CordzInfo* CordzInfo::Head(const CordzSnapshot& /*snapshot*/) {
  return global_list_.head.load(std::memory_order_acquire);
}

// Untrack leaves the removed record's own next link in place, so a reader standing on it can go
// on.
CordzInfo* CordzInfo::Next(const CordzSnapshot& /*snapshot*/) const {
  return ci_next_.load(std::memory_order_acquire);
}

// Starts a record without a parent. The cord must hold a tree and have no record yet.
void CordzInfo::TrackCord(InlineData& cord, MethodIdentifier method, int64_t sampling_stride) {
  assert(cord.is_tree());
  assert(!cord.is_profiled());
  CordzInfo* info = new CordzInfo(cord.as_tree(), nullptr, method, sampling_stride);
  cord.set_cordz_info(info);
  info->Track();
}

void CordzInfo::TrackCord(InlineData& cord, const InlineData& src, MethodIdentifier method) {
  assert(cord.is_tree());
  assert(src.is_tree());
  // A record of the destination describes its old contents: end it first.
  if (cord.is_profiled()) {
    CordzInfo* old = cord.cordz_info();
    // The cord lets go of the record first, because Untrack may delete it.
    cord.clear_cordz_info();
    old->Untrack();
  }
  const CordzInfo* parent = src.is_profiled() ? src.cordz_info() : nullptr;
  CordzInfo* info =
      new CordzInfo(cord.as_tree(), parent, method, parent ? parent->sampling_stride_ : 0);
  cord.set_cordz_info(info);
  info->Track();
}

// The destination follows its source: a sampled source gives it a new record, and an unsampled one
// ends the record it had. If neither is sampled, nothing happens.
void CordzInfo::MaybeTrackCordImpl(InlineData& cord, const InlineData& src,
                                   MethodIdentifier method) {
  if (src.is_profiled()) {
    TrackCord(cord, src, method);
  } else if (cord.is_profiled()) {
    CordzInfo* info = cord.cordz_info();
    cord.clear_cordz_info();
    info->Untrack();
  }
}

CordzInfo::MethodIdentifier CordzInfo::GetParentMethod(const CordzInfo* src) {
  if (src == nullptr) return CordzUpdateTracker::kUnknown;
  // An inherited parent method wins over the source's own, so along a chain of copies the earliest
  // known origin is kept.
  return src->parent_method_ != CordzUpdateTracker::kUnknown ? src->parent_method_ : src->method_;
}

size_t CordzInfo::FillParentStack(const CordzInfo* src, void** stack) {
  if (src == nullptr) return 0;
  // Uses the same rule as the parent method: the source's inherited stack comes first, then its
  // own. `stack` must have room for the copied depth.
  if (src->parent_stack_depth_ != 0) {
    std::memcpy(stack, src->parent_stack_, src->parent_stack_depth_ * sizeof(void*));
    return src->parent_stack_depth_;
  }
  std::memcpy(stack, src->stack_, src->stack_depth_ * sizeof(void*));
  return src->stack_depth_;
}

// The tree pointer is borrowed from the cord; no reference is taken here. The initializers of the
// two depths also fill the stack arrays they measure.
CordzInfo::CordzInfo(CordRep* rep, const CordzInfo* src, MethodIdentifier method,
                     int64_t sampling_stride)
    : list_(&global_list_), rep_(rep),
      stack_depth_(static_cast<size_t>(GetStackTrace(stack_, kMaxStackDepth, 1))),
      parent_stack_depth_(FillParentStack(src, parent_stack_)), method_(method),
      parent_method_(GetParentMethod(src)), create_time_(Now()), sampling_stride_(sampling_stride) {
  update_tracker_.LossyAdd(method);
  if (src != nullptr) update_tracker_.LossyAdd(src->update_tracker_);
}

CordzInfo::~CordzInfo() {
  // A record that waited for a snapshot held a reference on its tree.
  if (KVTX_PREDICT_FALSE(rep_ != nullptr)) CordRep::Unref(rep_);
}

void CordzInfo::Track() {
  base_internal::SpinLockHolder l(&list_->mutex);
  CordzInfo* const head = list_->head.load(std::memory_order_acquire);
  // The new record's links are set before it becomes the head, so a reader that finds it through
  // the head also finds the rest of the list.
  if (head != nullptr) head->ci_prev_.store(this, std::memory_order_release);
  ci_next_.store(head, std::memory_order_release);
  list_->head.store(this, std::memory_order_release);
}

// The cord must already have dropped its pointer to this record, which may be deleted by the time
// the call returns.
void CordzInfo::Untrack() {
  {
    base_internal::SpinLockHolder l(&list_->mutex);
    CordzInfo* const next = ci_next_.load(std::memory_order_acquire);
    CordzInfo* const prev = ci_prev_.load(std::memory_order_acquire);
    if (next != nullptr) next->ci_prev_.store(prev, std::memory_order_release);
    if (prev != nullptr) {
      prev->ci_next_.store(next, std::memory_order_release);
    } else {
      list_->head.store(next, std::memory_order_release);
    }
  }

  // This check comes after unlinking, so a snapshot taken later cannot reach the record from the
  // list head.
  if (SafeToDelete()) {
    // Nobody can be reading: the tree belongs to the cord, not to the record.
    {
      MutexLock lock(&mutex_);
      // Clearing the pointer keeps the destructor from releasing a reference that the record does
      // not own.
      rep_ = nullptr;
    }
    delete this;
    return;
  }

  // A snapshot holder may still read this record and its tree: keep the tree alive.
  {
    MutexLock lock(&mutex_);
    if (rep_ != nullptr) CordRep::Ref(rep_);
  }
  // The last snapshot may be gone by now, in which case this deletes at once. Either way the
  // destructor releases the reference taken above.
  CordzHandle::Delete(this);
}

void CordzInfo::Lock(MethodIdentifier method) {
  mutex_.lock();
  update_tracker_.LossyAdd(method);
}

void CordzInfo::Unlock() {
  // Read while the mutex is still held. Untrack has to wait until after the unlock, since it takes
  // the same mutex and may delete the record that contains it.
  const bool tracked = rep_ != nullptr;
  mutex_.unlock();
  if (!tracked) Untrack();
}

// The reference is taken under the mutex, so the tree cannot be replaced between reading the
// pointer and counting. The caller must release a non-null result.
CordRep* CordzInfo::RefCordRep() const {
  MutexLock lock(&mutex_);
  return rep_ != nullptr ? CordRep::Ref(rep_) : nullptr;
}

// The span points into the record and is valid only as long as the record is.
std::span<void* const> CordzInfo::GetStack() const {
  return std::span<void* const>(stack_, stack_depth_);
}

std::span<void* const> CordzInfo::GetParentStack() const {
  return std::span<void* const>(parent_stack_, parent_stack_depth_);
}

CordzStatistics CordzInfo::GetCordzStatistics() const {
  CordzStatistics stats;
  stats.method = method_;
  stats.parent_method = parent_method_;
  stats.update_tracker = update_tracker_;
  // The reference keeps the tree alive while it is walked without the mutex, and it is the one
  // AnalyzeCordRep leaves out of its count. With no tree, the size and node figures keep their
  // initial values.
  if (CordRep* rep = RefCordRep()) {
    stats.size = rep->length;
    CordRepAnalyzer analyzer(stats);
    analyzer.AnalyzeCordRep(rep);
    CordRep::Unref(rep);
  }
  return stats;
}

}  // namespace cord_internal
}  // namespace KVTx_corex
