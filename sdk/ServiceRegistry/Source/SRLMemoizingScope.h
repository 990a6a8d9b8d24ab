#pragma once

// One scope's memo: the instance of each implementation in this scope, made exactly once even
// when many threads ask at the same time. The first caller for an implementation (the
// creator) runs the factory block outside every lock; callers arriving meanwhile wait for it
// and then read what it made; later callers find the instance at once. A null result is
// memoised like any other: the block is not run again.
//
// A block may ask the scope for other implementations (services that need services); only a
// block that asks for its own implementation again, directly or through others, would wait
// for itself.
//
// Thread safety: every member may be called from any thread. The scope's lock is held only
// while its tables are read or changed.

#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "platform/foundation/object.h"

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// A reference to a callable returning an instance, valid for one call.
class SRLInstanceBlockRef {
 public:
  template <typename F>
    requires(!std::is_same_v<std::decay_t<F>, SRLInstanceBlockRef>)
  SRLInstanceBlockRef(F&& f)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object) -> std::shared_ptr<platform::foundation::Object> {
          return (*static_cast<std::remove_reference_t<F>*>(object))();
        }) {}
  std::shared_ptr<platform::foundation::Object> operator()() const { return call_(object_); }

 private:
  void* object_;
  std::shared_ptr<platform::foundation::Object> (*call_)(void*);
};

class KVTx_SRLMemoizingScope final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTx_SRLMemoizingScope() = default;

  // The instance memoised for `identifier` (an implementation record), made with
  // `factoryBlock` when there is none yet. `*instanceCreated` (when given) becomes true for
  // the caller whose block ran, false for callers that waited for it, and is left alone when
  // the instance was already there.
  std::shared_ptr<platform::foundation::Object>
  instanceForIdentifier(const void* identifier, bool* instanceCreated,
                        SRLInstanceBlockRef factoryBlock);

  // What is memoised for `identifier`, if anything (a memoised null included).
  std::optional<std::shared_ptr<platform::foundation::Object>>
  memoisedInstance(const void* identifier) const;

  // The memoised instances (null results left out).
  std::vector<std::shared_ptr<platform::foundation::Object>> instances() const;

 private:
  mutable KVTx_corex::Mutex lock_;
  KVTx_corex::flat_hash_map<const void*, std::shared_ptr<platform::foundation::Object>>
      instances_ GUARDED_BY(lock_);
  // The creator holds the lock of its entry while its block runs.
  KVTx_corex::flat_hash_map<const void*, std::shared_ptr<std::mutex>> inProgress_ GUARDED_BY(lock_);
};
