#pragma once

// SizedTypeErased<kSize, kAlign>: a move-only holder of one object of any type. An object that
// fits the storage (size and alignment) and moves without throwing lives in place; any other
// lives on the heap and the storage keeps a pointer to it. What the holder does with its
// object is decided by one controller function per stored type, so the holder itself is two
// words of bookkeeping and no virtual table.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace KVTx_imp {

template <size_t kSize, size_t kAlign>
class SizedTypeErased {
 public:
  enum Operation : int {
    kMove = 0,     // move the object from `other` (another holder's storage) into `self`
    kDestroy = 1,  // destroy the object in `self`
  };
  using Controller = void (*)(Operation op, void* self, void* other);

  template <typename T>
  static constexpr bool kStoredInPlace =
      sizeof(T) <= kSize && alignof(T) <= kAlign && std::is_nothrow_move_constructible_v<T>;

  SizedTypeErased() noexcept = default;
  SizedTypeErased(SizedTypeErased&& other) noexcept { TakeFrom(other); }
  SizedTypeErased& operator=(SizedTypeErased&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }
  SizedTypeErased(const SizedTypeErased&) = delete;
  SizedTypeErased& operator=(const SizedTypeErased&) = delete;
  ~SizedTypeErased() { Reset(); }

  // Replaces the held object with a T made from `args`.
  template <typename T, typename... Args>
  T& Emplace(Args&&... args) {
    Reset();
    T* object;
    if constexpr (kStoredInPlace<T>) {
      object = ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
      controller_ = std::is_trivially_copyable_v<T> ? &LocalTrivial : &LocalNonTrivial<T>;
    } else {
      object = new T(std::forward<Args>(args)...);
      std::memcpy(storage_, &object, sizeof(object));
      controller_ = &Remote<T>;
    }
    return *object;
  }

  // The held object, which must be a T.
  template <typename T>
  T* Get() {
    if constexpr (kStoredInPlace<T>) {
      return std::launder(reinterpret_cast<T*>(storage_));
    } else {
      T* object;
      std::memcpy(&object, storage_, sizeof(object));
      return object;
    }
  }
  template <typename T>
  const T* Get() const {
    return const_cast<SizedTypeErased*>(this)->template Get<T>();
  }

  bool empty() const { return controller_ == &Empty; }

  void Reset() {
    controller_(kDestroy, storage_, nullptr);
    controller_ = &Empty;
  }

 private:
  void TakeFrom(SizedTypeErased& other) {
    controller_ = other.controller_;
    controller_(kMove, storage_, other.storage_);
    other.controller_ = &Empty;
  }

  static void Empty(Operation, void*, void*) {}
  // Trivially copyable objects move as bytes and need no destruction.
  static void LocalTrivial(Operation op, void* self, void* other) {
    if (op == kMove) std::memcpy(self, other, kSize);
  }
  template <typename T>
  static void LocalNonTrivial(Operation op, void* self, void* other) {
    if (op == kMove) {
      T* source = std::launder(static_cast<T*>(other));
      ::new (self) T(std::move(*source));
      source->~T();
    } else {
      std::launder(static_cast<T*>(self))->~T();
    }
  }
  template <typename T>
  static void Remote(Operation op, void* self, void* other) {
    if (op == kMove) {
      std::memcpy(self, other, sizeof(T*));
    } else {
      T* object;
      std::memcpy(&object, self, sizeof(object));
      delete object;
    }
  }

  alignas(kAlign) unsigned char storage_[kSize];
  Controller controller_ = &Empty;
};

}  // namespace KVTx_imp
