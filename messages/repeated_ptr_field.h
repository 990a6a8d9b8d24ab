#pragma once

// RepeatedPtrFieldBase: the core of the repeated fields whose elements are objects of their
// own (strings, string pieces, messages). It keeps an array of element pointers and owns the
// elements, with two twists:
//
// - a field with at most one element needs no array: the one pointer lives in the field itself
//   (the single-element form); bit 0 of tagged_rep_or_elem_ tells that form (clear) from a
//   pointer block (set: the block's address plus 1);
// - elements removed by clearing are emptied and kept behind the live ones ("cleared
//   elements") for the next additions, so that a field cleared and refilled again and again
//   stops allocating.
//
// Slots [0, size) hold the live elements, [size, allocated) the cleared ones. On an arena the
// elements live on the arena (or are heap objects the arena deletes) and the field never
// deletes anything. The element type enters only through a handler (GenericTypeHandler<T>).

#include "corelib/base/macros.h"
#include "corelib/zalloc/sized_new.h"
#include "messages/arena.h"
#include "messages/internal_visibility.h"
#include "messages/port.h"
#include "messages/string_piece_field.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_proto2 {

class KVTx_MessageLite;
template <typename Element>
class RepeatedPtrField;

namespace internal {

[[noreturn]] void RepeatedIndexCheckFailed(const char* file, int line, const char* expr,
                                           long long a, long long b);

// What a repeated pointer field needs of its element type. Message types get theirs from the
// message runtime.
template <typename Element>
struct GenericTypeHandler;

template <>
struct GenericTypeHandler<std::string> {
  using Type = std::string;

  static std::string* New(Arena* arena) {
    if (arena != nullptr) return ::new (arena->AllocateFromStringBlock()) std::string();
    return new std::string();
  }
  // A new string that takes over value's contents.
  static std::string* New(Arena* arena, std::string&& value) {
    if (arena != nullptr) {
      return ::new (arena->AllocateFromStringBlock()) std::string(std::move(value));
    }
    return new std::string(std::move(value));
  }
  static std::string* CloneSlow(Arena* arena, const std::string& from) {
    if (arena != nullptr) return ::new (arena->AllocateFromStringBlock()) std::string(from);
    return new std::string(from);
  }
  static void Delete(std::string* value, Arena* arena) {
    if (arena == nullptr) delete value;
  }
  static void Clear(std::string* value) { value->clear(); }
  static void Merge(const std::string& from, std::string* to) { *to = from; }
  static Arena* GetArena(std::string*) { return nullptr; }
  static size_t SpaceUsedLong(const std::string& value) {
    const size_t heap = StringSpaceUsedExcludingSelfLong(value);
    return sizeof(std::string) + (heap == 0 ? 0 : value.capacity());
  }
};

template <>
struct GenericTypeHandler<StringPieceField> {
  using Type = StringPieceField;

  static StringPieceField* New(Arena* arena) {
    if (arena != nullptr) {
      return ::new (arena->Allocate(sizeof(StringPieceField))) StringPieceField(arena);
    }
    return new StringPieceField();
  }
  static StringPieceField* CloneSlow(Arena* arena, const StringPieceField& from) {
    return StringPieceField::CloneSlow(arena, from);
  }
  static void Delete(StringPieceField* value, Arena* arena) {
    if (arena == nullptr) delete value;
  }
  static void Clear(StringPieceField* value) { value->Clear(); }
  static void Merge(const StringPieceField& from, StringPieceField* to) {
    to->CopyFrom(from.Get());
  }
  static Arena* GetArena(StringPieceField* value) { return value->arena(); }
  static size_t SpaceUsedLong(const StringPieceField& value) {
    return sizeof(StringPieceField) + (value.arena() == nullptr ? value.size() : 0);
  }
};

// Message elements. The operations are out of line (repeated_ptr_field.cc) so that this header
// needs no more of the message base than its name.
// A copy of value on arena: a new object of value's type with value merged in.
KVTx_MessageLite* CloneSlow(Arena* arena, const KVTx_MessageLite& value);
// Runs the virtual deleting destructor of a non-null message.
void InternalOutOfLineDeleteMessageLite(KVTx_MessageLite* msg);
void ClearMessageLite(KVTx_MessageLite* msg);
void MergeMessageLite(const KVTx_MessageLite& from, KVTx_MessageLite* to);
Arena* GetMessageLiteArena(const KVTx_MessageLite* msg);
size_t MessageLiteSpaceUsedLong(const KVTx_MessageLite& msg);

template <>
struct GenericTypeHandler<KVTx_MessageLite> {
  using Type = KVTx_MessageLite;

