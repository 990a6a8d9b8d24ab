// The extension set: the registry of extensions by extendee and number, the records' storage
// and lookup, and the typed accessors that the parse and generated code reach. Merging and
// swapping are in extension_set_merge.cc, message hand-offs between owners in
// extension_set_ownership.cc; the parse (extension_set_wire.cc) shares a unity unit with this
// file, so the accessors it calls on every extension field stay inlinable into it.

#include "messages/extension_set.h"

#include "corelib/container/flat_hash_set.h"
#include "corelib/hash/hash.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"
#include "messages/arena.h"
#include "messages/check_failure.h"
#include "messages/extension_set_inl.h"
#include "messages/extension_set_internal.h"
#include "messages/message_lite.h"
#include "messages/wire_format_lite.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <vector>

namespace KVTx_proto2 {
namespace internal {

// ---------------------------------------------------------------------------------------------
// The registry
//
// Registrations normally all happen in static initialisers, but one may come at run time while
// other threads parse. So registrations go into a master set under a mutex, and lookups read an
// immutable snapshot of it through one atomic pointer, without taking the lock. A registration
// marks the snapshot stale; the next lookup publishes a fresh one. Snapshots are kept for the
// life of the process, since readers may hold pointers into them; in practice there are one or
// two, as registrations come in bursts before the first lookup.

namespace {

// The identity of an extension. The extendee is compared by address, so a type must be given by
// the same object at registration and at lookup.
struct ExtensionKey {
  const KVTx_MessageLite* extendee;
  int number;
};

// Takes a bare key as well as a full record, so lookups need not build an ExtensionInfo. Both
// overloads must hash the same two fields that ExtensionEq compares, or a key would miss its
// record.
struct ExtensionHasher {
  using is_transparent = void;
  size_t operator()(const ExtensionKey& k) const {
    return KVTx_corex::Hash<std::pair<const void*, int>>()({k.extendee, k.number});
  }
  size_t operator()(const ExtensionInfo& info) const {
    return (*this)(ExtensionKey{info.extendee, info.number});
  }
};

struct ExtensionEq {
  using is_transparent = void;
  static ExtensionKey Key(const ExtensionKey& k) { return k; }
  static ExtensionKey Key(const ExtensionInfo& info) { return {info.extendee, info.number}; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const ExtensionKey ka = Key(a);
    const ExtensionKey kb = Key(b);
    return ka.extendee == kb.extendee && ka.number == kb.number;
  }
};

using ExtensionRegistrySet = KVTx_corex::flat_hash_set<ExtensionInfo, ExtensionHasher, ExtensionEq>;

// Holds a master set that only grows, and the read-only copies made from it. Register and Publish
// work under mu_; Snapshot reaches for the lock only when stale_ is set.
class ExtensionRegistry {
 public:
  // The published snapshot; republished first when a registration came in since.
  const ExtensionRegistrySet* Snapshot() {
    // Reading `stale_` first: a false here was stored after the snapshot it covers.
    if (KVTX_PREDICT_FALSE(stale_.load(std::memory_order_acquire))) return Publish();
    return published_.load(std::memory_order_acquire);
  }

  // Ends the process on a second registration of the same extendee and number. The insert and the
  // setting of stale_ both happen under the lock, so a Publish that sees the flag copies a set
  // that already holds the new entry.
  void Register(const ExtensionInfo& info) {
    KVTx_corex::MutexLock lock(&mu_);
    if (KVTX_PREDICT_FALSE(master_.contains(ExtensionKey{info.extendee, info.number}))) {
      FatalLog(kExtensionSetSource, 104,
               KVTx_corex::StrCat("Multiple extension registrations for type \"",
                                  info.extendee->GetTypeName(), "\", field number ", info.number,
                                  "."));
    }
    master_.insert(info);
    stale_.store(true, std::memory_order_release);
  }

 private:
  const ExtensionRegistrySet* Publish() {
    KVTx_corex::MutexLock lock(&mu_);
    // Tested again under the lock: several lookups may have seen the flag, and only the first of
    // them needs to copy the set.
    if (stale_.load(std::memory_order_relaxed)) {
      // Copies the whole master set. The vector owns each copy through a pointer, so its growth
      // does not move copies that readers already use.
      snapshots_.push_back(std::make_unique<const ExtensionRegistrySet>(master_));
      published_.store(snapshots_.back().get(), std::memory_order_release);
      // Cleared after the pointer is stored, so a reader that sees false with acquire order also
      // sees this snapshot or a later one.
      stale_.store(false, std::memory_order_release);
    }
    return published_.load(std::memory_order_relaxed);
  }

