/*
 * Checks the throwers by calling them and catching the result. A shared template handles the kinds
 * that carry a message, once per overload, while the two without one are checked for type alone.
 */
#include "corelib/base/throw_delegate.h"

#include <doctest/doctest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace KVTx_corex::base_internal {
namespace {

template <typename Expected>
void CheckThrows(void (*thrower)(const char*), void (*string_thrower)(const std::string&)) {
  try {
    thrower("from c string");
    // Reached only if the thrower returned. FAIL leaves by doctest's own exception, which the
    // handler below does not match, so the failure is not swallowed.
    FAIL("did not throw");
  } catch (const Expected& e) {
    CHECK(std::string(e.what()) == "from c string");
  }
  try {
    string_thrower(std::string("from string"));
    FAIL("did not throw");
  } catch (const Expected& e) {
    CHECK(std::string(e.what()) == "from string");
  }
}

TEST_CASE("each thrower raises its own standard exception kind with the message") {
  // The same name is passed twice: each parameter's function pointer type picks the overload,
  // const char* first and std::string second.
  CheckThrows<std::logic_error>(ThrowStdLogicError, ThrowStdLogicError);
  CheckThrows<std::invalid_argument>(ThrowStdInvalidArgument, ThrowStdInvalidArgument);
  CheckThrows<std::domain_error>(ThrowStdDomainError, ThrowStdDomainError);
  CheckThrows<std::length_error>(ThrowStdLengthError, ThrowStdLengthError);
  CheckThrows<std::out_of_range>(ThrowStdOutOfRange, ThrowStdOutOfRange);
  CheckThrows<std::runtime_error>(ThrowStdRuntimeError, ThrowStdRuntimeError);
  CheckThrows<std::range_error>(ThrowStdRangeError, ThrowStdRangeError);
  CheckThrows<std::overflow_error>(ThrowStdOverflowError, ThrowStdOverflowError);
  CheckThrows<std::underflow_error>(ThrowStdUnderflowError, ThrowStdUnderflowError);
  CHECK_THROWS_AS(ThrowStdBadFunctionCall(), std::bad_function_call);
  CHECK_THROWS_AS(ThrowStdBadAlloc(), std::bad_alloc);
}

}  // namespace
}  // namespace KVTx_corex::base_internal
