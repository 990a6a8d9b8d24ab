/*
 * These tests compare the bytes KVTx_ZRCCodedOutputStream produces with expected bytes, and check
 * the size functions against them. Two cases encode into a fixed buffer through Written, one from
 * a table in the code and one from a fixture file whose lines ReadWriterCases parses and WriteOne,
 * WriteText or WriteArray replays. The remaining cases look at buffering: a full fixed buffer, and
 * streams over a TricklingStream that logs what it takes, splits writes or fails. Several of them
 * read the target only after the coded stream has left its scope, because its destruction hands
 * over what is left and closes the target.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/output_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/object_array.h"
#include "platform_messages/test_bytes_for_test.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <bit>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zrc_test::Bytes;

// Bytes are compared as hex so that a failed check prints something readable. The loop variable is
// unsigned because a negative char would index before the digit table.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Reverses Hex. A lone "-" stands for no bytes, since a whitespace-separated fixture token cannot
// be empty. An odd last digit is dropped, and stoi throws if a pair does not start with a hex
// digit.
std::string Unhex(std::string_view hex) {
  if (hex == "-") return {};
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Runs `write` on a fixed stream of `capacity` bytes and answers what it wrote.
std::string Written(const std::function<void(KVTx_ZRCCodedOutputStream&)>& write,
                    size_t capacity = 64) {
  // The stream writes straight into this string's storage, so the string must keep its size until
  // `write` returns. Output beyond `capacity` raises OutOfSpace.
  std::string buffer(capacity, '\0');
  KVTx_ZRCCodedOutputStream stream(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), capacity));
  write(stream);
  // Cuts off the unused zero bytes, which would otherwise count as output.
  buffer.resize(stream.bytesWritten());
  return buffer;
}

TEST_CASE("the writers' worked cases") {
  const struct {
    const char* what;
    std::function<void(KVTx_ZRCCodedOutputStream&)> write;
    std::string expected;
  } cases[] = {
      {"int32 -1 sign-extended", [](auto& s) { s.writeInt32NoTag(-1); },
       std::string(9, '\xFF') + "\x01"},
      {"raw varint32 -1 in five bytes", [](auto& s) { s.writeRawVarint32(-1); },
       Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"sint32 -1", [](auto& s) { s.writeSInt32NoTag(-1); }, Bytes({0x01})},
      {"bool field 1", [](auto& s) { s.writeBool(1, true); }, Bytes({0x08, 0x01})},
      {"empty string", [](auto& s) { s.writeString(2, *ZRCString::empty()); }, Bytes({0x12, 0x00})},
      {"string without a UTF-8 form",
       [](auto& s) { s.writeString(2, *ZRCString::create("\xC3\x28")); }, Bytes({0x12, 0x00})},
      {"packed {1, -1}",
       [](auto& s) {
         // The length byte 0x0B is 11: one byte for 1 and ten for -1, which is sign-extended to 64
         // bits before encoding.
         const int32_t values[] = {1, -1};
         s.writeInt32Array(1, *KVTx_ZRCInt32Array::initWithValues(values, 2), 0x0A);
       },
       Bytes({0x0A, 0x0B, 0x01}) + std::string(9, '\xFF') + "\x01"},
      {"empty packed array",
       [](auto& s) { s.writeInt32Array(1, *KVTx_ZRCInt32Array::array(), 0x0A); }, ""},
      {"raw enum values",
       [](auto& s) {
         // The validator accepts only 0, yet 3 must still be written: addRawValue stores it
         // unvalidated and the writer emits raw values. Tag 0 selects the unpacked form, so the
         // value follows its own tag 0x20 (field 4, varint).
         auto values =
             KVTx_ZRCEnumArray::arrayWithValidationFunction([](int32_t v) { return v == 0; });
         values->addRawValue(3);
         s.writeEnumArray(4, *values, 0);
       },
       Bytes({0x20, 0x03})},
      {"string array",
       [](auto& s) {
         // Strings have no packed form, so each element repeats the tag 0x0A and carries its own
         // length.
         auto values = ZRCObjectArray::array();
         values->addObject(ZRCString::create("a"));
         values->addObject(ZRCString::create("bc"));
         s.writeStringArray(1, *values);
       },
       Bytes({0x0A, 0x01, 'a', 0x0A, 0x02, 'b', 'c'})},
      {"MessageSet item 1000, empty",
       [](auto& s) { s.writeRawMessageSetExtension(1000, *ZRCBytes::empty()); },
       Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x00, 0x0C})},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    CHECK(Hex(Written(c.write)) == Hex(c.expected));
  }
  // Seven bytes: group start, type id tag, two bytes for 1000 (E8 07), message tag, a zero length
  // and group end.
  CHECK(ZRCComputeRawMessageSetExtensionSize(1000, *ZRCBytes::empty()) == 7);
  // A group's size covers both its start and end tag. Field 16 is the first whose tag needs two
  // bytes (16 << 3 is 128), hence 4.
  CHECK(ZRCComputeWireFormatTagSize(16, ZRCDataTypeGroup) == 4);
  // A varint byte carries 7 bits: 1 << 62 has 63 significant bits and fits in 9 bytes, while 1 <<
  // 63 has 64 and needs a tenth.
  CHECK(ZRCComputeRawVarint64Size(uint64_t{1} << 62) == 9);
  CHECK(ZRCComputeRawVarint64Size(uint64_t{1} << 63) == 10);
  // The same -1 has three sizes: sign-extended to 64 bits it takes 10 bytes, zigzag turns it into
  // 1 and so one byte, and as a raw 32-bit pattern it takes 5.
  CHECK(ZRCComputeInt32SizeNoTag(-1) == 10);
  CHECK(ZRCComputeSInt32SizeNoTag(-1) == 1);
  CHECK(ZRCComputeRawVarint32SizeForInteger(-1) == 5);
}

// One fixture line: type, field number, mode, expected bytes, values.
struct WriterCase {
  std::string type;
  uint32_t field;
  // "single" writes the first value with WriteOne or WriteText, "packed" writes an array under a
  // length-delimited tag, and any other word writes an unpacked array.
  std::string mode;
  // Already decoded from hex, so it holds raw bytes.
  std::string expected;
  // Kept as text because the meaning depends on `type`: integers in any base stoll accepts, float
  // and double as their bit patterns, string and bytes as hex.
  std::vector<std::string> values;
};

// Stops the test case at once if the fixture file cannot be opened.
std::vector<WriterCase> ReadWriterCases() {
  std::ifstream file(KVT_PLATFORM_MESSAGES_TESTDATA "/writer_cases.txt");
  REQUIRE(file.good());
  std::vector<WriterCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    // Each line gets a stream of its own, so a short line cannot take tokens from the next one.
    std::istringstream in(line);
    WriterCase c;
    std::string hex, value;
    in >> c.type >> c.field >> c.mode >> hex;
    c.expected = Unhex(hex);
    while (in >> value) c.values.push_back(value);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Writes one value of `type` with its tag and answers the size function's count for it.
size_t WriteOne(KVTx_ZRCCodedOutputStream& s, const std::string& type, uint32_t f,
                const std::string& v) {
  const bool isSigned = type == "int32" || type == "int64" || type == "sint32" ||
                        type == "sint64" || type == "sfixed32" || type == "sfixed64" ||
                        type == "enum";
  // Parsed only for signed types, since stoll throws on unsigned values above the int64 maximum.
  // Base 0 also accepts 0x-prefixed text.
  const int64_t i = isSigned ? std::stoll(v, nullptr, 0) : 0;
  // This can run for signed types too: stoull accepts a minus sign and wraps, so "-1" does not
  // throw.
  const uint64_t u = std::stoull(v, nullptr, 0);
  // In these returns the comma operator writes first and then yields the size function's answer
  // for the same arguments.
  if (type == "int32")
    return s.writeInt32(f, static_cast<int32_t>(i)),
           ZRCComputeInt32Size(f, static_cast<int32_t>(i));
  if (type == "enum")
    return s.writeEnum(f, static_cast<int32_t>(i)), ZRCComputeEnumSize(f, static_cast<int32_t>(i));
  if (type == "sint32")
    return s.writeSInt32(f, static_cast<int32_t>(i)),
           ZRCComputeSInt32Size(f, static_cast<int32_t>(i));
  if (type == "sfixed32")
    return s.writeSFixed32(f, static_cast<int32_t>(i)),
           ZRCComputeSFixed32Size(f, static_cast<int32_t>(i));
  if (type == "int64") return s.writeInt64(f, i), ZRCComputeInt64Size(f, i);
  if (type == "sint64") return s.writeSInt64(f, i), ZRCComputeSInt64Size(f, i);
  if (type == "sfixed64") return s.writeSFixed64(f, i), ZRCComputeSFixed64Size(f, i);
  if (type == "uint32")
    return s.writeUInt32(f, static_cast<uint32_t>(u)),
           ZRCComputeUInt32Size(f, static_cast<uint32_t>(u));
  if (type == "fixed32")
    return s.writeFixed32(f, static_cast<uint32_t>(u)),
           ZRCComputeFixed32Size(f, static_cast<uint32_t>(u));
  if (type == "uint64") return s.writeUInt64(f, u), ZRCComputeUInt64Size(f, u);
  if (type == "fixed64") return s.writeFixed64(f, u), ZRCComputeFixed64Size(f, u);
  if (type == "bool") return s.writeBool(f, u != 0), ZRCComputeBoolSize(f, u != 0);
  if (type == "float") {
    // The fixture gives bits, not decimals, so no rounding enters the comparison: 0x3f800000
    // becomes 1.0f. The narrowing is needed because bit_cast demands equal sizes.
    const float x = std::bit_cast<float>(static_cast<uint32_t>(u));
    return s.writeFloat(f, x), ZRCComputeFloatSize(f, x);
  }
  if (type == "double") {
    const double x = std::bit_cast<double>(u);
    return s.writeDouble(f, x), ZRCComputeDoubleSize(f, x);
  }
  // An unknown type writes nothing, so a line that expects bytes fails in the caller.
  return 0;
}

// The text arrives as hex, which lets values hold spaces or unprintable bytes, with "-" for an
// empty one.
size_t WriteText(KVTx_ZRCCodedOutputStream& s, const std::string& type, uint32_t f,
                 const std::string& hex) {
  if (type == "string") {
    auto value = ZRCString::create(Unhex(hex));
    return s.writeString(f, *value), ZRCComputeStringSize(f, *value);
  }
  auto value = ZRCBytes::create(Unhex(hex));
  return s.writeBytes(f, *value), ZRCComputeBytesSize(f, *value);
}

// Writes the values as an array of the type's class, packed (tag of the packed field) or not.
void WriteArray(KVTx_ZRCCodedOutputStream& s, const WriterCase& c) {
  // A zero tag tells the array writers to write unpacked, with a tag before each element.
  const uint32_t tag =
      c.mode == "packed" ? ZRCWireFormatMakeTag(c.field, ZRCWireFormatLengthDelimited) : 0;
  // Generic over the array class. The returned handle is a temporary that lives until the end of
  // the calling statement, so the array outlasts the write that dereferences it.
  auto fill = [&](auto array, auto convert) {
    for (const std::string& v : c.values) array->addValue(convert(v));
    return array;
  };
  auto asI = [](const std::string& v) { return std::stoll(v, nullptr, 0); };
  auto asU = [](const std::string& v) { return std::stoull(v, nullptr, 0); };
  const std::string& t = c.type;
  // Types of equal width and signedness share an array class; only the writer called decides the
  // encoding. At most one of these tests matches, and an unknown type writes nothing.
  if (t == "int32") s.writeInt32Array(c.field, *fill(KVTx_ZRCInt32Array::array(), asI), tag);
  if (t == "sint32") s.writeSInt32Array(c.field, *fill(KVTx_ZRCInt32Array::array(), asI), tag);
  if (t == "sfixed32") s.writeSFixed32Array(c.field, *fill(KVTx_ZRCInt32Array::array(), asI), tag);
  if (t == "enum") s.writeEnumArray(c.field, *fill(KVTx_ZRCEnumArray::array(), asI), tag);
  if (t == "int64") s.writeInt64Array(c.field, *fill(KVTx_ZRCInt64Array::array(), asI), tag);
  if (t == "sint64") s.writeSInt64Array(c.field, *fill(KVTx_ZRCInt64Array::array(), asI), tag);
  if (t == "sfixed64") s.writeSFixed64Array(c.field, *fill(KVTx_ZRCInt64Array::array(), asI), tag);
  if (t == "uint32") s.writeUInt32Array(c.field, *fill(KVTx_ZRCUInt32Array::array(), asU), tag);
  if (t == "fixed32") s.writeFixed32Array(c.field, *fill(KVTx_ZRCUInt32Array::array(), asU), tag);
  if (t == "uint64") s.writeUInt64Array(c.field, *fill(KVTx_ZRCUInt64Array::array(), asU), tag);
  if (t == "fixed64") s.writeFixed64Array(c.field, *fill(KVTx_ZRCUInt64Array::array(), asU), tag);
  if (t == "bool")
    s.writeBoolArray(c.field, *fill(KVTx_ZRCBoolArray::array(), [](auto& v) { return v != "0"; }),
                     tag);
  if (t == "float") {
    s.writeFloatArray(
        c.field,
        *fill(KVTx_ZRCFloatArray::array(),
              [&](auto& v) { return std::bit_cast<float>(static_cast<uint32_t>(asU(v))); }),
        tag);
  }
  if (t == "double") {
    s.writeDoubleArray(
        c.field,
        *fill(KVTx_ZRCDoubleArray::array(), [&](auto& v) { return std::bit_cast<double>(asU(v)); }),
        tag);
  }
}

TEST_CASE("every writer writes what an independent encoder writes, in as many bytes as its size "
          "function says") {
  const std::vector<WriterCase> cases = ReadWriterCases();
  // Without this, an empty or truncated fixture would let the loop pass with little or nothing
  // checked.
  REQUIRE(cases.size() > 500);
  for (const WriterCase& c : cases) {
    CAPTURE(c.type);
    CAPTURE(c.field);
    CAPTURE(c.mode);
    CAPTURE(c.values.front());
    size_t computed = 0;
    const std::string written = Written(
        [&](KVTx_ZRCCodedOutputStream& s) {
          if (c.mode != "single") {
            WriteArray(s, c);
          } else if (c.type == "string" || c.type == "bytes") {
            // Single lines use only their first value and must have one, as front() on an empty
            // vector is undefined.
            computed = WriteText(s, c.type, c.field, c.values.front());
          } else {
            computed = WriteOne(s, c.type, c.field, c.values.front());
          }
        },
        4096);
    CHECK(Hex(written) == Hex(c.expected));
    // Array lines leave `computed` at 0, so there is no size to compare for them.
    if (c.mode == "single") CHECK(computed == written.size());
  }
}

// Fixed32 is little-endian, so 01 02 03 fill the buffer and 04 is the byte that fails. What was
// already written stays and is counted.
TEST_CASE("a fixed buffer raises OutOfSpace at the first byte that does not fit") {
  std::string buffer(3, '\0');
  KVTx_ZRCCodedOutputStream stream(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), 3));
  try {
    stream.writeFixed32NoTag(0x04030201);
    // FAIL throws a doctest type, so the KVTException handler below does not swallow it.
    FAIL("no exception");
  } catch (const KVTException& e) {
    CHECK(e.name() == "OutOfSpace");
    CHECK(e.reason().empty());
  }
  CHECK(buffer == Bytes({1, 2, 3}));
  CHECK(stream.bytesWritten() == 3);
}

// Takes at most `perWrite` bytes per write and records the size of every write it took.
class TricklingStream final : public platform::foundation::OutputStream {
 public:
  // The default `failAfter` means the stream does not fail, and a `perWrite` of SIZE_MAX takes
  // whatever is offered.
  explicit TricklingStream(size_t perWrite, size_t failAfter = SIZE_MAX)
      : perWrite_(perWrite), failAfter_(failAfter) {}
  void open() override { ++opens; }
  int64_t write(const uint8_t* bytes, size_t length) override {
    // Tested before taking anything, so the write that crosses the limit still succeeds whole and
    // only the next one answers -1.
    if (received.size() >= failAfter_) return -1;
    const size_t n = std::min(length, perWrite_);
    received.append(reinterpret_cast<const char*>(bytes), n);
    writes.push_back(n);
    return static_cast<int64_t>(n);
  }
  void close() override { ++closes; }

  std::string received;
  // Sizes taken, not sizes offered.
  std::vector<size_t> writes;
  int opens = 0;
  int closes = 0;

 private:
  size_t perWrite_;
  size_t failAfter_;
};

TEST_CASE(
    "through an output stream, bytesWritten counts every byte however the stream takes them") {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Three pages and 17 bytes, so the data spans several buffers and does not end on a page
  // boundary.
  std::string big(3 * page + 17, 'b');
  // The pattern repeats only every 256 bytes, so most lost, doubled or shifted pieces change the
  // content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  for (const size_t perWrite : {size_t{1}, size_t{100}, SIZE_MAX}) {
    CAPTURE(perWrite);
    auto target = std::make_shared<TricklingStream>(perWrite);
    std::string expected;
    {
      KVTx_ZRCCodedOutputStream stream(target);
      CHECK(target->opens == 1);
      stream.writeUInt64(1, 300);
      expected += Bytes({0x08, 0xAC, 0x02});
      stream.writeRawPtr(big.data(), 5, big.size() - 5);
      expected += big.substr(5);
      // Nothing has been flushed yet, so the count must include bytes still waiting in the buffer.
      CHECK(stream.bytesWritten() == expected.size());
      stream.writeString(2, *ZRCString::create("tail"));
      expected += Bytes({0x12, 0x04, 't', 'a', 'i', 'l'});
      CHECK(stream.bytesWritten() == expected.size());
      stream.flush();
      CHECK(target->received == expected);
    }
    CHECK(target->closes == 1);
    // Smaller limits split the writes, so the sequence is only predictable when all is taken at
    // once.
    if (perWrite == SIZE_MAX) {
      // The page that filled, then the rest larger than a page in one piece, then the tail.
      REQUIRE(target->writes.size() == 3);
      CHECK(target->writes[0] == page);
      // The varint field used 3 bytes of the page. With 4096-byte pages, 4093 of the 12300 bytes
      // fill the first page and 8207 go out directly.
      CHECK(target->writes[1] == big.size() - 5 - (page - 3));
    }
  }
}

TEST_CASE("an output stream with the caller's buffer hands it over each time it fills") {
  auto target = std::make_shared<TricklingStream>(SIZE_MAX);
  std::string buffer(4, '\0');
  {
    auto stream = KVTx_ZRCCodedOutputStream::initWithOutputStream(
        target, std::span<uint8_t>(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()));
    CHECK(target->opens == 1);
    stream->writeRawData(*ZRCBytes::create(std::string("abcdef")));  // fills, hands over, keeps 2
    // "ef" is waiting, so 01 02 complete the second handover and 03 04 start the buffer anew. The
    // 1 and 2 seen behind them below are leftovers of that handover.
    stream->writeFixed32NoTag(0x04030201);                           // fills again
    CHECK(target->received == "abcdef\x01\x02");
    CHECK(buffer == Bytes({3, 4, 1, 2}));  // the rest at the front of the caller's buffer
    CHECK(stream->bytesWritten() == 10);
    stream->writeRawData(*ZRCBytes::create(std::string(9, 'x')));  // a rest above 4 goes through
    // Two x join the waiting 03 04 to make the third 4, and the remaining seven bypass the buffer.
    CHECK(target->writes == std::vector<size_t>{4, 4, 4, 7});
  }
  CHECK(target->received == "abcdef\x01\x02\x03\x04" + std::string(9, 'x'));
  CHECK(target->closes == 1);

  // An empty buffer would be written past: the stream takes a page of its own.
  auto pageTarget = std::make_shared<TricklingStream>(SIZE_MAX);
  {
    KVTx_ZRCCodedOutputStream stream(pageTarget, std::span<uint8_t>());
    // No flush follows: the bytes reach the target when the stream is destroyed.
    stream.writeUInt64(1, 300);
  }
  CHECK(pageTarget->received == Bytes({0x08, 0xAC, 0x02}));
}

TEST_CASE("a stream that fails or stops taking bytes raises WriteFailed") {
  for (const size_t failAfter : {size_t{0}, size_t{10}}) {
    auto target = std::make_shared<TricklingStream>(SIZE_MAX, failAfter);
    KVTx_ZRCCodedOutputStream stream(target);
    const std::string big(10000, 'x');
    try {
      // Either call may raise, depending on when the buffer is first handed over.
      stream.writeRawPtr(big.data(), 0, big.size());
      stream.flush();
      FAIL("no exception");
    } catch (const KVTException& e) {
      CHECK(e.name() == "WriteFailed");
    }
  }
  auto memory = platform::foundation::MemoryOutputStream::create(2);
  KVTx_ZRCCodedOutputStream stream(memory);
  // The four bytes only reach the stream's own buffer here, so the write succeeds and the failure
  // appears at the flush.
  stream.writeFixed32NoTag(1);
  CHECK_THROWS_AS(stream.flush(), KVTException);
}

}  // namespace
