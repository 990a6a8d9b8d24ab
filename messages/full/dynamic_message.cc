/*
 * Creates messages whose type is known only at run time, from a Descriptor. The first request for
 * a type builds a TypeInfo under the factory's lock: it lays the fields out in one memory block,
 * records the constructor's steps, then makes the prototype, the reflection and the links to other
 * prototypes. Messages of that type share the TypeInfo: NewImpl zero-fills a block, SharedCtor
 * runs the steps, and the destructor walks the same offsets. FieldSpace, InitSteps, SharedCtor and
 * the destructor must therefore agree on what each slot holds, and the factory must outlive its
 * messages.
 */
#include "messages/full/dynamic_message.h"

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arena_cleanup.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/map_field.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/weak_field_map.h"
#include "messages/full/wire_format.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/lazy_field.h"
#include "messages/map.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace KVTx_proto2 {
namespace {

using TypeInfo = DynamicMessageFactory::TypeInfo;
using TypeKind = internal::UntypedMapBase::TypeKind;

// Marks a field without a has-bit in has_bit_indices. The array is filled with this value first,
// and only fields that take a bit overwrite it.
constexpr uint32_t kNoHasBit = 0xFFFFFFFFu;
// The offset word of a weak field, which has no slot: it lives in the weak-field map.
constexpr uint32_t kWeakFieldOffset = 0x40000000u;

bool IsWeak(const FieldDescriptor* field) {
  return field->options().weak();
}

// A singular message field kept as its bytes until read; held as a LazyField.
bool IsLazy(const FieldDescriptor* field) {
  return field->type() == FieldDescriptor::TYPE_MESSAGE && !field->is_repeated() &&
         (field->options().lazy() || field->options().unverified_lazy());
}

constexpr size_t RoundUp(size_t n, size_t align) {
  // Works only for an alignment that is a power of two. RoundUp(44, 8) is 51 with its low three
  // bits cleared, 48, and a value already aligned stays as it is.
  return (n + align - 1) & ~(align - 1);
}

// A field's storage in a dynamic message: its size, which is also its alignment.
size_t FieldSpace(const FieldDescriptor* field) {
  // Maps come first because a map field is also a repeated message field and would otherwise get
  // the size of a plain repeated one.
  if (field->is_map()) return sizeof(internal::MapFieldBase);
  const bool string = field->cpp_type() == FieldDescriptor::CPPTYPE_STRING;
  const Reflection::StringStorage storage =
      string ? Reflection::StringStorageOf(field) : Reflection::StringStorage::kString;
  if (field->is_repeated()) {
    if (storage == Reflection::StringStorage::kCord) return sizeof(RepeatedField<KVTx_corex::Cord>);
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return sizeof(internal::RepeatedPtrFieldBase);
    default:
      // One size serves all scalar element types, so this relies on RepeatedField having the same
      // object size for bool, 32-bit and 64-bit elements; SharedCtor constructs the matching type
      // in the slot.
      return sizeof(RepeatedField<int32_t>);
    }
  }
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_BOOL:
    return sizeof(bool);
  case FieldDescriptor::CPPTYPE_INT32:
  case FieldDescriptor::CPPTYPE_UINT32:
  case FieldDescriptor::CPPTYPE_FLOAT:
  case FieldDescriptor::CPPTYPE_ENUM:
    return sizeof(int32_t);
  case FieldDescriptor::CPPTYPE_STRING:
    switch (storage) {
    case Reflection::StringStorage::kCord:
      return sizeof(KVTx_corex::Cord);
    case Reflection::StringStorage::kPiece:
      return sizeof(internal::StringPieceField);
    case Reflection::StringStorage::kInlined:  // never in a dynamic layout
    case Reflection::StringStorage::kMicro:
    case Reflection::StringStorage::kString:
      break;
    }
    return sizeof(internal::ArenaStringPtr);
  case FieldDescriptor::CPPTYPE_MESSAGE:
    // A lazy field sits in its slot as an object, any other message as a pointer. This size is for
    // fields outside oneofs; a lazy oneof member is reached through a pointer.
    return IsLazy(field) ? sizeof(internal::LazyField) : sizeof(Message*);
  default:
    return sizeof(int64_t);
  }
}

