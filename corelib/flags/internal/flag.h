#pragma once

// The flag object. A flag is a FlagImpl (name, per-type operations, default, lock, callback)
// followed by its value storage; both are constant-initialised, so a flag works before any
// initialiser of the program has run. The value is initialised from the default on first use.
//
// Values are stored in one of four ways, chosen from the value type:
//   kWordWithInitByte  types of at most 7 bytes (bool, int): the value's bytes in one atomic
//                      word followed by a byte that is 1 once initialised, so an initialised
//                      word is never 0 and 0 means "not yet initialised";
//   kAtomicWord        8-byte types: one atomic word, kUninitializedWord until initialised;
//   kSeqLockedBuffer   larger trivially copyable types: atomic words under a sequence lock;
//   kHeapValue         everything else (strings, string lists): a masked pointer to the value.
// Reads of the first two kinds and of heap values that may be read unprotected are one acquire
// load; everything else falls back to the out-of-line slow paths.

#include "corelib/base/call_once.h"
#include "corelib/base/fast_type_id.h"
#include "corelib/base/macros.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/flags/commandlineflag.h"
#include "corelib/flags/internal/sequence_lock.h"
#include "corelib/flags/marshalling.h"
#include "corelib/synchronization/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace KVTx_corex {
namespace flags_internal {

// The help text of every flag in a stripped build.
inline constexpr char kStrippedFlagHelp[] = "\001\002\003\004 (unknown) \004\003\002\001";

// ---------------------------------------------------------------------------------------------
// Per-type operations.

enum class FlagOp {
  kAllocate = 0,
  kDestroy = 1,
  kAssign = 2,
  kCopyInto = 3,
  kSize = 4,
  kFastTypeTag = 5,
  kTypeInfo = 6,
  kParseText = 7,
  kToText = 8,
  kValuePosition = 9,
};
using FlagOpFn = void* (*)(FlagOp, const void*, void*, void*);

template <typename T>
void* FlagOps(FlagOp op, const void* v1, void* v2, void* v3);

// Thin wrappers over the operation function.
inline void* Alloc(FlagOpFn op) {
  return op(FlagOp::kAllocate, nullptr, nullptr, nullptr);
}
inline void Delete(FlagOpFn op, void* obj) {
  op(FlagOp::kDestroy, nullptr, obj, nullptr);
}
inline void Copy(FlagOpFn op, const void* src, void* dst) {
  op(FlagOp::kAssign, src, dst, nullptr);
}
inline void CopyConstruct(FlagOpFn op, const void* src, void* dst) {
  op(FlagOp::kCopyInto, src, dst, nullptr);
}
inline void* Clone(FlagOpFn op, const void* obj) {
  void* res = Alloc(op);
  CopyConstruct(op, obj, res);
  return res;
}
inline bool Parse(FlagOpFn op, string_view text, void* dst, std::string* error) {
  return op(FlagOp::kParseText, &text, dst, error) != nullptr;
}
inline std::string Unparse(FlagOpFn op, const void* val) {
  std::string result;
  op(FlagOp::kToText, val, &result, nullptr);
  return result;
}
inline size_t Sizeof(FlagOpFn op) {
  return static_cast<size_t>(
      reinterpret_cast<uintptr_t>(op(FlagOp::kSize, nullptr, nullptr, nullptr)));
}
inline base_internal::FastTypeIdType FastTypeId(FlagOpFn op) {
  return op(FlagOp::kFastTypeTag, nullptr, nullptr, nullptr);
}
inline const std::type_info* RuntimeTypeId(FlagOpFn op) {
  return static_cast<const std::type_info*>(op(FlagOp::kTypeInfo, nullptr, nullptr, nullptr));
}
inline ptrdiff_t ValueOffset(FlagOpFn op) {
  return static_cast<ptrdiff_t>(
      reinterpret_cast<intptr_t>(op(FlagOp::kValuePosition, nullptr, nullptr, nullptr)));
}

template <typename T>
const std::type_info* GenRuntimeTypeId() {
  return &typeid(T);
}

// Destroys values made by the operation function; a deleter without one does nothing.
struct DynValueDeleter {
  explicit DynValueDeleter(FlagOpFn op_arg = nullptr) : op(op_arg) {}
  void operator()(void* ptr) const {
    if (op != nullptr) Delete(op, ptr);
  }
  FlagOpFn op;
};

// ---------------------------------------------------------------------------------------------
// Defaults and help texts.

enum class DefaultSourceKind : uint8_t {
  kDynamicDefault = 0,    // a heap value owned by the flag
  kDefaultGenerator = 1,  // a function that constructs the default in place
  kLiteralDefault = 2,    // the default's bytes, for values of at most one word
};

using FlagDfltGenFunc = void (*)(void*);

// One word: a generator, a dynamic default or the literal bytes of a one-word default. Every
// member starts at the first byte, so the literal's bytes are read from the union's address.
union FlagDefaultSrc {
  constexpr explicit FlagDefaultSrc(FlagDfltGenFunc gen) : gen_func(gen) {}
  constexpr explicit FlagDefaultSrc(bool v) : bool_value(v) {}
  constexpr explicit FlagDefaultSrc(short v) : short_value(v) {}
  constexpr explicit FlagDefaultSrc(unsigned short v) : ushort_value(v) {}
  constexpr explicit FlagDefaultSrc(int v) : int_value(v) {}
  constexpr explicit FlagDefaultSrc(unsigned int v) : uint_value(v) {}
  constexpr explicit FlagDefaultSrc(long v) : long_value(v) {}
  constexpr explicit FlagDefaultSrc(unsigned long v) : ulong_value(v) {}
  constexpr explicit FlagDefaultSrc(long long v) : llong_value(v) {}
  constexpr explicit FlagDefaultSrc(unsigned long long v) : ullong_value(v) {}
  constexpr explicit FlagDefaultSrc(float v) : float_value(v) {}
  constexpr explicit FlagDefaultSrc(double v) : double_value(v) {}

