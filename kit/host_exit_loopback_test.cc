// A host may end the process at any moment of the kit's life (the services starting, tiles in
// flight, labels being placed, a panorama loading, the camera animating) in any of these ways:
// returning from main, calling exit on a thread of its own while its main thread goes on,
// keeping its views in a static that goes among the last static objects, or using its views in
// an exit handler (moving the camera, running the run loop, letting them go). And the kit may be
// linked by hand, with none of its package's link options, or held in a library of the host's
// own that a program loads with dlopen and unloads with dlclose before it returns. The host may
// also hold fontconfig state of its own, and end fontconfig once it lets that go, from an exit
// handler of its own (exit_host_fonts.h): the kit leaves the library to it. Each run of the
// host (exit_host.cc) against the local map-data service must end by itself, with status 0, within
// a few seconds of main returning (or exit being called) and with nothing on standard error; on
// both back ends, every ending, at moments and delays drawn from a fixed seed.

#include "testing/mapserver.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The exit waits at most 2 s for the kit's threads (6 s in sanitizer builds), then the system
// libraries' own teardown follows.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KVT_EXIT_SLOW_RUNTIME 1
#endif
#endif
#ifdef KVT_EXIT_SLOW_RUNTIME
constexpr int64_t kExitLimitNanos = 15'000'000'000;
#else
constexpr int64_t kExitLimitNanos = 5'000'000'000;
#endif
// Runs of each ending on each back end: a hundred, some four minutes with hosts side by side. The
// sanitizers slow each run several times over: their builds run twenty, enough to meet each moment
// four times. KVT_HOST_EXIT_RUNS sets another count (a longer soak, or a quicker look).
int RunsPerEnding() {
  const char* const runs = std::getenv("KVT_HOST_EXIT_RUNS");
  if (runs != nullptr && std::atoi(runs) > 0) return std::atoi(runs);
#ifdef KVT_EXIT_SLOW_RUNTIME
  return 20;
#else
  return 100;
#endif
}
constexpr uint32_t kSeed = 20261218;
// From start to the moment under the thread sanitizer on a loaded machine, then the exit.
constexpr int kRunTimeoutSeconds = 150;

// Hosts run side by side, half a host per core: most of a run is waiting for its moment and its
// delay. Each host's software rasteriser draws on one thread of its own (unless the test's
// environment says otherwise): rasterisers spreading over every core starve each other, and a
// Metal layer then waits past its second for a drawable and says so on standard error, exit or
// no exit.
int ParallelRuns() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u));
}

std::vector<std::string> HostEnvironment(const std::string& home, const std::string& service) {
  std::vector<std::string> environment = {"XDG_DATA_HOME=" + home,
                                          "KVT_MAP_DATA_SERVICE_URL=" + service};
  if (std::getenv("LP_NUM_THREADS") == nullptr) environment.push_back("LP_NUM_THREADS=1");
  return environment;
}

struct Moment {
  const char* name;
  int maxDelayMillis;  // how long the host pumps its run loop once there
};

// The delays span each moment: the services' start-up, the first tiles' round trips, a
// labeling pass, a panorama's lookup and tiles, an animation.
constexpr Moment kMoments[] = {
    {"services", 400}, {"tiles", 1500}, {"labels", 500}, {"panorama", 1500}, {"animation", 800},
};

struct Ending {
  const char* host;  // the program
  const char* how;   // its ending argument
  const char* name;
  bool fonts = false;  // the host holds fontconfig state of its own
};

constexpr Ending kEndings[] = {
    {KVT_EXIT_HOST, "return", "returning from main"},
    {KVT_EXIT_HOST, "thread", "exit on a thread of its own"},
    {KVT_EXIT_HOST, "static", "returning with its views in a static"},
    {KVT_EXIT_HOST, "handler", "returning to an exit handler that uses its views"},
    // None of the package's link options: the exit's safety and the GL driver's unwind tables
    // (platform/gles/jit_frame_registration.h) must hold without them.
    {KVT_EXIT_HOST_BY_HAND, "thread", "exit on a thread of its own, linked by hand"},
    // The kit in a library of the host's own, unloaded with its threads at work.
    {KVT_EXIT_HOST_LOADER, "return", "unloading the library that holds the kit, then returning"},
    {KVT_EXIT_HOST, "return", "returning from main, holding fonts of its own", true},
    {KVT_EXIT_HOST, "thread", "exit on a thread of its own, holding fonts of its own", true},
    {KVT_EXIT_HOST_LOADER, "return",
     "unloading the library that holds the kit, then returning, holding fonts of its own", true},
};

struct Run {
  const char* backend;
  const Moment* moment;
  int delayMillis;
  const Ending* ending;
};

