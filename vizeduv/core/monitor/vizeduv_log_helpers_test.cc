/*
 * Runs both validators over tables of values at and just past their limits, comparing the exact
 * error text.
 */
#include "vizeduv/core/monitor/vizeduv_log_helpers.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_imp {
namespace {

TEST_CASE("durations are checked for range and sign") {
  const struct {
    int64_t seconds, nanos;
    const char* error;  // empty for OK
  } kCases[] = {
      {1, -1, "sign mismatch"},
      {-1, 1, "sign mismatch"},
      {0, -5, ""},
      {0, 5, ""},
      {-3, -999999999, ""},
      {315576000000, 999999999, ""},
      {315576000001, 0, "seconds=315576000001"},
      {-315576000001, 0, "seconds=-315576000001"},
      {0, 1000000000, "nanos=1000000000"},
      {0, -1000000000, "nanos=-1000000000"},
  };
  // Each bad row breaks one rule, so the expected message does not depend on the order of the
  // checks.
  for (const auto& c : kCases) {
    CAPTURE(c.seconds);
    CAPTURE(c.nanos);
    const KVTx_corex::Status status = ValidateDuration(c.seconds, c.nanos);
    // An empty text marks a row that must pass.
    if (*c.error == '\0') {
      CHECK(status.ok());
    } else {
      CHECK(status.code() == KVTx_corex::StatusCode::kInvalidArgument);
      CHECK(status.message() == c.error);
    }
  }
}

TEST_CASE("timestamps are checked against years 1 to 9999") {
  const struct {
    int64_t seconds, nanos;
    const char* error;
  } kCases[] = {
      {-62135596800, 0, ""},
      {253402300799, 999999999, ""},
      {-62135596801, 0, "seconds=-62135596801"},
      {253402300800, 0, "seconds=253402300800"},
      {0, -1, "nanos=-1"},
      {0, 1000000000, "nanos=1000000000"},
  };
  for (const auto& c : kCases) {
    const KVTx_corex::Status status = ValidateTimestamp(c.seconds, c.nanos);
    // An OK status has an empty message, so this comparison serves passing and failing rows alike.
    CHECK(std::string(status.message()) == c.error);
    // Ties the status to the table as well, so an error with an empty message would still fail.
    CHECK(status.ok() == (*c.error == '\0'));
  }
}

}  // namespace
}  // namespace KVTx_imp