  void* dynamic_value;
  FlagDfltGenFunc gen_func;
  bool bool_value;
  short short_value;
  unsigned short ushort_value;
  int int_value;
  unsigned int uint_value;
  long long_value;
  unsigned long ulong_value;
  long long llong_value;
  unsigned long long ullong_value;
  float float_value;
  double double_value;
};

struct FlagDefaultArg {
  FlagDefaultSrc source;
  DefaultSourceKind kind;
};

// A flag definition's default comes from a generator type holding the default expression in
// `value` and constructing it in place in `Gen`. A one-word value whose expression is a
// constant is stored as a literal; anything else (a string, a value read from the environment)
// stays a generator.
template <typename ValueT, typename GenT>
  requires(std::is_constructible_v<FlagDefaultSrc, ValueT> &&
           requires { typename std::integral_constant<int, (static_cast<void>(GenT{}.value), 0)>; })
constexpr FlagDefaultArg DefaultArg(int) {
  return {FlagDefaultSrc(GenT{}.value), DefaultSourceKind::kLiteralDefault};
}
template <typename ValueT, typename GenT>
constexpr FlagDefaultArg DefaultArg(char) {
  return {FlagDefaultSrc(&GenT::Gen), DefaultSourceKind::kDefaultGenerator};
}

enum class FlagHelpKind : uint8_t {
  kHelpLiteral = 0,
  kHelpGenerator = 1,
};

using HelpGenFunc = std::string (*)();

union FlagHelpMsg {
  constexpr explicit FlagHelpMsg(const char* help_msg) : literal(help_msg) {}
  constexpr explicit FlagHelpMsg(HelpGenFunc help_gen) : gen_func(help_gen) {}

