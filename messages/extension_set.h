#pragma once

// The extension fields of an extendable message. Other schemas declare fields on the message
// type; their values live here, keyed by field number, in a small array sorted by number that
// turns into an ordered B-tree map past 256 entries. The declared type of each extension comes
// from the caller (typed accessors pass it) or, while parsing, from the process-wide registry
// of extensions (ExtensionSet::RegisterExtension and friends).
//
// A field number is absent (no record), present, or cleared: ClearExtension empties a singular
// value but keeps its record (and string or message object) for reuse; Has and NumExtensions
// count cleared records as absent.
//
// Ownership: a set with an arena allocates everything there and frees nothing; a heap set owns
// its containers, strings and messages and frees them when destroyed.

#include "corelib/base/macros.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_corex {
template <typename Key, typename Value, typename Compare, typename Alloc, int TargetNodeSize>
class btree_map;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Arena;
class Descriptor;
class DescriptorPool;
class FieldDescriptor;
class KVTx_MessageLite;
class Message;
class MessageFactory;

namespace io {
class EpsCopyOutputStream;
}  // namespace io

namespace internal {

class InternalMetadata;
class ParseContext;
struct ClassData;
struct TcParseTableBase;

// Whether a message extension may be kept unparsed until first use.
enum LazyAnnotation : int8_t {
  kUndefined = 0,
  kLazy = 1,
  kEager = 2,
};

// Checks the bytes of one message without building it; the position after them, or null.
using LazyEagerVerifyFnType = const char* (*)(const char* ptr, ParseContext* ctx);

// One registered extension, keyed by (extendee, number).
struct ExtensionInfo {
  struct EnumValidityCheck {
    bool (*validity_func)(const void* arg, int value);
    const void* validity_arg;  // with a null function: the enum's validation data
  };
  struct MessageInfo {
    const KVTx_MessageLite* prototype;
    const TcParseTableBase* parse_table;
  };

  constexpr ExtensionInfo() : enum_validity_check{nullptr, nullptr} {}

  const KVTx_MessageLite* extendee = nullptr;
  int number = 0;
  uint8_t type = 0;
  bool is_repeated = false;
  bool is_packed = false;
  LazyAnnotation is_lazy = kUndefined;
  union {
    EnumValidityCheck enum_validity_check;
    MessageInfo message_info;
  };
  const FieldDescriptor* descriptor = nullptr;
  LazyEagerVerifyFnType lazy_eager_verify_fn = nullptr;
};
static_assert(sizeof(ExtensionInfo) == 48);

// Looks extensions of one extendee up in the registry.
class GeneratedExtensionFinder {
 public:
  explicit GeneratedExtensionFinder(const KVTx_MessageLite* extendee) : extendee_(extendee) {}
  // Copies the registered record to output; false (output untouched) when not registered.
  bool Find(int number, ExtensionInfo* output);

 private:
  const KVTx_MessageLite* extendee_;
};

// Looks extensions of one extended type up in a descriptor pool; message extensions get their
// prototypes from the factory. Defined by the full runtime (kvt_messages_full).
class DescriptorPoolExtensionFinder {
 public:
  DescriptorPoolExtensionFinder(const DescriptorPool* pool, MessageFactory* factory,
                                const Descriptor* extendee)
      : pool_(pool), factory_(factory), containing_type_(extendee) {}
  bool Find(int number, ExtensionInfo* output);

 private:
  const DescriptorPool* pool_;
  MessageFactory* factory_;
  const Descriptor* containing_type_;
};

// Whether the enum descriptor `arg` has a value numbered `number`.
bool ValidateEnumUsingDescriptor(const void* arg, int number);

// Whether a registered extension takes a field of this wire type, and whether as a packed run:
// packed data for an unpacked repeated extension and unpacked for a packed one are both taken.
bool ExtensionAcceptsWireType(const ExtensionInfo& info, int wire_type, bool* packed_on_wire);

// The verify function registered for (extendee, number), or null.
LazyEagerVerifyFnType FindExtensionLazyEagerVerifyFn(const KVTx_MessageLite* extendee, int number);

class ExtensionSet {
 public:
  // What the record of one field number holds.
  struct Extension;

