#pragma once

// A process-wide registry of sampled objects of type T: a list of live records that only
// grows, and a graveyard of released records that the next registration reuses, so records
// are never freed and a reader may walk the list at any time.
//
// T must provide: a Mutex `init_mu`, the links `T* next` and `T* dead`, and
// PrepareForSampling(args...) that (re)initialises its statistics.

#include "corelib/synchronization/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace KVTx_corex {
namespace profiling_internal {

template <typename T>
class SampleRecorder {
 public:
  SampleRecorder() { graveyard_.dead = &graveyard_; }
  SampleRecorder(const SampleRecorder&) = delete;
  SampleRecorder& operator=(const SampleRecorder&) = delete;
  ~SampleRecorder();

  // A record prepared with `args`, or null when the maximum number of samples is reached.
  template <typename... Targs>
  T* Register(Targs&&... args);

  // Returns a record to the graveyard.
  void Unregister(T* sample);

  // Called with every record as it is released; replaces the previous callback, which it
  // returns.
  using DisposeCallback = void (*)(const T&);
  DisposeCallback SetDisposeCallback(DisposeCallback f) {
    return dispose_.exchange(f, std::memory_order_relaxed);
  }

  // Calls f with every live record; returns the number of dropped samples.
  template <typename F>
  int64_t Iterate(const F& f);

  size_t GetMaxSamples() const { return max_samples_.load(std::memory_order_acquire); }
  void SetMaxSamples(size_t max) { max_samples_.store(max, std::memory_order_release); }

  int64_t dropped_samples() const { return dropped_samples_.load(std::memory_order_relaxed); }
  int64_t size_estimate() const { return size_estimate_.load(std::memory_order_relaxed); }

 private:
  void PushNew(T* sample);
  void PushDead(T* sample);
  template <typename... Targs>
  T* PopDead(Targs&&... args);

  std::atomic<int64_t> dropped_samples_{0};
  std::atomic<int64_t> size_estimate_{0};
  std::atomic<size_t> max_samples_{size_t{1} << 20};

  // The list of every record ever made, newest first; it only grows.
  std::atomic<T*> all_{nullptr};
  // The head of the released records (a record used only for its links and its mutex):
  // graveyard_.dead points to the first released record, or to graveyard_ itself when there
  // is none.
  T graveyard_;

  std::atomic<DisposeCallback> dispose_{nullptr};
};

template <typename T>
SampleRecorder<T>::~SampleRecorder() {
  T* s = all_.load(std::memory_order_acquire);
  while (s != nullptr) {
    T* next = s->next;
    delete s;
    s = next;
  }
}

template <typename T>
void SampleRecorder<T>::PushNew(T* sample) {
  sample->next = all_.load(std::memory_order_relaxed);
  while (!all_.compare_exchange_weak(sample->next, sample, std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
}

template <typename T>
void SampleRecorder<T>::PushDead(T* sample) {
  if (DisposeCallback dispose = dispose_.load(std::memory_order_relaxed)) dispose(*sample);
  MutexLock graveyard_lock(&graveyard_.init_mu);
  MutexLock sample_lock(&sample->init_mu);
  sample->dead = graveyard_.dead;
  graveyard_.dead = sample;
}

template <typename T>
template <typename... Targs>
T* SampleRecorder<T>::PopDead(Targs&&... args) {
  MutexLock graveyard_lock(&graveyard_.init_mu);
  // Released records live in a singly linked list whose end points back at the graveyard.
  T* sample = graveyard_.dead;
  if (sample == &graveyard_) return nullptr;
  MutexLock sample_lock(&sample->init_mu);
  graveyard_.dead = sample->dead;
  sample->dead = nullptr;
  sample->PrepareForSampling(std::forward<Targs>(args)...);
  return sample;
}

template <typename T>
template <typename... Targs>
T* SampleRecorder<T>::Register(Targs&&... args) {
  const int64_t size = size_estimate_.fetch_add(1, std::memory_order_relaxed);
  if (size > static_cast<int64_t>(max_samples_.load(std::memory_order_acquire))) {
    size_estimate_.fetch_sub(1, std::memory_order_relaxed);
    dropped_samples_.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  T* sample = PopDead(args...);
  if (sample == nullptr) {
    // Allocate and initialise a new record.
    sample = new T();
    {
      MutexLock sample_lock(&sample->init_mu);
      // A fresh record's lock has no history worth tracking.
      sample->init_mu.ForgetDeadlockInfo();
      sample->PrepareForSampling(std::forward<Targs>(args)...);
    }
    PushNew(sample);
  }
  return sample;
}

template <typename T>
void SampleRecorder<T>::Unregister(T* sample) {
  PushDead(sample);
  size_estimate_.fetch_sub(1, std::memory_order_relaxed);
}

template <typename T>
template <typename F>
int64_t SampleRecorder<T>::Iterate(const F& f) {
  T* s = all_.load(std::memory_order_acquire);
  while (s != nullptr) {
    MutexLock lock(&s->init_mu);
    if (s->dead == nullptr) f(*s);
    s = s->next;
  }
  return dropped_samples_.load(std::memory_order_relaxed);
}

}  // namespace profiling_internal
}  // namespace KVTx_corex
