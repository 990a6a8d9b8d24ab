#pragma once

// Future<T>: a handle to a result that may not exist yet: a StatusOr<T>, or a Status for
// Future<void>. Handles are cheap to copy and share one state; when the last handle of a
// future without a result goes, its producer is started with CANCELLED so that it can stop.
//
//   Future<int> size = Future<int>::Async(executor, [] { return StatusOr<int>(Measure()); });
//   Future<std::string> text = size.Then(executor, [](const StatusOr<int>& n) {
//     return n.ok() ? StatusOr<std::string>(std::to_string(*n)) : n.status();
//   });
//   text.UpdatePriority(80);  // flows to the task that computes `size`
//
// Continuations run on their executor once the future they read is ready (at once on the
// resolving thread when that thread's current executor is theirs); a continuation that returns
// a future is flattened. Combine() completes after all its inputs, with the first error.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "corelib/synchronization/blocking_counter.h"
#include "vizeduv/core/async/executor.h"
#include "vizeduv/core/async/future_impl.h"
#include "vizeduv/core/async/result_holder.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_imp {

template <typename T>
class Future;

namespace internal {

template <typename T>
struct FutureTraits {
  using Result = KVTx_corex::StatusOr<T>;
};
template <>
struct FutureTraits<void> {
  using Result = KVTx_corex::Status;
};

// The value type of a future whose result is R.
template <typename R>
struct ValueOfResult;
template <typename U>
struct ValueOfResult<KVTx_corex::StatusOr<U>> {
  using type = U;
};
template <>
struct ValueOfResult<KVTx_corex::Status> {
  using type = void;
};

template <typename R>
struct IsFuture : std::false_type {};
template <typename U>
struct IsFuture<Future<U>> : std::true_type {};

template <typename Result>
ResultHolder ResultFromStatus(const KVTx_corex::Status& status) {
  return ResultHolder::Make<Result>(Result(status));
}

template <typename Result>
ResultHolder CopyResult(const ResultHolder& holder) {
  return ResultHolder::Make<Result>(holder.Get<Result>());
}

inline ResultHolder StatusInput(const KVTx_corex::Status& status) {
  return ToResultHolder(status);
}

}  // namespace internal

template <typename T>
class Future {
 public:
  using Result = typename internal::FutureTraits<T>::Result;
  using Impl = internal::FutureImpl;

  // Ready with `result`.
  Future(Result result)  // NOLINT: implicit, so that a ready result converts
      : Future(
            Wrap(std::make_shared<Impl>(internal::ResultHolder::Make<Result>(std::move(result))))) {
  }

  // Runs fn() (returning Result) on `executor` (null: at once), starting now.
  template <typename F>
  static Future Async(KVTx_Executor* executor, F fn,
                      FutureExecutorMode mode = FutureExecutorMode::kInlineWhenCurrent) {
    auto impl = std::make_shared<Impl>(
        Impl::ResultProducer([fn = std::move(fn)](const std::shared_ptr<Impl>& self,
                                                  const internal::ResultHolder& input) mutable {
          const KVTx_corex::Status start = input.status();
          if (!start.ok()) {
            self->Return(start);
          } else {
            self->Return(internal::ResultHolder::Make<Result>(Result(fn())));
          }
        }),
        executor, mode, &internal::ResultFromStatus<Result>, &internal::StatusInput);
    Future future(Wrap(impl));
    impl->InvokeResultProducer(KVTx_corex::OkStatus());
    return future;
  }

  // A continuation: fn(const Result&) runs on `executor` once this future is ready. It
  // returns a StatusOr<U> (giving Future<U>), a Status (Future<void>) or a Future<U>, whose
  // result becomes the continuation's (Future<U>).
  template <typename F>
  auto Then(KVTx_Executor* executor, F fn,
            FutureExecutorMode mode = FutureExecutorMode::kInlineWhenCurrent) const {
    using R = std::invoke_result_t<F&, const Result&>;
    if constexpr (internal::IsFuture<R>::value) {
      using Inner = typename R::Result;
      return MakeChild<typename R::value_type>(
          executor, mode,
          [fn = std::move(fn)](const std::shared_ptr<Impl>& self,
                               const internal::ResultHolder& input) mutable {
            R nested = fn(input.Get<Result>());
            self->SetNestedFuture(nested.wrapper());
            nested.impl()->AddNestedChild(self, &internal::CopyResult<Inner>);
          });
    } else {
      return MakeChild<typename internal::ValueOfResult<R>::type>(
          executor, mode,
          [fn = std::move(fn)](const std::shared_ptr<Impl>& self,
                               const internal::ResultHolder& input) mutable {
            self->Return(internal::ResultHolder::Make<R>(fn(input.Get<Result>())));
          });
    }
  }