  // The holder of a lazily parsed singular message extension; implemented by the
  // descriptor-driven runtime.
  class LazyMessageExtension {
   public:
    LazyMessageExtension() = default;
    LazyMessageExtension(const LazyMessageExtension&) = delete;
    LazyMessageExtension& operator=(const LazyMessageExtension&) = delete;
    virtual ~LazyMessageExtension() = default;

    virtual LazyMessageExtension* Clone(Arena* arena, const LazyMessageExtension& other,
                                        Arena* other_arena) const = 0;
    virtual const KVTx_MessageLite& GetMessage(const KVTx_MessageLite& prototype,
                                               Arena* arena) const = 0;
    virtual const KVTx_MessageLite& GetMessageIgnoreUnparsed(const KVTx_MessageLite& prototype,
                                                             Arena* arena) const = 0;
    virtual KVTx_MessageLite* MutableMessage(const KVTx_MessageLite& prototype, Arena* arena) = 0;
    virtual void SetAllocatedMessage(KVTx_MessageLite* message, Arena* arena) = 0;
    virtual void UnsafeArenaSetAllocatedMessage(KVTx_MessageLite* message, Arena* arena) = 0;
    [[nodiscard]] virtual KVTx_MessageLite* ReleaseMessage(const KVTx_MessageLite& prototype,
                                                           Arena* arena) = 0;
    virtual KVTx_MessageLite* UnsafeArenaReleaseMessage(const KVTx_MessageLite& prototype,
                                                        Arena* arena) = 0;
    virtual bool HasUnparsed() const = 0;
    virtual bool IsInitialized(const KVTx_MessageLite* prototype, Arena* arena) const = 0;
    virtual bool IsEagerSerializeSafe(const KVTx_MessageLite* prototype, Arena* arena) const = 0;
    virtual size_t ByteSizeLong() const = 0;
    virtual size_t SpaceUsedLong() const = 0;
    virtual int UnparsedSizeOrMessage() const = 0;
    virtual void MergeFrom(const KVTx_MessageLite* prototype, const LazyMessageExtension& other,
                           Arena* arena, Arena* other_arena) = 0;
    virtual void MergeFromMessage(const KVTx_MessageLite& message, Arena* arena) = 0;
    virtual void Clear() = 0;
    virtual const char* _InternalParse(const KVTx_MessageLite& prototype, Arena* arena,
                                       const char* ptr, ParseContext* ctx) = 0;
    virtual uint8_t* WriteMessageToArray(const KVTx_MessageLite* prototype, int number,
                                         uint8_t* target,
                                         io::EpsCopyOutputStream* stream) const = 0;

   private:
    virtual void UnusedKeyMethod() {}
  };

  // Makes a new lazy holder on the arena (or the heap), or null; installed by the
  // descriptor-driven runtime before any parse, null until then.
  static LazyMessageExtension* (*maybe_create_lazy_extension_)(Arena* arena);

  // What a parse is for: an item of a MessageSet body or an ordinary extension field.
  enum ExtensionMode : uint8_t {
    kMessageSetItem = 0,
    kRegularExtension = 1,
  };

  constexpr ExtensionSet() = default;
  explicit ExtensionSet(Arena* arena) : arena_(arena) {}
  ExtensionSet(const ExtensionSet&) = delete;
  ExtensionSet& operator=(const ExtensionSet&) = delete;
  ~ExtensionSet();

  Arena* GetArena() const { return arena_; }

  // ----- Registration, once per extension, before parsing (normally from static
  // initialisers). A second registration of the same (extendee, number) ends the process.
  static void RegisterExtension(const KVTx_MessageLite* extendee, int number, uint8_t type,
                                bool is_repeated, bool is_packed);
  static void RegisterEnumExtension(const KVTx_MessageLite* extendee, int number, uint8_t type,
                                    bool is_repeated, bool is_packed,
                                    const uint32_t* validation_data);
  static void RegisterMessageExtension(const KVTx_MessageLite* extendee, int number, uint8_t type,
                                       bool is_repeated, bool is_packed,
                                       const KVTx_MessageLite* prototype,
                                       LazyEagerVerifyFnType verify_func, LazyAnnotation is_lazy);

