#include "renderer/resource.h"

#include "base/report_error.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"

#include <string_view>

namespace kvtcore {
namespace renderer {

struct Resource::SharedName {
  const std::string text;
  int64_t holders = 0;
};

namespace {

// The names resources have now, each once, keyed by a view of the shared copy. Never
// destroyed: resources may die during the process's exit.
struct NameTable {
  KVTx_corex::Mutex mutex;
  KVTx_corex::flat_hash_map<std::string_view, void*> names GUARDED_BY(mutex);
};

NameTable& Names() {
  static NameTable* const table = new NameTable;
  return *table;
}

}  // namespace

Resource::~Resource() {
  if (name_ != nullptr) Release(name_);
}

void Resource::Release(SharedName* name) {
  NameTable& table = Names();
  KVTx_corex::MutexLock lock(&table.mutex);
  if (--name->holders > 0) return;
  table.names.erase(std::string_view(name->text));
  delete name;
}

const std::string& Resource::name() const {
  static const std::string* const kNone = new std::string;
  return name_ != nullptr ? name_->text : *kNone;
}

bool Resource::UsingRef() {
  if (use_count_++ == 0 && !WillStartUsingResource()) {
    use_count_ = 0;
    return false;
  }
  return true;
}

void Resource::UsingUnref() {
  // A release nobody took (a refused start, a second removal) must not push the count below
  // zero: the next UsingRef would then count up to zero without starting the resource.
  if (use_count_ <= 0) {
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Resource '%s' released more often than used", name().c_str());
    return;
  }
  if (--use_count_ == 0) DidStopUsingResource();
}

void Resource::set_name(const std::string& name) {
  if (name_ != nullptr ? name_->text == name : name.empty()) return;
  SharedName* const old = name_;
  name_ = nullptr;
  if (!name.empty()) {
    NameTable& table = Names();
    KVTx_corex::MutexLock lock(&table.mutex);
    void*& found = table.names[std::string_view(name)];
    if (found == nullptr) {
      auto* shared = new SharedName{name};
      // The key must view the shared copy, not the caller's string: the entry is made again
      // under it.
      table.names.erase(std::string_view(name));
      table.names[std::string_view(shared->text)] = shared;
      name_ = shared;
    } else {
      name_ = static_cast<SharedName*>(found);
    }
    ++name_->holders;
  }
  if (old != nullptr) Release(old);
}

}  // namespace renderer
}  // namespace kvtcore
