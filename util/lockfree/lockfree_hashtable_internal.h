#pragma once

// A hash map whose lookups take no lock and allocate nothing, for tables that are read on hot
// paths by many threads and only grow (a type map, memoised per-descriptor data). Insertions are
// serialised by a writer mutex; entries are never removed or replaced while the map lives.
//
// Readers may walk an array that a writer has just retired: retired arrays and every node they
// reach stay alive until the map is destroyed, and re-chaining a node into a new array never
// changes a next pointer that a reader may follow. A node that already sits in an older chain
// is either shared as it is (when its empty next pointer is valid in the new chain too) or
// represented in the new chain by a link node that points at it.

#include "corelib/base/raw_logging.h"
#include "corelib/synchronization/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

namespace zvk {
namespace internal_lockfree_hashtable {

struct NodeBase {
  // Written once, before the node is published; never changed while the node is chained.
  NodeBase* next = nullptr;
  // 1 for a value node, 0 for a link node.
  uint8_t is_value;
  // Chain positions and link nodes that refer to this node; changed under the writer mutex.
  uint32_t refcount = 0;

  explicit NodeBase(uint8_t value) : is_value(value) {}
};

struct LinkNode : NodeBase {
  NodeBase* target;
  explicit LinkNode(NodeBase* node) : NodeBase(0), target(node) {}
};

// Policy: key_type, mapped_type, hasher, key_equal and the value node type `Node`, a NodeBase
// with `key` and `value` members.
template <typename Policy>
class alignas(64) LockFreeHashTable {
 public:
  using key_type = typename Policy::key_type;
  using mapped_type = typename Policy::mapped_type;
  using hasher = typename Policy::hasher;
  using key_equal = typename Policy::key_equal;
  using Node = typename Policy::Node;

  struct Array {
    uint64_t size;  // a power of two, at least 1
    uint64_t mask;
    std::atomic<NodeBase*>* buckets() {
      return reinterpret_cast<std::atomic<NodeBase*>*>(this + 1);
    }
  };

  class iterator {
   public:
    iterator() = default;
    iterator(Array* array, size_t index, NodeBase* element)
        : array_(array), index_(index), element_(element) {}
    const key_type& key() const { return Resolve(element_)->key; }
    mapped_type& value() const { return Resolve(element_)->value; }
    bool operator==(const iterator& other) const { return element_ == other.element_; }

   private:
    friend class LockFreeHashTable;
    Array* array_ = nullptr;
    size_t index_ = 0;
    NodeBase* element_ = nullptr;
  };

  LockFreeHashTable(size_t requested_size, const hasher& hash = hasher(),
                    const key_equal& eq = key_equal())
      : hash_(hash), eq_(eq) {
    uint64_t size = 1;
    while (size < requested_size) size <<= 1;
    current_.store(NewArray(size), std::memory_order_relaxed);
  }
  LockFreeHashTable(const LockFreeHashTable&) = delete;
  LockFreeHashTable& operator=(const LockFreeHashTable&) = delete;

  // Must not overlap any other use.
  ~LockFreeHashTable() {
    FreeArray(current_.load(std::memory_order_relaxed));
    for (Array* array : retired_arrays_) FreeArray(array);
  }

  iterator end() const { return iterator(); }
  size_t size() const { return static_cast<size_t>(count_.load(std::memory_order_acquire)); }
  size_t bucket_count() const { return current_.load(std::memory_order_acquire)->size; }

  iterator find(const key_type& key) const { return FindInternal(key); }

  iterator FindInternal(const key_type& key) const {
    return FindInArray(current_.load(std::memory_order_acquire), hash_(key), key);
  }

  iterator FindInArray(Array* array, size_t hash, const key_type& key) const {
    const size_t index = hash & array->mask;
    for (NodeBase* element = array->buckets()[index].load(std::memory_order_acquire);
         element != nullptr; element = element->next) {
      if (eq_(Resolve(element)->key, key)) return iterator(array, index, element);
    }
    return iterator(array, array->size, nullptr);
  }

