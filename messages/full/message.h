#pragma once

// Full messages: messages that know their descriptor and reach every field through a
// `Reflection`. A full class's class data (internal::ClassDataFull) carries its descriptor and
// reflection; both are filled once, on the first metadata lookup of any class of the file, by
// descriptor assignment (messages/full/generated_message_reflection.h). Threads: metadata lookups
// may race freely; the first one runs assignment and the others wait for it. A full message
// keeps its unknown fields as an UnknownFieldSet in the container behind its internal-metadata
// word.
//
// The generated factory answers the compiled prototype of a descriptor of the generated pool;
// lookups of registered types take no lock.

#include "corelib/base/call_once.h"
#include "messages/message_lite.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class DescriptorPool;
class EnumValueDescriptor;
class FieldDescriptor;
class OneofDescriptor;
class MapKey;
class MapValueConstRef;
class MapValueRef;
class Message;
class MessageFactory;
template <typename T>
class RepeatedFieldRef;
template <typename T>
class MutableRepeatedFieldRef;
class UnknownFieldSet;

namespace internal {

class ExtensionSet;
class LazyField;
class MapFieldBase;
template <bool kMutable>
class MapIteratorBase;
class RepeatedFieldAccessor;
class RepeatedPtrFieldBase;
class UntypedMapBase;
struct WritePlan;

// A message type's layout, read by reflection. Offsets are bytes from the start of the object;
// -1 marks a part the type does not have.
struct ReflectionSchema {
  const Message* default_instance;
  const uint32_t* offsets;
  const uint32_t* has_bit_indices;
  int32_t has_bits_offset;
  int32_t extensions_offset;
  int32_t oneof_case_offset;
  int32_t object_size;
  int32_t weak_field_map_offset;
  const uint32_t* inlined_string_indices;
  int32_t inlined_string_donated_offset;
  int32_t split_offset;
  int32_t split_size;

  // Bit 31 of an offset word marks a split field; bits 0 and 1 are storage flags of string,
  // bytes and message fields only, so the offsets of other fields may be odd.
  uint32_t GetFieldOffset(const FieldDescriptor* field) const;
  // -1 when the type or the field has no has-bit.
  int32_t HasBitIndex(const FieldDescriptor* field) const;
  bool IsSplit(const FieldDescriptor* field) const;
  // A singular string or bytes field held as an InlinedStringField (bit 0 of its offset word).
  bool IsFieldInlined(const FieldDescriptor* field) const;
  // A singular string or bytes field held as a MicroString (bit 1 of its offset word).
  bool IsFieldMicroString(const FieldDescriptor* field) const;
  // The field's storage inside the default instance.
  const void* GetFieldDefault(const FieldDescriptor* field) const;
  // The field's bit in the donation words; an inlined field only.
  uint32_t InlinedStringIndex(const FieldDescriptor* field) const;
  bool HasHasbits() const { return has_bits_offset != -1; }
  bool HasExtensionSet() const { return extensions_offset != -1; }
};

// A repeated field in a split part is held through one more pointer: the part holds the
// address of the container, kZeroBuffer until the field is first written.
bool SplitFieldHasExtraIndirection(const FieldDescriptor* field);

// A message's own copy of the `size` bytes of a split part at `source` (the default instance's):
// on `arena` (the request rounded up to a multiple of 8), or exactly `size` bytes from the heap
// without one. The last two arguments are unused; the generated classes' form passes them.
void* CreateSplitMessageGeneric(Arena* arena, const void* source, size_t size, const void*,
                                const void*);

}  // namespace internal

using MapIterator = internal::MapIteratorBase<true>;
using ConstMapIterator = internal::MapIteratorBase<false>;

struct Metadata {
  const Descriptor* descriptor;
  const Reflection* reflection;
};

class Message : public KVTx_MessageLite {
 public:
  // Runs the file's descriptor assignment first when it has not run yet.
  Metadata GetMetadata() const;
  const Descriptor* GetDescriptor() const { return GetMetadata().descriptor; }
  const Reflection* GetReflection() const { return GetMetadata().reflection; }

  static Metadata GetMetadataImpl(const internal::ClassDataFull& data);
  static KVTx_corex::string_view GetTypeNameImpl(const internal::ClassData* data);

  // Whole-message operations for any full message. Two objects of one compiled class go
  // through the class's own merge function; anything else (a dynamic message of the same
  // type, say) goes field by field through reflection.
  // Merges `from` into this message; `from` must be of this message's type (fatal otherwise).
  void MergeFrom(const Message& from);
  // Makes this message a copy of `from`, of this message's type (fatal otherwise); a copy from
  // itself changes nothing.
  void CopyFrom(const Message& from);
  // Ends the process, naming the type and every missing required field, unless every required
  // field is set.
  void CheckInitialized() const;
  void Clear() override;
  size_t ByteSizeLong() const override;
  uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const override;

