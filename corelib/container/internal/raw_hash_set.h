/*
 * Insertions run from insert or emplace through Policy::apply, which digs out the key, to
 * find_or_prepare_insert, which either finds the element or reserves a slot whose element does not
 * exist yet. The caller then fills that slot or gives it back with erase_meta_only. Removal runs
 * the other way: the element is destroyed or transferred out first, and the bookkeeping follows.
 * Most operations branch on capacity, because a table of capacity 0 or 1 is handled without
 * probing, while larger ones search groups of control bytes. Work that does not depend on the
 * element type goes to the core with common() and GetPolicyFunctions().
 */
#pragma once

// The open-addressing hash table behind flat_hash_set and flat_hash_map. An instance keeps
// only what must know the element type: lookup, the insertion front end, slot transfer,
// destruction and the table of per-type functions (PolicyFunctions) handed to the shared
// core in raw_hash_set_core.h, which does growth, rehashing, erasure bookkeeping, clearing
// and copying for all types.
//
// A Policy describes the slots:
//   slot_type, key_type, value_type, init_type
//   kConstantIterators, kTriviallyRelocatable
//   construct(alloc, slot, args...), destroy(alloc, slot), transfer(alloc, new_slot, old_slot)
//   element(slot) -> value_type&, key(slot) -> const key_type&
//   apply(f, args...): calls f(key, construct args...) when the arguments name their key.
//
// Hashing: a default hasher (one with hash_with_seed) starts from the table's seed; the
// value of any other hasher is XORed with the seed. Iteration order therefore differs
// between tables and between runs.
//
// Tables are not synchronised: one writer, or any number of readers and no writer.
// Iterators and references are invalidated by any insertion that grows or rehashes and by
// rehash/reserve/clear; erase invalidates only the erased element. erase(iterator) returns
// nothing (use `erase(it++)` to keep walking).

#include "corelib/base/macros.h"
#include "corelib/container/internal/container_memory.h"
#include "corelib/container/internal/node_handle.h"
#include "corelib/container/internal/raw_hash_set_core.h"
#include "corelib/hash/internal/hash.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

// The table asks this of both Hash and Eq before it accepts foreign key types; one transparent
// functor alone is not enough.
template <typename T>
concept IsTransparent = requires { typename T::is_transparent; };

// The type lookups take a key as: the given type for transparent functors, else key_type.
template <bool kTransparent>
struct KeyArg {
  // Ignores K, which makes K non-deducible: arguments convert to key_type, and each method
  // template needs a default for K.
  template <typename K, typename key_type>
  using type = key_type;
};
template <>
struct KeyArg<true> {
  template <typename K, typename key_type>
  using type = K;
};

// The hash a table uses for `key`: a default hasher starts from the seed; any other hasher's
// value is XORed with it.
template <typename Hasher, typename K>
size_t HashElementWithSeed(const Hasher& hasher, const K& key, size_t seed) {
  if constexpr (requires { hasher.hash_with_seed(key, seed); }) {
    return hash_internal::HashWithSeed::hash(hasher, key, seed);
  } else {
    // For example, a hasher value of 12 with seed 10 gives 6.
    return static_cast<size_t>(hasher(key)) ^ seed;
  }
}

// A hasher and a key bound into the hash getter the core calls with the seed.
template <typename Hasher, typename K>
struct HashKey {
  size_t operator()(size_t seed) const { return HashElementWithSeed(hasher, key, seed); }

  // Both members are borrowed, so the object must not outlive the hasher and key it was made from;
  // here it is built as a temporary inside the call that uses it.
  const Hasher& hasher;
  const K& key;
};

// Compares a lookup key with an element's key.
template <typename K, typename Eq>
struct EqualElement {
  // The stored key is the first argument and the lookup key the second. An Eq over mixed types
  // must accept that order, which is also the one DecomposableCheck tests.
  template <typename K2>
  bool operator()(const K2& element_key) const {
    return eq(element_key, key);
  }

  const K& key;
  const Eq& eq;
};

// Hashes the key held in a slot. Empty hashers are made on the spot: the core's getter
// returns no real object for them.
template <typename Policy, typename Hasher>
size_t TypeErasedApplyToSlotFn(const void* hash_fn, void* slot, size_t seed) {
  const auto& key = Policy::key(static_cast<typename Policy::slot_type*>(slot));
  if constexpr (std::is_empty_v<Hasher> && std::is_default_constructible_v<Hasher>) {
    return HashElementWithSeed(Hasher(), key, seed);
  } else {
    return HashElementWithSeed(*static_cast<const Hasher*>(hash_fn), key, seed);
  }
}

struct HashtableFreeFunctionsAccess;
struct RawHashSetTestOnlyAccess;

// Capacity decides the layout. Small slots live inside the object, and such a table starts at
// capacity 1 without an allocation; other slots start at capacity 0 and use an array even for one
// element. From capacity 2 up, both kinds keep a control byte array beside the slot array. Code
// that touches a slot must therefore pick among soo_slot(), single_slot() and slot_array() by
// first checking is_small() or is_soo().
template <typename Policy, typename Hash, typename Eq, typename Alloc>
class raw_hash_set {
  using KeyArgImpl = KeyArg<IsTransparent<Eq> && IsTransparent<Hash>>;

 public:
  using init_type = typename Policy::init_type;
  using key_type = typename Policy::key_type;
  using allocator_type = Alloc;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using hasher = Hash;
  using key_equal = Eq;
  using policy_type = Policy;
  using value_type = typename Policy::value_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;

  template <typename K>
  using key_arg = typename KeyArgImpl::template type<K, key_type>;

 protected:
  using slot_type = typename Policy::slot_type;
  using CharAlloc = typename std::allocator_traits<Alloc>::template rebind_alloc<char>;

  // assign_impl takes over another table's array and leaves its own allocator in place, and the
  // move constructor with an allocator ignores that argument. Both are valid only if any instance
  // can free what another allocated.
  static_assert(std::allocator_traits<Alloc>::is_always_equal::value,
                "hash containers take allocators whose instances are all equal");
  // Slots cross into the core as void* and are cast back to slot_type*, which a fancy pointer
  // would not survive.
  static_assert(std::is_same_v<pointer, typename std::allocator_traits<Alloc>::pointer>,
                "hash containers take allocators with raw pointers");