  // ----- Lookup and counts.
  bool Has(int number) const;
  bool HasLazy(int number) const;
  // Calls f(number, descriptor) for each present extension (a repeated one with elements) in
  // ascending number order; the descriptor is null when the record was made without one.
  void ForEachPresent(const std::function<void(int, const FieldDescriptor*)>& f) const;
  // The caller guarantees the record exists and is lazy.
  bool LazyHasUnparsed(int number) const;
  bool LazyIsEagerSerializeSafe(int number, const KVTx_MessageLite* prototype, Arena* arena) const;
  // Records that are not cleared; repeated records count even when empty.
  int NumExtensions() const;
  int ExtensionSize(int number) const;
  uint8_t ExtensionType(int number) const;
  const void* GetRawRepeatedField(int number, const void* default_value) const;

  // ----- Singular numbers, bool and enum (T in int32_t, int64_t, uint32_t, uint64_t, float,
  // double, bool): the stored value unless absent or cleared.
  template <typename T>
  T Get(int number, T default_value) const;
  template <typename T>
  void Set(int number, uint8_t type, T value, const FieldDescriptor* descriptor);

  // ----- Singular strings.
  const std::string& GetString(int number, const std::string& default_value) const;
  std::string* MutableString(int number, uint8_t type, const FieldDescriptor* descriptor);
  void SetString(int number, uint8_t type, std::string value, const FieldDescriptor* descriptor);

  // ----- Singular messages.
  const KVTx_MessageLite& GetMessage(int number, const KVTx_MessageLite& default_value) const;
  KVTx_MessageLite* MutableMessage(int number, uint8_t type, const KVTx_MessageLite& prototype,
                                   const FieldDescriptor* descriptor);
  // Adopts message (a copy when it lives on another arena); null clears the extension.
  void SetAllocatedMessage(int number, uint8_t type, const FieldDescriptor* descriptor,
                           KVTx_MessageLite* message);
  void UnsafeArenaSetAllocatedMessage(int number, uint8_t type, const FieldDescriptor* descriptor,
                                      KVTx_MessageLite* message);
  // The caller owns the result (a heap copy when the set has an arena); the number is absent
  // afterwards.
  [[nodiscard]] KVTx_MessageLite* ReleaseMessage(int number, const KVTx_MessageLite& prototype);
  KVTx_MessageLite* UnsafeArenaReleaseMessage(int number, const KVTx_MessageLite& prototype);
  size_t GetMessageByteSizeLong(int number) const;
  uint8_t* InternalSerializeMessage(int number, const KVTx_MessageLite* prototype, uint8_t* target,
                                    io::EpsCopyOutputStream* stream) const;

  // ----- Repeated values. Index accessors do not check indexes; an absent number is fatal.
  void* MutableRawRepeatedField(int number, uint8_t type, bool packed,
                                const FieldDescriptor* descriptor);
  void* MutableRawRepeatedField(int number);
  template <typename T>
  T GetRepeated(int number, int index) const;
  template <typename T>
  void SetRepeated(int number, int index, T value);
  template <typename T>
  void Add(int number, uint8_t type, bool packed, T value, const FieldDescriptor* descriptor);
  const std::string& GetRepeatedString(int number, int index) const;
  std::string* MutableRepeatedString(int number, int index);
  std::string* KVTx_AddString(int number, uint8_t type, const FieldDescriptor* descriptor);
  const KVTx_MessageLite& GetRepeatedMessage(int number, int index) const;
  KVTx_MessageLite* MutableRepeatedMessage(int number, int index);
  KVTx_MessageLite* AddMessage(int number, uint8_t type, const ClassData* class_data,
                               const FieldDescriptor* descriptor);
  void RemoveLast(int number);
  [[nodiscard]] KVTx_MessageLite* ReleaseLast(int number);
  KVTx_MessageLite* UnsafeArenaReleaseLast(int number);
  void SwapElements(int number, int index1, int index2);