  // The class-data forms of the operations above, for types whose class data has no compiled
  // bodies.
  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static void ClearImpl(KVTx_MessageLite& msg);
  static bool IsInitializedImpl(const KVTx_MessageLite& msg);
  static size_t ByteSizeLongImpl(const KVTx_MessageLite& msg);
  static uint8_t* _InternalSerializeImpl(const KVTx_MessageLite& msg, uint8_t* target,
                                         io::EpsCopyOutputStream* stream);

  // Appends the path of every missing required field (a.b[2].c, (pkg.ext).c, m[0].value.c).
  void FindInitializationErrors(std::vector<std::string>* errors) const;
  // Drops the unknown fields of this message and of every sub-message.
  void DiscardUnknownFields();
  // Reads text-format `text` into this message, whitespace relaxed and singular fields allowed
  // to repeat (the last wins); false, leaving errors unreported, when the text does not parse.
  bool ParseASCII(std::string_view text);
  // The paths of FindInitializationErrors joined with ", ".
  std::string InitializationErrorString() const;
  // Bytes the message uses: its object and everything it owns.
  size_t SpaceUsedLong() const;

  // Debug text (messages/full/text_format.h): fields marked for redaction show a replacement, Any
  // values are expanded. Not meant to be parsed back.
  std::string DebugString() const;
  // On one line.
  std::string ShortDebugString() const;
  // Keeping valid UTF-8 in strings unescaped.
  std::string Utf8DebugString() const;
  // DebugString() on standard output.
  void PrintDebugString() const;

  // A compiled class's own parse table.
  static const internal::TcParseTableBase* GetTcParseTableImpl(const KVTx_MessageLite& msg);

  // The descriptor-side operations of every compiled full class.
  static const internal::DescriptorMethods kDescriptorMethods;

  // total plus the unknown fields' wire size, stored as the cached size (never written when
  // both it and the stored value are zero, so shared defaults stay untouched).
  size_t ComputeUnknownFieldsSize(size_t total, const internal::CachedSize* cached) const;
  // The same, but without an unknown-field container only `total` is stored and returned.
  size_t MaybeComputeUnknownFieldsSize(size_t total, const internal::CachedSize* cached) const;

 protected:
  constexpr Message() = default;
  explicit Message(Arena* arena) : KVTx_MessageLite(arena) {}
};

namespace internal {

// The base of generated messages without fields: all they hold is unknown fields. Derived
// classes give class data whose merge function is MergeImpl.
class ZeroFieldsBase : public Message {
 public:
  void Clear() override { Clear(*this); }
  size_t ByteSizeLong() const override { return ByteSizeLong(*this); }
  uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream* stream) const override {
    return _InternalSerialize(*this, target, stream);
  }

  static void Clear(KVTx_MessageLite& msg);
  static size_t ByteSizeLong(const KVTx_MessageLite& msg);
  static uint8_t* _InternalSerialize(const KVTx_MessageLite& msg, uint8_t* target,
                                     io::EpsCopyOutputStream* stream);
  static void MergeImpl(KVTx_MessageLite& to, const KVTx_MessageLite& from);
  static void CopyImpl(Message& to, const Message& from);
  // Frees a heap message's unknown-field container.
  static void SharedDtor(KVTx_MessageLite& msg);
  void InternalSwap(ZeroFieldsBase* other);

 protected:
  constexpr ZeroFieldsBase() = default;
  explicit ZeroFieldsBase(Arena* arena) : Message(arena) {}
  ~ZeroFieldsBase() override;

  internal::CachedSize _cached_size_;
};

}  // namespace internal

// Reads and writes the fields of messages of one type by descriptor. Immutable once built and
// shared by every thread.
class Reflection {
 public:
  Reflection(const Descriptor* descriptor, const internal::ReflectionSchema& schema,
             const DescriptorPool* pool, MessageFactory* factory);
  Reflection(const Reflection&) = delete;
  Reflection& operator=(const Reflection&) = delete;
  ~Reflection();

  MessageFactory* GetMessageFactory() const { return message_factory_; }
  const Descriptor* descriptor() const { return descriptor_; }
  // The shared empty set when the message holds no unknown fields.
  const UnknownFieldSet& GetUnknownFields(const Message& message) const;
  UnknownFieldSet* MutableUnknownFields(Message* message) const;
  // Null when the type has no extension set or the reflection's pool knows no such extension.
  const FieldDescriptor* FindKnownExtensionByName(std::string_view name) const;
  const FieldDescriptor* FindKnownExtensionByNumber(int number) const;