  // Both limits must hold: a slot that is small enough but aligned more strictly than
  // kSooSlotAlign still gets no inline storage.
  static constexpr bool SooEnabled() {
    return sizeof(slot_type) <= kSooSlotSize && alignof(slot_type) <= kSooSlotAlign;
  }
  static constexpr size_t DefaultCapacity() { return SooEnabled() ? 1 : 0; }

  // Whether the arguments name their key in a form the lookup accepts.
  struct DecomposableCheck {
    // This is used only inside an unevaluated requires-expression, so the body never runs; what
    // counts is whether the call is well formed. The key must convert to the lookup type, be
    // hashable and be comparable with a stored key_type. If any of these fails, emplace builds the
    // element before looking it up.
    template <typename K, typename... Rest>
      requires(std::is_convertible_v<const K&, const key_arg<K>&> &&
               requires(const hasher& h, const key_equal& eq, const key_arg<K>& k,
                        const key_type& stored) {
                 h(k);
                 eq(stored, k);
               })
    int operator()(const K&, Rest&&...) const {
      return 0;
    }
  };
  template <typename... Args>
  static constexpr bool kIsDecomposable =
      requires(Args&&... args) { Policy::apply(DecomposableCheck{}, std::forward<Args>(args)...); };

 public:
  // Walks the control bytes and the slots in step: ctrl_ + i always describes slot_ + i, so both
  // pointers must move by the same amount.
  class iterator {
    template <typename, typename, typename, typename>
    friend class raw_hash_set;
    friend struct HashtableFreeFunctionsAccess;
    friend struct RawHashSetTestOnlyAccess;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename raw_hash_set::value_type;
    using reference =
        std::conditional_t<Policy::kConstantIterators, const value_type&, value_type&>;
    using pointer = std::remove_reference_t<reference>*;
    using difference_type = typename raw_hash_set::difference_type;

    iterator() = default;

    // Must not be used on end(). A default-made end has a null slot_, and one reached by
    // incrementing points past the slots.
    reference operator*() const { return Policy::element(slot_); }
    pointer operator->() const { return &operator*(); }

    // The step past the last element lands on the sentinel, which is turned into the null ctrl_
    // that end() has. Without that, a loop comparing with end() would not stop.
    iterator& operator++() {
      ++ctrl_;
      ++slot_;
      skip_empty_or_deleted();
      if (KVTX_PREDICT_FALSE(*ctrl_ == ctrl_t::kSentinel)) ctrl_ = nullptr;
      return *this;
    }
    iterator operator++(int) {
      iterator tmp = *this;
      ++*this;
      return tmp;
    }

    // Comparing ctrl_ alone is needed because an iterator that has walked to the end keeps a
    // non-null slot_, unlike a fresh end(). It also means that iterators of different tables
    // cannot be told apart reliably: one-element tables share SooControl().
    friend bool operator==(const iterator& a, const iterator& b) { return a.ctrl_ == b.ctrl_; }

   private:
    iterator(ctrl_t* ctrl, slot_type* slot) : ctrl_(ctrl), slot_(slot) {}

    // Needs a non-null ctrl_. With three free bytes before a full one, both pointers advance by 3.
    // The loop repeats because a run of free bytes can be longer than one group, and it stops at a
    // full byte or at the sentinel.
    void skip_empty_or_deleted() {
      while (IsEmptyOrDeleted(*ctrl_)) {
        const uint32_t shift = Group(ctrl_).CountLeadingEmptyOrDeleted();
        ctrl_ += shift;
        slot_ += shift;
      }
    }

    ctrl_t* control() const { return ctrl_; }
    slot_type* slot() const { return slot_; }

    // Null for end(); kSooControl for the element of a capacity-1 table.
    ctrl_t* ctrl_ = nullptr;
    slot_type* slot_ = nullptr;
  };

  // A read-only wrapper around iterator. Conversion goes from iterator to const_iterator; the
  // table itself reaches back through inner_ when an erase or extract needs the mutable position.
  class const_iterator {
    friend class raw_hash_set;
    friend struct HashtableFreeFunctionsAccess;
    friend struct RawHashSetTestOnlyAccess;

   public:
    using iterator_category = typename iterator::iterator_category;
    using value_type = typename raw_hash_set::value_type;
    using reference = const value_type&;
    using pointer = const value_type*;
    using difference_type = typename raw_hash_set::difference_type;

    const_iterator() = default;
    const_iterator(iterator i) : inner_(i) {}  // NOLINT: iterators convert implicitly.

    reference operator*() const { return *inner_; }
    pointer operator->() const { return inner_.operator->(); }

    const_iterator& operator++() {
      ++inner_;
      return *this;
    }
    const_iterator operator++(int) { return inner_++; }

    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.inner_ == b.inner_;
    }