  // Inserts unless the key is present; the first value for a key stays. `value` is moved from
  // only when it is inserted, so an owning value that loses stays with the caller.
  template <typename V>
  std::pair<iterator, bool> insert(const key_type& key, V&& value) {
    const size_t hash = hash_(key);
    iterator found = FindInArray(current_.load(std::memory_order_acquire), hash, key);
    if (found.element_ != nullptr) return {found, false};
    KVTx_corex::MutexLock lock(&writer_mutex_);
    Array* array = current_.load(std::memory_order_relaxed);
    found = FindInArray(array, hash, key);
    if (found.element_ != nullptr) return {found, false};
    if (static_cast<float>(array->size) * 0.7f <=
        static_cast<float>(count_.load(std::memory_order_relaxed))) {
      Resize();
      array = current_.load(std::memory_order_relaxed);
    }
    Node* node = new Node(key, std::forward<V>(value));
    iterator inserted = InsertInArray(array, hash, node);
    count_.fetch_add(1, std::memory_order_release);
    return {inserted, true};
  }

 private:
  static Node* Resolve(NodeBase* element) {
    if (element->is_value) return static_cast<Node*>(element);
    return static_cast<Node*>(static_cast<LinkNode*>(element)->target);
  }

  static Array* NewArray(uint64_t size) {
    void* memory = ::operator new(sizeof(Array) + size * sizeof(std::atomic<NodeBase*>));
    Array* array = new (memory) Array{size, size - 1};
    for (uint64_t i = 0; i < size; ++i) new (&array->buckets()[i]) std::atomic<NodeBase*>(nullptr);
    return array;
  }

  iterator InsertInArray(Array* array, size_t hash, NodeBase* node) {
    const size_t index = hash & array->mask;
    NodeBase* head = array->buckets()[index].load(std::memory_order_relaxed);
    NodeBase* published = node;
    if (node->refcount == 0) {
      node->next = head;
    } else if (head != nullptr || node->next != nullptr) {
      // The node's next pointer belongs to its older chain; stand for it with a link.
      LinkNode* link = new LinkNode(node);
      link->next = head;
      ++node->refcount;
      published = link;
    }
    ++published->refcount;
    array->buckets()[index].store(published, std::memory_order_release);
    return iterator(array, index, published);
  }

  void Resize() {
    Array* old_array = current_.load(std::memory_order_relaxed);
    const uint64_t max_size = old_array->size * 2;
    // Doubling keeps the bucket count a power of two; the masks depend on it.
    KVTX_RAW_CHECK(max_size >= 1u, "bucket count");
    KVTX_RAW_CHECK(((max_size - 1) & max_size) == 0u, "bucket count");
    Array* array = NewArray(max_size);
    for (uint64_t i = 0; i < old_array->size; ++i) {
      NodeBase* element = old_array->buckets()[i].load(std::memory_order_relaxed);
      while (element != nullptr) {
        NodeBase* next = element->next;
        Node* node = Resolve(element);
        InsertInArray(array, hash_(node->key), node);
        element = next;
      }
    }
    retired_arrays_.push_back(old_array);
    current_.store(array, std::memory_order_release);
  }

  static void UnrefNode(NodeBase* node) {
    if (node->refcount >= 2) {
      --node->refcount;
      return;
    }
    if (node->is_value) {
      delete static_cast<Node*>(node);
    } else {
      LinkNode* link = static_cast<LinkNode*>(node);
      UnrefNode(link->target);
      delete link;
    }
  }

  static void FreeArray(Array* array) {
    for (uint64_t i = 0; i < array->size; ++i) {
      NodeBase* element = array->buckets()[i].load(std::memory_order_relaxed);
      while (element != nullptr) {
        NodeBase* next = element->next;
        UnrefNode(element);
        element = next;
      }
    }
    array->~Array();
    ::operator delete(array);
  }

  KVTx_corex::Mutex writer_mutex_;
  std::vector<Array*> retired_arrays_;
  std::atomic<uint64_t> count_{0};
  std::atomic<Array*> current_{nullptr};
  [[no_unique_address]] hasher hash_;
  [[no_unique_address]] key_equal eq_;
};

}  // namespace internal_lockfree_hashtable

namespace internal_lockfree_hashmap {

template <typename K, typename V, typename Hash, typename Eq>
struct LockFreeHashMapPolicy {
  using key_type = K;
  using mapped_type = V;
  using hasher = Hash;
  using key_equal = Eq;
  struct Node : internal_lockfree_hashtable::NodeBase {
    template <typename Value>
    Node(const K& k, Value&& v) : NodeBase(1), key(k), value(std::forward<Value>(v)) {}
    const K key;
    V value;
  };
};

}  // namespace internal_lockfree_hashmap

template <typename K, typename V, typename Hash, typename Eq = std::equal_to<K>>
using LockFreeHashMap = internal_lockfree_hashtable::LockFreeHashTable<
    internal_lockfree_hashmap::LockFreeHashMapPolicy<K, V, Hash, Eq>>;

}  // namespace zvk
