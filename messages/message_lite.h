#pragma once

// The base of every engine message, and the static record through which the runtime reaches
// everything particular to a message type.
//
// A message object is its virtual-table pointer, one metadata word (`_internal_metadata_`) and
// the generated `_impl_` struct. The base declares six virtual operations (two destructors,
// Clear, ByteSizeLong, GetClassData, _InternalSerialize); every other operation is written once
// here, in terms of those and of the type's `ClassData`: size, creation, cached-size offset,
// parse table, merge function, required-field check and full type name.

#include "corelib/strings/string_view.h"
#include "messages/check_failure.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Arena;
class Descriptor;
class KVTx_MessageLite;
class Reflection;

namespace io {
class CodedInputStream;
class CodedOutputStream;
class EpsCopyOutputStream;
class ZeroCopyInputStream;
class ZeroCopyOutputStream;
}  // namespace io

namespace internal {

class ParseContext;
class TcParser;
struct TcParseTableBase;
struct ClassData;

// The size computed by the last ByteSizeLong of a message; what a parent writes as the
// sub-message's length. Written only when the new or the stored value is non-zero, so that
// default instances (all zero) are never written to.
class CachedSize {
 public:
  constexpr CachedSize() = default;
  int Get() const { return atom_.load(std::memory_order_relaxed); }
  // Const: ByteSizeLong caches on logically const objects.
  void Set(int desired) const {
    if (desired == 0 && Get() == 0) return;
    atom_.store(desired, std::memory_order_relaxed);
  }

 private:
  mutable std::atomic<int32_t> atom_{0};
};
static_assert(sizeof(CachedSize) == 4);

// One word per message: the owning arena (null on the heap), or, with bit 0 set, a pointer to a
// container of the arena and the wire bytes of every field the parser did not recognise.
class InternalMetadata {
 public:
  constexpr InternalMetadata() : ptr_(0) {}
  explicit InternalMetadata(Arena* arena) : ptr_(reinterpret_cast<intptr_t>(arena)) {}

  Arena* arena() const {
    if (have_unknown_fields()) return PtrValue<ContainerBase>()->arena;
    return reinterpret_cast<Arena*>(ptr_);
  }
  bool have_unknown_fields() const { return (ptr_ & kUnknownFieldsTagMask) != 0; }

  // The unknown-field bytes; `empty` when the message has no container.
  template <typename T>
  const T& unknown_fields(const T& empty) const {
    if (have_unknown_fields()) return PtrValue<Container<T>>()->unknown_fields;
    return empty;
  }
  template <typename T>
  T* mutable_unknown_fields() {
    if (KVTX_PREDICT_TRUE(have_unknown_fields())) {
      return &PtrValue<Container<T>>()->unknown_fields;
    }
    return mutable_unknown_fields_slow<T>();
  }

  // Empties the bytes, keeping the container and its capacity.
  template <typename T>
  void Clear() {
    if (have_unknown_fields()) DoClear<T>();
  }
  template <typename T>
  void MergeFrom(const InternalMetadata& other) {
    if (other.have_unknown_fields()) {
      DoMergeFrom<T>(other.PtrValue<Container<T>>()->unknown_fields);
    }
  }
  template <typename T>
  void Swap(InternalMetadata* other) {
    if (have_unknown_fields() || other->have_unknown_fields()) {
      DoSwap<T>(other->mutable_unknown_fields<T>());
    }
  }
  // For the destructor of a heap message: frees the container.
  template <typename T>
  void Delete() {
    if (have_unknown_fields()) DeleteOutOfLineHelper<T>();
  }

  template <typename T>
  T* mutable_unknown_fields_slow();
  template <typename T>
  void DoClear();
  template <typename T>
  void DoMergeFrom(const T& other);
  template <typename T>
  void DoSwap(T* other);
  template <typename T>
  void DeleteOutOfLineHelper();

  intptr_t ptr_;

 private:
  static constexpr intptr_t kUnknownFieldsTagMask = 1;
  struct ContainerBase {
    Arena* arena;
  };
  template <typename T>
  struct Container : ContainerBase {
    T unknown_fields;
  };