size_t FieldAlign(const FieldDescriptor* field) {
  const size_t space = FieldSpace(field);
  // Containers and strings can be larger than 8 bytes, but their members need no more than 8-byte
  // alignment. A 4-byte value keeps its own size as alignment.
  return space >= 8 ? 8 : space;
}

// The map code needs only the storage form of a key or value, so signed and unsigned integers
// share a kind and an enum counts as a 32-bit integer: map<int32, SomeEnum> is kU32 on both sides.
TypeKind CppTypeToTypeKind(FieldDescriptor::CppType type) {
  switch (type) {
  case FieldDescriptor::CPPTYPE_BOOL:
    return TypeKind::kBool;
  case FieldDescriptor::CPPTYPE_INT32:
  case FieldDescriptor::CPPTYPE_UINT32:
  case FieldDescriptor::CPPTYPE_ENUM:
    return TypeKind::kU32;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
    return TypeKind::kU64;
  case FieldDescriptor::CPPTYPE_FLOAT:
    return TypeKind::kFloat;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    return TypeKind::kDouble;
  case FieldDescriptor::CPPTYPE_STRING:
    return TypeKind::kString;
  default:
    return TypeKind::kMessage;
  }
}

template <typename T>
uint64_t Bits(T value) {
  // Starting from zero keeps the bytes beyond a narrow value clear. On a little-endian machine
  // int32 -1 gives 0x00000000FFFFFFFF, without sign extension, and float 1.0 gives 0x3F800000.
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(value));
  return bits;
}

// The constructor's work on each slot outside oneofs; a message or zero default needs none
// beyond the zero fill.
std::vector<DynamicMessageFactory::TypeInfo::InitStep> InitSteps(const Descriptor* type,
                                                                 const uint32_t* offsets) {
  using Step = DynamicMessageFactory::TypeInfo::InitStep;
  std::vector<Step> steps;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    // Oneof members share a slot that means nothing until the case word names one of them, and
    // their offsets are not filled in yet when this runs. A weak field has no slot at all.
    if (field->real_containing_oneof() || IsWeak(field)) continue;
    const uint32_t offset = offsets[i] & ~uint32_t{3};
    if (field->is_map()) {
      // For a map the step carries the field's index instead of a value, so that SharedCtor can
      // get back to the descriptor for the key and value types.
      steps.push_back({Step::kMap, offset, static_cast<uint64_t>(i)});
      continue;
    }
    const Reflection::StringStorage storage = field->cpp_type() == FieldDescriptor::CPPTYPE_STRING
                                                  ? Reflection::StringStorageOf(field)
                                                  : Reflection::StringStorage::kString;
    const uint64_t index = static_cast<uint64_t>(i);
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        steps.push_back(
            {storage == Reflection::StringStorage::kCord ? Step::kRepeatedCord : Step::kRepeatedPtr,
             offset, 0});
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        steps.push_back({Step::kRepeatedPtr, offset, 0});
        break;
      case FieldDescriptor::CPPTYPE_INT64:
      case FieldDescriptor::CPPTYPE_UINT64:
      case FieldDescriptor::CPPTYPE_DOUBLE:
        steps.push_back({Step::kRepeated64, offset, 0});
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        steps.push_back({Step::kRepeated8, offset, 0});
        break;
      // Takes the remaining 4-byte element types: int32, uint32, float and enum.
      default:
        steps.push_back({Step::kRepeated32, offset, 0});
        break;
      }
      continue;
    }
    // Begins as a 32-bit step, the form for int32, uint32, float and enum, which fill in only the
    // bits. The wider, narrower and string cases replace the whole step.
    Step step{Step::kBits32, offset, 0};
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      step.bits = Bits(field->default_value_int32());
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      step = {Step::kBits64, offset, Bits(field->default_value_int64())};
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      step.bits = Bits(field->default_value_uint32());
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      step = {Step::kBits64, offset, Bits(field->default_value_uint64())};
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      step.bits = Bits(field->default_value_float());
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      step = {Step::kBits64, offset, Bits(field->default_value_double())};
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      step = {Step::kBits8, offset, field->default_value_bool() ? 1u : 0u};
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      step.bits = Bits(field->default_value_enum()->number());
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      // The step holds the field's index, not the default itself; the cord and piece steps use it
      // to look up the default text.
      step = {storage == Reflection::StringStorage::kCord    ? Step::kCord
              : storage == Reflection::StringStorage::kPiece ? Step::kPiece
                                                             : Step::kString,
              offset, index};
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Leaves the switch and goes on to the next field without a step: the zero fill already
      // makes the slot a null pointer or a cleared lazy field.
      continue;
    }
    // The zero fill already holds a zero default.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING && step.bits == 0) continue;
    steps.push_back(step);
  }
  return steps;
}

