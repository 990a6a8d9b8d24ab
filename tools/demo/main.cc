// The demo host: draws the kit's map of the demo's city, a panorama and the street map of a
// real city through both back ends and leaves one PNG of each per back end.
//
//   kvt_demo [--verbose] [output directory]     (default: the build tree's demo/ folder)
//
// It starts the local map-data service on loopback, points the kit at it for its children
// (KVT_MAP_DATA_SERVICE_URL, KVT_EXTRA_CA_FILE), and runs each back end in a child process of
// its own with a fresh home, since the kit fixes its renderer once per process. Beside the
// pictures it keeps the service's request log of each run.
//
// It says little: one line per picture (its path, time to ready and, for a map, the label
// count) and the log's path. Everything else that the demo and the children print (the
// service's address, where the demo's things lie on screen, each run's timeline of tiles and
// waits, timeline.h) goes to demo.log beside the pictures, which --verbose also prints after
// each run. Any failure ends the demo with a one-line reason on standard error and a non-zero
// status; the service and the children never outlive it.

#include "tools/demo/child_process.h"
#include "tools/demo/local_service.h"
#include "tools/demo/map_host.h"
#include "tools/demo/panorama_host.h"
#include "tools/demo/timeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kServiceStartSeconds = 60;
constexpr int kMapDeadlineSeconds = 60;
// A child past its own deadline by this much is stuck beyond reporting and is killed.
constexpr int kChildGraceSeconds = 20;
constexpr size_t kLastRequestsShown = 8;

struct Backend {
  const char* name;
  bool metal;
};
constexpr Backend kBackends[] = {{"gl", false}, {"metal", true}};
constexpr char kLogFile[] = "demo.log";

// Fails early, before anything starts, when the pictures could not be written.
bool PrepareOutput(const fs::path& out, std::string* error) {
  std::error_code code;
  fs::create_directories(out, code);
  if (code) {
    *error = "cannot make the output directory " + out.string() + ": " + code.message();
    return false;
  }
  const fs::path probe = out / ".demo-write-check";
  {
    std::ofstream file(probe);
    if (!file || !(file << "ok").flush()) {
      *error = "cannot write into the output directory " + out.string();
      return false;
    }
  }
  fs::remove(probe, code);
  return true;
}

bool FreshDirectory(const fs::path& path, std::string* error) {
  std::error_code code;
  fs::remove_all(path, code);
  if (!code) fs::create_directories(path, code);
  if (code) *error = "cannot make a fresh home " + path.string() + ": " + code.message();
  return !code;
}

// "METHOD path -> status" of the last requests in the service's log (a JSON list of objects
// whose keys come in a fixed order: method, path, ..., status).
std::string LastRequests(const std::string& log) {
  static const std::regex entry(
      R"re("method":\s*"([A-Z]+)",\s*"path":\s*"([^"]*)"[^{}]*?"status":\s*(-?\d+))re");
  std::vector<std::string> lines;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), entry); it != std::sregex_iterator();
       ++it) {
    lines.push_back((*it)[1].str() + " " + (*it)[2].str() + " -> " + (*it)[3].str());
  }
  if (lines.empty()) return "none";
  std::string text;
  const size_t from = lines.size() > kLastRequestsShown ? lines.size() - kLastRequestsShown : 0;
  for (size_t i = from; i < lines.size(); ++i) text += (text.empty() ? "" : "; ") + lines[i];
  return text;
}

// The demo's log: standard output (the demo's and, inherited, its children's) goes to the log
// file, appended so that their lines interleave whole; the terminal the demo was started with
// keeps the summaries. With `verbose`, what the log gained is copied to the terminal after each
// run.
class Log {
 public:
  bool open(const fs::path& path, bool verbose, std::string* error) {
    path_ = path;
    std::fflush(stdout);
    const int file =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    const int terminal = file < 0 ? -1 : fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal < 0 || dup2(file, STDOUT_FILENO) < 0 ||
        (terminal_ = fdopen(terminal, "w")) == nullptr) {
      *error = "cannot write the log " + path.string() + ": " + std::strerror(errno);
      return false;
    }
    close(file);
    verbose_ = verbose;
    return true;
  }
  // Where the children print their pictures' summaries: the terminal, unless it gets the whole
  // log anyway.
  std::FILE* summary() const { return verbose_ ? nullptr : terminal_; }
  // Copies what the log gained since the last call to the terminal, when verbose.
  void show() {
    std::fflush(stdout);
    if (!verbose_) return;
    std::ifstream log(path_, std::ios::binary);
    log.seekg(shown_);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    shown_ += static_cast<std::streamoff>(text.size());
    std::fwrite(text.data(), 1, text.size(), terminal_);
    std::fflush(terminal_);
  }
  void say(const std::string& line) {
    show();
    std::fprintf(terminal_, "%s\n", line.c_str());
    std::fflush(terminal_);
  }

 private:
  fs::path path_;
  std::FILE* terminal_ = nullptr;
  bool verbose_ = false;
  std::streamoff shown_ = 0;
};

