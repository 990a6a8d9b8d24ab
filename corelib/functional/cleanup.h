#pragma once

// KVTx_corex::Cleanup<F>: runs its action once when it goes out of scope, unless Cancel() was
// called first. Move-only: a moved-from cleanup is cancelled, so the action runs exactly once
// whichever object ends up owning it. MakeCleanup deduces the action's type.

#include <optional>
#include <type_traits>
#include <utility>

namespace KVTx_corex {

template <typename F>
class [[nodiscard]] Cleanup {
  static_assert(std::is_invocable_v<F&>, "a cleanup's action takes no arguments");

 public:
  explicit Cleanup(F action) : action_(std::move(action)) {}
  Cleanup(Cleanup&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : action_(std::move(other.action_)) {
    other.action_.reset();
  }
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;
  Cleanup& operator=(Cleanup&&) = delete;
  ~Cleanup() {
    if (action_.has_value()) std::move (*action_)();
  }

  // The action will not run; destroyed now rather than at the end of the scope.
  void Cancel() && { action_.reset(); }

 private:
  std::optional<F> action_;
};

template <typename F>
Cleanup<std::decay_t<F>> MakeCleanup(F&& action) {
  return Cleanup<std::decay_t<F>>(std::forward<F>(action));
}

}  // namespace KVTx_corex
