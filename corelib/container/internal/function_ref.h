#pragma once

// A non-owning reference to a callable, two words wide. The type-erased table core takes its
// callbacks this way, so that it is compiled once for all element types.

#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace container_internal {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  // The callable must outlive the reference.
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, const F&, Args...>)
  FunctionRef(const F& f)  // NOLINT: implicit by design, like a function pointer.
      : object_(&f), invoker_(&Invoke<F>) {}

  R operator()(Args... args) const { return invoker_(object_, std::forward<Args>(args)...); }

 private:
  template <typename F>
  static R Invoke(const void* object, Args... args) {
    return (*static_cast<const F*>(object))(std::forward<Args>(args)...);
  }

  const void* object_;
  R (*invoker_)(const void*, Args...);
};

}  // namespace container_internal
}  // namespace KVTx_corex
