#pragma once

// What a busy-map benchmark row measures in its own process, whatever made its map (the map
// view benchmarks' stand-in services, or the kit's against the local map-data service): the CPU
// seconds of the whole process per step, the process's peak and resident memory and the heap's
// bytes in use, and the file a child writes its measure to for its parent.

#include "renderer/gl/gl_api.h"
#include "testing/bench_report.h"

#include <doctest/doctest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvt_map_view_bench {

// Whether this process draws through Mesa's no-op driver.
inline bool NoOpDriverRequested() {
  const char* value = std::getenv("GALLIUM_NOOP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

inline double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the whole process (every thread: the kit's queues and the driver's) per call
// of `run`, the best of three rounds of at least `min_seconds` of wall time each.
template <typename F>
inline double CpuSecondsPerRun(F&& run, double min_seconds = 0.3) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const double start = ProcessCpuSeconds();
    int runs = 0;
    const double wall = kvt::bench::SecondsPerRun(
        [&] {
          run();
          ++runs;
        },
        min_seconds);
    kvt::bench::DoNotOptimize(&wall);
    best = std::min(best, (ProcessCpuSeconds() - start) / runs);
  }
  return best;
}

// Whether the current GL context's driver puts pixels where it is asked to: a cleared pixel of
// the bound frame reads back in the colour it was cleared with, twice in different colours. A
// row that claims the no-op driver must not be timing a rasteriser. The next frame draws anew.
inline bool DriverRasterisesPixels() {
  namespace gl = kvtcore::renderer::gl;
  const float colours[2][3] = {{1, 0, 0}, {0, 1, 0}};
  for (const auto& colour : colours) {
    gl::Api().ClearColor(colour[0], colour[1], colour[2], 1);
    gl::Api().Clear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    gl::Api().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    if (pixel[0] != colour[0] * 255 || pixel[1] != colour[1] * 255 || pixel[2] != 0) {
      return false;
    }
  }
  return true;
}

// What a row measured, in its own child process.
struct NoOpMeasure {
  double cpu_seconds = 0;  // per step
  uint32_t draws = 0;      // in the last step's frame
  uint64_t driver_bytes = 0;
  uint64_t peak_bytes = 0;  // the process's peak resident memory
  // Resident memory with the scene built and stepped, just before the removal: what the scene
  // holds, without what the map's start-up held for a while and let go (the peak keeps that).
  uint64_t resident_before_removal = 0;
  uint64_t resident_after_removal = 0;
  // The bytes of the Metal device's live buffers before the removal: on Metal, the memory the
  // GPU draws from (on GL the driver holds it, and the no-op driver never writes it).
  uint64_t device_buffer_bytes = 0;
  // The allocator's bytes in use (the driver's among them) at the peak and after the removal.
  uint64_t heap_at_peak = 0;
  uint64_t heap_after_removal = 0;
};

// Writes a child's measure to `path`, where its parent reads it (ReadMeasure).
inline void WriteMeasure(const NoOpMeasure& m, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  REQUIRE(out != nullptr);
  std::fprintf(out, "%.9f %u %llu %llu %llu %llu %llu %llu %llu\n", m.cpu_seconds, m.draws,
               static_cast<unsigned long long>(m.driver_bytes),
               static_cast<unsigned long long>(m.peak_bytes),
               static_cast<unsigned long long>(m.resident_before_removal),
               static_cast<unsigned long long>(m.resident_after_removal),
               static_cast<unsigned long long>(m.device_buffer_bytes),
               static_cast<unsigned long long>(m.heap_at_peak),
               static_cast<unsigned long long>(m.heap_after_removal));
  std::fclose(out);
}

// Writes a child's measure to the file named by KVT_BUSY_ROW_FILE.
inline void WriteMeasure(const NoOpMeasure& m) {
  const char* path = std::getenv("KVT_BUSY_ROW_FILE");
  REQUIRE(path != nullptr);
  WriteMeasure(m, path);
}

// The measure a child wrote to `path`; the file is removed.
inline NoOpMeasure ReadMeasure(const std::string& path) {
  NoOpMeasure m;
  FILE* in = std::fopen(path.c_str(), "r");
  REQUIRE(in != nullptr);
  unsigned long long bytes = 0, peak = 0, before = 0, after = 0, device = 0, heap_peak = 0,
                     heap_after = 0;
  const int read =
      std::fscanf(in, "%lf %u %llu %llu %llu %llu %llu %llu %llu", &m.cpu_seconds, &m.draws, &bytes,
                  &peak, &before, &after, &device, &heap_peak, &heap_after);
  std::fclose(in);
  std::remove(path.c_str());
  REQUIRE(read == 9);
  m.driver_bytes = bytes, m.peak_bytes = peak, m.resident_before_removal = before;
  m.resident_after_removal = after, m.device_buffer_bytes = device;
  m.heap_at_peak = heap_peak, m.heap_after_removal = heap_after;
  return m;
}

// The process's peak resident memory since it started its program: the kernel's high-water
// mark, which a new program starts afresh (the peak getrusage reports survives the exec, so a
// child would report its parent's).
inline uint64_t PeakResidentBytes() {
  uint64_t kilobytes = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned long long value = 0;
      if (std::sscanf(line, "VmHWM: %llu kB", &value) == 1) kilobytes = value;
    }
    std::fclose(status);
  }
  return kilobytes * 1024;
}

// What the allocator has handed out and not had back, in every arena and in mapped blocks.
inline uint64_t HeapInUseBytes() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
#else
  return 0;
#endif
}

inline uint64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace kvt_map_view_bench