  // Field access by descriptor. A misuse (a field of another type, the wrong cardinality or
  // value type) ends the process with a report naming the method, the type and the field.
  bool HasField(const Message& message, const FieldDescriptor* field) const;
  int FieldSize(const Message& message, const FieldDescriptor* field) const;
  // FieldSize(...) == 0, for a repeated or map field.
  bool IsRepeatedOrMapFieldEmpty(const Message& message, const FieldDescriptor* field) const;
  void ClearField(Message* message, const FieldDescriptor* field) const;
  bool HasOneof(const Message& message, const OneofDescriptor* oneof) const;
  // The member of `oneof` that is set, or null.
  const FieldDescriptor* GetOneofFieldDescriptor(const Message& message,
                                                 const OneofDescriptor* oneof) const;
  void ClearOneof(Message* message, const OneofDescriptor* oneof) const;
  // A lazy field's storage, behind the pointer of a oneof member; null for a oneof member that
  // is not set (its storage then belongs to another member). A field that is not a lazy
  // message field ends the process.
  const internal::LazyField* GetLazyField(const Message& message,
                                          const FieldDescriptor* field) const;
  // Whether a serialiser may write the field from its parsed message instead of the bytes it
  // holds: only a lazy field or lazy extension whose message would write differently says no.
  bool IsEagerSerializeSafe(const Message& message, const FieldDescriptor* field) const;

#define KVTX_REFLECTION_SCALAR(Name, Type)                                                         \
  Type Get##Name(const Message& message, const FieldDescriptor* field) const;                      \
  void Set##Name(Message* message, const FieldDescriptor* field, Type value) const;                \
  Type GetRepeated##Name(const Message& message, const FieldDescriptor* field, int index) const;   \
  void SetRepeated##Name(Message* message, const FieldDescriptor* field, int index, Type value)    \
      const;                                                                                       \
  void Add##Name(Message* message, const FieldDescriptor* field, Type value) const;
  KVTX_REFLECTION_SCALAR(Int32, int32_t)
  KVTX_REFLECTION_SCALAR(Int64, int64_t)
  KVTX_REFLECTION_SCALAR(UInt32, uint32_t)
  KVTX_REFLECTION_SCALAR(UInt64, uint64_t)
  KVTX_REFLECTION_SCALAR(Float, float)
  KVTX_REFLECTION_SCALAR(Double, double)
  KVTX_REFLECTION_SCALAR(Bool, bool)
#undef KVTX_REFLECTION_SCALAR

  std::string GetString(const Message& message, const FieldDescriptor* field) const;
  // The stored string itself where the storage holds one, else `scratch` filled with it.
  const std::string& GetStringReference(const Message& message, const FieldDescriptor* field,
                                        std::string* scratch) const;
  void SetString(Message* message, const FieldDescriptor* field, std::string value) const;
  // A cord field shares the cord's bytes; other storage copies them.
  void SetString(Message* message, const FieldDescriptor* field,
                 const KVTx_corex::Cord& value) const;
  // The value as a cord: a cord field's own (shared), else a copy.
  KVTx_corex::Cord GetCord(const Message& message, const FieldDescriptor* field) const;
  std::string GetRepeatedString(const Message& message, const FieldDescriptor* field,
                                int index) const;
  // The element itself where the storage holds a std::string, else `scratch` filled with it.
  const std::string& GetRepeatedStringReference(const Message& message,
                                                const FieldDescriptor* field, int index,
                                                std::string* scratch) const;
  void SetRepeatedString(Message* message, const FieldDescriptor* field, int index,
                         std::string value) const;
  void KVTx_AddString(Message* message, const FieldDescriptor* field, std::string value) const;

  int GetEnumValue(const Message& message, const FieldDescriptor* field) const;
  const EnumValueDescriptor* GetEnum(const Message& message, const FieldDescriptor* field) const;
  // On a closed enum a number that names no value goes to the unknown fields as a varint; the
  // field stays as it was.
  void SetEnumValue(Message* message, const FieldDescriptor* field, int value) const;
  void SetEnum(Message* message, const FieldDescriptor* field,
               const EnumValueDescriptor* value) const;
  int GetRepeatedEnumValue(const Message& message, const FieldDescriptor* field, int index) const;
  // By value descriptor; a value of another enum type ends the process with a report. An
  // open enum's unknown number reads as a placeholder value.
  const EnumValueDescriptor* GetRepeatedEnum(const Message& message, const FieldDescriptor* field,
                                             int index) const;
  void SetRepeatedEnum(Message* message, const FieldDescriptor* field, int index,
                       const EnumValueDescriptor* value) const;
  void AddEnum(Message* message, const FieldDescriptor* field,
               const EnumValueDescriptor* value) const;
  void SetRepeatedEnumValue(Message* message, const FieldDescriptor* field, int index,
                            int value) const;
  void AddEnumValue(Message* message, const FieldDescriptor* field, int value) const;

