/*
 * Checks the writer and the reader against literal bytes and against each other. Cases typically
 * build a stream with the writer or from literal bytes, read it back through a pointer-based
 * provider, and then look at how far the position moved. The byte strings are named locals that
 * outlive the providers built over them. Where a failure is expected to log, a QuietLog is in
 * scope and its lines are compared.
 */
#include "network/dash/utils/data_input_provider.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "network/dash/utils/java_data_pb_support.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/well_known/well_known_types.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvt_java_data_streams_test {

using kvtcore::utils::DataInputProvider;
using kvtcore::utils::JavaDataInput;
using kvtcore::utils::JavaDataOutput;
using kvtcore::utils::PtrDataInputProvider;

// Taking ints lets callers list bytes above 0x7F, which would be a narrowing error in a list of
// signed chars.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string Written(const JavaDataOutput& out) {
  // The explicit length keeps the zero bytes that binary output is full of.
  return std::string(reinterpret_cast<const char*>(out.bytes()), out.length());
}

TEST_CASE("fixed-width values round-trip big-endian") {
  JavaDataOutput out;
  out.WriteShort(-2);
  out.WriteChar(0xBEEF);
  out.WriteInt(0x01020304);
  out.WriteLong(-3);
  // 1.5 and -0.25 are exact in binary, so the read-back can be compared with ==.
  out.WriteFloat(1.5f);
  out.WriteDouble(-0.25);
  out.WriteBoolean(true);
  // Literal bytes pin the byte order, which a round trip alone would not: two matching mistakes
  // would cancel out.
  CHECK(Written(out).substr(0, 8) == Bytes({0xFF, 0xFE, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04}));

  const std::string bytes = Written(out);
  PtrDataInputProvider provider(bytes.data(), bytes.size());
  JavaDataInput in(&provider);
  CHECK(in.ReadShort() == -2);
  CHECK(in.ReadUnsignedShort() == 0xBEEF);
  CHECK(in.ReadInt() == 0x01020304);
  CHECK(in.ReadLong() == -3);
  CHECK(in.ReadFloat() == 1.5f);
  CHECK(in.ReadDouble() == -0.25);
  CHECK(in.ReadUnsignedByte() == 1);
  // Being at the end shows that each read took as many bytes as its write produced.
  CHECK(provider.IsAtEnd());
}

TEST_CASE("varints: five bytes make the value and trailing continuation bytes are dropped") {
  // The four 0x80 bytes add nothing, 0x81 << 28 leaves 0x10000000, and its continuation bit makes
  // the reader drop the 0x00. The 0x7F then starts the next varint.
  const std::string bytes = Bytes({0x80, 0x80, 0x80, 0x80, 0x81, 0x00, 0x7F});
  PtrDataInputProvider provider(bytes.data(), bytes.size());
  JavaDataInput in(&provider);
  CHECK(in.ParseVarInt32() == 0x10000000);
  CHECK(provider.BytesConsumed() == 6);
  CHECK(in.ParseVarInt32() == 0x7F);

  JavaDataOutput out;
  out.WriteVarInt32(-1);
  out.WriteZigZag32(-3);
  out.WriteZigZag32(3);
  // -1 needs all five bytes, the last holding the top four bits (0x0F). In zigzag form -3 is 5 and
  // 3 is 6, one byte each.
  CHECK(Written(out) == Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x05, 0x06}));
  const std::string written = Written(out);
  PtrDataInputProvider again(written.data(), written.size());
  JavaDataInput in2(&again);
  CHECK(in2.ParseVarInt32() == -1);
  CHECK(in2.ParseZigZag32() == -3);
  CHECK(in2.ParseZigZag32() == 3);
}

