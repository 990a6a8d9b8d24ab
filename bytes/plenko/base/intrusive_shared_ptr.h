#pragma once

// IntrusiveSharedPtr: an owning pointer to an object that counts its own references through
// Ref() and Unref(). Copying adds a reference, moving transfers it, destruction releases it.
// The counts are the object's business (atomic for everything in this library).

#include <cstddef>
#include <utility>

namespace KVTx_plenko {

template <typename T>
class IntrusiveSharedPtr {
 public:
  constexpr IntrusiveSharedPtr() noexcept = default;
  constexpr IntrusiveSharedPtr(std::nullptr_t) noexcept {}
  // Takes over a reference the caller holds.
  explicit IntrusiveSharedPtr(T* ptr) noexcept : ptr_(ptr) {}

  IntrusiveSharedPtr(const IntrusiveSharedPtr& that) noexcept : ptr_(that.ptr_) {
    if (ptr_ != nullptr) ptr_->Ref();
  }
  IntrusiveSharedPtr(IntrusiveSharedPtr&& that) noexcept : ptr_(that.release()) {}
  IntrusiveSharedPtr& operator=(const IntrusiveSharedPtr& that) noexcept {
    if (that.ptr_ != nullptr) that.ptr_->Ref();
    reset(that.ptr_);
    return *this;
  }
  IntrusiveSharedPtr& operator=(IntrusiveSharedPtr&& that) noexcept {
    reset(that.release());
    return *this;
  }
  ~IntrusiveSharedPtr() { reset(); }

  // Releases the old object and takes over a reference to `ptr`.
  void reset(T* ptr = nullptr) noexcept {
    T* const old = std::exchange(ptr_, ptr);
    if (old != nullptr) old->Unref();
  }
  // Gives up the reference without releasing it.
  T* release() noexcept { return std::exchange(ptr_, nullptr); }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace KVTx_plenko
