#include "bytes/plenko/base/string_utils.h"

#include <algorithm>

namespace KVTx_plenko {

namespace {

// The capacity of a string kept inside the string object.
constexpr size_t kInlineCapacity = std::string().capacity();

}  // namespace

void ResizeStringAmortized(std::string& dest, size_t new_size) {
  const size_t capacity = dest.capacity();
  if (new_size > capacity) {
    // A string that has never grown beyond its inline form gets exactly what it needs: small
    // strings that grow once should not carry half again as much.
    dest.reserve(capacity <= kInlineCapacity
                     ? new_size
                     : std::max(new_size, std::min(capacity + capacity / 2, dest.max_size())));
  }
  dest.__resize_default_init(new_size);
}

}  // namespace KVTx_plenko