std::vector<Run> SeededRuns() {
  std::mt19937 random(kSeed);
  std::vector<Run> runs;
  for (const char* backend : {"gl", "metal"}) {
    for (const Ending& ending : kEndings) {
      // The host's own fonts are in the process at every moment alike: a fifth of the runs,
      // each moment at least once.
      const int count =
          ending.fonts ? std::max<int>(RunsPerEnding() / 5, std::size(kMoments)) : RunsPerEnding();
      for (int i = 0; i < count; ++i) {
        const Moment& moment = kMoments[i % std::size(kMoments)];
        std::uniform_int_distribution<int> delay(0, moment.maxDelayMillis);
        runs.push_back({backend, &moment, delay(random), &ending});
      }
    }
  }
  return runs;
}

int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What went wrong with one run; empty when nothing did.
std::string Judge(const Run& run, const kvt_testing::ChildResult& child, int64_t endedAt) {
  std::string what;
  if (child.timed_out) {
    what = "did not end within " + std::to_string(kRunTimeoutSeconds) + " s";
  } else if (!child.exited) {
    what = "died of signal " + std::to_string(child.signal);
  } else if (child.exit_code != 0) {
    what = "exited with status " + std::to_string(child.exit_code);
  } else if (!child.err.empty()) {
    what = "wrote on standard error";
  } else {
    long long returnedAt = 0;
    const size_t line = child.out.find("returning ");
    if (line == std::string::npos ||
        std::sscanf(child.out.c_str() + line, "returning %lld", &returnedAt) != 1) {
      what = "never said it returned from main";
    } else if (endedAt - returnedAt > kExitLimitNanos) {
      what = "took " + std::to_string((endedAt - returnedAt) / 1'000'000) +
             " ms to end after main returned or exit was called";
    }
  }
  if (what.empty()) return what;
  return std::string(run.backend) + " at " + run.moment->name + " after " +
         std::to_string(run.delayMillis) + " ms, ending by " + run.ending->name + ": " + what +
         "\nstandard output:\n" + child.out + "standard error:\n" + child.err;
}

}  // namespace

TEST_CASE("a host ends cleanly at any moment, however it ends and however it linked the kit") {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  const std::vector<Run> runs = SeededRuns();
  kvt_testing::TempDirectory homes;
  REQUIRE(!homes.path().empty());

  std::atomic<size_t> next{0};
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  auto worker = [&] {
    for (size_t i = next++; i < runs.size(); i = next++) {
      const Run& run = runs[i];
      const std::string home = (homes.path() / std::to_string(i)).native();
      std::vector<std::string> arguments = {run.ending->host, run.backend, run.moment->name,
                                            std::to_string(run.delayMillis), run.ending->how};
      if (run.ending->fonts) arguments.push_back("fonts");
      const kvt_testing::ChildResult child = kvt_testing::RunProgram(
          arguments, HostEnvironment(home, server->dashURL()), "", kRunTimeoutSeconds);
      const int64_t endedAt = MonotonicNanos();
      std::string failure = Judge(run, child, endedAt);
      if (failure.empty()) continue;
      const std::lock_guard<std::mutex> lock(failuresMutex);
      failures.push_back(std::move(failure));
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < ParallelRuns(); ++i) workers.emplace_back(worker);
  for (std::thread& thread : workers) thread.join();

  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  CHECK_MESSAGE(failures.empty(), failures.size() << " of " << runs.size() << " runs failed:\n"
                                                  << report);
}

TEST_CASE("hosts starting at once on one fresh home all get their caches") {
  // Eight processes of one home start the kit at the same moment: none may take another's
  // launch for a crash loop and delete the stores the others have just opened, nor find a store
  // half made and give up on it (either left a process without a cache for its whole life, and
  // said so on standard error).
  constexpr int kHosts = 8;
  constexpr int kRounds = 8;
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  kvt_testing::TempDirectory homes;
  REQUIRE(!homes.path().empty());
  std::vector<std::string> failures;
  for (int round = 0; round < kRounds; ++round) {
    const std::string home = (homes.path() / ("together" + std::to_string(round))).native();
    kvt_testing::ChildResult children[kHosts];
    std::vector<std::thread> hosts;
    for (int h = 0; h < kHosts; ++h) {
      hosts.emplace_back([&, h] {
        children[h] = kvt_testing::RunProgram(
            {KVT_EXIT_HOST, "gl", "services", "1500"},
            {"XDG_DATA_HOME=" + home, "KVT_MAP_DATA_SERVICE_URL=" + server->dashURL()}, "",
            kRunTimeoutSeconds);
      });
    }
    for (std::thread& thread : hosts) thread.join();
    for (const kvt_testing::ChildResult& child : children) {
      if (child.exited && child.exit_code == 0 && child.err.empty()) continue;
      failures.push_back(
          "round " + std::to_string(round) + ": " +
          (child.exited ? "status " + std::to_string(child.exit_code) : std::string("no exit")) +
          "\nstandard error:\n" + child.err);
    }
  }
  std::string report;
  for (const std::string& failure : failures) report += failure + "\n";
  CHECK_MESSAGE(failures.empty(), failures.size()
                                      << " of " << kHosts * kRounds << " hosts failed:\n"
                                      << report);
}
