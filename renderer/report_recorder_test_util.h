#pragma once

// Records the engine's error reports and log lines while it lives, instead of writing them.

#include "base/report_error.h"
#include "platform/oslog/system_log.h"

#include <mutex>
#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {

struct Report {
  bool force;
  std::string message;
};

class ReportRecorder {
 public:
  ReportRecorder() {
    std::lock_guard<std::mutex> lock(Mutex());
    Reports().clear();
    Logs().clear();
    ::KVTx_base::SetReportHooks({&Record, &Log});
  }
  ~ReportRecorder() { ::KVTx_base::SetReportHooks({}); }

  std::vector<Report> reports() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Reports();
  }
  // The log lines (KVTCLogInternal), apart from the reports; printed whole by a failed check.
  platform::oslog::Messages logs() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return platform::oslog::Messages(Logs().begin(), Logs().end());
  }
  // The reports' messages, in order; printed whole by a failed check.
  platform::oslog::Messages messages() const {
    platform::oslog::Messages out;
    for (const Report& r : reports()) out.push_back(r.message);
    return out;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Report>& Reports() {
    static std::vector<Report> reports;
    return reports;
  }
  static std::vector<std::string>& Logs() {
    static std::vector<std::string> logs;
    return logs;
  }
  static void Log(const char* message) {
    std::lock_guard<std::mutex> lock(Mutex());
    Logs().push_back(message);
  }
  static bool Record(bool force, const char*, const char*, long, const char*, const char* message) {
    std::lock_guard<std::mutex> lock(Mutex());
    Reports().push_back({force, message});
    return false;
  }
};

}  // namespace renderer
}  // namespace kvtcore
