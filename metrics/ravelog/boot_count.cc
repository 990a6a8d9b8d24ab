#include "metrics/ravelog/boot_count.h"

#include "metrics/ravelog/private_files.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <cstdint>
#include <limits>
#include <system_error>

namespace ravelog_boot {
namespace {

// A boot-count record is two short fields; anything larger is not one of ours.
constexpr size_t kMaxFileBytes = 4096;

}  // namespace

std::optional<std::string> CurrentBootSessionID() {
  auto text = ravelog_files::ReadFile("/proc/sys/kernel/random/boot_id", 256);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
  if (text->empty()) return std::nullopt;
  return text;
}

int64_t BootCount(const std::filesystem::path& directory,
                  const std::optional<std::string>& bootSessionID) {
  if (!bootSessionID) return -1;
  const std::filesystem::path path = directory / "bootcount";
  std::error_code ec;
  int64_t count = 1;
  if (std::filesystem::exists(path, ec)) {
    const auto bytes = ravelog_files::ReadFile(path, kMaxFileBytes);
    if (!bytes) return -1;
    std::optional<platform::foundation::Error> error;
    const auto stored = KVTx_RVQBootCount::parseFromData(*bytes, &error);
    if (!stored) return -1;
    if (stored->lastBootSessionUuid() == *bootSessionID) return stored->lastBootCount();
    // A count at the top of its range cannot go up: no count rather than a wrong one.
    if (stored->lastBootCount() == std::numeric_limits<int64_t>::max()) return -1;
    count = stored->lastBootCount() + 1;
  }
  auto record = KVTx_RVQBootCount::create();
  record->setLastBootSessionUuid(*bootSessionID);
  record->setLastBootCount(count);
  if (!ravelog_files::WriteFileAtomically(path, record->data()->view())) return -1;
  return count;
}

}  // namespace ravelog_boot
