#include "sdk/utils/KVTMemoryUsage.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct StatusFigures {
  uint64_t resident = 0, residentPeak = 0, anonymous = 0, swapped = 0;
};

// "Name:   1234 kB" → bytes; none for anything else.
std::optional<uint64_t> KilobytesField(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
    return std::nullopt;
  }
  std::string_view rest = line.substr(name.size() + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  uint64_t kilobytes = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kilobytes);
  if (ec != std::errc() || std::string_view(end, rest.data() + rest.size()) != " kB" ||
      kilobytes > (UINT64_MAX >> 10)) {
    return std::nullopt;
  }
  return kilobytes << 10;
}

std::optional<StatusFigures> ReadStatus() {
  std::ifstream status("/proc/self/status");
  if (!status) return std::nullopt;
  StatusFigures figures;
  bool haveResident = false;
  std::string line;
  while (std::getline(status, line)) {
    if (auto v = KilobytesField(line, "VmRSS")) {
      figures.resident = *v;
      haveResident = true;
    } else if (auto v = KilobytesField(line, "VmHWM")) {
      figures.residentPeak = *v;
    } else if (auto v = KilobytesField(line, "RssAnon")) {
      figures.anonymous = *v;
    } else if (auto v = KilobytesField(line, "VmSwap")) {
      figures.swapped = *v;
    }
  }
  if (!haveResident) return std::nullopt;
  return figures;
}

}  // namespace

uint64_t KVTGetResidentMemoryUsage(uint64_t* peak) {
  const auto figures = ReadStatus();
  if (peak != nullptr) *peak = figures ? figures->residentPeak : 0;
  return figures ? figures->resident : 0;
}

uint64_t KVTGetPhysicalMemoryUsageBytes(uint64_t* peak) {
  const auto figures = ReadStatus();
  const uint64_t footprint = figures ? figures->anonymous + figures->swapped : 0;
  if (peak != nullptr) *peak = figures ? std::max(figures->residentPeak, footprint) : 0;
  return footprint;
}