  static KVTx_MessageLite* CloneSlow(Arena* arena, const KVTx_MessageLite& from) {
    return internal::CloneSlow(arena, from);
  }
  static void Delete(KVTx_MessageLite* value, Arena* arena) {
    if (arena == nullptr) InternalOutOfLineDeleteMessageLite(value);
  }
  static void Clear(KVTx_MessageLite* value) { ClearMessageLite(value); }
  static void Merge(const KVTx_MessageLite& from, KVTx_MessageLite* to) {
    MergeMessageLite(from, to);
  }
  static Arena* GetArena(KVTx_MessageLite* value) { return GetMessageLiteArena(value); }
  static size_t SpaceUsedLong(const KVTx_MessageLite& value) {
    return MessageLiteSpaceUsedLong(value);
  }
};

// A generated message type: as above, with new elements made by the arena's constructors for
// the type.
template <typename Msg>
  requires(std::is_base_of_v<KVTx_MessageLite, Msg> && !std::is_same_v<KVTx_MessageLite, Msg>)
struct GenericTypeHandler<Msg> : GenericTypeHandler<KVTx_MessageLite> {
  using Type = Msg;

  static Msg* New(Arena* arena) { return Arena::KVTx_DefaultConstruct<Msg>(arena); }
  static Msg* CloneSlow(Arena* arena, const Msg& from) {
    return Arena::KVTx_CopyConstruct<Msg>(arena, from);
  }
};

template <typename Element>
inline constexpr bool kIsMessageElement = std::is_base_of_v<KVTx_MessageLite, Element>;

// Iterates over the live elements, dereferencing to the elements themselves.
template <typename Element, typename VoidPtr>
class RepeatedPtrIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::remove_const_t<Element>;
  using difference_type = std::ptrdiff_t;
  using pointer = Element*;
  using reference = Element&;

  RepeatedPtrIterator() = default;
  explicit RepeatedPtrIterator(VoidPtr* it) : it_(it) {}
  template <typename OtherElement, typename OtherVoidPtr,
            typename = std::enable_if_t<std::is_convertible_v<OtherElement*, Element*>>>
  RepeatedPtrIterator(const RepeatedPtrIterator<OtherElement, OtherVoidPtr>& other)
      : it_(other.it_) {}

  reference operator*() const { return *static_cast<Element*>(*it_); }
  pointer operator->() const { return &operator*(); }
  reference operator[](difference_type n) const { return *(*this + n); }

  RepeatedPtrIterator& operator++() {
    ++it_;
    return *this;
  }
  RepeatedPtrIterator operator++(int) { return RepeatedPtrIterator(it_++); }
  RepeatedPtrIterator& operator--() {
    --it_;
    return *this;
  }
  RepeatedPtrIterator operator--(int) { return RepeatedPtrIterator(it_--); }
  RepeatedPtrIterator& operator+=(difference_type n) {
    it_ += n;
    return *this;
  }
  RepeatedPtrIterator& operator-=(difference_type n) {
    it_ -= n;
    return *this;
  }
  friend RepeatedPtrIterator operator+(RepeatedPtrIterator it, difference_type n) {
    return it += n;
  }
  friend RepeatedPtrIterator operator+(difference_type n, RepeatedPtrIterator it) {
    return it += n;
  }
  friend RepeatedPtrIterator operator-(RepeatedPtrIterator it, difference_type n) {
    return it -= n;
  }
  friend difference_type operator-(RepeatedPtrIterator a, RepeatedPtrIterator b) {
    return a.it_ - b.it_;
  }
  friend bool operator==(RepeatedPtrIterator a, RepeatedPtrIterator b) { return a.it_ == b.it_; }
  friend auto operator<=>(RepeatedPtrIterator a, RepeatedPtrIterator b) { return a.it_ <=> b.it_; }

