// The viewer as a person uses it, timed: on a virtual display of its own (Xvfb), the viewer at
// 1000 x 700 on each back end, first left at rest for 5 s, then dragged by the pointer for 5 s
// (a move every 20 ms, as xdotool scripts it). Rows:
//   - the drag's frame time (its wall time over the frames the map presented into the window)
//     against a frame every 1/30 s: the goal is 30 frames a second or more on this machine's
//     software rasteriser;
//   - the CPU the viewer's process used in the 5 s at rest against 5 s of one core: at rest the
//     map draws nothing, so the goal is at most 5% of a core;
//   - (information) the frames presented at rest, which should be none.
// The frames come from the viewer's own count (key P); the CPU from /proc. Without Xvfb or
// xdotool the benchmark says so and records nothing.
//
// Evidence: before the map presented into the window surface the same drag gave 6-7 frames a
// second (45 ms a frame, most of it the CPU's composite of each frame into the window) and
// 32-37% of a core at rest. With it (the test build's viewer, at a load of 27 on 15 cores):
// Metal 37.9 frames a second, GL 31.1; at rest 2.6% and 2.0% of a core, no frame drawn. A
// profile of the drag puts about 85% of the time in the software rasteriser's threads, 10% on
// the Metal device's thread (the window's copy among it) and 5% on the viewer's main thread.

#include "testing/bench_report.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <catch2/catch.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kvt_testing::LongRunningChild;

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
constexpr int kMoves = 250;  // 20 ms apart: a 5 s drag
constexpr double kSeconds = 5;

// The process's user and system time in seconds, from /proc; -1 when it cannot be read.
double CPUSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  long long user = 0, system = 0;
  if (!(fields >> user >> system)) return -1;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool Xdotool(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return kvt_testing::RunProgram(argv, {"DISPLAY=" + display}, "", 60).exit_code == 0;
}

// A line of the viewer's that starts with `prefix`, read within `seconds`.
std::optional<std::string> LineStartingWith(const LongRunningChild& viewer,
                                            const std::string& prefix, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::string line;
  while (Clock::now() < deadline) {
    if (!kvt_testing::ReadLineFromChild(viewer, seconds, &line)) return std::nullopt;
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return std::nullopt;
}

// The frames the map presented so far (the viewer's key P), or -1.
long long Frames(const LongRunningChild& viewer, const std::string& display,
                 const std::string& window) {
  if (!Xdotool(display, {"key", "--window", window, "p"})) return -1;
  const auto count = LineStartingWith(viewer, "viewer: frames ", 10);
  return count ? std::stoll(*count) : -1;
}

// An Xvfb of its own on a display number drawn from a wide range (checks that run beside it
// pick the lowest free one), once it answers.
std::optional<std::string> StartDisplay(LongRunningChild* server) {
  std::mt19937 random(static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string display = ":" + std::to_string(200 + random() % 29800);
    std::string error;
    if (!kvt_testing::SpawnLongRunning(
            {"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {}, server,
            &error)) {
      continue;
    }
    for (int i = 0; i < 100; ++i) {
      if (kvt_testing::RunProgram({"xdpyinfo", "-display", display}, {}, "", 10).exit_code == 0)
        return display;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kvt_testing::EndLongRunning(server, 1);
  }
  return std::nullopt;
}

void MeasureBackEnd(const std::string& display, const std::string& backend, const char* name) {
  kvt_testing::TempDirectory home;
  LongRunningChild viewer;
  std::string error;
  REQUIRE(kvt_testing::SpawnLongRunning({KVT_VIEWER, "--" + backend, "--size",
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                         "--home", home.path().native()},
                                        {"DISPLAY=" + display}, &viewer, &error));
  const auto window = LineStartingWith(viewer, "viewer: ready ", 120);
  REQUIRE(window.has_value());
  // The tiles and the labels' fades settle.
  std::this_thread::sleep_for(std::chrono::seconds(3));

  const long long restFrames0 = Frames(viewer, display, *window);
  const double cpu0 = CPUSeconds(viewer.pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
  const double cpu1 = CPUSeconds(viewer.pid);
  const long long restFrames1 = Frames(viewer, display, *window);

  std::vector<std::string> drag = {"mousemove", "--window",  *window, "150",
                                   "350",       "mousedown", "1"};
  for (int i = 1; i <= kMoves; ++i) {
    drag.insert(drag.end(), {"sleep", "0.02", "mousemove", "--window", *window,
                             std::to_string(150 + i * 700 / kMoves), "350"});
  }
  const long long dragFrames0 = Frames(viewer, display, *window);
  const auto started = Clock::now();
  REQUIRE(Xdotool(display, drag));
  const double dragSeconds = std::chrono::duration<double>(Clock::now() - started).count();
  const long long dragFrames1 = Frames(viewer, display, *window);
  Xdotool(display, {"mouseup", "1"});
  Xdotool(display, {"key", "--window", *window, "q"});
  kvt_testing::EndLongRunning(&viewer, 10);

  REQUIRE(restFrames0 >= 0);
  REQUIRE(dragFrames1 > dragFrames0);
  REQUIRE(cpu0 >= 0);
  const long long dragFrames = dragFrames1 - dragFrames0;
  std::printf("viewer %s: %lld frames in a %.2f s drag (%.1f a second); %.3f s of CPU and %lld "
              "frames in %.0f s at rest\n",
              name, dragFrames, dragSeconds, dragFrames / dragSeconds, cpu1 - cpu0,
              restFrames1 - restFrames0, kSeconds);
  if (backend == "metal") {
    kvt::bench::Record("viewer, Metal: frame time of a 5 s drag at 1000 x 700 under Xvfb",
                       "a frame every 1/30 s", kvt::bench::Goal::Within(1),
                       dragSeconds / static_cast<double>(dragFrames), 1.0 / 30);
    kvt::bench::Record("viewer, Metal: CPU of 5 s at rest at 1000 x 700 under Xvfb",
                       "5 s of one core", kvt::bench::Goal::Within(0.05), cpu1 - cpu0, kSeconds);
  } else {
    kvt::bench::Record("viewer, GL: frame time of a 5 s drag at 1000 x 700 under Xvfb",
                       "a frame every 1/30 s", kvt::bench::Goal::Within(1),
                       dragSeconds / static_cast<double>(dragFrames), 1.0 / 30);
    kvt::bench::Record("viewer, GL: CPU of 5 s at rest at 1000 x 700 under Xvfb", "5 s of one core",
                       kvt::bench::Goal::Within(0.05), cpu1 - cpu0, kSeconds);
  }
}

}  // namespace

TEST_CASE("the viewer's drag and rest at 1000 x 700, on each back end") {
  if (!kvt_testing::HaveProgram("Xvfb") || !kvt_testing::HaveProgram("xdotool") ||
      !kvt_testing::HaveProgram("xdpyinfo")) {
    WARN("Xvfb, xdpyinfo or xdotool missing (scripts/setup installs them): nothing measured");
    return;
  }
  LongRunningChild server;
  const auto display = StartDisplay(&server);
  REQUIRE(display.has_value());
  MeasureBackEnd(*display, "metal", "Metal");
  MeasureBackEnd(*display, "gl", "GL");
  kvt_testing::EndLongRunning(&server, 5);
}