TEST_CASE("modified UTF-8 converts to UTF-8") {
  struct Case {
    std::string in;
    int64_t result;
    std::string out;
  };
  // `result` is the expected output length, or -1 for refused text, in which case `out` is not
  // compared. The first row is the pair D83D DE00, which joins into U+1F600.
  const Case cases[] = {
      {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), 4, Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {Bytes({0xED, 0xB8, 0x80}), -1, ""},        // a lone low surrogate
      {Bytes({0xC0, 0x80}), 1, std::string(1, '\0')},
      {Bytes({0x80}), 1, Bytes({0x80})},          // a lone continuation byte passes
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), -1, ""},  // four-byte leads are invalid
      {Bytes({0xE2, 0x82}), -1, ""},              // runs past the end
      {Bytes({0xED, 0xA0, 0xBD, 0x41}), -1, ""},  // a high surrogate without its pair
      {"abc", 3, "abc"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    PtrDataInputProvider provider(c.in.data(), c.in.size());
    JavaDataInput in(&provider);
    // As large as the input, which is enough because conversion never lengthens the text.
    std::string buffer(c.in.size(), '\0');
    const int64_t n = in.ReadModifiedJavaUTF8AndConvertToUTF8(buffer.data(), c.in.size());
    CHECK(n == c.result);
    // Only the converted prefix is compared; the rest of the buffer is no part of the answer.
    if (n >= 0) CHECK(buffer.substr(0, static_cast<size_t>(n)) == c.out);
    CHECK(provider.IsAtEnd());  // consumed, valid or not
  }
}

