#pragma once

// Records the engine's error reports and log lines while it lives, instead of writing them.

#include "base/report_error.h"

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
  // The log lines (KVTCLogInternal), apart from the reports.
  std::vector<std::string> logs() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Logs();
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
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