  const char* literal;
  HelpGenFunc gen_func;
};

struct FlagHelpArg {
  FlagHelpMsg source;
  FlagHelpKind kind;
};

// ---------------------------------------------------------------------------------------------
// Value storage.

enum class FlagValueStorageKind : uint8_t {
  kWordWithInitByte = 0,
  kAtomicWord = 1,
  kSeqLockedBuffer = 2,
  kHeapValue = 3,
};

template <typename T>
constexpr FlagValueStorageKind StorageKind() {
  if constexpr (!std::is_trivially_copyable_v<T>) {
    return FlagValueStorageKind::kHeapValue;
  } else if constexpr (sizeof(T) < sizeof(int64_t)) {
    return FlagValueStorageKind::kWordWithInitByte;
  } else if constexpr (sizeof(T) == sizeof(int64_t)) {
    return FlagValueStorageKind::kAtomicWord;
  } else {
    return FlagValueStorageKind::kSeqLockedBuffer;
  }
}

// An atomic word flag holds this until initialised. A value that equals it is still read
// correctly, only always through the slow path.
inline constexpr int64_t kUninitializedWord = static_cast<int64_t>(0xABABABABABABABABull);

// A pointer to a heap-kind value, with two flag bits in its low bits: bit 0 marks a value
// that may be read without the lock once read under it (its origin is the default or the
// command line), bit 1 that it has been read under the lock. The zero word stands for the
// flag's inline buffer before initialisation.
class MaskedPointer {
 public:
  static constexpr size_t RequiredAlignment() { return 4; }

  constexpr MaskedPointer() : word_(0) {}
  MaskedPointer(void* ptr, bool is_candidate)
      : word_(reinterpret_cast<uintptr_t>(ptr) | (is_candidate ? kUnprotectedReadCandidate : 0)) {}

  void* Ptr() const { return reinterpret_cast<void*>(word_ & kPtrMask); }
  // Assigns the source into the pointed value, keeping the bits; a candidate source sets bit 0.
  void Set(FlagOpFn op, const void* src, bool is_candidate) {
    Copy(op, src, Ptr());
    if (is_candidate) word_ |= kUnprotectedReadCandidate;
  }
  void MarkAsRead() { word_ |= kHasBeenRead; }
  bool IsUnprotectedReadCandidate() const { return (word_ & kUnprotectedReadCandidate) != 0; }
  bool HasBeenRead() const { return (word_ & kHasBeenRead) != 0; }
  bool AllowsUnprotectedRead() const { return (word_ & kAllBits) == kAllBits; }

 private:
  static constexpr uintptr_t kUnprotectedReadCandidate = 0x1;
  static constexpr uintptr_t kHasBeenRead = 0x2;
  static constexpr uintptr_t kAllBits = kUnprotectedReadCandidate | kHasBeenRead;
  static constexpr uintptr_t kPtrMask = ~kAllBits;

  uintptr_t word_;
};

template <typename T, FlagValueStorageKind Kind = StorageKind<T>()>
struct FlagValue;

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kWordWithInitByte> {
  constexpr FlagValue() : value(0) {}
  std::atomic<int64_t> value;
};

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kAtomicWord> {
  constexpr FlagValue() : value(kUninitializedWord) {}
  std::atomic<int64_t> value;
};

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kSeqLockedBuffer> {
  static constexpr size_t kNumWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
  constexpr FlagValue() : value_words() {}
  std::atomic<uint64_t> value_words[kNumWords];
};

template <typename T>
struct FlagValue<T, FlagValueStorageKind::kHeapValue> {
  // Untyped code finds the buffer right after the pointer.
  static_assert(alignof(T) <= sizeof(std::atomic<MaskedPointer>));
  constexpr FlagValue() : value(MaskedPointer()), buffer() {}
  std::atomic<MaskedPointer> value;
  alignas(MaskedPointer::RequiredAlignment()) alignas(T) char buffer[sizeof(T)];
};

// ---------------------------------------------------------------------------------------------
// The untyped flag.

using FlagCallbackFunc = void (*)();

struct FlagCallback {
  FlagCallbackFunc func = nullptr;
  Mutex guard;  // runs callbacks of one flag one at a time
};

class FlagState;

class FlagImpl final : public CommandLineFlag {
 public:
  constexpr FlagImpl(const char* name, const char* type_name, const char* filename, FlagOpFn op,
                     FlagHelpArg help, FlagValueStorageKind value_kind, FlagDefaultArg default_arg)
      : name_(name), type_name_(type_name), filename_(filename), op_(op), help_(help.source),
        help_source_kind_(static_cast<uint8_t>(help.kind)),
        value_storage_kind_(static_cast<uint8_t>(value_kind)),
        def_kind_(static_cast<uint8_t>(default_arg.kind)), modified_(false),
        on_command_line_(false), callback_(nullptr), default_value_(default_arg.source) {}