  template <typename U>
  U* PtrValue() const {
    return reinterpret_cast<U*>(ptr_ & ~kUnknownFieldsTagMask);
  }
};
static_assert(sizeof(InternalMetadata) == 8);

// How a new object of a type is made (16 bytes in the class data).
struct MessageCreator {
  enum InitKind : int8_t {
    kZeroFill = 0,            // zero everything after the first two words
    kCopyPrototype = 1,       // copy those bytes from the default instance
    kConstructFunction = -1,  // call a function that constructs the object
  };
  using ConstructFn = KVTx_MessageLite* (*)(const KVTx_MessageLite* prototype, void* mem,
                                            Arena* arena);

  constexpr MessageCreator() : object_size(0), init_kind(kZeroFill), arena_word_mask(0) {}
  constexpr MessageCreator(ConstructFn fn, uint32_t size)
      : object_size(size), init_kind(kConstructFunction), construct_fn(fn) {}
  // Bit i of `mask`: word i of a new object on an arena receives the arena pointer.
  constexpr MessageCreator(InitKind kind, uint32_t size, uint64_t mask)
      : object_size(size), init_kind(kind), arena_word_mask(mask) {}

  // Allocates on `arena` (the heap when null) and initialises; `prototype` goes to a construct
  // function, `copy_source` provides the copied bytes and the virtual-table pointer.
  KVTx_MessageLite* New(const KVTx_MessageLite* prototype, const KVTx_MessageLite* copy_source,
                        Arena* arena) const;
  KVTx_MessageLite* PlacementNew(const KVTx_MessageLite* prototype,
                                 const KVTx_MessageLite* copy_source, void* mem,
                                 Arena* arena) const {
    if (init_kind < 0) return construct_fn(prototype, mem, arena);
    char* const dst = static_cast<char*>(mem);
    // Small objects (most of what the parser makes) are zeroed here with stores of their
    // own; the rest is filled out of line.
    constexpr size_t kHeader = 2 * sizeof(void*);
    const size_t n = object_size - kHeader;
    if (init_kind == kZeroFill && n <= 64 && n % 8 == 0) {
      // Two stores from each end that meet or overlap: no loop for the compiler to turn back
      // into a call.
      char* const p = dst + kHeader;
      if (n >= 32) {
        __builtin_memset_inline(p, 0, 32);
        __builtin_memset_inline(p + n - 32, 0, 32);
      } else if (n >= 16) {
        __builtin_memset_inline(p, 0, 16);
        __builtin_memset_inline(p + n - 16, 0, 16);
      } else if (n >= 8) {
        __builtin_memset_inline(p, 0, 8);
        __builtin_memset_inline(p + n - 8, 0, 8);
      }
    } else {
      ZeroFillOrCopy(copy_source, dst);
    }
    if (arena != nullptr) {
      for (uint64_t mask = arena_word_mask; mask != 0; mask &= mask - 1) {
        std::memcpy(dst + sizeof(void*) * std::countr_zero(mask), &arena, sizeof(arena));
      }
    }
    std::memcpy(dst, static_cast<const void*>(copy_source), sizeof(void*));
    std::memcpy(dst + sizeof(void*), &arena, sizeof(arena));
    return reinterpret_cast<KVTx_MessageLite*>(dst);
  }

  // Fills the bytes after the first two words of a new object at dst: zeroes, or the
  // prototype's.
  void ZeroFillOrCopy(const KVTx_MessageLite* copy_source, char* dst) const;

