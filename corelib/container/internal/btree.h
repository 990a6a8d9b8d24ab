#pragma once

// The B-tree behind the ordered containers. Values sit sorted in nodes of a fixed target size
// (a header, then as many values as fit, then, in internal nodes, one child pointer more than
// values). Every operation touches one root-to-leaf path plus, when a node overflows or
// underflows, its immediate siblings.
//
// Layout invariants the code relies on:
// - the root's parent link points at the leftmost leaf (a root leaf points at itself), so
//   begin() needs no descent and "my parent is a leaf" means "I am the root";
// - a node's max_count is its value capacity when it is a leaf and 0 when it is internal;
//   internal nodes always have the full capacity;
// - only the root leaf is allocated smaller than full (1, 2, 4, ... values), so small maps
//   stay small;
// - an empty tree points at a shared static leaf that is never written.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

template <typename Key, typename Mapped, typename Compare, typename Alloc, int TargetNodeSize,
          bool IsMulti>
struct map_params {
  using key_type = Key;
  using mapped_type = Mapped;
  using value_type = std::pair<const Key, Mapped>;
  using key_compare = Compare;
  using allocator_type = Alloc;
  static constexpr int kTargetNodeSize = TargetNodeSize;
  static constexpr bool kIsMulti = IsMulti;

  static const Key& key(const value_type& value) { return value.first; }
};

// The same for sets: the value is its own key.
template <typename Key, typename Compare, typename Alloc, int TargetNodeSize, bool IsMulti>
struct set_params {
  using key_type = Key;
  using value_type = Key;
  using key_compare = Compare;
  using allocator_type = Alloc;
  static constexpr int kTargetNodeSize = TargetNodeSize;
  static constexpr bool kIsMulti = IsMulti;

  static const Key& key(const value_type& value) { return value; }
};

template <typename Params>
class btree;
template <typename Node, typename Reference, typename Pointer>
class btree_iterator;
struct btree_access;

template <typename Params>
class btree_node {
 public:
  using params_type = Params;
  using key_type = typename Params::key_type;
  using value_type = typename Params::value_type;
  using key_compare = typename Params::key_compare;
  using field_type = uint8_t;

 private:
  static constexpr size_t RoundUp(size_t n, size_t align) {
    return (n + align - 1) / align * align;
  }
  static constexpr size_t kHeaderSize = sizeof(void*) + 4 * sizeof(field_type);
  static constexpr size_t kValuesOffset = RoundUp(kHeaderSize, alignof(value_type));
  static constexpr size_t
      kFittingSlots = static_cast<size_t>(Params::kTargetNodeSize) > kValuesOffset
                          ? (static_cast<size_t>(Params::kTargetNodeSize) - kValuesOffset) /
                                sizeof(value_type)
                          : 0;

 public:
  // At least three values per node, so that splitting and merging always have room; at most
  // what a one-byte count can hold.
  static constexpr int kNodeSlots = static_cast<int>(std::clamp<size_t>(kFittingSlots, 3, 254));
  // A node other than the root holding fewer values than this is underfull.
  static constexpr int kMinNodeValues = kNodeSlots / 2;

 private:
  static constexpr size_t kChildrenOffset =
      RoundUp(kValuesOffset + kNodeSlots * sizeof(value_type), alignof(btree_node*));
  static constexpr size_t kNodeAlignment = std::max(alignof(value_type), alignof(btree_node*));

 public:
  static constexpr size_t LeafSize(int max_count) {
    return RoundUp(kValuesOffset + static_cast<size_t>(max_count) * sizeof(value_type),
                   kNodeAlignment);
  }
  static constexpr size_t InternalSize() {
    return kChildrenOffset + (kNodeSlots + 1) * sizeof(btree_node*);
  }

  // Only for the shared empty node.
  explicit constexpr btree_node(btree_node* self) : parent_(self), max_count_(1) {}

