#pragma once

// Scoped control of cooperative rescheduling. A thread with an identity keeps a depth
// counter; while it is above zero the cooperative scheduler must not switch the thread out,
// because it holds or waits for something the scheduler itself may need.

#include "corelib/base/scheduling_mode.h"
#include "corelib/base/thread_identity.h"

namespace KVTx_corex {
namespace base_internal {

class SchedulingGuard {
 public:
  // Raises the depth when the thread has an identity; reports whether it did.
  static bool DisableRescheduling() { return RaiseSchedulingDisableDepth(); }
  // Undoes a DisableRescheduling() that reported true.
  static void EnableRescheduling(bool disable_result) {
    if (disable_result) LowerSchedulingDisableDepth();
  }

  // Disables rescheduling for its scope.
  class ScopedDisable {
   public:
    ScopedDisable() : disabled_(DisableRescheduling()) {}
    ScopedDisable(const ScopedDisable&) = delete;
    ScopedDisable& operator=(const ScopedDisable&) = delete;
    ~ScopedDisable() { EnableRescheduling(disabled_); }

   private:
    const bool disabled_;
  };

  // Re-enables rescheduling for its scope (for waits inside code that disabled it), then
  // restores the previous depth.
  class ScopedEnable {
   public:
    ScopedEnable() : scheduling_disabled_depth_(0) {
      ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
      if (identity != nullptr) {
        scheduling_disabled_depth_ = identity->scheduling_disable_depth;
        if (scheduling_disabled_depth_ != 0) identity->scheduling_disable_depth = 0;
      }
    }
    ScopedEnable(const ScopedEnable&) = delete;
    ScopedEnable& operator=(const ScopedEnable&) = delete;
    ~ScopedEnable() {
      if (scheduling_disabled_depth_ == 0) return;
      ThreadIdentity* identity = CurrentThreadIdentityIfPresent();
      if (identity != nullptr) identity->scheduling_disable_depth = scheduling_disabled_depth_;
    }

   private:
    int scheduling_disabled_depth_;
  };
};

// Disables rescheduling for its scope in kernel-only mode; does nothing in cooperative mode.
class SchedulingHelper {
 public:
  explicit SchedulingHelper(SchedulingMode mode) : mode_(mode), guard_result_(false) {
    if (mode_ == kScheduleKernelOnly) guard_result_ = SchedulingGuard::DisableRescheduling();
  }
  SchedulingHelper(const SchedulingHelper&) = delete;
  SchedulingHelper& operator=(const SchedulingHelper&) = delete;
  ~SchedulingHelper() {
    if (mode_ == kScheduleKernelOnly) SchedulingGuard::EnableRescheduling(guard_result_);
  }

 private:
  const SchedulingMode mode_;
  bool guard_result_;
};

}  // namespace base_internal
}  // namespace KVTx_corex