  KVTx_corex::Mutex mu_;
  ExtensionRegistrySet master_ GUARDED_BY(mu_);
  std::vector<std::unique_ptr<const ExtensionRegistrySet>> snapshots_ GUARDED_BY(mu_);
  std::atomic<const ExtensionRegistrySet*> published_{nullptr};
  std::atomic<bool> stale_{false};
};

// Null until the first registration: lookups before it find nothing and create nothing.
std::atomic<ExtensionRegistry*> global_registry{nullptr};

void Register(const ExtensionInfo& info) {
  // Created on the first call, so registrations from static initialisers work in any order; not
  // deleted, so lookups during exit still find it.
  static ExtensionRegistry* const local_static_registry = new ExtensionRegistry();
  // The pointer becomes visible before the first entry is registered, so a lookup in between can
  // find a registry that has no snapshot yet.
  global_registry.store(local_static_registry, std::memory_order_release);
  local_static_registry->Register(info);
}

// The answers of one snapshot to this thread's recent lookups, found or not. A parse asks for
// the same few extensions again and again (one for every object of a type that carries it);
// the hash set's probe costs more than the comparison here. A snapshot never changes and is
// never freed, so an answer holds as long as the snapshot it came from is the published one.
struct RecentLookup {
  // Null matches no published snapshot, so an unused slot cannot give a false hit.
  const ExtensionRegistrySet* set = nullptr;
  const KVTx_MessageLite* extendee = nullptr;
  int number = 0;
  const ExtensionInfo* info = nullptr;
};
constexpr size_t kRecentLookups = 8;
// One table per thread, so no locking is needed; constinit rules out run-time initialisation.
thread_local constinit RecentLookup recent_lookups[kRecentLookups] = {};

const ExtensionInfo* FindInSnapshot(const ExtensionRegistrySet* set,
                                    const KVTx_MessageLite* extendee, int number) {
  const auto it = set->find(ExtensionKey{extendee, number});
  // The result points into the snapshot and stays valid because snapshots are kept.
  return it == set->end() ? nullptr : &*it;
}

const ExtensionInfo* FindRegisteredExtension(const KVTx_MessageLite* extendee, int number) {
  ExtensionRegistry* const registry = global_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return nullptr;
  const ExtensionRegistrySet* const set = registry->Snapshot();
  // Null in the gap between publishing the registry and completing its first registration.
  if (set == nullptr) return nullptr;
  // Dividing by the alignment drops low address bits that carry no information. With 8-byte
  // pointers, address 0x1000 and number 5 give (512 ^ 5) % 8 = 517 % 8 = 5. Lookups that share a
  // slot simply replace each other.
  const size_t slot =
      (reinterpret_cast<uintptr_t>(extendee) / alignof(void*) ^ static_cast<size_t>(number)) %
      kRecentLookups;
  RecentLookup& recent = recent_lookups[slot];
  if (KVTX_PREDICT_TRUE(recent.set == set && recent.extendee == extendee &&
                        recent.number == number)) {
    return recent.info;
  }
  const ExtensionInfo* const info = FindInSnapshot(set, extendee, number);
  // Misses are stored as well, with a null info. A later registration leads to a new snapshot
  // pointer, and then this entry no longer matches.
  recent = RecentLookup{set, extendee, number, info};
  return info;
}

// Values 32 to 126 appear as a quoted character, 65 as 'A'; others appear as a number, so type 11
// reads "unsigned char value 11".
std::string CheckOperand(uint8_t value) {
  if (value >= 32 && value <= 126) return std::string{'\'', static_cast<char>(value), '\''};
  return KVTx_corex::StrCat("unsigned char value ", value);
}

[[noreturn]] void FailTypeCheck(int line, const char* condition, uint8_t type, int constant) {
  FatalCheckFailure(kExtensionSetSource, line, condition,
                    KVTx_corex::StrCat("(", CheckOperand(type), " vs. ", constant, ")"));
}

}  // namespace

// Copies the record out; when nothing is found, output keeps what it held.
bool GeneratedExtensionFinder::Find(int number, ExtensionInfo* output) {
  const ExtensionInfo* info = FindRegisteredExtension(extendee_, number);
  if (info == nullptr) return false;
  *output = *info;
  return true;
}

LazyEagerVerifyFnType FindExtensionLazyEagerVerifyFn(const KVTx_MessageLite* extendee, int number) {
  const ExtensionInfo* info = FindRegisteredExtension(extendee, number);
  return info == nullptr ? nullptr : info->lazy_eager_verify_fn;
}

// Exposed to the wire code of the extension set.
const ExtensionInfo* FindRegisteredExtensionForParse(const KVTx_MessageLite* extendee, int number) {
  return FindRegisteredExtension(extendee, number);
}

// Enum, message and group types are refused because they need data this call does not take: the
// valid enum values or a prototype. A refused type ends the process before anything is registered.
void ExtensionSet::RegisterExtension(const KVTx_MessageLite* extendee, int number, uint8_t type,
                                     bool is_repeated, bool is_packed) {
  if (type == WireFormatLite::TYPE_ENUM) {
    FailTypeCheck(141, "type != WireFormatLite::TYPE_ENUM", type, WireFormatLite::TYPE_ENUM);
  }
  if (type == WireFormatLite::TYPE_MESSAGE) {
    FailTypeCheck(142, "type != WireFormatLite::TYPE_MESSAGE", type, WireFormatLite::TYPE_MESSAGE);
  }
  if (type == WireFormatLite::TYPE_GROUP) {
    FailTypeCheck(143, "type != WireFormatLite::TYPE_GROUP", type, WireFormatLite::TYPE_GROUP);
  }
  ExtensionInfo info;
  info.extendee = extendee;
  info.number = number;
  info.type = type;
  info.is_repeated = is_repeated;
  info.is_packed = is_packed;
  Register(info);
}

void ExtensionSet::RegisterEnumExtension(const KVTx_MessageLite* extendee, int number, uint8_t type,
                                         bool is_repeated, bool is_packed,
                                         const uint32_t* validation_data) {
  if (type != WireFormatLite::TYPE_ENUM) {
    FailTypeCheck(152, "type == WireFormatLite::TYPE_ENUM", type, WireFormatLite::TYPE_ENUM);
  }
  ExtensionInfo info;
  info.extendee = extendee;
  info.number = number;
  info.type = type;
  info.is_repeated = is_repeated;
  info.is_packed = is_packed;
  info.enum_validity_check.validity_func = nullptr;
  // Only the pointer is stored, and the registry is not freed, so the table must stay valid for
  // the rest of the process.
  info.enum_validity_check.validity_arg = validation_data;
  Register(info);
}

void ExtensionSet::RegisterMessageExtension(const KVTx_MessageLite* extendee, int number,
                                            uint8_t type, bool is_repeated, bool is_packed,
                                            const KVTx_MessageLite* prototype,
                                            LazyEagerVerifyFnType verify_func,
                                            LazyAnnotation is_lazy) {
  if (type != WireFormatLite::TYPE_MESSAGE && type != WireFormatLite::TYPE_GROUP) {
    FatalCheckFailure(kExtensionSetSource, 166,
                      "type == WireFormatLite::TYPE_MESSAGE || type == WireFormatLite::TYPE_GROUP",
                      "");
  }
  ExtensionInfo info;
  info.extendee = extendee;
  info.number = number;
  info.type = type;
  info.is_repeated = is_repeated;
  info.is_packed = is_packed;
  info.is_lazy = is_lazy;
  info.message_info.prototype = prototype;
  // Fetched once here and kept in the record, so prototype must be non-null and usable at
  // registration time, which may be during static initialisation.
  info.message_info.parse_table = prototype->GetTcParseTable();
  info.lazy_eager_verify_fn = verify_func;
  Register(info);
}

// ---------------------------------------------------------------------------------------------
// Storage

namespace extension_internal {

void FatalEmptyRepeated(int line) {
  FatalCheckFailure(kExtensionSetSource, line, "extension != nullptr",
                    "Index out-of-bounds (field is empty).");
}

}  // namespace extension_internal

namespace {

using extension_internal::NewContainer;
using extension_set_internal::CreateRepeatedContainer;
using extension_set_internal::NewString;
using Extension = ExtensionSet::Extension;

[[noreturn]] void FatalNotPresent(int line, const char* message) {
  FatalCheckFailure(kExtensionSetSource, line, "extension != nullptr", message);
}

}  // namespace

// Null until some code installs a creator function. Null is a constant initialiser, so it is in
// place before any run-time initialiser can set the pointer.
ExtensionSet::LazyMessageExtension* (*ExtensionSet::maybe_create_lazy_extension_)(Arena* arena) =
    nullptr;

// Returns raw memory without running constructors; Insert fills a slot before counting it in
// flat_size_.
ExtensionSet::KeyValue* ExtensionSet::AllocateFlatMap(Arena* arena, uint16_t capacity) {
  const size_t bytes = sizeof(KeyValue) * capacity;
  if (arena == nullptr) return static_cast<KeyValue*>(::operator new[](bytes));
  return static_cast<KeyValue*>(arena->AllocateForArray(bytes));
}

// For heap arrays only. capacity must be the one the array was allocated with, since the sized
// delete is given the same byte count.
void ExtensionSet::DeleteFlatMap(KeyValue* flat, uint16_t capacity) {
  ::operator delete[](static_cast<void*>(flat), sizeof(KeyValue) * capacity);
}

ExtensionSet::~ExtensionSet() {
  // On an arena nothing is released here: the arena owns the memory, and a large map was given a
  // cleanup of its own in GrowCapacity.
  if (arena_ != nullptr) return;
  // Values are freed first, as the records holding their pointers live in the array or map deleted
  // next.
  ForEach([](int, Extension& ext) { ext.Free(); }, /*for_streaming=*/true);
  if (KVTX_PREDICT_FALSE(is_large())) {
    delete map_.large;
  } else if (flat_capacity_ != 0) {
    DeleteFlatMap(map_.flat, flat_capacity_);
  }
}

const ExtensionSet::Extension* ExtensionSet::FindOrNullInLargeMap(int number) const {
  const auto it = map_.large->find(number);
  return it == map_.large->end() ? nullptr : &it->second;
}

ExtensionSet::Extension* ExtensionSet::FindOrNullInLargeMap(int number) {
  const auto it = map_.large->find(number);
  return it == map_.large->end() ? nullptr : &it->second;
}

const ExtensionSet::Extension* ExtensionSet::FindOrNull(int number) const {
  if (flat_size_ == 0) return nullptr;
  if (KVTX_PREDICT_FALSE(is_large())) return FindOrNullInLargeMap(number);
  for (const KeyValue* p = map_.flat; p < map_.flat + flat_size_; ++p) {
    // Records are sorted by number, so a larger one ends the search: among 3, 7 and 9, a search
    // for 5 stops at 7.
    if (p->first > number) return nullptr;
    if (p->first == number) return &p->second;
  }
  return nullptr;
}

ExtensionSet::Extension* ExtensionSet::FindOrNull(int number) {
  // The cast only takes off the const added on this line; the set itself is not const here.
  return const_cast<Extension*>(std::as_const(*this).FindOrNull(number));
}

std::pair<ExtensionSet::Extension*, bool> ExtensionSet::InternalInsertIntoLargeMap(int number) {
  const auto [it, inserted] = map_.large->try_emplace(number);
  // A new record starts as all zero bytes, as in the flat array, so both storage forms hand out
  // the same starting state. An existing record is left untouched.
  if (inserted) std::memset(static_cast<void*>(&it->second), 0, sizeof(Extension));
  return {&it->second, inserted};
}

// Finds the record for number or adds a zeroed one in sorted position; the flag is true for a new
// one. With 3, 7 and 9 stored, inserting 5 brings pos from 3 down to 1, and 7 and 9 move up one
// slot. A pointer from an earlier call may be invalid afterwards, since records move or the array
// is replaced.
std::pair<ExtensionSet::Extension*, bool> ExtensionSet::Insert(int number) {
  if (KVTX_PREDICT_FALSE(is_large())) return InternalInsertIntoLargeMap(number);
  KeyValue* flat = map_.flat;
  // From the end: appending increasing numbers costs one comparison.
  int pos = flat_size_;
  while (pos > 0) {
    const int n = flat[pos - 1].first;
    if (n == number) return {&flat[pos - 1].second, false};
    if (n < number) break;
    --pos;
  }
  if (flat_size_ == flat_capacity_) {
    GrowCapacity(flat_size_ + 1);
    // Growth may have switched to the map, where pos has no meaning. Otherwise pos still holds,
    // because the copy keeps the order.
    if (is_large()) return InternalInsertIntoLargeMap(number);
    flat = map_.flat;
  }
  std::memmove(static_cast<void*>(flat + pos + 1), flat + pos,
               sizeof(KeyValue) * static_cast<size_t>(flat_size_ - pos));
  flat[pos].first = number;
  std::memset(static_cast<void*>(&flat[pos].second), 0, sizeof(Extension));
  ++flat_size_;
  return {&flat[pos].second, true};
}

// Grows by factors of four, from 0 through 1, 4 and 16, until minimum fits; a reserved capacity of
// 8 goes to 32. Past kMaximumFlatCapacity the records move into a map. A set already in map form
// is left alone.
void ExtensionSet::GrowCapacity(size_t minimum) {
  if (is_large() || flat_capacity_ >= minimum) return;
  size_t new_capacity = flat_capacity_;
  do {
    new_capacity = new_capacity == 0 ? 1 : new_capacity * 4;
  } while (new_capacity < minimum);

  KeyValue* const old = map_.flat;
  const uint16_t old_capacity = flat_capacity_;
  if (new_capacity <= kMaximumFlatCapacity) {
    KeyValue* const fresh = AllocateFlatMap(arena_, static_cast<uint16_t>(new_capacity));
    if (flat_size_ != 0) {
      std::memcpy(static_cast<void*>(fresh), old, sizeof(KeyValue) * flat_size_);
    }
    map_.flat = fresh;
  } else {
    LargeMap* large;
    if (arena_ == nullptr) {
      large = new LargeMap();
    } else {
      // An arena releases memory without running destructors, so the map's destructor is
      // registered as a cleanup to release what the map itself allocated.
      large = ::new (
          arena_->AllocateAlignedWithCleanup(sizeof(LargeMap), alignof(LargeMap), [](void* p) {
            static_cast<LargeMap*>(p)->~LargeMap();
          })) LargeMap();
    }
    auto hint = large->end();
    for (const KeyValue* p = old; p < old + flat_size_; ++p) {
      // The array is sorted, so each record goes right after the previous one and the hint saves a
      // full search. Records are copied as they are, so the values they point to now belong to the
      // map's copies.
      hint = large->try_emplace(hint, p->first, p->second);
      ++hint;
    }
    // No longer a count. It must not be 0, because FindOrNull takes 0 as an empty set before it
    // looks at the map.
    flat_size_ = 0xFFFF;
    map_.large = large;
  }
  // The old array may go only after its records are copied. A capacity of 0 means there was no
  // array to release.
  if (old_capacity != 0) {
    if (arena_ == nullptr) {
      DeleteFlatMap(old, old_capacity);
    } else {
      arena_->ReturnArrayMemory(old, sizeof(KeyValue) * old_capacity);
    }
  }
  // Clamped because the capacity is computed as a size_t and may exceed what the 16-bit field
  // holds.
  flat_capacity_ = static_cast<uint16_t>(std::min<size_t>(new_capacity, 0xFFFF));
}

// Only for a set without an array: the old pointer is overwritten, not freed. Rounds up to a power
// of two, so a minimum of 5 reserves 8. It does not switch to a map, so minimum must be small
// enough for an array.
void ExtensionSet::InternalReserveSmallCapacityFromEmpty(size_t minimum) {
  flat_capacity_ = static_cast<uint16_t>(std::bit_ceil(minimum));
  map_.flat = AllocateFlatMap(arena_, flat_capacity_);
}

// Removes the record without calling Free on it, so a heap value must have been freed or taken
// over first. Does nothing when the number is absent.
void ExtensionSet::Erase(int number) {
  if (KVTX_PREDICT_FALSE(is_large())) {
    map_.large->erase(number);
    return;
  }
  KeyValue* const flat = map_.flat;
  for (int i = 0; i < flat_size_; ++i) {
    if (flat[i].first == number) {
      std::memmove(static_cast<void*>(flat + i), flat + i + 1,
                   sizeof(KeyValue) * static_cast<size_t>(flat_size_ - i - 1));
      --flat_size_;
      return;
    }
    if (flat[i].first > number) return;
  }
}

// Gives the record for number, new or existing, and replaces its descriptor in both cases. True
// means the record is zeroed, and the caller must fill in type, flags and value before anything
// else reads it.
bool ExtensionSet::MaybeNewExtension(int number, const FieldDescriptor* descriptor,
                                     Extension** result) {
  const auto [ext, inserted] = Insert(number);
  ext->descriptor = descriptor;
  *result = ext;
  return inserted;
}

// A null create means the value is stored in the record itself; otherwise create sets up the value
// and returns the record to use. An existing record keeps its type and packing, whatever is
// passed, and merely stops being cleared.
ExtensionSet::Extension* ExtensionSet::FindOrCreate(int number, uint8_t type, bool is_repeated,
                                                    bool is_packed,
                                                    const FieldDescriptor* descriptor,
                                                    Extension* (*create)(Extension*, Arena*)) {
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = is_repeated;
    ext->is_packed = is_packed;
    ext->is_pointer = create != nullptr;
    if (create != nullptr) return create(ext, arena_);
  } else {
    ext->is_cleared = false;
  }
  return ext;
}

// ----- Lookup and counts

bool ExtensionSet::Has(int number) const {
  // Looks only at is_cleared, which Clear sets for singular values alone, so an emptied repeated
  // extension still answers true.
  const Extension* ext = FindOrNull(number);
  return ext != nullptr && !ext->is_cleared;
}

void ExtensionSet::ForEachPresent(const std::function<void(int, const FieldDescriptor*)>& f) const {
  ForEach([&f](int number, const Extension& ext) {
    // Repeated records are judged by size, because clearing them empties the container without
    // setting is_cleared.
    if (ext.is_repeated ? ext.GetSize() > 0 : !ext.is_cleared) f(number, ext.descriptor);
  });
}

bool ExtensionSet::HasLazy(int number) const {
  const Extension* ext = FindOrNull(number);
  return ext != nullptr && !ext->is_cleared && ext->is_lazy;
}

bool ExtensionSet::LazyHasUnparsed(int number) const {
  // Needs a present, lazy extension, as HasLazy reports; neither the record's presence nor its
  // kind is tested here.
  return FindOrNull(number)->lazymessage_value->HasUnparsed();
}

bool ExtensionSet::LazyIsEagerSerializeSafe(int number, const KVTx_MessageLite* prototype,
                                            Arena* arena) const {
  return FindOrNull(number)->lazymessage_value->IsEagerSerializeSafe(prototype, arena);
}

int ExtensionSet::NumExtensions() const {
  int result = 0;
  ForEachNoPrefetch([&result](int, const Extension& ext) {
    if (!ext.is_cleared) ++result;
  });
  return result;
}

int ExtensionSet::ExtensionSize(int number) const {
  const Extension* ext = FindOrNull(number);
  // GetSize reads the value as a container, so a number that is present must belong to a repeated
  // extension.
  return ext == nullptr ? 0 : ext->GetSize();
}

uint8_t ExtensionSet::ExtensionType(int number) const {
  const Extension* ext = FindOrNull(number);
  // 0 is not a field type, so it can stand for absence; a cleared record still gives its type.
  return ext == nullptr ? 0 : ext->type;
}

const RepeatedPrimitiveDefaults* RepeatedPrimitiveDefaults::default_instance() {
  // Created on first use and not deleted, so pointers to the defaults stay valid through process
  // exit.
  static const auto* const instance = new RepeatedPrimitiveDefaults();
  return instance;
}

const RepeatedPtrField<std::string>& RepeatedStringTypeTraits::GetDefaultRepeatedField() {
  static const auto* const instance = new RepeatedPtrField<std::string>();
  return *instance;
}

const void* ExtensionSet::GetRawRepeatedField(int number, const void* default_value) const {
  const Extension* ext = FindOrNull(number);
  return ext == nullptr ? default_value : ext->ptr;
}

// For repeated records only: type selects which container pointer to read, and enums share the
// int32 container.
int ExtensionSet::Extension::GetSize() const {
  switch (CppTypeOf(type)) {
  case WireFormatLite::CPPTYPE_INT32:
  case WireFormatLite::CPPTYPE_ENUM:
    return repeated_int32_t_value->size();
  case WireFormatLite::CPPTYPE_INT64:
    return repeated_int64_t_value->size();
  case WireFormatLite::CPPTYPE_UINT32:
    return repeated_uint32_t_value->size();
  case WireFormatLite::CPPTYPE_UINT64:
    return repeated_uint64_t_value->size();
  case WireFormatLite::CPPTYPE_FLOAT:
    return repeated_float_value->size();
  case WireFormatLite::CPPTYPE_DOUBLE:
    return repeated_double_value->size();
  case WireFormatLite::CPPTYPE_BOOL:
    return repeated_bool_value->size();
  case WireFormatLite::CPPTYPE_STRING:
    return repeated_string_value->size();
  case WireFormatLite::CPPTYPE_MESSAGE:
    return repeated_message_value->size();
  }
  FatalLog(kExtensionSetSource, 1707, "Can't get here.");
}

// ----- Strings

const std::string& ExtensionSet::GetString(int number, const std::string& default_value) const {
  const Extension* ext = FindOrNull(number);
  // A cleared string is empty, which may differ from default_value, so the flag decides.
  if (ext == nullptr || ext->is_cleared) return default_value;
  return *ext->string_value;
}

std::string* ExtensionSet::MutableString(int number, uint8_t type,
                                         const FieldDescriptor* descriptor) {
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = false;
    ext->is_pointer = true;
    ext->string_value = NewString(arena_);
  }
  // An existing record keeps its string object. If it was cleared, Clear has already emptied it,
  // so no old text comes back.
  ext->is_cleared = false;
  return ext->string_value;
}

