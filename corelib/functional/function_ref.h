#pragma once

// KVTx_corex::FunctionRef<R(Args...)>: a non-owning reference to a callable, for parameters
// that are called during the call and not kept ("an id source", "a visitor"). Cheap to copy:
// a pointer to the callable and one to a trampoline. The callable must outlive every call
// through the reference: never store one built from a temporary lambda beyond the full
// expression. Calling a default-constructed reference is not allowed (it has none).

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace KVTx_corex {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                                    std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept  // NOLINT: implicit, like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        invoker_(&Invoke<std::remove_reference_t<F>>) {}

  // Plain functions are referred to through their address, which lives for ever.
  FunctionRef(R (*f)(Args...)) noexcept : function_(f), invoker_(&InvokeFunction) {}

  R operator()(Args... args) const { return invoker_(*this, std::forward<Args>(args)...); }

 private:
  template <typename F>
  static R Invoke(const FunctionRef& self, Args... args) {
    return std::invoke(*static_cast<F*>(self.object_), std::forward<Args>(args)...);
  }
  static R InvokeFunction(const FunctionRef& self, Args... args) {
    return self.function_(std::forward<Args>(args)...);
  }

  union {
    void* object_;
    R (*function_)(Args...);
  };
  R (*invoker_)(const FunctionRef&, Args...);
};

}  // namespace KVTx_corex