  btree_node(const btree_node&) = delete;
  btree_node& operator=(const btree_node&) = delete;

  bool is_leaf() const { return max_count_ != 0; }
  bool is_internal() const { return !is_leaf(); }
  bool is_root() const { return parent_->is_leaf(); }
  btree_node* parent() const { return parent_; }
  int position() const { return position_; }
  int start() const { return 0; }
  int finish() const { return finish_; }
  int count() const { return finish_; }
  int max_count() const { return is_leaf() ? max_count_ : kNodeSlots; }

  value_type* slot(int i) {
    return std::launder(
        reinterpret_cast<value_type*>(reinterpret_cast<char*>(this) + kValuesOffset) + i);
  }
  const value_type* slot(int i) const { return const_cast<btree_node*>(this)->slot(i); }
  value_type& value(int i) { return *slot(i); }
  const value_type& value(int i) const { return *slot(i); }
  const key_type& key(int i) const { return Params::key(value(i)); }

  btree_node* child(int i) const { return children()[i]; }
  btree_node* start_child() const { return child(0); }

  // Binary search: the first position whose key is not ordered before k. The halving is
  // written so that the compiler can pick each next range without a branch, which a search
  // over random keys would mispredict half the time.
  template <typename K>
  int lower_bound(const K& k, const key_compare& comp) const {
    int first = 0;
    int len = finish_;
    while (len > 0) {
      const int half = len / 2;
      const bool before = comp(key(first + half), k);
      first = before ? first + half + 1 : first;
      len = before ? len - half - 1 : half;
    }
    return first;
  }

 private:
  template <typename>
  friend class btree;
  template <typename, typename, typename>
  friend class btree_iterator;
  friend struct btree_access;

  btree_node* const* children() const {
    return reinterpret_cast<btree_node* const*>(reinterpret_cast<const char*>(this) +
                                                kChildrenOffset);
  }
  btree_node** children() {
    return reinterpret_cast<btree_node**>(reinterpret_cast<char*>(this) + kChildrenOffset);
  }

  void set_parent(btree_node* p) { parent_ = p; }
  void set_position(int p) { position_ = static_cast<field_type>(p); }
  void set_finish(int f) { finish_ = static_cast<field_type>(f); }
  void set_child(int i, btree_node* c) { children()[i] = c; }
  // Makes c the i-th child of this node.
  void init_child(int i, btree_node* c) {
    set_child(i, c);
    c->set_parent(this);
    c->set_position(i);
  }

  static btree_node* Allocate(size_t size) {
    return static_cast<btree_node*>(::operator new(size, std::align_val_t{kNodeAlignment}));
  }
  static void Deallocate(btree_node* node) {
    const size_t size = node->is_leaf() ? LeafSize(node->max_count_) : InternalSize();
    ::operator delete(static_cast<void*>(node), size, std::align_val_t{kNodeAlignment});
  }
  static btree_node* NewLeaf(btree_node* parent, int position, int max_count) {
    btree_node* n = Allocate(LeafSize(max_count));
    n->parent_ = parent;
    n->position_ = static_cast<field_type>(position);
    n->start_ = 0;
    n->finish_ = 0;
    n->max_count_ = static_cast<field_type>(max_count);
    return n;
  }
  static btree_node* NewInternal(btree_node* parent, int position) {
    btree_node* n = Allocate(InternalSize());
    n->parent_ = parent;
    n->position_ = static_cast<field_type>(position);
    n->start_ = 0;
    n->finish_ = 0;
    n->max_count_ = 0;
    return n;
  }

