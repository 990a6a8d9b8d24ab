/*
 * Tests lazy fields through the descriptor-based calls, which get a message's type from a
 * descriptor and a factory at run time. A small fixture loads a field with serialized bytes, and
 * both tests run it on the heap and on an arena. The first test races two readers on the initial
 * parse; the second moves one field from reading through mutation to release. Casts to the
 * compiled class rely on the generated factory returning that class.
 */
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/lazy_field.h"
#include "messages/testdata/full_kinds.schema.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>

namespace KVTx_proto2::internal {
namespace {

using kvt::fulltest::Kinds;
using Raw = LazyField::RawState;

// A lazy field of Kinds.Child holding unparsed bytes (value = 7, notes = "n").
struct DynamicField {
  explicit DynamicField(Arena* a) : arena(a) {
    f.OverwriteForTest(Raw::kRawUnparsed, KVTx_corex::Cord(std::string("\x08\x07\x12\x01n", 5)),
                       nullptr, arena);
  }
  // Only a heap field is destroyed by hand; with an arena, Destroy() is not called. The tests
  // declare the Arena first, so it outlives the field.
  ~DynamicField() {
    if (arena == nullptr) f.Destroy();
  }
  Arena* arena;
  LazyField f;
};

MessageFactory* Factory() {
  return MessageFactory::generated_factory();
}

TEST_CASE("a lazy field reached by descriptor parses once and hands out the factory's type") {
  for (int round = 0; round < 10; ++round) {
    for (bool on_arena : {false, true}) {
      CAPTURE(on_arena);
      Arena arena;
      DynamicField field(on_arena ? &arena : nullptr);
      const Message* seen[2] = {};
      // Both threads start from unparsed bytes, so either may parse first, yet they must end up
      // with the same message object.
      std::thread a([&] {
        seen[0] = &field.f.GetDynamic(Kinds::Child::descriptor(), Factory(), field.arena);
      });
      std::thread b([&] {
        seen[1] = &field.f.GetDynamic(Kinds::Child::descriptor(), Factory(), field.arena);
      });
      a.join();
      b.join();
      CHECK(seen[0] == seen[1]);
      CHECK(seen[0]->GetDescriptor() == Kinds::Child::descriptor());
      CHECK(static_cast<const Kinds::Child*>(seen[0])->value() == 7);
      CHECK(field.f.state_for_test().raw() == Raw::kRawParsed);
    }
  }
}

TEST_CASE("by descriptor: reading past the bytes, mutating and releasing") {
  for (bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    DynamicField field(on_arena ? &arena : nullptr);
    const Descriptor* const child = Kinds::Child::descriptor();
    const Message& read = field.f.GetIgnoreUnparsedDynamic(child, Factory(), field.arena);
    CHECK(static_cast<const Kinds::Child&>(read).notes(0) == "n");
    CHECK(field.f.state_for_test().raw() == Raw::kRawParsedIgnoreUnparsed);

    Message* const mutated = field.f.MutableDynamic(child, Factory(), field.arena);
    CHECK(mutated == &read);
    static_cast<Kinds::Child*>(mutated)->set_value(8);
    Message* const released = field.f.ReleaseDynamic(child, Factory(), field.arena);
    REQUIRE(released != nullptr);
    // On an arena the caller gets a heap copy.
    CHECK(released->GetArena() == nullptr);
    // On the heap the message itself changes hands, so the pointers match; on an arena they must
    // differ.
    CHECK((released == mutated) == !on_arena);
    CHECK(static_cast<Kinds::Child*>(released)->value() == 8);
    delete released;
    CHECK(field.f.IsCleared());
    // A released field reads as the shared default instance, not as a new message.
    CHECK(&field.f.GetDynamic(child, Factory(), field.arena) == &Kinds::Child::default_instance());
  }
}

}  // namespace
}  // namespace KVTx_proto2::internal
