/*
 * Exercises the runtime helpers through real messages: weak sub-messages that hold raw bytes,
 * handing messages between arenas, swapping, default initialisation and the serialiser functions.
 * Inputs are mostly hand-written wire bytes, and results are checked by serialising again or
 * reading fields back. Ownership is tested partly by what is not deleted here, so a leak checker
 * is needed to notice a lost cleanup.
 */
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/generated_message_util.h"
#include "messages/implicit_weak_message.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/parse_context.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvt_test::Bytes;
using kvt_test::Hex;
using kvt_test::TestItem;
using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::ImplicitWeakMessage;
using KVTx_proto2::internal::ParseContext;

TEST_CASE("an unlinked sub-message keeps its bytes exactly") {
  // Not valid wire format for any message: a 0 tag, wire type 7, a truncated varint.
  const std::string raw = Bytes({0x00, 0x0F, 0xFF, 0x80});
  SUBCASE("as a length-delimited field inside its parent") {
    // 0x04 is the length prefix covering the four raw bytes; 08 01 stands for the parent's next
    // field and must stay unread.
    const std::string input = Bytes({0x04}) + raw + Bytes({0x08, 0x01});
    std::unique_ptr<KVTx_MessageLite> weak(ImplicitWeakMessage::default_instance().New(nullptr));
    const char* ptr;
    // The constructor sets ptr to the start of the input, so ptr needs no value before this line.
    ParseContext ctx(100, false, &ptr, std::string_view(input));
    ptr = ctx.ParseMessage(weak.get(), ptr);
    REQUIRE(ptr != nullptr);
    // Parsing used five bytes, the length and its four, and stopped at the following tag.
    CHECK(*ptr == 0x08);
    CHECK(weak->SerializeAsString() == raw);
    CHECK(weak->GetTypeName().empty());
  }
  SUBCASE("fields read twice are concatenated, as merging a sub-message does") {
    ImplicitWeakMessage first(nullptr);
    ImplicitWeakMessage second(nullptr);
    // "B1" is plain text, not an encoded field; the weak message stores it without interpreting
    // it.
    REQUIRE(first.ParseFromString("B1"));
    REQUIRE(second.ParseFromString("B2"));
    first.CheckTypeAndMergeFrom(second);
    CHECK(first.SerializeAsString() == "B1B2");
    first.Clear();
    CHECK(first.ByteSizeLong() == 0);
    CHECK(first.SerializeAsString().empty());
  }
  SUBCASE("on an arena, from a stream of small blocks") {
    Arena arena;
    // Made on the arena, so it is never deleted here.
    auto* weak = ImplicitWeakMessage::default_instance().New(&arena);
    const std::string input = raw + std::string(100, 'w');
    kvt_test::ChunkedInputStream stream(input, {3});
    CHECK(weak->ParseFromZeroCopyStream(&stream));
    CHECK(weak->SerializeAsString() == input);
  }
}

TEST_CASE("sub-messages handed between arenas") {
  SUBCASE("a heap message given to an arena message is owned by the arena") {
    Arena arena;
    // No delete follows: the call below registers one with the arena, and deleting here as well
    // would free the message twice.
    auto* heap = new TestItem();
    heap->set_id(3);
    KVTx_MessageLite* owned = KVTx_proto2::internal::GetOwnedMessageInternal(&arena, heap, nullptr);
    CHECK(owned == heap);  // deleted when the arena goes (the leak checker watches)
  }
  SUBCASE("an arena message given to a heap message is copied") {
    Arena arena;
    auto* on_arena = static_cast<TestItem*>(TestItem::default_instance().New(&arena));
    on_arena->set_count(11);
    // The target arena is null, so the copy is a heap object and the unique_ptr must own it.
    std::unique_ptr<KVTx_MessageLite> copy(
        KVTx_proto2::internal::GetOwnedMessageInternal(nullptr, on_arena, &arena));
    CHECK(copy.get() != on_arena);
    CHECK(copy->GetArena() == nullptr);
    CHECK(static_cast<TestItem&>(*copy).count() == 11);
  }
  // These checks stand outside the subcases, so doctest repeats them on each pass through the test
  // case.
  CHECK(KVTx_proto2::internal::DuplicateIfNonNullInternal(nullptr) == nullptr);
  TestItem item;
  item.set_id(9);
  std::unique_ptr<KVTx_MessageLite> dup(KVTx_proto2::internal::DuplicateIfNonNullInternal(&item));
  CHECK(static_cast<TestItem&>(*dup).id() == 9);
}

TEST_CASE("generic swap exchanges contents") {
  TestItem a;
  TestItem b;
  a.set_id(1);
  // 0x10 is field 2 as a varint (2 << 3), giving count 2; 0x28 is field 5, which TestItem does not
  // know, so 28 03 lands in the unknown fields.
  REQUIRE(b.ParseFromString(Bytes({0x10, 0x02, 0x28, 0x03})));
  KVTx_proto2::internal::GenericSwap(&a, &b);
  CHECK(a.count() == 2);
  CHECK(Hex(a.unknown_fields()) == "28 03");
  // Presence moves with the contents: b never had an id, so a must lose its own.
  CHECK_FALSE(a.has_id());
  CHECK(b.id() == 1);
  CHECK(b.unknown_fields().empty());
}

TEST_CASE("default data is initialised once, whatever the number of callers") {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([] { KVTx_proto2::internal::InitProtobufDefaults(); });
  }
  // Joining first means every caller has returned before the state is read.
  for (auto& t : threads) t.join();
  CHECK(KVTx_proto2::internal::init_protobuf_defaults_state.load() == 1);
}

TEST_CASE("serialiser support") {
  const KVTx_proto2::internal::ArenaStringPtr empty;
  CHECK(KVTx_proto2::internal::IsNull<9>(&empty));
  // IsNull takes the field's address, hence a pointer variable holding null rather than a null
  // argument.
  const KVTx_MessageLite* none = nullptr;
  CHECK(KVTx_proto2::internal::IsNull<11>(&none));
  KVT_CHECK_DEATH(KVTx_proto2::internal::SerializeNotImplemented(7),
                  "generated_message_util:351] Not implemented field number 7");

  TestItem item;
  // The unknown field 28 01 comes before id (08 04) on purpose, to show below that serialising
  // reorders them.
  REQUIRE(item.ParseFromString(Bytes({0x28, 0x01, 0x08, 0x04})));
  std::string out;
  {
    // The inner scope destroys coded before stream, and both before out is read, so buffered bytes
    // have reached the string by then.
    KVTx_proto2::io::StringOutputStream stream(&out);
    KVTx_proto2::io::CodedOutputStream coded(&stream);
    // 8 is the byte offset at which TestItem's metadata is read, so this call depends on the class
    // layout.
    KVTx_proto2::internal::UnknownFieldSerializerLite(reinterpret_cast<const uint8_t*>(&item), 8, 0,
                                                      0, &coded);
    KVTx_proto2::internal::SerializeMessageNoTable(&item, &coded);
  }
  // The first 28 01 comes from the unknown-field writer alone; the message then writes 08 04
  // followed by its unknown bytes, 28 01 again.
  CHECK(Hex(out) == "28 01 08 04 28 01");
}

}  // namespace