 private:
  template <typename, typename>
  friend class RepeatedPtrIterator;

  VoidPtr* it_ = nullptr;
};

class RepeatedPtrFieldBase {
 public:
  static constexpr int kSSOCapacity = 1;

  constexpr RepeatedPtrFieldBase() = default;
  explicit RepeatedPtrFieldBase(Arena* arena) : arena_(arena) {}
  RepeatedPtrFieldBase(const RepeatedPtrFieldBase&) = delete;
  RepeatedPtrFieldBase& operator=(const RepeatedPtrFieldBase&) = delete;

  bool empty() const { return current_size_ == 0; }
  int size() const { return current_size_; }
  int Capacity() const { return using_sso() ? kSSOCapacity : rep()->capacity; }
  int allocated_size() const {
    return using_sso() ? (tagged_rep_or_elem_ != nullptr ? 1 : 0) : rep()->allocated_size;
  }
  int ClearedCount() const { return allocated_size() - current_size_; }
  Arena* GetArena() const { return arena_; }

  template <typename H>
  const typename H::Type& Get(int index) const {
    return *cast<H>(element_at(index));
  }
  template <typename H>
  typename H::Type* Mutable(int index) {
    return cast<H>(element_at(index));
  }
  template <typename H>
  const typename H::Type& at(int index) const {
    if (KVTX_PREDICT_FALSE(index < 0)) {
      RepeatedIndexCheckFailed(__FILE_NAME__, __LINE__, "index >= 0", index, 0);
    }
    if (KVTX_PREDICT_FALSE(index >= current_size_)) {
      RepeatedIndexCheckFailed(__FILE_NAME__, __LINE__, "index < current_size_", index,
                               current_size_);
    }
    return Get<H>(index);
  }

  // The element array: the field's own word in the single-element form, else the block.
  void* const* elements() const { return using_sso() ? &tagged_rep_or_elem_ : rep()->elements(); }
  void** elements() { return using_sso() ? &tagged_rep_or_elem_ : rep()->elements(); }

  // A live element at the end: a cleared one when there is one, else a new one.
  template <typename H>
  typename H::Type* Add();
  // As Add, with new elements made by factory() (a void* to an object on this field's arena).
  template <typename H, typename Factory>
  typename H::Type* AddWithFactory(Factory factory);
  // Moves value into a reused cleared element or into a new element.
  template <typename H>
  void Add(typename H::Type&& value);

  // Takes ownership of value, copying it, or handing it to this field's arena, when it lives
  // elsewhere.
  template <typename H>
  void AddAllocated(typename H::Type* value);
  // Places value without looking at arenas; the caller guarantees it lives as long as the field.
  template <typename H>
  void UnsafeArenaAddAllocated(typename H::Type* value);
  // The parser's append of an element it made on the field's arena; no cleared elements may
  // exist.
  void AddAllocatedForParse(void* value) {
    if (KVTX_PREDICT_FALSE(current_size_ == Capacity())) {
      AddAllocatedForParseSlow(value);
    } else if (using_sso()) {
      tagged_rep_or_elem_ = value;
      ++current_size_;
    } else {
      Rep* r = rep();
      r->elements()[current_size_++] = value;
      ++r->allocated_size;
    }
  }

  // The slot after the last element, from which the parser writes the elements it makes before
  // it counts them (CountSlotsForParse), into room made by Reserve, in a field without cleared
  // elements. Until they are counted nothing else may change the field.
  void** NextSlotForParse() { return elements() + current_size_; }
  void CountSlotsForParse(int n) {
    current_size_ += n;
    if (!using_sso()) rep()->allocated_size = current_size_;
  }