// A map entry's implicit-presence fields take no has-bit: entries are written whole.
bool TakesHasBit(const FieldDescriptor* field) {
  // Presence wins over the map-entry rule: an entry field that tracks presence still gets its bit.
  return internal::cpp::HasHasbitWithoutProfile(field) &&
         (field->has_presence() || !field->containing_type()->options().map_entry());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The factory

DynamicMessageFactory::DynamicMessageFactory() : pool_(nullptr) {
  internal::InstallFullRuntimeHandlersOnce();
}

// The given pool is handed to each type's reflection. With a null pool, the type's own pool is
// used instead.
DynamicMessageFactory::DynamicMessageFactory(const DescriptorPool* pool) : pool_(pool) {
  internal::InstallFullRuntimeHandlersOnce();
}

DynamicMessageFactory::~DynamicMessageFactory() {
  KVTx_corex::MutexLock lock(&lock_);
  // Deleting a TypeInfo also deletes its prototype. The destructors of messages still alive would
  // read freed offsets, so they have to be gone before this. The order among types is free, as
  // prototypes do not delete the prototypes they point to.
  for (auto& [type, info] : cache_) delete info;
}

TypeInfo::~TypeInfo() {
  // The prototype's destructor reads the offsets: it goes first.
  delete prototype;
  // The reflection was given raw pointers to the offset and has-bit arrays, so it goes before they
  // are overwritten and freed.
  reflection.reset();
  const int fields = type() != nullptr ? type()->field_count() : 0;
  if (offsets != nullptr) std::memset(offsets.get(), 0xCD, fields * sizeof(uint32_t));
  if (has_bit_indices != nullptr) {
    std::memset(has_bit_indices.get(), 0xCD, fields * sizeof(uint32_t));
  }
}

const Message* DynamicMessageFactory::GetPrototype(const Descriptor* type) {
  KVTX_PROTO_CHECK(type != nullptr, "type != nullptr");
  // The lock is held for the whole build, including the types the build reaches by recursion. Code
  // that runs within a build has to call GetPrototypeNoLock.
  KVTx_corex::MutexLock lock(&lock_);
  return GetPrototypeNoLock(type);
}

// Only looks up: a type that has not been requested yet gives null and is not built.
const DynamicMessageFactory::TypeInfo* DynamicMessageFactory::FindTypeInfo(const Descriptor* type) {
  KVTx_corex::MutexLock lock(&lock_);
  const auto it = cache_.find(type);
  return it == cache_.end() ? nullptr : it->second;
}

const Message*
DynamicMessageFactory::GetPrototypeNoLock(const Descriptor* type) NO_THREAD_SAFETY_ANALYSIS {
  // Delegation needs both the flag and a type from the generated pool. If no compiled prototype is
  // found, the type is built dynamically like any other.
  if (delegate_to_generated_factory_ && type->file()->pool() == DescriptorPool::generated_pool()) {
    if (const Message* generated = MessageFactory::TryGetGeneratedPrototype(type)) {
      return generated;
    }
  }
  // The lookup inserts a null entry for a new type, which is how a first request is told from a
  // later one.
  TypeInfo*& slot = cache_[type];
  // During a recursive build this can return a prototype that is still being constructed or
  // linked. Its address is final, which is enough for callers that only store it.
  if (slot != nullptr) return slot->prototype;
  slot = new TypeInfo;
  // The result is read from the returned TypeInfo, not through slot: the build may add entries for
  // other types, and the reference must not be relied on after that.
  return BuildTypeInfoNoLock(type)->prototype;
}

DynamicMessageFactory::TypeInfo*
DynamicMessageFactory::BuildTypeInfoNoLock(const Descriptor* type) NO_THREAD_SAFETY_ANALYSIS {
  // The entry is in the cache before any layout work: a recursive type finds it.
  TypeInfo* const info = cache_[type];
  info->factory = this;
  info->pool = pool_ != nullptr ? pool_ : type->file()->pool();
  internal::ClassDataFull& data = info->class_data;
  data.header.is_initialized_impl = &Message::IsInitializedImpl;
  data.header.merge_impl = &Message::MergeImpl;
  data.header.cached_size_at = 0;
  data.header.lite = false;
  data.header.dynamic = true;
  data.descriptor = type;
  data.descriptor_ops = &Message::kDescriptorMethods;

  const int field_count = type->field_count();
  const int oneof_count = type->real_oneof_decl_count();
  // Holds one entry per field by index, followed by one per real oneof. Three fields and one oneof
  // give four entries, with the oneof's at index 3.
  info->offsets.reset(new uint32_t[field_count + oneof_count]);
  uint32_t* const offsets = info->offsets.get();

  // The slots follow the C++ object in the same block, so the layout starts at the object's end.
  // In order come has-bits, oneof cases, extensions, ordinary fields, oneof slots and the
  // weak-field map.
  size_t size = sizeof(DynamicMessage);

  int has_bits = 0;
  for (int i = 0; i < field_count; ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (!TakesHasBit(field)) continue;
    // The array and the offset are set only when the first field needs a bit. A type without
    // has-bits keeps a null array.
    if (info->has_bit_indices == nullptr) {
      info->has_bits_offset = static_cast<int32_t>(size);
      info->has_bit_indices.reset(new uint32_t[field_count]);
      std::fill_n(info->has_bit_indices.get(), field_count, kNoHasBit);
    }
    info->has_bit_indices[i] = static_cast<uint32_t>(has_bits++);
  }
  // Bits are packed into 32-bit words: 33 bits take (33 + 31) / 32 = 2 words, or 8 bytes. A single
  // word is padded to 8.
  if (has_bits > 0) size = RoundUp(size + 4 * ((has_bits + 31) / 32), 8);

  if (oneof_count > 0) {
    info->oneof_case_offset = static_cast<int32_t>(size);
    // Each real oneof gets a 4-byte case word holding the number of its set member, or 0 for none.
    // Three of them take 12 bytes, padded to 16.
    size = RoundUp(size + 4 * oneof_count, 8);
  }

  if (type->extension_range_count() > 0) {
    info->extensions_offset = static_cast<int32_t>(size);
    size = RoundUp(size + sizeof(internal::ExtensionSet), 8);
  }

  bool has_weak = false;
  for (int i = 0; i < field_count; ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (IsWeak(field)) {
      offsets[i] = kWeakFieldOffset;
      has_weak = true;
      continue;
    }
    if (field->real_containing_oneof()) continue;
    // Fields are placed in descriptor order, with padding where needed: after an int32 at offset
    // 40 the size is 44, so a following int64 goes to 48.
    size = RoundUp(size, FieldAlign(field));
    offsets[i] = static_cast<uint32_t>(size);
    size += FieldSpace(field);
  }

  // Has to run after the loop above, which sets the offsets it reads. Oneof members have none yet,
  // and InitSteps passes over them before reading.
  info->init_steps = InitSteps(type, offsets);

  for (int o = 0; o < oneof_count; ++o) {
    // Indexing by o works because real oneofs come before the synthetic ones, made for proto3
    // optional fields, in a type's list.
    const OneofDescriptor* const oneof = type->oneof_decl(o);
    size = RoundUp(size, 8);
    for (int j = 0; j < oneof->field_count(); ++j) {
      // All members point at the same 8 bytes. That is enough because larger values, such as cords
      // and messages, are held there as pointers.
      offsets[oneof->field(j)->index()] = static_cast<uint32_t>(size);
    }
    offsets[field_count + o] = static_cast<uint32_t>(size);
    size += 8;
  }

  if (has_weak) {
    size = RoundUp(size, 8);
    info->weak_field_map_offset = static_cast<int32_t>(size);
    size += sizeof(internal::WeakFieldMap);
  }

  // No table in the class data: the first parse asks the reflection, which plans and writes
  // one from this layout.
  data.header.parse_table = nullptr;

  // The layout is finished here, so this is the size of the block for each message of the type.
  // Anything that adds a slot has to come before this line.
  data.header.creator =
      internal::MessageCreator(&DynamicMessage::NewImpl, static_cast<uint32_t>(size));
  // The cached size is expected one pointer past the Message base, so the order of
  // DynamicMessage's members matters here.
  data.header.cached_size_at = static_cast<uint32_t>(sizeof(Message) + sizeof(void*));

  // The prototype: zero-filled heap block of exactly the type's size.
  void* const memory = ::operator new(size);
  // InitSteps leaves out zero defaults and message slots, so they hold the right value only
  // because of this fill.
  std::memset(memory, 0, size);
  // The factory's lock is already held here, so the constructor is told not to take it again.
  DynamicMessage* const prototype = new (memory) DynamicMessage(info, /*lock_factory=*/false);
  data.header.default_instance = prototype;

  // The schema refers to the prototype and the arrays without owning them; all three belong to the
  // TypeInfo. The entries are positional, so their order has to follow ReflectionSchema.
  const internal::ReflectionSchema schema = {
      prototype,
      offsets,
      info->has_bit_indices.get(),
      info->has_bits_offset,
      info->extensions_offset,
      info->oneof_case_offset,
      static_cast<int32_t>(size),
      info->weak_field_map_offset,
      nullptr,
      0,
      -1,
      -1,
  };
  // Made only now because its schema needs the finished prototype. SharedCtor therefore has to get
  // by with the descriptor and the TypeInfo.
  info->reflection = std::make_unique<Reflection>(type, schema, info->pool, this);
  data.reflection = info->reflection.get();

  // Linking comes last because it may build other types, and these may lead back to this one. A
  // message Node with a field of type Node finds its own cached prototype and points the slot at
  // itself.
  prototype->CrossLinkPrototypes();
  return info;
}

// ---------------------------------------------------------------------------------------------
// Messages

DynamicMessage::DynamicMessage(const TypeInfo* type_info, Arena* arena)
    : Message(arena), type_info_(type_info) {
  // Ordinary messages are made outside a build, so prototype lookups for map fields take the
  // factory's lock.
  SharedCtor(/*lock_factory=*/true);
}

DynamicMessage::DynamicMessage(TypeInfo* type_info, bool lock_factory)
    : Message(nullptr), type_info_(type_info) {
  // Stored before SharedCtor because a map field may ask for this same type while it is being
  // constructed. For M with a map<string, M> the lookup would otherwise return null.
  type_info->prototype = this;
  SharedCtor(lock_factory);
}

KVTx_MessageLite* DynamicMessage::NewImpl(const KVTx_MessageLite* prototype, void* memory,
                                          Arena* arena) {
  const TypeInfo* const info = static_cast<const DynamicMessage*>(prototype)->type_info_;
  // The memory may hold old bytes, and SharedCtor writes only what is not zero, so the block has
  // to be cleared first.
  std::memset(memory, 0, info->size());
  return new (memory) DynamicMessage(info, arena);
}

const internal::ClassData* DynamicMessage::GetClassData() const {
  return &type_info_->class_data.header;
}

bool DynamicMessage::is_prototype() const {
  // The answer decides whether the destructor deletes submessages. A type with no recorded
  // prototype counts as true, so nothing is deleted by mistake then.
  return type_info_->prototype == this || type_info_->prototype == nullptr;
}

// Expects zeroed memory and constructs in place whatever needs more than that. lock_factory must
// be false when the caller holds the factory's lock, as during a build, and true otherwise.
void DynamicMessage::SharedCtor(bool lock_factory) {
  const Descriptor* const type = type_info_->type();
  Arena* const arena = GetArena();
  if (type_info_->weak_field_map_offset > 0) {
    new (FieldPtr(type_info_->weak_field_map_offset)) internal::WeakFieldMap(arena);
  }
  if (type_info_->oneof_case_offset >= 0) {
    std::memset(FieldPtr(type_info_->oneof_case_offset), 0, 4 * type->real_oneof_decl_count());
  }
  if (type_info_->extensions_offset >= 0) {
    new (FieldPtr(type_info_->extensions_offset)) internal::ExtensionSet(arena);
  }
  using Step = TypeInfo::InitStep;
  for (const Step& step : type_info_->init_steps) {
    void* const slot = FieldPtr(step.offset);
    switch (step.kind) {
    case Step::kBits8:
      *static_cast<uint8_t*>(slot) = static_cast<uint8_t>(step.bits);
      break;
    case Step::kBits32:
      *static_cast<uint32_t*>(slot) = static_cast<uint32_t>(step.bits);
      break;
    case Step::kBits64:
      *static_cast<uint64_t*>(slot) = step.bits;
      break;
    case Step::kString:
      // Readers supply a non-empty default themselves.
      new (slot) internal::ArenaStringPtr();
      break;
    case Step::kRepeated8:
      new (slot) RepeatedField<bool>(arena);
      break;
    case Step::kRepeated32:
      // Stands in for uint32, float and enum elements as well; the destructor uses the same type
      // for them.
      new (slot) RepeatedField<int32_t>(arena);
      break;
    case Step::kRepeated64:
      new (slot) RepeatedField<int64_t>(arena);
      break;
    case Step::kRepeatedPtr:
      // Strings and messages share this untyped base. The element type matters only at
      // destruction, where the field is looked at again.
      new (slot) internal::RepeatedPtrFieldBase(arena);
      break;
    case Step::kCord: {
      // The arena does not run the message's destructor: it destroys the cord itself.
      const std::string& fallback =
          type->field(static_cast<int>(step.bits))->default_value_string();
      auto* const cord = new (slot) KVTx_corex::Cord(fallback);
      if (arena != nullptr) {
        arena->AddCleanup(cord, &internal::cleanup::KVTx_arena_destruct_object<KVTx_corex::Cord>);
      }
      break;
    }
    case Step::kPiece: {
      auto* const piece = new (slot) internal::StringPieceField(arena);
      const std::string& fallback =
          type->field(static_cast<int>(step.bits))->default_value_string();
      if (!fallback.empty()) piece->SetAlias(fallback.data(), fallback.size());
      break;
    }
    case Step::kRepeatedCord: {
      auto* const cords = new (slot) RepeatedField<KVTx_corex::Cord>(arena);
      // The same rule as for a single cord: on an arena only this registration gets the elements
      // destroyed.
      if (arena != nullptr) {
        arena->AddCleanup(
            cords, &internal::cleanup::KVTx_arena_destruct_object<RepeatedField<KVTx_corex::Cord>>);
      }
      break;
    }
    case Step::kMap: {
      const FieldDescriptor* const field = type->field(static_cast<int>(step.bits));
      const Descriptor* const entry = field->message_type();
      const FieldDescriptor* const value = entry->map_value();
      DynamicMessageFactory* const factory = type_info_->factory;
      const Message* value_prototype = nullptr;
      // Only message values need a prototype; for other kinds the pointer stays null.
      if (value->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        value_prototype = lock_factory ? factory->GetPrototype(value->message_type())
                                       : factory->GetPrototypeNoLock(value->message_type());
      }
      const Message* const entry_prototype =
          lock_factory ? factory->GetPrototype(entry) : factory->GetPrototypeNoLock(entry);
      // The entry's prototype may belong to a type built just now by the lookup above. The two
      // kinds and the value prototype describe to the untyped map what it stores.
      new (slot) internal::MapFieldBase(arena, entry_prototype,
                                        internal::UntypedMapBase::GetTypeInfoDynamic(
                                            CppTypeToTypeKind(entry->map_key()->cpp_type()),
                                            CppTypeToTypeKind(value->cpp_type()), value_prototype));
      break;
    }
    }
  }
}

DynamicMessage::~DynamicMessage() {
  _internal_metadata_.Delete<UnknownFieldSet>();
  const Descriptor* const type = type_info_->type();
  if (type_info_->extensions_offset >= 0) {
    static_cast<internal::ExtensionSet*>(FieldPtr(type_info_->extensions_offset))->~ExtensionSet();
  }
  // Null when the type has no real oneof. The loop reads it only for members of one, so it is not
  // dereferenced then.
  const uint32_t* const oneof_cases =
      type_info_->oneof_case_offset >= 0
          ? reinterpret_cast<const uint32_t*>(FieldPtr(type_info_->oneof_case_offset))
          : nullptr;
  if (type_info_->weak_field_map_offset > 0) {
    static_cast<internal::WeakFieldMap*>(FieldPtr(type_info_->weak_field_map_offset))->ClearAll();
  }
  const bool prototype = is_prototype();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (IsWeak(field)) continue;
    void* const slot = FieldPtr(type_info_->offsets[i] & ~uint32_t{3});
    if (field->real_containing_oneof()) {
      // Only the member named by the case word owns the slot's content. With s = 3 and n = 4 in a
      // oneof and a case of 4, the pass for s is skipped, since its slot holds an integer and not
      // a string.
      if (oneof_cases[field->containing_oneof()->index()] !=
          static_cast<uint32_t>(field->number())) {
        continue;
      }
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        switch (Reflection::StringStorageOf(field)) {
        case Reflection::StringStorage::kCord:
          // In a oneof the cord is a separate heap object behind a pointer; outside one it sits in
          // the slot and only its destructor is called.
          delete *static_cast<KVTx_corex::Cord**>(slot);
          break;
        case Reflection::StringStorage::kPiece:
          delete *static_cast<internal::StringPieceField**>(slot);
          break;
        case Reflection::StringStorage::kInlined:  // never in a dynamic layout
        case Reflection::StringStorage::kMicro:
        case Reflection::StringStorage::kString:
          static_cast<internal::ArenaStringPtr*>(slot)->Destroy();
          break;
        }
      } else if (IsLazy(field)) {
        internal::LazyField::DeleteForOneof(*static_cast<internal::LazyField**>(slot));
      } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        // Deleted even in a prototype, unlike the ordinary fields below: CrossLinkPrototypes skips
        // oneof members, so a set one is owned.
        delete *static_cast<Message**>(slot);
      }
      continue;
    }
    if (field->is_map()) {
      auto* const map = static_cast<internal::MapFieldBase*>(slot);
      if (map->raw_map().has_table()) map->raw_map().ClearTableImpl(false);
      map->~MapFieldBase();
      continue;
    }
    if (field->is_repeated()) {
      switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        switch (Reflection::StringStorageOf(field)) {
        case Reflection::StringStorage::kCord:
          static_cast<RepeatedField<KVTx_corex::Cord>*>(slot)->~RepeatedField();
          break;
        case Reflection::StringStorage::kPiece:
          static_cast<RepeatedPtrField<internal::StringPieceField>*>(slot)->~RepeatedPtrField();
          break;
        case Reflection::StringStorage::kInlined:  // never in a dynamic layout
        case Reflection::StringStorage::kMicro:
        case Reflection::StringStorage::kString:
          // The slot was constructed as the untyped base; the cast supplies the element type, so
          // that the strings themselves are destroyed.
          static_cast<RepeatedPtrField<std::string>*>(slot)->~RepeatedPtrField();
          break;
        }
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE: {
        auto* const repeated = static_cast<internal::RepeatedPtrFieldBase*>(slot);
        // Elements on an arena belong to the arena and must not be freed here.
        if (repeated->GetArena() == nullptr) repeated->DestroyProtos();
        break;
      }
      case FieldDescriptor::CPPTYPE_INT64:
      case FieldDescriptor::CPPTYPE_UINT64:
      case FieldDescriptor::CPPTYPE_DOUBLE:
        static_cast<RepeatedField<int64_t>*>(slot)->~RepeatedField();
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        static_cast<RepeatedField<bool>*>(slot)->~RepeatedField();
        break;
      default:
        static_cast<RepeatedField<int32_t>*>(slot)->~RepeatedField();
        break;
      }
      continue;
    }
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      switch (Reflection::StringStorageOf(field)) {
      case Reflection::StringStorage::kCord:
        static_cast<KVTx_corex::Cord*>(slot)->~Cord();
        break;
      case Reflection::StringStorage::kPiece:
        static_cast<internal::StringPieceField*>(slot)->~StringPieceField();
        break;
      case Reflection::StringStorage::kInlined:  // never in a dynamic layout
      case Reflection::StringStorage::kMicro:
      case Reflection::StringStorage::kString:
        static_cast<internal::ArenaStringPtr*>(slot)->Destroy();
        break;
      }
    } else if (IsLazy(field)) {
      // A prototype's lazy field stays in its zero (cleared) state.
      static_cast<internal::LazyField*>(slot)->Destroy();
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !prototype) {
      // A prototype's message slots hold other types' prototypes, which it does not own.
      delete *static_cast<Message**>(slot);
    }
  }
}

