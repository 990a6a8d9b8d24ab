#pragma once

// Invocable<R(Args...)>: a move-only callable holder in 16 bytes of in-place storage (larger
// callables, standard function objects among them, go to the heap). Calling an empty one
// throws std::bad_function_call.

#include "vizeduv/core/async/sized_type_erased.h"

#include <functional>
#include <type_traits>
#include <utility>

namespace KVTx_imp {

template <typename Signature>
class Invocable;

template <typename R, typename... Args>
class Invocable<R(Args...)> {
 public:
  using Holder = SizedTypeErased<16, 8>;

  Invocable() = default;
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Invocable> &&
                                        std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  Invocable(F&& f) {  // NOLINT: implicit, like std::function
    holder_.template Emplace<std::decay_t<F>>(std::forward<F>(f));
    invoker_ = &Invoke<std::decay_t<F>>;
  }
  Invocable(Invocable&& other) noexcept
      : holder_(std::move(other.holder_)), invoker_(std::exchange(other.invoker_, nullptr)) {}
  Invocable& operator=(Invocable&& other) noexcept {
    holder_ = std::move(other.holder_);
    invoker_ = std::exchange(other.invoker_, nullptr);
    return *this;
  }

  explicit operator bool() const { return invoker_ != nullptr; }

  R operator()(Args... args) {
    if (invoker_ == nullptr) throw std::bad_function_call();
    return invoker_(holder_, std::forward<Args>(args)...);
  }

  // Destroys the held callable.
  void Reset() {
    holder_.Reset();
    invoker_ = nullptr;
  }

 private:
  template <typename F>
  static R Invoke(Holder& holder, Args... args) {
    return std::invoke(*holder.template Get<F>(), std::forward<Args>(args)...);
  }

  Holder holder_;
  R (*invoker_)(Holder&, Args...) = nullptr;
};

}  // namespace KVTx_imp