  void Reserve(int capacity) {
    if (capacity > Capacity()) InternalExtend(capacity - Capacity());
  }
  // Grows the pointer block by at least n slots; returns the slot at size().
  void** InternalExtend(int n);

  template <typename H>
  void RemoveLast() {
    --current_size_;
    H::Clear(cast<H>(elements()[current_size_]));
  }
  // Empties every live element; all become cleared elements.
  template <typename H>
  void ClearNonEmpty() {
    void** e = elements();
    for (int i = 0; i < current_size_; ++i) H::Clear(cast<H>(e[i]));
    current_size_ = 0;
  }
  template <typename H>
  void Clear() {
    if (current_size_ > 0) ClearNonEmpty<H>();
  }

  // Takes the last live element out of the field, unchanged.
  template <typename H>
  typename H::Type* UnsafeArenaReleaseLast();
  // As above, but an element on an arena stays there and a heap copy is returned.
  template <typename H>
  typename H::Type* ReleaseLast() {
    typename H::Type* result = UnsafeArenaReleaseLast<H>();
    if (arena_ != nullptr) return H::CloneSlow(nullptr, *result);
    return result;
  }

  // Removes the pointers of live elements [start, start + num), leaving the elements alone.
  void CloseGap(int start, int num);
  template <typename H>
  void DeleteSubrange(int start, int num);
  // Moves elements [start, start + num) to out (heap copies when the field has an arena).
  template <typename H>
  void ExtractSubrange(int start, int num, typename H::Type** out);
  void UnsafeArenaExtractSubrange(int start, int num, void** out);

  // Appends copies of from's live elements, reusing cleared ones first. from is another,
  // non-empty field.
  template <typename H>
  void MergeFrom(const RepeatedPtrFieldBase& from);
  // Message elements: merges from's first elements into this field's cleared messages and
  // returns how many it used; the caller adjusts the size.
  int MergeIntoClearedMessages(const RepeatedPtrFieldBase& from);
  // Like MergeFrom for messages, with each new element made by copy_fn(arena, source).
  void MergeFromConcreteMessage(const RepeatedPtrFieldBase& from,
                                void* (*copy_fn)(Arena*, const void*));
  // Message elements: deletes every owned message (live and cleared) and the block unless the
  // field has an arena, and leaves the field without storage.
  void DestroyProtos();

  template <typename H>
  void CopyFrom(const RepeatedPtrFieldBase& from) {
    if (&from == this) return;
    if (current_size_ > 0) ClearNonEmpty<H>();
    if (from.current_size_ > 0) MergeFrom<H>(from);
  }

  // Exchanges everything but the arena.
  void InternalSwap(RepeatedPtrFieldBase* other) {
    std::swap(tagged_rep_or_elem_, other->tagged_rep_or_elem_);
    std::swap(current_size_, other->current_size_);
    std::swap(arena_offset_placeholder_do_not_use_, other->arena_offset_placeholder_do_not_use_);
  }
  // Exchanges contents with a field on another arena by copying.
  template <typename H>
  void SwapFallback(RepeatedPtrFieldBase* other);
  void SwapElements(int index1, int index2) {
    void** e = elements();
    std::swap(e[index1], e[index2]);
  }

  // Deletes every owned element and the block unless the field has an arena. The members are
  // left as they were: only for fields that are going away.
  template <typename H>
  void Destroy();

  template <typename H>
  size_t SpaceUsedExcludingSelfLong() const;

 protected:
  struct Rep {
    int capacity;
    int allocated_size;
    void** elements() { return reinterpret_cast<void**>(this + 1); }
  };
  static_assert(sizeof(Rep) == 8);
  static constexpr size_t kRepHeaderSize = sizeof(Rep);

  bool using_sso() const { return (reinterpret_cast<uintptr_t>(tagged_rep_or_elem_) & 1) == 0; }
  Rep* rep() const {
    return reinterpret_cast<Rep*>(reinterpret_cast<uintptr_t>(tagged_rep_or_elem_) - 1);
  }
  void* element_at(int index) const { return elements()[index]; }

  template <typename H>
  static typename H::Type* cast(void* p) {
    return static_cast<typename H::Type*>(p);
  }

