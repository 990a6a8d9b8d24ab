#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/io/coded_stream.h"
#include "messages/lazy_field.h"
#include "messages/test_messages_for_test.h"
#include "messages/wire_format_verify.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace internal {
namespace kvt_messages_lazy_field_test {

using kvt_test::Bytes;
using kvt_test::TestItem;
using KVTx_corex::Cord;
using Raw = LazyField::RawState;
using Logical = LazyField::LogicalState;

const TestItem& Proto() {
  return TestItem::default_instance();
}

// TestItem: id (int32) = 1, count = 2, child (TestItem) = 3.
const char* ItemVerify(const char* p, ParseContext* c) {
  return WireFormatVerifyBody(p, c, VerifyInt32Bitmask{1u << 1},
                              VerifyLengthDelimitedOneTag{26, &ItemVerify}, VerifyRequiredNoOp{});
}

// A lazy field that frees what it owns when it lives on the heap.
struct Field {
  explicit Field(Arena* a) : arena(a) {}
  ~Field() {
    if (arena == nullptr) f.Destroy();
  }
  Arena* arena;
  LazyField f;

  Raw raw() const { return f.state_for_test().raw(); }
  const TestItem& Get() const {
    return static_cast<const TestItem&>(f.GetByPrototype(Proto(), arena));
  }

  // Parses `payload` as one occurrence of the field, as the parser's handler does: a context
  // whose limit ends with the payload, the verify function in its lazy slot.
  bool Parse(const std::string& payload, ParseContext::EagerVerifyFn verify = &ItemVerify,
             int lazy_mode = 0, bool aliasing = false, bool* verify_failed = nullptr) {
    const char* ptr;
    ParseContext ctx(100, aliasing, &ptr, std::string_view(payload));
    ctx.set_lazy_mode(lazy_mode);
    ctx.set_lazy_slot(verify);
    ptr = f._InternalParse(Proto(), arena, ptr, &ctx);
    if (verify_failed != nullptr) *verify_failed = ctx.verify_failed();
    return ptr != nullptr;
  }