   private:
    iterator inner_;
  };

  using node_type = node_handle<Policy, Alloc, requires { typename Policy::mapped_type; }>;

  // The node is non-empty only when the insertion was refused because the key exists; position
  // then points at the element in the way. Inserting an empty node yields end(), false and an
  // empty node.
  struct insert_return_type {
    iterator position;
    bool inserted;
    node_type node;
  };

  raw_hash_set() : settings_(CommonFields(SooEnabled()), hasher(), key_equal(), CharAlloc()) {}

  explicit raw_hash_set(size_t bucket_count, const hasher& hash = hasher(),
                        const key_equal& eq = key_equal(),
                        const allocator_type& alloc = allocator_type())
      : settings_(CommonFields(SooEnabled()), hash, eq, CharAlloc(alloc)) {
    // A request the initial state already covers allocates nothing. With bucket_count 1, an
    // inline-slot table skips the reservation (1 > 1 is false), while a table of larger slots
    // makes it (1 > 0).
    if (bucket_count > DefaultCapacity()) {
      ReserveEmptyNonAllocatedTableToFitBucketCount(common(), GetPolicyFunctions(), bucket_count);
    }
  }
  raw_hash_set(size_t bucket_count, const hasher& hash, const allocator_type& alloc)
      : raw_hash_set(bucket_count, hash, key_equal(), alloc) {}
  raw_hash_set(size_t bucket_count, const allocator_type& alloc)
      : raw_hash_set(bucket_count, hasher(), key_equal(), alloc) {}
  explicit raw_hash_set(const allocator_type& alloc)
      : raw_hash_set(0, hasher(), key_equal(), alloc) {}

  template <typename InputIter>
  raw_hash_set(InputIter first, InputIter last, size_t bucket_count = 0,
               const hasher& hash = hasher(), const key_equal& eq = key_equal(),
               const allocator_type& alloc = allocator_type())
      : raw_hash_set(SelectBucketCountForIterRange(first, last, bucket_count), hash, eq, alloc) {
    // The delegated constructor has completed by now, so if an insertion throws, the destructor
    // runs and releases the elements already added.
    insert(first, last);
  }
  template <typename InputIter>
  raw_hash_set(InputIter first, InputIter last, size_t bucket_count, const hasher& hash,
               const allocator_type& alloc)
      : raw_hash_set(first, last, bucket_count, hash, key_equal(), alloc) {}
  template <typename InputIter>
  raw_hash_set(InputIter first, InputIter last, size_t bucket_count, const allocator_type& alloc)
      : raw_hash_set(first, last, bucket_count, hasher(), key_equal(), alloc) {}
  template <typename InputIter>
  raw_hash_set(InputIter first, InputIter last, const allocator_type& alloc)
      : raw_hash_set(first, last, 0, hasher(), key_equal(), alloc) {}

  raw_hash_set(std::initializer_list<init_type> init, size_t bucket_count = 0,
               const hasher& hash = hasher(), const key_equal& eq = key_equal(),
               const allocator_type& alloc = allocator_type())
      : raw_hash_set(init.begin(), init.end(), bucket_count, hash, eq, alloc) {}
  raw_hash_set(std::initializer_list<init_type> init, size_t bucket_count, const hasher& hash,
               const allocator_type& alloc)
      : raw_hash_set(init, bucket_count, hash, key_equal(), alloc) {}
  raw_hash_set(std::initializer_list<init_type> init, size_t bucket_count,
               const allocator_type& alloc)
      : raw_hash_set(init, bucket_count, hasher(), key_equal(), alloc) {}
  raw_hash_set(std::initializer_list<init_type> init, const allocator_type& alloc)
      : raw_hash_set(init, 0, hasher(), key_equal(), alloc) {}

  raw_hash_set(const raw_hash_set& that)
      : raw_hash_set(that,
                     std::allocator_traits<allocator_type>::select_on_container_copy_construction(
                         that.get_allocator())) {}

  raw_hash_set(const raw_hash_set& that, const allocator_type& alloc)
      : raw_hash_set(0, that.hash_ref(), that.eq_ref(), alloc) {
    // An empty source gives a table without an array, whatever capacity the source had.
    if (that.empty()) return;
    // The core hands over raw slot addresses and this callback copy-constructs the element. The
    // const_cast is there because the slot is passed to Policy::element as a mutable pointer; the
    // source element is only read.
    Copy(common(), GetPolicyFunctions(), that.common(), [this](void* dst, const void* src) {
      construct(static_cast<slot_type*>(dst),
                Policy::element(static_cast<slot_type*>(const_cast<void*>(src))));
    });
  }

  // Copying the fields also copies the bytes of an inline element, which is all a trivially
  // relocatable type needs. For other types take_soo_element_from does a real transfer. The fields
  // of `that` are reset last, since the transfer still reads its size and its slot; after the
  // reset both tables no longer share an array.
  raw_hash_set(raw_hash_set&& that) noexcept
      : settings_(that.common(), std::move(that.hash_ref()), std::move(that.eq_ref()),
                  std::move(that.char_alloc_ref())) {
    take_soo_element_from(that);
    that.common() = CommonFields(SooEnabled());
  }

  // The allocator argument can be ignored because all instances are equal.
  raw_hash_set(raw_hash_set&& that, const allocator_type&) noexcept
      : raw_hash_set(std::move(that)) {}

  raw_hash_set& operator=(const raw_hash_set& that) {
    if (this == &that) return *this;
    // Copy first: a throwing copy leaves this table untouched.
    raw_hash_set copy(that, get_allocator());
    return assign_impl(std::move(copy));
  }

  // Being noexcept, this terminates the program if moving an inline element or a functor throws.
  raw_hash_set& operator=(raw_hash_set&& that) noexcept {
    if (this == &that) return *this;
    return assign_impl(std::move(that));
  }

  ~raw_hash_set() { destructor_impl(); }

  iterator begin() {
    if (empty()) return end();
    if (is_small()) return single_iterator();
    // Slot 0 may be free, hence the skip. The table is known to be non-empty here, so a full slot
    // turns up before the sentinel; without the empty() test above, the result could be a sentinel
    // position that does not equal end().
    iterator it(control(), slot_array());
    it.skip_empty_or_deleted();
    return it;
  }
  iterator end() { return iterator(); }
  // begin() changes nothing in the table, so casting const away is harmless; the result converts
  // back to a const_iterator.
  const_iterator begin() const { return const_cast<raw_hash_set*>(this)->begin(); }
  const_iterator end() const { return iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  bool empty() const { return common().empty(); }
  size_t size() const { return common().size(); }
  size_t capacity() const { return common().capacity(); }
  size_t max_size() const { return MaxValidSize(sizeof(slot_type)); }

  void clear() {
    const size_t cap = capacity();
    if (cap == 0) return;
    // A single slot has no control bytes to scan. A table whose one slot is in an array keeps that
    // array and just drops its size to zero.
    if (cap == 1) {
      if (!empty()) destroy(single_slot());
      if constexpr (SooEnabled()) {
        common().set_empty_soo();
      } else {
        common().set_size_to_zero();
      }
      return;
    }
    // Must come before the array is cleared, because the control bytes tell which slots hold
    // elements. With capacity 127 the call below asks for the array to be reused; from 128 up it
    // does not.
    destroy_slots();
    // Small arrays are kept for refilling; large ones are freed so that a cleared table does
    // not pin memory.
    ClearBackingArray(common(), GetPolicyFunctions(), &char_alloc_ref(), cap < 128, SooEnabled());
  }

  template <typename T>
    requires(kIsDecomposable<T> && std::is_constructible_v<value_type, T &&>)
  std::pair<iterator, bool> insert(T&& value) {
    return emplace(std::forward<T>(value));
  }
  // A braced list such as {k, v} cannot deduce T in the template above, so this overload is what
  // makes insert({k, v}) work.
  std::pair<iterator, bool> insert(init_type&& value) { return emplace(std::move(value)); }

  template <typename T>
    requires(kIsDecomposable<T> && std::is_constructible_v<value_type, T &&>)
  iterator insert(const_iterator, T&& value) {
    return insert(std::forward<T>(value)).first;
  }
  iterator insert(const_iterator, init_type&& value) { return insert(std::move(value)).first; }

  // Among equal keys the first one wins, since later ones find it present. No room is reserved in
  // advance; the range constructors do that through their bucket count.
  template <typename InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) emplace(*first);
  }
  void insert(std::initializer_list<init_type> ilist) { insert(ilist.begin(), ilist.end()); }

  insert_return_type insert(node_type&& node) {
    if (!node) return {end(), false, node_type()};
    const auto& elem = Policy::element(CommonAccess::GetSlot(node));
    // InsertSlot<false> leaves the element in the node when the key is present, so that it can be
    // handed back below.
    auto res =
        Policy::apply(InsertSlot<false>{*this, std::move(*CommonAccess::GetSlot(node))}, elem);
    if (res.second) {
      // The element has been transferred into the table, so the node must forget it; destroying it
      // there as well would end its lifetime twice.
      CommonAccess::Reset(&node);
      return {res.first, true, node_type()};
    }
    return {res.first, false, std::move(node)};
  }
  iterator insert(const_iterator, node_type&& node) {
    auto res = insert(std::move(node));
    // A refused node goes back to the caller through its own argument; after a successful
    // insertion the argument becomes empty.
    node = std::move(res.node);
    return res.position;
  }

  // Constructs the element only when its key is absent (when the arguments name their key;
  // otherwise the element is built first and dropped if its key exists).
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    if constexpr (kIsDecomposable<Args...>) {
      return Policy::apply(EmplaceDecomposable{*this}, std::forward<Args>(args)...);
    } else {
      // The temporary lives in raw storage so that no automatic destructor runs. InsertSlot<true>
      // ends its lifetime either way: by transferring it into the table or, for a duplicate key,
      // by destroying it.
      alignas(slot_type) unsigned char raw[sizeof(slot_type)];
      slot_type* slot = reinterpret_cast<slot_type*>(&raw);
      construct(slot, std::forward<Args>(args)...);
      const auto& elem = Policy::element(slot);
      return Policy::apply(InsertSlot<true>{*this, std::move(*slot)}, elem);
    }
  }

  template <typename... Args>
  iterator emplace_hint(const_iterator, Args&&... args) {
    return emplace(std::forward<Args>(args)...).first;
  }

  // Calls f(constructor) when `key` is absent; f must call constructor(args...) exactly once
  // to build the element.
  class constructor {
    friend class raw_hash_set;

   public:
    template <typename... Args>
    void operator()(Args&&... args) const {
      // Clearing the caller's slot pointer reports that the element now exists. If the
      // construction throws, the pointer stays set and lazy_emplace knows that the slot is still
      // raw.
      Policy::construct(alloc_, *slot_, std::forward<Args>(args)...);
      *slot_ = nullptr;
    }

   private:
    constructor(CharAlloc* alloc, slot_type** slot) : alloc_(alloc), slot_(slot) {}

    CharAlloc* alloc_;
    slot_type** slot_;
  };

  template <typename K = key_type, typename F>
  iterator lazy_emplace(const key_arg<K>& key, F&& f) {
    auto res = find_or_prepare_insert(key);
    if (res.second) {
      slot_type* slot = res.first.slot();
      try {
        std::forward<F>(f)(constructor(&char_alloc_ref(), &slot));
      } catch (...) {
        // A slot that is still set means f threw before the element was built, so the reservation
        // is undone. If it is null, f threw afterwards, and the finished element stays in the
        // table.
        if (slot != nullptr) erase_meta_only(res.first);
        throw;
      }
    }
    return res.first;
  }

  template <typename K = key_type>
  size_type erase(const key_arg<K>& key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }

  void erase(const_iterator cit) { erase(cit.inner_); }
  // This overload is more than a convenience: in a transparent table an iterator argument would
  // otherwise match erase(key) exactly, while const_iterator needs a conversion. The element is
  // destroyed first, then its slot is given up.
  void erase(iterator it) {
    destroy(it.slot());
    erase_meta_only(it);
  }

  iterator erase(const_iterator first, const_iterator last) {
    if (first == last) return last.inner_;
    // Erasing everything goes through clear(), which may also release a large array. In the
    // general case below, the iterator is advanced before the erase, so it never has to step off
    // an erased slot.
    if (first == begin() && last == end()) {
      clear();
      return end();
    }
    while (first != last) erase(first++);
    return last.inner_;
  }

  node_type extract(const_iterator position) {
    // The transfer ends the element's lifetime in the slot, so just the bookkeeping is erased
    // afterwards; erase() would destroy the element a second time.
    node_type node = CommonAccess::Transfer<node_type>(get_allocator(), position.inner_.slot());
    erase_meta_only(position.inner_);
    return node;
  }

  // In a transparent table K could be deduced as an iterator type. The constraint sends such calls
  // to the overload that takes a position.
  template <typename K = key_type>
    requires(!std::is_same_v<K, iterator> && !std::is_same_v<K, const_iterator>)
  node_type extract(const key_arg<K>& key) {
    auto it = find(key);
    return it == end() ? node_type() : extract(const_iterator(it));
  }

  // Moves every element whose key is absent here out of `src`; the others stay there.
  template <typename H2, typename E2>
  void merge(raw_hash_set<Policy, H2, E2, Alloc>& src) {
    for (auto it = src.begin(), e = src.end(); it != e;) {
      // The successor is taken while `it` still stands on a full slot. Erasing from src does not
      // move its other elements, so `next` remains valid.
      auto next = std::next(it);
      // The key passed along refers into the source slot, so the lookup has to finish before the
      // transfer. Growth in this table does not disturb src, so the slot pointer holds across it.
      if (Policy::apply(InsertSlot<false>{*this, std::move(*it.slot())}, Policy::element(it.slot()))
              .second) {
        src.erase_meta_only(it);
      }
      it = next;
    }
  }
  template <typename H2, typename E2>
  void merge(raw_hash_set<Policy, H2, E2, Alloc>&& src) {
    // Elements with duplicate keys stay in src even when it is passed as an rvalue.
    merge(src);
  }

  void swap(raw_hash_set& that) noexcept {
    if (this == &that) return;
    // Three moves through a temporary. Each one leaves its source empty, so the next assignment
    // into that source has no elements to destroy. The allocators are not exchanged.
    raw_hash_set tmp(std::move(that));
    that.assign_impl(std::move(*this));
    assign_impl(std::move(tmp));
  }

  // Rebuilds to the smallest capacity that holds max(n, size()); rehash(0) shrinks to fit
  // and returns a one-element table to the inline slot.
  void rehash(size_t n) { Rehash(common(), GetPolicyFunctions(), n); }

  // Makes room for `n` elements without further growth.
  void reserve(size_t n) {
    // reserve(0) does nothing; unlike rehash(0) it never shrinks.
    if (n > 0) ReserveTableToFitNewSize(common(), GetPolicyFunctions(), n);
  }

  template <typename K = key_type>
  size_t count(const key_arg<K>& key) const {
    return find(key) == end() ? 0 : 1;
  }

  template <typename K = key_type>
  iterator find(const key_arg<K>& key) {
    // A small table compares the key directly with its one element, so the hasher is not called at
    // all.
    if (is_small()) return find_small<K>(key);
    return find_large<K>(key, hash_of(key));
  }
  template <typename K = key_type>
  const_iterator find(const key_arg<K>& key) const {
    return const_cast<raw_hash_set*>(this)->find(key);
  }

  template <typename K = key_type>
  bool contains(const key_arg<K>& key) const {
    return find(key) != end();
  }

  template <typename K = key_type>
  std::pair<iterator, iterator> equal_range(const key_arg<K>& key) {
    // Keys are unique, so the range holds one element or none.
    auto it = find(key);
    if (it != end()) return {it, std::next(it)};
    return {it, it};
  }
  template <typename K = key_type>
  std::pair<const_iterator, const_iterator> equal_range(const key_arg<K>& key) const {
    auto it = find(key);
    if (it != end()) return {it, std::next(it)};
    return {it, it};
  }

  size_t bucket_count() const { return capacity(); }
  float load_factor() const {
    // Capacity 0 is answered separately to avoid dividing by zero. As an example, 7 elements at
    // capacity 15 give about 0.47.
    return capacity() ? static_cast<float>(static_cast<double>(size()) / capacity()) : 0.0f;
  }
  float max_load_factor() const { return 1.0f; }
  void max_load_factor(float) {
    // The maximum load is fixed by the table's design.
  }

  hasher hash_function() const { return hash_ref(); }
  key_equal key_eq() const { return eq_ref(); }
  allocator_type get_allocator() const { return allocator_type(char_alloc_ref()); }

  // Sizes match and keys are unique, so finding each element of one table in the other is
  // sufficient. The walk covers the table with the smaller capacity because iteration passes over
  // free slots too. The whole values are compared after the lookup: {1: 2} and {1: 3} share a key
  // but are unequal.
  friend bool operator==(const raw_hash_set& a, const raw_hash_set& b) {
    if (a.size() != b.size()) return false;
    const raw_hash_set* outer = &a;
    const raw_hash_set* inner = &b;
    if (outer->capacity() > inner->capacity()) std::swap(outer, inner);
    for (const value_type& elem : *outer) {
      auto it = Policy::apply(FindElement{*inner}, elem);
      if (it == inner->end() || !(*it == elem)) return false;
    }
    return true;
  }

  friend void swap(raw_hash_set& a, raw_hash_set& b) noexcept { a.swap(b); }

 protected:
  template <typename, typename, typename, typename>
  friend class raw_hash_set;
  friend struct HashtableFreeFunctionsAccess;
  friend struct RawHashSetTestOnlyAccess;

  // Receives the key that Policy::apply extracted from an element and ignores the remaining
  // construct arguments.
  struct FindElement {
    template <typename K, typename... Args>
    const_iterator operator()(const K& key, Args&&...) const {
      return s.find(key);
    }
    const raw_hash_set& s;
  };

  struct EmplaceDecomposable {
    // `key` may refer into `args`, so the lookup comes first and the arguments are forwarded
    // afterwards, and only for a new element.
    template <typename K, typename... Args>
    std::pair<iterator, bool> operator()(const K& key, Args&&... args) const {
      auto res = s.find_or_prepare_insert(key);
      if (res.second) s.emplace_at(res.first, std::forward<Args>(args)...);
      return res;
    }
    raw_hash_set& s;
  };

  // Moves the element in `slot` into the table when its key is absent (ending the source's
  // lifetime); otherwise destroys it (kDestroy) or leaves it alone.
  template <bool kDestroy>
  struct InsertSlot {
    // The callable is rvalue-qualified because it is good for one use: it may consume the slot.
    // `key` refers to the element inside that slot and must not be read after the transfer or the
    // destruction.
    template <typename K, typename... Args>
    std::pair<iterator, bool> operator()(const K& key, Args&&...) && {
      auto res = s.find_or_prepare_insert(key);
      if (res.second) {
        s.transfer(res.first.slot(), &slot);
      } else if (kDestroy) {
        s.destroy(&slot);
      }
      return res;
    }
    raw_hash_set& s;
    slot_type&& slot;
  };

  // Finds `key`, or reserves a slot for it: (iterator, true) means the caller must construct
  // the element at the iterator.
  template <typename K>
  std::pair<iterator, bool> find_or_prepare_insert(const K& key) {
    if (is_small()) {
      if constexpr (SooEnabled()) {
        return find_or_prepare_insert_soo(key);
      } else {
        return find_or_prepare_insert_small(key);
      }
    }
    return find_or_prepare_insert_large(key);
  }

  // Completes a reservation made by find_or_prepare_insert. The table already counts the slot, so
  // if the constructor throws the slot is released again; otherwise a later lookup or destructor
  // would treat raw storage as an element.
  template <typename... Args>
  void emplace_at(iterator it, Args&&... args) {
    try {
      construct(it.slot(), std::forward<Args>(args)...);
    } catch (...) {
      erase_meta_only(it);
      throw;
    }
  }

  // The element must already be destroyed or moved out, as no destructor runs here. A small table
  // has one possible slot, so its path does not use the iterator; the large path finds the entry
  // by its control byte.
  void erase_meta_only(const_iterator it) {
    if (is_small()) {
      EraseMetaOnlySmall(common(), SooEnabled(), sizeof(slot_type));
    } else {
      EraseMetaOnlyLarge(common(), it.inner_.control(), sizeof(slot_type));
    }
  }

  // Constructors can run user code at a moment when the table counts a slot whose element is not
  // there yet, so construct and transfer go through the guard in common().
  template <typename... Args>
  void construct(slot_type* slot, Args&&... args) {
    common().RunWithReentrancyGuard(
        [&] { Policy::construct(&char_alloc_ref(), slot, std::forward<Args>(args)...); });
  }
  void destroy(slot_type* slot) { Policy::destroy(&char_alloc_ref(), slot); }
  void transfer(slot_type* to, slot_type* from) {
    common().RunWithReentrancyGuard([&] { Policy::transfer(&char_alloc_ref(), to, from); });
  }

  template <typename K>
  size_t hash_of(const K& key) const {
    return HashElementWithSeed(hash_ref(), key, common().seed());
  }

  template <typename K>
  bool equal_to(const K& key, slot_type* slot) const {
    return EqualElement<K, key_equal>{key, eq_ref()}(Policy::key(slot));
  }

  CommonFields& common() { return settings_.common; }
  const CommonFields& common() const { return settings_.common; }
  hasher& hash_ref() { return settings_.hash; }
  const hasher& hash_ref() const { return settings_.hash; }
  key_equal& eq_ref() { return settings_.eq; }
  const key_equal& eq_ref() const { return settings_.eq; }
  CharAlloc& char_alloc_ref() { return settings_.alloc; }
  const CharAlloc& char_alloc_ref() const { return settings_.alloc; }

  // Includes capacity 0, so a small table may have no slot at all; check empty() before touching
  // single_slot().
  bool is_small() const { return capacity() <= 1; }
  bool is_soo() const { return SooEnabled() && is_small(); }

  ctrl_t* control() const { return common().control(); }
  slot_type* slot_array() const { return static_cast<slot_type*>(common().slot_array()); }
  slot_type* soo_slot() { return static_cast<slot_type*>(common().soo_data()); }
  // The element slot of a capacity-1 table.
  slot_type* single_slot() {
    return SooEnabled() ? soo_slot() : static_cast<slot_type*>(common().slot_array());
  }

  // For large tables only. It reads the control and slot pointers afresh, so it is correct after a
  // growth has replaced the arrays.
  iterator iterator_at(size_t i) { return iterator(control() + i, slot_array() + i); }
  // Uses SooControl() even when the one slot is in an array, so that both kinds of small table
  // iterate alike.
  iterator single_iterator() { return iterator(SooControl(), single_slot()); }

 private:
  // The table's only data member. CommonFields comes first, so the fields' address is the
  // table's address: the type-erased core reaches the table (its allocator, its hasher)
  // through the fields it is given.
  struct Settings {
    CommonFields common;
    // Stateless functors and allocators take up no space of their own here.
    [[no_unique_address]] hasher hash;
    [[no_unique_address]] key_equal eq;
    [[no_unique_address]] CharAlloc alloc;
  };

  // Valid only while settings_ sits at offset 0 of the table. A data member placed before it, or a
  // virtual function, would make this cast point at the wrong object.
  static raw_hash_set* FromCommon(void* common) { return reinterpret_cast<raw_hash_set*>(common); }

  template <typename K>
  iterator find_small(const key_arg<K>& key) {
    // Must precede the comparison: the slot of an empty table holds no element, and at capacity 0
    // there is no slot.
    if (empty()) return end();
    return equal_to(key, single_slot()) ? single_iterator() : end();
  }

  // Compares a whole group of control bytes at a time with the H2 part of the hash, then follows
  // the probe sequence until it meets the key or an empty byte. The loop has no other exit, so a
  // large table must keep at least one empty control byte.
  template <typename K>
  iterator find_large(const key_arg<K>& key, size_t hash) {
    probe_seq seq = probe(common(), hash);
    const ctrl_t* ctrl = control();
    slot_type* slots = slot_array();
    // The first group and the first candidate slot miss the cache independently; fetching
    // both at once overlaps the two misses.
    __builtin_prefetch(slots + seq.offset());
    const h2_t h2 = H2(hash);
    while (true) {
      const Group g(ctrl + seq.offset());
      // H2 is only part of the hash, so different keys can match it; the candidates are confirmed
      // with the real comparison.
      for (uint32_t i : g.Match(h2)) {
        if (KVTX_PREDICT_TRUE(equal_to(key, slots + seq.offset(i)))) {
          return iterator_at(seq.offset(i));
        }
      }
      // Insertion stops at the first group with an empty byte, so a key not seen by then is not
      // further along. Deleted bytes do not end the search, since the key may have been placed
      // beyond them.
      if (KVTX_PREDICT_TRUE(g.MaskEmpty())) return end();
      seq.next();
    }
  }

  template <typename K>
  std::pair<iterator, bool> find_or_prepare_insert_soo(const K& key) {
    if (empty()) {
      // The slot is marked full before the element exists; the caller constructs it next or undoes
      // the mark.
      common().set_full_soo();
      return {single_iterator(), true};
    }
    if (equal_to(key, soo_slot())) return {single_iterator(), false};
    // The inline slot holds a different key, so the table must leave inline storage. The hash is
    // passed as a getter because the core supplies the seed. The returned index refers to the new
    // array, which iterator_at reads after the growth.
    const size_t index = GrowSooTableToNextCapacityAndPrepareInsert < kSooGrowCopySize,
                 kSooGrowCopySize != 0 > (common(), GetPolicyFunctions(),
                                          HashKey<hasher, K>{hash_ref(), key}, false);
    return {iterator_at(index), true};
  }

  template <typename K>
  std::pair<iterator, bool> find_or_prepare_insert_small(const K& key) {
    // The empty() test also covers capacity 0, where there is no slot to compare with.
    if (!empty() && equal_to(key, single_slot())) return {single_iterator(), false};
    const std::pair<ctrl_t*, void*> target = PrepareInsertSmallNonSoo(
        common(), GetPolicyFunctions(), HashKey<hasher, K>{hash_ref(), key});
    // Built from the returned pointers rather than an index, as the prepared slot may be in a
    // newly allocated array.
    return {iterator(target.first, static_cast<slot_type*>(target.second)), true};
  }

  // The same search as find_large, but a miss also yields a place to insert, so the key is hashed
  // and probed once for both purposes.
  template <typename K>
  std::pair<iterator, bool> find_or_prepare_insert_large(const K& key) {
    const size_t hash = hash_of(key);
    probe_seq seq = probe(common(), hash);
    const ctrl_t* ctrl = control();
    slot_type* slots = slot_array();
    __builtin_prefetch(slots + seq.offset());
    const h2_t h2 = H2(hash);
    while (true) {
      const Group g(ctrl + seq.offset());
      for (uint32_t i : g.Match(h2)) {
        if (KVTX_PREDICT_TRUE(equal_to(key, slots + seq.offset(i)))) {
          return {iterator_at(seq.offset(i)), false};
        }
      }
      if (const BitMask empty_lanes = g.MaskEmpty(); KVTX_PREDICT_TRUE(empty_lanes)) {
        // The first empty position on the probe path is only a proposal. PrepareInsertLarge
        // returns the index to use, and iterator_at rereads the arrays because `ctrl` and `slots`
        // may be out of date after a growth.
        const size_t target = seq.offset(empty_lanes.LowestBitSet());
        return {iterator_at(PrepareInsertLarge(common(), GetPolicyFunctions(), hash,
                                               FindInfo{target, seq.index()})),
                true};
      }
      seq.next();
    }
  }

  // Moves the inline element of `that` (already byte-copied with its fields) into this
  // table's inline slot for types that need a real move.
  void take_soo_element_from(raw_hash_set& that) {
    // Trivially relocatable types need nothing more, because their bytes came over with the
    // fields. Tables with an array need nothing either: the array pointer was copied and the
    // elements stay put.
    if constexpr (SooEnabled() && !Policy::kTriviallyRelocatable) {
      if (that.is_soo() && !that.empty()) transfer(soo_slot(), that.soo_slot());
    }
  }

  // Releases this table and takes over the fields of `that`, leaving it empty.
  raw_hash_set& assign_impl(raw_hash_set&& that) {
    // `that` must be another table, or its elements would be destroyed before being taken; the
    // callers check for self-assignment or pass a local object. The fields come next, then the
    // inline element, whose transfer needs `that` still intact, and the reset follows. The
    // allocator is left alone.
    destructor_impl();
    common() = that.common();
    take_soo_element_from(that);
    that.common() = CommonFields(SooEnabled());
    hash_ref() = std::move(that.hash_ref());
    eq_ref() = std::move(that.eq_ref());
    return *this;
  }

  void destroy_slots() {
    // Elements without a destructor to run spare the scan. Size and control bytes still describe
    // the old elements on return, so the caller must reset or free the array next.
    if constexpr (std::is_trivially_destructible_v<value_type>) return;
    if (is_small()) {
      if (!empty()) destroy(single_slot());
      return;
    }
    IterateOverFullSlots(common(), sizeof(slot_type), [this](const ctrl_t*, void* slot) {
      destroy(static_cast<slot_type*>(slot));
    });
  }

  // Requires an allocated array and leaves the fields pointing at the freed memory. The caller
  // must overwrite them, as assign_impl does, or be ending the table's life.
  void dealloc() {
    GetPolicyFunctions().dealloc(&char_alloc_ref(), capacity(), control(), sizeof(slot_type),
                                 alignof(slot_type), common().has_infoz());
  }

  void destructor_impl() {
    // Inline storage has no array to free, and a table at capacity 0 owns nothing. In the
    // remaining case the elements go before the memory that holds them.
    if (is_soo()) {
      if (!empty()) destroy(soo_slot());
      return;
    }
    if (capacity() == 0) return;
    destroy_slots();
    dealloc();
  }

  template <typename InputIter>
  static size_t SelectBucketCountForIterRange(InputIter first, InputIter last,
                                              size_t bucket_count) {
    // An explicit count wins. Otherwise a forward range is measured, so 100 elements become
    // SizeToCapacity(100), with duplicates counted too. A single-pass range cannot be measured
    // without consuming it, so 0 is returned and the table grows as it fills.
    if (bucket_count != 0) return bucket_count;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<InputIter>::iterator_category>) {
      return SizeToCapacity(static_cast<size_t>(std::distance(first, last)));
    }
    return 0;
  }

  // ---- the per-type functions handed to the core ----

  static void* get_hash_ref_fn(CommonFields& common) { return &FromCommon(&common)->hash_ref(); }
  static void* get_char_alloc_ref_fn(CommonFields& common) {
    return &FromCommon(&common)->char_alloc_ref();
  }

  // For slots that cannot be relocated as bytes: moves count elements one by one, ending each
  // source's lifetime. The destination must be raw storage.
  static void transfer_n_slots_fn(void* set, void* dst, void* src, size_t count) {
    raw_hash_set* s = FromCommon(set);
    slot_type* d = static_cast<slot_type*>(dst);
    slot_type* from = static_cast<slot_type*>(src);
    for (size_t i = 0; i < count; ++i) Policy::transfer(&s->char_alloc_ref(), d + i, from + i);
  }

  // Called when the fields already describe the new, larger arrays while the elements are still in
  // the old ones. It scans the old table group by group, places what it can directly, and passes
  // each remaining element to the encoder for later placement.
  static void transfer_unprobed_elements_to_next_capacity_fn(
      CommonFields& common, ctrl_t* old_ctrl, void* old_slots, void* probed_storage,
      void (*encode_probed_element)(void* probed_storage, h2_t h2, size_t source_offset,
                                    size_t h1)) {
    const size_t new_capacity = common.capacity();
    // Halving rounds down, so 63 gives an old capacity of 31; group 0 then clears control bytes
    // starting at 0 and at 32 in the new array.
    const size_t old_capacity = new_capacity / 2;
    ctrl_t* const new_ctrl = common.control();
    slot_type* const new_slots = static_cast<slot_type*>(common.slot_array());
    slot_type* const old_slot_array = static_cast<slot_type*>(old_slots);
    raw_hash_set* const set = FromCommon(&common);
    for (size_t group_index = 0; group_index < old_capacity; group_index += kGroupWidth) {
      // Read into a local before any element of the group is handled, so that later writes to the
      // old control bytes cannot change the set of lanes visited.
      const Group old_group(old_ctrl + group_index);
      std::memset(new_ctrl + group_index, static_cast<int>(ctrl_t::kEmpty), kGroupWidth);
      std::memset(new_ctrl + group_index + old_capacity + 1, static_cast<int>(ctrl_t::kEmpty),
                  kGroupWidth);
      for (uint32_t lane : old_group.MaskFull()) {
        const size_t old_index = group_index + lane;
        slot_type* const old_slot = old_slot_array + old_index;
        // The control byte alone does not hold the full hash, so each key is hashed again, with
        // the seed now in the fields.
        const size_t hash = set->hash_of(Policy::key(old_slot));
        const size_t new_index = TryFindNewIndexWithoutProbing(H1(hash), old_index, old_capacity,
                                                               new_ctrl, new_capacity);
        // No position could be chosen without probing. The element stays in its old slot, and what
        // is recorded is its H2, its old index and its H1, so the old slots must outlive this
        // pass.
        if (KVTX_PREDICT_FALSE(new_index == kProbedElementIndexSentinel)) {
          // The encoder may overwrite old control bytes up to this element's own; the group
          // was read already.
          encode_probed_element(probed_storage, H2(hash), old_index, H1(hash));
          continue;
        }
        // H1 led to the position and H2 is what lookups compare there. The byte and the element
        // are written together, so the new table never shows a full slot for an element that was
        // passed to the encoder.
        new_ctrl[new_index] = static_cast<ctrl_t>(H2(hash));
        set->transfer(new_slots + new_index, old_slot);
      }
    }
  }

  // Trivially relocatable inline elements of these sizes leave the inline slot by a
  // fixed-size byte copy when the table grows.
  static constexpr size_t kSooGrowCopySize =
      Policy::kTriviallyRelocatable && (sizeof(slot_type) == 1 || sizeof(slot_type) == 4 ||
                                        sizeof(slot_type) == 8 || sizeof(slot_type) == 16)
          ? sizeof(slot_type)
          : 0;

  // One constant table per instantiation, shared by all its objects. The initialisers are
  // positional, so their order must follow the fields of PolicyFunctions. Empty hashers and
  // allocators use the common GetRefForEmptyClass, and trivially relocatable slots use a transfer
  // that depends on the slot size alone, which lets different element types share code.
  static const PolicyFunctions& GetPolicyFunctions() {
    static constexpr PolicyFunctions kValue = {
        static_cast<uint32_t>(sizeof(key_type)),
        static_cast<uint32_t>(sizeof(value_type)),
        static_cast<uint32_t>(sizeof(slot_type)),
        static_cast<uint16_t>(alignof(slot_type)),
        static_cast<uint8_t>(SooEnabled() ? 1 : 0),
        1,
        std::is_empty_v<hasher> ? &GetRefForEmptyClass : &raw_hash_set::get_hash_ref_fn,
        &TypeErasedApplyToSlotFn<Policy, hasher>,
        Policy::kTriviallyRelocatable ? &TransferNRelocatable<sizeof(slot_type)>
                                      : &raw_hash_set::transfer_n_slots_fn,
        std::is_empty_v<CharAlloc> ? &GetRefForEmptyClass : &raw_hash_set::get_char_alloc_ref_fn,
        &AllocateBackingArray<RawHashSetLayout::BackingArrayAlignment(alignof(slot_type)),
                              CharAlloc>,
        &DeallocateBackingArray<RawHashSetLayout::BackingArrayAlignment(alignof(slot_type)),
                                CharAlloc>,
        &raw_hash_set::transfer_unprobed_elements_to_next_capacity_fn,
    };
    return kValue;
  }

  Settings settings_;
};