Log* gLog = nullptr;

int Fail(const std::string& reason) {
  if (gLog != nullptr) gLog->show();
  std::fprintf(stderr, "demo: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool verbose = argc > 1 && std::strcmp(argv[1], "--verbose") == 0;
  const int first = verbose ? 2 : 1;
  if (argc > first + 1 || (argc == first + 1 && argv[first][0] == '-')) {
    std::fprintf(stderr, "usage: %s [--verbose] [output directory]\n", argv[0]);
    return 2;
  }
  const fs::path out =
      fs::absolute(argc == first + 1 ? fs::path(argv[first]) : fs::path(KVT_DEMO_DEFAULT_OUT));
  std::string error;
  if (!PrepareOutput(out, &error)) return Fail(error);
  Log log;
  if (!log.open(out / kLogFile, verbose, &error)) return Fail(error);
  gLog = &log;

  std::unique_ptr<kvt_demo::LocalService> service =
      kvt_demo::LocalService::Start(kServiceStartSeconds, &error);
  if (service == nullptr) return Fail(error);
  std::printf("service: %s (request logs beside the pictures)\n", service->url().c_str());
  std::fflush(stdout);

  // The kit reads both once, at first use, in each child.
  // The service's address: the kit posts to its /glm/mmap (docs/HOST.md).
  setenv("KVT_MAP_DATA_SERVICE_URL", service->url().c_str(), 1);
  setenv("KVT_EXTRA_CA_FILE", KVT_DEMO_CA_FILE, 1);
  // The end-to-end test's way to show how the demo fails when the service goes away before
  // the map is made.
  if (const char* stop = std::getenv("KVT_DEMO_STOP_SERVICE_FIRST"); stop != nullptr && *stop) {
    service->stop();
  }

  // One run of the host in a child of its own: its picture (and the rest of `options`) written,
  // the service's request log kept beside it as requests-<run>.json and its timeline printed;
  // false with the reason on standard error when the child failed.
  const auto run = [&](const std::string& runName, kvt_demo::MapHostOptions& options,
                       int childSeconds) {
    if (!FreshDirectory(options.home, &error)) {
      Fail(error);
      return false;
    }
    service->control("DELETE", "requests");
    std::error_code ignored;
    for (const fs::path& file : {options.picture, options.labels, options.panoramaPicture}) {
      if (!file.empty()) fs::remove(file, ignored);
    }
    options.summary = log.summary();
    options.deadlineSeconds = kMapDeadlineSeconds;
    const double started = kvt_demo::WallSeconds();
    const kvt_demo::ChildResult child = kvt_demo::RunInChild(
        [&] { return kvt_demo::RunMapHost(options); }, childSeconds, service.get());

    const kvt_demo::LocalService::Reply requests = service->control("GET", "requests");
    if (requests.status == 200) {
      std::ofstream(out / ("requests-" + runName + ".json")) << requests.body;
    }
    if (child.status != 0) {
      std::string reason =
          runName + (child.status == kvt_demo::kPanoramaFailedStatus ? " did not draw the panorama"
                                                                     : " did not draw the map");
      if (child.status < 0 && !child.timedOut) reason += " (its process could not be started)";
      if (child.timedOut) reason += " (stuck past its deadline, killed)";
      if (requests.status != 200) {
        reason += "; the map-data service at " + service->url() + " is unreachable";
      } else {
        reason += "; the service's last requests: " + LastRequests(requests.body);
      }
      Fail(reason);
      return false;
    }
    kvt_demo::PrintTimeline(runName, started, options.home / kvt_demo::kTimelineFile,
                            requests.body);
    log.show();
    return true;
  };

  for (const Backend& backend : kBackends) {
    const std::string name = backend.name;
    // The country map around the demo's city with the host's shapes, then a panorama.
    kvt_demo::MapHostOptions map;
    map.backend = name;
    map.metal = backend.metal;
    map.home = out / ("home-" + name);
    map.picture = out / ("map-" + name + ".png");
    map.labels = out / ("labels-" + name + ".json");
    map.panoramaPicture = out / ("panorama-" + name + ".png");
    if (!run(name, map,
             kMapDeadlineSeconds + kvt_demo::kPanoramaDeadlineSeconds + kChildGraceSeconds)) {
      return 1;
    }
    // The street map of a city, the base map alone, on the pad idiom that shows the data's
    // attribution.
    kvt_demo::MapHostOptions city;
    city.backend = "city-" + name;
    city.metal = backend.metal;
    city.home = out / ("home-city-" + name);
    city.picture = out / ("city-" + name + ".png");
    city.labels = out / ("labels-city-" + name + ".json");
    city.baseMapOnly = true;
    city.camera = kvt_demo::kStreetCamera;
    city.padIdiom = true;
    if (!run(city.backend, city, kMapDeadlineSeconds + kChildGraceSeconds)) return 1;
  }
  service->stop();
  log.say("log: " + (out / kLogFile).string());
  return 0;
}