void ExtensionSet::SetString(int number, uint8_t type, std::string value,
                             const FieldDescriptor* descriptor) {
  *MutableString(number, type, descriptor) = std::move(value);
}

// ----- Messages

const KVTx_MessageLite& ExtensionSet::GetMessage(int number,
                                                 const KVTx_MessageLite& default_value) const {
  const Extension* ext = FindOrNull(number);
  // A cleared message needs no test of its own: Clear has emptied the object, which is returned as
  // it is.
  if (ext == nullptr) return default_value;
  if (ext->is_lazy) return ext->lazymessage_value->GetMessage(default_value, arena_);
  return *ext->message_value;
}

KVTx_MessageLite* ExtensionSet::MutableMessage(int number, uint8_t type,
                                               const KVTx_MessageLite& prototype,
                                               const FieldDescriptor* descriptor) {
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = false;
    ext->is_pointer = true;
    ext->is_lazy = false;
    ext->message_value = prototype.New(arena_);
    ext->is_cleared = false;
    return ext->message_value;
  }
  ext->is_cleared = false;
  if (ext->is_lazy) return ext->lazymessage_value->MutableMessage(prototype, arena_);
  return ext->message_value;
}

// ----- Repeated values

void* ExtensionSet::MutableRawRepeatedField(int number, uint8_t type, bool packed,
                                            const FieldDescriptor* descriptor) {
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->is_repeated = true;
    ext->type = type;
    ext->is_packed = packed;
    ext->is_pointer = true;
    // Must follow the assignment to type: the record is the only place from which this call can
    // learn which container to make.
    CreateRepeatedContainer(ext, arena_);
  }
  return ext->ptr;
}

