#pragma once

// A counted reference to a census object, the per-request statistics record that trace
// contexts carry. No census object exists in the kit; handles stay empty.
//
// Threads: a handle belongs to one thread at a time; the object's count is atomic, so handles
// to one object may live on several threads.

#include <atomic>
#include <cstdint>
#include <utility>

class CensusObject {
 public:
  CensusObject() = default;
  CensusObject(const CensusObject&) = delete;
  CensusObject& operator=(const CensusObject&) = delete;
  virtual ~CensusObject() = default;
  // Runs when the last reference goes.
  virtual void Destroy() { delete this; }

 private:
  friend class CensusHandle;
  std::atomic<int64_t> references_{1};
};

class CensusHandle {
 public:
  CensusHandle() = default;
  // Adopts the reference the caller holds.
  explicit CensusHandle(CensusObject* object) : object_(object) {}
  CensusHandle(const CensusHandle& other) : object_(other.object_) { Ref(); }
  CensusHandle(CensusHandle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  CensusHandle& operator=(const CensusHandle& other) {
    CensusObject* const old = object_;
    object_ = other.object_;
    Ref();
    Unref(old);
    return *this;
  }
  CensusHandle& operator=(CensusHandle&& other) noexcept {
    CensusObject* const old = std::exchange(object_, std::exchange(other.object_, nullptr));
    Unref(old);
    return *this;
  }
  ~CensusHandle() { Unref(object_); }

  CensusObject* get() const { return object_; }
  void reset() { Unref(std::exchange(object_, nullptr)); }
  friend void swap(CensusHandle& a, CensusHandle& b) noexcept { std::swap(a.object_, b.object_); }

 private:
  void Ref() const {
    if (object_ != nullptr) object_->references_.fetch_add(1, std::memory_order_relaxed);
  }
  static void Unref(CensusObject* object) {
    if (object != nullptr && object->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      object->Destroy();
    }
  }

  CensusObject* object_ = nullptr;
};