TEST_CASE("strings are framed with a 16-bit byte length") {
  JavaDataOutput out;
  out.WriteUTF("abc");
  CHECK(Written(out) == Bytes({0x00, 0x03, 0x61, 0x62, 0x63}));

  JavaDataOutput nul;
  // The length is given because a view built from the literal alone would stop at the zero byte.
  // The prefix becomes 4 since U+0000 takes two bytes.
  nul.WriteUTF(std::string_view("a\0b", 3));
  CHECK(Written(nul) == Bytes({0x00, 0x04, 0x61, 0xC0, 0x80, 0x62}));

  JavaDataOutput emoji;
  emoji.WriteUTF("\xF0\x9F\x98\x80");
  const std::string e = Written(emoji);
  // The prefix counts the six encoded bytes, not the four of the UTF-8 input.
  CHECK(e == Bytes({0x00, 0x06, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
  PtrDataInputProvider provider(e.data(), e.size());
  JavaDataInput in(&provider);
  CHECK(in.ReadUTF() == std::optional<std::string>("\xF0\x9F\x98\x80"));

  // The 0x41 after the zero length belongs to whatever follows, so reading the empty string must
  // leave it alone.
  const std::string empty = Bytes({0x00, 0x00, 0x41});
  PtrDataInputProvider p2(empty.data(), empty.size());
  JavaDataInput in2(&p2);
  CHECK(in2.ReadUTF() == std::optional<std::string>(""));
  CHECK(p2.BytesConsumed() == 2);

  // The same malformed frame twice, one for each string reader; the second read works only if the
  // first consumed its text.
  const std::string bad = Bytes({0x00, 0x03, 0xED, 0xB8, 0x80, 0x00, 0x03, 0xED, 0xB8, 0x80});
  PtrDataInputProvider p3(bad.data(), bad.size());
  JavaDataInput in3(&p3);
  {
    kvt_fetcher_test::QuietLog log;
    CHECK_FALSE(in3.ReadUTF().has_value());
    CHECK(in3.ReadUTF8().empty());
    // A lone low surrogate is no character: each read says so.
    CHECK(log.lines() == std::vector<std::string>(2, "Bad UTF 8 String"));
  }
  CHECK(p3.IsAtEnd());

  // 200 is 0xC8 in the low length byte, so a prefix read as signed bytes would show up here.
  std::string long_text(200, 'x');
  JavaDataOutput big;
  big.WriteUTF(long_text);
  const std::string b = Written(big);
  PtrDataInputProvider p4(b.data(), b.size());
  JavaDataInput in4(&p4);
  CHECK(in4.ReadUTF8() == long_text);

  JavaDataOutput too_long;
  // 65536 one-byte characters are one over the limit; the zero length below shows that not even
  // the prefix was appended.
  CHECK_THROWS_AS(too_long.WriteUTF(std::string(65536, 'x')), KVTException);
  CHECK(too_long.length() == 0);
}

TEST_CASE("reading past the end logs and throws without consuming") {
  const std::string bytes = Bytes({1, 2, 3});
  PtrDataInputProvider provider(bytes.data(), bytes.size());
  JavaDataInput in(&provider);
  kvt_fetcher_test::QuietLog log;
  CHECK_THROWS_AS(in.ReadInt(), DataInputProvider::NotEnoughDataException);
  // The provider refuses the request as a whole: the three bytes present are not taken.
  CHECK(provider.BytesConsumed() == 0);
  CHECK(log.lines() == std::vector<std::string>{"Needed 4 bytes, only 3 left"});
  CHECK(std::string(DataInputProvider::NotEnoughDataException().what()) ==
        "DataInputProviderNotEnoughDataException");
}

TEST_CASE("counted arrays refuse negative and oversized counts before allocating") {
  // Two arrays stand back to back, so the second read also checks that the first stopped at the
  // right byte.
  JavaDataOutput out;
  out.WriteVarInt32(2);
  out.WriteShort(-1);
  out.WriteShort(7);
  out.WriteVarInt32(1);
  out.WriteInt(-2);
  const std::string ok = Written(out);
  PtrDataInputProvider provider(ok.data(), ok.size());
  JavaDataInput in(&provider);
  CHECK(in.ReadShorts() == std::vector<int16_t>{-1, 7});
  // -2 was written as a signed int; the same bits read as unsigned are 0xFFFFFFFE.
  CHECK(in.ReadUnsignedInts() == std::vector<uint32_t>{0xFFFFFFFEu});

  kvt_fetcher_test::QuietLog log;
  // Both counts encode to five bytes, so the int written after them leaves the four bytes named in
  // the log. -1 is refused in ReadCount and logs nothing; 0x7FFFFFFF asks the provider for twice
  // or four times that many bytes.
  for (int32_t count : {-1, 0x7FFFFFFF}) {
    CAPTURE(count);
    JavaDataOutput bad;
    bad.WriteVarInt32(count);
    bad.WriteInt(0);
    const std::string b = Written(bad);
    PtrDataInputProvider p(b.data(), b.size());
    JavaDataInput r(&p);
    CHECK_THROWS_AS(r.ReadShorts(), DataInputProvider::NotEnoughDataException);
    // A second provider is needed because the first has already moved past the count.
    PtrDataInputProvider p2(b.data(), b.size());
    JavaDataInput r2(&p2);
    CHECK_THROWS_AS(r2.ReadUnsignedInts(), DataInputProvider::NotEnoughDataException);
  }
  const std::string short_data = Bytes({0, 0});
  PtrDataInputProvider p3(short_data.data(), short_data.size());
  JavaDataInput r3(&p3);
  // 2^40 bytes is the 1099511627776 in the last expected line; the request fails on the two bytes
  // left.
  CHECK_THROWS_AS(r3.ReadDataOfLength(size_t{1} << 40), DataInputProvider::NotEnoughDataException);
  // Each refusal says what the count asked for; a negative count is refused before that.
  CHECK(log.lines() == std::vector<std::string>{"Needed 4294967294 bytes, only 4 left",
                                                "Needed 8589934588 bytes, only 4 left",
                                                "Needed 1099511627776 bytes, only 2 left"});
}

TEST_CASE("message blocks: plain, zlib and gzip forms read the same message") {
  // The half second gives the message both a seconds and a nanoseconds field, so the body is not
  // empty.
  ZRCRef<KVTx_ZRCDuration> message = ZRCDurationWithTimeInterval(12345.5);
  JavaDataOutput out;
  kvtcore::dash::JavaDataOutputPBSupport(&out).WriteProtocolBuffer(*message);
  const std::string plain = Written(out);
  // Drops the four-byte length to get the bare message bytes that are compressed below.
  const std::string body = plain.substr(4);

  const auto framed = [](const std::shared_ptr<platform::foundation::Data>& compressed) {
    JavaDataOutput o;
    // The negative length marks the block as compressed. The frame does not say whether it is zlib
    // or gzip, so one helper serves both.
    o.WriteInt(-static_cast<int32_t>(compressed->length()));
    o.WriteData(*compressed);
    return Written(o);
  };
  const std::string zlib = framed(KVTx_hbx_dataByDeflatingBytes(body.data(), body.size(), nullptr));
  const std::string gzip = framed(KVTx_hbx_dataByGzippingBytes(body.data(), body.size(), nullptr));
  for (const std::string& block : {plain, zlib, gzip}) {
    PtrDataInputProvider provider(block.data(), block.size());
    JavaDataInput in(&provider);
    std::optional<platform::foundation::Error> error;
    ZRCRef<KVTx_ZRCMessage> read = kvtcore::dash::JavaDataInputPBSupport(&in)
                                       .ReadProtocolBufferOfClass(&KVTx_ZRCDuration::kZRCClass,
                                                                  nullptr, &error);
    REQUIRE(read);
    CHECK(read->isEqual(*message));
    // The compressed forms must be consumed exactly too, whatever their inflated size.
    CHECK(provider.IsAtEnd());
  }

  // A compressed block that does not inflate is consumed and answered with an error.
  // A one-byte plain block follows, which the next skip steps over.
  const std::string garbage = Bytes({0xFF, 0xFF, 0xFF, 0xFD, 1, 2, 3, 0, 0, 0, 1, 9});
  // The first length is -3, which takes the bytes 1, 2, 3; the second is 1, which takes the 9.
  PtrDataInputProvider provider(garbage.data(), garbage.size());
  JavaDataInput in(&provider);
  std::optional<platform::foundation::Error> error;
  CHECK_FALSE(kvtcore::dash::JavaDataInputPBSupport(&in).ReadProtocolBufferOfClass(
      &KVTx_ZRCDuration::kZRCClass, nullptr, &error));
  CHECK(error.has_value());
  // This skip lands on the plain block only if the failed read consumed exactly its seven bytes.
  kvtcore::dash::JavaDataInputPBSupport(&in).SkipSubdata();
  kvt_fetcher_test::QuietLog log;
  // Nothing is left now, so reading the length itself fails.
  CHECK_THROWS_AS(kvtcore::dash::JavaDataInputPBSupport(&in).SkipSubdata(),
                  DataInputProvider::NotEnoughDataException);
  CHECK(log.lines() == std::vector<std::string>{"Needed 4 bytes, only 0 left"});
}

TEST_CASE("the buffer is written to a file, replaced or appended") {
  // The process id keeps runs at the same time from sharing a directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kvt_java_out_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "out.bin").string();
  JavaDataOutput out;
  out.WriteInt(7);
  std::optional<platform::foundation::Error> error;
  CHECK(out.WriteToURL("file://" + path, true, &error));  // no file yet: made
  // The bare path names the same file as the URL form, so the second four bytes are appended to
  // the first and the size becomes 8.
  CHECK(out.WriteToURL(path, true, &error));
  CHECK(std::filesystem::file_size(path) == 8);
  // Replacing brings the size back to the four bytes of the buffer, which the earlier writes did
  // not drain.
  CHECK(out.WriteToURL(path, false, &error));
  CHECK(std::filesystem::file_size(path) == 4);
  // The URL is refused by its prefix before anything is opened.
  CHECK_FALSE(out.WriteToURL("https://example.invalid/x", true, &error));
  REQUIRE(error.has_value());
  CHECK(error->code() == kvtcore::utils::kJavaDataOutputUnsupportedSchemeError);
  // With `append`, an absent URL throws even though an error slot is supplied.
  CHECK_THROWS_AS(out.WriteToURL(std::nullopt, true, &error), KVTException);
  std::filesystem::remove_all(dir);
}

}  // namespace kvt_java_data_streams_test