  // Moves the value at src->slot(j) into the uninitialised slot i of this node and destroys
  // the source.
  void transfer(int i, int j, btree_node* src) {
    value_type* from = src->slot(j);
    ::new (static_cast<void*>(slot(i))) value_type(std::move(*from));
    from->~value_type();
  }
  // n values from src starting at j to this node starting at i, front to back.
  void transfer_n(int n, int i, int j, btree_node* src) {
    for (int k = 0; k < n; ++k) transfer(i + k, j + k, src);
  }
  // The same, back to front, for overlapping moves towards higher positions.
  void transfer_n_backward(int n, int i, int j, btree_node* src) {
    for (int k = n - 1; k >= 0; --k) transfer(i + k, j + k, src);
  }
  void value_destroy_n(int i, int n) {
    for (int k = 0; k < n; ++k) slot(i + k)->~value_type();
  }

  // Opens position i (shifting later values, and in an internal node the children after i,
  // one place right) and constructs a value there.
  template <typename... Args>
  void emplace_value(int i, Args&&... args) {
    for (int k = finish_; k > i; --k) transfer(k, k - 1, this);
    ::new (static_cast<void*>(slot(i))) value_type(std::forward<Args>(args)...);
    if (is_internal()) {
      for (int k = finish_; k > i; --k) init_child(k + 1, child(k));
    }
    set_finish(finish_ + 1);
  }

  void rebalance_right_to_left(int to_move, btree_node* right);
  void rebalance_left_to_right(int to_move, btree_node* right);
  void split(int insert_position, btree_node* dest);
  void merge(btree_node* src);

  btree_node* parent_;
  field_type position_ = 0;
  field_type start_ = 0;
  field_type finish_ = 0;
  field_type max_count_ = 0;
};

template <typename P>
void btree_node<P>::rebalance_right_to_left(int to_move, btree_node* right) {
  // The delimiter comes down from the parent, right's first to_move - 1 values follow it, and
  // right's value to_move - 1 goes up as the new delimiter.
  transfer(finish(), position(), parent());
  transfer_n(to_move - 1, finish() + 1, 0, right);
  parent()->transfer(position(), to_move - 1, right);
  right->transfer_n(right->count() - to_move, 0, to_move, right);
  if (is_internal()) {
    for (int i = 0; i < to_move; ++i) init_child(finish() + i + 1, right->child(i));
    for (int i = 0; i <= right->finish() - to_move; ++i) {
      right->init_child(i, right->child(i + to_move));
    }
  }
  set_finish(finish() + to_move);
  right->set_finish(right->finish() - to_move);
}

template <typename P>
void btree_node<P>::rebalance_left_to_right(int to_move, btree_node* right) {
  right->transfer_n_backward(right->count(), to_move, 0, right);
  right->transfer(to_move - 1, position(), parent());
  right->transfer_n(to_move - 1, 0, finish() - (to_move - 1), this);
  parent()->transfer(position(), finish() - to_move, this);
  if (is_internal()) {
    for (int i = right->finish(); i >= 0; --i) right->init_child(i + to_move, right->child(i));
    for (int i = 1; i <= to_move; ++i) right->init_child(i - 1, child(finish() - to_move + i));
  }
  set_finish(finish() - to_move);
  right->set_finish(right->finish() + to_move);
}

template <typename P>
void btree_node<P>::split(int insert_position, btree_node* dest) {
  // Inserting at the end leaves the new right node empty (sequential inserts then fill nodes
  // completely); inserting at the front leaves this node empty.
  int moved;
  if (insert_position == 0) {
    moved = finish() - 1;
  } else if (insert_position == kNodeSlots) {
    moved = 0;
  } else {
    moved = finish() / 2;
  }
  set_finish(finish() - moved);
  dest->transfer_n(moved, 0, finish(), this);
  dest->set_finish(moved);

  // The last remaining value becomes the delimiter between this node and dest.
  set_finish(finish() - 1);
  btree_node* p = parent();
  const int pos = position();
  for (int k = p->finish(); k > pos; --k) p->transfer(k, k - 1, p);
  p->transfer(pos, finish(), this);
  for (int k = p->finish(); k > pos; --k) p->init_child(k + 1, p->child(k));
  p->set_finish(p->finish() + 1);
  p->init_child(pos + 1, dest);

  if (is_internal()) {
    for (int i = 0; i <= dest->finish(); ++i) dest->init_child(i, child(finish() + i + 1));
  }
}

