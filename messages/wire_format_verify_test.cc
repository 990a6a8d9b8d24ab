/*
 * Feeds hand-built wire bytes to the eager-verify functions and compares what they return and what
 * they leave in the context. Small wrapper functions pair a policy set with WireFormatVerifyBody;
 * Run calls a verifier directly on flat bytes, while VerifyThroughSlot goes through
 * WireFormatVerify and the lazy slot, which is how string views and cords are compared. The
 * extension and MessageSet cases also depend on process-wide registrations, so they call
 * RegisterVerifiedExtensions before verifying. Inputs are spelled as raw tags, where a tag is the
 * field number times 8 plus the wire type: 0x08 is field 1 as a varint, 0x0A field 1
 * length-delimited, 0x0B and 0x0C the start and end of group 1.
 */
#include "corelib/strings/cord.h"
#include "messages/extension_set.h"
#include "messages/message_set.h"
#include "messages/test_extendable_for_test.h"
#include "messages/test_messages_for_test.h"
#include "messages/wire_format_lite.h"
#include "messages/wire_format_verify.h"

#include <doctest/doctest.h>

#include <climits>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace internal {
namespace {

using kvt_test::Bytes;

// What one verification of flat bytes found.
struct Outcome {
  // True when the verifier returned a position. It does not say that the position is the end of
  // the input, so a body stopped by a terminating tag also counts as ok.
  bool ok;
  bool verify_failed;
  bool missing_required;
  // The terminating tag less one, so a 0 tag wraps to UINT32_MAX and an end-group tag of 12 is
  // stored as 11.
  uint32_t end_tag_minus_one;
};

// Each call builds a fresh context, so flags and the recursion budget never carry over from one
// case to the next. Verify is a template parameter so that both plain functions and capturing
// lambdas fit.
template <typename Verify>
Outcome Run(const std::string& bytes, const Verify& verify, int depth = 100) {
  const char* ptr;
  // The constructor sets ptr, and verification has to start from that pointer rather than from
  // bytes.data().
  ParseContext ctx(depth, false, &ptr, std::string_view(bytes));
  const char* const end = verify(ptr, &ctx);
  return {end != nullptr, ctx.verify_failed(), ctx.missing_required(), ctx.end_tag_minus_one()};
}

const char* Simple(const char* p, ParseContext* c) {
  return VerifySimple(p, c);
}
const char* AlwaysInt32(const char* p, ParseContext* c) {
  return VerifySimpleAlwaysCheckInt32(p, c);
}

// Fields 1 and 2 required.
const char* RequiredOneTwo(const char* p, ParseContext* c) {
  // Full tags, not field numbers: 1 * 8 + 0 = 8 and 2 * 8 + 0 = 16. They must ascend and agree
  // with bits 1 and 2 of the mask passed below.
  static const uint32_t kTags[] = {8, 16};
  return WireFormatVerifyBody(
      p, c, VerifyInt32NoOp{}, VerifyLengthDelimitedNoOp{},
      VerifyRequiredFilteredLookupImpl<VerifyClosedEnumNoOp>{{}, (1u << 1) | (1u << 2), kTags, 2});
}

// Field 3 is int32 (bit 3), and field 100 through the lookup.
const char* Int32Fields(const char* p, ParseContext* c) {
  // Numbers above 64 have no bit in the mask, so they are listed here, in ascending order. 70
  // gives the lookup an entry to pass before it reaches 100.
  static const uint32_t kNumbers[] = {70, 100};
  return WireFormatVerifyBody(p, c, VerifyInt32FilteredLookup{1u << 3, kNumbers, 2},
                              VerifyLengthDelimitedNoOp{}, VerifyRequiredNoOp{});
}

TEST_CASE("syntax, over-long tags and int32 encodings") {
  struct Case {
    const char* what;
    std::string bytes;
    const char* (*verify)(const char*, ParseContext*);
    bool ok;
    bool verify_failed;
  };
  // Field 1, then a five-byte varint: 8 << 28 is 0x80000000, the lowest int32 without its sign
  // extension. As an unsigned value it is well formed, so only an int32 policy rejects it.
  const std::string negative_int32 = Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08});
  // ok and verify_failed are separate columns because malformed bytes only return null, while
  // non-canonical ones also set the flag. The over-long tag 88 00 decodes to 0 * 128 + 8 = 8.
  // Field 100 has tag 800, written A0 06 because 32 + 6 * 128 = 800; A8 06 is 808, field 101. In
  // the mismatched group, 0x0B opens field 1 and 0x14 (20 = 2 * 8 + 4) closes field 2.
  const Case cases[] = {
      {"empty", "", Simple, true, false},
      {"every wire type", Bytes({0x08, 0x96, 0x01, 0x11, 1,    2,    3,    4,    5, 6, 7, 8, 0x1A,
                                 2,    'h',  'i',  0x23, 0x08, 0x01, 0x24, 0x2D, 1, 2, 3, 4}),
       Simple, true, false},
      {"int32 without sign extension, checked", negative_int32, AlwaysInt32, false, true},
      {"int32 without sign extension, unchecked", negative_int32, Simple, true, false},
      {"sign-extended int32",
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), AlwaysInt32, true,
       false},
      {"over-long tag", Bytes({0x88, 0x00, 0x01}), Simple, false, true},
      {"over-long tag, decoded for a required policy", Bytes({0x88, 0x00, 0x01}), RequiredOneTwo,
       true, false},
      {"five-byte tag adding no bits", Bytes({0x88, 0x80, 0x80, 0x80, 0x00, 0x01}), Simple, false,
       true},
      // The zero bytes past the input are not part of it: a cut tag is malformed, not long.
      {"a tag cut by the end", Bytes({0x08, 0x01, 0x88}), Simple, false, false},
      {"field number 0", Bytes({0x02, 0x00}), Simple, false, false},
      {"wire type 6", Bytes({0x0E}), Simple, false, false},
      {"wire type 7", Bytes({0x0F}), Simple, false, false},
      {"eleven-byte varint",
       Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), Simple,
       false, false},
      {"length past the end", Bytes({0x0A, 0x05, 'a'}), Simple, false, false},
      {"fixed64 past the end", Bytes({0x09, 1, 2}), Simple, false, false},
      {"group closed by another field", Bytes({0x0B, 0x08, 0x01, 0x14}), Simple, false, false},
      {"group never closed", Bytes({0x0B, 0x08, 0x01}), Simple, false, false},
      {"int32 field 3", Bytes({0x18, 0x80, 0x80, 0x80, 0x80, 0x08}), Int32Fields, false, true},
      {"field 4 is not int32", Bytes({0x20, 0x80, 0x80, 0x80, 0x80, 0x08}), Int32Fields, true,
       false},
      {"int32 field 100", Bytes({0xA0, 0x06, 0x80, 0x80, 0x80, 0x80, 0x08}), Int32Fields, false,
       true},
      {"field 101 is not int32", Bytes({0xA8, 0x06, 0x80, 0x80, 0x80, 0x80, 0x08}), Int32Fields,
       true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const Outcome o = Run(c.bytes, c.verify);
    CHECK(o.ok == c.ok);
    CHECK(o.verify_failed == c.verify_failed);
  }
}

