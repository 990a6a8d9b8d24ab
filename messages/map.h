#pragma once

// Map fields: hash tables with separate chaining whose nodes carry key and value inline, so an
// entry costs one allocation.
//
// The logic is split by what it depends on. UntypedMapBase knows the table and, through a
// 32-bit type description, how big a node is, where its value lies and what kinds key and value
// are; that is enough for the parser to create and fill nodes, and for merging, swapping,
// clearing and destruction, without knowing the map's static types. KeyMapBase<K> adds lookup,
// insertion, erasure and resizing for one key representation (bool, all 32-bit keys, all
// 64-bit keys, strings). Map<Key, T> is the typed face generated code uses.
//
// Iteration order is not stable: the bucket of a key depends on the table's address.

#include "corelib/base/macros.h"
#include "corelib/strings/string_view.h"
#include "messages/arena.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

class KVTx_MessageLite;

namespace internal {

// The chain link at the start of every node; the key follows at byte 8.
struct NodeBase {
  NodeBase* next;

  void* GetVoidKey() { return this + 1; }
  const void* GetVoidKey() const { return this + 1; }
};
static_assert(sizeof(NodeBase) == 8);

// The one-entry table of every map that never held an entry. Never written.
extern NodeBase* const kGlobalEmptyTable[1];
inline constexpr uint32_t kGlobalEmptyTableSize = 1;

// The representation of a key in the table: signed keys are stored as the unsigned integer of
// the same width.
template <typename Key>
struct KeyForBaseImpl {
  static_assert(std::is_integral_v<Key> || std::is_enum_v<Key>, "unsupported map key type");
  using type = std::conditional_t<sizeof(Key) == 4, unsigned int, unsigned long long>;
};
template <>
struct KeyForBaseImpl<bool> {
  using type = bool;
};
template <>
struct KeyForBaseImpl<std::string> {
  using type = std::string;
};
template <typename Key>
using KeyForBase = typename KeyForBaseImpl<Key>::type;

class UntypedMapBase {
 public:
  // What a key or value is; keys use kBool, kU32, kU64 and kString only.
  enum class TypeKind : uint8_t {
    kBool = 0,
    kU32 = 1,
    kU64 = 2,
    kFloat = 3,
    kDouble = 4,
    kString = 5,
    kMessage = 6,
  };

  // Packed from the low bits: node size (16), value offset (8), key kind (4), value kind (4).
  struct TypeInfo {
    uint16_t node_size;
    uint8_t value_offset;
    uint8_t key_type : 4;
    uint8_t value_type : 4;

    TypeKind key_type_kind() const { return static_cast<TypeKind>(key_type); }
    TypeKind value_type_kind() const { return static_cast<TypeKind>(value_type); }
  };
  static_assert(sizeof(TypeInfo) == 4);

  explicit constexpr UntypedMapBase(Arena* arena, TypeInfo type_info)
      : num_elements_(0), num_buckets_(kGlobalEmptyTableSize),
        index_of_first_non_null_(kGlobalEmptyTableSize), type_info_(type_info),
        table_(const_cast<NodeBase**>(kGlobalEmptyTable)), arena_(arena) {}
  UntypedMapBase(const UntypedMapBase&) = delete;
  UntypedMapBase& operator=(const UntypedMapBase&) = delete;

  size_t size() const { return num_elements_; }
  bool empty() const { return num_elements_ == 0; }
  Arena* arena() const { return arena_; }
  uint32_t num_buckets() const { return num_buckets_; }
  uint32_t index_of_first_non_null() const { return index_of_first_non_null_; }
  TypeInfo type_info() const { return type_info_; }
  bool has_table() const { return num_buckets_ != kGlobalEmptyTableSize; }

  // The type description of a map whose types are known only at run time; a message value
  // needs its prototype. Ends the process when the node is too large to describe.
  static TypeInfo GetTypeInfoDynamic(TypeKind key_type, TypeKind value_type,
                                     const KVTx_MessageLite* value_prototype);

  // Memory for one node: on the arena (rounded up to 8) or the heap.
  NodeBase* AllocNode(size_t node_size) {
    void* p = arena_ != nullptr ? arena_->Allocate((node_size + 7) & ~size_t{7})
                                : ::operator new(node_size);
    return static_cast<NodeBase*>(p);
  }
  NodeBase* AllocNode() { return AllocNode(type_info_.node_size); }
  // Heap maps only: destroys key and value and frees the node.
  void DeleteNode(NodeBase* node);

