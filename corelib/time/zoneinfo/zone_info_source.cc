#include "corelib/time/zoneinfo/zone_info_source.h"

#include "corelib/base/raw_logging.h"
#include "corelib/time/zoneinfo/zoneinfo_tables.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace KVTx_base {
namespace {

using KVTx_corex::time_internal::ktz::ZoneInfoSource;
using third_party_tz::ZoneFileEntry;

std::string_view StripPrefix(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  return name;
}

// Binary search of a table sorted in strcmp order.
const ZoneFileEntry* Find(const ZoneFileEntry* table, size_t size, std::string_view name) {
  // A name holding a NUL byte matches no C string in the table.
  if (name.find('\0') != std::string_view::npos) return nullptr;
  const ZoneFileEntry* const end = table + size;
  const ZoneFileEntry* entry =
      std::lower_bound(table, end, name, [](const ZoneFileEntry& e, std::string_view n) {
        return std::string_view(e.name) < n;
      });
  if (entry != end && std::string_view(entry->name) == name) return entry;
  return nullptr;
}

}  // namespace

size_t MemZoneInfoSource::Read(void* ptr, size_t len) {
  const size_t n = std::min(len, static_cast<size_t>(end_ - pos_));
  std::memcpy(ptr, pos_, n);
  pos_ += n;
  return n;
}

int MemZoneInfoSource::Skip(size_t offset) {
  pos_ += std::min(offset, static_cast<size_t>(end_ - pos_));
  return 0;
}

std::string MemZoneInfoSource::Version() const {
  const char* version = third_party_tz::KVTx_zoneinfo_embedded_version();
  return version != nullptr ? std::string(version) : std::string();
}

std::unique_ptr<ZoneInfoSource> CustomFactory(
    const std::string& name,
    const std::function<std::unique_ptr<ZoneInfoSource>(const std::string& name)>& fallback) {
  if (name == "Etc/Unknown") return CustomFactory("Etc/GMT", fallback);

  if (const ZoneFileEntry* table = third_party_tz::KVTx_zoneinfo_embedded_create()) {
    const ZoneFileEntry* entry =
        Find(table, third_party_tz::KVTx_zoneinfo_embedded_size(), StripPrefix(name, "mem:"));
    if (entry != nullptr) {
      return std::make_unique<MemZoneInfoSource>(entry->data, static_cast<size_t>(entry->size));
    }
  }

  // An empty fallback is a programming error: calling it throws the standard exception.
  if (std::unique_ptr<ZoneInfoSource> source = fallback(name)) return source;

  const ZoneFileEntry* entry =
      Find(third_party_tz::zoneinfo_critical_create(), third_party_tz::zoneinfo_critical_size(),
           StripPrefix(name, "crit:"));
  if (entry == nullptr) return nullptr;
  KVTX_RAW_LOG(WARNING, "Falling back to critical %s zoneinfo data", entry->name);
  return std::make_unique<CriticalZoneInfoSource>(entry->data, static_cast<size_t>(entry->size));
}

}  // namespace KVTx_base