TEST_CASE("terminating tags end the body") {
  // A 0 tag: the position after it, recorded as all ones.
  Outcome o = Run(Bytes({0x08, 0x01, 0x00, 0x08}), Simple);
  // The last byte, 0x08, is a tag without a value and would fail if it were read, so ok also shows
  // that reading stopped at the 0.
  CHECK(o.ok);
  CHECK(o.end_tag_minus_one == UINT32_MAX);
  // An end-group tag at the top: recorded as the tag minus one.
  o = Run(Bytes({0x0C}), Simple);
  CHECK(o.ok);
  CHECK(o.end_tag_minus_one == 11);
}

TEST_CASE("required fields are tracked, not failed") {
  Outcome o = Run("", RequiredOneTwo);
  CHECK(o.ok);
  // An empty range still reaches the check at its end, with both required bits left.
  CHECK(o.missing_required);
  o = Run(Bytes({0x08, 0x01}), RequiredOneTwo);
  CHECK(o.ok);
  CHECK(o.missing_required);
  o = Run(Bytes({0x10, 0x01, 0x08, 0x01}), RequiredOneTwo);
  // Field 2 comes before field 1 here: the order of arrival does not matter, only that both bits
  // are consumed.
  CHECK(!o.missing_required);
  // The terminating tag skips the check at the end of the range; so does a read past the input.
  o = Run(Bytes({0x00}), RequiredOneTwo);
  CHECK(!o.missing_required);
  o = Run(Bytes({0x10, 0x01, 0x18}), RequiredOneTwo);
  // 0x18 is the tag of field 3 with no value behind it, so the body fails before it gets to the
  // required check, although field 1 was never seen.
  CHECK(!o.ok);
  CHECK(!o.missing_required);

  // Any number, through a writable array that the body reorders.
  uint32_t tags[] = {8, 800, 16};
  // Captures the array by reference and hands the body pointers into it, so the removals stay
  // visible after the run. A second run would start from the altered array, so refill it before
  // reusing this lambda.
  const auto always = [&](const char* p, ParseContext* c) {
    return WireFormatVerifyBody(
        p, c, VerifyInt32NoOp{}, VerifyLengthDelimitedNoOp{},
        VerifyRequiredAlwaysLookupImpl<VerifyClosedEnumNoOp>{{}, tags, tags + 3});
  };
  o = Run(Bytes({0x80, 0x32, 0x01, 0x08, 0x01}), always);  // fields 100 and 1
  CHECK(o.missing_required);
  CHECK(tags[0] == 16);  // field 1's slot took the last entry

  const VerifyRequiredFilteredLookupImpl<VerifyClosedEnumNoOp> lookup{{}, ~uint64_t{0}, tags, 0};
  // 65 mod 64 is 1, so field 65 would share a bit with field 1. The answer is all ones because its
  // tag is not listed; with a count of 0, nothing is.
  CHECK(lookup.RequiredTagToMask(65 << 3) == ~uint64_t{0});
  static const uint32_t kTwo[] = {8, 16};
  // 6 is bits 1 and 2, matching the tags 8 and 16.
  const VerifyRequiredFilteredLookupImpl<VerifyClosedEnumNoOp> two{{}, 6, kTwo, 2};
  // 16 / 8 is field 2, and 1 << 2 is 4.
  CHECK(two.RequiredTagToMask(16) == 4);
  CHECK(two.RequiredTagToMask(24) == ~uint64_t{0});  // not required
  CHECK(two.RequiredTagToMask(17) == ~uint64_t{0});  // the same field, another wire type
}