  // The prototype's instance when the field is unset.
  const Message& GetMessage(const Message& message, const FieldDescriptor* field,
                            MessageFactory* factory = nullptr) const;
  Message* MutableMessage(Message* message, const FieldDescriptor* field,
                          MessageFactory* factory = nullptr) const;
  // Takes ownership of `sub` (null clears the field); one from another arena is copied.
  void SetAllocatedMessage(Message* message, Message* sub, const FieldDescriptor* field) const;
  // The caller owns the result, a heap object even when the message lives on an arena; null
  // when the field is unset.
  Message* ReleaseMessage(Message* message, const FieldDescriptor* field,
                          MessageFactory* factory = nullptr) const;
  const Message& GetRepeatedMessage(const Message& message, const FieldDescriptor* field,
                                    int index) const;
  Message* MutableRepeatedMessage(Message* message, const FieldDescriptor* field, int index) const;
  Message* AddMessage(Message* message, const FieldDescriptor* field,
                      MessageFactory* factory = nullptr) const;

  // The sub-message is adopted as is: the caller guarantees it may be owned by `message` (the
  // same arena, or both on the heap).
  void UnsafeArenaSetAllocatedMessage(Message* message, Message* sub,
                                      const FieldDescriptor* field) const;
  // The stored object itself, even on an arena; null when the field is unset.
  Message* UnsafeArenaReleaseMessage(Message* message, const FieldDescriptor* field,
                                     MessageFactory* factory = nullptr) const;
  // Takes ownership of `sub`; one from another arena is copied, a heap one given to an arena
  // message is handed to the arena.
  void AddAllocatedMessage(Message* message, const FieldDescriptor* field, Message* sub) const;
  void UnsafeArenaAddAllocatedMessage(Message* message, const FieldDescriptor* field,
                                      Message* sub) const;
  // Drops the last element of a repeated field of any type; a message, string or piece element
  // is cleared and kept for reuse. The field must not be empty.
  void RemoveLast(Message* message, const FieldDescriptor* field) const;
  // Detaches the last element of a repeated message field; the caller owns it (a heap copy when
  // the message is on an arena). The field must not be empty.
  [[nodiscard]] Message* ReleaseLast(Message* message, const FieldDescriptor* field) const;
  // The element itself, even on an arena.
  Message* UnsafeArenaReleaseLast(Message* message, const FieldDescriptor* field) const;

  // Where a string view of a cord field points when the cord is not one flat piece. A view
  // stays valid until the scratch space is used again or destroyed.
  class ScratchSpace {
   public:
    ScratchSpace() = default;
    ScratchSpace(const ScratchSpace&) = delete;
    ScratchSpace& operator=(const ScratchSpace&) = delete;
    std::string_view CopyFromCord(const KVTx_corex::Cord& cord);

   private:
    friend class Reflection;
    std::string_view Keep(std::string&& value);
    std::unique_ptr<std::string> buffer_;
  };
  // The value without copying where the storage allows: a cord goes through `scratch`.
  std::string_view GetStringView(const Message& message, const FieldDescriptor* field,
                                 ScratchSpace& scratch) const;
  std::string_view GetRepeatedStringView(const Message& message, const FieldDescriptor* field,
                                         int index, ScratchSpace& scratch) const;
  // Views without a scratch space: a cord field, which may need one, ends the process.
  std::string_view GetStringView(const Message& message, const FieldDescriptor* field) const;
  std::string_view GetRepeatedStringView(const Message& message, const FieldDescriptor* field,
                                         int index) const;
  // Repeated string elements as cords, whatever their storage: a cord element is shared.
  KVTx_corex::Cord GetRepeatedCord(const Message& message, const FieldDescriptor* field,
                                   int index) const;
  void SetRepeatedStringFromCord(Message* message, const FieldDescriptor* field, int index,
                                 const KVTx_corex::Cord& value) const;
  void AddStringFromCord(Message* message, const FieldDescriptor* field,
                         const KVTx_corex::Cord& value) const;

