#include "Vector/base/KVTEntityUIHandler.h"

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <unordered_map>

namespace kvt_entity_ui_handler {

// The containers of the items that keep none of their own.
struct ContainerTable {
  KVTx_corex::Mutex mutex;
  std::unordered_map<const KVTEntityAccessibleUIItem*, std::weak_ptr<KVTAccessibilityContainer>>
      containers GUARDED_BY(mutex);
};

ContainerTable& Containers() {
  static auto* const table = new ContainerTable();
  return *table;
}

}  // namespace kvt_entity_ui_handler

KVTEntityAccessibleUIItem::~KVTEntityAccessibleUIItem() {
  auto& table = kvt_entity_ui_handler::Containers();
  KVTx_corex::MutexLock lock(&table.mutex);
  table.containers.erase(this);
}

std::shared_ptr<KVTAccessibilityContainer>
KVTEntityAccessibleUIItem::accessibilityContainer() const {
  auto& table = kvt_entity_ui_handler::Containers();
  KVTx_corex::MutexLock lock(&table.mutex);
  auto it = table.containers.find(this);
  return it != table.containers.end() ? it->second.lock() : nullptr;
}

void KVTEntityAccessibleUIItem::setAccessibilityContainer(
    std::weak_ptr<KVTAccessibilityContainer> container) {
  auto& table = kvt_entity_ui_handler::Containers();
  KVTx_corex::MutexLock lock(&table.mutex);
  // An entry lives only while it names a container, so cleared items cost the table nothing.
  if (container.expired()) {
    table.containers.erase(this);
  } else {
    table.containers.insert_or_assign(this, std::move(container));
  }
}