template <typename P>
void btree_node<P>::merge(btree_node* src) {
  transfer(finish(), position(), parent());
  transfer_n(src->count(), finish() + 1, 0, src);
  if (is_internal()) {
    for (int i = 0; i <= src->finish(); ++i) init_child(finish() + i + 1, src->child(i));
  }
  set_finish(finish() + 1 + src->count());
  src->set_finish(0);

  // The parent's delimiter slot is already empty: close the hole and drop src.
  btree_node* p = parent();
  const int pos = position();
  for (int k = pos + 1; k < p->finish(); ++k) p->transfer(k - 1, k, p);
  Deallocate(src);
  for (int k = pos + 2; k <= p->finish(); ++k) p->init_child(k - 1, p->child(k));
  p->set_finish(p->finish() - 1);
}

template <typename Node, typename Reference, typename Pointer>
class btree_iterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = typename Node::value_type;
  using difference_type = std::ptrdiff_t;
  using reference = Reference;
  using pointer = Pointer;

  btree_iterator() = default;
  btree_iterator(Node* n, int p) : node_(n), position_(p) {}
  // Mutable to const.
  template <typename R, typename Pt,
            typename = std::enable_if_t<std::is_const_v<std::remove_reference_t<Reference>> &&
                                        !std::is_const_v<std::remove_reference_t<R>>>>
  btree_iterator(const btree_iterator<Node, R, Pt>& other)  // NOLINT
      : node_(other.node_), position_(other.position_) {}

  reference operator*() const { return node_->value(position_); }
  pointer operator->() const { return &node_->value(position_); }

  btree_iterator& operator++() {
    increment();
    return *this;
  }
  btree_iterator operator++(int) {
    btree_iterator tmp = *this;
    increment();
    return tmp;
  }
  btree_iterator& operator--() {
    decrement();
    return *this;
  }
  btree_iterator operator--(int) {
    btree_iterator tmp = *this;
    decrement();
    return tmp;
  }

  friend bool operator==(const btree_iterator& a, const btree_iterator& b) {
    return a.node_ == b.node_ && a.position_ == b.position_;
  }

  Node* node() const { return node_; }
  int position() const { return position_; }

 private:
  template <typename>
  friend class btree;
  template <typename, typename, typename>
  friend class btree_iterator;
  friend struct btree_access;

  const typename Node::key_type& key() const { return node_->key(position_); }

  void increment() {
    if (node_->is_leaf() && ++position_ < node_->finish()) return;
    increment_slow();
  }
  void decrement() {
    if (node_->is_leaf() && --position_ >= 0) return;
    decrement_slow();
  }
  void increment_slow();
  void decrement_slow();

  Node* node_ = nullptr;
  int position_ = 0;
};

template <typename N, typename R, typename P>
void btree_iterator<N, R, P>::increment_slow() {
  if (node_->is_leaf()) {
    const btree_iterator save = *this;
    while (position_ == node_->finish() && !node_->is_root()) {
      position_ = node_->position();
      node_ = node_->parent();
    }
    // Walked off the last value: stay at end().
    if (position_ == node_->finish()) *this = save;
  } else {
    node_ = node_->child(position_ + 1);
    while (node_->is_internal()) node_ = node_->start_child();
    position_ = 0;
  }
}

template <typename N, typename R, typename P>
void btree_iterator<N, R, P>::decrement_slow() {
  if (node_->is_leaf()) {
    const btree_iterator save = *this;
    while (position_ < 0 && !node_->is_root()) {
      position_ = node_->position() - 1;
      node_ = node_->parent();
    }
    if (position_ < 0) *this = save;
  } else {
    node_ = node_->child(position_);
    while (node_->is_internal()) node_ = node_->child(node_->finish());
    position_ = node_->finish() - 1;
  }
}