void* ExtensionSet::MutableRawRepeatedField(int number) {
  Extension* ext = FindOrNull(number);
  // No type is passed here, so a missing record cannot be created and ends the process.
  if (KVTX_PREDICT_FALSE(ext == nullptr)) FatalNotPresent(371, "Extension not found.");
  return ext->ptr;
}

const std::string& ExtensionSet::GetRepeatedString(int number, int index) const {
  const Extension* ext = FindOrNull(number);
  // Only a missing record is caught here; the index is passed on to the container's Get as it is.
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(450);
  }
  return ext->repeated_string_value->Get(index);
}

std::string* ExtensionSet::MutableRepeatedString(int number, int index) {
  Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(424);
  }
  return ext->repeated_string_value->Mutable(index);
}

std::string* ExtensionSet::KVTx_AddString(int number, uint8_t type,
                                          const FieldDescriptor* descriptor) {
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = true;
    ext->is_pointer = true;
    ext->is_packed = false;
    ext->repeated_string_value = NewContainer<RepeatedPtrField<std::string>>(arena_);
  }
  return ext->repeated_string_value->Add();
}

const KVTx_MessageLite& ExtensionSet::GetRepeatedMessage(int number, int index) const {
  const Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(641);
  }
  return ext->repeated_message_value->Get(index);
}

