#include "tools/demo/timeline.h"

#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileTimeline.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

namespace kvt_demo {
namespace {

constexpr auto kSampleInterval = std::chrono::milliseconds(10);
// A stretch shorter than this between two things happening is scheduling, not a wait.
constexpr double kShortestWait = 0.05;
// The process counts as at rest while it uses less than this share of one core.
constexpr double kRestingShare = 0.1;

// What the host records when the map's instability reasons change (short codes joined by "|").
constexpr char kUnsettledBy[] = "unsettled by: ";

// Whether the map, unsettled by `reasons`, waits only for its labels to finish animating: the
// placed-label renderer reports frames of fading labels (LUp), which keep the labels unstable
// (LUn) and start-up open (AS) until the fade ends. The label engine fades every new label in
// over its default in-animation (500 ms unless the labeler options say otherwise), so the first
// labels hold readiness for that long after they are placed: a timed wait, not an idle one.
bool OnlyLabelsFading(const std::string& reasons) {
  if (reasons.empty()) return false;
  bool updating = false;
  std::istringstream codes(reasons);
  std::string code;
  while (std::getline(codes, code, '|')) {
    if (code == "LUp") {
      updating = true;
    } else if (code != "LUn" && code != "AS") {
      return false;
    }
  }
  return updating;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Request {
  double arrived = 0;
  double answered = 0;
  std::string what;
};

// The requests of the service's log (a JSON list of objects: "time", "method", "path" first,
// and, last of what the service itself notes, "status" and "answered").
std::vector<Request> Requests(const std::string& log) {
  static const std::regex head(
      R"re(\{\s*"time":\s*([0-9.eE+-]+),\s*"method":\s*"([A-Z]+)",\s*"path":\s*"([^"]*)")re");
  static const std::regex tail(R"re("status":\s*(-?\d+),\s*"answered":\s*([0-9.eE+-]+))re");
  std::vector<std::smatch> heads;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), head); it != std::sregex_iterator();
       ++it) {
    heads.push_back(*it);
  }
  std::vector<Request> requests;
  for (size_t i = 0; i < heads.size(); ++i) {
    const auto from = heads[i][0].second;
    const auto to = i + 1 < heads.size() ? heads[i + 1][0].first : log.end();
    std::smatch answer;
    Request r;
    r.arrived = std::stod(heads[i][1].str());
    r.what = heads[i][2].str() + " " + heads[i][3].str();
    if (std::regex_search(from, to, answer, tail)) {
      r.answered = std::stod(answer[2].str());
      r.what += " -> " + answer[1].str();
    } else {
      r.answered = r.arrived;
      r.what += " (no answer)";
    }
    requests.push_back(std::move(r));
  }
  return requests;
}

constexpr int kTileStages = static_cast<int>(KVTTileTimelineStage::kFirstDrawn) + 1;

// When each stage of one tile first happened (0: not before ready).
struct TileRow {
  double first = 0;
  double at[kTileStages] = {};
};

struct Recorded {
  std::vector<std::pair<double, std::string>> marks;
  std::vector<std::pair<double, double>> samples;
  // (wall, stage, coords)
  std::vector<std::tuple<double, int, std::string>> tiles;
};

// The child's file: "mark <wall> <text>", "tile <wall> <stage> <coords>" and
// "cpu <wall> <seconds>" lines.
Recorded ReadRecorded(const std::filesystem::path& path) {
  Recorded out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    double at = 0;
    if (!(fields >> kind >> at)) continue;
    if (kind == "mark") {
      std::string what;
      std::getline(fields >> std::ws, what);
      out.marks.emplace_back(at, what);
    } else if (kind == "tile") {
      int stage = -1;
      std::string coords;
      if (fields >> stage && stage >= 0 && stage < kTileStages &&
          std::getline(fields >> std::ws, coords)) {
        out.tiles.emplace_back(at, stage, coords);
      }
    } else if (kind == "cpu") {
      double cpu = 0;
      if (fields >> cpu) out.samples.emplace_back(at, cpu);
    }
  }
  return out;
}

// CPU seconds the process used between wall times a and b, from the samples around them.
double CpuBetween(const std::vector<std::pair<double, double>>& samples, double a, double b) {
  const auto at = [&](double t) {
    const auto it = std::lower_bound(samples.begin(), samples.end(), std::make_pair(t, 0.0));
    if (it == samples.end()) return samples.empty() ? 0.0 : samples.back().second;
    return it->second;
  };
  return at(b) - at(a);
}

// One line per tile, in the order the tiles started: the seconds since the run's start at which
// each stage was reached, "-" for a stage not reached before ready.
void PrintTileRows(const std::string& name, double start,
                   const std::map<std::string, TileRow>& tiles) {
  std::vector<std::pair<double, const std::string*>> order;
  for (const auto& [coords, row] : tiles) order.emplace_back(row.first, &coords);
  std::sort(order.begin(), order.end());
  for (const auto& [first, coords] : order) {
    const TileRow& row = tiles.at(*coords);
    std::string line = name + ": tile " + *coords;
    for (int stage = 0; stage < kTileStages; ++stage) {
      char at[32] = "-";
      if (row.at[stage] != 0) std::snprintf(at, sizeof(at), "%.3f", row.at[stage] - start);
      line += std::string(" ") +
              KVTTileTimelineStageName(static_cast<KVTTileTimelineStage>(stage)) + " " + at;
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

HostRecorder::HostRecorder()
    : sampler_([this] {
        while (!stopping_.load()) {
          {
            std::lock_guard lock(samples_mutex_);
            samples_.emplace_back(WallSeconds(), ProcessCpuSeconds());
          }
          std::this_thread::sleep_for(kSampleInterval);
        }
      }) {
  KVTSetTileTimelineListener([marks = marks_](const KVTTileTimelineEvent& event) {
    const double at = std::chrono::duration<double>(event.at.time_since_epoch()).count();
    std::string what =
        std::to_string(static_cast<int>(event.stage)) + " " + event.coords->stringValue();
    std::lock_guard lock(marks->mutex);
    marks->tiles.emplace_back(at, std::move(what));
  });
}

HostRecorder::~HostRecorder() {
  Stop();
}

void HostRecorder::Stop() {
  if (sampler_.joinable()) {
    KVTSetTileTimelineListener(nullptr);
    stopping_.store(true);
    sampler_.join();
  }
}

void HostRecorder::Mark(const std::string& what) {
  Mark(what, WallSeconds());
}

void HostRecorder::Mark(const std::string& what, double at) {
  std::lock_guard lock(marks_->mutex);
  marks_->host.emplace_back(at, what);
}

bool HostRecorder::Write(const std::filesystem::path& path) {
  Stop();
  std::ofstream out(path, std::ios::trunc);
  char text[64];
  std::lock_guard lock(marks_->mutex);
  for (const auto& [at, what] : marks_->host) {
    std::snprintf(text, sizeof(text), "mark %.6f ", at);
    out << text << what << "\n";
  }
  for (const auto& [at, what] : marks_->tiles) {
    std::snprintf(text, sizeof(text), "tile %.6f ", at);
    out << text << what << "\n";
  }
  for (const auto& [at, cpu] : samples_) {
    std::snprintf(text, sizeof(text), "cpu %.6f %.6f\n", at, cpu);
    out << text;
  }
  return static_cast<bool>(out.flush());
}

void PrintTimeline(const std::string& name, double start, const std::filesystem::path& recorded,
                   const std::string& request_log) {
  const Recorded host = ReadRecorded(recorded);
  const std::vector<Request> requests = Requests(request_log);
  double ready = 0;
  for (const auto& [at, what] : host.marks) {
    if (what == "ready") ready = at;
  }
  if (ready == 0) {
    std::printf("%s: timeline: the map never reported ready\n", name.c_str());
    return;
  }

  // Everything that happened, in order: requests twice (in and out), the host's marks once.
  // Tiles' moments take part in finding waits, but print as one row per tile below.
  std::vector<std::pair<double, std::string>> events = {{start, "start"}};
  for (const auto& mark : host.marks) events.push_back(mark);
  std::map<std::string, TileRow> tiles;
  for (const auto& [at, stage, coords] : host.tiles) {
    if (at > ready) continue;
    events.emplace_back(at, "tile " + coords + " " +
                                KVTTileTimelineStageName(static_cast<KVTTileTimelineStage>(stage)));
    TileRow& row = tiles[coords];
    if (row.first == 0 || at < row.first) row.first = at;
    if (row.at[stage] == 0 || at < row.at[stage]) row.at[stage] = at;
  }
  for (const Request& r : requests) {
    events.emplace_back(r.arrived, "requested " + r.what);
    events.emplace_back(r.answered, "answered " + r.what);
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, what] : events) {
    if (at > ready) break;
    if (what.starts_with("tile ")) continue;
    std::printf("%s: timeline %7.3f %s\n", name.c_str(), at - start, what.c_str());
  }
  PrintTileRows(name, start, tiles);

  // The stretches between consecutive events with no request in flight, and of them those the
  // process spent at rest: the waits on the way to the map. Stretches in which the map only
  // lets its first labels fade in are timed, and shown apart.
  double in_flight_or_busy = 0;
  double waited = 0;
  double fading = 0;
  double fading_from = 0;
  int waits = 0;
  std::string reasons;
  for (size_t i = 0; i + 1 < events.size() && events[i].first < ready; ++i) {
    const std::string& what = events[i].second;
    if (what.starts_with(kUnsettledBy)) reasons = what.substr(sizeof(kUnsettledBy) - 1);
    const double a = events[i].first;
    const double b = std::min(events[i + 1].first, ready);
    if (b <= a) continue;
    const double mid = (a + b) / 2;
    const bool flying = std::any_of(requests.begin(), requests.end(), [&](const Request& r) {
      return r.arrived <= mid && mid < r.answered;
    });
    if (!flying && OnlyLabelsFading(reasons)) {
      if (fading == 0) fading_from = a;
      fading += b - a;
      continue;
    }
    const double cpu = CpuBetween(host.samples, a, b);
    if (flying || cpu >= kRestingShare * (b - a) || b - a < kShortestWait) {
      in_flight_or_busy += flying ? (b - a) : std::min(b - a, cpu);
      continue;
    }
    in_flight_or_busy += cpu;
    waited += b - a;
    ++waits;
    std::printf("%s: wait %7.3f-%.3f (%.3f s, %.0f%% busy) after \"%s\", before \"%s\"\n",
                name.c_str(), a - start, b - start, b - a, 100 * cpu / (b - a),
                events[i].second.c_str(), events[i + 1].second.c_str());
  }
  if (fading > 0) {
    std::printf("%s: timed %7.3f- (%.3f s) the first labels fade in (the label engine's 500 ms "
                "default fade-in)\n",
                name.c_str(), fading_from - start, fading);
  }
  const double work = in_flight_or_busy + fading;
  std::printf("%s: ready after %.3f s; work (a request in flight, the process busy or labels "
              "fading in) %.3f s, %.2fx of it; %d waits, %.3f s\n",
              name.c_str(), ready - start, work, work > 0 ? (ready - start) / work : 0.0, waits,
              waited);
}

}  // namespace kvt_demo
