#pragma once

// Messages of types known only by their descriptor at run time. A DynamicMessageFactory lays
// each type out once from its descriptor, builds a Reflection over that layout and hands out a
// prototype; New on the prototype makes further instances (heap or arena).
//
// Threads: GetPrototype may be called from any thread; one lock per factory serialises the
// building of types. A prototype and its type record never change once returned and may be
// read by any thread; instances follow the usual rule (no concurrent writes).
//
// Ownership: the factory owns every type record, prototype and Reflection it made. Every
// message made from its prototypes must be destroyed before the factory; one that outlives it
// reads offsets filled with 0xCD rather than reused memory.
//
// Storage: every string field is an ArenaStringPtr and every singular message field (lazy
// ones included) a plain pointer, the forms reflection reads today. Weak fields have no slot:
// the present ones live in one weak-field map at the end of the layout. Map fields are an
// untyped map whose node layout comes from the key and value kinds.

#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "messages/full/message.h"
#include "messages/generated_message_tctable_decl.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace KVTx_proto2 {

class DynamicMessage;

class DynamicMessageFactory : public MessageFactory {
 public:
  // Serves the types of any pool.
  DynamicMessageFactory();
  // Serves the types of `pool`; sub-message types are looked up by descriptor, so types of the
  // pool's underlay work too.
  explicit DynamicMessageFactory(const DescriptorPool* pool);
  ~DynamicMessageFactory() override;

  // When set, types of the generated pool that have a compiled class are answered with the
  // compiled prototype instead of a dynamic copy of the type.
  void SetDelegateToGeneratedFactory(bool enable) { delegate_to_generated_factory_ = enable; }

  // The prototype of `type`, built on first request. Ends the process on null.
  const Message* GetPrototype(const Descriptor* type) override;
  // The same; the caller holds this factory's lock (type building does).
  const Message* GetPrototypeNoLock(const Descriptor* type);

  // One per type, owned by the factory. Offsets are bytes from the start of a message.
  struct TypeInfo {
    TypeInfo() = default;
    TypeInfo(const TypeInfo&) = delete;
    TypeInfo& operator=(const TypeInfo&) = delete;
    ~TypeInfo();

    int32_t has_bits_offset = -1;
    int32_t oneof_case_offset = -1;
    int32_t extensions_offset = -1;
    DynamicMessageFactory* factory = nullptr;
    const DescriptorPool* pool = nullptr;
    // One entry per field in index order, then one per real oneof.
    std::unique_ptr<uint32_t[]> offsets;
    // What a new message's constructor does to each field slot outside oneofs, worked out once
    // from the descriptor, so that making a message reads no descriptor.
    struct InitStep {
      enum Kind : uint8_t {
        kBits8,
        kBits32,
        kBits64,
        kString,
        kRepeated8,
        kRepeated32,
        kRepeated64,
        kRepeatedPtr,
        kMap,
        kCord,
        kPiece,
        kRepeatedCord
      };
      Kind kind;
      uint32_t offset;
      uint64_t bits;  // the default value's bits; for a map, cord or view, the field's index
    };
    std::vector<InitStep> init_steps;
    // Per field, 0xFFFFFFFF for none; null when no field has a has-bit.
    std::unique_ptr<uint32_t[]> has_bit_indices;
    int32_t weak_field_map_offset = -1;
    // Set once the layout is known; the prototype is recorded before its fields are built, so
    // a type reached again while it is being built finds it.
    const DynamicMessage* prototype = nullptr;
    std::unique_ptr<const Reflection> reflection;
    internal::ClassDataFull class_data{};

    int32_t size() const { return static_cast<int32_t>(class_data.header.creator.object_size); }
    const Descriptor* type() const { return class_data.descriptor; }
  };

  // The layout record of a type this factory has built; null otherwise.
  const TypeInfo* FindTypeInfo(const Descriptor* type);

 private:
  TypeInfo* BuildTypeInfoNoLock(const Descriptor* type);

  const DescriptorPool* const pool_;
  bool delegate_to_generated_factory_ = false;
  KVTx_corex::Mutex lock_;
  KVTx_corex::flat_hash_map<const Descriptor*, TypeInfo*> cache_ GUARDED_BY(lock_);
};

class DynamicMessage final : public Message {
 public:
  using TypeInfo = DynamicMessageFactory::TypeInfo;

  // An instance on `arena` (null: the heap) over a zero-filled block of the type's size.
  DynamicMessage(const TypeInfo* type_info, Arena* arena);
  ~DynamicMessage() override;

  // The prototype of a type under construction: records itself in the type record.
  DynamicMessage(TypeInfo* type_info, bool lock_factory);

  // The message creator of every dynamic type: an instance of the prototype's type in `memory`.
  static KVTx_MessageLite* NewImpl(const KVTx_MessageLite* prototype, void* memory, Arena* arena);

  // Clear, ByteSizeLong and _InternalSerialize are the full message's, through reflection.
  const internal::ClassData* GetClassData() const override;

  // Points the prototype's plain singular message fields at their types' prototypes, so that
  // reading an unset one needs no factory lookup.
  void CrossLinkPrototypes();
  bool is_prototype() const;
  const TypeInfo* type_info() const { return type_info_; }

  // The block is exactly the type's size, which only the type record knows.
  void operator delete(DynamicMessage* message, std::destroying_delete_t);

 private:
  void SharedCtor(bool lock_factory);
  void* FieldPtr(uint32_t offset) { return reinterpret_cast<char*>(this) + offset; }

  const TypeInfo* type_info_;
  // Written through the class data's cached-size offset, which names this word.
  [[maybe_unused]] internal::CachedSize cached_size_;
};

}  // namespace KVTx_proto2