  void* GetVoidValue(NodeBase* node) const {
    return reinterpret_cast<char*>(node) + type_info_.value_offset;
  }
  template <typename T>
  T* GetKey(NodeBase* node) const {
    return static_cast<T*>(node->GetVoidKey());
  }
  template <typename T>
  T* GetValue(NodeBase* node) const {
    return static_cast<T*>(GetVoidValue(node));
  }

  // Destroys every node of a heap map. With reset the map stays usable with its (zeroed)
  // table; without, the table is released too (for destruction).
  void ClearTableImpl(bool reset);

  // Copies every entry of other (a map of the same types) into this map; other's entries
  // replace entries with equal keys.
  void UntypedMergeFrom(const UntypedMapBase& other);
  // Exchanges contents, copying when the maps live on different arenas.
  void UntypedSwap(UntypedMapBase& other);
  // Exchanges all header fields.
  void InternalSwap(UntypedMapBase* other);

  size_t SpaceUsedExcludingSelfLong() const;

  // Calls f with a typed null pointer for the map's key or value kind, to pick the code for
  // that type: bool*, uint32_t*, uint64_t*, float*, double*, std::string*, KVTx_MessageLite*.
  template <typename F>
  auto VisitKeyType(F f) const {
    return VisitKind(type_info_.key_type_kind(), f);
  }
  template <typename F>
  auto VisitValueType(F f) const {
    return VisitKind(type_info_.value_type_kind(), f);
  }
  // Calls f with a typed pointer to the node's key or value.
  template <typename F>
  auto VisitKey(NodeBase* node, F f) const {
    return VisitKeyType(
        [&](auto* type) { return f(reinterpret_cast<decltype(type)>(node->GetVoidKey())); });
  }
  template <typename F>
  auto VisitValue(NodeBase* node, F f) const {
    return VisitValueType(
        [&](auto* type) { return f(reinterpret_cast<decltype(type)>(GetVoidValue(node))); });
  }

  // Iteration over nodes in table order.
  NodeBase* FirstNode(uint32_t* bucket) const {
    for (uint32_t b = index_of_first_non_null_; b < num_buckets_; ++b) {
      if (table_[b] != nullptr) {
        *bucket = b;
        return table_[b];
      }
    }
    *bucket = num_buckets_;
    return nullptr;
  }
  NodeBase* NextNode(NodeBase* node, uint32_t* bucket) const {
    if (node->next != nullptr) return node->next;
    for (uint32_t b = *bucket + 1; b < num_buckets_; ++b) {
      if (table_[b] != nullptr) {
        *bucket = b;
        return table_[b];
      }
    }
    *bucket = num_buckets_;
    return nullptr;
  }

  // The bucket of a hash in the current table.
  uint32_t BucketNumberFromHash(uint64_t h) const {
    return static_cast<uint32_t>(Mix(h ^ reinterpret_cast<uintptr_t>(table_))) & (num_buckets_ - 1);
  }
  // Inserts a node whose key and value are constructed, dispatching on the key kind; an entry
  // with an equal key is replaced. True when the key was new.
  bool InsertOrReplaceNodeDynamic(NodeBase* node);

  static uint64_t Mix(uint64_t x) {
    const __uint128_t p = static_cast<__uint128_t>(x) * 0x79d5f9e0de1e8cf5ull;
    return static_cast<uint64_t>(p >> 64) ^ static_cast<uint64_t>(p);
  }

 protected:
  template <typename F>
  static auto VisitKind(TypeKind kind, F f) {
    switch (kind) {
    case TypeKind::kBool:
      return f(static_cast<bool*>(nullptr));
    case TypeKind::kU32:
      return f(static_cast<uint32_t*>(nullptr));
    case TypeKind::kU64:
      return f(static_cast<uint64_t*>(nullptr));
    case TypeKind::kFloat:
      return f(static_cast<float*>(nullptr));
    case TypeKind::kDouble:
      return f(static_cast<double*>(nullptr));
    case TypeKind::kString:
      return f(static_cast<std::string*>(nullptr));
    case TypeKind::kMessage:
      break;
    }
    return f(static_cast<KVTx_MessageLite*>(nullptr));
  }

  NodeBase** CreateEmptyTable(uint32_t n);
  void DeleteTable(NodeBase** table, uint32_t n);
  // Links node at the head of bucket b.
  void InsertUniqueInBucket(uint32_t b, NodeBase* node) {
    if (table_[b] == nullptr && b < index_of_first_non_null_) index_of_first_non_null_ = b;
    node->next = table_[b];
    table_[b] = node;
  }
  // Moves the header into a map that is otherwise empty, leaving this one without a table.
  void MoveHeaderTo(UntypedMapBase* to);