  uint32_t object_size;
  InitKind init_kind;
  uint8_t object_alignment = 8;
  uint16_t padding = 0;
  union {
    ConstructFn construct_fn;
    uint64_t arena_word_mask;
  };
};
static_assert(sizeof(MessageCreator) == 16);
static_assert(offsetof(MessageCreator, init_kind) == 4);
static_assert(offsetof(MessageCreator, object_alignment) == 5);
static_assert(offsetof(MessageCreator, construct_fn) == 8);

// The operations a descriptor-driven type provides behind a non-lite class data record.
struct DescriptorMethods {
  KVTx_corex::string_view (*get_type_name)(const ClassData* data);
  std::string (*initialization_error_string)(const KVTx_MessageLite& msg);
  const TcParseTableBase* (*get_tc_table)(const KVTx_MessageLite& msg);
  size_t (*space_used_long)(const KVTx_MessageLite& msg);
  std::string (*debug_string)(const KVTx_MessageLite& msg);
};

// The static record of a message type. A lite record is followed in place by the type's full
// name, NUL-terminated (ClassDataLite); a descriptor-driven one by its descriptor side
// (ClassDataFull).
struct alignas(8) ClassData {
  const KVTx_MessageLite* default_instance;
  const TcParseTableBase* parse_table;
  void (*arena_dtor_hook)(KVTx_MessageLite& msg, Arena* arena);
  bool (*is_initialized_impl)(const KVTx_MessageLite& msg);
  void (*merge_impl)(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  MessageCreator creator;
  uint32_t cached_size_at;
  bool lite;
  bool dynamic;
  uint16_t padding;

  // A default object of the type on `arena` (the heap when null).
  KVTx_MessageLite* New(Arena* arena) const {
    return creator.New(default_instance, default_instance, arena);
  }
  KVTx_MessageLite* PlacementNew(void* mem, Arena* arena) const {
    return creator.PlacementNew(default_instance, default_instance, mem, arena);
  }
  // Lite records only.
  const char* type_name() const { return reinterpret_cast<const char*>(this) + sizeof(*this); }
  const DescriptorMethods* descriptor_methods() const;
};
static_assert(sizeof(ClassData) == 0x40);
static_assert(offsetof(ClassData, parse_table) == 0x08);
static_assert(offsetof(ClassData, arena_dtor_hook) == 0x10);
static_assert(offsetof(ClassData, is_initialized_impl) == 0x18);
static_assert(offsetof(ClassData, merge_impl) == 0x20);
static_assert(offsetof(ClassData, creator) == 0x28);
static_assert(offsetof(ClassData, cached_size_at) == 0x38);
static_assert(offsetof(ClassData, lite) == 0x3c);
static_assert(offsetof(ClassData, dynamic) == 0x3d);

// A lite record with its type name of N bytes (the NUL included) in place.
template <size_t N>
struct ClassDataLite {
  ClassData header;
  char type_name[N];

  const ClassData* base() const { return &header; }
};
static_assert(offsetof(ClassDataLite<1>, type_name) == 0x40);

struct DescriptorTable;

// A descriptor-driven record. This runtime reads only `descriptor_ops`; the descriptor side
// (messages/full/message.h) is filled once by descriptor assignment and read after it.
struct ClassDataFull {
  ClassData header;
  // Both null until descriptor assignment of `descriptor_table` stores them.
  const Reflection* reflection;
  const Descriptor* descriptor;
  // The file whose once-only assignment completes the two words above; null when they are
  // complete as they stand.
  const DescriptorTable* descriptor_table;
  const DescriptorMethods* descriptor_ops;
  // Called on every metadata lookup when set.
  void (*get_metadata_tracker)();

  const ClassData* base() const { return &header; }
};
static_assert(offsetof(ClassDataFull, descriptor_ops) == 0x58);

inline const DescriptorMethods* ClassData::descriptor_methods() const {
  return reinterpret_cast<const ClassDataFull*>(this)->descriptor_ops;
}

// A stream and the exact byte count of the message in it.
struct BoundedZCIS {
  io::ZeroCopyInputStream* zcis;
  int limit;
};

// Ends the process: a checked down-cast of `from` to the type of `to` failed.
KVTX_ATTRIBUTE_NORETURN void FailDynamicCast(const KVTx_MessageLite& from,
                                             const KVTx_MessageLite& to);

}  // namespace internal

// Type identity: one class data record per type, compared by address.
class KVTx_TypeId {
 public:
  static KVTx_TypeId Get(const KVTx_MessageLite& msg);
  KVTx_corex::string_view name() const;