  // ----- By descriptor and factory (the full runtime, kvt_messages_full). The prototype of a
  // message extension is the factory's for the field's message type.
  // Appends the present extensions (a repeated one with elements, a singular one not cleared)
  // in number order; a record made without a descriptor is looked up in `pool` (null when the
  // pool does not know it).
  void AppendToList(const Descriptor* extendee, const DescriptorPool* pool,
                    std::vector<const FieldDescriptor*>* output) const;
  void AppendToList(const Descriptor* extendee, const DescriptorPool* pool,
                    std::vector<int>* output) const;
  // The prototype when absent or cleared.
  const KVTx_MessageLite& GetMessage(int number, const Descriptor* message_type,
                                     MessageFactory* factory) const;
  KVTx_MessageLite* MutableMessage(const FieldDescriptor* descriptor, MessageFactory* factory);
  // The caller owns the result (a heap copy when the set has an arena); null when absent.
  [[nodiscard]] KVTx_MessageLite* ReleaseMessage(const FieldDescriptor* descriptor,
                                                 MessageFactory* factory);
  KVTx_MessageLite* UnsafeArenaReleaseMessage(const FieldDescriptor* descriptor,
                                              MessageFactory* factory);
  // The record of a repeated message extension, created empty when absent.
  Extension* MaybeNewRepeatedExtension(const FieldDescriptor* descriptor);
  // A new element, reusing a cleared one the container keeps.
  KVTx_MessageLite* AddMessage(const FieldDescriptor* descriptor, MessageFactory* factory);
  // A message of another arena is copied onto the set's; a heap one given to an arena set is
  // handed to the arena.
  void AddAllocatedMessage(const FieldDescriptor* descriptor, KVTx_MessageLite* new_entry);
  void UnsafeArenaAddAllocatedMessage(const FieldDescriptor* descriptor,
                                      KVTx_MessageLite* new_entry);
  // Bytes used beyond the set object itself.
  size_t SpaceUsedExcludingSelfLong() const;
  int SpaceUsedExcludingSelf() const { return static_cast<int>(SpaceUsedExcludingSelfLong()); }
  // Writes the set as MessageSet items into exactly MessageSetByteSize() bytes at target;
  // the cached sizes must be current.
  uint8_t* SerializeMessageSetWithCachedSizesToArray(const KVTx_MessageLite* extendee,
                                                     uint8_t* target) const;
  // Whether `number` is an extension of `extendee` that takes `wire_type`: through the
  // context's descriptor pool when it carries one, else the registry of compiled extensions.
  static bool FindExtension(int wire_type, uint32_t number, const Message* extendee,
                            const ParseContext* ctx, ExtensionInfo* info, bool* was_packed_on_wire);
  // ParseField and ParseMessageSetItem of a full message: what no extension claims goes to
  // its UnknownFieldSet.
  const char* ParseField(uint64_t tag, const char* ptr, const Message* extendee,
                         InternalMetadata* metadata, ParseContext* ctx);
  const char* ParseMessageSetItem(const char* ptr, const Message* extendee,
                                  InternalMetadata* metadata, ParseContext* ctx);

  // ----- Removal and whole-set operations.
  void ClearExtension(int number);
  // Clears every record; nothing is removed or freed. Most sets are empty, and every fresh
  // message's parse clears its set first: that case costs a compare here.
  void Clear() {
    if (flat_size_ != 0) ClearRecords();  // flat_size_ is not 0 once the large map is used
  }
  void MergeFrom(const KVTx_MessageLite* extendee, const ExtensionSet& other);
  void Swap(const KVTx_MessageLite* extendee, ExtensionSet* other);
  void InternalSwap(ExtensionSet* other);
  void SwapExtension(const KVTx_MessageLite* extendee, ExtensionSet* other, int number);
  void UnsafeShallowSwapExtension(ExtensionSet* other, int number);
  bool IsInitialized(const KVTx_MessageLite* extendee) const;

  // ----- Wire format.
  // Parses one field whose tag was read: a registered extension of extendee whose wire type
  // fits goes into the set; anything else becomes an unknown field of the message.
  const char* ParseField(uint64_t tag, const char* ptr, const KVTx_MessageLite* extendee,
                         InternalMetadata* metadata, ParseContext* ctx);
  // Parses a MessageSet body up to its limit or a terminating tag.
  const char* ParseMessageSet(const char* ptr, const KVTx_MessageLite* extendee,
                              InternalMetadata* metadata, ParseContext* ctx);
  // Parses one item after its start-group tag, through its end-group tag.
  const char* ParseMessageSetItem(const char* ptr, const KVTx_MessageLite* extendee,
                                  InternalMetadata* metadata, ParseContext* ctx);
  // One singular message extension, lazily when its registration and the context allow.
  const char* ParseMessageFieldMaybeLazilyImpl(int number, const ExtensionInfo& info,
                                               ExtensionMode mode, const char* ptr,
                                               ParseContext* ctx);

