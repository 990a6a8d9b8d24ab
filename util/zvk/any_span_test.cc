/*
 * Checks that a span reads the viewed elements themselves, by comparing addresses as well as
 * values, over a vector, a lone int, nothing and a repeated field.
 */
#include "messages/repeated_ptr_field.h"
#include "util/zvk/any_span.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace zvk {
namespace {

int Total(AnySpan<const int> s) {
  int total = 0;
  for (int v : s) total += v;
  return total;
}

TEST_CASE("a span views arrays in place, repeated fields by index, and single objects") {
  const std::vector<int> v = {1, 2, 3};
  const AnySpan<const int> over_vector(v);
  CHECK(&over_vector[1] == &v[1]);
  // The vector converts to a span implicitly; it has to be an lvalue, since the constructor from a
  // temporary is deleted.
  CHECK(Total(v) == 6);
  const int one = 5;
  CHECK(Total(AnySpan<const int>::Single(one)) == 5);
  // A default span has a null getter, but begin and end share index 0, so the loop never calls it.
  CHECK(Total(AnySpan<const int>()) == 0);

  KVTx_proto2::RepeatedPtrField<std::string> field;
  *field.Add() = "a";
  *field.Add() = "bc";
  const AnySpan<const std::string> over_field(field);
  REQUIRE(over_field.size() == 2);
  CHECK(&over_field[1] == &field.Get(1));
  CHECK(over_field.back() == "bc");
  std::string joined;
  for (const std::string& s : over_field) joined += s;
  CHECK(joined == "abc");
}

}  // namespace
}  // namespace zvk
