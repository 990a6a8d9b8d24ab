#include "sdk/ServiceRegistry/Source/SRLInstanceCast.h"

void SRLInstanceCastCache::remember(const std::type_info& type, ptrdiff_t offset) {
  if (entry_.load(std::memory_order_acquire) != nullptr) return;
  // Never freed once published: readers hold no reference to it.
  auto* entry = new Entry{&type, offset};
  const Entry* expected = nullptr;
  if (!entry_.compare_exchange_strong(expected, entry, std::memory_order_acq_rel)) delete entry;
}
