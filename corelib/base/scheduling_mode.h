#pragma once

namespace KVTx_corex {
namespace base_internal {

// How a waiting or lock-holding thread may be switched out. Kernel-only code must not be
// rescheduled by the cooperative scheduler while it holds or waits, because the scheduler
// itself may need what it holds (allocator arenas, once words of its own tables).
enum SchedulingMode {
  kScheduleKernelOnly = 0,
  kScheduleCooperativeAndKernel = 1,
};

}  // namespace base_internal
}  // namespace KVTx_corex