template <typename Params>
class btree {
 public:
  using node_type = btree_node<Params>;
  using key_type = typename Params::key_type;
  using value_type = typename Params::value_type;
  using key_compare = typename Params::key_compare;
  using allocator_type = typename Params::allocator_type;
  using size_type = size_t;
  using iterator = btree_iterator<node_type, value_type&, value_type*>;
  using const_iterator = btree_iterator<node_type, const value_type&, const value_type*>;

  static constexpr int kNodeSlots = node_type::kNodeSlots;
  static constexpr int kMinNodeValues = node_type::kMinNodeValues;

  btree() : root_(EmptyNode()), rightmost_(EmptyNode()) {}
  explicit btree(const key_compare& comp) : btree() { comp_ = comp; }
  btree(const btree& other) : btree() {
    comp_ = other.comp_;
    copy_from(other);
  }
  btree(btree&& other) noexcept : btree() { swap(other); }
  btree& operator=(const btree& other) {
    if (this != &other) {
      clear();
      comp_ = other.comp_;
      copy_from(other);
    }
    return *this;
  }
  btree& operator=(btree&& other) noexcept {
    if (this != &other) {
      clear();
      swap(other);
    }
    return *this;
  }
  ~btree() { clear(); }

  iterator begin() { return iterator(leftmost(), 0); }
  const_iterator begin() const { return const_iterator(leftmost(), 0); }
  iterator end() { return iterator(rightmost_, rightmost_->finish()); }
  const_iterator end() const { return const_iterator(rightmost_, rightmost_->finish()); }

  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const key_compare& key_comp() const { return comp_; }

  template <typename K>
  iterator find(const K& key) {
    iterator it = internal_find(key);
    return it.node_ == nullptr ? end() : it;
  }
  template <typename K>
  const_iterator find(const K& key) const {
    return const_cast<btree*>(this)->find(key);
  }
  template <typename K>
  iterator lower_bound(const K& key) {
    iterator it = internal_last(internal_locate(key));
    return it.node_ == nullptr ? end() : it;
  }
  template <typename K>
  const_iterator lower_bound(const K& key) const {
    return const_cast<btree*>(this)->lower_bound(key);
  }
  // The first value ordered after key. Keys are unique, so that is the lower bound, or the
  // value after it when the lower bound is equal to key.
  template <typename K>
  iterator upper_bound(const K& key) {
    iterator it = lower_bound(key);
    if (it != end() && !comp_(key, it.key())) ++it;
    return it;
  }
  template <typename K>
  const_iterator upper_bound(const K& key) const {
    return const_cast<btree*>(this)->upper_bound(key);
  }

  // Inserts a value built from args unless an equal key is stored; args are used only when
  // the value is inserted.
  template <typename K, typename... Args>
  std::pair<iterator, bool> insert_unique(const K& key, Args&&... args);
  // As insert_unique, trying first to insert right before `hint`.
  template <typename K, typename... Args>
  std::pair<iterator, bool> insert_hint_unique(iterator hint, const K& key, Args&&... args);

  // Destroys the value and returns the iterator to the value that followed it.
  iterator erase(iterator it);
  template <typename K>
  size_type erase_unique(const K& key) {
    iterator it = internal_find(key);
    if (it.node_ == nullptr) return 0;
    erase(it);
    return 1;
  }

  void clear() {
    if (root_ != EmptyNode()) clear_and_delete(root_);
    root_ = rightmost_ = EmptyNode();
    size_ = 0;
  }
  void swap(btree& other) noexcept {
    std::swap(comp_, other.comp_);
    std::swap(root_, other.root_);
    std::swap(rightmost_, other.rightmost_);
    std::swap(size_, other.size_);
  }