  friend bool operator==(KVTx_TypeId a, KVTx_TypeId b) { return a.data_ == b.data_; }
  friend bool operator!=(KVTx_TypeId a, KVTx_TypeId b) { return a.data_ != b.data_; }

 private:
  explicit constexpr KVTx_TypeId(const internal::ClassData* data) : data_(data) {}
  const internal::ClassData* data_;
};

class KVTx_MessageLite {
 public:
  // Which steps a parse entry takes (bits may be combined).
  enum ParseFlags {
    kMerge = 0,
    kParse = 1,         // clear the message first
    kMergePartial = 2,  // no required-field check
    kParsePartial = 3,
    kMergeWithAliasing = 4,  // string pieces may point into the caller's input
    kParseWithAliasing = 5,
  };

  KVTx_MessageLite(const KVTx_MessageLite&) = delete;
  KVTx_MessageLite& operator=(const KVTx_MessageLite&) = delete;
  virtual ~KVTx_MessageLite() = 0;

  // Resets every field to its default and empties the unknown fields (keeping their container).
  virtual void Clear() = 0;
  // The serialised size; also stores it (low 32 bits) as this object's cached size.
  virtual size_t ByteSizeLong() const = 0;
  virtual const internal::ClassData* GetClassData() const = 0;
  // Writes this object's wire bytes through `stream`, relying on the cached sizes of its
  // sub-messages from the preceding ByteSizeLong; returns the new position.
  virtual uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const = 0;

  // Creation, copy and merge through the class data.
  KVTx_MessageLite* New(Arena* arena = nullptr) const;
  static KVTx_MessageLite* KVTx_CopyConstruct(Arena* arena, const KVTx_MessageLite& from);
  // Merges `other`, which must be of the same type (fatal otherwise).
  void CheckTypeAndMergeFrom(const KVTx_MessageLite& other);
  void MergeFromWithClassData(const KVTx_MessageLite& other, const internal::ClassData* data);

  bool IsInitialized() const;
  KVTx_corex::string_view GetTypeName() const;
  std::string InitializationErrorString() const;
  std::string DebugString() const;
  void LogInitializationErrorMessage() const {}
  int GetCachedSize() const;
  void CheckHasBitConsistency() const;
  void OnDemandRegisterArenaDtor(Arena* arena);
  // Runs the destructor in place without freeing.
  void DestroyInstance();
  // Runs the destructor and frees the object with a sized delete of its object size.
  void DeleteInstance();

  Arena* GetArena() const { return _internal_metadata_.arena(); }

  // Parses this object's fields from the context at ptr.
  const char* _InternalParse(const char* ptr, internal::ParseContext* ctx);
  // The parse table, from the class data or the descriptor operations.
  const internal::TcParseTableBase* GetTcParseTable() const;