KVTx_MessageLite* ExtensionSet::MutableRepeatedMessage(int number, int index) {
  Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(648);
  }
  return ext->repeated_message_value->Mutable(index);
}

KVTx_MessageLite* ExtensionSet::AddMessage(int number, uint8_t type, const ClassData* class_data,
                                           const FieldDescriptor* descriptor) {
  Extension* ext;
  if (MaybeNewExtension(number, descriptor, &ext)) {
    ext->type = type;
    ext->is_repeated = true;
    ext->is_pointer = true;
    ext->repeated_message_value = NewContainer<RepeatedPtrField<KVTx_MessageLite>>(arena_);
  }
  RepeatedPtrFieldBase& base = ext->repeated_message_value->base();
  // The new element is made on the container's own arena, so that both have the same lifetime.
  return base.AddWithFactory<GenericTypeHandler<KVTx_MessageLite>>(
      [&base, class_data] { return static_cast<void*>(class_data->New(base.GetArena())); });
}

// The record stays when its last element goes, so the number remains stored with size 0.
void ExtensionSet::RemoveLast(int number) {
  Extension* ext = FindOrNull(number);
  if (KVTX_PREDICT_FALSE(ext == nullptr)) {
    extension_internal::FatalEmptyRepeated(681);
  }
  switch (CppTypeOf(ext->type)) {
  case WireFormatLite::CPPTYPE_INT32:
  case WireFormatLite::CPPTYPE_ENUM:
    ext->repeated_int32_t_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_INT64:
    ext->repeated_int64_t_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_UINT32:
    ext->repeated_uint32_t_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_UINT64:
    ext->repeated_uint64_t_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_FLOAT:
    ext->repeated_float_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_DOUBLE:
    ext->repeated_double_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_BOOL:
    ext->repeated_bool_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_STRING:
    ext->repeated_string_value->RemoveLast();
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    ext->repeated_message_value->RemoveLast();
    break;
  }
}