  // Writes the records with start <= number < end in number order; ByteSize() must have run.
  uint8_t* _InternalSerialize(const KVTx_MessageLite* extendee, int start, int end, uint8_t* target,
                              io::EpsCopyOutputStream* stream) const {
    if (flat_size_ == 0) return target;
    return _InternalSerializeImpl(extendee, start, end, target, stream);
  }
  uint8_t* _InternalSerializeAll(const KVTx_MessageLite* extendee, uint8_t* target,
                                 io::EpsCopyOutputStream* stream) const {
    if (flat_size_ == 0) return target;
    return _InternalSerializeAllImpl(extendee, target, stream);
  }
  uint8_t* _InternalSerializeImpl(const KVTx_MessageLite* extendee, int start, int end,
                                  uint8_t* target, io::EpsCopyOutputStream* stream) const;
  uint8_t* _InternalSerializeAllImpl(const KVTx_MessageLite* extendee, uint8_t* target,
                                     io::EpsCopyOutputStream* stream) const;
  uint8_t* InternalSerializeMessageSetWithCachedSizesToArray(const KVTx_MessageLite* extendee,
                                                             uint8_t* target,
                                                             io::EpsCopyOutputStream* stream) const;
  // Also stores the payload sizes of packed records for the serialisation that follows.
  size_t ByteSize() const;
  size_t MessageSetByteSize() const;

  // The prototype registered for a message extension that a length-delimited field may hold.
  const KVTx_MessageLite* GetPrototypeForLazyMessage(const KVTx_MessageLite* extendee,
                                                     int number) const;

  // For tests of the storage forms.
  bool is_large() const { return static_cast<int16_t>(flat_size_) < 0; }
  uint16_t flat_capacity() const { return flat_capacity_; }
  uint16_t flat_size() const { return flat_size_; }

  // The record of a number, cleared ones included; null when absent.
  const Extension* FindOrNull(int number) const;
  Extension* FindOrNull(int number);

  struct Extension {
    union {
      int32_t int32_t_value;
      int64_t int64_t_value;
      uint32_t uint32_t_value;
      uint64_t uint64_t_value;
      float float_value;
      double double_value;
      bool bool_value;
      int enum_value;
      std::string* string_value;
      KVTx_MessageLite* message_value;
      LazyMessageExtension* lazymessage_value;
      RepeatedField<int32_t>* repeated_int32_t_value;
      RepeatedField<int64_t>* repeated_int64_t_value;
      RepeatedField<uint32_t>* repeated_uint32_t_value;
      RepeatedField<uint64_t>* repeated_uint64_t_value;
      RepeatedField<float>* repeated_float_value;
      RepeatedField<double>* repeated_double_value;
      RepeatedField<bool>* repeated_bool_value;
      RepeatedField<int>* repeated_enum_value;
      RepeatedPtrField<std::string>* repeated_string_value;
      RepeatedPtrField<KVTx_MessageLite>* repeated_message_value;
      void* ptr;
    };
    uint8_t type;
    bool is_repeated;
    uint8_t is_pointer : 1;
    uint8_t is_cleared : 1;
    uint8_t is_lazy : 1;
    bool is_packed;
    int cached_size;
    const FieldDescriptor* descriptor;

    int GetSize() const;
    void Clear();
    // Heap sets only: frees what the record owns.
    void Free();
    size_t ByteSize(int number) const;
    uint8_t* InternalSerializeFieldWithCachedSizesToArray(const KVTx_MessageLite* extendee,
                                                          const ExtensionSet* set, int number,
                                                          uint8_t* target,
                                                          io::EpsCopyOutputStream* stream) const;
    size_t MessageSetItemByteSize(int number) const;
    uint8_t* InternalSerializeMessageSetItemWithCachedSizesToArray(
        const KVTx_MessageLite* extendee, const ExtensionSet* set, int number, uint8_t* target,
        io::EpsCopyOutputStream* stream) const;
    bool IsInitialized(const ExtensionSet* set, const KVTx_MessageLite* extendee, int number,
                       Arena* arena) const;
    // Bytes the value uses beyond the record (messages counted as full messages).
    size_t SpaceUsedExcludingSelfLong() const;
  };
  static_assert(sizeof(Extension) == 24);

 private:
  // Walks the records in number order for reflection.
  friend class ReflectionVisit;

  struct KeyValue {
    int first;
    Extension second;
  };
  using LargeMap = KVTx_corex::btree_map<int, Extension, std::less<int>,
                                         std::allocator<std::pair<const int, Extension>>, 256>;

