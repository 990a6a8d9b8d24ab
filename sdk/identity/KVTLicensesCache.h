#pragma once

// The open-source licence texts, stored gzip-compressed in a bundle ("<name>.gz") and inflated
// on request. The compressed bytes are kept in a process-wide cache by file. Inflation is
// bounded (a notices file over 16 MiB inflated is refused as damaged), so that a damaged or
// hostile archive cannot take the process's memory.
//
// Thread safety: any thread; the cache has its own lock.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

class KVTLicensesCache {
 public:
  static constexpr size_t kMaxLicenseTextSize = size_t{16} << 20;

  // The text, or none (after a log line) when the file is missing, does not inflate or is not
  // a whole gzip or zlib stream.
  static std::optional<std::string>
  licenseWithName(std::string_view name,
                  const std::shared_ptr<platform::foundation::Bundle>& bundle);
};
