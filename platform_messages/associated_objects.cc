#include "platform_messages/associated_objects.h"

#include "platform/foundation/mutex.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace zrc_associated {

struct AssociatedEntry {
  const void* key;
  ZRCAssociatedValue value;
};
// An object rarely carries more than a couple of keys: a short list beats a map.
using AssociatedEntries = std::vector<AssociatedEntry>;

bool IsEmptyValue(const ZRCAssociatedValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  const auto* object = std::get_if<ZRCRef<ZRCObject>>(&value);
  return object != nullptr && !*object;
}

}  // namespace zrc_associated

using zrc_associated::AssociatedEntries;
using zrc_associated::AssociatedEntry;
using zrc_associated::IsEmptyValue;

// Friend of ZRCObject: the only code that sets or clears an object's flag.
class ZRCAssociatedValueTable {
 public:
  // Never destroyed: objects may die during static destruction, after any table would have.
  static ZRCAssociatedValueTable& shared() {
    static auto* table = new ZRCAssociatedValueTable;
    return *table;
  }

  // Swaps `value` with what is stored under the key (the caller releases the old value after
  // the lock is let go).
  void exchange(const ZRCObject& object, const void* key, ZRCAssociatedValue& value) {
    const bool remove = IsEmptyValue(value);
    platform::foundation::MutexLock lock(mutex_);
    auto it = entries_.find(&object);
    if (it == entries_.end()) {
      if (remove) return;
      it = entries_.emplace(&object, AssociatedEntries()).first;
      object.flags_.fetch_or(ZRCObject::kHasAssociatedValues, std::memory_order_relaxed);
    }
    AssociatedEntries& list = it->second;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].key != key) continue;
      std::swap(list[i].value, value);
      if (remove) {
        if (i + 1 != list.size()) list[i] = std::move(list.back());
        list.pop_back();
        if (list.empty()) forget(it);
      }
      return;
    }
    if (!remove) list.push_back({key, std::exchange(value, std::monostate())});
  }

  ZRCAssociatedValue get(const ZRCObject& object, const void* key) {
    platform::foundation::MutexLock lock(mutex_);
    auto it = entries_.find(&object);
    if (it == entries_.end()) return std::monostate();
    for (const AssociatedEntry& entry : it->second) {
      if (entry.key == key) return entry.value;
    }
    return std::monostate();
  }

  // The object's entries, taken out of the table.
  AssociatedEntries take(const ZRCObject& object) {
    platform::foundation::MutexLock lock(mutex_);
    auto it = entries_.find(&object);
    if (it == entries_.end()) return {};
    AssociatedEntries list = std::move(it->second);
    forget(it);
    return list;
  }

 private:
  using Map = std::unordered_map<const ZRCObject*, AssociatedEntries>;

  void forget(Map::iterator it) EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    it->first->flags_.fetch_and(~ZRCObject::kHasAssociatedValues, std::memory_order_relaxed);
    entries_.erase(it);
  }

  platform::foundation::Mutex mutex_;
  Map entries_ GUARDED_BY(mutex_);
};

void ZRCObject::dropAssociatedValues() const noexcept {
  // The values die here, outside the lock.
  AssociatedEntries dropped = ZRCAssociatedValueTable::shared().take(*this);
}

void ZRCSetAssociatedValue(const ZRCObject& object, const void* key, ZRCAssociatedValue value) {
  ZRCAssociatedValueTable::shared().exchange(object, key, value);
  // `value` now holds the replaced value, released here outside the lock.
}

ZRCAssociatedValue ZRCGetAssociatedValue(const ZRCObject& object, const void* key) {
  return ZRCAssociatedValueTable::shared().get(object, key);
}