  // How a string field is stored, by its string type: a std::string (repeated, a
  // RepeatedPtrField of them), a Cord (repeated, a RepeatedField of Cord) or a StringPieceField
  // (repeated, a RepeatedPtrField of them). Extensions keep theirs in the extension set.
  // StorageOf also knows the layout: a singular plain string that the class holds in place
  // (InlinedStringField) is kInlined, one it holds in one compact word (MicroString) kMicro.
  enum class StringStorage : uint8_t { kString, kCord, kPiece, kInlined, kMicro };
  static StringStorage StringStorageOf(const FieldDescriptor* field);
  StringStorage StorageOf(const FieldDescriptor* field) const;

  // ----- Map fields (messages/full/map_field.h). A field that is not a map field ends the process
  // with a report. Keys must be of the type of the entry's key field.
  bool ContainsMapKey(const Message& message, const FieldDescriptor* field,
                      const MapKey& key) const;
  // True when the key was inserted; `value` points at the stored value either way.
  bool InsertOrLookupMapValue(Message* message, const FieldDescriptor* field, const MapKey& key,
                              MapValueRef* value) const;
  bool LookupMapValue(const Message& message, const FieldDescriptor* field, const MapKey& key,
                      MapValueConstRef* value) const;
  bool DeleteMapValue(Message* message, const FieldDescriptor* field, const MapKey& key) const;
  MapIterator MapBegin(Message* message, const FieldDescriptor* field) const;
  MapIterator MapEnd(Message* message, const FieldDescriptor* field) const;
  ConstMapIterator ConstMapBegin(const Message* message, const FieldDescriptor* field) const;
  ConstMapIterator ConstMapEnd(const Message* message, const FieldDescriptor* field) const;
  int MapSize(const Message& message, const FieldDescriptor* field) const;
  // The field's MapFieldBase, not brought up to date.
  internal::MapFieldBase* MutableMapData(Message* message, const FieldDescriptor* field) const;
  const internal::MapFieldBase* GetMapData(const Message& message,
                                           const FieldDescriptor* field) const;
  // The map of a map field, brought up to date with its repeated view; the mutable one marks the
  // repeated view stale.
  const internal::UntypedMapBase& GetMapStorage(const Message& message,
                                                const FieldDescriptor* field) const;
  internal::UntypedMapBase* MutableMapStorage(Message* message, const FieldDescriptor* field) const;

  // ----- Typed views of repeated fields (messages/full/reflection_repeated_field.h, which defines
  // the two templates). A view whose T does not match the field ends the process with a report.
  template <typename T>
  RepeatedFieldRef<T> GetRepeatedFieldRef(const Message& message,
                                          const FieldDescriptor* field) const;
  template <typename T>
  MutableRepeatedFieldRef<T> GetMutableRepeatedFieldRef(Message* message,
                                                        const FieldDescriptor* field) const;
  // The accessor for the container kind of a repeated field.
  const internal::RepeatedFieldAccessor* RepeatedFieldAccessor(const FieldDescriptor* field) const;
  // The container of a repeated field, checked against the view's value type (a
  // FieldDescriptor::CppType; int32 also fits an enum field) and, when given, its message type.
  // An absent repeated extension reads as an empty container; writing creates it.
  const void* RepeatedFieldData(const Message& message, const FieldDescriptor* field, int cpp_type,
                                const Descriptor* message_type) const;
  void* RepeatedFieldData(Message* message, const FieldDescriptor* field, int cpp_type,
                          const Descriptor* message_type) const;

  // The container of a repeated field as stored, after the accessors' checks, and checked
  // against a legacy ctype (0 string, 1 cord, 2 string piece; -1 for no check) and, when given,
  // the message type. A map field gives its repeated view; an absent repeated extension reads
  // as an empty container, and writing creates it.
  const void* GetRawRepeatedField(const Message& message, const FieldDescriptor* field,
                                  int cpp_type, int ctype, const Descriptor* message_type) const;
  void* MutableRawRepeatedField(Message* message, const FieldDescriptor* field, int cpp_type,
                                int ctype, const Descriptor* message_type) const;
  // The raw views of a string field: plain strings when `is_string`, else string pieces.
  const void* GetRawRepeatedString(const Message& message, const FieldDescriptor* field,
                                   bool is_string) const;
  void* MutableRawRepeatedString(Message* message, const FieldDescriptor* field,
                                 bool is_string) const;

  // The set fields in field-number order, extensions among them: singular fields that
  // HasField reports, repeated fields with elements, and every field of a map entry.
  void ListFields(const Message& message, std::vector<const FieldDescriptor*>* output) const;
  // The numbers of the set extensions, ascending.
  void ListExtensions(const Message& message, std::vector<int>* output) const;
  // Clears `root`, having gathered the memory blocks of the arena-held tree under it (nothing is
  // walked for a heap root; the walk stops at the first heap sub-message). There is no memory
  // checker here to mark the blocks with, so they are only gathered.
  void MaybePoisonAfterClear(Message& root) const;
  // The storage of a field where the layout record places it, for the operations that work on
  // containers whole (the wire format, merging).
  const void* GetRawStorage(const Message& message, const FieldDescriptor* field) const;
  void* MutableRawStorage(Message* message, const FieldDescriptor* field) const;
  // Null when the type has no extension set.
  const internal::ExtensionSet* GetExtensionSet(const Message& message) const;
  internal::ExtensionSet* MutableExtensionSet(Message* message) const;

