#include "sdk/logging/logged_events_for_test.h"

#include "metrics/ravelog/event_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/foundation/file_manager.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Length-delimited records: a varint byte count, then the bytes.
std::vector<std::string> Frames(const std::string& data) {
  std::vector<std::string> frames;
  size_t i = 0;
  while (i < data.size()) {
    uint64_t length = 0;
    int shift = 0;
    while (true) {
      REQUIRE(i < data.size());
      const auto byte = static_cast<uint8_t>(data[i++]);
      length |= uint64_t{byte & 0x7fu} << shift;
      shift += 7;
      if (byte < 0x80) break;
    }
    REQUIRE(length <= data.size() - i);
    frames.push_back(data.substr(i, length));
    i += length;
  }
  return frames;
}

}  // namespace

LogDirectoryForTest::LogDirectoryForTest() {
  platform::foundation::FileManager::setHomeDirectory(home_.path());
  KVTx_RVQRavelogLogger::useLocalCachesDirectory();
}

LogDirectoryForTest::~LogDirectoryForTest() = default;

std::vector<LoggedEvent> LogDirectoryForTest::eventsOfSource(int32_t logSource) const {
  std::vector<LoggedEvent> events;
  const fs::path root = KVTx_RVQRavelogLogger::logDirectory();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return events;
  for (const auto& directory : fs::directory_iterator(root)) {
    if (!directory.is_directory()) continue;
    std::optional<platform::foundation::Error> error;
    auto context =
        KVTx_RVQLogContext::parseFromData(ReadFile(directory.path() / "context"), &error);
    REQUIRE(context);
    if (context->logSource() != logSource) continue;
    // Closed files in the order they were closed, then the files writers still have open.
    std::vector<std::tuple<bool, uint64_t, fs::path>> files;
    for (const auto& file : fs::directory_iterator(directory.path())) {
      const std::string name = file.path().filename().string();
      if (auto number = ravelog_event_files::ClosedFileNumber(name)) {
        files.emplace_back(false, *number, file.path());
      } else if (ravelog_event_files::IsOpenFileName(name)) {
        files.emplace_back(true, 0, file.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& [isOpen, number, path] : files) {
      for (const std::string& frame : Frames(ReadFile(path))) {
        auto event = KVTx_WZRPLogEvent::parseFromData(frame, &error);
        REQUIRE(event);
        events.push_back({context, event});
      }
    }
  }
  return events;
}
