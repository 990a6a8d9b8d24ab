#pragma once

// The objects the message runtime keeps in its storage slots and containers (messages, arrays,
// dictionaries, unknown fields, strings, byte buffers) are counted intrusively: a slot is one
// 8-byte pointer that is filled by compare-and-swap and copied as bytes with its message's
// storage block, so the count must live in the object itself. `ZRCRef<T>` holds one count.
//
// Threads: retain and release may race freely; everything else about an object follows that
// object's own contract (most are used by one thread at a time).
//
// Any object may carry associated values (associated_objects.h); they go with the object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class ZRCObject {
 public:
  ZRCObject() = default;
  ZRCObject(const ZRCObject&) = delete;
  ZRCObject& operator=(const ZRCObject&) = delete;

  void retain() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the object when the last count goes.
  void release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Identity unless the kind says otherwise (strings and buffers by bytes, containers and
  // messages by content).
  virtual bool isEqual(const ZRCObject& other) const { return this == &other; }
  virtual uint64_t hash() const { return reinterpret_cast<uintptr_t>(this); }
  // A text for logs and debugging, "<Kind 0x...>" unless the kind says otherwise.
  virtual std::string description() const;

 protected:
  // Most objects never carry associated values: only those flagged take the side table's lock.
  virtual ~ZRCObject() {
    if (flags_.load(std::memory_order_acquire) & kHasAssociatedValues) dropAssociatedValues();
  }

 private:
  friend class ZRCAssociatedValueTable;
  static constexpr uint32_t kHasAssociatedValues = 1;

  // Out of line: the side table lives in associated_objects.cc.
  void dropAssociatedValues() const noexcept;

  // Objects start with the count of their creator.
  mutable std::atomic<uint32_t> refs_{1};
  // Sits in what was padding after the count, so objects keep their size. Changed only under
  // the side table's lock; read without it on destruction, when no other thread holds the
  // object any more.
  mutable std::atomic<uint32_t> flags_{0};
};
static_assert(sizeof(ZRCObject) == 2 * sizeof(void*), "the flags must fit the padding");

template <typename T>
class ZRCRef {
 public:
  ZRCRef() = default;
  ZRCRef(std::nullptr_t) {}
  ZRCRef(const ZRCRef& other) : p_(other.p_) {
    if (p_) p_->retain();
  }
  ZRCRef(ZRCRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <typename U>
  ZRCRef(const ZRCRef<U>& other) : p_(other.get()) {
    if (p_) p_->retain();
  }
  template <typename U>
  ZRCRef(ZRCRef<U>&& other) noexcept : p_(other.leak()) {}
  ~ZRCRef() {
    if (p_) p_->release();
  }
  ZRCRef& operator=(ZRCRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a count the caller holds (a new object's first one).
  static ZRCRef adopt(T* p) {
    ZRCRef r;
    r.p_ = p;
    return r;
  }
  // Adds a count of its own.
  static ZRCRef retain(T* p) {
    if (p) p->retain();
    return adopt(p);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the count to the caller.
  T* leak() { return std::exchange(p_, nullptr); }

  friend bool operator==(const ZRCRef& a, const ZRCRef& b) { return a.p_ == b.p_; }
  friend bool operator==(const ZRCRef& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// A new object with the count held by the result.
template <typename T, typename... Args>
ZRCRef<T> ZRCMake(Args&&... args) {
  return ZRCRef<T>::adopt(new T(std::forward<Args>(args)...));
}

// Equality of two possibly absent objects: both absent, or both present and equal.
inline bool ZRCObjectsEqual(const ZRCObject* a, const ZRCObject* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->isEqual(*b);
}
