#pragma once

// Flag objects: process-wide settings of a fixed value type with a default, read by any thread
// and occasionally written, with an update callback that runs after every change.
//
// This is the part of the flag library that the log flags use: defining a flag, reading and
// writing its value, and update callbacks. Flags defined here are not registered anywhere and
// have no name, so they are reached only through their objects.
//
//   KVTX_FLAG(bool, verbose_tiles, false, "...").OnUpdate(&VerboseTilesChanged);
//   bool v = KVTx_corex::GetFlag(FLAGS_verbose_tiles);

#include "corelib/base/call_once.h"
#include "corelib/base/fast_type_id.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace KVTx_corex {
namespace flags_internal {

using FlagCallbackFunc = void (*)();
using FlagFastTypeId = base_internal::FastTypeIdType;

// The operations of one value type, so that the flag core needs no template.
struct FlagOps {
  FlagFastTypeId type_id;
  const std::type_info* (*rtti)();
  // bool and integer values live in one atomic word; others on the heap behind the lock.
  bool one_word;
  void* (*clone)(const void* src);  // a heap copy
  void (*copy)(const void* src, void* dst);
  void (*destroy)(void* value);
  int64_t (*to_word)(const void* src);
  void (*from_word)(int64_t word, void* dst);
};

template <typename T>
struct FlagOpsFor {
  static const std::type_info* Rtti() { return &typeid(T); }
  static void* Clone(const void* src) { return new T(*static_cast<const T*>(src)); }
  static void Copy(const void* src, void* dst) {
    *static_cast<T*>(dst) = *static_cast<const T*>(src);
  }
  static void Destroy(void* value) { delete static_cast<T*>(value); }
  static int64_t ToWord(const void* src) {
    if constexpr (std::is_integral_v<T>) {
      return static_cast<int64_t>(*static_cast<const T*>(src));
    } else {
      return 0;
    }
  }
  static void FromWord(int64_t word, void* dst) {
    if constexpr (std::is_same_v<T, bool>) {
      *static_cast<T*>(dst) = word != 0;
    } else if constexpr (std::is_integral_v<T>) {
      *static_cast<T*>(dst) = static_cast<T>(word);
    }
  }
  static constexpr FlagOps kOps = {base_internal::FastTypeId<T>(),
                                   &Rtti,
                                   std::is_integral_v<T> && sizeof(T) <= sizeof(int64_t),
                                   &Clone,
                                   &Copy,
                                   &Destroy,
                                   &ToWord,
                                   &FromWord};
};

// The type-erased core of a flag: its value, its default and its callback.
class FlagImpl {
 public:
  // `make_default` returns a heap copy of the default; it runs once, on first use.
  constexpr FlagImpl(const FlagOps* ops, void* (*make_default)())
      : ops_(ops), make_default_(make_default) {}
  FlagImpl(const FlagImpl&) = delete;
  FlagImpl& operator=(const FlagImpl&) = delete;

  // Installs the update callback and runs it once, at once. Callbacks of one flag run one at a
  // time, without the flag's lock, so they may read the flag.
  void SetCallback(FlagCallbackFunc callback);

  // The value of a one-word flag. Once initialised, readers may instead load the word with
  // TryReadOneWord.
  bool ReadOneBool() const;
  int64_t ReadOneWord() const;
  // True and the value when the flag is initialised; false otherwise (use the reads above).
  bool TryReadOneWord(int64_t* value) const {
    if (!initialized_.load(std::memory_order_acquire)) return false;
    *value = word_.load(std::memory_order_acquire);
    return true;
  }

  // Copies the value into *dst, a value of the flag's type.
  void Read(void* dst) const;
  // Stores *src, a value of the flag's type, and runs the callback.
  void Write(const void* src);

  // Ends the process unless the flag's type is the one given.
  void AssertValidType(FlagFastTypeId type_id, const std::type_info* (*gen_rtti)()) const;

 private:
  void Init() const;
  void InvokeCallback() EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const FlagOps* const ops_;
  void* (*const make_default_)();
  mutable once_flag init_once_;
  mutable std::atomic<bool> initialized_{false};
  // One-word values.
  mutable std::atomic<int64_t> word_{0};
  mutable Mutex mu_;
  // Other values: replaced under the lock; readers copy under it.
  mutable void* heap_value_ GUARDED_BY(mu_) = nullptr;
  FlagCallbackFunc callback_ GUARDED_BY(mu_) = nullptr;
  // Serialises the callback's runs while the flag's lock is released.
  Mutex callback_mu_;
};

template <typename T>
class Flag {
 public:
  constexpr explicit Flag(void* (*make_default)()) : impl_(&FlagOpsFor<T>::kOps, make_default) {}
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  T Get() const {
    impl_.AssertValidType(base_internal::FastTypeId<T>(), &FlagOpsFor<T>::Rtti);
    if constexpr (FlagOpsFor<T>::kOps.one_word) {
      int64_t word;
      if (!impl_.TryReadOneWord(&word)) {
        word = std::is_same_v<T, bool> ? static_cast<int64_t>(impl_.ReadOneBool())
                                       : impl_.ReadOneWord();
      }
      T value;
      FlagOpsFor<T>::FromWord(word, &value);
      return value;
    } else {
      T value;
      impl_.Read(&value);
      return value;
    }
  }

  void Set(const T& value) {
    impl_.AssertValidType(base_internal::FastTypeId<T>(), &FlagOpsFor<T>::Rtti);
    impl_.Write(&value);
  }

  FlagImpl& impl() { return impl_; }
  const FlagImpl& impl() const { return impl_; }

 private:
  FlagImpl impl_;
};

// Returned by KVTX_FLAG so that a callback can be attached in the same statement.
template <typename T>
class FlagRegistrar {
 public:
  explicit FlagRegistrar(Flag<T>& flag) : flag_(flag) {}
  FlagRegistrar& OnUpdate(FlagCallbackFunc callback) {
    flag_.impl().SetCallback(callback);
    return *this;
  }

 private:
  Flag<T>& flag_;
};

}  // namespace flags_internal

template <typename T>
using Flag = flags_internal::Flag<T>;

template <typename T>
T GetFlag(const Flag<T>& flag) {
  return flag.Get();
}

template <typename T, typename V>
void SetFlag(Flag<T>* flag, const V& value) {
  flag->Set(static_cast<T>(value));
}

}  // namespace KVTx_corex

// Defines the flag FLAGS_<name> of `Type` (at namespace scope). The default is evaluated on
// first use. The help text is not kept.
#define KVTX_FLAG(Type, name, default_value, help)                                                 \
  ::KVTx_corex::flags_internal::Flag<Type> FLAGS_##name(                                           \
      []() -> void* { return new Type(default_value); });                                          \
  [[maybe_unused]] static ::KVTx_corex::flags_internal::FlagRegistrar<Type>                        \
      kvtx_flag_registrar_##name = ::KVTx_corex::flags_internal::FlagRegistrar<Type>(FLAGS_##name)

// Declares a flag defined elsewhere.
#define KVTX_DECLARE_FLAG(Type, name) extern ::KVTx_corex::flags_internal::Flag<Type> FLAGS_##name
