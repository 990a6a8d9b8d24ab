/*
 * Checks the compression helpers against three references: their own inverse, zlib's header rules
 * and result codes, and the gzip program where it is installed. Most cases generate input with
 * SampleBytes, pack it in one format, then look either at the unpacked bytes or at the Error left
 * in an optional. A failure has two layers, the helper's own code and, for internal errors, the
 * zlib result in the user info, which ZlibCode extracts. The cases share no state, so they can run
 * in any order.
 */
#include "platform/additions/data_zlib_additions.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::kLocalizedDescriptionKey;

// Half random bytes, half text: compressible, but not trivially.
std::string SampleBytes(size_t size, unsigned seed = 1) {
  // The fixed seed makes the bytes the same on every run, so a failure can be reproduced from the
  // size and seed alone.
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    if (random() % 2 == 0) {
      bytes.push_back(static_cast<char>(random()));
    } else {
      // The last piece of text is cut to fit, so the result has exactly `size` bytes: with 5 bytes
      // left only "the q" is appended.
      bytes.append("the quick brown fox ", std::min<size_t>(20, size - bytes.size()));
    }
  }
  return bytes;
}

// The zlib result must be present and stored as int64_t; otherwise a REQUIRE ends the test case
// before the pointer is dereferenced.
int64_t ZlibCode(const Error& error) {
  const auto* code = error.userInfoValue(kHBXNSDataZlibErrorKey);
  REQUIRE(code != nullptr);
  REQUIRE(code->getIf<int64_t>() != nullptr);
  return *code->getIf<int64_t>();
}

using Compressor = std::shared_ptr<Data> (*)(const void*, size_t, int, std::optional<Error>*);
using Inflater = std::shared_ptr<Data> (*)(const void*, size_t, std::optional<Error>*, size_t);

TEST_CASE("every format round-trips at every level") {
  struct Format {
    const char* name;
    Compressor compress;
    Inflater inflate;
  };
  // The compressing functions are overloaded with and without a level; the member's pointer type
  // picks the overload that takes one. gzip and zlib share an inflater, while raw streams need
  // their own.
  const Format formats[] = {
      {"gzip", KVTx_hbx_dataByGzippingBytes, KVTx_hbx_dataByInflatingBytes},
      {"zlib", KVTx_hbx_dataByDeflatingBytes, KVTx_hbx_dataByInflatingBytes},
      {"raw", KVTx_hbx_dataByRawDeflatingBytes, KVTx_hbx_dataByRawInflatingBytes},
  };
  for (const size_t size : {size_t{1}, size_t{100}, size_t{5000}, size_t{300000}}) {
    const std::string input = SampleBytes(size, static_cast<unsigned>(size));
    for (const Format& format : formats) {
      for (int level = -1; level <= 9; ++level) {
        CAPTURE(size);
        CAPTURE(format.name);
        CAPTURE(level);
        std::optional<Error> error;
        const auto packed = format.compress(input.data(), input.size(), level, &error);
        REQUIRE(packed != nullptr);
        // A call through a function pointer cannot use default arguments, so the size limit is
        // passed explicitly.
        const auto unpacked =
            format.inflate(packed->bytes(), packed->length(), &error, kHBXDefaultMaxInflatedSize);
        REQUIRE(unpacked != nullptr);
        CHECK(unpacked->view() == input);
        CHECK_FALSE(error.has_value());
      }
    }
  }
}

TEST_CASE("levels outside 1 to 9 are clamped and -1 is zlib's default") {
  const std::string input = SampleBytes(20000);
  // The bytes are copied into a string because the returned Data is a temporary, and a view into
  // it would dangle after the statement.
  auto at = [&](int level) {
    return std::string(
        KVTx_hbx_dataByDeflatingBytes(input.data(), input.size(), level, nullptr)->view());
  };
  // In zlib itself level 0 means stored without compression. Here it is raised to 1, so callers
  // cannot ask for stored output through this parameter.
  CHECK(at(0) == at(1));
  CHECK(at(-7) == at(1));
  CHECK(at(12) == at(9));
  CHECK(at(-1) == at(6));
  // Without this check the equalities above would also hold if the level were ignored altogether.
  CHECK(at(1) != at(9));
  CHECK(std::string(KVTx_hbx_dataByDeflatingBytes(input.data(), input.size(), nullptr)->view()) ==
        at(6));
}