  using CommandLineFlag::ParseFrom;

  // Slow reads of the word kinds: initialise if needed, then load the word.
  int64_t ReadOneWord() const LOCKS_EXCLUDED(*DataGuard());
  bool ReadOneBool() const LOCKS_EXCLUDED(*DataGuard());
  // Reads a sequence-locked value, falling back to the flag's lock.
  void ReadSequenceLockedData(void* dst) const LOCKS_EXCLUDED(*DataGuard());

  // Stores a value of the flag's type set by the program. Call AssertValidType first.
  void Write(const void* src) LOCKS_EXCLUDED(*DataGuard());
  // Fatal unless the flag holds the type whose tag and type record are given.
  void AssertValidType(base_internal::FastTypeIdType type_id,
                       const std::type_info* (*gen_rtti)()) const;

  // Installs the callback run after every change of the value, and runs it once now.
  void SetCallback(FlagCallbackFunc mutation_callback) LOCKS_EXCLUDED(*DataGuard());

  int64_t ModificationCount() const;

  // CommandLineFlag.
  string_view Name() const override;
  std::string Filename() const override;
  std::string Help() const override;
  std::string DefaultValue() const override LOCKS_EXCLUDED(*DataGuard());
  std::string CurrentValue() const override LOCKS_EXCLUDED(*DataGuard());
  bool ParseFrom(string_view value, FlagSettingMode set_mode, ValueSource source,
                 std::string& error) override LOCKS_EXCLUDED(*DataGuard());
  base_internal::FastTypeIdType KVTx_TypeId() const override;
  std::unique_ptr<FlagStateInterface> SaveState() override LOCKS_EXCLUDED(*DataGuard());
  void Read(void* dst) const override LOCKS_EXCLUDED(*DataGuard());
  bool IsModified() const override LOCKS_EXCLUDED(*DataGuard());
  bool IsSpecifiedOnCommandLine() const override LOCKS_EXCLUDED(*DataGuard());
  bool ValidateInputValue(string_view value) const override LOCKS_EXCLUDED(*DataGuard());
  void CheckDefaultValueParsingRoundtrip() const override LOCKS_EXCLUDED(*DataGuard());
  string_view TypeName() const override;

 private:
  template <typename T>
  friend class Flag;
  friend class FlagState;

  // Initialises the flag once, then returns its lock.
  Mutex* DataGuard() const LOCK_RETURNED(data_guard_);
  void Init();

  std::unique_ptr<void, DynValueDeleter> MakeInitValue() const
      EXCLUSIVE_LOCKS_REQUIRED(*DataGuard());
  std::unique_ptr<void, DynValueDeleter> TryParse(string_view value, std::string& err) const
      EXCLUSIVE_LOCKS_REQUIRED(*DataGuard());
  void StoreValue(const void* src, ValueSource source) EXCLUSIVE_LOCKS_REQUIRED(*DataGuard());
  void InvokeCallback() const EXCLUSIVE_LOCKS_REQUIRED(*DataGuard());
  bool RestoreState(const FlagState& flag_state) LOCKS_EXCLUDED(*DataGuard());

  FlagValueStorageKind ValueStorageKind() const {
    return static_cast<FlagValueStorageKind>(value_storage_kind_);
  }
  DefaultSourceKind DefaultKind() const { return static_cast<DefaultSourceKind>(def_kind_); }