  // Exchanges the whole contents of two messages of this type. Across arenas the values are
  // copied, so nothing one arena owns is referenced from the other message.
  void Swap(Message* message1, Message* message2) const;
  // The same without copying: both messages must live on one arena (or both on the heap).
  void UnsafeArenaSwap(Message* lhs, Message* rhs) const;
  // Exchanges the listed fields (a oneof once, however many of its members are listed).
  void SwapFields(Message* message1, Message* message2,
                  const std::vector<const FieldDescriptor*>& fields) const;
  // The same without copying, for two messages on one arena (two names for one operation).
  void UnsafeShallowSwapFields(Message* message1, Message* message2,
                               const std::vector<const FieldDescriptor*>& fields) const;
  void UnsafeArenaSwapFields(Message* message1, Message* message2,
                             const std::vector<const FieldDescriptor*>& fields) const;
  // Exchanges two elements of one repeated field.
  void SwapElements(Message* message, const FieldDescriptor* field, int index1, int index2) const;
  // Bytes the message uses, itself and everything it owns.
  size_t SpaceUsedLong(const Message& message) const;

  // Calls fn(field) for each present field of the type's own (no extensions), in number order,
  // without allocating: what the wire format walks for every message.
  template <typename Fn>
  void ForEachPresentField(const Message& message, Fn&& fn) const {
    const bool whole = map_entry_;
    for (int i = 0; i < field_count_; ++i) {
      const FieldDescriptor* const field = fields_by_number_[i];
      if (whole ||
          (IsRepeatedField(field) ? FieldSize(message, field) > 0 : HasField(message, field))) {
        fn(field);
      }
    }
  }

  // Lazy message fields: kept as their bytes until read, either verified as they are kept
  // (`lazy`, or marked so by the layout) or not (`unverified_lazy`). All false for fields that
  // are not singular messages.
  bool IsLazilyVerifiedLazyField(const FieldDescriptor* field) const;
  bool IsEagerlyVerifiedLazyField(const FieldDescriptor* field) const;
  bool IsLazyField(const FieldDescriptor* field) const;
  // An extension the message's extension set holds in lazy form.
  bool IsLazyExtension(const Message& message, const FieldDescriptor* field) const;
  // The parse table's lazy style of a field: 512 (verified while kept), 1024 (not verified)
  // or 0 (parsed at once).
  uint32_t GetLazyStyle(const FieldDescriptor* field) const;

  // The parse table of the type, written on first use from the layout and kept for the
  // reflection's life.
  const internal::TcParseTableBase* GetTcParseTable() const;
  // A new table, owned by the caller (free it with ::operator delete).
  const internal::TcParseTableBase* CreateTcParseTable() const;
  // The wire format's plan of the type's fields for writing and sizing, made on first use and
  // kept for the reflection's life.
  const internal::WritePlan* GetWritePlan() const;

 private:
  template <bool unsafe>
  void SwapFieldsImpl(Message* message1, Message* message2,
                      const std::vector<const FieldDescriptor*>& fields) const;
  template <bool unsafe>
  void SwapFieldValue(Message* lhs, Message* rhs, const FieldDescriptor* field) const;
  template <bool unsafe>
  void SwapOneofField(Message* lhs, Message* rhs, const OneofDescriptor* oneof) const;
  void NaiveSwapHasBit(Message* lhs, Message* rhs, const FieldDescriptor* field) const;
  void InternalSwap(Message* lhs, Message* rhs) const;