  uint32_t num_elements_;
  uint32_t num_buckets_;
  uint32_t index_of_first_non_null_;
  TypeInfo type_info_;
  NodeBase** table_;
  Arena* arena_;
};
static_assert(sizeof(UntypedMapBase) == 32);

// The parse-time view of a map field held in a wrapper (the descriptor-driven runtime's map
// field, messages/full/map_field.h): a state word, the entry prototype, then the map. Bit 0 of the
// state word means that the wrapper has a repeated view, which may be newer than the map: the
// hook below then brings the map up to date before it is read or written.
struct MapFieldBaseForParse {
  std::atomic<uintptr_t> state;

  UntypedMapBase& map() {
    return *reinterpret_cast<UntypedMapBase*>(reinterpret_cast<char*>(this) + sizeof(state) +
                                              sizeof(const void*));
  }

  // Installed by the descriptor-driven runtime (a release store) while parsers on other threads
  // may already read it (acquire loads); null until then.
  using SyncMapWithRepeated = void (*)(MapFieldBaseForParse& field, bool is_mutable);
  static std::atomic<SyncMapWithRepeated> sync_map_with_repeated;
};

// The process hash seed mixed with an integer key.
uint64_t MapIntegerHash(uint64_t key);
uint64_t MapStringHash(KVTx_corex::string_view key);

template <typename Key>
class KeyMapBase : public UntypedMapBase {
 public:
  using UntypedMapBase::UntypedMapBase;

  struct KeyNode : NodeBase {
    Key key;
  };

  // The lookup form of a key.
  using LookupKey =
      std::conditional_t<std::is_same_v<Key, std::string>, KVTx_corex::string_view, Key>;

  static const Key& GetNodeKey(const NodeBase* node) {
    return static_cast<const KeyNode*>(node)->key;
  }

  uint32_t BucketNumber(LookupKey key) const { return BucketNumberFromHash(Hash(key)); }

  struct NodeAndBucket {
    NodeBase* node;
    uint32_t bucket;
  };
  NodeAndBucket FindHelper(LookupKey key) const {
    const uint32_t b = BucketNumber(key);
    for (NodeBase* node = table_[b]; node != nullptr; node = node->next) {
      if (Equal(GetNodeKey(node), key)) return {node, b};
    }
    return {nullptr, b};
  }

  // Inserts a node whose key and value are constructed; an entry with an equal key is erased
  // first (and destroyed on a heap map). True when the key was new.
  bool InsertOrReplaceNode(KeyNode* node);

  // Unlinks node, found in `bucket` or, when that is stale, in the bucket of its key.
  void EraseImpl(uint32_t bucket, KeyNode* node, bool do_destroy);
  bool EraseImpl(LookupKey key) {
    const NodeAndBucket found = FindHelper(key);
    if (found.node == nullptr) return false;
    EraseImpl(found.bucket, static_cast<KeyNode*>(found.node), true);
    return true;
  }

  // Grows or shrinks the table for new_size entries; true when it did.
  bool ResizeIfLoadIsOutOfRange(size_t new_size);
  void Resize(uint32_t new_num_buckets);

  // The most entries a table of n buckets holds before growing.
  static uint32_t CalculateHiCutoff(uint32_t n) { return n - (n % 2) - 4 * (n / 16); }

 private:
  static uint64_t Hash(LookupKey key) {
    if constexpr (std::is_same_v<Key, std::string>) {
      return MapStringHash(key);
    } else {
      return MapIntegerHash(static_cast<uint64_t>(key));
    }
  }
  static bool Equal(const Key& stored, LookupKey key) {
    if constexpr (std::is_same_v<Key, bool>) {
      // A bool read from the wire may hold any byte: only its lowest bit counts.
      return ((*reinterpret_cast<const uint8_t*>(&stored) ^ static_cast<uint8_t>(key)) & 1) == 0;
    } else if constexpr (std::is_same_v<Key, std::string>) {
      return KVTx_corex::string_view(stored) == key;
    } else {
      return stored == key;
    }
  }
};

extern template class KeyMapBase<bool>;
extern template class KeyMapBase<unsigned int>;
extern template class KeyMapBase<unsigned long long>;
extern template class KeyMapBase<std::string>;

// Compile-time description of a key or value type.
template <typename T>
constexpr UntypedMapBase::TypeKind StaticTypeKind() {
  using K = UntypedMapBase::TypeKind;
  if constexpr (std::is_same_v<T, bool>) {
    return K::kBool;
  } else if constexpr (std::is_same_v<T, float>) {
    return K::kFloat;
  } else if constexpr (std::is_same_v<T, double>) {
    return K::kDouble;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return K::kString;
  } else if constexpr (std::is_enum_v<T> || (std::is_integral_v<T> && sizeof(T) == 4)) {
    return K::kU32;
  } else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
    return K::kU64;
  } else {
    static_assert(std::is_base_of_v<KVTx_MessageLite, T>, "unsupported map value type");
    return K::kMessage;
  }
}

