#pragma once

// What a piece of work cost the process: processor time (every thread, user and system) and
// how far the resident set rose above where it stood before, for tests that hold hostile
// input to a multiple of its size. The peak is the kernel's high-water mark, reset before the
// work once the heap has handed back the pages earlier work freed (which this work would
// otherwise reuse unseen); where the kernel refuses the reset, `peak_growth_bytes` is -1 and
// only time is known.
// Measures the whole process: run it where no other test works in parallel.

#include <cstdint>
#include <functional>

namespace kvt_testing {

struct ResourceUse {
  double cpu_seconds = 0;
  int64_t peak_growth_bytes = -1;
};

ResourceUse MeasureResourceUse(const std::function<void()>& work);

// Processor time of the calling thread alone while `work` runs: how long the work held that
// thread (the main thread, say), whatever other threads did and however loaded the machine.
double ThreadCpuSeconds(const std::function<void()>& work);

// Whether the build carries a sanitizer, whose shadow memory and quarantine raise the peak.
bool SanitizerBuild();

}  // namespace kvt_testing
