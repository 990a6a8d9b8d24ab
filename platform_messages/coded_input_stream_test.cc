/*
 * Checks a coded input stream against hand-built wire bytes: the values it decodes, the errors it
 * raises and the place it stops at. The input comes from Repeat and Bytes, is held in a
 * std::string and is read through a stream built over it. Raised errors pass through FailureOf,
 * which turns them into a code and a text that can be compared. Streams keep state between calls
 * (position, limit, last tag, nesting depth), so the order of reads inside a test matters.
 */
#include "platform_messages/coded_input_stream.h"
#include "platform_messages/test_bytes_for_test.h"

#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

namespace {

using zrc_test::Bytes;

// A count of zero or less gives an empty string. A piece given as a literal ends at its first NUL,
// so "\x00" would add nothing.
std::string Repeat(std::string_view piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// The error code a read raises, with its text; 0 when it raises nothing.
struct Failure {
  int32_t code = 0;
  std::string text;
};
// Also checks the name and domain of what was raised, and that the reason sits in the error's user
// info exactly when it is not empty. An exception of another type is not caught and fails the
// calling test.
Failure FailureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ZRCStreamException& e) {
    CHECK(e.name() == ZRCCodedInputStreamException);
    CHECK(e.error().domain() == ZRCCodedInputStreamErrorDomain);
    const platform::foundation::Value* reason = e.error().userInfoValue(ZRCErrorReasonKey);
    if (e.reason().empty()) {
      CHECK(reason == nullptr);
    } else {
      // REQUIRE ends the test here, since the next line dereferences the pointer.
      REQUIRE(reason != nullptr);
      CHECK(*reason->getIf<std::string>() == e.reason());
    }
    return {e.code(), e.reason()};
  }
  return {};
}

TEST_CASE("malformed input ends in the error code and text of its fault") {
  using Stream = KVTx_ZRCCodedInputStream;
  const struct {
    const char* what;
    std::string bytes;
    std::function<void(Stream&)> read;
    int32_t code;
    const char* text;
  } cases[] = {
      {"ten continuation bytes, more data after", Repeat("\xFF", 10) + Bytes({0x01, 0x01}),
       [](Stream& s) { s.readUInt64(); }, -105, "Invalid VarInt64"},
      {"nine continuation bytes and the end", Repeat("\xFF", 9), [](Stream& s) { s.readUInt64(); },
       -100, ""},
      {"wire type 7", Bytes({0x07}), [](Stream& s) { s.readTag(); }, -103,
       "Invalid wireformat in tag."},
      {"wire type 6", Bytes({0x0E}), [](Stream& s) { s.readTag(); }, -103,
       "Invalid wireformat in tag."},
      {"field number 0", Bytes({0x00}), [](Stream& s) { s.readTag(); }, -103,
       "A zero field number on the wire is invalid."},
      {"field number 0, length-delimited", Bytes({0x02}), [](Stream& s) { s.readTag(); }, -103,
       "A zero field number on the wire is invalid."},
      {"length 2^31 inside a limit", Bytes({0x80, 0x80, 0x80, 0x80, 0x08, 1, 2, 3}),
       [](Stream& s) {
         // The length takes five bytes and decodes to 8 << 28 = 2^31, which leaves one byte under
         // the limit of 6. The length also exceeds the data itself, and the expected code is the
         // one for data running out, -100, not the -101 of a read stopped by a limit.
         s.pushLimit(6);
         s.readBytes();
       },
       -100, ""},
      {"truncated fixed64", Bytes({1, 2, 3}), [](Stream& s) { s.readFixed64(); }, -100, ""},
      {"string past the data", Bytes({0x05, 'a', 'b'}), [](Stream& s) { s.readString(); }, -100,
       ""},
      {"ill-formed UTF-8", Bytes({0x02, 0xC3, 0x28}), [](Stream& s) { s.readString(); }, -104, ""},
      {"limit past the current one", Bytes({1, 2, 3}), [](Stream& s) { s.pushLimit(4); }, -102, ""},
      {"negative limit widened", Bytes({1, 2, 3}),
       [](Stream& s) {
         // Moves the position to 1 first: 1 + (2^64 - 1) wraps to 0, so a limit check on the plain
         // sum would accept this value.
         s.readUInt32();
         s.pushLimit(static_cast<uint64_t>(int64_t{-1}));
       },
       -102, ""},
      {"stray end group in a skipped group", Bytes({0x0B, 0x08, 0x01, 0x14, 0x0C}),
       [](Stream& s) { s.skipField(s.readTag()); }, -103, "Unexpected tag read"},
      {"stray end group in a group read as bytes", Bytes({0x0B, 0x08, 0x01, 0x14, 0x0C}),
       [](Stream& s) {
         // The start tag must be consumed before the call, which takes the group's field number
         // instead. 0x0B opens field 1 and 0x14 closes field 2, so the end tag does not match the
         // open group.
         s.readTag();
         ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(s.state(), 1);
       },
       -103, "Unmatched end group"},
      {"group cut off by the end", Bytes({0x0B, 0x08, 0x01}),
       [](Stream& s) { s.skipField(s.readTag()); }, -103, "Unexpected tag read"},
      {"group cut off, read as bytes", Bytes({0x0B, 0x08, 0x01}),
       [](Stream& s) {
         s.readTag();
         ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(s.state(), 1);
       },
       -103, "Unexpected tag read"},
      {"101 nested groups read as bytes", Repeat("\x0B", 101) + Repeat("\x0C", 101),
       [](Stream& s) {
         // One level more than the deepest nesting the next test accepts.
         s.readTag();
         ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(s.state(), 1);
       },
       -106, ""},
      {"200 nested groups skipped", Repeat("\x0B", 200) + Repeat("\x0C", 200),
       [](Stream& s) { s.skipField(s.readTag()); }, -106, ""},
      {"skipped groups inside a skipped message", Repeat("\x0B", 150),
       [](Stream& s) { s.skipMessage(); }, -106, ""},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    // The stream reads c.bytes in place, so the string has to outlive it; a new stream per case
    // keeps position and limits from carrying over.
    Stream stream(c.bytes);
    const Failure failure = FailureOf([&] { c.read(stream); });
    CHECK(failure.code == c.code);
    CHECK(failure.text == c.text);
  }
}