// ----- Clearing and freeing

void ExtensionSet::ClearExtension(int number) {
  Extension* ext = FindOrNull(number);
  if (ext != nullptr) ext->Clear();
}

void ExtensionSet::ClearRecords() {
  ForEach([](int, Extension& ext) { ext.Clear(); });
}

// Empties the value but keeps the object for reuse by the Mutable and Add calls. A repeated record
// returns early without setting is_cleared, since its size already tells whether it holds
// anything.
void ExtensionSet::Extension::Clear() {
  if (is_repeated) {
    switch (CppTypeOf(type)) {
    case WireFormatLite::CPPTYPE_INT32:
    case WireFormatLite::CPPTYPE_ENUM:
      repeated_int32_t_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_INT64:
      repeated_int64_t_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_UINT32:
      repeated_uint32_t_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_UINT64:
      repeated_uint64_t_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_FLOAT:
      repeated_float_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_DOUBLE:
      repeated_double_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_BOOL:
      repeated_bool_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_STRING:
      repeated_string_value->Clear();
      break;
    case WireFormatLite::CPPTYPE_MESSAGE:
      repeated_message_value->Clear();
      break;
    }
    return;
  }
  if (is_cleared) return;
  switch (CppTypeOf(type)) {
  case WireFormatLite::CPPTYPE_STRING:
    string_value->clear();
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    if (is_lazy) {
      lazymessage_value->Clear();
    } else {
      message_value->Clear();
    }
    break;
  default:
    // Numbers keep their bits; is_cleared hides them.
    break;
  }
  is_cleared = true;
}

