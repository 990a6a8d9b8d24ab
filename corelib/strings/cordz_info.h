#pragma once

// Sampling records of cords. A sampled cord carries the address of its CordzInfo in the first
// word of its InlineData; the record knows where the cord was made, how it was changed and its
// current tree, so that a diagnostic reader holding a snapshot can walk every sampled cord.
//
// The library has no sampling policy: tracking starts only through TrackCord with a stride.
// Every other path only carries tracking from a sampled source to a copy, counts operations on
// a sampled cord, or ends tracking. An unsampled tree-mode cord has the handle 1.

#include "corelib/base/spinlock.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cordz_handle.h"
#include "corelib/strings/cordz_statistics.h"
#include "corelib/strings/cordz_update_tracker.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace KVTx_corex {
namespace cord_internal {

class CordzInfo : public CordzHandle {
 public:
  using MethodIdentifier = CordzUpdateTracker::MethodIdentifier;

  static constexpr int kMaxStackDepth = 64;

  // Starts tracking a tree-mode cord with a new record (no parent).
  static void TrackCord(InlineData& cord, MethodIdentifier method, int64_t sampling_stride);

  // Starts tracking `cord` as made from the sampled `src`; an existing record of `cord` is
  // untracked first.
  static void TrackCord(InlineData& cord, const InlineData& src, MethodIdentifier method);

  // Carries sampling from src to cord: tracks cord when src is sampled, else ends tracking of a
  // sampled cord. Cheap when neither is sampled.
  static void MaybeTrackCord(InlineData& cord, const InlineData& src, MethodIdentifier method) {
    if (KVTX_PREDICT_FALSE(cord.is_profiled() || src.is_profiled())) {
      MaybeTrackCordImpl(cord, src, method);
    }
  }

  // Ends tracking of a record; null does nothing.
  static void MaybeUntrackCord(CordzInfo* info) {
    if (KVTX_PREDICT_FALSE(info != nullptr)) info->Untrack();
  }

  // Removes the record from the global list, deleting it now or once older snapshots are gone.
  void Untrack();

  // Locks the record for a tree mutation and counts the method.
  void Lock(MethodIdentifier method) EXCLUSIVE_LOCK_FUNCTION(mutex_);
  // Unlocks; a record whose cord left tree mode (rep null) is untracked.
  void Unlock() UNLOCK_FUNCTION(mutex_);

  // Records the cord's new root; the caller holds the lock.
  void SetCordRep(CordRep* rep) EXCLUSIVE_LOCKS_REQUIRED(mutex_) { rep_ = rep; }

  // The current root with a new reference, or null.
  CordRep* RefCordRep() const LOCKS_EXCLUDED(mutex_);

  // The newest record and the next older one; the caller holds a snapshot while walking.
  static CordzInfo* Head(const CordzSnapshot& snapshot);
  CordzInfo* Next(const CordzSnapshot& snapshot) const;

  std::span<void* const> GetStack() const;
  std::span<void* const> GetParentStack() const;

  // The parent's method as recorded for a child: its own parent method when set, else its
  // method; 0 without parent.
  static MethodIdentifier GetParentMethod(const CordzInfo* src);
  // Copies the stack a child records as its parent stack; returns its depth.
  static size_t FillParentStack(const CordzInfo* src, void** stack);

  CordzStatistics GetCordzStatistics() const;

  int64_t sampling_stride() const { return sampling_stride_; }
  Time create_time() const { return create_time_; }
  MethodIdentifier method() const { return method_; }
  MethodIdentifier parent_method() const { return parent_method_; }

 private:
  friend class CordzInfoTestPeer;

  // The list of all records: changed under its spin lock, walked without it.
  struct List {
    constexpr List() = default;
    base_internal::SpinLock mutex;
    std::atomic<CordzInfo*> head{nullptr};
  };

  static List global_list_;

  CordzInfo(CordRep* rep, const CordzInfo* src, MethodIdentifier method, int64_t sampling_stride);
  ~CordzInfo() override;

  static void MaybeTrackCordImpl(InlineData& cord, const InlineData& src, MethodIdentifier method);

  // Adds the record to the global list.
  void Track();

  List* const list_;
  // Links in the global list, newest first.
  std::atomic<CordzInfo*> ci_prev_{nullptr};
  std::atomic<CordzInfo*> ci_next_{nullptr};

  mutable Mutex mutex_;
  // The sampled cord's root. No reference is held while the cord lives; a removed record that
  // waits for a snapshot holds one.
  CordRep* rep_ GUARDED_BY(mutex_);

  void* stack_[kMaxStackDepth];
  void* parent_stack_[kMaxStackDepth];
  size_t stack_depth_;
  size_t parent_stack_depth_;
  MethodIdentifier method_;
  MethodIdentifier parent_method_;
  CordzUpdateTracker update_tracker_;
  Time create_time_;
  int64_t sampling_stride_;
};

// Locks a sampled cord's record for the duration of a tree mutation; does nothing for an
// unsampled cord (null record). The mutation stores its new root (or null when the cord leaves
// tree mode) with SetCordRep before the scope closes.
class CordzUpdateScope {
 public:
  CordzUpdateScope(CordzInfo* info, CordzInfo::MethodIdentifier method) NO_THREAD_SAFETY_ANALYSIS
      : info_(info) {
    if (KVTX_PREDICT_FALSE(info_ != nullptr)) info_->Lock(method);
  }

  CordzUpdateScope(const CordzUpdateScope&) = delete;
  CordzUpdateScope& operator=(const CordzUpdateScope&) = delete;

  ~CordzUpdateScope() NO_THREAD_SAFETY_ANALYSIS {
    if (KVTX_PREDICT_FALSE(info_ != nullptr)) info_->Unlock();
  }

  void SetCordRep(CordRep* rep) const NO_THREAD_SAFETY_ANALYSIS {
    if (KVTX_PREDICT_FALSE(info_ != nullptr)) info_->SetCordRep(rep);
  }

  CordzInfo* info() const { return info_; }

 private:
  CordzInfo* info_;
};

}  // namespace cord_internal
}  // namespace KVTx_corex