  // The equal key's position, or an iterator with a null node when absent.
  template <typename K>
  iterator internal_find(const K& key) {
    iterator it = internal_last(internal_locate(key));
    if (it.node_ != nullptr && !comp_(key, it.key())) return it;
    return iterator(nullptr, 0);
  }

  // Destroys every value of the subtree at node and frees its nodes, without recursion.
  static void clear_and_delete(node_type* node);

 private:
  friend struct btree_access;

  static node_type* EmptyNode() {
    static constinit node_type empty_node(&empty_node);
    return &empty_node;
  }

  node_type* leftmost() const { return root_->parent(); }

  // The leaf position where key belongs.
  template <typename K>
  iterator internal_locate(const K& key) const {
    node_type* node = root_;
    for (;;) {
      const int pos = node->lower_bound(key, comp_);
      if (node->is_leaf()) return iterator(node, pos);
      node = node->child(pos);
    }
  }
  // The first stored value at or after `it` in order; a null node past the last value.
  static iterator internal_last(iterator it) {
    while (it.position_ == it.node_->finish()) {
      it.position_ = it.node_->position();
      it.node_ = it.node_->parent();
      if (it.node_->is_leaf()) {
        it.node_ = nullptr;
        break;
      }
    }
    return it;
  }

  template <typename... Args>
  iterator internal_emplace(iterator it, Args&&... args);
  void rebalance_or_split(iterator* it);
  iterator rebalance_after_delete(iterator it);
  bool try_merge_or_rebalance(iterator* it);
  void try_shrink();
  void merge_nodes(node_type* left, node_type* right) {
    left->merge(right);
    if (rightmost_ == right) rightmost_ = left;
  }

  void copy_from(const btree& other) {
    for (const value_type& v : other) insert_hint_unique(end(), Params::key(v), v);
  }

  node_type* root_;
  node_type* rightmost_;
  size_type size_ = 0;
  [[no_unique_address]] key_compare comp_{};
};

template <typename P>
template <typename K, typename... Args>
std::pair<typename btree<P>::iterator, bool> btree<P>::insert_unique(const K& key, Args&&... args) {
  if (size_ == 0) {
    root_ = node_type::NewLeaf(nullptr, 0, 1);
    root_->set_parent(root_);
    rightmost_ = root_;
  }
  const iterator it = internal_locate(key);
  const iterator last = internal_last(it);
  if (last.node_ != nullptr && !comp_(key, last.key())) return {last, false};
  return {internal_emplace(it, std::forward<Args>(args)...), true};
}

template <typename P>
template <typename K, typename... Args>
std::pair<typename btree<P>::iterator, bool>
btree<P>::insert_hint_unique(iterator hint, const K& key, Args&&... args) {
  if (!empty()) {
    if (hint == end() || comp_(key, hint.key())) {
      iterator prev = hint;
      if (hint == begin() || comp_((--prev).key(), key)) {
        return {internal_emplace(hint, std::forward<Args>(args)...), true};
      }
    } else if (comp_(hint.key(), key)) {
      iterator next = hint;
      ++next;
      if (next == end() || comp_(key, next.key())) {
        return {internal_emplace(next, std::forward<Args>(args)...), true};
      }
    } else {
      return {hint, false};
    }
  }
  return insert_unique(key, std::forward<Args>(args)...);
}

template <typename P>
template <typename... Args>
typename btree<P>::iterator btree<P>::internal_emplace(iterator it, Args&&... args) {
  if (it.node_->is_internal()) {
    // Insertion happens in leaves: go to the previous value, which lies in a leaf, and insert
    // right after it.
    --it;
    ++it.position_;
  }
  const int max_count = it.node_->max_count();
  if (it.node_->finish() == max_count) {
    if (max_count < kNodeSlots) {
      // Only the root leaf is smaller than full: reallocate it with twice the room.
      node_type* old_root = root_;
      node_type* new_root = node_type::NewLeaf(nullptr, 0, std::min(kNodeSlots, 2 * max_count));
      new_root->set_parent(new_root);
      new_root->transfer_n(old_root->count(), 0, 0, old_root);
      new_root->set_finish(old_root->finish());
      old_root->set_finish(0);
      node_type::Deallocate(old_root);
      root_ = rightmost_ = new_root;
      it.node_ = new_root;
    } else {
      rebalance_or_split(&it);
    }
  }
  it.node_->emplace_value(it.position_, std::forward<Args>(args)...);
  ++size_;
  return it;
}