TEST_CASE("each format has its own header, and inflation detects gzip and zlib") {
  const auto input = Data::create(SampleBytes(1000));
  const auto gzip = KVTx_hbx_dataByGzippingData(input, nullptr);
  const auto zlib = KVTx_hbx_dataByDeflatingData(input, nullptr);
  const auto raw = KVTx_hbx_dataByRawDeflatingData(input, 3, nullptr);
  CHECK(gzip->bytes()[0] == 0x1F);
  CHECK(gzip->bytes()[1] == 0x8B);
  CHECK((zlib->bytes()[0] & 0x0F) == 8);  // deflate method
  // A zlib header read as a big-endian 16-bit number is a multiple of 31: 78 9C is 30876, or 31 *
  // 996.
  CHECK((zlib->bytes()[0] << 8 | zlib->bytes()[1]) % 31 == 0);
  CHECK(raw->bytes()[0] != 0x1F);
  CHECK(*KVTx_hbx_dataByInflatingData(gzip, nullptr) == *input);
  CHECK(*KVTx_hbx_dataByInflatingData(zlib, nullptr) == *input);
  CHECK(*KVTx_hbx_dataByRawInflatingData(raw, nullptr) == *input);

  std::optional<Error> error;
  // The raw inflater takes the gzip magic for a block header. The low three bits of 0x1F are 111:
  // a final block of type 3, which deflate reserves, so zlib reports bad data at once.
  CHECK(KVTx_hbx_dataByRawInflatingData(gzip, &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->code() == kHBXNSDataZlibErrorInternal);
  CHECK(ZlibCode(*error) == Z_DATA_ERROR);
}

TEST_CASE("null or empty input gives null and leaves the error alone") {
  // Starting from a set error catches both an overwrite and a reset. A null result with an
  // untouched error is how callers recognise empty input.
  const Error sentinel("sentinel", 1);
  std::optional<Error> error = sentinel;
  const char byte = 'x';
  CHECK(KVTx_hbx_dataByGzippingBytes(nullptr, 10, &error) == nullptr);
  CHECK(KVTx_hbx_dataByGzippingBytes(&byte, 0, &error) == nullptr);
  CHECK(KVTx_hbx_dataByDeflatingData(nullptr, &error) == nullptr);
  CHECK(KVTx_hbx_dataByRawDeflatingData(Data::create(), 5, &error) == nullptr);
  CHECK(KVTx_hbx_dataByInflatingData(Data::create(), &error) == nullptr);
  CHECK(KVTx_hbx_dataByRawInflatingBytes(nullptr, 3, &error) == nullptr);
  CHECK(error == sentinel);
}

TEST_CASE("input longer than 32 bits fails with 1024 without being read") {
  const char byte = 'x';
  // 4294967296 is the first length that does not fit in 32 bits. Only one byte lies behind the
  // pointer, so the length has to be refused before any reading. The shift needs a 64-bit size_t.
  const size_t too_long = size_t{1} << 32;
  for (int inflate = 0; inflate < 2; ++inflate) {
    std::optional<Error> error;
    const auto result = inflate ? KVTx_hbx_dataByInflatingBytes(&byte, too_long, &error)
                                : KVTx_hbx_dataByGzippingBytes(&byte, too_long, &error);
    CHECK(result == nullptr);
    REQUIRE(error.has_value());
    CHECK(error->domain() == kHBXNSDataZlibErrorDomain);
    CHECK(error->code() == kHBXNSDataZlibErrorGreaterThan32BitsToCompress);
    // The refusal does not come from zlib, so there is no zlib result to attach, and ZlibCode
    // would stop the test here.
    CHECK(error->userInfo().empty());
  }
}

TEST_CASE("bytes after the end of the stream fail with 1026 and their count") {
  const std::string first = SampleBytes(3000, 1);
  const std::string second = SampleBytes(500, 2);
  const auto a = KVTx_hbx_dataByGzippingBytes(first.data(), first.size(), nullptr);
  const auto b = KVTx_hbx_dataByGzippingBytes(second.data(), second.size(), nullptr);
  std::string members(a->view());
  members.append(b->view());
  std::optional<Error> error;
  // The gzip format allows several members in a row, but this inflater takes a single stream and
  // rejects the whole input, returning none of the first member's output.
  CHECK(KVTx_hbx_dataByInflatingBytes(members.data(), members.size(), &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->code() == kHBXNSDataZlibErrorDataRemaining);
  // The count is unsigned, unlike the zlib result, and must be read as uint64_t. It equals all of
  // the second member, so the first was consumed to its exact end.
  CHECK(*error->userInfoValue(kHBXNSDataZlibRemainingBytesKey)->getIf<uint64_t>() == b->length());
}

TEST_CASE("a truncated stream fails with zlib's buffer error, a corrupt one with its message") {
  const std::string input = SampleBytes(10000);
  const auto packed = KVTx_hbx_dataByDeflatingBytes(input.data(), input.size(), nullptr);
  std::optional<Error> error;
  // Dropping 10 bytes removes the 4-byte checksum and the end of the compressed data, so zlib runs
  // out of input before the stream ends.
  CHECK(KVTx_hbx_dataByInflatingBytes(packed->bytes(), packed->length() - 10, &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->code() == kHBXNSDataZlibErrorInternal);
  CHECK(ZlibCode(*error) == Z_BUF_ERROR);
  CHECK(error->userInfoValue(kLocalizedDescriptionKey) == nullptr);

  std::string corrupt(packed->view());
  // If the first byte was 0x78, this adds 7 * 256 = 1792 to the header, which leaves remainder 25
  // modulo 31. zlib tests that before the method bits, hence the message expected below.
  corrupt[0] = 0x7F;  // not a valid header
  error.reset();
  CHECK(KVTx_hbx_dataByInflatingBytes(corrupt.data(), corrupt.size(), &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(ZlibCode(*error) == Z_DATA_ERROR);
  CHECK(error->localizedDescription() == "incorrect header check");
}

TEST_CASE("inflation stops at the maximum output size") {
  const std::string zeros(1 << 20, '\0');
  // A mebibyte of zeros packs to roughly a thousandth of its size, so a tiny input reaches the
  // output limit.
  const auto bomb = KVTx_hbx_dataByGzippingBytes(zeros.data(), zeros.size(), 9, nullptr);
  REQUIRE(bomb->length() < 5000);
  std::optional<Error> error;
  // One byte below the real size is refused and the exact size is accepted further down, so the
  // maximum is inclusive.
  CHECK(KVTx_hbx_dataByInflatingData(bomb, &error, zeros.size() - 1) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->code() == kHBXNSDataZlibErrorInternal);
  CHECK(ZlibCode(*error) == Z_MEM_ERROR);
  error.reset();
  const auto exact = KVTx_hbx_dataByInflatingData(bomb, &error, zeros.size());
  REQUIRE(exact != nullptr);
  CHECK(exact->length() == zeros.size());
  CHECK_FALSE(error.has_value());
}

TEST_CASE("a ratio bound refuses a stream as soon as its output outruns its input") {
  const std::string zeros(4 << 20, '\0');
  const auto bomb = KVTx_hbx_dataByRawDeflatingBytes(zeros.data(), zeros.size(), 9, nullptr);
  // Makes sure the stream really exceeds the ratio used below: 4194304 bytes of output need a
  // packed size of at most 41943.
  REQUIRE(bomb->length() * 100 < zeros.size());
  const auto text =
      KVTx_hbx_dataByRawDeflatingBytes("ordinary text, ordinary text", 28, 9, nullptr);
  struct Case {
    const char* what;
    std::shared_ptr<Data> stream;
    size_t expected;  // 0: refused
  };
  const Case cases[] = {
      {"a bomb past the floor", bomb, 0},
      {"a stream within the ratio", text, 28},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::optional<Error> error;
    const auto out = KVTx_hbx_dataByRawInflatingBytes(c.stream->bytes(), c.stream->length(), &error,
                                                      kHBXDefaultMaxInflatedSize,
                                                      HBXInflateRatioBound{100, 4096});
    CHECK((out == nullptr ? 0 : out->length()) == c.expected);
    if (c.expected == 0) {
      REQUIRE(error.has_value());
      CHECK(ZlibCode(*error) == Z_MEM_ERROR);
      // The plain size limit gives Z_MEM_ERROR too; only the message shows that the ratio bound
      // was the one that refused.
      CHECK(error->localizedDescription().find("100 times") != std::string::npos);
    }
  }
}

TEST_CASE("gzip output is what the gzip tool reads, and the other way round") {
  // Without the program the case passes with nothing checked.
  if (!kvt_testing::HaveProgram("gzip")) return;
  const std::string input = SampleBytes(50000);
  const auto ours = KVTx_hbx_dataByGzippingBytes(input.data(), input.size(), nullptr);
  const auto unzipped =
      kvt_testing::RunProgram({"gzip", "-d", "-c"}, {}, std::string(ours->view()));
  REQUIRE(unzipped.exited);
  CHECK(unzipped.exit_code == 0);
  // An independent reader catches mistakes that our compressor and inflater might share and that a
  // round trip would hide.
  CHECK(unzipped.out == input);

  const auto theirs = kvt_testing::RunProgram({"gzip", "-c", "-9"}, {}, input);
  REQUIRE(theirs.exit_code == 0);
  std::optional<Error> error;
  const auto inflated = KVTx_hbx_dataByInflatingBytes(theirs.out.data(), theirs.out.size(), &error);
  REQUIRE(inflated != nullptr);
  CHECK(inflated->view() == input);
}

}  // namespace