  // The field written as field 5.
  std::string Write(bool deterministic = false) const {
    f.ByteSizeLong();  // sizes first, as a serialisation does
    std::vector<uint8_t> buffer(f.ByteSizeLong() + 64);
    io::EpsCopyOutputStream stream(buffer.data(), static_cast<int>(buffer.size()), deterministic);
    uint8_t* const end = f.InternalWrite(&Proto(), 5, buffer.data(), &stream);
    return std::string(reinterpret_cast<char*>(buffer.data()),
                       static_cast<size_t>(end - buffer.data()));
  }
};

std::string Varint(size_t v);

std::string Field5(const std::string& payload) {
  return Bytes({0x2A}) + Varint(payload.size()) + payload;
}

// An item payload of exactly `n` bytes (even, or odd from 5): the id, then counts, one of them
// written over-long when n is odd.
std::string ItemOfSize(size_t n) {
  std::string bytes = Bytes({0x08, 0x07});
  if (n % 2 == 1) bytes += Bytes({0x10, 0x81, 0x00});
  while (bytes.size() < n) bytes += Bytes({0x10, 0x01});
  return bytes;
}

std::string Varint(size_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

TEST_CASE("bytes stay unparsed: flat on an arena up to 512, a cord beyond and on the heap") {
  Arena arena;
  struct Case {
    Arena* arena;
    size_t size;
    bool flat;
  };
  for (const Case& c : {Case{&arena, 512, true}, Case{&arena, 513, false}, Case{nullptr, 10, false},
                        Case{&arena, 0, false}}) {
    CAPTURE(c.size);
    Field field(c.arena);
    const std::string payload(c.size, '\0');
    // Zero bytes are 0 tags: unverifiable, so parse without verification.
    REQUIRE(field.Parse(payload, nullptr));
    CHECK(field.raw() == Raw::kRawUnparsed);
    CHECK(field.f.payload_for_test().IsFlat() == c.flat);
    CHECK(field.f.payload_for_test().IsCord() == (!c.flat && c.size > 0));
    CHECK(field.f.ByteSizeLong() == c.size);
  }
}

TEST_CASE("a read parses once; untouched bytes are written back as they were") {
  // Fields out of order, and an over-long varint: not what the message would write.
  const std::string odd = Bytes({0x10, 0x85, 0x00, 0x08, 0x03});
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    Field field(arena);
    REQUIRE(field.Parse(odd));
    CHECK(field.f.ByteSizeLong() == odd.size());
    CHECK(field.Write() == Field5(odd));
    CHECK(field.Get().id() == 3);
    CHECK(field.Get().count() == 5);
    CHECK(field.f.GetLogicalState() == Logical::kParsedWithBytes);
    CHECK(&field.Get() == &field.Get());
    CHECK(field.Write() == Field5(odd));
    // Deterministic writing re-serializes only when the size stays: here it would not.
    CHECK(field.Write(true) == Field5(odd));
    Field reordered(arena);
    const std::string swapped = Bytes({0x10, 0x05, 0x08, 0x03});
    REQUIRE(reordered.Parse(swapped));
    CHECK(reordered.Write() == Field5(swapped));
    CHECK(reordered.Write(true) == Field5(Bytes({0x08, 0x03, 0x10, 0x05})));
    // Once handed out as ignoring the bytes, the message is what is written.
    field.f.GetIgnoreUnparsedByPrototype(Proto(), arena);
    CHECK(field.f.GetLogicalState() == Logical::kParsedIgnoringBytes);
    CHECK(field.Write() == Field5(Bytes({0x08, 0x03, 0x10, 0x05})));
    delete arena;
  }
}

TEST_CASE("a second occurrence merges into the first") {
  Arena arena;
  Field field(&arena);
  REQUIRE(field.Parse(Bytes({0x08, 0x01, 0x10, 0x02})));
  REQUIRE(field.Parse(Bytes({0x08, 0x09})));
  CHECK(field.f.GetLogicalState() == Logical::kMessageOnly);
  CHECK(field.Get().id() == 9);
  CHECK(field.Get().count() == 2);
}

TEST_CASE("stored bytes that fail to parse fail the occurrence merged into them") {
  // Kept unverified, then a second occurrence: the stored bytes must be parsed now. They used to
  // be dropped silently, leaving a half-read message whose content depended on the storage.
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    Field field(arena);
    REQUIRE(field.Parse(Bytes({0x12, 0x12, 0x61}), nullptr));  // a length past the end
    CHECK(!field.Parse(Bytes({0x08, 0x01}), nullptr));
    CHECK(field.raw() == Raw::kRawParseFailed);
    delete arena;
  }
}

TEST_CASE("bytes that fail to parse stay the written value until a mutable access") {
  // id 1, then field 2 as bytes whose length runs past the end.
  const std::string corrupt = Bytes({0x08, 0x01, 0x12, 0x12, 0x61});
  const std::string more = Bytes({0x10, 0x04});
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    CAPTURE(arena != nullptr);
    Field field(arena);
    REQUIRE(field.Parse(corrupt, nullptr));
    CHECK(field.Get().id() == 1);  // readers see what could be parsed
    CHECK(field.raw() == Raw::kRawParseFailed);
    CHECK(field.f.GetLogicalState() == Logical::kMessageOnly);
    CHECK(field.f.ByteSizeLong() == corrupt.size());
    CHECK(field.Write() == Field5(corrupt));
    CHECK(field.Write(true) == Field5(corrupt));

    Field copy(arena);
    ::new (&copy.f) LazyField(arena, field.f, arena);
    CHECK(copy.Write() == Field5(corrupt));
    Field merged(arena);
    merged.f.MergeFrom(&Proto(), field.f, arena, arena);
    CHECK(merged.Write() == Field5(corrupt));
    // Another occurrence cannot be merged into bytes that do not parse.
    Field again(arena);
    ::new (&again.f) LazyField(arena, field.f, arena);
    again.Get();
    CHECK(!again.Parse(more, nullptr));

    // Merged bytes are appended to the kept ones.
    CHECK(field.f.MergeFromData(&Proto(), std::string_view(more), arena,
                                LazyField::WireVersion::kVersion0));
    CHECK(field.raw() == Raw::kRawParseFailed);
    CHECK(field.Write() == Field5(corrupt + more));

    // A merge that fails keeps the bytes the message was parsed from, and says so.
    Field good(arena);
    REQUIRE(good.Parse(Bytes({0x08, 0x01}), nullptr));
    CHECK(good.Get().id() == 1);
    CHECK(!good.f.MergeFromData(&Proto(), std::string_view("\x12\x12\x61", 3), arena,
                                LazyField::WireVersion::kVersion0));
    CHECK(good.raw() == Raw::kRawParseFailed);
    CHECK(good.Write() == Field5(corrupt));
    // So does one into bytes not yet parsed.
    Field unparsed(arena);
    REQUIRE(unparsed.Parse(Bytes({0x08, 0x01}), nullptr));
    CHECK(!unparsed.f.MergeFromData(&Proto(), std::string_view("\x12\x12\x61", 3), arena,
                                    LazyField::WireVersion::kVersion0));
    CHECK(unparsed.Write() == Field5(corrupt));

    // A mutable access makes the message the value.
    field.f.MutableByPrototype(Proto(), arena);
    CHECK(field.raw() == Raw::kRawParsed);
    CHECK(field.f.payload_for_test().empty());
    delete arena;
  }
}

