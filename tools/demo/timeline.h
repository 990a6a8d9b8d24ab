#pragma once

// The time to map of one back end's run, as the host sees it: what the map reported (its
// instability reasons as they changed, the first frame, ready), the requests the map-data
// service answered, and how busy the map's process was.
//
// The child that draws the map records its side (`HostRecorder`) into a file of its fresh home;
// the demo, once the child has ended, merges that file with the service's request log
// (`PrintTimeline`). A stretch with no request in flight and the process at rest is a wait:
// nothing on the way to the map happens then, so the time to map exceeds the work it needs.
// Inside the process, the recorder listens to the kit's tile timeline (tiles/KVTTileTimeline.h):
// each tile's requested, received, decoded, built and first-drawn moments are printed as one
// row per tile.
//
// Thread safety: a recorder is made and written on the main thread; marks may come from any
// thread (the kit reports tiles from its queues). Its sampler thread only reads the process's
// CPU clock. One recorder at a time: it owns the kit's tile timeline listener while it lives.
// PrintTimeline writes standard output.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvt_demo {

// Seconds since the Unix epoch, the clock the service's log uses.
double WallSeconds();

class HostRecorder {
 public:
  // Starts sampling the process's CPU time every 10 ms and listening to the kit's tiles.
  HostRecorder();
  // Stops sampling and listening.
  ~HostRecorder();
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  // `what` happened now, or at wall time `at`.
  void Mark(const std::string& what);
  void Mark(const std::string& what, double at);
  // Stops sampling and writes the marks and samples to `path`; false when it cannot.
  bool Write(const std::filesystem::path& path);

 private:
  void Stop();

  // Shared with the kit's tile listener, which a report in flight may still hold after the
  // recorder has stopped listening.
  struct Marks {
    std::mutex mutex;
    std::vector<std::pair<double, std::string>> host;
    std::vector<std::pair<double, std::string>> tiles;  // (wall, "<stage number> <coords>")
  };

  std::shared_ptr<Marks> marks_ = std::make_shared<Marks>();
  std::mutex samples_mutex_;
  std::vector<std::pair<double, double>> samples_;  // (wall, process CPU seconds)
  std::atomic<bool> stopping_ = false;
  std::thread sampler_;
};

// Prints the timeline of back end `name` to standard output: its run started at `start` (wall
// seconds), `recorded` is the child's file and `request_log` the service's log of the run.
void PrintTimeline(const std::string& name, double start, const std::filesystem::path& recorded,
                   const std::string& request_log);

}  // namespace kvt_demo