  // The value storage that follows this object in its Flag<T>.
  template <typename StorageT>
  StorageT* OffsetValue() const {
    char* p = reinterpret_cast<char*>(const_cast<FlagImpl*>(this));
    return reinterpret_cast<StorageT*>(p + ValueOffset(op_));
  }
  std::atomic<int64_t>& OneWordValue() const { return *OffsetValue<std::atomic<int64_t>>(); }
  std::atomic<uint64_t>* AtomicBufferValue() const { return OffsetValue<std::atomic<uint64_t>>(); }
  std::atomic<MaskedPointer>& PtrStorage() const {
    return *OffsetValue<std::atomic<MaskedPointer>>();
  }
  // The inline buffer a heap-kind value starts in: right after the masked pointer.
  void* InlineHeapBuffer() const {
    return reinterpret_cast<char*>(&PtrStorage()) + sizeof(std::atomic<MaskedPointer>);
  }

  // Immutable after construction.
  const char* const name_;
  const char* const type_name_;
  const char* const filename_;
  const FlagOpFn op_;
  const FlagHelpMsg help_;
  const uint8_t help_source_kind_ : 1;
  const uint8_t value_storage_kind_ : 2;
  // Starts a new memory location: lock-free readers look at the immutable bits while writers
  // change the mutable ones.
  uint8_t : 0;

  // The default kind changes only under the lock; Init reads it before anything can change it.
  uint8_t def_kind_ : 2;
  bool modified_ : 1 GUARDED_BY(data_guard_);
  bool on_command_line_ : 1 GUARDED_BY(data_guard_);

  mutable once_flag init_control_;
  // Modification count, and the sequence lock of kSeqLockedBuffer values.
  mutable SequenceLock seq_lock_;
  // Created on first installation, never freed.
  FlagCallback* callback_ GUARDED_BY(data_guard_);
  // By def_kind_.
  FlagDefaultSrc default_value_ GUARDED_BY(data_guard_);
  // A zero-filled Mutex is a valid unlocked one, so nothing needs constructing at Init.
  mutable Mutex data_guard_;
};

// A flag state saved by FlagImpl::SaveState.
class FlagState : public FlagStateInterface {
 public:
  ~FlagState() override;
  // Puts the saved value back unless nothing changed since saving; logs what it restored.
  void Restore() const override;

 private:
  friend class FlagImpl;

  FlagState(FlagImpl& flag_impl, int64_t v, bool modified, bool on_command_line, int64_t counter)
      : flag_impl_(flag_impl), value_(v), modified_(modified), on_command_line_(on_command_line),
        counter_(counter) {}
  FlagState(FlagImpl& flag_impl, void* v, bool modified, bool on_command_line, int64_t counter)
      : flag_impl_(flag_impl), value_(v), modified_(modified), on_command_line_(on_command_line),
        counter_(counter) {}

  FlagImpl& flag_impl_;
  union SavedValue {
    explicit SavedValue(void* v) : heap_allocated(v) {}
    explicit SavedValue(int64_t v) : one_word(v) {}
    void* heap_allocated;  // buffer and heap kinds: an owned copy
    int64_t one_word;      // word kinds: the word itself
  } value_;
  bool modified_;
  bool on_command_line_;
  int64_t counter_;
};

// Values replaced while unprotected readers may still hold them; they are never freed.
size_t NumLeakedFlagValues();

// ---------------------------------------------------------------------------------------------
// The typed flag.

template <typename T>
class Flag {
 public:
  constexpr Flag(const char* name, const char* type_name, const char* filename, FlagHelpArg help,
                 FlagDefaultArg default_arg)
      : impl_(name, type_name, filename, &FlagOps<T>, help, StorageKind<T>(), default_arg),
        value_() {}

