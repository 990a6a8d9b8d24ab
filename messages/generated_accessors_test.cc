// Generated accessors beyond get and set: handing an allocated sub-message to a field or oneof,
// and the name tables of enumerations.

#include "messages/arena.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_generated_accessors_test {

using KVTx_proto2::Arena;
using kvt::schematest::Nested;
using Inner = kvt::schematest::Nested_Inner;

// Ownership depends on where the message and the object live, so each subcase pairs them
// differently.
TEST_CASE("set_allocated takes a message into a field or a oneof, and null clears either") {
  SUBCASE("heap into heap: the field takes the object itself") {
    Nested nested;
    auto* inner = new Inner();
    inner->set_value(7);
    // From here the message owns the object, so the test never deletes it.
    nested.set_allocated_inner(inner);
    CHECK(nested.has_inner());
    // Equal addresses prove that nothing was copied.
    CHECK(&nested.inner() == inner);
    nested.set_allocated_inner(nullptr);
    CHECK_FALSE(nested.has_inner());
    // With the field cleared, the getter still returns a readable message holding the default
    // value.
    CHECK(nested.inner().value() == 0);

    auto* member = new Inner();
    member->set_value(3);
    // Another member is made active first, so the call below must also switch the oneof's case.
    nested.set_choice_int(5);
    nested.set_allocated_choice_inner(member);
    CHECK(nested.choice_case() == Nested::kChoiceInner);
    CHECK(&nested.choice_inner() == member);
    nested.set_allocated_choice_inner(nullptr);
    CHECK(nested.choice_case() == Nested::CHOICE_NOT_SET);
  }
  SUBCASE("heap into an arena: the arena takes the object") {
    Arena arena;
    // The arena owns this message, so it must not be deleted by hand.
    auto* nested = Nested::default_instance().New(&arena);
    auto* inner = new Inner();
    inner->set_value(9);
    nested->set_allocated_inner(inner);
    CHECK(&nested->inner() == inner);  // freed with the arena
    auto* member = new Inner();
    nested->set_allocated_choice_inner(member);
    CHECK(&nested->choice_inner() == member);
  }
  // The message may outlive the other arena, so it cannot keep a pointer into it. A new address,
  // an equal value and the message's own arena together show a proper copy.
  SUBCASE("from another arena: a copy on the message's own") {
    Arena arena;
    Arena other;
    auto* nested = Nested::default_instance().New(&arena);
    auto* inner = Inner::default_instance().New(&other);
    inner->set_value(11);
    nested->set_allocated_inner(inner);
    CHECK(&nested->inner() != inner);
    CHECK(nested->inner().value() == 11);
    CHECK(nested->inner().GetArena() == &arena);

    Nested on_heap;
    // The object is still usable, since the call above only copied it. A heap message takes a heap
    // copy, hence the null arena below.
    on_heap.set_allocated_choice_inner(inner);
    CHECK(&on_heap.choice_inner() != inner);
    CHECK(on_heap.choice_inner().value() == 11);
    CHECK(on_heap.choice_inner().GetArena() == nullptr);
  }
}

TEST_CASE("an enumeration's name table: names by value, values by exact name") {
  using kvt::schematest::Aliased;
  using kvt::schematest::Sparse;
  CHECK(kvt::schematest::Sparse_Name(kvt::schematest::SPARSE_SEVEN) == "SPARSE_SEVEN");
  // An undeclared value gives an empty name, whether it is positive or negative.
  CHECK(kvt::schematest::Sparse_Name(6).empty());
  CHECK(kvt::schematest::Sparse_Name(-1).empty());
  // Of two names for one value, the one first in name order names it; both parse.
  CHECK(kvt::schematest::Aliased_Name(1) == "ALIASED_ENABLED");
  CHECK(kvt::schematest::Aliased_Name(-1) == "ALIASED_NEGATIVE");
  // Starts at a different value, so the check below shows that parsing wrote the result.
  Aliased aliased = kvt::schematest::ALIASED_UNSET;
  CHECK(kvt::schematest::Aliased_Parse("ALIASED_ON", &aliased));
  CHECK(aliased == kvt::schematest::ALIASED_ON);
  Sparse sparse = kvt::schematest::SPARSE_ONE;
  // Neither a name in another case nor a mere prefix matches, and a failed parse leaves the output
  // as it was.
  CHECK_FALSE(kvt::schematest::Sparse_Parse("sparse_two", &sparse));
  CHECK_FALSE(kvt::schematest::Sparse_Parse("SPARSE_TW", &sparse));
  CHECK(sparse == kvt::schematest::SPARSE_ONE);
  CHECK(kvt::schematest::Nested_Color_Name(kvt::schematest::Nested::COLOR_GREEN) == "COLOR_GREEN");
}

}  // namespace kvt_generated_accessors_test