  static constexpr uint16_t kMaximumFlatCapacity = 256;

  // (record, inserted); a new record is all zero.
  std::pair<Extension*, bool> Insert(int number);
  std::pair<Extension*, bool> InternalInsertIntoLargeMap(int number);
  bool MaybeNewExtension(int number, const FieldDescriptor* descriptor, Extension** result);
  Extension* FindOrCreate(int number, uint8_t type, bool is_repeated, bool is_packed,
                          const FieldDescriptor* descriptor,
                          Extension* (*create)(Extension*, Arena*));
  // Removes the record without freeing its value.
  void Erase(int number);
  void ClearRecords();
  void GrowCapacity(size_t minimum);
  void InternalReserveSmallCapacityFromEmpty(size_t minimum);
  static KeyValue* AllocateFlatMap(Arena* arena, uint16_t capacity);
  static void DeleteFlatMap(KeyValue* flat, uint16_t capacity);

  const Extension* FindOrNullInLargeMap(int number) const;
  Extension* FindOrNullInLargeMap(int number);

  // Visits records in number order, prefetching 16 records ahead.
  template <typename F>
  void ForEach(F func, bool for_streaming = false);
  template <typename F>
  void ForEach(F func) const;
  template <typename F>
  void ForEachNoPrefetch(F func) const;

  size_t SizeOfUnion(const ExtensionSet& other) const;
  void InternalMergeFromSmallToEmpty(const KVTx_MessageLite* extendee, const ExtensionSet& other);
  void InternalMergeFromSlow(const KVTx_MessageLite* extendee, const ExtensionSet& other);
  void InternalExtensionMergeFrom(const KVTx_MessageLite* extendee, int number,
                                  const Extension& other_extension, Arena* other_arena);
  void InternalExtensionMergeFromIntoUninitializedExtension(Extension& dst,
                                                            const KVTx_MessageLite* extendee,
                                                            int number,
                                                            const Extension& other_extension,
                                                            Arena* other_arena);

  // Where a value that cannot be stored goes (a closed enum's unknown number): the unknown
  // fields of a lite or of a full message.
  using AddUnknownVarint = void (*)(InternalMetadata* metadata, int number, uint64_t value);
  const char* ParseFieldWithExtensionInfo(int number, bool was_packed_on_wire,
                                          const ExtensionInfo& info, InternalMetadata* metadata,
                                          const char* ptr, ParseContext* ctx,
                                          AddUnknownVarint add_unknown);
  // The MessageSet item parser, for a lite extendee (unknown data kept as bytes) and a full one
  // (kept in an UnknownFieldSet); extension_set_inl.h. What differs between the two is in the
  // overloads below.
  template <typename Extendee>
  const char* ParseMessageSetItemTmpl(const char* ptr, const Extendee* extendee,
                                      InternalMetadata* metadata, ParseContext* ctx);
  // One item after its start tag, which its own end tag must close.
  template <typename Extendee>
  const char* ParseMessageSetItemGroup(const char* ptr, const Extendee* extendee,
                                       InternalMetadata* metadata, ParseContext* ctx);
  // The message field (at its length) of an item whose type id came first.
  template <typename Extendee>
  const char* ParseMessageSetItemPayload(uint32_t type_id, const char* ptr,
                                         const Extendee* extendee, InternalMetadata* metadata,
                                         ParseContext* ctx);
  // The message extension an item's type id names.
  static bool FindItemExtension(const KVTx_MessageLite* extendee, uint32_t type_id,
                                const ParseContext* ctx, ExtensionInfo* info);
  static bool FindItemExtension(const Message* extendee, uint32_t type_id, const ParseContext* ctx,
                                ExtensionInfo* info);
  // Keeps an item no extension takes, so that it is written back as an item.
  static void KeepUnknownItem(const KVTx_MessageLite* extendee, uint32_t type_id,
                              std::string payload, InternalMetadata* metadata);
  static void KeepUnknownItem(const Message* extendee, uint32_t type_id, std::string payload,
                              InternalMetadata* metadata);
  static AddUnknownVarint UnknownVarintWriter(const KVTx_MessageLite* extendee);
  static AddUnknownVarint UnknownVarintWriter(const Message* extendee);

