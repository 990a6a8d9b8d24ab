#pragma once

// Tables of zone files built into the kit's image, each sorted by name in strcmp order.

#include <cstddef>
#include <cstdint>

namespace third_party_tz {

struct ZoneFileEntry {
  const char* name;  // the zone name, such as "America/Los_Angeles"
  const char* data;  // the compiled zone file
  uint64_t size;     // its byte count
  uint64_t reserved[2];
};

// Zones served before the system's zone files. This build embeds none: null, 0 and null.
const ZoneFileEntry* KVTx_zoneinfo_embedded_create();
size_t KVTx_zoneinfo_embedded_size();
const char* KVTx_zoneinfo_embedded_version();

// Zones served when the system's zone files cannot provide them.
const ZoneFileEntry* zoneinfo_critical_create();
size_t zoneinfo_critical_size();

}  // namespace third_party_tz
