/*
 * Checks that Handle keeps tags apart at compile time and otherwise behaves as its integer.
 */
#include "corelib/hash/hash.h"
#include "util/intops/handle.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <sstream>
#include <type_traits>

namespace util_intops {
namespace {

struct A_tag_ {};
struct B_tag_ {};
using A = Handle<A_tag_, uint64_t>;
using B = Handle<B_tag_, uint64_t>;
using Small = Handle<A_tag_, int8_t>;

TEST_CASE("a handle compares, hashes and prints as its integer, and only with its own kind") {
  static_assert(!std::is_convertible_v<A, B> && !std::is_convertible_v<uint64_t, A>);
  CHECK(A(3) == A(3));
  CHECK(A(3) < A(4));
  CHECK(A() == A(0));
  const KVTx_corex::Hash<A> hash_a;
  const KVTx_corex::Hash<uint64_t> hash_int;
  // Equal only while the handle feeds the hash state one integer of the same type and nothing
  // more, such as a tag.
  CHECK(hash_a.hash_with_seed(A(77), 5) == hash_int.hash_with_seed(77, 5));
  std::ostringstream os;
  // Without widening, the 8-bit 65 would print as the letter A.
  os << A(18446744073709551615ull) << " " << Small(-3) << " " << Small(65);
  CHECK(os.str() == "18446744073709551615 -3 65");
}

}  // namespace
}  // namespace util_intops