  template <typename H>
  void AddAllocatedSlowWithCopy(typename H::Type* value, Arena* value_arena, Arena* my_arena);
  void AddAllocatedForParseSlow(void* value);

  void* tagged_rep_or_elem_ = nullptr;
  int current_size_ = 0;
  int arena_offset_placeholder_do_not_use_ = 0;
  Arena* arena_ = nullptr;
};
static_assert(sizeof(RepeatedPtrFieldBase) == 24);

// The type-erased merge of message elements: the element type comes from from's first
// element, once per merge.
template <>
void RepeatedPtrFieldBase::MergeFrom<GenericTypeHandler<KVTx_MessageLite>>(
    const RepeatedPtrFieldBase& from);

// The copy function of message elements for MergeFromConcreteMessage.
void* CopyConstructMessage(Arena* arena, const void* from);

// ---------------------------------------------------------------------------------------------

template <typename H, typename Factory>
typename H::Type* RepeatedPtrFieldBase::AddWithFactory(Factory factory) {
  if (tagged_rep_or_elem_ == nullptr) {
    current_size_ = 1;
    tagged_rep_or_elem_ = factory();
    return cast<H>(tagged_rep_or_elem_);
  }
  if (using_sso()) {
    if (current_size_ == 0) {  // the one element is a cleared one
      current_size_ = 1;
      return cast<H>(tagged_rep_or_elem_);
    }
    void** slot = InternalExtend(1);
    *slot = factory();
    rep()->allocated_size = 2;
    current_size_ = 2;
    return cast<H>(*slot);
  }
  Rep* r = rep();
  if (current_size_ < r->allocated_size) return cast<H>(r->elements()[current_size_++]);
  if (current_size_ == r->capacity) {
    InternalExtend(1);
    r = rep();
  }
  ++r->allocated_size;
  void* element = factory();
  r->elements()[current_size_++] = element;
  return cast<H>(element);
}

template <typename H>
typename H::Type* RepeatedPtrFieldBase::Add() {
  return AddWithFactory<H>([this] { return static_cast<void*>(H::New(arena_)); });
}

template <typename H>
void RepeatedPtrFieldBase::Add(typename H::Type&& value) {
  if (ClearedCount() > 0) {
    *cast<H>(elements()[current_size_++]) = std::move(value);
    return;
  }
  AddWithFactory<H>([&] { return static_cast<void*>(H::New(arena_, std::move(value))); });
}

template <typename H>
void RepeatedPtrFieldBase::AddAllocated(typename H::Type* value) {
  Arena* const value_arena = value == nullptr ? nullptr : H::GetArena(value);
  if (value_arena == arena_) {
    if (using_sso()) {
      if (tagged_rep_or_elem_ == nullptr) {
        tagged_rep_or_elem_ = value;
        current_size_ = 1;
        return;
      }
    } else if (rep()->allocated_size < rep()->capacity) {
      Rep* r = rep();
      void** e = r->elements();
      if (current_size_ < r->allocated_size) e[r->allocated_size] = e[current_size_];
      e[current_size_++] = value;
      ++r->allocated_size;
      return;
    }
  }
  AddAllocatedSlowWithCopy<H>(value, value_arena, arena_);
}

template <typename H>
void RepeatedPtrFieldBase::AddAllocatedSlowWithCopy(typename H::Type* value, Arena* value_arena,
                                                    Arena* my_arena) {
  if (my_arena != nullptr && value_arena == nullptr) {
    if (value != nullptr) {
      my_arena->AddCleanup(value, &arena_delete_object<typename H::Type>);
    }
  } else if (value_arena != my_arena) {
    // The passed element stays with its own arena; the field holds a copy on its arena.
    value = H::CloneSlow(my_arena, *value);
  }
  UnsafeArenaAddAllocated<H>(value);
}