// Access for the free functions erase_if and the like.
struct HashtableFreeFunctionsAccess {
  // Erases every element for which `pred` holds; returns how many were erased.
  template <typename Predicate, typename Set>
  static typename Set::size_type EraseIf(Predicate& pred, Set* c) {
    using slot_type = typename Set::slot_type;
    if (c->empty()) return 0;
    // The single slot of a small table is tested directly, because there is no control array to
    // iterate over.
    if (c->is_small()) {
      auto it = c->single_iterator();
      if (!pred(*it)) return 0;
      c->destroy(it.slot());
      c->erase_meta_only(it);
      return 1;
    }
    size_t num_erased = 0;
    IterateOverFullSlots(c->common(), sizeof(slot_type), [&](const ctrl_t* ctrl, void* slot_void) {
      slot_type* slot = static_cast<slot_type*>(slot_void);
      if (pred(Set::policy_type::element(slot))) {
        // Destroy first, then release the slot. Erasing here does not move other elements, so the
        // walk can go on; the large variant is called directly because is_small() was ruled out
        // above.
        c->destroy(slot);
        EraseMetaOnlyLarge(c->common(), ctrl, sizeof(slot_type));
        ++num_erased;
      }
    });
    return num_erased;
  }
};

}  // namespace container_internal
}  // namespace KVTx_corex
