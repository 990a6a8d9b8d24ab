#pragma once

// The smart pointer of reference-counted engine objects: it owns exactly one reference to the
// object it points at (or points at nothing). Copies take a reference, destruction drops one.
// Comparison is by address, which is the order that sets and maps of reffed_ptr use.
//
//   reffed_ptr<Texture> texture;
//   texture.reset(new Texture(...), kAdoptReference);  // take over the first reference
//
// Assignment takes the new reference before it drops the old one, so `p = p->next` is safe
// even when `p` held the last reference to the object whose member `next` is.
//
// Thread safety: as for a raw pointer; the references themselves may be taken and dropped on
// any thread (reference_counted.h).

#include "renderer/reference_counted.h"

#include <compare>
#include <cstddef>
#include <utility>

namespace kvtcore {
namespace KVTx_base {

template <typename T>
class reffed_ptr {
 public:
  reffed_ptr() = default;
  reffed_ptr(std::nullptr_t) {}
  explicit reffed_ptr(T* p, RefTakingMode mode = kAddReference) : p_(p) {
    if (p_ != nullptr && mode == kAddReference) p_->Ref();
  }
  reffed_ptr(const reffed_ptr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->Ref();
  }
  template <typename U>
  reffed_ptr(const reffed_ptr<U>& other) : p_(other.get()) {
    if (p_ != nullptr) p_->Ref();
  }
  reffed_ptr(reffed_ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <typename U>
  reffed_ptr(reffed_ptr<U>&& other) noexcept : p_(other.release()) {}
  ~reffed_ptr() {
    if (p_ != nullptr) p_->Unref();
  }

  reffed_ptr& operator=(const reffed_ptr& other) {
    if (p_ == other.p_) return *this;
    // `other` may live inside the object `p_` keeps alive: read and retain it first.
    T* const incoming = other.p_;
    if (incoming != nullptr) incoming->Ref();
    T* const old = std::exchange(p_, incoming);
    if (old != nullptr) old->Unref();
    return *this;
  }
  reffed_ptr& operator=(reffed_ptr&& other) noexcept {
    if (this == &other) return *this;
    T* const incoming = std::exchange(other.p_, nullptr);
    T* const old = std::exchange(p_, incoming);
    if (old != nullptr) old->Unref();
    return *this;
  }
  reffed_ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // When `p` is already held, an adopted reference is surplus and dropped. Otherwise the new
  // object is retained (kAddReference) before the old one is released.
  void reset(T* p = nullptr, RefTakingMode mode = kAddReference) {
    if (p == p_) {
      if (p != nullptr && mode == kAdoptReference) p->Unref();
      return;
    }
    if (p != nullptr && mode == kAddReference) p->Ref();
    T* const old = std::exchange(p_, p);
    if (old != nullptr) old->Unref();
  }

  // Gives up the reference without dropping it; the caller now owns it.
  T* release() { return std::exchange(p_, nullptr); }

  T* get() const { return p_; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  template <typename U>
  bool operator==(const reffed_ptr<U>& other) const {
    return p_ == other.get();
  }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }
  template <typename U>
  std::strong_ordering operator<=>(const reffed_ptr<U>& other) const {
    return std::compare_three_way()(static_cast<const void*>(p_),
                                    static_cast<const void*>(other.get()));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace KVTx_base
}  // namespace kvtcore
