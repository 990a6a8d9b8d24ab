#pragma once

// The texts of failed comparison checks: "a == b (3 vs. 4)" for CHECK_EQ(a, b) with 3 and 4.
// A passing check costs a comparison and nothing else; the text is built only on failure.

#include "corelib/base/macros.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace log_internal {

// Builds "<expression> (<first> vs. <second>)".
class CheckOpMessageBuilder final {
 public:
  // Writes the expression and " (".
  explicit CheckOpMessageBuilder(const char* exprtext);
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;

  std::ostream& ForVar1() { return stream_; }
  // Writes " vs. ".
  std::ostream& ForVar2();
  // Writes ")" and returns the text. It lives in a heap string that is never freed: the
  // process is about to end.
  const char* NewString();

 private:
  std::ostringstream stream_;
};

// One operand as the failure text shows it. Printable characters appear quoted ('a'), others
// as "char value 7"; null pointers and C strings as "(null)"; other values as the stream
// writes them (bools as 1 and 0, floating point with 6 significant digits); a value without a
// stream operator through its CorexStringify hook, and one with neither as "UNPRINTABLE".
void MakeCheckOpValueString(std::ostream& os, char v);
void MakeCheckOpValueString(std::ostream& os, signed char v);
void MakeCheckOpValueString(std::ostream& os, unsigned char v);
void MakeCheckOpValueString(std::ostream& os, const void* p);
void MakeCheckOpValueString(std::ostream& os, std::nullptr_t);
void MakeCheckOpValueString(std::ostream& os, const char* v);
void MakeCheckOpValueString(std::ostream& os, const signed char* v);
void MakeCheckOpValueString(std::ostream& os, const unsigned char* v);
void MakeCheckOpValueString(std::ostream& os, char* v);
void MakeCheckOpValueString(std::ostream& os, signed char* v);
void MakeCheckOpValueString(std::ostream& os, unsigned char* v);
void MakeCheckOpValueString(std::ostream& os, const std::string& v);
void MakeCheckOpValueString(std::ostream& os, string_view v);

template <typename T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

// The sink handed to the CorexStringify hook of an operand type (see corelib/strings/str_cat.h)
// that has no stream operator: its appends go straight to the failure text.
class StringifySink final {
 public:
  explicit StringifySink(std::ostream& os) : os_(os) {}
  StringifySink(const StringifySink&) = delete;
  StringifySink& operator=(const StringifySink&) = delete;