template <typename P>
void btree<P>::rebalance_or_split(iterator* it) {
  node_type*& node = it->node_;
  int& insert_position = it->position_;
  node_type* parent = node->parent();
  if (node != root_) {
    if (node->position() > 0) {
      node_type* left = parent->child(node->position() - 1);
      if (left->count() < kNodeSlots) {
        // Leave room at the end of left when the insertion is not at the end of node, since
        // sequential insertion then continues in node.
        int to_move = (kNodeSlots - left->count()) / (1 + (insert_position < kNodeSlots ? 1 : 0));
        to_move = std::max(1, to_move);
        if (insert_position >= to_move || left->count() + to_move < kNodeSlots) {
          left->rebalance_right_to_left(to_move, node);
          insert_position -= to_move;
          if (insert_position < 0) {
            insert_position += left->count() + 1;
            node = left;
          }
          return;
        }
      }
    }
    if (node->position() < parent->finish()) {
      node_type* right = parent->child(node->position() + 1);
      if (right->count() < kNodeSlots) {
        int to_move = (kNodeSlots - right->count()) / (1 + (insert_position > 0 ? 1 : 0));
        to_move = std::max(1, to_move);
        if (insert_position <= node->finish() - to_move || right->count() + to_move < kNodeSlots) {
          node->rebalance_left_to_right(to_move, right);
          if (insert_position > node->finish()) {
            insert_position -= node->finish() + 1;
            node = right;
          }
          return;
        }
      }
    }
    // No sibling can take values: split, making room in the parent first.
    if (parent->count() == kNodeSlots) {
      iterator parent_it(parent, node->position());
      rebalance_or_split(&parent_it);
      parent = node->parent();
    }
  } else {
    // Grow the tree by one level: a new valueless root above the old one. The new root takes
    // over the old root's link to the leftmost leaf.
    parent = node_type::NewInternal(parent, 0);
    parent->init_child(0, root_);
    root_ = parent;
  }

  node_type* split_node;
  if (node->is_leaf()) {
    split_node = node_type::NewLeaf(parent, node->position() + 1, kNodeSlots);
    if (rightmost_ == node) rightmost_ = split_node;
  } else {
    split_node = node_type::NewInternal(parent, node->position() + 1);
  }
  node->split(insert_position, split_node);
  if (insert_position > node->finish()) {
    insert_position -= node->finish() + 1;
    node = split_node;
  }
}

template <typename P>
typename btree<P>::iterator btree<P>::erase(iterator it) {
  const bool internal_delete = it.node_->is_internal();
  it.node_->slot(it.position_)->~value_type();
  if (internal_delete) {
    // Fill the hole with the previous value, the largest of the left subtree, from its leaf.
    const iterator hole = it;
    --it;
    hole.node_->transfer(hole.position_, it.position_, it.node_);
  } else {
    for (int k = it.position_ + 1; k < it.node_->finish(); ++k) {
      it.node_->transfer(k - 1, k, it.node_);
    }
  }
  it.node_->set_finish(it.node_->finish() - 1);
  --size_;

  iterator res = rebalance_after_delete(it);
  if (internal_delete) ++res;
  return res;
}

