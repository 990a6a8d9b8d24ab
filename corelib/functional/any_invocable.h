#pragma once

// KVTx_corex::AnyInvocable<R(Args...)> and AnyInvocable<R(Args...) const>: an owning,
// move-only, type-erased callable. Unlike std::function it holds move-only callables (a
// lambda that captured a unique_ptr) and is never copied. The const form only accepts
// callables that are callable as const and may be called through a const reference.
//
// An empty AnyInvocable (default-constructed, moved from, or made from nullptr) tests false;
// calling it is a programming error. Not thread-safe beyond what its callable allows.

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace functional_internal {

template <bool kConst, typename R, typename... Args>
class AnyInvocableImpl {
 public:
  AnyInvocableImpl() noexcept = default;
  AnyInvocableImpl(std::nullptr_t) noexcept {}
  AnyInvocableImpl(AnyInvocableImpl&&) noexcept = default;
  AnyInvocableImpl& operator=(AnyInvocableImpl&&) noexcept = default;
  AnyInvocableImpl(const AnyInvocableImpl&) = delete;
  AnyInvocableImpl& operator=(const AnyInvocableImpl&) = delete;

  explicit operator bool() const noexcept { return holder_ != nullptr; }

 protected:
  template <typename F>
  void Emplace(F&& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
      if (f == nullptr) return;  // a null function pointer makes an empty callable
    }
    holder_ = std::make_unique<Holder<D>>(std::forward<F>(f));
  }
  R Call(Args... args) const { return holder_->Call(std::forward<Args>(args)...); }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual R Call(Args... args) = 0;
  };
  template <typename D>
  struct Holder final : HolderBase {
    template <typename F>
    explicit Holder(F&& f) : callable(std::forward<F>(f)) {}
    R Call(Args... args) override {
      if constexpr (kConst) {
        return std::invoke(static_cast<const D&>(callable), std::forward<Args>(args)...);
      } else {
        return std::invoke(callable, std::forward<Args>(args)...);
      }
    }
    D callable;
  };

  std::unique_ptr<HolderBase> holder_;
};

}  // namespace functional_internal

template <typename Signature>
class AnyInvocable;

template <typename R, typename... Args>
class AnyInvocable<R(Args...)> : public functional_internal::AnyInvocableImpl<false, R, Args...> {
  using Base = functional_internal::AnyInvocableImpl<false, R, Args...>;

 public:
  using Base::Base;
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, AnyInvocable> &&
                                        !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                        std::is_invocable_r_v<R, std::decay_t<F>&, Args...>>>
  AnyInvocable(F&& f) {  // NOLINT: implicit, like std::function
    this->Emplace(std::forward<F>(f));
  }
  R operator()(Args... args) { return this->Call(std::forward<Args>(args)...); }
};

template <typename R, typename... Args>
class AnyInvocable<R(Args...) const>
    : public functional_internal::AnyInvocableImpl<true, R, Args...> {
  using Base = functional_internal::AnyInvocableImpl<true, R, Args...>;

 public:
  using Base::Base;
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, AnyInvocable> &&
                                        !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                        std::is_invocable_r_v<R, const std::decay_t<F>&, Args...>>>
  AnyInvocable(F&& f) {  // NOLINT: implicit, like std::function
    this->Emplace(std::forward<F>(f));
  }
  R operator()(Args... args) const { return this->Call(std::forward<Args>(args)...); }
};

}  // namespace KVTx_corex
