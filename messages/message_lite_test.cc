/*
 * Exercises the operations every message inherits through two small types, TestItem and
 * TestRequired, comparing raw object words, wire bytes and fixed texts. Creation, type identity
 * and required fields come first, then clearing versus merging parses, unknown bytes, size caching
 * and output. Wire inputs are spelled out byte by byte, so parsing is checked without relying on
 * the serialiser. The cases share no message that they modify. The message hook is state outside
 * the objects, so its case has to install it, drive it and remove it again.
 */
#include "messages/arena.h"
#include "messages/message_hook.h"
#include "messages/message_lite.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvt_test::Bytes;
using kvt_test::Hex;
using kvt_test::TestItem;
using kvt_test::TestRequired;
using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::KVTx_TypeId;

// Copies pointer-sized word `i` out with memcpy, which reads the virtual-table pointer (word 0)
// and the metadata word (word 1) without aliasing trouble. `i` must stay within the object.
uintptr_t Word(const void* object, int i) {
  uintptr_t w;
  std::memcpy(&w, static_cast<const char*>(object) + sizeof(void*) * i, sizeof(w));
  return w;
}

TEST_CASE("objects are created from the class data on the heap and on arenas") {
  const TestItem& prototype = TestItem::default_instance();
  SUBCASE("a copied default instance on the heap") {
    std::unique_ptr<KVTx_MessageLite> msg(prototype.New(nullptr));
    auto* item = static_cast<TestItem*>(msg.get());
    CHECK(Word(item, 0) == Word(&prototype, 0));  // same virtual table
    CHECK(Word(item, 1) == 0);                    // no arena, no unknown fields
    // Starts at byte 16 because the two header words are set separately; all later bytes, padding
    // included, are copied from the prototype.
    CHECK(std::memcmp(reinterpret_cast<const char*>(item) + 16,
                      reinterpret_cast<const char*>(&prototype) + 16, sizeof(TestItem) - 16) == 0);
    // The default is non-zero, so zero-filling alone could not produce it.
    CHECK(item->id() == 7);
    CHECK(item->arena_word() == nullptr);
    CHECK(item->GetTypeName() == "kvt.test.TestItem");
  }
  SUBCASE("on an arena the masked words and the metadata word receive the arena") {
    Arena arena;
    auto* item = static_cast<TestItem*>(prototype.New(&arena));
    CHECK(item->arena_word() == &arena);
    CHECK(Word(item, 1) == reinterpret_cast<uintptr_t>(&arena));
    CHECK(item->GetArena() == &arena);
    CHECK(item->id() == 7);
    CHECK(item->child_ == nullptr);  // unmasked words keep the default instance's bytes
  }
  SUBCASE("a copy made from another object") {
    TestItem from;
    from.set_id(3);
    from.mutable_child()->set_count(9);
    std::unique_ptr<KVTx_MessageLite> copy(KVTx_MessageLite::KVTx_CopyConstruct(nullptr, from));
    const auto& item = static_cast<const TestItem&>(*copy);
    CHECK(item.id() == 3);
    CHECK(item.child().count() == 9);
    // The copy needs a child of its own, since the two parents are destroyed independently.
    CHECK(&item.child() != &from.child());
  }
  SUBCASE("zero-filled creation and sized deletion") {
    TestRequired prototype_required;
    KVTx_MessageLite* msg = prototype_required.New(nullptr);
    CHECK(KVTx_TypeId::Get(*msg) == KVTx_TypeId::Get(prototype_required));
    CHECK(KVTx_TypeId::Get(*msg) != KVTx_TypeId::Get(prototype));
    CHECK(KVTx_TypeId::Get(*msg).name() == "kvt.test.TestRequired");
    // Destroys and frees the object, so `msg` dangles afterwards; a smart pointer here would
    // delete it twice.
    msg->DeleteInstance();
  }
}