  // The storage the layout record places a field at: in the message, or in its split part. A
  // split repeated field's slot holds the container's address, which is what is returned; read
  // before its first write it is kZeroBuffer, an empty container.
  template <typename T>
  const T& GetRaw(const Message& message, const FieldDescriptor* field) const {
    const char* const base = reinterpret_cast<const char*>(&message);
    const uint32_t offset = schema_.GetFieldOffset(field);
    if (!schema_.IsSplit(field)) return *reinterpret_cast<const T*>(base + offset);
    const char* const split =
        *reinterpret_cast<const char* const*>(base + schema_.split_offset) + offset;
    if (internal::SplitFieldHasExtraIndirection(field)) {
      return **reinterpret_cast<const T* const*>(split);
    }
    return *reinterpret_cast<const T*>(split);
  }
  // For writing; a split field first gets the message its own split part.
  template <typename T>
  T* MutableRaw(Message* message, const FieldDescriptor* field) const {
    if (schema_.IsSplit(field)) return static_cast<T*>(MutableRawSplitImpl(message, field));
    return reinterpret_cast<T*>(reinterpret_cast<char*>(message) + schema_.GetFieldOffset(field));
  }
  // Marks the field present, then its storage for writing: a oneof member becomes the set
  // member (the caller has cleared the one before), any other field gets its has-bit.
  template <typename T>
  T* MutableField(Message* message, const FieldDescriptor* field) const {
    MarkPresent(message, field);
    return MutableRaw<T>(message, field);
  }
  // A split field's storage for writing; a repeated one that was never written gets its
  // container (on the message's arena, or the heap).
  void* MutableRawSplitImpl(Message* message, const FieldDescriptor* field) const;
  // Gives a message that still shares the default instance's split part a copy of its own.
  void PrepareSplitMessageForWrite(Message* message) const;
  template <typename T>
  T GetSingular(const Message& message, const FieldDescriptor* field, T default_value) const;
  template <typename T>
  void SetSingular(Message* message, const FieldDescriptor* field, T value) const;
  template <typename T>
  void AddRepeated(Message* message, const FieldDescriptor* field, T value) const;
  template <typename T>
  T GetRepeatedValue(const Message& message, const FieldDescriptor* field, int index) const;
  template <typename T>
  void SetRepeatedValue(Message* message, const FieldDescriptor* field, int index, T value) const;
  // The has-bit words; bit i of word i / 32 is has-bit i.
  const uint32_t* GetHasBits(const Message& message) const;
  uint32_t* MutableHasBits(Message* message) const;
  // Whether the field's has-bit is set; false for a field without one.
  bool HasBit(const Message& message, const FieldDescriptor* field) const;
  // Nothing for a field without a has-bit.
  void SetHasBit(Message* message, const FieldDescriptor* field) const;
  void ClearHasBit(Message* message, const FieldDescriptor* field) const;
  // Presence of a field outside extensions, oneofs and weak fields.
  bool HasFieldWithHasbits(const Message& message, const FieldDescriptor* field) const;
  // With has-bit `index` of `has_bits` set, a field with explicit presence (or of a map entry)
  // is present; one with implicit presence only when its value is not the empty one.
  bool IsFieldPresentGivenHasbits(const Message& message, const FieldDescriptor* field,
                                  const uint32_t* has_bits, uint32_t index) const;
  // A value other than the empty one (elements, for a repeated field). -0.0 is such a value.
  bool IsImplicitPresenceFieldNonEmpty(const Message& message, const FieldDescriptor* field) const;
  // The number of the oneof's set member, 0 for none.
  uint32_t GetOneofCase(const Message& message, const OneofDescriptor* oneof) const;
  // Clears the field's oneof when the field is its set member.
  void ClearOneofField(Message* message, const FieldDescriptor* field) const;
  // FieldSize without its checks.
  int RepeatedSize(const Message& message, const FieldDescriptor* field) const;
  static bool IsRepeatedField(const FieldDescriptor* field);
  // Clears the oneof when another member is set and makes `field` the set member.
  void SwitchOneof(Message* message, const FieldDescriptor* field) const;
  // Marks the field present: its oneof case or its has-bit.
  void MarkPresent(Message* message, const FieldDescriptor* field) const;
  bool InRealOneofUnset(const Message& message, const FieldDescriptor* field) const;
  // Resets a singular field to its default; a sub-message is cleared in place and kept.
  void ClearSingular(Message* message, const FieldDescriptor* field) const;
  // Empties a singular message field before another object takes its place: a oneof is
  // cleared, and a plain field's sub-message goes (freed on a heap message).
  void DropSubMessage(Message* message, const FieldDescriptor* field) const;
  // The prototype of a message field's type from `factory` (null: the reflection's own).
  const Message* GetDefaultMessageInstance(const FieldDescriptor* field,
                                           MessageFactory* factory = nullptr) const;
  // The elements of a repeated message field; a map field's repeated view.
  const internal::RepeatedPtrFieldBase& RepeatedMessages(const Message& message,
                                                         const FieldDescriptor* field) const;
  internal::RepeatedPtrFieldBase* MutableRepeatedMessages(Message* message,
                                                          const FieldDescriptor* field) const;
  void CheckMap(const char* method, const FieldDescriptor* field) const;
  // Gives a map field made without an entry prototype (a compiled class's) the prototype of its
  // entry type, which the repeated view and message values are made from.
  void SupplyEntryPrototype(const Message& message, const FieldDescriptor* field,
                            const internal::MapFieldBase& map) const;
  // Bytes a set singular string field owns beyond the message object.
  size_t StringSpaceUsed(const Message& message, const FieldDescriptor* field) const;