// Field 1 is a message of the same type, checked all the way down.
const char* Nested(const char* p, ParseContext* c) {
  // Tag 10 is field 1 with wire type 2. Field 1 as a varint has tag 8 and does not match, so it is
  // checked as an ordinary value and ends the nesting.
  return WireFormatVerifyBody(p, c, VerifyInt32NoOp{}, VerifyLengthDelimitedOneTag{10, &Nested},
                              VerifyRequiredNoOp{});
}

// Field 1 is a group of the same type.
const char* NestedGroup(const char* p, ParseContext* c) {
  // 11 is the start-group tag (1 * 8 + 3); the end-group tag 12 would never be looked up as a
  // field to descend into.
  static const VerifyLengthDelimitedEntry kEntries[] = {{11, &NestedGroup}};
  return WireFormatVerifyBody(p, c, VerifyInt32NoOp{}, VerifyLengthDelimitedSubMessage{kEntries, 1},
                              VerifyRequiredNoOp{});
}

// Wraps inner in field 1 the given number of times, from the inside out. Each level adds two
// bytes, the tag and a single length byte: one level around 08 01 gives 0A 02 08 01.
std::string NestedBytes(int levels, const std::string& inner) {
  std::string bytes = inner;
  for (int i = 0; i < levels; ++i) {
    bytes = Bytes({0x0A, static_cast<int>(bytes.size())}) + bytes;
  }
  return bytes;
}

TEST_CASE("descents spend the recursion budget: exactly the budget's levels pass") {
  CHECK(Run(NestedBytes(5, Bytes({0x08, 0x01})), Nested, 5).ok);
  // Same bytes with one more wrapper: the sixth descent finds the budget of 5 spent.
  CHECK(!Run(NestedBytes(6, Bytes({0x08, 0x01})), Nested, 5).ok);
  // Without a function the payload is only skipped and costs nothing.
  CHECK(Run(NestedBytes(6, ""), Simple, 5).ok);
  // A payload must end at its length, not on a terminating tag.
  CHECK(!Run(Bytes({0x0A, 0x02, 0x00, 0x00}), Nested).ok);
  // Four start tags, the varint field, then four end tags. Groups draw on the same kind of budget
  // as nested messages, so a depth of 4 passes and 3 fails.
  std::string groups = Bytes({0x08, 0x01});
  for (int i = 0; i < 4; ++i) groups = Bytes({0x0B}) + groups + Bytes({0x0C});
  CHECK(Run(groups, NestedGroup, 4).ok);
  CHECK(!Run(groups, NestedGroup, 3).ok);
  // The negative int32 deep inside is found through the descents.
  const std::string deep_negative = NestedBytes(3, Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08}));
  // The int32 policy belongs to this body alone. Payloads of tag 10 go to Nested, which carries
  // VerifyInt32NoOp, so varints inside them are not checked as int32.
  const auto deep_int32 = [](const char* p, ParseContext* c) {
    return WireFormatVerifyBody(p, c, VerifyInt32Always{}, VerifyLengthDelimitedOneTag{10, &Nested},
                                VerifyRequiredNoOp{});
  };
  CHECK(Run(deep_negative, Nested).ok);
  CHECK(!Run(Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08}), deep_int32).ok);
}