template <typename P>
typename btree<P>::iterator btree<P>::rebalance_after_delete(iterator it) {
  iterator res = it;
  bool first_iteration = true;
  for (;;) {
    if (it.node_ == root_) {
      try_shrink();
      if (empty()) return end();
      break;
    }
    if (it.node_->count() >= kMinNodeValues) break;
    const bool merged = try_merge_or_rebalance(&it);
    // Only the first step can move the erased position; later steps work on ancestors.
    if (first_iteration) {
      res = it;
      first_iteration = false;
    }
    if (!merged) break;
    it.position_ = it.node_->position();
    it.node_ = it.node_->parent();
  }
  if (res.position_ == res.node_->finish()) {
    res.position_ = res.node_->finish() - 1;
    ++res;
  }
  return res;
}

template <typename P>
bool btree<P>::try_merge_or_rebalance(iterator* it) {
  node_type* parent = it->node_->parent();
  if (it->node_->position() > 0) {
    node_type* left = parent->child(it->node_->position() - 1);
    if (1 + left->count() + it->node_->count() <= kNodeSlots) {
      it->position_ += 1 + left->count();
      merge_nodes(left, it->node_);
      it->node_ = left;
      return true;
    }
  }
  if (it->node_->position() < parent->finish()) {
    node_type* right = parent->child(it->node_->position() + 1);
    if (1 + it->node_->count() + right->count() <= kNodeSlots) {
      merge_nodes(it->node_, right);
      return true;
    }
    // Taking from the right is pointless when the erased position is at the front, since the
    // next erasure there would underflow again; unless this node is empty.
    if (right->count() > kMinNodeValues && (it->node_->count() == 0 || it->position_ > 0)) {
      const int to_move = std::min((right->count() - it->node_->count()) / 2, right->count() - 1);
      it->node_->rebalance_right_to_left(to_move, right);
      return false;
    }
  }
  if (it->node_->position() > 0) {
    node_type* left = parent->child(it->node_->position() - 1);
    if (left->count() > kMinNodeValues &&
        (it->node_->count() == 0 || it->position_ < it->node_->finish())) {
      const int to_move = std::min((left->count() - it->node_->count()) / 2, left->count() - 1);
      left->rebalance_left_to_right(to_move, it->node_);
      it->position_ += to_move;
      return false;
    }
  }
  return false;
}

template <typename P>
void btree<P>::try_shrink() {
  node_type* orig_root = root_;
  if (orig_root->count() > 0) return;
  if (orig_root->is_leaf()) {
    root_ = rightmost_ = EmptyNode();
  } else {
    node_type* child = orig_root->start_child();
    child->set_parent(orig_root->parent());
    child->set_position(0);
    root_ = child;
  }
  node_type::Deallocate(orig_root);
}

template <typename P>
void btree<P>::clear_and_delete(node_type* node) {
  if (node->is_leaf()) {
    node->value_destroy_n(0, node->count());
    node_type::Deallocate(node);
    return;
  }
  if (node->count() == 0) {
    node_type::Deallocate(node);
    return;
  }
  node_type* const delete_parent = node->parent();
  while (node->is_internal()) node = node->start_child();
  int pos = node->position();
  node_type* parent = node->parent();
  for (;;) {
    // Free the children of parent from pos on, descending to the leftmost leaf of each
    // internal child.
    do {
      node = parent->child(pos);
      if (node->is_internal()) {
        while (node->is_internal()) node = node->start_child();
        pos = node->position();
        parent = node->parent();
      }
      node->value_destroy_n(0, node->count());
      node_type::Deallocate(node);
      ++pos;
    } while (pos <= parent->finish());

    // Every child of parent is gone: free parent, then go on with its next sibling.
    do {
      node = parent;
      pos = node->position();
      parent = node->parent();
      node->value_destroy_n(0, node->count());
      node_type::Deallocate(node);
      if (parent == delete_parent) return;
      ++pos;
    } while (pos > parent->finish());
  }
}

}  // namespace container_internal
}  // namespace KVTx_corex