// Ends the process: Map::at of an absent key.
[[noreturn]] void FatalCheckMapKey();

// Message values of typed maps.
KVTx_MessageLite* PlacementNewMapMessage(const KVTx_MessageLite& prototype, void* mem,
                                         Arena* arena);
void DestroyMapMessage(KVTx_MessageLite* msg);

}  // namespace internal

// The typed map of generated code. Signed keys are stored unsigned underneath; iteration
// yields std::pair<const Key, T> entries.
template <typename Key, typename T>
class Map : private internal::KeyMapBase<internal::KeyForBase<Key>> {
  using Base = internal::KeyMapBase<internal::KeyForBase<Key>>;
  using TypeKind = internal::UntypedMapBase::TypeKind;
  using NodeBase = internal::NodeBase;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using size_type = size_t;

 private:
  struct Node : NodeBase {
    value_type kv;
  };
  static constexpr size_t kValueOffset =
      8 + (sizeof(Key) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr internal::UntypedMapBase::TypeInfo StaticTypeInfo() {
    return {static_cast<uint16_t>(sizeof(Node)), static_cast<uint8_t>(kValueOffset),
            static_cast<uint8_t>(internal::StaticTypeKind<Key>()),
            static_cast<uint8_t>(internal::StaticTypeKind<T>())};
  }
  using LookupKey = std::conditional_t<std::is_same_v<Key, std::string>, KVTx_corex::string_view,
                                       internal::KeyForBase<Key>>;
  static LookupKey ToLookup(const Key& key) {
    if constexpr (std::is_same_v<Key, std::string>) {
      return key;
    } else {
      return static_cast<LookupKey>(key);
    }
  }

 public:
  template <bool kConst>
  class iterator_base {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename Map::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<kConst, const value_type&, value_type&>;
    using pointer = std::conditional_t<kConst, const value_type*, value_type*>;

    iterator_base() = default;
    iterator_base(NodeBase* node, const Map* map, uint32_t bucket)
        : node_(node), map_(map), bucket_(bucket) {}
    template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
    iterator_base(const iterator_base<kOther>& other)  // NOLINT
        : node_(other.node_), map_(other.map_), bucket_(other.bucket_) {}

    reference operator*() const { return static_cast<Node*>(node_)->kv; }
    pointer operator->() const { return &operator*(); }
    iterator_base& operator++() {
      node_ = map_->NextNode(node_, &bucket_);
      return *this;
    }
    iterator_base operator++(int) {
      iterator_base tmp = *this;
      ++*this;
      return tmp;
    }
    friend bool operator==(const iterator_base& a, const iterator_base& b) {
      return a.node_ == b.node_;
    }

   private:
    friend class Map;
    template <bool>
    friend class iterator_base;

    NodeBase* node_ = nullptr;
    const Map* map_ = nullptr;
    uint32_t bucket_ = 0;
  };
  using iterator = iterator_base<false>;
  using const_iterator = iterator_base<true>;

  constexpr Map() : Base(nullptr, StaticTypeInfo()) {}
  explicit Map(Arena* arena) : Base(arena, StaticTypeInfo()) {}
  Map(const Map& other) : Map() { MergeFrom(other); }
  Map(Arena* arena, const Map& other) : Map(arena) { MergeFrom(other); }
  Map(Map&& other) noexcept : Map() {
    if (other.arena() == nullptr) {
      this->InternalSwap(&other);
    } else {
      MergeFrom(other);
    }
  }
  Map& operator=(const Map& other) {
    if (this != &other) {
      clear();
      MergeFrom(other);
    }
    return *this;
  }
  Map& operator=(Map&& other) noexcept {
    if (this != &other) {
      if (this->arena() == other.arena()) {
        this->InternalSwap(&other);
      } else {
        clear();
        MergeFrom(other);
      }
    }
    return *this;
  }
  ~Map() {
    if (this->has_table()) this->ClearTableImpl(false);
  }

  iterator begin() {
    uint32_t b;
    NodeBase* n = this->FirstNode(&b);
    return iterator(n, this, b);
  }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_cast<Map*>(this)->begin(); }
  const_iterator end() const { return const_iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  using Base::arena;
  using Base::empty;
  using Base::size;

  iterator find(const Key& key) {
    const auto found = this->FindHelper(ToLookup(key));
    return found.node == nullptr ? end() : iterator(found.node, this, found.bucket);
  }
  const_iterator find(const Key& key) const { return const_cast<Map*>(this)->find(key); }
  bool contains(const Key& key) const { return find(key) != end(); }
  size_type count(const Key& key) const { return contains(key) ? 1 : 0; }
  // Ends the process for an absent key.
  const T& at(const Key& key) const;
  T& at(const Key& key) { return const_cast<T&>(std::as_const(*this).at(key)); }

  // Inserts (key, T(args...)) when key is absent.
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args);
  std::pair<iterator, bool> insert(const value_type& value) {
    return try_emplace(value.first, value.second);
  }
  T& operator[](const Key& key) { return try_emplace(key).first->second; }