  bool Ready() const { return impl()->Ready(); }
  // The result; reading it before the future is ready ends the process.
  const Result& Get() const { return impl()->Get().template Get<Result>(); }

  // Runs callback(const Result&) once ready: before returning when ready now.
  template <typename F>
  void OnReady(F callback) const {
    impl()->OnReady([callback = std::move(callback)](const internal::ResultHolder& h) mutable {
      callback(h.Get<Result>());
    });
  }

  void UpdatePriority(std::optional<int> priority) const { impl()->UpdatePriority(priority); }
  std::optional<int> GetSelfPriority() const { return impl()->GetSelfPriority(); }
  int GetActivePriority() const { return impl()->GetActivePriority(); }
  int GetDepth() const { return impl()->GetDepth(); }

  // Keeps `object` alive until this future is ready.
  void DependsOn(std::unique_ptr<Holdable> object) const { impl()->DependsOn(std::move(object)); }

  // Keeps the future running without a handle until it resolves; with kFatalOnError a failed
  // result ends the process.
  void Forget(KeptByMode mode = KeptByMode::kIgnoreError) const {
    impl()->AddKeptForgetter([kept = wrapper_]() mutable { kept.reset(); }, mode);
  }

  const std::shared_ptr<Impl>& impl() const { return wrapper_->impl(); }
  const Impl::WrapperPtr& wrapper() const { return wrapper_; }

  using value_type = T;

 private:
  template <typename U>
  friend class Future;
  template <typename U>
  friend Future<void> Combine(const std::vector<Future<U>>& inputs);

  explicit Future(Impl::WrapperPtr wrapper) : wrapper_(std::move(wrapper)) {}

  static Impl::WrapperPtr Wrap(std::shared_ptr<Impl> impl) {
    return std::make_shared<Impl::FutureImplWrapper>(std::move(impl));
  }

  template <typename U, typename Producer>
  Future<U> MakeChild(KVTx_Executor* executor, FutureExecutorMode mode, Producer producer) const {
    using UResult = typename Future<U>::Result;
    auto child = std::make_shared<Impl>(Impl::ResultProducer(std::move(producer)), executor, mode,
                                        &internal::ResultFromStatus<UResult>,
                                        &internal::ResultFromStatus<Result>, wrapper_);
    Future<U> future(Wrap(child));
    impl()->AddChild(child);
    return future;
  }

  Impl::WrapperPtr wrapper_;
};

// A future that completes once every input has, with the first error in completion order
// (OK when there is none). It keeps its inputs alive.
template <typename T>
Future<void> Combine(const std::vector<Future<T>>& inputs) {
  using Impl = internal::FutureImpl;
  struct State : Holdable {
    explicit State(int n) : counter(n) {}
    KVTx_corex::BlockingCounter counter;
    KVTx_corex::Status first_error;
  };
  auto impl = std::make_shared<Impl>(&internal::CopyResult<KVTx_corex::Status>,
                                     &internal::ResultFromStatus<KVTx_corex::Status>);
  Future<void> combined(Future<void>::Wrap(impl));
  auto state = std::make_unique<State>(static_cast<int>(inputs.size()));
  State* raw = state.get();
  impl->DependsOn(std::move(state));
  if (inputs.empty()) impl->Return(KVTx_corex::OkStatus());
  for (const Future<T>& input : inputs) {
    internal::AddFutureToCombineResult(input.wrapper(), combined.wrapper(), &raw->counter,
                                       &raw->first_error);
  }
  return combined;
}

}  // namespace KVTx_imp