TEST_CASE("eager modes parse at once") {
  for (const bool aliasing : {false, true}) {
    Field field(nullptr);
    REQUIRE(field.Parse(Bytes({0x08, 0x04}), &ItemVerify, aliasing ? 0 : 1, aliasing));
    CHECK(field.f.GetLogicalState() == Logical::kMessageOnly);
    CHECK(field.Get().id() == 4);
  }
}

TEST_CASE("verification decides whether bytes stay unparsed") {
  const std::string negative_id = Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08});
  {
    // Parseable but not canonical: the message becomes the value and the parse goes on.
    Field field(nullptr);
    bool verify_failed = false;
    CHECK(field.Parse(negative_id, &ItemVerify, 0, false, &verify_failed));
    CHECK(verify_failed);
    CHECK(field.f.GetLogicalState() == Logical::kMessageOnly);
    CHECK(field.Get().id() == INT32_MIN);
  }
  {
    // Not parseable: the occurrence fails.
    Field field(nullptr);
    CHECK(!field.Parse(Bytes({0x0F})));
    CHECK(field.raw() == Raw::kRawParseFailed);
  }
  {
    // Without verification anything is kept; reading it fails quietly.
    Field field(nullptr);
    CHECK(field.Parse(Bytes({0x0F}), &ItemVerify, 2));
    CHECK(field.raw() == Raw::kRawUnparsed);
    field.Get();
    CHECK(field.raw() == Raw::kRawParseFailed);
    // The received bytes, not the empty message, are what is written.
    CHECK(field.Write() == Field5(Bytes({0x0F})));
  }
}

TEST_CASE("clearing keeps a spare message that the next occurrence is parsed into") {
  Arena arena;
  Field field(&arena);
  REQUIRE(field.Parse(Bytes({0x08, 0x01})));
  field.f.Clear();
  CHECK(field.f.GetLogicalState() == Logical::kClearedEmpty);
  REQUIRE(field.Parse(Bytes({0x08, 0x02})));
  CHECK(field.raw() == Raw::kRawUnparsed);
  const TestItem* const message = &field.Get();
  field.f.Clear();
  CHECK(field.f.IsCleared());
  CHECK(field.f.GetLogicalState() == Logical::kClearedWithMessage);
  REQUIRE(field.Parse(Bytes({0x08, 0x03})));
  CHECK(field.f.GetLogicalState() == Logical::kMessageOnly);
  CHECK(&field.Get() == message);
  CHECK(field.Get().id() == 3);
  // A cleared field writes a zero length.
  field.f.Clear();
  CHECK(field.Write() == Field5(""));
}

// A payload of `levels` children, each the only field of its parent. Written back to front
// into one buffer: prepending to a growing string copies quadratically many bytes, which at
// 100,000 levels costs minutes under the sanitizers.
std::string NestedChildren(int levels) {
  const std::string innermost = Bytes({0x08, 0x01});
  std::vector<size_t> sizes = {innermost.size()};  // sizes[i]: a payload of i levels
  for (int i = 0; i < levels; ++i) sizes.push_back(1 + Varint(sizes.back()).size() + sizes.back());
  std::string bytes(sizes.back(), '\0');
  size_t start = bytes.size() - innermost.size();
  bytes.replace(start, innermost.size(), innermost);
  for (int i = 0; i < levels; ++i) {
    const std::string header = Bytes({0x1A}) + Varint(sizes[static_cast<size_t>(i)]);
    start -= header.size();
    bytes.replace(start, header.size(), header);
  }
  return bytes;
}

