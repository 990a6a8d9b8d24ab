#pragma once

// The library's own fatal checks. A failed check composes one line,
//
//   Check failed in <function>: <condition> (<a> vs. <b>); <details>
//
// and ends the process through the fatal log path, reported at the file and line of the
// check. Nothing is built unless the condition fails.
//
//   PLENKO_CHECK_LE(length, limit) << "Failed precondition of Foo(): size overflow";
//
// The function is the enclosing function's full signature; the condition is the check's
// source text.

#include "corelib/base/macros.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_plenko {
namespace assert_internal {

// The message of a failed check, up to its details. Made only on the way to a fatal failure,
// so its storage is never freed.
class CheckResult {
 public:
  // "Check failed in " + function + ": " + prefix.
  CheckResult(const char* function, const char* prefix);

  std::ostream& stream() { return *stream_; }
  const std::string& message() const { return *message_; }

 private:
  std::string* message_;
  std::ostream* stream_;
};

CheckResult CheckOpResultImpl(const char* function, const char* condition, uint64_t a, uint64_t b);

// The message continues with " (a vs. b)".
template <typename A, typename B>
CheckResult CheckOpResult(const char* function, const char* condition, A a, B b) {
  static_assert(std::is_unsigned_v<A> && std::is_unsigned_v<B>,
                "the library compares sizes and positions only");
  return CheckOpResultImpl(function, condition, a, b);
}

// The condition text "Impossible".
CheckResult CheckImpossibleResult(const char* function);

// Records a failed check; the caller writes details into details(). The destructor ends the
// process.
class CheckFailed {
 public:
  CheckFailed(const char* file, int line, CheckResult check_result);
  CheckFailed(const CheckFailed&) = delete;
  CheckFailed& operator=(const CheckFailed&) = delete;
  [[noreturn]] ~CheckFailed();

  std::ostream& details() { return *details_stream_; }

 private:
  const char* file_;
  int line_;
  CheckResult check_result_;
  std::string* details_;
  std::ostream* details_stream_;
};

// Ends the process with "Check failed in " + function + ": " + expression + " != nullptr".
[[noreturn]] void CheckNotNullFailed(const char* file, int line, const char* function,
                                     const char* expression);

}  // namespace assert_internal
}  // namespace KVTx_plenko

#define PLENKO_INTERNAL_CHECK_OP(op, a, b)                                                         \
  if (const auto plenko_check_values = ::std::make_pair((a), (b));                                 \
      KVTX_PREDICT_TRUE(plenko_check_values.first op plenko_check_values.second)) {                \
  } else                                                                                           \
    ::KVTx_plenko::assert_internal::CheckFailed(                                                   \
        __FILE__, __LINE__,                                                                        \
        ::KVTx_plenko::assert_internal::CheckOpResult(__PRETTY_FUNCTION__, #a " " #op " " #b,      \
                                                      plenko_check_values.first,                   \
                                                      plenko_check_values.second))                 \
        .details()

#define PLENKO_CHECK_LE(a, b) PLENKO_INTERNAL_CHECK_OP(<=, a, b)
#define PLENKO_CHECK_GT(a, b) PLENKO_INTERNAL_CHECK_OP(>, a, b)

// A branch that cannot be reached.
#define PLENKO_CHECK_UNREACHABLE()                                                                 \
  ::KVTx_plenko::assert_internal::CheckFailed(                                                     \
      __FILE__, __LINE__,                                                                          \
      ::KVTx_plenko::assert_internal::CheckImpossibleResult(__PRETTY_FUNCTION__))                  \
      .details()
