/*
 * Implements the map of a message's present weak sub-messages and the helpers that find that map
 * inside a message by its schema offset. Two null states steer the methods: a null entries_ means
 * no tree exists yet, which readers treat as empty, and a null arena_ means the map itself must
 * delete its messages and its tree. Writers reach the tree through map(), which makes it on
 * demand. For output, ByteSizeLong has to run before WeakFieldSerializer, which relies on the
 * sub-message sizes cached by it.
 */
#include "messages/full/weak_field_map.h"

#include "messages/arena.h"
#include "messages/arena_cleanup.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/io/coded_stream.h"
#include "messages/wire_format_lite.h"

#include <new>

namespace KVTx_proto2::internal {
namespace {

Message* NewLike(const Message& message, Arena* arena) {
  return static_cast<Message*>(message.New(arena));
}

Message* CopyOn(const Message& message, Arena* arena) {
  Message* const copy = NewLike(message, arena);
  copy->CheckTypeAndMergeFrom(message);
  return copy;
}

// Has the void* signature that an arena cleanup takes. The pointer registered must be a Message*
// converted to void*, or the cast back would give a wrong address.
void DeleteMessage(void* message) {
  delete static_cast<Message*>(message);
}

}  // namespace

bool IsWeakField(const ReflectionSchema& schema, const FieldDescriptor* field) {
  return schema.weak_field_map_offset > 0 && !field->is_extension() && field->options().weak();
}

// Plain address arithmetic with no check of the offset, so callers establish first, for example
// through IsWeakField, that the layout has a map.
const WeakFieldMap& GetWeakFieldMap(const ReflectionSchema& schema, const Message& message) {
  return *reinterpret_cast<const WeakFieldMap*>(reinterpret_cast<const char*>(&message) +
                                                schema.weak_field_map_offset);
}

WeakFieldMap* MutableWeakFieldMap(const ReflectionSchema& schema, Message* message) {
  return reinterpret_cast<WeakFieldMap*>(reinterpret_cast<char*>(message) +
                                         schema.weak_field_map_offset);
}

WeakFieldMap::WeakFieldMap(Arena* arena, const WeakFieldMap& other)
    : entries_(nullptr), arena_(arena) {
  if (other.entries_ == nullptr) return;
  Entries& mine = map();
  for (const auto& [number, message] : *other.entries_) {
    mine.insert({number, CopyOn(*message, arena_)});
  }
}

WeakFieldMap::Entries& WeakFieldMap::map() {
  if (entries_ == nullptr) {
    if (arena_ != nullptr) {
      entries_ = new (arena_->Allocate(sizeof(Entries))) Entries();
      // The arena reclaims the block itself, so only the destructor is registered. Without it the
      // heap nodes the tree allocates would leak.
      arena_->AddCleanup(entries_, &cleanup::KVTx_arena_destruct_object<Entries>);
    } else {
      entries_ = new Entries();
    }
  }
  return *entries_;
}

Message* WeakFieldMap::Release(int number) {
  Entries& entries = map();
  const auto it = entries.find(number);
  if (it == entries.end()) return nullptr;
  Message* const message = it->second;
  entries.erase(it);
  // The caller will own and delete the result, which it cannot do with a message whose memory
  // belongs to the arena, so it gets a heap copy.
  if (arena_ != nullptr) return CopyOn(*message, nullptr);
  return message;
}

Message* WeakFieldMap::MoveToThisArena(Message* message) {
  // Only a heap message going into an arena map is adopted, and the arena then deletes it. A
  // message on any arena, even this one, is copied, as is any message when the map is on the heap.
  if (arena_ != nullptr && message->GetArena() == nullptr) {
    arena_->AddCleanup(message, &DeleteMessage);
    return message;
  }
  return CopyOn(*message, arena_);
}

void WeakFieldMap::ClearAll() {
  if (arena_ == nullptr && entries_ != nullptr) {
    for (auto& [number, message] : *entries_) delete message;
    delete entries_;
  }
  // On an arena the old tree and messages are just dropped here and stay until the arena ends; the
  // next write makes a new tree.
  entries_ = nullptr;
}

size_t WeakFieldMap::ByteSizeLong() const {
  if (entries_ == nullptr) return 0;
  size_t total = 0;
  for (const auto& [number, message] : *entries_) {
    const size_t size = message->ByteSizeLong();
    // Each record is tag, length and body: field 1 holding 200 bytes takes 1 + 2 + 200 = 203.
    total += io::EpsCopyOutputStream::VarintSize32(static_cast<uint32_t>(number) << 3) +
             io::EpsCopyOutputStream::VarintSize32(static_cast<uint32_t>(size)) + size;
  }
  return total;
}

void WeakFieldMap::MergeFrom(const WeakFieldMap& other) {
  if (other.entries_ == nullptr) return;
  Entries& mine = map();
  for (const auto& [number, message] : *other.entries_) {
    Message*& slot = mine[number];
    // Indexing a new number yields a null slot, which needs an empty message on this map's arena
    // before merging. An existing message is merged into in place, so pointers to it stay valid.
    if (slot == nullptr) slot = NewLike(*message, arena_);
    slot->CheckTypeAndMergeFrom(*message);
  }
}

bool WeakFieldMap::IsInitialized() const {
  if (entries_ == nullptr) return true;
  for (const auto& [number, message] : *entries_) {
    if (!message->IsInitialized()) return false;
  }
  return true;
}

// The message must already live where this map's ownership rule expects it: on the heap for a heap
// map, held by the arena for an arena map. Nothing here checks or converts that.
void WeakFieldMap::UnsafeArenaSetAllocated(Message* message, const FieldDescriptor* field) {
  Entries& entries = map();
  const auto it = entries.find(field->number());
  if (message == nullptr) {
    if (it == entries.end()) return;
    if (arena_ == nullptr) delete it->second;
    entries.erase(it);
    return;
  }
  if (it != entries.end()) {
    // Storing the pointer that is already there must not delete it, or the map would keep a
    // dangling message.
    if (arena_ == nullptr && it->second != message) delete it->second;
    it->second = message;
    return;
  }
  entries.insert({field->number(), message});
}

void WeakFieldMap::SwapField(WeakFieldMap* other, const FieldDescriptor* field) {
  const int number = field->number();
  Entries& mine = map();
  Entries& theirs = other->map();
  const auto a = mine.find(number);
  const auto b = theirs.find(number);
  const bool in_mine = a != mine.end();
  const bool in_theirs = b != theirs.end();
  if (!in_mine && !in_theirs) return;
  if (in_mine && in_theirs) {
    if (arena_ == other->arena_) {
      std::swap(a->second, b->second);
    } else {
      // Exchanging pointers across arenas would leave each map holding a message it does not own,
      // so the contents are swapped and the objects stay put.
      a->second->GetReflection()->Swap(a->second, b->second);
    }
    return;
  }
  WeakFieldMap* const source = in_mine ? this : other;
  WeakFieldMap* const destination = in_mine ? other : this;
  Entries& from = source->map();
  const auto it = from.find(number);
  Message* const message = it->second;
  if (source->arena_ == destination->arena_) {
    destination->map().insert({number, message});
  } else {
    destination->map().insert({number, CopyOn(*message, destination->arena_)});
    // The source map owned its heap message, and nothing refers to it once it leaves the map.
    if (source->arena_ == nullptr) delete message;
  }
  from.erase(it);
}

void WeakFieldMap::AppendFieldsToList(const Descriptor* descriptor,
                                      std::vector<const FieldDescriptor*>* fields) const {
  if (entries_ == nullptr) return;
  for (const auto& [number, message] : *entries_) {
    fields->push_back(descriptor->FindFieldByNumber(number));
  }
}

size_t WeakFieldMap::SpaceUsedLong() const {
  if (entries_ == nullptr) return 0;
  size_t total = 0;
  // 24 bytes per entry: the tree's share of a key, a value and its links.
  for (const auto& [number, message] : *entries_) total += message->SpaceUsedLong() + 24;
  return total;
}

void WeakFieldSerializer(const uint8_t* base, uint32_t offset, uint32_t start, uint32_t end,
                         io::CodedOutputStream* output) {
  const auto* const map = reinterpret_cast<const WeakFieldMap*>(base + offset);
  const WeakFieldMap::Entries* const entries = map->entries();
  if (entries == nullptr) return;
  // Both ends of the range are included. lower_bound finds the first present number at or above
  // start, so absent numbers cost nothing.
  for (auto it = entries->lower_bound(static_cast<int>(start));
       it != entries->end() && static_cast<uint32_t>(it->first) <= end; ++it) {
    WireFormatLite::WriteMessageMaybeToArray(it->first, *it->second, output);
  }
}

}  // namespace KVTx_proto2::internal
