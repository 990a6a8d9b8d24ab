#pragma once

// The kit's zone-data factory: zones embedded in the image first, then the system's zone files,
// then a small set of critical zones embedded so that they survive unreadable system data.

#include "corelib/time/internal/zone_info_source.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace KVTx_base {

// Zone data in memory that the source does not own.
class MemZoneInfoSource : public KVTx_corex::time_internal::ktz::ZoneInfoSource {
 public:
  MemZoneInfoSource(const char* data, size_t size) : pos_(data), end_(data + size) {}

  size_t Read(void* ptr, size_t len) override;
  int Skip(size_t offset) override;
  std::string Version() const override;

 private:
  const char* pos_;
  const char* end_;
};

// A zone from the critical table.
class CriticalZoneInfoSource : public MemZoneInfoSource {
 public:
  using MemZoneInfoSource::MemZoneInfoSource;
};

// "Etc/Unknown" is served as "Etc/GMT". A name (optionally prefixed "mem:") found among the
// embedded zones comes from memory; otherwise the fallback (the system's zone files) is asked
// with the full name; failing that a name (optionally prefixed "crit:") found among the
// critical zones comes from memory, with a warning. Null when nothing has the zone.
std::unique_ptr<KVTx_corex::time_internal::ktz::ZoneInfoSource>
CustomFactory(const std::string& name,
              const std::function<std::unique_ptr<KVTx_corex::time_internal::ktz::ZoneInfoSource>(
                  const std::string& name)>& fallback);

}  // namespace KVTx_base