TEST_CASE("nesting up to 100 levels is read, skipped and taken as bytes") {
  // The trailing field 1 = 5 shows that reading stops right after the last end tag: one byte too
  // many or too few would spoil the next tag.
  const std::string groups = Repeat("\x0B", 100) + Repeat("\x0C", 100) + "\x08\x05";
  {
    KVTx_ZRCCodedInputStream stream(groups);
    CHECK(stream.skipField(stream.readTag()));
    // The depth must return to zero, or groups already closed would count against the nesting
    // limit of later ones.
    CHECK(stream.state()->recursionDepth == 0);
    CHECK(stream.readTag() == 0x08);
    CHECK(stream.readInt32() == 5);
  }
  {
    KVTx_ZRCCodedInputStream stream(groups);
    stream.readTag();
    ZRCRef<ZRCBytes> contents =
        ZRCCodedInputStreamReadRetainedBytesToEndGroupNoCopy(stream.state(), 1);
    // Everything after the start tag, the closing end tag included, viewed in place.
    CHECK(contents->view() == groups.substr(1, 199));
    CHECK(contents->bytes() == reinterpret_cast<const uint8_t*>(groups.data()) + 1);
    CHECK(stream.readTag() == 0x08);
  }
}

TEST_CASE("numbers decode by their wire encoding") {
  using Stream = KVTx_ZRCCodedInputStream;
  // Nine bytes carry 63 bits and the tenth adds the last one, so all 64 bits are set.
  const std::string minusOne = Repeat("\xFF", 9) + "\x01";
  const std::string aboveUInt32 = Bytes({0x85, 0x80, 0x80, 0x80, 0x10});  // 2^32 + 5
  CHECK(Stream(minusOne).readUInt64() == std::numeric_limits<uint64_t>::max());
  CHECK(Stream(minusOne).readInt32() == -1);
  CHECK(Stream(minusOne).readInt64() == -1);
  CHECK(Stream(minusOne).readEnum() == -1);
  // The bits above 32 are dropped rather than refused, which leaves 5.
  CHECK(Stream(aboveUInt32).readUInt32() == 5);
  // Zigzag puts the sign in the lowest bit: 1 gives -1, 3 gives -2, and 0xFFFFFFFE gives 2^31 - 1.
  CHECK(Stream(Bytes({0x01})).readSInt32() == -1);
  CHECK(Stream(Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x0F})).readSInt32() == 2147483647);
  CHECK(Stream(Bytes({0x03})).readSInt64() == -2);
  CHECK(Stream(Bytes({0x02})).readBool());
  // Only bit 63 is set here, so a test of the low 32 bits alone would answer false.
  CHECK(Stream(Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})).readBool());
  CHECK_FALSE(Stream(Bytes({0x00})).readBool());
  CHECK(Stream(Bytes({0x78, 0x56, 0x34, 0x12})).readFixed32() == 0x12345678u);
  CHECK(Stream(Bytes({0xFE, 0xFF, 0xFF, 0xFF})).readSFixed32() == -2);
  CHECK(Stream(Bytes({1, 0, 0, 0, 0, 0, 0, 0x80})).readSFixed64() ==
        std::numeric_limits<int64_t>::min() + 1);
  CHECK(Stream(Bytes({0x00, 0x00, 0xC0, 0x3F})).readFloat() == 1.5f);
  CHECK(Stream(Bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x7F})).readDouble() == INFINITY);
}