TEST_CASE("fixed texts of lite messages") {
  TestItem item;
  char expected[64];
  // The address differs between runs, so the expected text is built here. It needs at most 17
  // characters, 16 hex digits and the NUL, 34 of the 64 bytes.
  std::snprintf(expected, sizeof(expected), "MessageLite at 0x%lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&item)));
  CHECK(item.DebugString() == expected);
  TestRequired missing;
  CHECK(missing.InitializationErrorString() ==
        "(cannot determine missing fields for lite message)");
  // The text stays the same once the field is set, so it cannot tell whether anything is missing;
  // IsInitialized does that.
  missing.set_must(1);
  CHECK(missing.InitializationErrorString() ==
        "(cannot determine missing fields for lite message)");
}

TEST_CASE("merging requires objects of one type") {
  TestItem to;
  TestItem from;
  from.set_count(4);
  to.CheckTypeAndMergeFrom(from);
  CHECK(to.count() == 4);

  TestRequired other;
  KVT_CHECK_DEATH(
      to.CheckTypeAndMergeFrom(other),
      "message_lite:86] Check failed: data == other_data Invalid call to "
      "CheckTypeAndMergeFrom between types kvt.test.TestItem and kvt.test.TestRequired");
  KVT_CHECK_DEATH(KVTx_proto2::internal::FailDynamicCast(to, other),
                  "message_lite:256] Cannot downcast kvt.test.TestItem to kvt.test.TestRequired");
}

TEST_CASE("required fields are checked by the class data") {
  TestItem no_required;
  CHECK(no_required.IsInitialized());
  TestRequired msg;
  CHECK_FALSE(msg.IsInitialized());

  // A tag is the field number times 8 plus the wire type: 0x10 is field 2 as a varint, here
  // `other` = 5, and 0x08 in `with` is field 1, the required `must`.
  const std::string without = Bytes({0x10, 0x05});
  const std::string with = Bytes({0x08, 0x01});
  CHECK_FALSE(msg.ParseFromString(without));
  CHECK(msg.other() == 5);  // what was parsed stays
  CHECK(msg.ParsePartialFromString(without));
  CHECK(msg.MergePartialFromString(with));
  CHECK(msg.IsInitialized());
  // Merging into an object that already has the field passes its check.
  CHECK(msg.MergeFromString(without));
  // Parsing clears first, so the `must` merged in earlier is lost and the check fails, leaving
  // just `other` for the serialisation below.
  CHECK_FALSE(msg.ParseFromString(without));
  // Serialising never checks.
  CHECK(Hex(msg.SerializeAsString()) == "10 05");
}

TEST_CASE("parse entries clear, merge, and judge how the input ended") {
  TestItem item;
  item.set_count(3);
  // Empty input is a valid message: merging it changes nothing, while parsing it still clears.
  CHECK(item.MergeFromString(""));
  CHECK(item.count() == 3);
  CHECK(item.ParseFromString(""));
  CHECK(item.count() == 0);
  CHECK(item.has_bits() == 0);

  CHECK(item.MergeFromString(Bytes({0x08, 0x02})));
  CHECK(item.MergeFromString(Bytes({0x10, 0x04})));
  CHECK(item.id() == 2);
  CHECK(item.count() == 4);

  SUBCASE("a failed parse keeps the has-bits of the fields read before it") {
    TestItem partial;
    // Fields 1 and 2 are read, then the 0 tag ends the input early and fails the parse. Both
    // has-bits (binary 11, so 3) must reach the object on this failure path too.
    CHECK_FALSE(partial.ParseFromString(Bytes({0x08, 0x05, 0x10, 0x07, 0x00})));
    CHECK(partial.has_bits() == 3);
    CHECK(partial.count() == 7);
  }
}

TEST_CASE("unknown fields live in a container that Clear keeps") {
  SUBCASE("on the heap") {
    TestItem item;
    // 0x28 is field 5 as a varint, which TestItem does not recognise; its tag and value are kept
    // together, while 08 02 goes to `id`.
    REQUIRE(item.ParseFromString(Bytes({0x28, 0x01, 0x08, 0x02})));
    CHECK(Hex(item.unknown_fields()) == "28 01");
    CHECK((item.metadata().ptr_ & 1) == 1);
    item.Clear();
    CHECK((item.metadata().ptr_ & 1) == 1);
    CHECK(item.unknown_fields().empty());
    // With bit 0 still set, the word points to the container, so the arena is read from there and
    // is null.
    CHECK(item.GetArena() == nullptr);
  }
  SUBCASE("on an arena, with the arena still reachable") {
    Arena arena;
    auto* item = static_cast<TestItem*>(TestItem::default_instance().New(&arena));
    // 0x3A is field 7, length-delimited, and 0x20 its length: 2 + 32 gives the 34 bytes kept.
    // Common std::string implementations do not hold that many inline, so the container's string
    // owns heap memory.
    REQUIRE(item->ParseFromString(Bytes({0x3A, 0x20}) + std::string(32, 'u')));
    CHECK((item->metadata().ptr_ & 1) == 1);
    CHECK(item->GetArena() == &arena);
    CHECK(item->unknown_fields().size() == 34);
  }
  SUBCASE("merge and swap of the bytes") {
    TestItem a;
    TestItem b;
    REQUIRE(a.ParseFromString(Bytes({0x28, 0x01})));
    REQUIRE(b.ParseFromString(Bytes({0x28, 0x02})));
    // Appends without dropping repeats, so both values of field 5 remain in order. The template
    // argument must be the type the container was made with, as the cast is unchecked.
    a.metadata().MergeFrom<std::string>(b.metadata());
    CHECK(Hex(a.unknown_fields()) == "28 01 28 02");
    TestItem c;
    // `c` has no container yet; Swap does nothing only when both sides lack one.
    c.metadata().Swap<std::string>(&a.metadata());
    CHECK(Hex(c.unknown_fields()) == "28 01 28 02");
    CHECK(a.unknown_fields().empty());
  }
}

TEST_CASE("the cached size is written unless it stays zero") {
  TestItem item;
  CHECK(item.ByteSizeLong() == 0);
  CHECK(item.GetCachedSize() == 0);
  item.set_id(1);
  CHECK(item.ByteSizeLong() == 2);
  CHECK(item.GetCachedSize() == 2);
  item.Clear();
  // The stored size can still be 2 here, so a zero must be written. Skipping the store on a zero
  // size alone could leave the old value behind.
  CHECK(item.ByteSizeLong() == 0);
  CHECK(item.GetCachedSize() == 0);
}

TEST_CASE("serialise entries write the computed size and refuse short arrays") {
  TestItem item;
  // A negative id is sign-extended to 64 bits and takes ten varint bytes. The child follows as
  // field 3 (0x1A) with length 3: tag 0x10, then AC 02, which is 44 + 2 * 128 = 300. The total is
  // 16 bytes.
  item.set_id(-1);
  item.mutable_child()->set_count(300);
  const std::string expected = Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0x01, 0x1A, 0x03, 0x10, 0xAC, 0x02});
  CHECK(item.SerializeAsString() == expected);

  std::string appended = "prefix";
  CHECK(item.AppendToString(&appended));
  CHECK(appended == "prefix" + expected);
  CHECK(item.SerializeToString(&appended));
  CHECK(appended == expected);

  std::vector<char> array(expected.size(), 'z');
  // One byte short, 15 for 16, must be refused before anything is written; the untouched 'z' bytes
  // show it.
  CHECK_FALSE(item.SerializeToArray(array.data(), static_cast<int>(array.size()) - 1));
  CHECK(std::string(array.begin(), array.end()) == std::string(expected.size(), 'z'));
  CHECK_FALSE(item.SerializePartialToArray(array.data(), -1));
  CHECK(item.SerializeToArray(array.data(), static_cast<int>(array.size())));
  CHECK(std::string(array.begin(), array.end()) == expected);

  std::vector<uint8_t> cached(expected.size());
  // Called for its side effect: the child's length prefix is written from the size cached here.
  item.ByteSizeLong();
  CHECK(item.SerializeWithCachedSizesToArray(cached.data()) == cached.data() + cached.size());
  CHECK(std::string(cached.begin(), cached.end()) == expected);
}

