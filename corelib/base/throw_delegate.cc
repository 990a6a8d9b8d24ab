/*
 * Holds the definitions behind the declared throwers, nearly all stamped out by one macro that is
 * undefined again after its last use. Control never returns to the caller: each function leaves by
 * its throw.
 */
#include "corelib/base/throw_delegate.h"

#include <functional>
#include <new>
#include <stdexcept>

namespace KVTx_corex {
namespace base_internal {

// Makes two overloads per exception type, so a literal goes straight to the exception's
// constructor without a temporary std::string first. The pointer must be non-null and
// null-terminated, because the standard exceptions copy the text from it.
#define KVTX_DEFINE_THROWER(Name, Type)                                                            \
  void Name(const std::string& what_arg) {                                                         \
    throw Type(what_arg);                                                                          \
  }                                                                                                \
  void Name(const char* what_arg) {                                                                \
    throw Type(what_arg);                                                                          \
  }

KVTX_DEFINE_THROWER(ThrowStdLogicError, std::logic_error)
KVTX_DEFINE_THROWER(ThrowStdInvalidArgument, std::invalid_argument)
KVTX_DEFINE_THROWER(ThrowStdDomainError, std::domain_error)
KVTX_DEFINE_THROWER(ThrowStdLengthError, std::length_error)
KVTX_DEFINE_THROWER(ThrowStdOutOfRange, std::out_of_range)
KVTX_DEFINE_THROWER(ThrowStdRuntimeError, std::runtime_error)
KVTX_DEFINE_THROWER(ThrowStdRangeError, std::range_error)
KVTX_DEFINE_THROWER(ThrowStdOverflowError, std::overflow_error)
KVTX_DEFINE_THROWER(ThrowStdUnderflowError, std::underflow_error)

#undef KVTX_DEFINE_THROWER

void ThrowStdBadFunctionCall() {
  // This type has no constructor taking a message, hence no macro use.
  throw std::bad_function_call();
}
void ThrowStdBadAlloc() {
  throw std::bad_alloc();
}

}  // namespace base_internal
}  // namespace KVTx_corex