  // ----- Parsing. True when the message holds the parsed data. "Parse" entries clear the
  // message first, "Merge" entries do not; "Partial" entries skip the required-field check.
  bool ParseFromString(KVTx_corex::string_view data);
  bool ParsePartialFromString(KVTx_corex::string_view data);
  bool MergeFromString(KVTx_corex::string_view data);
  bool MergePartialFromString(KVTx_corex::string_view data);
  // The message may keep pointers into `data`, which must outlive it.
  bool ParseFromStringWithAliasing(KVTx_corex::string_view data);
  bool ParseFromArray(const void* data, int size);
  bool ParsePartialFromArray(const void* data, int size);
  bool ParseFromArrayWithAliasing(const void* data, int size);
  // Streams are read to their end.
  bool ParseFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParsePartialFromZeroCopyStream(io::ZeroCopyInputStream* input);
  bool ParseFromZeroCopyStreamWithAliasing(io::ZeroCopyInputStream* input);
  // Exactly `size` bytes of the stream are the message; the stream is left right after them.
  bool ParseFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input, int size);
  bool ParsePartialFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input, int size);
  bool MergeFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input, int size);
  bool MergePartialFromBoundedZeroCopyStream(io::ZeroCopyInputStream* input, int size);
  bool ParseFromBoundedZeroCopyStreamWithAliasing(io::ZeroCopyInputStream* input, int size);
  // Stops at a 0 or end-group tag or at the coded stream's limit, recording how it ended on the
  // coded stream (ConsumedEntireMessage, last tag).
  bool ParseFromCodedStream(io::CodedInputStream* input);
  bool ParsePartialFromCodedStream(io::CodedInputStream* input);
  bool MergeFromCodedStream(io::CodedInputStream* input);
  bool MergePartialFromCodedStream(io::CodedInputStream* input);
  // A cord in one flat piece of at most 512 bytes is parsed in place, any other through a
  // stream over its chunks.
  bool ParseFromString(const KVTx_corex::Cord& data);
  bool ParsePartialFromString(const KVTx_corex::Cord& data);
  bool MergeFromString(const KVTx_corex::Cord& data);
  bool MergePartialFromString(const KVTx_corex::Cord& data);
  bool ParseFromCord(const KVTx_corex::Cord& data) { return ParseFromString(data); }
  // Read to the end; false also when the descriptor reported a read error.
  bool ParseFromFileDescriptor(int file_descriptor);
  bool ParsePartialFromFileDescriptor(int file_descriptor);
  // True only when the stream was read to its end of file.
  bool ParseFromIstream(std::istream* input);
  bool ParsePartialFromIstream(std::istream* input);

  // The final required-field decision of a parse.
  static bool CheckFieldPresence(const internal::ParseContext& ctx, const KVTx_MessageLite& msg,
                                 ParseFlags flags);

  // ----- Serialising. Sizes of 2^31 bytes and more are refused with false (nothing written).
  // Required fields are never checked: each "To" form equals its "PartialTo" form.
  bool SerializeToString(std::string* output) const;
  bool SerializePartialToString(std::string* output) const;
  bool AppendToString(std::string* output) const;
  bool AppendPartialToString(std::string* output) const;
  bool SerializeToArray(void* data, int size) const;
  bool SerializePartialToArray(void* data, int size) const;
  std::string SerializeAsString() const;
  std::string SerializePartialAsString() const;
  // Writes at target with the cached sizes of the last ByteSizeLong; returns the end.
  uint8_t* SerializeWithCachedSizesToArray(uint8_t* target) const;
  bool SerializeToCodedStream(io::CodedOutputStream* output) const;
  bool SerializePartialToCodedStream(io::CodedOutputStream* output) const;
  bool SerializeToZeroCopyStream(io::ZeroCopyOutputStream* output) const;
  bool SerializePartialToZeroCopyStream(io::ZeroCopyOutputStream* output) const;
  // Appends to a cord, writing into its own tail block when it has room.
  bool AppendToString(KVTx_corex::Cord* output) const;
  bool AppendPartialToString(KVTx_corex::Cord* output) const;
  bool SerializeToString(KVTx_corex::Cord* output) const;
  bool SerializePartialToString(KVTx_corex::Cord* output) const;
  KVTx_corex::Cord SerializeAsCord() const;
  KVTx_corex::Cord SerializePartialAsCord() const;
  // True when every byte reached the descriptor.
  bool SerializeToFileDescriptor(int file_descriptor) const;
  bool SerializePartialToFileDescriptor(int file_descriptor) const;
  // True when every byte reached the stream, including the final flush, and it stayed good.
  bool SerializeToOstream(std::ostream* output) const;
  bool SerializePartialToOstream(std::ostream* output) const;

 protected:
  constexpr KVTx_MessageLite() = default;
  explicit KVTx_MessageLite(Arena* arena) : _internal_metadata_(arena) {}

  template <ParseFlags flags, typename Input>
  bool ParseFrom(const Input& input);
  bool MergeFromImpl(io::CodedInputStream* input, ParseFlags flags);

  internal::InternalMetadata _internal_metadata_;

 private:
  friend class internal::TcParser;
  friend struct internal::MessageCreator;
  friend class KVTx_TypeId;
  friend class Reflection;
};

}  // namespace KVTx_proto2