  // The current value; one acquire load on the fast paths.
  T Get() const {
    constexpr FlagValueStorageKind kKind = StorageKind<T>();
    if constexpr (kKind == FlagValueStorageKind::kWordWithInitByte) {
      int64_t word = value_.value.load(std::memory_order_acquire);
      if (KVTX_PREDICT_FALSE(word == 0)) {
        if constexpr (std::is_same_v<T, bool>) return impl_.ReadOneBool();
        word = impl_.ReadOneWord();
      }
      if constexpr (std::is_same_v<T, bool>) {
        return (word & 1) != 0;
      } else {
        T result;
        std::memcpy(&result, &word, sizeof(T));
        return result;
      }
    } else if constexpr (kKind == FlagValueStorageKind::kAtomicWord) {
      int64_t word = value_.value.load(std::memory_order_acquire);
      if (KVTX_PREDICT_FALSE(word == kUninitializedWord)) word = impl_.ReadOneWord();
      T result;
      std::memcpy(&result, &word, sizeof(T));
      return result;
    } else if constexpr (kKind == FlagValueStorageKind::kSeqLockedBuffer) {
      T result;
      if (!impl_.seq_lock_.TryRead(&result, value_.value_words, sizeof(T))) impl_.Read(&result);
      return result;
    } else {
      const MaskedPointer ptr = value_.value.load(std::memory_order_acquire);
      if (ptr.AllowsUnprotectedRead()) return *static_cast<const T*>(ptr.Ptr());
      union U {
        U() {}
        ~U() { value.~T(); }
        T value;
      } u;
      impl_.Read(&u.value);
      return std::move(u.value);
    }
  }

  // Stores a value set by the program and runs the update callback.
  void Set(const T& v) {
    impl_.AssertValidType(base_internal::FastTypeId<T>(), &GenRuntimeTypeId<T>);
    impl_.Write(&v);
  }

  FlagImpl& impl() { return impl_; }
  const FlagImpl& impl() const { return impl_; }

 private:
  template <typename U>
  friend void* FlagOps(FlagOp, const void*, void*, void*);

  FlagImpl impl_;
  FlagValue<T> value_;
};

template <typename T>
void* FlagOps(FlagOp op, const void* v1, void* v2, void* v3) {
  struct alignas(MaskedPointer::RequiredAlignment()) alignas(T) AlignedSpace {
    char buf[sizeof(T)];
  };
  switch (op) {
  case FlagOp::kAllocate:
    return ::operator new(sizeof(AlignedSpace), std::align_val_t(alignof(AlignedSpace)));
  case FlagOp::kDestroy:
    static_cast<T*>(v2)->~T();
    ::operator delete(v2, sizeof(AlignedSpace), std::align_val_t(alignof(AlignedSpace)));
    return nullptr;
  case FlagOp::kAssign:
    *static_cast<T*>(v2) = *static_cast<const T*>(v1);
    return nullptr;
  case FlagOp::kCopyInto:
    new (v2) T(*static_cast<const T*>(v1));
    return nullptr;
  case FlagOp::kSize:
    return reinterpret_cast<void*>(static_cast<uintptr_t>(sizeof(T)));
  case FlagOp::kFastTypeTag:
    return const_cast<void*>(base_internal::FastTypeId<T>());
  case FlagOp::kTypeInfo:
    return const_cast<std::type_info*>(GenRuntimeTypeId<T>());
  case FlagOp::kParseText: {
    T temp(*static_cast<T*>(v2));
    if (!flags_internal::Parse<T>(*static_cast<const string_view*>(v1), &temp,
                                  static_cast<std::string*>(v3))) {
      return nullptr;
    }
    *static_cast<T*>(v2) = std::move(temp);
    return v2;
  }
  case FlagOp::kToText:
    *static_cast<std::string*>(v2) = UnparseValue<T>(*static_cast<const T*>(v1));
    return nullptr;
  case FlagOp::kValuePosition: {
    // Flag<T> holds the FlagImpl and then the value, which starts at the next multiple of
    // its alignment.
    constexpr size_t kAlign = alignof(FlagValue<T>);
    constexpr size_t kOffset = (sizeof(FlagImpl) + kAlign - 1) / kAlign * kAlign;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(kOffset));
  }
  }
  return nullptr;
}

}  // namespace flags_internal

// Reading and writing a flag through its object.
template <typename T>
T GetFlag(const flags_internal::Flag<T>& flag) {
  return flag.Get();
}

template <typename T, typename V>
void SetFlag(flags_internal::Flag<T>* flag, const V& value) {
  flag->Set(static_cast<T>(value));
}

}  // namespace KVTx_corex