// Deletes the heap value that the record owns; values on an arena must not come here. The pointer
// is not reset, so the record must be dropped or overwritten afterwards.
void ExtensionSet::Extension::Free() {
  if (is_repeated) {
    switch (CppTypeOf(type)) {
    case WireFormatLite::CPPTYPE_INT32:
    case WireFormatLite::CPPTYPE_ENUM:
      delete repeated_int32_t_value;
      break;
    case WireFormatLite::CPPTYPE_INT64:
      delete repeated_int64_t_value;
      break;
    case WireFormatLite::CPPTYPE_UINT32:
      delete repeated_uint32_t_value;
      break;
    case WireFormatLite::CPPTYPE_UINT64:
      delete repeated_uint64_t_value;
      break;
    case WireFormatLite::CPPTYPE_FLOAT:
      delete repeated_float_value;
      break;
    case WireFormatLite::CPPTYPE_DOUBLE:
      delete repeated_double_value;
      break;
    case WireFormatLite::CPPTYPE_BOOL:
      delete repeated_bool_value;
      break;
    case WireFormatLite::CPPTYPE_STRING:
      delete repeated_string_value;
      break;
    case WireFormatLite::CPPTYPE_MESSAGE:
      delete repeated_message_value;
      break;
    }
    return;
  }
  switch (CppTypeOf(type)) {
  case WireFormatLite::CPPTYPE_STRING:
    delete string_value;
    break;
  case WireFormatLite::CPPTYPE_MESSAGE:
    if (is_lazy) {
      delete lazymessage_value;
    } else {
      delete message_value;
    }
    break;
  // Numbers are stored in the record itself, so there is nothing to delete.
  default:
    break;
  }
}

// ---------------------------------------------------------------------------------------------
// Prototypes of lazily parsed message extensions

const KVTx_MessageLite* ExtensionSet::GetPrototypeForLazyMessage(const KVTx_MessageLite* extendee,
                                                                 int number) const {
  const ExtensionInfo* info = FindRegisteredExtension(extendee, number);
  if (info == nullptr) return nullptr;
  // Accepted for a length-delimited field only as a (non-packed) message.
  const int wire_type = WireFormatLite::kWireTypeForFieldType[info->type];
  if (wire_type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) return nullptr;
  // Strings and bytes are length-delimited too, so the wire type alone is not enough. Groups
  // already failed the test above, as they begin with a start-group tag.
  if (CppTypeOf(info->type) != WireFormatLite::CPPTYPE_MESSAGE) return nullptr;
  return info->message_info.prototype;
}

}  // namespace internal
}  // namespace KVTx_proto2