TEST_CASE("tags, ends and limits") {
  // The braces matter: with parentheses this line would declare a function.
  KVTx_ZRCCodedInputStream empty(std::string_view{});
  CHECK(empty.isAtEnd());
  // Zero can stand for the end because a tag with field number 0 is refused as malformed.
  CHECK(empty.readTag() == 0);
  CHECK(empty.state()->lastTag == 0);

  // Field 1 = "ab" as a sub-range, then field 2 = 7.
  const std::string bytes = Bytes({0x0A, 0x02, 'a', 'b', 0x10, 0x07});
  KVTx_ZRCCodedInputStream stream(bytes);
  CHECK(stream.readTag() == 0x0A);
  const uint64_t length = stream.readUInt32();
  // The limit counts from the current position, after the length has been read. The returned value
  // is kept for popLimit.
  const uint64_t old = stream.pushLimit(length);
  CHECK(stream.bytesUntilLimit() == 2);
  CHECK(stream.readUInt32() == 'a');
  CHECK(stream.readUInt32() == 'b');
  CHECK(stream.isAtEnd());
  // Two bytes of field 2 remain, but the limit makes this the end until it is popped.
  CHECK(stream.readTag() == 0);
  stream.popLimit(old);
  CHECK_FALSE(stream.isAtEnd());
  CHECK(stream.readTag() == 0x10);
  stream.checkLastTagWas(0x10);
  CHECK(FailureOf([&] { stream.checkLastTagWas(0x08); }).text == "Unexpected tag read");
  CHECK(stream.readInt32() == 7);
  CHECK(stream.isAtEnd());

  // A read that fits the data but not the limit stops at the limit.
  const std::string eight = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  KVTx_ZRCCodedInputStream limited(eight);
  limited.pushLimit(3);
  // Four bytes are wanted and three allowed. The failed read still moves the position up to the
  // limit.
  CHECK(FailureOf([&] { limited.readFixed32(); }).code == -101);
  CHECK(limited.position() == 3);
}

TEST_CASE("strings and byte runs") {
  const std::string bytes = Bytes({0x00, 0x03, 'a', 0xC3, 0xA9, 0x02, 0x00, 0xFF, 0x00});
  KVTx_ZRCCodedInputStream stream(bytes);
  // Compares pointers: a zero length gives the shared empty string.
  CHECK(stream.readString().get() == ZRCString::empty());
  ZRCRef<ZRCString> s = stream.readString();
  CHECK(s->view() == "a\xC3\xA9");
  CHECK(s->hasUTF8Form());
  ZRCRef<ZRCBytes> b = stream.readBytes();
  // The explicit length is needed because the run starts with a NUL.
  CHECK(b->view() == std::string_view("\x00\xFF", 2));
  CHECK(stream.readBytes()->length() == 0);
  CHECK(stream.isAtEnd());
}

TEST_CASE("skipping fields consumes exactly their bytes, and nothing for an end-group tag") {
  const std::string bytes = Bytes({0x08, 0x96, 0x01,                       // varint
                                   0x11, 1,    2,    3,    4, 5, 6, 7, 8,  // fixed64
                                   0x1A, 0x02, 'h',  'i',                  // length-delimited
                                   0x23, 0x08, 0x01, 0x24,                 // group
                                   0x2D, 1,    2,    3,    4,              // fixed32
                                   0x34});                                 // end group of field 6
  KVTx_ZRCCodedInputStream stream(bytes);
  for (int field = 1; field <= 5; ++field) {
    CAPTURE(field);
    const int32_t tag = stream.readTag();
    CHECK(static_cast<int>(ZRCWireFormatGetTagFieldNumber(static_cast<uint32_t>(tag))) == field);
    CHECK(stream.skipField(tag));
  }
  const int32_t endTag = stream.readTag();
  const uint64_t at = stream.position();
  // False tells the caller that an enclosing group ends here; the tag itself was already consumed
  // by readTag.
  CHECK_FALSE(stream.skipField(endTag));
  CHECK(stream.position() == at);

  KVTx_ZRCCodedInputStream message(bytes);
  message.skipMessage();
  // skipMessage stops after reading an end-group tag and leaves it as the last tag, where
  // checkLastTagWas can compare it.
  CHECK(message.state()->lastTag == 0x34);
  CHECK(message.isAtEnd());
}

}  // namespace