TEST_CASE("packed and string payload verifiers") {
  struct Case {
    const char* what;
    std::string bytes;
    const char* (*verify)(const char*, ParseContext*);
    bool ok;
  };
  // Payloads have no tags; the verifier sees values from the first byte. The valid varints are 1,
  // 150 (96 01) and the five-byte 0xFFFFFFFF. In the bad string, c3 announces a two-byte character
  // but is followed by the letter l, which is no continuation byte.
  const Case cases[] = {
      {"6 bytes as fixed32", std::string(6, 'x'), VerifyPackedFixed32, false},
      {"8 bytes as fixed32", std::string(8, 'x'), VerifyPackedFixed32, true},
      {"12 bytes as fixed64", std::string(12, 'x'), VerifyPackedFixed64, false},
      {"16 bytes as fixed64", std::string(16, 'x'), VerifyPackedFixed64, true},
      {"varints", Bytes({0x01, 0x96, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), VerifyPackedVarintOther,
       true},
      {"a cut varint", Bytes({0x01, 0x96}), VerifyPackedVarintOther, false},
      {"an unextended int32", Bytes({0x80, 0x80, 0x80, 0x80, 0x08}), VerifyPackedVarintInt32,
       false},
      {"the same as another type", Bytes({0x80, 0x80, 0x80, 0x80, 0x08}), VerifyPackedVarintOther,
       true},
      {"UTF-8", "h\xc3\xa9llo", VerifyUtf8String, true},
      {"not UTF-8", "h\xc3llo", VerifyUtf8String, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(Run(c.bytes, c.verify).ok == c.ok);
  }
}

// Runs WireFormatVerify with `fn` in the lazy slot of a fresh context.
template <typename Data>
std::pair<WireFormatVerifyResult, Outcome> VerifyThroughSlot(const Data& data, EagerVerifyFn fn,
                                                             bool check_required = true) {
  // Filled in by the context and not used here: this context covers empty input, and the bytes
  // under test reach WireFormatVerify as data.
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view());
  ctx.set_check_required(check_required);
  // Needed before each WireFormatVerify call, since the slot must not be null going in and is
  // cleared coming out.
  ctx.set_lazy_slot(fn);
  const WireFormatVerifyResult r = WireFormatVerify(data, &ctx);
  // The second pair of parentheses makes doctest see one bool instead of splitting the comparison
  // and trying to print a function pointer.
  CHECK((ctx.lazy_slot() == nullptr));
  // ok is a fixed true here; whether the bytes verified is in the first member of the pair.
  return {r, Outcome{true, ctx.verify_failed(), ctx.missing_required(), ctx.end_tag_minus_one()}};
}

TEST_CASE("verifying a separate buffer reports into the calling context") {
  auto [r, o] = VerifyThroughSlot(std::string_view("\x08\x01"), &RequiredOneTwo);
  CHECK(r.verified);
  // Field 2 is absent. The bytes still count as verified, because a missing field is reported
  // separately.
  CHECK(r.missing_required);
  CHECK(o.missing_required);
  // A context that does not check required fields is not told.
  std::tie(r, o) = VerifyThroughSlot(std::string_view("\x08\x01"), &RequiredOneTwo, false);
  // The result reports the missing field regardless of the setting; only carrying it into the
  // calling context depends on check_required.
  CHECK(r.missing_required);
  CHECK(!o.missing_required);
  // Non-canonical bytes fail and say so.
  const std::string negative = Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08});
  std::tie(r, o) = VerifyThroughSlot(std::string_view(negative), &AlwaysInt32);
  CHECK(!r.verified);
  CHECK(o.verify_failed);
  // A 0 tag ends the bytes early: not verified.
  std::tie(r, o) = VerifyThroughSlot(std::string_view("\x08\x01\x00", 3), &Simple);
  // Simple itself returns a position for these bytes, but WireFormatVerify also demands that it be
  // the end of the data. The explicit length 3 keeps the 0 byte in the view, where a plain literal
  // would stop before it.
  CHECK(!r.verified);
}