template <typename H>
void RepeatedPtrFieldBase::UnsafeArenaAddAllocated(typename H::Type* value) {
  if (current_size_ == Capacity()) {
    InternalExtend(1);
    ++rep()->allocated_size;
  } else if (allocated_size() == Capacity()) {
    // Full of live and cleared elements: the cleared one in the way is dropped rather than the
    // array grown, so alternating adoption and clearing stays at a fixed size.
    H::Delete(cast<H>(elements()[current_size_]), arena_);
  } else if (current_size_ < allocated_size()) {
    Rep* r = rep();
    r->elements()[r->allocated_size++] = r->elements()[current_size_];
  } else if (!using_sso()) {
    ++rep()->allocated_size;
  }
  elements()[current_size_++] = value;
}

template <typename H>
typename H::Type* RepeatedPtrFieldBase::UnsafeArenaReleaseLast() {
  --current_size_;
  if (using_sso()) {
    void* result = tagged_rep_or_elem_;
    tagged_rep_or_elem_ = nullptr;
    return cast<H>(result);
  }
  Rep* r = rep();
  void** e = r->elements();
  void* result = e[current_size_];
  --r->allocated_size;
  if (current_size_ < r->allocated_size) e[current_size_] = e[r->allocated_size];
  return cast<H>(result);
}

template <typename H>
void RepeatedPtrFieldBase::DeleteSubrange(int start, int num) {
  if (num <= 0) return;
  if (arena_ == nullptr) {
    void** e = elements();
    for (int i = 0; i < num; ++i) H::Delete(cast<H>(e[start + i]), nullptr);
  }
  CloseGap(start, num);
}

template <typename H>
void RepeatedPtrFieldBase::ExtractSubrange(int start, int num, typename H::Type** out) {
  if (num == 0) return;
  void** e = elements();
  for (int i = 0; i < num; ++i) {
    typename H::Type* element = cast<H>(e[start + i]);
    out[i] = arena_ != nullptr ? H::CloneSlow(nullptr, *element) : element;
  }
  CloseGap(start, num);
}

template <typename H>
void RepeatedPtrFieldBase::MergeFrom(const RepeatedPtrFieldBase& from) {
  const int n = from.current_size_;
  const int new_size = current_size_ + n;
  if (new_size > Capacity()) InternalExtend(new_size - Capacity());
  void* const* src = from.elements();
  void** dst = elements() + current_size_;
  const int reused = std::min(n, ClearedCount());
  for (int i = 0; i < reused; ++i) H::Merge(*cast<H>(src[i]), cast<H>(dst[i]));
  for (int i = reused; i < n; ++i) dst[i] = H::CloneSlow(arena_, *cast<H>(src[i]));
  current_size_ = new_size;
  if (!using_sso()) rep()->allocated_size = std::max(rep()->allocated_size, new_size);
}

template <typename H>
void RepeatedPtrFieldBase::SwapFallback(RepeatedPtrFieldBase* other) {
  // Each field keeps its elements on its own arena: the contents cross by copying.
  RepeatedPtrFieldBase temp(other->arena_);
  if (!empty()) temp.MergeFrom<H>(*this);
  CopyFrom<H>(*other);
  other->InternalSwap(&temp);
  if (temp.tagged_rep_or_elem_ != nullptr) temp.Destroy<H>();
}

template <typename H>
void RepeatedPtrFieldBase::Destroy() {
  if (arena_ != nullptr) return;
  const int n = allocated_size();
  void** e = elements();
  for (int i = 0; i < n; ++i) {
    // The elements are scattered over the heap: fetch a few ahead of the one deleted.
    if (i + 5 < n) __builtin_prefetch(e[i + 5], 0, 0);
    if (e[i] != nullptr) H::Delete(cast<H>(e[i]), nullptr);
  }
  if (!using_sso()) {
    Rep* r = rep();
    ::operator delete(static_cast<void*>(r),
                      kRepHeaderSize + sizeof(void*) * static_cast<size_t>(r->capacity));
  }
}

template <typename H>
size_t RepeatedPtrFieldBase::SpaceUsedExcludingSelfLong() const {
  size_t total =
      using_sso() ? 0 : kRepHeaderSize + sizeof(void*) * static_cast<size_t>(rep()->capacity);
  const int n = allocated_size();
  void* const* e = elements();
  for (int i = 0; i < n; ++i) total += H::SpaceUsedLong(*cast<H>(e[i]));
  return total;
}

}  // namespace internal