  void Append(string_view text) {
    os_.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void Append(size_t count, char ch) {
    for (; count > 0; --count) os_.put(ch);
  }

 private:
  std::ostream& os_;
};

template <typename T>
concept Stringifiable = requires(StringifySink& sink, const T& v) { CorexStringify(sink, v); };

// What a value that can neither stream nor describe itself shows in a failure message.
struct UnprintableWrapper {
  friend std::ostream& operator<<(std::ostream& os, UnprintableWrapper) {
    return os << "UNPRINTABLE";
  }
};

template <typename T>
void MakeCheckOpValueString(std::ostream& os, const T& v) {
  if constexpr (Streamable<T>) {
    os << v;
  } else if constexpr (Stringifiable<T>) {
    StringifySink sink(os);
    CorexStringify(sink, v);
  } else {
    os << UnprintableWrapper{};
  }
}

template <typename T>
inline constexpr bool kIsCharType =
    std::is_same_v<std::remove_cv_t<T>, char> || std::is_same_v<std::remove_cv_t<T>, signed char> ||
    std::is_same_v<std::remove_cv_t<T>, unsigned char>;

// The operand as the builders take it: wider integers as 64-bit values, object pointers as
// const void*, so that few builders serve every check.
template <typename T>
decltype(auto) CheckOpValue(const T& v) {
  if constexpr (std::is_same_v<T, bool> || kIsCharType<T>) {
    return v;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<uint64_t>(v);
  } else if constexpr (std::is_null_pointer_v<T>) {
    return static_cast<const void*>(nullptr);
  } else if constexpr (std::is_pointer_v<T> && !kIsCharType<std::remove_pointer_t<T>>) {
    return static_cast<const void*>(v);
  } else {
    return (v);
  }
}

template <typename T1, typename T2>
KVTX_ATTRIBUTE_NOINLINE const char* MakeCheckOpString(const T1& v1, const T2& v2,
                                                      const char* exprtext) {
  CheckOpMessageBuilder comb(exprtext);
  MakeCheckOpValueString(comb.ForVar1(), v1);
  MakeCheckOpValueString(comb.ForVar2(), v2);
  return comb.NewString();
}

extern template const char* MakeCheckOpString(const int64_t&, const int64_t&, const char*);
extern template const char* MakeCheckOpString(const uint64_t&, const uint64_t&, const char*);
extern template const char* MakeCheckOpString(const uint64_t&, const int64_t&, const char*);
extern template const char* MakeCheckOpString(const int64_t&, const uint64_t&, const char*);
extern template const char* MakeCheckOpString(const bool&, const bool&, const char*);
extern template const char* MakeCheckOpString(const void* const&, const void* const&, const char*);

// Integers of mixed signedness compare by value (-1 is less than 0u), not after C++'s
// conversion to unsigned, which would make CHECK_LT(5u, -1) pass.
template <typename T1, typename T2>
inline constexpr bool kCompareAsIntegers =
    std::is_integral_v<T1> && std::is_integral_v<T2> && !std::is_same_v<T1, bool> &&
    !std::is_same_v<T2, bool> && !kIsCharType<T1> && !kIsCharType<T2> &&
    !std::is_same_v<T1, wchar_t> && !std::is_same_v<T2, wchar_t> && !std::is_same_v<T1, char8_t> &&
    !std::is_same_v<T2, char8_t> && !std::is_same_v<T1, char16_t> &&
    !std::is_same_v<T2, char16_t> && !std::is_same_v<T1, char32_t> && !std::is_same_v<T2, char32_t>;

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wfloat-equal"

#define KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(name, op, cmp)                                           \
  template <typename T1, typename T2>                                                              \
  inline const char* name##Impl(const T1& v1, const T2& v2, const char* exprtext) {                \
    bool ok;                                                                                       \
    if constexpr (kCompareAsIntegers<T1, T2>) {                                                    \
      ok = cmp(v1, v2);                                                                            \
    } else {                                                                                       \
      ok = static_cast<bool>(v1 op v2);                                                            \
    }                                                                                              \
    if (KVTX_PREDICT_TRUE(ok)) return nullptr;                                                     \
    return MakeCheckOpString(CheckOpValue(v1), CheckOpValue(v2), exprtext);                        \
  }

KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(Check_EQ, ==, std::cmp_equal)
KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(Check_NE, !=, std::cmp_not_equal)
KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(Check_LE, <=, std::cmp_less_equal)
KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(Check_LT, <, std::cmp_less)
KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(Check_GE, >=, std::cmp_greater_equal)
KVTX_LOG_INTERNAL_DEFINE_CHECK_OP(Check_GT, >, std::cmp_greater)

#undef KVTX_LOG_INTERNAL_DEFINE_CHECK_OP
#pragma clang diagnostic pop

// String comparisons: two strings are equal when both pointers are the same (null included)
// or both are non-null and compare equal. Null when the check passes; otherwise
// "<expression> (<s1> vs. <s2>)" with a null string shown as empty.
const char* CheckstrcmptrueImpl(const char* s1, const char* s2, const char* exprtext);
const char* CheckstrcmpfalseImpl(const char* s1, const char* s2, const char* exprtext);
const char* CheckstrcasecmptrueImpl(const char* s1, const char* s2, const char* exprtext);
const char* CheckstrcasecmpfalseImpl(const char* s1, const char* s2, const char* exprtext);

// A statement that is never executed, for the checks compiled out of release builds.
struct NullStream {
  template <typename T>
  NullStream& operator<<(const T&) {
    return *this;
  }
  NullStream& operator<<(std::ostream& (*)(std::ostream&)) { return *this; }
  NullStream& operator<<(std::ios_base& (*)(std::ios_base&)) { return *this; }
};

}  // namespace log_internal
}  // namespace KVTx_corex