TEST_CASE("a payload read outside any parse has the default depth budget") {
  // Hostile nesting used to recurse as deep as the bytes went, until the stack overflowed.
  for (int levels : {100, 101, 100000}) {
    CAPTURE(levels);
    Field field(nullptr);
    field.f.OverwriteForTest(Raw::kRawUnparsed, Cord(NestedChildren(levels)), nullptr, nullptr);
    field.Get();
    CHECK((field.raw() == Raw::kRawParseFailed) == (levels > 100));
  }
}

TEST_CASE("two threads reading an unparsed field share one message") {
  for (int round = 0; round < 20; ++round) {
    for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
      Field field(arena);
      REQUIRE(field.Parse(Bytes({0x08, 0x05, 0x1A, 0x02, 0x08, 0x06})));
      const KVTx_MessageLite* seen[2] = {};
      std::thread a([&] { seen[0] = &field.f.GetByPrototype(Proto(), arena); });
      std::thread b([&] { seen[1] = &field.f.GetByPrototype(Proto(), arena); });
      a.join();
      b.join();
      CHECK(seen[0] == seen[1]);
      CHECK(static_cast<const TestItem*>(seen[0])->child().id() == 6);
      CHECK(field.raw() == Raw::kRawParsed);
      delete arena;
    }
  }
}

TEST_CASE("mutation drops the bytes; release empties the field") {
  Arena arena;
  for (Arena* a : {static_cast<Arena*>(nullptr), &arena}) {
    Field field(a);
    REQUIRE(field.Parse(ItemOfSize(600)));
    TestItem* const m = static_cast<TestItem*>(field.f.MutableByPrototype(Proto(), a));
    m->set_id(42);
    CHECK(field.f.GetLogicalState() == Logical::kMessageOnly);
    CHECK(field.f.payload_for_test().empty());
    CHECK(field.f.ByteSizeLong() == m->ByteSizeLong());
    KVTx_MessageLite* released = field.f.ReleaseByPrototype(Proto(), a);
    CHECK(static_cast<TestItem*>(released)->id() == 42);
    CHECK(released->GetArena() == nullptr);  // a heap copy when the field is on an arena
    delete released;
    CHECK(field.f.GetLogicalState() == Logical::kClearedEmpty);
    CHECK(field.f.UnsafeArenaReleaseByPrototype(Proto(), a) == nullptr);
    // A heap message given to an arena field is adopted by the arena.
    auto* given = new TestItem();
    given->set_id(8);
    field.f.SetAllocated(given, a);
    CHECK(field.Get().id() == 8);
  }
}

TEST_CASE("copies keep bytes (unparsed) or copy the message") {
  Arena arena_a, arena_b;
  Field source(&arena_a);
  REQUIRE(source.Parse(Bytes({0x08, 0x01})));
  source.Get();  // parsed with bytes
  for (Arena* to : {&arena_a, &arena_b, static_cast<Arena*>(nullptr)}) {
    Field copy(to);
    ::new (&copy.f) LazyField(to, source.f, &arena_a);
    CHECK(copy.raw() == Raw::kRawUnparsed);
    CHECK(copy.Get().id() == 1);
    if (to == &arena_a) {
      CHECK(copy.f.payload_for_test().word() == source.f.payload_for_test().word());
    }
  }
  source.f.MutableByPrototype(Proto(), &arena_a);
  Field message_copy(nullptr);
  ::new (&message_copy.f) LazyField(nullptr, source.f, &arena_a);
  CHECK(message_copy.f.GetLogicalState() == Logical::kMessageOnly);
  CHECK(message_copy.Get().id() == 1);
  source.f.Clear();
  Field cleared_copy(nullptr);
  ::new (&cleared_copy.f) LazyField(nullptr, source.f, &arena_a);
  CHECK(cleared_copy.f.GetLogicalState() == Logical::kClearedEmpty);
}