// The typed face of a repeated pointer field. Not final: the weak form of a repeated message
// field (weak_repeated_ptr_field.h) is one, adding nothing.
template <typename Element>
class RepeatedPtrField : private internal::RepeatedPtrFieldBase {
  using TypeHandler = internal::GenericTypeHandler<Element>;

 public:
  using value_type = Element;
  using size_type = int;
  using difference_type = std::ptrdiff_t;
  using reference = Element&;
  using const_reference = const Element&;
  using pointer = Element*;
  using const_pointer = const Element*;
  using iterator = internal::RepeatedPtrIterator<Element, void*>;
  using const_iterator = internal::RepeatedPtrIterator<const Element, void* const>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using pointer_iterator = Element**;
  using const_pointer_iterator = const Element* const*;

  constexpr RepeatedPtrField() = default;
  explicit RepeatedPtrField(Arena* arena) : RepeatedPtrFieldBase(arena) {}
  RepeatedPtrField(internal::InternalVisibility, Arena* arena) : RepeatedPtrField(arena) {}

  RepeatedPtrField(const RepeatedPtrField& other) : RepeatedPtrField(nullptr, other) {}
  RepeatedPtrField(Arena* arena, const RepeatedPtrField& other) : RepeatedPtrFieldBase(arena) {
    if (!other.empty()) MergeFrom(other);
  }
  RepeatedPtrField(internal::InternalVisibility, Arena* arena, const RepeatedPtrField& other)
      : RepeatedPtrField(arena, other) {}

  RepeatedPtrField(RepeatedPtrField&& other) noexcept : RepeatedPtrField() {
    // Arena elements cannot change owners: copy them, leaving the source as it was.
    if (other.GetArena() != nullptr) {
      CopyFrom(other);
    } else {
      InternalSwap(&other);
    }
  }
  RepeatedPtrField(Arena* arena, RepeatedPtrField&& other) : RepeatedPtrField(arena) {
    if (arena == other.GetArena()) {
      InternalSwap(&other);
    } else {
      CopyFrom(other);
    }
  }

  RepeatedPtrField& operator=(const RepeatedPtrField& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  RepeatedPtrField& operator=(RepeatedPtrField&& other) noexcept {
    if (this != &other) {
      if (GetArena() == other.GetArena()) {
        InternalSwap(&other);
      } else {
        CopyFrom(other);
      }
    }
    return *this;
  }

  ~RepeatedPtrField() {
    if (tagged_rep_or_elem_ != nullptr) {
      if constexpr (internal::kIsMessageElement<Element>) {
        DestroyProtos();
      } else {
        Destroy<TypeHandler>();
      }
    }
  }

  using RepeatedPtrFieldBase::Capacity;
  using RepeatedPtrFieldBase::ClearedCount;
  using RepeatedPtrFieldBase::empty;
  using RepeatedPtrFieldBase::GetArena;
  using RepeatedPtrFieldBase::size;

  const Element& Get(int index) const { return RepeatedPtrFieldBase::Get<TypeHandler>(index); }
  Element* Mutable(int index) { return RepeatedPtrFieldBase::Mutable<TypeHandler>(index); }
  const Element& operator[](int index) const { return Get(index); }
  Element& operator[](int index) { return *Mutable(index); }
  const Element& at(int index) const { return RepeatedPtrFieldBase::at<TypeHandler>(index); }
  Element& at(int index) { return const_cast<Element&>(std::as_const(*this).at(index)); }

  Element** mutable_data() { return reinterpret_cast<Element**>(elements()); }
  const Element* const* data() const { return reinterpret_cast<const Element* const*>(elements()); }

  Element* Add() { return RepeatedPtrFieldBase::Add<TypeHandler>(); }
  void Add(Element&& value) { RepeatedPtrFieldBase::Add<TypeHandler>(std::move(value)); }
  void AddAllocated(Element* value) { RepeatedPtrFieldBase::AddAllocated<TypeHandler>(value); }
  void UnsafeArenaAddAllocated(Element* value) {
    RepeatedPtrFieldBase::UnsafeArenaAddAllocated<TypeHandler>(value);
  }
  using RepeatedPtrFieldBase::AddAllocatedForParse;
  using RepeatedPtrFieldBase::Reserve;

  void RemoveLast() { RepeatedPtrFieldBase::RemoveLast<TypeHandler>(); }
  void Clear() { RepeatedPtrFieldBase::Clear<TypeHandler>(); }
  Element* ReleaseLast() { return RepeatedPtrFieldBase::ReleaseLast<TypeHandler>(); }
  Element* UnsafeArenaReleaseLast() {
    return RepeatedPtrFieldBase::UnsafeArenaReleaseLast<TypeHandler>();
  }
  void DeleteSubrange(int start, int num) {
    RepeatedPtrFieldBase::DeleteSubrange<TypeHandler>(start, num);
  }
  void ExtractSubrange(int start, int num, Element** elements_out) {
    RepeatedPtrFieldBase::ExtractSubrange<TypeHandler>(start, num, elements_out);
  }
  void UnsafeArenaExtractSubrange(int start, int num, Element** elements_out) {
    RepeatedPtrFieldBase::UnsafeArenaExtractSubrange(start, num,
                                                     reinterpret_cast<void**>(elements_out));
  }
  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const int start = static_cast<int>(first - cbegin());
    if (last > first) DeleteSubrange(start, static_cast<int>(last - first));
    return begin() + start;
  }

