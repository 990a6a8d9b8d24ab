/*
 * Keeps two forms of one map field in step: hash map nodes, and a repeated list of entry messages
 * for reflection. One atomic word holds either the arena pointer or, with its low bit set, a
 * pointer to the payload that carries the list, a mutex and the sync state. Readers test that
 * state, lock and test again before rebuilding a stale form; writers first refresh the form they
 * need, then mark the other stale. Key and value references carry a type tag that their typed
 * accessors check. Iterators refresh the map once in Begin and then follow its nodes.
 */
#include "messages/full/map_field.h"

#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/arena_cleanup.h"
#include "messages/check_failure.h"
#include "messages/full/message.h"

#include <cstring>
#include <new>
#include <utility>

namespace KVTx_proto2 {
namespace {

using internal::MapFieldBase;
using internal::NodeBase;
using internal::UntypedMapBase;
using MessageHandler = internal::GenericTypeHandler<KVTx_MessageLite>;
using CppType = FieldDescriptor::CppType;

[[noreturn]] void MapUsageError(std::string_view text) {
  internal::FatalLog(__FILE_NAME__, __LINE__,
                     KVTx_corex::StrCat("Protocol Buffer map usage error:\n", text));
}

// Both types index the name table, so they must be real CppType values. Callers get here only
// after type() has ruled out the unset value 0.
[[noreturn]] void TypeMismatch(const char* method, CppType expected, CppType actual) {
  MapUsageError(KVTx_corex::StrCat(method, " type does not match\n",
                                   "  Expected : ", FieldDescriptor::kCppTypeToName[expected], "\n",
                                   "  Actual   : ", FieldDescriptor::kCppTypeToName[actual]));
}

// Reads as an empty repeated field: the repeated view of an empty field never reflected upon.
alignas(16) constexpr char kZeroBuffer[sizeof(internal::RepeatedPtrFieldBase)] = {};

// An arena releases its memory without running destructors, so a string built in arena storage has
// to be registered or its own heap buffer would leak. With a null arena nothing is registered, and
// the string lives and dies with its node.
void OwnString(Arena* arena, std::string* s) {
  if (arena != nullptr) {
    arena->AddCleanup(s, &internal::cleanup::KVTx_arena_destruct_object<std::string>);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Keys and values

FieldDescriptor::CppType MapKey::type() const {
  // Zero is what type_ holds until a setter runs, so it serves as the mark of an unset key.
  if (type_ == 0) {
    MapUsageError("MapKey::type MapKey is not initialized. Call set methods to initialize MapKey.");
  }
  return type_;
}

// Goes through type() first, so an unset key is reported as uninitialized rather than as a
// mismatch. Past this check the union member being read is the one the setter wrote.
void MapKey::Check(CppType expected, const char* method) const {
  if (type() != expected) TypeMismatch(method, expected, type_);
}

int32_t MapKey::GetInt32Value() const {
  Check(FieldDescriptor::CPPTYPE_INT32, "MapKey::GetInt32Value");
  return value_.int32_value;
}
int64_t MapKey::GetInt64Value() const {
  Check(FieldDescriptor::CPPTYPE_INT64, "MapKey::GetInt64Value");
  return value_.int64_value;
}
uint32_t MapKey::GetUInt32Value() const {
  Check(FieldDescriptor::CPPTYPE_UINT32, "MapKey::GetUInt32Value");
  return value_.uint32_value;
}
uint64_t MapKey::GetUInt64Value() const {
  Check(FieldDescriptor::CPPTYPE_UINT64, "MapKey::GetUInt64Value");
  return value_.uint64_value;
}
bool MapKey::GetBoolValue() const {
  Check(FieldDescriptor::CPPTYPE_BOOL, "MapKey::GetBoolValue");
  return value_.bool_value;
}
// The view borrows characters the key does not own, so it lasts only as long as the string or map
// node behind the key.
std::string_view MapKey::GetStringValue() const {
  Check(FieldDescriptor::CPPTYPE_STRING, "MapKey::GetStringValue");
  return {value_.string_value.data, value_.string_value.size};
}

FieldDescriptor::CppType MapValueConstRef::type() const {
  // The type can be set before the reference points at a value, as SyncMapWithRepeatedFieldNoLock
  // does, so both parts are tested.
  if (type_ == 0 || data_ == nullptr) {
    MapUsageError("MapValueConstRef::type MapValueConstRef is not initialized.");
  }
  return type_;
}

// The cast from void* is unchecked, so T must be the type the node stores for `expected`; an enum,
// for instance, is stored as int. Constness covers the reference object and not the value, which
// lets the setters write through the same helper.
template <typename T>
T& MapValueConstRef::As(CppType expected, const char* method) const {
  if (type() != expected) TypeMismatch(method, expected, type_);
  return *static_cast<T*>(data_);
}

int32_t MapValueConstRef::GetInt32Value() const {
  return As<int32_t>(FieldDescriptor::CPPTYPE_INT32, "MapValueConstRef::GetInt32Value");
}
int64_t MapValueConstRef::GetInt64Value() const {
  return As<int64_t>(FieldDescriptor::CPPTYPE_INT64, "MapValueConstRef::GetInt64Value");
}
uint32_t MapValueConstRef::GetUInt32Value() const {
  return As<uint32_t>(FieldDescriptor::CPPTYPE_UINT32, "MapValueConstRef::GetUInt32Value");
}
uint64_t MapValueConstRef::GetUInt64Value() const {
  return As<uint64_t>(FieldDescriptor::CPPTYPE_UINT64, "MapValueConstRef::GetUInt64Value");
}
double MapValueConstRef::GetDoubleValue() const {
  return As<double>(FieldDescriptor::CPPTYPE_DOUBLE, "MapValueConstRef::GetDoubleValue");
}
float MapValueConstRef::GetFloatValue() const {
  return As<float>(FieldDescriptor::CPPTYPE_FLOAT, "MapValueConstRef::GetFloatValue");
}
bool MapValueConstRef::GetBoolValue() const {
  return As<bool>(FieldDescriptor::CPPTYPE_BOOL, "MapValueConstRef::GetBoolValue");
}
int MapValueConstRef::GetEnumValue() const {
  return As<int>(FieldDescriptor::CPPTYPE_ENUM, "MapValueConstRef::GetEnumValue");
}
// Views the string inside the node; assigning to the value or erasing the entry can leave the view
// dangling.
std::string_view MapValueConstRef::GetStringValue() const {
  return As<std::string>(FieldDescriptor::CPPTYPE_STRING, "MapValueConstRef::GetStringValue");
}
const Message& MapValueConstRef::GetMessageValue() const {
  return As<Message>(FieldDescriptor::CPPTYPE_MESSAGE, "MapValueConstRef::GetMessageValue");
}

// The setters write straight into the node and do not touch the field's sync state. Whoever hands
// out the reference marks the repeated view stale beforehand, as InsertOrLookupMapValue and the
// iterator's MutableValueRef do.
void MapValueRef::SetInt32Value(int32_t value) {
  As<int32_t>(FieldDescriptor::CPPTYPE_INT32, "MapValueRef::SetInt32Value") = value;
}
void MapValueRef::SetInt64Value(int64_t value) {
  As<int64_t>(FieldDescriptor::CPPTYPE_INT64, "MapValueRef::SetInt64Value") = value;
}
void MapValueRef::SetUInt32Value(uint32_t value) {
  As<uint32_t>(FieldDescriptor::CPPTYPE_UINT32, "MapValueRef::SetUInt32Value") = value;
}
void MapValueRef::SetUInt64Value(uint64_t value) {
  As<uint64_t>(FieldDescriptor::CPPTYPE_UINT64, "MapValueRef::SetUInt64Value") = value;
}
void MapValueRef::SetDoubleValue(double value) {
  As<double>(FieldDescriptor::CPPTYPE_DOUBLE, "MapValueRef::SetDoubleValue") = value;
}
void MapValueRef::SetFloatValue(float value) {
  As<float>(FieldDescriptor::CPPTYPE_FLOAT, "MapValueRef::SetFloatValue") = value;
}
void MapValueRef::SetBoolValue(bool value) {
  As<bool>(FieldDescriptor::CPPTYPE_BOOL, "MapValueRef::SetBoolValue") = value;
}
void MapValueRef::SetEnumValue(int value) {
  As<int>(FieldDescriptor::CPPTYPE_ENUM, "MapValueRef::SetEnumValue") = value;
}
void MapValueRef::SetStringValue(std::string_view value) {
  As<std::string>(FieldDescriptor::CPPTYPE_STRING, "MapValueRef::SetStringValue").assign(value);
}
Message* MapValueRef::MutableMessageValue() {
  return &As<Message>(FieldDescriptor::CPPTYPE_MESSAGE, "MapValueRef::MutableMessageValue");
}

namespace internal {

// ---------------------------------------------------------------------------------------------
// The field and its payload

struct MapFieldBase::ReflectionPayload {
  // The repeated field also keeps the arena pointer: once a payload takes over the state word,
  // arena() can find it only here.
  explicit ReflectionPayload(Arena* arena) : repeated_field(arena) {}

  RepeatedPtrField<KVTx_MessageLite> repeated_field;
  KVTx_corex::Mutex mutex;
  // Starts as kMapDirty so that the empty list of a new payload is not taken for the map's real
  // contents.
  std::atomic<uint32_t> state{kMapDirty};
};

namespace {

// The parse view finds the map right after the state word and the entry prototype.
constexpr size_t kMapOffset = sizeof(std::atomic<uintptr_t>) + sizeof(const Message*);

}  // namespace

MapFieldBase::MapFieldBase(Arena* arena, const Message* prototype,
                           UntypedMapBase::TypeInfo type_info)
    : prototype_(prototype), map_(arena, type_info) {
  // An aligned arena pointer has its low bit clear, which payload() reads as "no payload yet".
  // Null stands for the heap and reads the same way.
  state.store(reinterpret_cast<uintptr_t>(arena), std::memory_order_relaxed);
  // Fails the build if a new member or padding moves the map away from the offset that the parse
  // view relies on.
  static_assert(sizeof(MapFieldBase) == kMapOffset + sizeof(UntypedMapBase));
  KVTX_PROTO_DCHECK(&map() == &map_, "the parse view must find the map");
}

MapFieldBase::~MapFieldBase() {
  // An arena payload goes with the arena's clean-ups.
  ReflectionPayload* const p = payload();
  if (p != nullptr && p->repeated_field.GetArena() == nullptr) delete p;
}

// A payload at 0x1000 is stored as 0x1001, so an odd word means a payload and subtracting 1 gives
// its address back. The acquire load pairs with the exchange in PayloadSlow, so a thread that sees
// the pointer also sees the constructed payload.
MapFieldBase::ReflectionPayload* MapFieldBase::payload() const {
  const uintptr_t word = state.load(std::memory_order_acquire);
  return (word & 1) != 0 ? reinterpret_cast<ReflectionPayload*>(word - 1) : nullptr;
}

Arena* MapFieldBase::arena() const {
  const uintptr_t word = state.load(std::memory_order_acquire);
  if ((word & 1) != 0)
    return reinterpret_cast<ReflectionPayload*>(word - 1)->repeated_field.GetArena();
  return reinterpret_cast<Arena*>(word);
}

// Returns the payload, making it if needed without a lock. Const readers may arrive here together,
// so each builds its own candidate and a single compare-and-exchange decides which one stays.
MapFieldBase::ReflectionPayload& MapFieldBase::PayloadSlow() const {
  uintptr_t word = state.load(std::memory_order_acquire);
  if ((word & 1) != 0) return *reinterpret_cast<ReflectionPayload*>(word - 1);
  // Stored before the payload is published, so the hook is already in place when a field can first
  // have a stale map.
  sync_map_with_repeated.store(&SyncHook, std::memory_order_release);
  Arena* const arena = reinterpret_cast<Arena*>(word);
  ReflectionPayload* fresh;
  if (arena == nullptr) {
    fresh = new ReflectionPayload(nullptr);
  } else {
    fresh = ::new (arena->Allocate(sizeof(ReflectionPayload))) ReflectionPayload(arena);
    // The payload's destructor has to run for its mutex and repeated field, and the arena does
    // that only for registered objects.
    arena->AddCleanup(fresh, &cleanup::KVTx_arena_destruct_object<ReflectionPayload>);
  }
  auto& mutable_state = const_cast<std::atomic<uintptr_t>&>(state);
  // On failure the exchange loads the winner's tagged pointer into `word`, which is why the last
  // return can use `word - 1`. On success the release half publishes the finished payload.
  if (mutable_state.compare_exchange_strong(word, reinterpret_cast<uintptr_t>(fresh) + 1,
                                            std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *fresh;
  }
  // Another reader installed one first; an arena copy stays with the arena.
  if (arena == nullptr) delete fresh;
  return *reinterpret_cast<ReflectionPayload*>(word - 1);
}

// Lets the parser, which knows only the base view, refresh the map through a function pointer. The
// sync must come before the mark: it acts only on kRepeatedDirty, so marking first would drop
// edits made in the repeated view.
void MapFieldBase::SyncHook(MapFieldBaseForParse& field, bool is_mutable) {
  auto& self = static_cast<MapFieldBase&>(field);
  self.SyncMapWithRepeatedField();
  if (is_mutable) self.MarkMapDirty();
}

// Call this only when the map is current, since it overwrites kRepeatedDirty and any edits that
// state stood for. Relaxed order is enough because a writer has the field to itself.
void MapFieldBase::MarkMapDirty() {
  if (ReflectionPayload* p = payload()) p->state.store(kMapDirty, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// The repeated view

const RepeatedPtrFieldBase& MapFieldBase::SyncRepeatedFieldWithMap(bool for_mutation) const {
  ReflectionPayload* p = payload();
  // Both kClean and kRepeatedDirty mean the list is current, so only kMapDirty goes on to the
  // lock.
  if (p != nullptr && p->state.load(std::memory_order_acquire) != kMapDirty) {
    return p->repeated_field.base();
  }
  // An empty map can be read without allocating a payload. A caller that will write is excluded,
  // because the zero buffer is constant and shared by all such fields.
  if (p == nullptr && !for_mutation && map_.empty()) {
    return *reinterpret_cast<const RepeatedPtrFieldBase*>(kZeroBuffer);
  }
  p = &PayloadSlow();
  KVTx_corex::MutexLock lock(&p->mutex);
  // Another reader may have finished the rebuild while this one waited for the mutex, so the state
  // is tested again. The release store comes after the rebuild, so a reader that sees kClean
  // without locking also sees the entries.
  if (p->state.load(std::memory_order_relaxed) == kMapDirty) {
    SyncRepeatedFieldWithMapNoLock(*p);
    p->state.store(kClean, std::memory_order_release);
  }
  return p->repeated_field.base();
}

namespace {

// Merging alone would keep old fields and append to repeated ones, so the target is emptied first
// to make this a true copy.
void CopyMessage(Message* to, const Message& from) {
  to->Clear();
  to->CheckTypeAndMergeFrom(from);
}

// Writes a map node's value into an entry message's value field.
void CopyValueToEntry(const Reflection* r, Message* entry, const FieldDescriptor* field,
                      const void* data) {
  // The field's declared type decides how `data` is read, so it must agree with the map's value
  // kind. An enum travels as a plain int.
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    r->SetInt32(entry, field, *static_cast<const int32_t*>(data));
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    r->SetInt64(entry, field, *static_cast<const int64_t*>(data));
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    r->SetUInt32(entry, field, *static_cast<const uint32_t*>(data));
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    r->SetUInt64(entry, field, *static_cast<const uint64_t*>(data));
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    r->SetDouble(entry, field, *static_cast<const double*>(data));
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    r->SetFloat(entry, field, *static_cast<const float*>(data));
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    r->SetBool(entry, field, *static_cast<const bool*>(data));
    break;
  case FieldDescriptor::CPPTYPE_ENUM:
    r->SetEnumValue(entry, field, *static_cast<const int*>(data));
    break;
  case FieldDescriptor::CPPTYPE_STRING:
    r->SetString(entry, field, *static_cast<const std::string*>(data));
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    CopyMessage(r->MutableMessage(entry, field), *static_cast<const Message*>(data));
    break;
  }
}

// Reads an entry message's value field into a map value.
void CopyEntryToValue(const Reflection* r, const Message& entry, const FieldDescriptor* field,
                      MapValueRef* value) {
  // Each setter checks the reference's own type, so `value` must already carry the field's type
  // and point at a node.
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    value->SetInt32Value(r->GetInt32(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    value->SetInt64Value(r->GetInt64(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    value->SetUInt32Value(r->GetUInt32(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    value->SetUInt64Value(r->GetUInt64(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
    value->SetDoubleValue(r->GetDouble(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_FLOAT:
    value->SetFloatValue(r->GetFloat(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    value->SetBoolValue(r->GetBool(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_ENUM:
    value->SetEnumValue(r->GetEnumValue(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_STRING:
    value->SetStringValue(r->GetString(entry, field));
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE:
    CopyMessage(value->MutableMessageValue(), r->GetMessage(entry, field));
    break;
  }
}

}  // namespace

// Rebuilds the whole list from the map; the caller holds the payload's mutex. The entry prototype
// must be set by now, as it supplies the reflection, the key and value fields and each new entry.
void MapFieldBase::SyncRepeatedFieldWithMapNoLock(ReflectionPayload& payload) const {
  const Message* const prototype = this->prototype();
  KVTX_PROTO_DCHECK(prototype != nullptr, "the field's entry prototype is not set");
  const Reflection* const r = prototype->GetReflection();
  const Descriptor* const entry_type = prototype->GetDescriptor();
  const FieldDescriptor* const key_field = entry_type->map_key();
  const FieldDescriptor* const value_field = entry_type->map_value();
  RepeatedPtrFieldBase& repeated = payload.repeated_field.base();
  if (!repeated.empty()) repeated.Clear<MessageHandler>();
  Arena* const arena = repeated.GetArena();
  uint32_t bucket;
  for (NodeBase* node = map_.FirstNode(&bucket); node != nullptr;
       node = map_.NextNode(node, &bucket)) {
    // Made on the list's own arena, so AddAllocated can take the entry over as it is, without
    // copying it.
    Message* const entry = static_cast<Message*>(prototype->New(arena));
    repeated.AddAllocated<MessageHandler>(entry);
    // Signed keys are stored in unsigned slots of the same width and cast back here: int32 key -1
    // is held as 4294967295 and comes out as -1. The default case is the string key, the one
    // remaining key type.
    switch (key_field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      r->SetInt32(entry, key_field, static_cast<int32_t>(*map_.GetKey<uint32_t>(node)));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      r->SetUInt32(entry, key_field, *map_.GetKey<uint32_t>(node));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      r->SetInt64(entry, key_field, static_cast<int64_t>(*map_.GetKey<uint64_t>(node)));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      r->SetUInt64(entry, key_field, *map_.GetKey<uint64_t>(node));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      r->SetBool(entry, key_field, *map_.GetKey<bool>(node));
      break;
    default:
      r->SetString(entry, key_field, *map_.GetKey<std::string>(node));
      break;
    }
    CopyValueToEntry(r, entry, value_field, map_.GetVoidValue(node));
  }
}

const RepeatedPtrFieldBase& MapFieldBase::GetRepeatedField() const {
  return SyncRepeatedFieldWithMap(false);
}

RepeatedPtrFieldBase* MapFieldBase::MutableRepeatedField() {
  // Passing true guarantees a payload, so the pointer below is not null. The list must be filled
  // before it is marked as the truth, or entries held only in the map would vanish at the next map
  // sync. That sync sets kClean, so later edits need a new call.
  SyncRepeatedFieldWithMap(true);
  ReflectionPayload* const p = payload();
  p->state.store(kRepeatedDirty, std::memory_order_relaxed);
  return &p->repeated_field.base();
}

// Declares the list current without filling it. If no payload exists, the one made here is empty,
// and the next map sync would empty the map to match.
void MapFieldBase::SetRepeatedDirty() {
  PayloadSlow().state.store(kRepeatedDirty, std::memory_order_relaxed);
}

// Without a payload the map is the only form there is, so it counts as valid, while
// IsRepeatedFieldValid answers false for the same field.
bool MapFieldBase::IsMapValid() const {
  const ReflectionPayload* const p = payload();
  return p == nullptr || p->state.load(std::memory_order_acquire) != kRepeatedDirty;
}

bool MapFieldBase::IsRepeatedFieldValid() const {
  const ReflectionPayload* const p = payload();
  return p != nullptr && p->state.load(std::memory_order_acquire) != kMapDirty;
}

// ---------------------------------------------------------------------------------------------
// The map view

void MapFieldBase::SyncMapWithRepeatedField() const {
  ReflectionPayload* const p = payload();
  // Leaves without locking when the map is already current, which includes each field that has no
  // payload.
  if (p == nullptr || p->state.load(std::memory_order_acquire) != kRepeatedDirty) return;
  KVTx_corex::MutexLock lock(&p->mutex);
  if (p->state.load(std::memory_order_relaxed) == kRepeatedDirty) {
    SyncMapWithRepeatedFieldNoLock(*p);
    p->state.store(kClean, std::memory_order_release);
  }
}

void MapFieldBase::SyncMapWithRepeatedFieldNoLock(ReflectionPayload& payload) const {
  auto* const self = const_cast<MapFieldBase*>(this);
  // Clearing first makes keys that were removed from the list disappear from the map too. The
  // const_cast is needed because this refresh also runs for const readers.
  self->ClearMapNoSync();
  const RepeatedPtrFieldBase& repeated = payload.repeated_field.base();
  if (repeated.empty()) return;
  // Reflection and the key and value fields come from the first element, so all elements must
  // share its entry type. The field's own prototype is not needed for this.
  const Message& first = static_cast<const Message&>(repeated.Get<MessageHandler>(0));
  const Reflection* const r = first.GetReflection();
  const Descriptor* const entry_type = first.GetDescriptor();
  const FieldDescriptor* const key_field = entry_type->map_key();
  const FieldDescriptor* const value_field = entry_type->map_value();
  // GetStringReference may place the key's text here, and the key only views it. Reusing the
  // buffer in each pass works because an inserted node makes its own copy of the text.
  std::string scratch;
  for (int i = 0; i < repeated.size(); ++i) {
    const Message& element = static_cast<const Message&>(repeated.Get<MessageHandler>(i));
    MapKey key;
    switch (key_field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      key.SetInt32Value(r->GetInt32(element, key_field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      key.SetInt64Value(r->GetInt64(element, key_field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      key.SetUInt32Value(r->GetUInt32(element, key_field));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      key.SetUInt64Value(r->GetUInt64(element, key_field));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      key.SetBoolValue(r->GetBool(element, key_field));
      break;
    default:
      key.SetStringValue(r->GetStringReference(element, key_field, &scratch));
      break;
    }
    MapValueRef value;
    // The insert fills in only the data pointer; without the type, the setters in CopyEntryToValue
    // would end the process.
    value.type_ = value_field->cpp_type();
    // A later element of a key already seen overwrites its value.
    self->InsertOrLookupMapValueNoSync(key, &value);
    // With elements (1, "a"), (2, "b"), (1, "c"), the third pass finds the node of key 1 and
    // writes "c" over "a", leaving two nodes for three elements.
    CopyEntryToValue(r, element, value_field, &value);
  }
}

// Looks only at the map as it stands, without any sync. The casts are unchecked, so the key's type
// must fit the map; int32 and uint32 share one table class, as do int64 and uint64. An unset key
// ends the process in type().
NodeBase* FindMapNode(const UntypedMapBase& map, const MapKey& key) {
  switch (key.type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    return static_cast<const KeyMapBase<unsigned int>&>(map)
        .FindHelper(static_cast<uint32_t>(key.GetInt32Value()))
        .node;
  case FieldDescriptor::CPPTYPE_UINT32:
    return static_cast<const KeyMapBase<unsigned int>&>(map).FindHelper(key.GetUInt32Value()).node;
  case FieldDescriptor::CPPTYPE_INT64:
    return static_cast<const KeyMapBase<unsigned long long>&>(map)
        .FindHelper(static_cast<uint64_t>(key.GetInt64Value()))
        .node;
  case FieldDescriptor::CPPTYPE_UINT64:
    return static_cast<const KeyMapBase<unsigned long long>&>(map)
        .FindHelper(key.GetUInt64Value())
        .node;
  case FieldDescriptor::CPPTYPE_BOOL:
    return static_cast<const KeyMapBase<bool>&>(map).FindHelper(key.GetBoolValue()).node;
  default:
    return static_cast<const KeyMapBase<std::string>&>(map).FindHelper(key.GetStringValue()).node;
  }
}

bool MapFieldBase::LookupMapValueNoSync(const MapKey& key, MapValueConstRef* value) const {
  if (map_.empty()) return false;
  NodeBase* const node = FindMapNode(map_, key);
  if (node == nullptr) return false;
  // Sets only where the value is; the caller must have set its type for the accessors to work.
  if (value != nullptr) value->data_ = map_.GetVoidValue(node);
  return true;
}

void MapFieldBase::InitializeValue(NodeBase* node) const {
  void* const data = map_.GetVoidValue(node);
  // The node's value slot is raw storage, so each kind has to be given a value here before
  // anything reads, assigns or destroys it.
  switch (map_.type_info().value_type_kind()) {
  case UntypedMapBase::TypeKind::kBool:
    *static_cast<bool*>(data) = false;
    break;
  case UntypedMapBase::TypeKind::kU32:
  case UntypedMapBase::TypeKind::kFloat:
    std::memset(data, 0, 4);
    break;
  case UntypedMapBase::TypeKind::kU64:
  case UntypedMapBase::TypeKind::kDouble:
    std::memset(data, 0, 8);
    break;
  case UntypedMapBase::TypeKind::kString:
    OwnString(map_.arena(), ::new (data) std::string());
    break;
  case UntypedMapBase::TypeKind::kMessage: {
    const Message* const prototype = this->prototype();
    KVTX_PROTO_DCHECK(prototype != nullptr, "the field's entry prototype is not set");
    // The prototype has no value set, so reading its value field yields the default instance of
    // the value's message type, which serves as the model for the new one.
    const Message& value_prototype =
        prototype->GetReflection()->GetMessage(*prototype, prototype->GetDescriptor()->map_value());
    PlacementNewMapMessage(value_prototype, data, map_.arena());
    break;
  }
  }
}

bool MapFieldBase::InsertOrLookupMapValueNoSync(const MapKey& key, MapValueRef* value) {
  // A key already present leaves its value untouched and only points `value` at it. `value` may
  // not be null here, since the insert path writes to it.
  if (LookupMapValueNoSync(key, value)) return false;
  NodeBase* const node = map_.AllocNode();
  InitializeValue(node);
  value->data_ = map_.GetVoidValue(node);
  void* const slot = node->GetVoidKey();
  // Reads the unsigned member even for signed keys, because both have the same bits: int32 key -5
  // is stored as 4294967291, the form FindMapNode searches for.
  switch (key.type()) {
  case FieldDescriptor::CPPTYPE_INT32:
  case FieldDescriptor::CPPTYPE_UINT32:
    *static_cast<uint32_t*>(slot) = key.value_.uint32_value;
    break;
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
    *static_cast<uint64_t*>(slot) = key.value_.uint64_value;
    break;
  case FieldDescriptor::CPPTYPE_BOOL:
    *static_cast<bool*>(slot) = key.value_.bool_value;
    break;
  default:
    // Copies the text into the node, so the caller's string need not outlive the call.
    OwnString(map_.arena(), ::new (slot) std::string(key.GetStringValue()));
    break;
  }
  // Linked in last, when key and value are both constructed. The lookup above has shown the key to
  // be absent, so no existing node is replaced.
  map_.InsertOrReplaceNodeDynamic(node);
  return true;
}

// Syncs first so that pending edits in the list are not lost, then marks it stale. The mark is
// made even when the key already exists, since the caller can write through `value`.
bool MapFieldBase::InsertOrLookupMapValue(const MapKey& key, MapValueRef* value) {
  SyncMapWithRepeatedField();
  MarkMapDirty();
  return InsertOrLookupMapValueNoSync(key, value);
}

// The repeated view goes stale even when the key is absent, so the next reflective read rebuilds
// it either way.
bool MapFieldBase::DeleteMapValue(const MapKey& key) {
  SyncMapWithRepeatedField();
  MarkMapDirty();
  switch (key.type()) {
  case FieldDescriptor::CPPTYPE_INT32:
  case FieldDescriptor::CPPTYPE_UINT32:
    return static_cast<KeyMapBase<unsigned int>&>(map_).EraseImpl(key.value_.uint32_value);
  case FieldDescriptor::CPPTYPE_INT64:
  case FieldDescriptor::CPPTYPE_UINT64:
    return static_cast<KeyMapBase<unsigned long long>&>(map_).EraseImpl(key.value_.uint64_value);
  case FieldDescriptor::CPPTYPE_BOOL:
    return static_cast<KeyMapBase<bool>&>(map_).EraseImpl(key.value_.bool_value);
  default:
    return static_cast<KeyMapBase<std::string>&>(map_).EraseImpl(key.GetStringValue());
  }
}

const UntypedMapBase& MapFieldBase::GetMap() const {
  SyncMapWithRepeatedField();
  return map_;
}

// The stale mark is made once, at this call. If the repeated view is read afterwards it becomes
// clean again, so later writes need a new MutableMap or MarkMapDirty call.
UntypedMapBase* MapFieldBase::MutableMap() {
  SyncMapWithRepeatedField();
  MarkMapDirty();
  return &map_;
}

// May rebuild the map first, so duplicate keys in the repeated view count once.
size_t MapFieldBase::size() const {
  return GetMap().size();
}

void MapFieldBase::ClearMapNoSync() {
  if (map_.has_table()) map_.ClearTableImpl(true);
}

// No sync is needed, as both forms are emptied. Ending on kMapDirty also cancels a pending
// kRepeatedDirty.
void MapFieldBase::Clear() {
  if (ReflectionPayload* p = payload()) {
    if (!p->repeated_field.empty()) p->repeated_field.Clear();
  }
  ClearMapNoSync();
  MarkMapDirty();
}

void MapFieldBase::MergeFrom(const MapFieldBase& other) {
  // Without a payload the map is already current and there is no repeated view to mark. The other
  // field is brought up to date by GetMap() either way.
  if (payload() != nullptr) {
    SyncMapWithRepeatedField();
    MarkMapDirty();
  }
  map_.UntypedMergeFrom(other.GetMap());
}

void MapFieldBase::SwapPayload(MapFieldBase& lhs, MapFieldBase& rhs) {
  // A repeated view that moves to a field never reflected upon brings its entry type along.
  if (lhs.prototype() == nullptr) lhs.SetPrototype(rhs.prototype());
  if (rhs.prototype() == nullptr) rhs.SetPrototype(lhs.prototype());
  // With one shared arena the state words can simply trade places: whether a word is a bare arena
  // pointer or a tagged payload, it leads to the same arena.
  if (lhs.arena() == rhs.arena()) {
    const uintptr_t word = lhs.state.load(std::memory_order_relaxed);
    lhs.state.store(rhs.state.load(std::memory_order_relaxed), std::memory_order_relaxed);
    rhs.state.store(word, std::memory_order_relaxed);
    return;
  }
  if (lhs.payload() == nullptr && rhs.payload() == nullptr) return;
  // A payload cannot move to another arena, so both sides get one and only the contents are
  // exchanged.
  ReflectionPayload& a = lhs.PayloadSlow();
  ReflectionPayload& b = rhs.PayloadSlow();
  a.repeated_field.base().SwapFallback<MessageHandler>(&b.repeated_field.base());
  // The states travel with the lists. If one side was kRepeatedDirty and the other had a new
  // payload at kMapDirty, the two values change sides, so each still describes the list it now
  // sits beside.
  const uint32_t state_a = a.state.load(std::memory_order_relaxed);
  a.state.store(b.state.load(std::memory_order_relaxed), std::memory_order_relaxed);
  b.state.store(state_a, std::memory_order_relaxed);
}

// Equal arenas allow a plain exchange of internals; otherwise payload and map each go through
// their cross-arena swap. Both parts must be swapped, since a state makes sense only beside its
// own map.
void MapFieldBase::Swap(MapFieldBase* other) {
  if (arena() == other->arena()) {
    InternalSwap(other);
    return;
  }
  SwapPayload(*this, *other);
  map_.UntypedSwap(other->map_);
}

// Expects both fields to be on the same arena, which Swap has checked before it comes here.
void MapFieldBase::InternalSwap(MapFieldBase* other) {
  map_.InternalSwap(&other->map_);
  SwapPayload(*this, *other);
}

size_t MapFieldBase::SpaceUsedExcludingSelfLong() const {
  // A map that never held an entry points at the shared empty table, which it does not own.
  const auto map_bytes = [this] {
    return map_.has_table() ? map_.SpaceUsedExcludingSelfLong() : 0;
  };
  ReflectionPayload* const p = payload();
  if (p == nullptr) return map_bytes();
  // Another reader may be rebuilding either form under this mutex, so both are measured while it
  // is held.
  KVTx_corex::MutexLock lock(&p->mutex);
  return map_bytes() + p->repeated_field.SpaceUsedExcludingSelfLong();
}

// The iterator walks the field it was constructed over and not `this`, so the two must be the same
// field.
void MapFieldBase::MapBegin(MapIteratorBase<true>* it) const {
  it->Begin();
}
// A null node is the whole end test, as operator== compares nodes alone. The map pointer is null
// too, so an iterator set this way must not be incremented.
void MapFieldBase::MapEnd(MapIteratorBase<true>* it) const {
  it->node_ = nullptr;
  it->map_ = nullptr;
  it->bucket_index_ = 0;
}
void MapFieldBase::ConstMapBegin(MapIteratorBase<false>* it) const {
  it->Begin();
}
void MapFieldBase::ConstMapEnd(MapIteratorBase<false>* it) const {
  it->node_ = nullptr;
  it->map_ = nullptr;
  it->bucket_index_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Iterators

template <bool kMutable>
MapIteratorBase<kMutable>::MapIteratorBase(Field* field, const Descriptor* entry_type)
    : map_field_(field) {
  // Fixes the key and value types for the whole walk. The iterator stands on no entry until Begin
  // runs.
  key_.type_ = entry_type->map_key()->cpp_type();
  value_.type_ = entry_type->map_value()->cpp_type();
}

template <bool kMutable>
MapIteratorBase<kMutable>& MapIteratorBase<kMutable>::operator=(const MapIteratorBase& other) {
  node_ = other.node_;
  map_ = other.map_;
  bucket_index_ = other.bucket_index_;
  map_field_ = other.map_field_;
  key_.type_ = other.key_.type();
  value_.type_ = other.value_.type_;
  // Cleared first because SetMapIteratorValue returns early at the end of the map; the copy of an
  // end iterator then refers to no value.
  value_.data_ = nullptr;
  SetMapIteratorValue();
  return *this;
}

template <bool kMutable>
void MapIteratorBase<kMutable>::Begin() {
  // The only sync of the walk: later steps follow the nodes as they are and do not notice edits
  // made through the repeated view.
  map_field_->SyncMapWithRepeatedField();
  map_ = &map_field_->map_;
  node_ = map_->FirstNode(&bucket_index_);
  if (node_ == nullptr) bucket_index_ = 0;
  SetMapIteratorValue();
}

template <bool kMutable>
void MapIteratorBase<kMutable>::IncreaseIterator() {
  // Must stand on an entry. After the last one the bucket index returns to 0, the same end
  // position that MapEnd sets.
  node_ = map_->NextNode(node_, &bucket_index_);
  if (node_ == nullptr) bucket_index_ = 0;
  SetMapIteratorValue();
}

template <bool kMutable>
void MapIteratorBase<kMutable>::SetMapIteratorValue() {
  // At the end there is no node to read, so key and value are left as they were and should not be
  // used.
  if (node_ == nullptr) return;
  // Signed and unsigned keys of one width share storage; the key keeps the declared type.
  MapKey::Value& key = key_.value_;
  switch (map_->type_info().key_type_kind()) {
  case UntypedMapBase::TypeKind::kBool:
    key.bool_value = *map_->GetKey<bool>(node_);
    break;
  case UntypedMapBase::TypeKind::kU32:
    key.uint32_value = *map_->GetKey<uint32_t>(node_);
    break;
  case UntypedMapBase::TypeKind::kU64:
    key.uint64_value = *map_->GetKey<uint64_t>(node_);
    break;
  default: {
    const std::string& s = *map_->GetKey<std::string>(node_);
    // Views the key inside the node, so it is valid only while that entry stays in the map.
    key.string_value = {s.data(), s.size()};
    break;
  }
  }
  value_.data_ = map_->GetVoidValue(node_);
}

// The member templates are defined in this source file, so these two instantiations provide the
// code that the header's extern declarations refer to.
template class MapIteratorBase<true>;
template class MapIteratorBase<false>;

}  // namespace internal
}  // namespace KVTx_proto2