TEST_CASE("merging bytes and messages") {
  Arena arena;
  struct Case {
    size_t size;
    bool flat;
  };
  for (const Case& c : {Case{600, false}, Case{100, true}, Case{0, false}}) {
    CAPTURE(c.size);
    Field other(&arena);
    REQUIRE(other.Parse(c.size == 0 ? std::string() : ItemOfSize(c.size), nullptr));
    Field into(&arena);
    Arena other_arena;
    into.f.MergeFrom(&Proto(), other.f, &arena, &other_arena);
    CHECK(into.raw() == Raw::kRawUnparsed);  // even empty bytes make it present
    CHECK(into.f.payload_for_test().IsFlat() == c.flat);
    CHECK(into.f.ByteSizeLong() == c.size);
  }
  // The other field's bytes are merged even when it has parsed them.
  Field other(&arena);
  REQUIRE(other.Parse(Bytes({0x08, 0x02})));
  other.Get();
  Field into(&arena);
  REQUIRE(into.Parse(Bytes({0x10, 0x03})));
  into.f.MergeFrom(&Proto(), other.f, &arena, &arena);
  CHECK(into.Get().id() == 2);
  CHECK(into.Get().count() == 3);
  // A message merged into a cleared field may stay serialized.
  Field lazy(&arena);
  TestItem item;
  item.set_id(11);
  lazy.f.MergeFromMessage(item, &arena, LazyField::MergeFromDestination::kPayload);
  CHECK(lazy.raw() == Raw::kRawUnparsed);
  CHECK(lazy.Get().id() == 11);
  Field eager(&arena);
  eager.f.MergeFromMessage(item, &arena, LazyField::MergeFromDestination::kMessage);
  CHECK(eager.f.GetLogicalState() == Logical::kMessageOnly);
  // Bytes into an unparsed field without a prototype are appended as they are.
  Field appended(nullptr);
  REQUIRE(appended.Parse(Bytes({0x08, 0x01})));
  CHECK(appended.f.MergeFromData(nullptr, std::string_view("\x10\x04", 2), nullptr,
                                 LazyField::WireVersion::kVersion0));
  CHECK(appended.raw() == Raw::kRawUnparsed);
  CHECK(appended.Get().count() == 4);
}

TEST_CASE("swapping across arenas leaves each field's objects on its own arena") {
  Arena arena;
  for (const bool a_on_arena : {true, false}) {
    Field a(a_on_arena ? &arena : nullptr);
    Field b(a_on_arena ? nullptr : &arena);
    REQUIRE(a.Parse(Bytes({0x08, 0x01})));
    REQUIRE(b.Parse(ItemOfSize(700)));
    b.f.MutableByPrototype(Proto(), b.arena);
    LazyField::Swap(&a.f, a.arena, &b.f, b.arena);
    CHECK(a.f.GetLogicalState() == Logical::kMessageOnly);
    CHECK(a.Get().id() == 7);
    CHECK(b.raw() == Raw::kRawUnparsed);
    CHECK(b.Get().id() == 1);
  }
  Arena other;
  Field a(&arena), b(&other);
  REQUIRE(a.Parse(Bytes({0x08, 0x05})));
  LazyField::Swap(&a.f, &arena, &b.f, &other);
  CHECK(b.Get().id() == 5);
  CHECK(b.Get().GetArena() == &other);
}

TEST_CASE("initialization and space") {
  Field field(nullptr);
  CHECK(field.f.IsInitialized(&Proto(), nullptr));
  const char* ptr;
  const std::string payload = Bytes({0x08, 0x01});
  ParseContext ctx(100, false, &ptr, std::string_view(payload));
  ctx.set_lazy_flag(true);  // inside a payload that may lack required fields
  ctx.set_lazy_slot(&ItemVerify);
  REQUIRE(field.f._InternalParse(Proto(), nullptr, ptr, &ctx) != nullptr);
  CHECK(field.raw() == Raw::kRawUnparsedMaybeUninitialized);
  CHECK(field.f.MaybeUninitialized());
  CHECK(!field.f.IsInitialized(&Proto(), nullptr));
  CHECK(field.f.SpaceUsedExcludingSelfLong() >= sizeof(Cord));
  field.Get();
  CHECK(field.raw() == Raw::kRawParsedMaybeUninitialized);
  CHECK(field.f.SpaceUsedExcludingSelfLong() > sizeof(Cord) + sizeof(TestItem) - 1);
  Cord written;
  field.f.WriteToCordForTest(&written);
  CHECK(std::string(written) == payload);
}

}  // namespace kvt_messages_lazy_field_test
}  // namespace internal
}  // namespace KVTx_proto2
