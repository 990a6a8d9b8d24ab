/*
 * Implements the hash map behind map fields without knowing the value type at compile time: a
 * table of buckets, each a singly linked chain of nodes holding key and value at offsets recorded
 * in type_info_. Insertion looks for the key, resizes the table if the load asks for it, and only
 * then links the node. Merging copies another map's nodes and feeds them through that same
 * insertion, and swapping between arenas is built from merges. Where arena_ is null the map frees
 * its own nodes and tables; otherwise node memory is left to the arena.
 */
#include "messages/map.h"

#include "corelib/hash/hash.h"
#include "messages/check_failure.h"
#include "messages/message_lite.h"
#include "messages/port.h"

#include <algorithm>

namespace KVTx_proto2 {
namespace internal {

// Stands in as the table of maps that own none. It must not be written or freed, so Resize tests
// for its size, and UntypedSwap asks has_table() before clearing.
NodeBase* const kGlobalEmptyTable[kGlobalEmptyTableSize] = {nullptr};

std::atomic<MapFieldBaseForParse::SyncMapWithRepeated>
    MapFieldBaseForParse::sync_map_with_repeated{nullptr};

namespace {

using TypeKind = UntypedMapBase::TypeKind;

struct KindLayout {
  size_t size;
  size_t align;
};

// The prototype is read only for kMessage, whose size and alignment come from its class data. That
// is why a key, which is not a message, can be looked up with a null prototype.
KindLayout LayoutOf(TypeKind kind, const KVTx_MessageLite* prototype) {
  switch (kind) {
  case TypeKind::kBool:
    return {1, 1};
  case TypeKind::kU32:
  case TypeKind::kFloat:
    return {4, 4};
  case TypeKind::kU64:
  case TypeKind::kDouble:
    return {8, 8};
  case TypeKind::kString:
    return {sizeof(std::string), alignof(std::string)};
  case TypeKind::kMessage:
    break;
  }
  const MessageCreator& creator = prototype->GetClassData()->creator;
  return {creator.object_size, creator.object_alignment};
}

// Works for any non-zero alignment, not just powers of two: RoundUp(13, 8) is 20 / 8 * 8 = 16.
constexpr size_t RoundUp(size_t n, size_t align) {
  return (n + align - 1) / align * align;
}

// A narrowing that must not lose bits: the node size and value offset fields are 16 and 8 bits.
template <typename T>
T CheckedNarrow(size_t value) {
  if (KVTX_PREDICT_FALSE(value != static_cast<T>(value))) {
    FatalCheckFailure("map", 242, "value == static_cast<T>(value)", "");
  }
  return static_cast<T>(value);
}

}  // namespace

// Lays out a node as NodeBase, key, value, each aligned in turn, and pads the end to the strictest
// alignment. If NodeBase takes 8 bytes, a kU32 key ends at 12, a kDouble value then starts at 16
// and the node is 24 bytes; a kBool value would start at 12 and the node would be 16.
UntypedMapBase::TypeInfo
UntypedMapBase::GetTypeInfoDynamic(TypeKind key_type, TypeKind value_type,
                                   const KVTx_MessageLite* value_prototype) {
  const KindLayout key = LayoutOf(key_type, nullptr);
  const KindLayout value = LayoutOf(value_type, value_prototype);
  size_t max_align = alignof(NodeBase);
  size_t offset = RoundUp(sizeof(NodeBase), key.align) + key.size;
  max_align = std::max(max_align, key.align);
  const size_t value_offset = RoundUp(offset, value.align);
  max_align = std::max(max_align, value.align);
  const size_t node_size = RoundUp(value_offset + value.size, max_align);
  return {CheckedNarrow<uint16_t>(node_size), CheckedNarrow<uint8_t>(value_offset),
          static_cast<uint8_t>(key_type), static_cast<uint8_t>(value_type)};
}

// Only for maps off an arena: both callers test arena_ first. The string or message must be
// destroyed before the memory goes, and type_info_ must still be the one the node was made with,
// since the sized delete uses its node_size.
void UntypedMapBase::DeleteNode(NodeBase* node) {
  if (type_info_.key_type_kind() == TypeKind::kString) {
    GetKey<std::string>(node)->~basic_string();
  }
  switch (type_info_.value_type_kind()) {
  case TypeKind::kString:
    GetValue<std::string>(node)->~basic_string();
    break;
  case TypeKind::kMessage:
    GetValue<KVTx_MessageLite>(node)->DestroyInstance();
    break;
  default:
    break;
  }
  ::operator delete(static_cast<void*>(node), type_info_.node_size);
}

NodeBase** UntypedMapBase::CreateEmptyTable(uint32_t n) {
  const size_t bytes = sizeof(NodeBase*) * n;
  void* p = arena_ != nullptr ? arena_->AllocateForArray(bytes) : ::operator new(bytes);
  // Neither allocator promises zeroed memory, and a bucket has to read as null to count as empty.
  std::memset(p, 0, bytes);
  return static_cast<NodeBase**>(p);
}

// The count must be the one the table was created with, because the byte size handed back is
// computed from it.
void UntypedMapBase::DeleteTable(NodeBase** table, uint32_t n) {
  const size_t bytes = sizeof(NodeBase*) * n;
  if (arena_ == nullptr) {
    ::operator delete(static_cast<void*>(table), bytes);
  } else {
    // Reused by later arrays of this thread when its serial arena is the map's; else left to
    // the arena.
    arena_->ReturnArrayMemory(table, bytes);
  }
}

// Drops all entries of a map that has its own table. With reset the table is zeroed and kept at
// its size, ready for reuse; without it the table is given back and the fields are left stale, so
// the map must not be used afterwards.
void UntypedMapBase::ClearTableImpl(bool reset) {
  if (arena_ == nullptr) {
    for (uint32_t b = index_of_first_non_null_; b < num_buckets_; ++b) {
      NodeBase* node = table_[b];
      while (node != nullptr) {
        NodeBase* next = node->next;
        DeleteNode(node);
        node = next;
      }
    }
  }
  if (reset) {
    std::memset(table_, 0, sizeof(NodeBase*) * num_buckets_);
    num_elements_ = 0;
    // An index equal to num_buckets_ means that no bucket is occupied, so scans starting there end
    // at once.
    index_of_first_non_null_ = num_buckets_;
  } else {
    DeleteTable(table_, num_buckets_);
  }
}

// Exchanges headers only, so entries keep their addresses. UntypedSwap takes this path just for
// maps on the same arena.
void UntypedMapBase::InternalSwap(UntypedMapBase* other) {
  std::swap(num_elements_, other->num_elements_);
  std::swap(num_buckets_, other->num_buckets_);
  std::swap(index_of_first_non_null_, other->index_of_first_non_null_);
  std::swap(type_info_, other->type_info_);
  std::swap(table_, other->table_);
  std::swap(arena_, other->arena_);
}

// Hands the table and its nodes to another header and leaves this map empty but still usable, with
// its arena and types unchanged. The destination's old table is overwritten without being freed,
// so it must not own one.
void UntypedMapBase::MoveHeaderTo(UntypedMapBase* to) {
  to->num_elements_ = num_elements_;
  to->num_buckets_ = num_buckets_;
  to->index_of_first_non_null_ = index_of_first_non_null_;
  to->type_info_ = type_info_;
  to->table_ = table_;
  to->arena_ = arena_;
  num_elements_ = 0;
  num_buckets_ = kGlobalEmptyTableSize;
  index_of_first_non_null_ = kGlobalEmptyTableSize;
  table_ = const_cast<NodeBase**>(kGlobalEmptyTable);
}

// Picks the KeyMapBase matching the stored key kind. Returns true if the key was new, false if an
// entry was replaced; kinds not listed are handled as strings.
bool UntypedMapBase::InsertOrReplaceNodeDynamic(NodeBase* node) {
  switch (type_info_.key_type_kind()) {
  case TypeKind::kBool:
    return static_cast<KeyMapBase<bool>*>(this)->InsertOrReplaceNode(
        static_cast<KeyMapBase<bool>::KeyNode*>(node));
  case TypeKind::kU32:
    return static_cast<KeyMapBase<unsigned int>*>(this)->InsertOrReplaceNode(
        static_cast<KeyMapBase<unsigned int>::KeyNode*>(node));
  case TypeKind::kU64:
    return static_cast<KeyMapBase<unsigned long long>*>(this)->InsertOrReplaceNode(
        static_cast<KeyMapBase<unsigned long long>::KeyNode*>(node));
  default:
    return static_cast<KeyMapBase<std::string>*>(this)->InsertOrReplaceNode(
        static_cast<KeyMapBase<std::string>::KeyNode*>(node));
  }
}

// Both maps must have the same key and value types, and must be distinct, as pass two relinks this
// map's chains while walking the other's.
void UntypedMapBase::UntypedMergeFrom(const UntypedMapBase& other) {
  if (other.empty()) return;
  // All nodes first, as one chain, so that the copy loops only copy.
  NodeBase* nodes = nullptr;
  for (uint32_t i = 0; i < other.num_elements_; ++i) {
    NodeBase* node = AllocNode();
    node->next = nodes;
    nodes = node;
  }
  // An arena releases memory without running destructors, so each string built in a node is
  // registered for cleanup. On the heap DeleteNode does this instead.
  const auto register_string = [this](std::string* s) {
    if (arena_ != nullptr) {
      arena_->AddCleanup(s, &cleanup::KVTx_arena_destruct_object<std::string>);
    }
  };

  // Pass one: the values.
  uint32_t bucket;
  // Both passes walk the other map in the same order, which is what pairs each new node's value
  // with the right key.
  NodeBase* dst = nodes;
  for (NodeBase* src = other.FirstNode(&bucket); src != nullptr;
       src = other.NextNode(src, &bucket), dst = dst->next) {
    void* const to = GetVoidValue(dst);
    void* const from = other.GetVoidValue(src);
    switch (type_info_.value_type_kind()) {
    case TypeKind::kBool:
      std::memcpy(to, from, 1);
      break;
    case TypeKind::kU32:
    case TypeKind::kFloat:
      std::memcpy(to, from, 4);
      break;
    case TypeKind::kU64:
    case TypeKind::kDouble:
      std::memcpy(to, from, 8);
      break;
    case TypeKind::kString:
      register_string(::new (to) std::string(*static_cast<const std::string*>(from)));
      break;
    case TypeKind::kMessage: {
      const auto* source = static_cast<const KVTx_MessageLite*>(from);
      // Building the message with this map's arena, then merging, gives a copy that does not
      // depend on the source map's arena.
      KVTx_MessageLite* msg = source->GetClassData()->PlacementNew(to, arena_);
      msg->CheckTypeAndMergeFrom(*source);
      break;
    }
    }
  }

  // Pass two: the keys, and the insertion; other's entries replace equal keys.
  dst = nodes;
  for (NodeBase* src = other.FirstNode(&bucket); src != nullptr;
       src = other.NextNode(src, &bucket)) {
    // Insertion reuses the next pointer for the bucket chain, so the successor has to be read
    // first.
    NodeBase* const next = dst->next;
    switch (type_info_.key_type_kind()) {
    case TypeKind::kBool:
      std::memcpy(dst->GetVoidKey(), src->GetVoidKey(), 1);
      break;
    case TypeKind::kU32:
      std::memcpy(dst->GetVoidKey(), src->GetVoidKey(), 4);
      break;
    case TypeKind::kU64:
      std::memcpy(dst->GetVoidKey(), src->GetVoidKey(), 8);
      break;
    default:
      register_string(::new (dst->GetVoidKey())
                          std::string(*static_cast<const std::string*>(src->GetVoidKey())));
      break;
    }
    InsertOrReplaceNodeDynamic(dst);
    dst = next;
  }
}

void UntypedMapBase::UntypedSwap(UntypedMapBase& other) {
  if (arena_ == other.arena_) {
    InternalSwap(&other);
    return;
  }
  // Each map keeps its nodes on its own arena (or the heap): contents cross by copying.
  UntypedMapBase tmp(arena_, type_info_);
  // The old contents wait in tmp while the other map's entries are copied in. The other map must
  // be cleared before it receives tmp's entries, or it would keep its own as well.
  MoveHeaderTo(&tmp);
  UntypedMergeFrom(other);
  if (other.has_table()) other.ClearTableImpl(true);
  other.UntypedMergeFrom(tmp);
  // Off an arena, tmp still owns the original nodes after they were copied, so they are freed
  // here.
  if (arena_ == nullptr && tmp.has_table()) tmp.ClearTableImpl(false);
}

// Counts the bucket array and whole nodes, then adds what strings and messages hold outside their
// node. With 8-byte pointers, 4 buckets and 3 nodes of 24 bytes give 32 + 72 = 104 before those
// extras.
size_t UntypedMapBase::SpaceUsedExcludingSelfLong() const {
  size_t size =
      sizeof(NodeBase*) * num_buckets_ + static_cast<size_t>(type_info_.node_size) * num_elements_;
  const bool string_key = type_info_.key_type_kind() == TypeKind::kString;
  const TypeKind value_kind = type_info_.value_type_kind();
  if (!string_key && value_kind != TypeKind::kString && value_kind != TypeKind::kMessage) {
    return size;
  }
  uint32_t bucket;
  for (NodeBase* node = FirstNode(&bucket); node != nullptr; node = NextNode(node, &bucket)) {
    if (string_key) size += StringSpaceUsedExcludingSelfLong(*GetKey<std::string>(node));
    if (value_kind == TypeKind::kString) {
      size += StringSpaceUsedExcludingSelfLong(*GetValue<std::string>(node));
    } else if (value_kind == TypeKind::kMessage) {
      const auto* msg = GetValue<KVTx_MessageLite>(node);
      const ClassData* const data = msg->GetClassData();
      if (!data->lite) {
        // The message object already lies within node_size, so its own size is subtracted to avoid
        // counting it twice.
        size += data->descriptor_methods()->space_used_long(*msg) - data->creator.object_size;
      }
    }
  }
  return size;
}

uint64_t MapIntegerHash(uint64_t key) {
  return UntypedMapBase::Mix(
      reinterpret_cast<uintptr_t>(KVTx_corex::hash_internal::MixingHashState::kSeed) ^ key);
}

uint64_t MapStringHash(KVTx_corex::string_view key) {
  return KVTx_corex::Hash<std::string_view>()(std::string_view(key.data(), key.size()));
}

KVTx_MessageLite* PlacementNewMapMessage(const KVTx_MessageLite& prototype, void* mem,
                                         Arena* arena) {
  return prototype.GetClassData()->PlacementNew(mem, arena);
}

void DestroyMapMessage(KVTx_MessageLite* msg) {
  msg->DestroyInstance();
}

void FatalCheckMapKey() {
  FatalCheckFailure(__FILE_NAME__, __LINE__, "it != end()", "key not found");
}

// ---------------------------------------------------------------------------------------------

template <typename Key>
bool KeyMapBase<Key>::InsertOrReplaceNode(KeyNode* node) {
  NodeAndBucket found = FindHelper(node->key);
  if (found.node != nullptr) {
    // Replacing leaves the count unchanged: EraseImpl lowers it and the increment below restores
    // it. No resize happens here, so the bucket found stays valid.
    EraseImpl(found.bucket, static_cast<KeyNode*>(found.node), true);
    InsertUniqueInBucket(found.bucket, node);
    ++num_elements_;
    return false;
  }
  // The table is resized before linking, and the bucket found earlier belongs to the old table, so
  // it is computed again.
  if (ResizeIfLoadIsOutOfRange(num_elements_ + 1)) found.bucket = BucketNumber(node->key);
  InsertUniqueInBucket(found.bucket, node);
  ++num_elements_;
  return true;
}

template <typename Key>
void KeyMapBase<Key>::EraseImpl(uint32_t bucket, KeyNode* node, bool do_destroy) {
  // A bucket number from a larger table may be out of range; the mask brings it back, so 5 becomes
  // 1 with 4 buckets. It relies on the bucket count being a power of two.
  uint32_t b = bucket & (num_buckets_ - 1);
  NodeBase** prev = &table_[b];
  while (*prev != nullptr && *prev != node) prev = &(*prev)->next;
  if (*prev == nullptr) {
    // The caller's bucket predates a resize.
    b = BucketNumber(node->key);
    prev = &table_[b];
    while (*prev != node) prev = &(*prev)->next;
  }
  *prev = node->next;
  --num_elements_;
  // If this emptied the first occupied bucket, the index moves on to the next one, or to
  // num_buckets_ when none is left.
  if (b == index_of_first_non_null_) {
    while (index_of_first_non_null_ < num_buckets_ && table_[index_of_first_non_null_] == nullptr) {
      ++index_of_first_non_null_;
    }
  }
  if (arena_ == nullptr && do_destroy) DeleteNode(node);
}

template <typename Key>
bool KeyMapBase<Key>::ResizeIfLoadIsOutOfRange(size_t new_size) {
  const uint32_t hi_cutoff = CalculateHiCutoff(num_buckets_);
  if (new_size > hi_cutoff) {
    // Doubling stops once the table has passed 2^30 buckets, since doubling 2^31 would overflow 32
    // bits. From there the chains just get longer.
    if (num_buckets_ <= (uint32_t{1} << 30)) {
      Resize(num_buckets_ * 2);
      return true;
    }
    return false;
  }
  // Shrinking is considered only when a key is about to be added, so a map that only loses
  // entries keeps its table.
  if (num_buckets_ >= 3 && new_size <= hi_cutoff / 4) {
    // The quarter added on top leaves room to grow, so the map does not resize again right away.
    // With 64 buckets, a hi_cutoff of 48 and new_size 5, this is 7; 7 << 2 = 28 is below 48 but 7
    // << 3 = 56 is not, so shift ends at 2 and 16 buckets remain.
    const size_t hypothetical_size = new_size * 5 / 4 + 1;
    int shift = 1;
    while ((hypothetical_size << (shift + 1)) < hi_cutoff) ++shift;
    const uint32_t new_num_buckets = std::max<uint32_t>(2, num_buckets_ >> shift);
    if (new_num_buckets != num_buckets_) {
      Resize(new_num_buckets);
      return true;
    }
  }
  return false;
}

template <typename Key>
void KeyMapBase<Key>::Resize(uint32_t new_num_buckets) {
  // The shared empty table has no nodes to move and must not reach DeleteTable.
  if (num_buckets_ == kGlobalEmptyTableSize) {
    table_ = CreateEmptyTable(new_num_buckets);
    num_buckets_ = new_num_buckets;
    index_of_first_non_null_ = new_num_buckets;
    return;
  }
  NodeBase** const old_table = table_;
  const uint32_t old_num_buckets = num_buckets_;
  const uint32_t start = index_of_first_non_null_;
  table_ = CreateEmptyTable(new_num_buckets);
  num_buckets_ = new_num_buckets;
  index_of_first_non_null_ = new_num_buckets;
  for (uint32_t i = start; i < old_num_buckets; ++i) {
    NodeBase* node = old_table[i];
    while (node != nullptr) {
      NodeBase* const next = node->next;
      // Nodes are relinked, not copied, so pointers to entries survive a resize while bucket
      // numbers do not.
      InsertUniqueInBucket(BucketNumber(GetNodeKey(node)), node);
      node = next;
    }
  }
  DeleteTable(old_table, old_num_buckets);
}

// The member templates are defined in this source file, so these four key types are the ones it
// provides. They match the cases in InsertOrReplaceNodeDynamic, and a new key type needs both.
template class KeyMapBase<bool>;
template class KeyMapBase<unsigned int>;
template class KeyMapBase<unsigned long long>;
template class KeyMapBase<std::string>;

}  // namespace internal
}  // namespace KVTx_proto2