  void MergeFrom(const RepeatedPtrField& other) {
    if (other.empty()) return;
    if constexpr (internal::kIsMessageElement<Element>) {
      RepeatedPtrFieldBase::MergeFrom<internal::GenericTypeHandler<KVTx_MessageLite>>(other);
    } else {
      RepeatedPtrFieldBase::MergeFrom<TypeHandler>(other);
    }
  }
  void CopyFrom(const RepeatedPtrField& other) {
    if constexpr (internal::kIsMessageElement<Element>) {
      if (&other == this) return;
      if (!empty()) ClearNonEmpty<TypeHandler>();
      if (!other.empty()) MergeFromConcreteMessage(other, &internal::CopyConstructMessage);
    } else {
      RepeatedPtrFieldBase::CopyFrom<TypeHandler>(other);
    }
  }

  void Swap(RepeatedPtrField* other) {
    if (this == other) return;
    if (GetArena() == other->GetArena()) {
      InternalSwap(other);
    } else {
      SwapFallback<TypeHandler>(other);
    }
  }
  void UnsafeArenaSwap(RepeatedPtrField* other) {
    if (this == other) return;
    InternalSwap(other);
  }
  void InternalSwap(RepeatedPtrField* other) { RepeatedPtrFieldBase::InternalSwap(other); }
  using RepeatedPtrFieldBase::SwapElements;

  iterator begin() { return iterator(elements()); }
  const_iterator begin() const { return const_iterator(elements()); }
  const_iterator cbegin() const { return begin(); }
  iterator end() { return begin() + size(); }
  const_iterator end() const { return begin() + size(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  pointer_iterator pointer_begin() { return mutable_data(); }
  const_pointer_iterator pointer_begin() const { return data(); }
  pointer_iterator pointer_end() { return mutable_data() + size(); }
  const_pointer_iterator pointer_end() const { return data() + size(); }

  size_t SpaceUsedExcludingSelfLong() const {
    return RepeatedPtrFieldBase::SpaceUsedExcludingSelfLong<TypeHandler>();
  }
  int SpaceUsedExcludingSelf() const { return static_cast<int>(SpaceUsedExcludingSelfLong()); }

  // The base, for the parser and the message runtime.
  internal::RepeatedPtrFieldBase& base() { return *this; }
  const internal::RepeatedPtrFieldBase& base() const { return *this; }
};

extern template class RepeatedPtrField<std::string>;

}  // namespace KVTx_proto2