TEST_CASE("a cord spread over chunks verifies as the same bytes in one piece") {
  // Nested messages whose lengths and values straddle the chunk boundaries.
  std::string bytes;
  // Each repeat is 8 bytes: field 1 holding 150, then field 2 holding abc. Chunks of 7 therefore
  // shift against the repeats, and different parts of a field land on a boundary.
  for (int i = 0; i < 40; ++i) bytes += Bytes({0x08, 0x96, 0x01, 0x12, 0x03, 'a', 'b', 'c'});
  bytes = NestedBytes(3, bytes);
  // The full size gives a cord of one piece as a baseline; 1 splits every multi-byte value and
  // every tag from its length.
  for (size_t cut : {bytes.size(), size_t{1}, size_t{7}, size_t{100}}) {
    for (const bool corrupt : {false, true}) {
      std::string data = bytes;
      if (corrupt) {
        // A field tag in the middle becomes wire type 7.
        const size_t at = data.find("\x08\x96", data.size() / 2);
        REQUIRE(at != std::string::npos);
        // 0x0F keeps field number 1 but has wire type 7, which no body accepts. Only one byte
        // changes, so lengths and chunk positions stay the same.
        data[at] = '\x0F';
      }
      KVTx_corex::Cord cord;
      for (size_t pos = 0; pos < data.size(); pos += cut) {
        // Built 64 bytes longer than its share and then trimmed, so what is appended is exactly
        // the bytes of data from pos.
        KVTx_corex::Cord piece(data.substr(pos, cut) + std::string(64, '-'));
        piece.RemoveSuffix(64);
        cord.Append(piece);
      }
      CAPTURE(cut);
      CAPTURE(corrupt);
      const WireFormatVerifyResult flat = VerifyThroughSlot(std::string_view(data), &Nested).first;
      const WireFormatVerifyResult chunked = VerifyThroughSlot(cord, &Nested).first;
      CHECK(flat.verified == !corrupt);
      // The flat result is first checked against the expectation, then serves as the reference for
      // the cord.
      CHECK(chunked.verified == flat.verified);
    }
  }
}

// ----- Extensions and MessageSet bodies

const char* ItemVerify(const char* p, ParseContext* c) {
  return AlwaysInt32(p, c);
}

void RegisterVerifiedExtensions() {
  // The static initializer runs once per process, so both test cases can call this in any order,
  // or alone, without registering a number twice.
  static const bool registered = [] {
    const KVTx_MessageLite* e = &kvt_test::TestExtendable::default_instance();
    ExtensionSet::RegisterMessageExtension(e, 501, WireFormatLite::TYPE_MESSAGE, false, false,
                                           &kvt_test::TestItem::default_instance(), &ItemVerify,
                                           kLazy);
    // Registered without a function, so that a known extension whose payload is only skipped can
    // be told from an unknown one.
    ExtensionSet::RegisterMessageExtension(e, 502, WireFormatLite::TYPE_MESSAGE, false, false,
                                           &kvt_test::TestItem::default_instance(), nullptr,
                                           kUndefined);
    const KVTx_MessageLite* set = &bridge::MessageSet::default_instance();
    // Lookups go by extendee and number together, so this entry serves MessageSet and not
    // TestExtendable.
    ExtensionSet::RegisterMessageExtension(set, 1501, WireFormatLite::TYPE_MESSAGE, false, false,
                                           &kvt_test::TestItem::default_instance(), &ItemVerify,
                                           kLazy);
    return true;
  }();
  (void)registered;
}

