#include "corelib/time/zoneinfo/zoneinfo_tables.h"

namespace third_party_tz {

const ZoneFileEntry* KVTx_zoneinfo_embedded_create() {
  return nullptr;
}
size_t KVTx_zoneinfo_embedded_size() {
  return 0;
}
const char* KVTx_zoneinfo_embedded_version() {
  return nullptr;
}

}  // namespace third_party_tz