  // A singular cord or view: in place, or behind the pointer of a oneof member.
  template <typename T>
  const T& GetStringStorage(const Message& message, const FieldDescriptor* field) const;
  // The same for writing: marks the field present, making a oneof member's value.
  template <typename T>
  T* MutableStringStorage(Message* message, const FieldDescriptor* field) const;
  void AddUnknownEnum(Message* message, int number, int value) const;
  // Stores a compact-string field's value: a oneof member first becomes the set member, any
  // other field gets its has-bit.
  void SetMicroString(Message* message, const FieldDescriptor* field, std::string_view value) const;
  // A lazy field's storage: in place, or behind the pointer of a oneof member. The mutable one
  // marks the field present, making a oneof member's field.
  const internal::LazyField& GetLazy(const Message& message, const FieldDescriptor* field) const;
  internal::LazyField* MutableLazy(Message* message, const FieldDescriptor* field) const;
  // Installs `sub`, already owned as the message is, or clears the field for null.
  void SetAllocatedLazy(Message* message, const FieldDescriptor* field, Message* sub) const;
  // Store an enum number as it is: the callers have applied the closed-enum rule.
  void SetEnumValueInternal(Message* message, const FieldDescriptor* field, int value) const;
  void SetRepeatedEnumValueInternal(Message* message, const FieldDescriptor* field, int index,
                                    int value) const;
  void AddEnumValueInternal(Message* message, const FieldDescriptor* field, int value) const;

 private:
  const Descriptor* const descriptor_;
  const internal::ReflectionSchema schema_;
  const DescriptorPool* const descriptor_pool_;
  MessageFactory* const message_factory_;
  int last_non_weak_field_index_ = -1;
  // The reflection factory's prototype of each message field's type, filled on first use so
  // that making sub-messages takes no factory lookup (and no factory lock) afterwards.
  std::unique_ptr<std::atomic<const Message*>[]> sub_prototypes_;
  // The type's fields sorted by number.
  std::unique_ptr<const FieldDescriptor*[]> fields_by_number_;
  int field_count_ = 0;
  // A map entry is written whole: key and value even when they hold their defaults.
  bool map_entry_ = false;
  mutable std::atomic<const internal::TcParseTableBase*> tcparse_table_{nullptr};
  mutable KVTx_corex::once_flag tcparse_once_;
  mutable std::atomic<const internal::WritePlan*> write_plan_{nullptr};
  mutable KVTx_corex::once_flag write_plan_once_;
};

// Finds the prototype of a message type.
class MessageFactory {
 public:
  MessageFactory() = default;
  MessageFactory(const MessageFactory&) = delete;
  MessageFactory& operator=(const MessageFactory&) = delete;
  virtual ~MessageFactory();
  // Null when the factory has no prototype for the type.
  virtual const Message* GetPrototype(const Descriptor* type) = 0;

  // The one factory of the compiled classes, created on first use and never destroyed.
  static MessageFactory* generated_factory();
  // The compiled prototype of a type of the generated pool; null for any other pool, for a
  // file that was never registered and for a type without a compiled class.
  static const Message* TryGetGeneratedPrototype(const Descriptor* type);

  static void InternalRegisterGeneratedFile(const internal::DescriptorTable* table);
  // The caller holds the factory's registry lock (as metadata registration does).
  static void InternalRegisterGeneratedMessage(const Descriptor* descriptor,
                                               const Message* prototype);
  static bool InternalIsGeneratedFileRegistered(std::string_view file_name);
  // Registers the prototypes of every registered file the generated pool has not loaded.
  static void InternalRegisterAllDescriptors();
};

}  // namespace KVTx_proto2

namespace KVTx_proto2::internal {

// The container of a full message's unknown fields: on the message's arena when it has one
// (no destructor registered: the set's storage is the arena's too), else on the heap.
template <>
UnknownFieldSet* InternalMetadata::mutable_unknown_fields_slow<UnknownFieldSet>();
template <>
void InternalMetadata::DoClear<UnknownFieldSet>();
template <>
void InternalMetadata::DoMergeFrom<UnknownFieldSet>(const UnknownFieldSet& other);
template <>
void InternalMetadata::DoSwap<UnknownFieldSet>(UnknownFieldSet* other);
template <>
void InternalMetadata::DeleteOutOfLineHelper<UnknownFieldSet>();

}  // namespace KVTx_proto2::internal
