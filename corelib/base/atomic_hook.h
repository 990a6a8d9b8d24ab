#pragma once

// A replaceable function slot. Calls go to a do-nothing default until a hook is stored; the
// first registration wins and later ones are ignored, so a hook can never change under a
// caller that already observed it. Usable from static initialisers: the slot is constant-
// initialised.

#include <atomic>
#include <utility>

namespace KVTx_corex {
namespace base_internal {

template <typename T>
class AtomicHook;

template <typename ReturnType, typename... Args>
class AtomicHook<ReturnType (*)(Args...)> {
 public:
  using FnPtr = ReturnType (*)(Args...);

  constexpr AtomicHook() : AtomicHook(DummyFunction) {}
  constexpr explicit AtomicHook(FnPtr default_fn) : hook_(default_fn), default_fn_(default_fn) {}

  // Stores `fn` when no hook was stored yet; otherwise does nothing.
  void Store(FnPtr fn) {
    FnPtr expected = default_fn_;
    hook_.compare_exchange_strong(expected, fn, std::memory_order_acq_rel,
                                  std::memory_order_acquire);
  }

  template <typename... CallArgs>
  ReturnType operator()(CallArgs&&... args) const {
    return Load()(std::forward<CallArgs>(args)...);
  }

  FnPtr Load() const { return hook_.load(std::memory_order_acquire); }

  // True once a hook other than the default was stored.
  bool IsRegistered() const { return Load() != default_fn_; }

 private:
  static ReturnType DummyFunction(Args...) { return ReturnType(); }

  std::atomic<FnPtr> hook_;
  const FnPtr default_fn_;
};

}  // namespace base_internal
}  // namespace KVTx_corex