TEST_CASE("extension ranges descend through registered functions") {
  RegisterVerifiedExtensions();
  static const VerifyExtensionRange kRanges[] = {{500, 600}};
  static const VerifyLengthDelimitedEntry kEntries[] = {{34, &AlwaysInt32}};  // field 4
  const auto with_table = [](const char* p, ParseContext* c) {
    const VerifyLengthDelimitedExtension<true> policy{
        kEntries, 1, kRanges, 1, &kvt_test::TestExtendable::default_instance()};
    return WireFormatVerifyBody(p, c, VerifyInt32NoOp{}, policy, VerifyRequiredNoOp{});
  };
  // Receives the same entries as with_table, but kWithTable is false and they are not consulted,
  // which is why field 4 passes here.
  const auto ranges_only = [](const char* p, ParseContext* c) {
    const VerifyLengthDelimitedExtension<false> policy{
        kEntries, 1, kRanges, 1, &kvt_test::TestExtendable::default_instance()};
    return WireFormatVerifyBody(p, c, VerifyInt32NoOp{}, policy, VerifyRequiredNoOp{});
  };
  const std::string negative = Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08});
  // Encodes the tag as a varint, low seven bits first, with the high bit set while more follow.
  // For 501 the tag is 501 * 8 + 2 = 4010, written AA 1F (42 + 31 * 128). The payload is always
  // the unextended int32.
  const auto field = [&](int number) {
    std::string tag;
    for (uint32_t t = static_cast<uint32_t>(number) * 8 + 2; t != 0; t >>= 7) {
      tag.push_back(static_cast<char>((t & 0x7F) | (t > 0x7F ? 0x80 : 0)));
    }
    return tag + static_cast<char>(negative.size()) + negative;
  };
  // Since the payload is always bad for AlwaysInt32, false means that a function was found and
  // run, and true that the payload was merely skipped.
  struct Case {
    int number;
    bool table_ok;
    bool ranges_ok;
  };
  // 501: registered with a function; 502: registered without; 503: not registered; 4: in the
  // table only.
  for (const Case& c : {Case{501, false, false}, Case{502, true, true}, Case{503, true, true},
                        Case{4, false, true}}) {
    CAPTURE(c.number);
    CHECK(Run(field(c.number), with_table).ok == c.table_ok);
    CHECK(Run(field(c.number), ranges_only).ok == c.ranges_ok);
  }
  CHECK((FindDescriptorPoolExtensionLazyEagerVerifyFn(nullptr, nullptr, 501) == nullptr));
}

const char* MessageSetVerify(const char* p, ParseContext* c) {
  return WireFormatVerifyMessageSet(&bridge::MessageSet::default_instance(), p, c);
}

TEST_CASE("MessageSet items verify their payloads by type id, before or after it") {
  RegisterVerifiedExtensions();
  const std::string good = Bytes({0x08, 0x05});
  const std::string bad = Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08});
  // Type id 1501 is "DD 0B" as a varint.
  const auto type_id = [](int id) { return Bytes({0x10, (id & 0x7F) | 0x80, id >> 7}); };
  // Field 3 of the item, length-delimited, with the length in a single byte; these payloads are 2
  // and 6 bytes long.
  const auto payload = [](const std::string& p) {
    return Bytes({0x1A, static_cast<int>(p.size())}) + p;
  };
  const auto item = [](const std::string& inside) {
    return Bytes({0x0B}) + inside + Bytes({0x0C});
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  // The order of type id and payload matters because a payload that comes first has to be kept
  // until its id is known; both orders must give the same verdict. Without an id, or with an
  // unregistered one, nothing can be looked up, so even the bad payload passes. The oversized
  // length FF FF FF 07 is 16777215 and arrives before any id, so it takes the copying path and
  // must fail when the input runs out.
  const Case cases[] = {
      {"type id first", item(type_id(1501) + payload(good)), true},
      {"payload first", item(payload(good) + type_id(1501)), true},
      {"bad payload, type id first", item(type_id(1501) + payload(bad)), false},
      {"bad payload, payload first", item(payload(bad) + type_id(1501)), false},
      {"unregistered type id", item(type_id(1600) + payload(bad)), true},
      {"payload without a type id", item(payload(bad)), true},
      {"two items and an extension field between",
       item(type_id(1501) + payload(good)) + Bytes({0x28, 0x01}) +
           item(payload(good) + type_id(1501)),
       true},
      {"an item without its end", Bytes({0x0B}) + type_id(1501) + payload(good), false},
      {"a payload longer than the input", item(Bytes({0x1A, 0xFF, 0xFF, 0xFF, 0x07}) + good),
       false},
      {"negative int32 extension field", Bytes({0x28, 0x80, 0x80, 0x80, 0x80, 0x08}), false},
      {"an end group at the top", Bytes({0x14}), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(Run(c.bytes, MessageSetVerify).ok == c.ok);
  }
  // ok alone cannot tell a non-canonical value from malformed bytes; the flag shows that the int32
  // check caused the failure.
  CHECK(Run(Bytes({0x28, 0x80, 0x80, 0x80, 0x80, 0x08}), MessageSetVerify).verify_failed);
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_proto2