  Arena* arena_ = nullptr;
  uint16_t flat_capacity_ = 0;
  // 0xFFFF (negative as int16) once the large map is in use.
  uint16_t flat_size_ = 0;
  union AllocatedData {
    KeyValue* flat;
    LargeMap* large;
  } map_ = {nullptr};
};
static_assert(sizeof(ExtensionSet) == 24);

// A new empty holder of a lazily parsed message extension, or null while lazy holders are not
// made after merges; InitializeLazyExtensionSet installs it as the lite set's hook.
ExtensionSet::LazyMessageExtension* MaybeCreateLazyExtensionImpl(Arena* arena);
void InitializeLazyExtensionSet();

// ---------------------------------------------------------------------------------------------

namespace extension_internal {

// A new empty container on the arena (which needs no cleanup for it) or the heap.
template <typename C>
C* NewContainer(Arena* arena) {
  if (arena == nullptr) return new C();
  return ::new (arena->Allocate((sizeof(C) + 7) & ~size_t{7})) C(arena);
}

template <typename T>
T& ScalarRef(ExtensionSet::Extension& e) {
  if constexpr (std::is_same_v<T, int32_t>) return e.int32_t_value;
  if constexpr (std::is_same_v<T, int64_t>) return e.int64_t_value;
  if constexpr (std::is_same_v<T, uint32_t>) return e.uint32_t_value;
  if constexpr (std::is_same_v<T, uint64_t>) return e.uint64_t_value;
  if constexpr (std::is_same_v<T, float>) return e.float_value;
  if constexpr (std::is_same_v<T, double>) return e.double_value;
  if constexpr (std::is_same_v<T, bool>) return e.bool_value;
}

template <typename T>
RepeatedField<T>* RepeatedRef(const ExtensionSet::Extension& e) {
  return static_cast<RepeatedField<T>*>(e.ptr);
}

// Ends the process for an indexed access to an extension that has no record; `line` is the
// place the report names.
[[noreturn]] void FatalEmptyRepeated(int line);

}  // namespace extension_internal

template <typename T>
T ExtensionSet::Get(int number, T default_value) const {
  const Extension* e = FindOrNull(number);
  if (e == nullptr || e->is_cleared) return default_value;
  return extension_internal::ScalarRef<T>(const_cast<Extension&>(*e));
}

template <typename T>
void ExtensionSet::Set(int number, uint8_t type, T value, const FieldDescriptor* descriptor) {
  Extension* e = FindOrCreate(number, type, false, false, descriptor, nullptr);
  extension_internal::ScalarRef<T>(*e) = value;
}

template <typename T>
T ExtensionSet::GetRepeated(int number, int index) const {
  const Extension* e = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(e == nullptr)) {
    extension_internal::FatalEmptyRepeated(450);
  }
  return extension_internal::RepeatedRef<T>(*e)->Get(index);
}

template <typename T>
void ExtensionSet::SetRepeated(int number, int index, T value) {
  Extension* e = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(e == nullptr)) {
    extension_internal::FatalEmptyRepeated(457);
  }
  extension_internal::RepeatedRef<T>(*e)->Set(index, value);
}

template <typename T>
void ExtensionSet::Add(int number, uint8_t type, bool packed, T value,
                       const FieldDescriptor* descriptor) {
  Extension* e =
      FindOrCreate(number, type, true, packed, descriptor, [](Extension* ext, Arena* arena) {
        ext->ptr = extension_internal::NewContainer<RepeatedField<T>>(arena);
        return ext;
      });
  extension_internal::RepeatedRef<T>(*e)->Add(value);
}

// The empty containers handed out for an absent repeated extension (for example as the default
// of GetRawRepeatedField): one process-wide object each, made on first use by whichever thread
// asks first and never destroyed.
struct RepeatedPrimitiveDefaults {
  static const RepeatedPrimitiveDefaults* default_instance();

  RepeatedField<int32_t> default_repeated_field_int32_t_;
  RepeatedField<int64_t> default_repeated_field_int64_t_;
  RepeatedField<uint32_t> default_repeated_field_uint32_t_;
  RepeatedField<uint64_t> default_repeated_field_uint64_t_;
  RepeatedField<double> default_repeated_field_double_;
  RepeatedField<float> default_repeated_field_float_;
  RepeatedField<bool> default_repeated_field_bool_;
};

struct RepeatedStringTypeTraits {
  static const RepeatedPtrField<std::string>& GetDefaultRepeatedField();
};

}  // namespace internal
}  // namespace KVTx_proto2