void DynamicMessage::operator delete(DynamicMessage* message, std::destroying_delete_t) {
  // A destroying delete replaces the usual sequence, so it has to call the destructor itself. The
  // size is read first because type_info_ may not be used after that call, and it is the type's
  // full block size, larger than sizeof(DynamicMessage) once there are slots.
  const size_t size = message->type_info_->size();
  message->~DynamicMessage();
  ::operator delete(static_cast<void*>(message), size);
}

void DynamicMessage::CrossLinkPrototypes() {
  // An ordinary message must not be linked: its destructor would delete the shared prototypes as
  // if they were its own.
  KVTX_PROTO_CHECK(is_prototype(), "is_prototype()");
  const Descriptor* const type = type_info_->type();
  DynamicMessageFactory* const factory = type_info_->factory;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    // Leaves only slots that hold a plain message pointer. Repeated and lazy fields keep objects
    // there, a weak field has no slot, and a pointer in a oneof's slot would be shared with the
    // other members while the case says none is set.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || field->is_repeated() ||
        field->real_containing_oneof() || IsWeak(field) || IsLazy(field)) {
      continue;
    }
    *static_cast<const Message**>(FieldPtr(type_info_->offsets[i])) =
        factory->GetPrototypeNoLock(field->message_type());
  }
}

}  // namespace KVTx_proto2