  size_type erase(const Key& key) { return this->EraseImpl(ToLookup(key)) ? 1 : 0; }
  iterator erase(iterator pos) {
    iterator next = pos;
    ++next;
    this->EraseImpl(pos.bucket_, static_cast<typename Base::KeyNode*>(pos.node_), true);
    return next;
  }
  void clear() {
    if (this->has_table()) this->ClearTableImpl(true);
  }

  void swap(Map& other) { this->UntypedSwap(other); }
  void InternalSwap(Map* other) { Base::InternalSwap(other); }
  void MergeFrom(const Map& other) { this->UntypedMergeFrom(other); }

  size_t SpaceUsedExcludingSelfLong() const { return Base::SpaceUsedExcludingSelfLong(); }

  // The untyped map, for the parser and the runtime.
  internal::UntypedMapBase& base() { return *this; }
  const internal::UntypedMapBase& base() const { return *this; }
};

template <typename Key, typename T>
const T& Map<Key, T>::at(const Key& key) const {
  const const_iterator it = find(key);
  if (KVTX_PREDICT_FALSE(it == end())) {
    internal::FatalCheckMapKey();
  }
  return it->second;
}

template <typename Key, typename T>
template <typename... Args>
std::pair<typename Map<Key, T>::iterator, bool> Map<Key, T>::try_emplace(const Key& key,
                                                                         Args&&... args) {
  auto found = this->FindHelper(ToLookup(key));
  if (found.node != nullptr) return {iterator(found.node, this, found.bucket), false};
  if (this->ResizeIfLoadIsOutOfRange(this->num_elements_ + 1)) {
    found.bucket = this->BucketNumber(ToLookup(key));
  }
  Node* node = static_cast<Node*>(this->AllocNode(sizeof(Node)));
  Arena* const arena = this->arena();
  // Key and value are built piecewise in the node, as the parser does.
  auto* key_slot = const_cast<Key*>(&node->kv.first);
  ::new (static_cast<void*>(key_slot)) Key(key);
  T* value_slot = &node->kv.second;
  if constexpr (std::is_base_of_v<KVTx_MessageLite, T>) {
    static_assert(sizeof...(Args) == 0, "message values are default-constructed");
    internal::PlacementNewMapMessage(T::default_instance(), value_slot, arena);
  } else {
    ::new (static_cast<void*>(value_slot)) T(std::forward<Args>(args)...);
  }
  if constexpr (std::is_same_v<Key, std::string>) {
    if (arena != nullptr)
      arena->AddCleanup(key_slot, &internal::cleanup::KVTx_arena_destruct_object<std::string>);
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (arena != nullptr)
      arena->AddCleanup(value_slot, &internal::cleanup::KVTx_arena_destruct_object<std::string>);
  }
  this->InsertUniqueInBucket(found.bucket, node);
  ++this->num_elements_;
  return {iterator(node, this, found.bucket), true};
}

namespace internal {

// The entries of a typed map sorted by key, for deterministic serialisation.
template <typename MapT>
std::vector<const typename MapT::value_type*> SortedMapEntries(const MapT& map) {
  std::vector<const typename MapT::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  return entries;
}

}  // namespace internal
}  // namespace KVTx_proto2