// The hook is a plain function without a context argument, so it finds its record through this
// pointer; null turns recording off.
std::vector<std::pair<const KVTx_MessageLite*, int>>* hook_calls = nullptr;

void RecordHook(const KVTx_MessageLite& msg, KVTx_proto2::HookLocation::Value location) {
  if (hook_calls != nullptr) hook_calls->emplace_back(&msg, location);
}
// Stands in for a hook that is not installed, so that both setting and resetting with it are
// refused.
void OtherHook(const KVTx_MessageLite&, KVTx_proto2::HookLocation::Value) {}

TEST_CASE("the message hook sees successful parses and every serialisation") {
  std::vector<std::pair<const KVTx_MessageLite*, int>> calls;
  hook_calls = &calls;
  REQUIRE(KVTx_proto2::SetMessageHook(&RecordHook));
  // An installed hook is not replaced by a different one.
  CHECK_FALSE(KVTx_proto2::SetMessageHook(&OtherHook));
  TestItem item;
  CHECK(item.ParseFromString(Bytes({0x08, 0x01})));
  // A tag without its value fails to parse and must not reach the hook.
  CHECK_FALSE(item.ParseFromString(Bytes({0x08})));
  item.SerializeAsString();
  CHECK_FALSE(KVTx_proto2::ResetMessageHook(&OtherHook));
  CHECK(KVTx_proto2::ResetMessageHook(&RecordHook));
  item.SerializeAsString();
  // `calls` is local, so the pointer is dropped before the REQUIRE below can leave the case.
  hook_calls = nullptr;
  // One successful parse (location 0) and one serialisation (location 1); the failed parse and the
  // serialisation after the reset add nothing.
  REQUIRE(calls.size() == 2);
  CHECK(calls[0] == std::make_pair<const KVTx_MessageLite*, int>(&item, 0));
  CHECK(calls[1] == std::make_pair<const KVTx_MessageLite*, int>(&item, 1));
}

}  // namespace
