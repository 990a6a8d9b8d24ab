/*
 * Turns two measurements into a ratio, judges it against its goal and reports it twice: as a line
 * for people on standard output and as a JSON row for the results file. The row is built in full
 * before a lock is taken, so the lock covers only the output. Core pinning is separate and changes
 * just the calling thread's affinity.
 */
#include "testing/bench_report.h"

#include <errno.h>
#include <sched.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kvt::bench {
namespace {

// "kvt_corelib_bench" -> "corelib": the folder whose benchmark this program is.
std::string FolderOfProgram() {
  std::string name = program_invocation_short_name;
  const std::string prefix = "kvt_", suffix = "_bench";
  // The length test comes first because "kvt_bench" matches both prefix and suffix by sharing its
  // underscore; at 9 characters against 10, the subtraction below would wrap.
  if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  }
  return name;
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // Without the cast, bytes from 0x80 up could be negative and be escaped as control
        // characters. They pass through unchanged, so UTF-8 text survives.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendJsonNumber(std::string& out, double v) {
  char buf[32];
  // JSON has no infinity or NaN, so either is written as 0.
  std::snprintf(buf, sizeof buf, "%.6g", std::isfinite(v) ? v : 0.0);
  out += buf;
}

}  // namespace

double Record(std::string_view comparison, std::string_view baseline, Goal goal,
              double candidate_seconds, double baseline_seconds) {
  const bool faster = goal.kind == Goal::Kind::kFaster;
  const bool information = goal.kind == Goal::Kind::kInformation;
  // Both forms read in the goal's terms: 2 s against a baseline of 6 s is 3 for a speed goal and
  // 0.33 for a time goal.
  const double ratio =
      faster ? baseline_seconds / candidate_seconds : candidate_seconds / baseline_seconds;
  // A candidate that costs nothing (a count of zero) is within any bound.
  const bool valid =
      std::isfinite(ratio) && (ratio > 0 || (goal.kind == Goal::Kind::kWithin && ratio == 0 &&
                                             baseline_seconds > 0 && candidate_seconds == 0));
  // A speed goal with a candidate of 0 divides to infinity, which would pass any bound; the
  // validity test keeps it from counting as met.
  const bool met = valid && !information && (faster ? ratio >= goal.ratio : ratio <= goal.ratio);
  const char* goal_sign = information ? "info" : faster ? ">=" : "<=";

  std::string row = "{\"folder\": ";
  AppendJsonString(row, FolderOfProgram());
  row += ", \"comparison\": ";
  AppendJsonString(row, comparison);
  row += ", \"baseline\": ";
  AppendJsonString(row, baseline);
  row += ", \"goal\": ";
  AppendJsonString(row, goal_sign);
  row += ", \"goal_ratio\": ";
  AppendJsonNumber(row, goal.ratio);
  row += ", \"measured\": ";
  AppendJsonNumber(row, valid ? ratio : 0.0);
  row += ", \"candidate_seconds\": ";
  AppendJsonNumber(row, candidate_seconds);
  row += ", \"baseline_seconds\": ";
  AppendJsonNumber(row, baseline_seconds);
  row += ", \"met\": ";
  row += met ? "true" : "false";
  row += "}\n";

  // One lock for all callers keeps a comparison's printed line and its row from mixing with
  // another thread's.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (information) {
    // The views need not end in a zero byte, so their lengths are passed, as the int that printf
    // expects.
    std::printf("information: %.*s vs %.*s: measured %.3g\n", static_cast<int>(comparison.size()),
                comparison.data(), static_cast<int>(baseline.size()), baseline.data(),
                valid ? ratio : 0.0);
  } else {
    std::printf("goal: %.*s vs %.*s: measured %.3g, goal %s %.3g: %s\n",
                static_cast<int>(comparison.size()), comparison.data(),
                static_cast<int>(baseline.size()), baseline.data(), valid ? ratio : 0.0, goal_sign,
                goal.ratio, met ? "met" : "not met");
  }
  std::fflush(stdout);
  if (const char* path = std::getenv("KVT_BENCH_RESULTS"); path != nullptr && *path != '\0') {
    // Append mode keeps the rows that earlier programs wrote.
    if (FILE* f = std::fopen(path, "a")) {
      std::fwrite(row.data(), 1, row.size(), f);
      std::fclose(f);
    }
  }
  // This is the raw ratio, which may be infinite or NaN where the row shows 0.
  return ratio;
}

void PinToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The allowed set is read first because core 0 may not be in it; if that fails, the affinity
  // stays as it was.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

}  // namespace kvt::bench
