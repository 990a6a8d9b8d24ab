// Reading and writing about a megabyte of tags, varints, fixed-width values and short strings
// with the platform runtime's coded streams, against the engine runtime's coded streams on the
// same bytes in the same run. Goal: at least half the engine's throughput each way. Both sides
// check strings for well-formed UTF-8 (the platform reader always does).

#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "platform_messages/coded_input_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "testing/bench_report.h"
#include "util/utf8/internal/utf8_range.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Holds the same text in both runtimes' string types, so that creating strings is not part of the
// timed writes.
struct Record {
  uint32_t small;
  uint64_t large;
  uint32_t fixed32;
  uint64_t fixed64;
  std::string text;
  ZRCRef<ZRCString> string;
};

std::vector<Record> MakeRecords(size_t targetBytes) {
  // The fixed seed makes every run of the same build measure the same records.
  std::mt19937_64 rng(7);
  std::vector<Record> records;
  size_t bytes = 0;
  while (bytes < targetBytes) {
    Record r;
    // Half the values are picked below 128 and take one varint byte; the others are below 16384
    // and take at most two.
    r.small = static_cast<uint32_t>(rng() % (rng() % 2 ? 128 : 16384));
    // Shifting by 0 to 39 leaves between 64 and 25 bits at most, so the varints vary in length up
    // to ten bytes.
    r.large = rng() >> (rng() % 40);
    r.fixed32 = static_cast<uint32_t>(rng());
    r.fixed64 = rng();
    // Gives 4 to 20 letters, so the string's length prefix fits in one byte.
    const size_t length = 4 + rng() % 17;
    for (size_t i = 0; i < length; ++i) r.text += static_cast<char>('a' + rng() % 26);
    r.string = ZRCString::create(r.text);
    bytes += 2 + ZRCComputeUInt32SizeNoTag(r.small) + ZRCComputeUInt64SizeNoTag(r.large) + 4 + 8 +
             2 + 1 + length;
    records.push_back(std::move(r));
  }
  return records;
}

// Writes into the storage `out` already has, so the caller must size it beforehand. The size of
// `out` stays unchanged and the number of bytes used is returned.
size_t WritePlatform(const std::vector<Record>& records, std::string& out) {
  KVTx_ZRCCodedOutputStream stream(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), out.size()));
  for (const Record& r : records) {
    stream.writeUInt32(1, r.small);
    stream.writeUInt64(2, r.large);
    stream.writeFixed32(3, r.fixed32);
    stream.writeFixed64(4, r.fixed64);
    stream.writeString(5, *r.string);
  }
  return stream.bytesWritten();
}

size_t WriteEngine(const std::vector<Record>& records, std::string& out) {
  KVTx_proto2::io::ArrayOutputStream array(out.data(), static_cast<int>(out.size()));
  KVTx_proto2::io::CodedOutputStream stream(&array);
  for (const Record& r : records) {
    // This side builds its tags by hand as field number << 3 | wire type, where the platform
    // writer takes just the number. Field 5 with wire type 2 gives 42. The fields must keep the
    // order and types of WritePlatform, or the outputs differ.
    stream.WriteTag(1 << 3);
    stream.WriteVarint32(r.small);
    stream.WriteTag(2 << 3);
    stream.WriteVarint64(r.large);
    stream.WriteTag((3 << 3) | 5);
    stream.WriteLittleEndian32(r.fixed32);
    stream.WriteTag((4 << 3) | 1);
    stream.WriteLittleEndian64(r.fixed64);
    stream.WriteTag((5 << 3) | 2);
    // The length goes before the bytes, because the reader needs it to know where the string ends.
    stream.WriteVarint32(static_cast<uint32_t>(r.text.size()));
    stream.WriteString(r.text);
  }
  return static_cast<size_t>(stream.ByteCount());
}

uint64_t ReadPlatform(const std::string& bytes) {
  KVTx_ZRCCodedInputStream stream(bytes);
  // Folding each value into a sum uses every result and gives the two readers one number to
  // compare. Strings add only their length, and overflow wraps alike on both sides.
  uint64_t sum = 0;
  // A tag of 0 marks the end of the input and stops the loop.
  while (const int32_t tag = stream.readTag()) {
    switch (tag >> 3) {
    case 1:
      sum += stream.readUInt32();
      break;
    case 2:
      sum += stream.readUInt64();
      break;
    case 3:
      sum += stream.readFixed32();
      break;
    case 4:
      sum += stream.readFixed64();
      break;
    // The writers emit fields 1 to 5 only, so what arrives here is the string field.
    default:
      sum += stream.readString()->view().size();
      break;
    }
  }
  return sum;
}

uint64_t ReadEngine(const std::string& bytes) {
  KVTx_proto2::io::CodedInputStream stream(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           static_cast<int>(bytes.size()));
  uint64_t sum = 0;
  while (const uint32_t tag = stream.ReadTag()) {
    switch (tag >> 3) {
    case 1: {
      uint32_t v = 0;
      // A failed read gives up with 0, which the comparison of the two sums in the test then shows
      // as a mismatch.
      if (!stream.ReadVarint32(&v)) return 0;
      sum += v;
      break;
    }
    case 2: {
      uint64_t v = 0;
      if (!stream.ReadVarint64(&v)) return 0;
      sum += v;
      break;
    }
    case 3: {
      uint32_t v = 0;
      if (!stream.ReadLittleEndian32(&v)) return 0;
      sum += v;
      break;
    }
    case 4: {
      uint64_t v = 0;
      if (!stream.ReadLittleEndian64(&v)) return 0;
      sum += v;
      break;
    }
    default: {
      int length = 0;
      std::string text;
      if (!stream.ReadVarintSizeAsInt(&length) || !stream.ReadString(&text, length)) return 0;
      // The engine's ReadString takes raw bytes, so the UTF-8 check is made here to match the work
      // the platform reader does.
      if (!KVTx_utf8_range_IsValid(text.data(), text.size())) return 0;
      sum += text.size();
      break;
    }
    }
  }
  return sum;
}

TEST_CASE("coded streams: platform runtime against the engine runtime") {
  const std::vector<Record> records = MakeRecords(1 << 20);
  // Twice the target size leaves room for the last record, which may run past one megabyte, since
  // the record loop stops only after reaching it.
  std::string platformOut(2 << 20, '\0'), engineOut(2 << 20, '\0');
  const size_t platformSize = WritePlatform(records, platformOut);
  const size_t engineSize = WriteEngine(records, engineOut);
  // Cuts off the unused zero bytes. Left in place, the first of them would read as a tag of 0.
  platformOut.resize(platformSize);
  engineOut.resize(engineSize);
  // Equal bytes and equal sums show that both sides do the same work; without that the timings
  // could not be compared.
  REQUIRE(platformOut == engineOut);
  REQUIRE(ReadPlatform(platformOut) == ReadEngine(platformOut));
  std::printf("%zu records, %zu bytes\n", records.size(), platformSize);

  // The timed writes use a buffer of their own, so `platformOut` stays intact as input for the
  // readers. It is allocated once, which keeps allocation out of the timings.
  std::string scratch(2 << 20, '\0');
  kvt::bench::Compare(
      "platform coded stream: read ~1 MB of tags, varints, fixed values, strings",
      "engine coded stream", kvt::bench::Goal::Faster(0.5),
      [&] { kvt::bench::DoNotOptimize(ReadPlatform(platformOut)); },
      [&] { kvt::bench::DoNotOptimize(ReadEngine(platformOut)); });
  // Both writers fill the same scratch buffer from the start on each run, so neither side gains
  // from a different memory layout.
  kvt::bench::Compare(
      "platform coded stream: write ~1 MB of tags, varints, fixed values, strings",
      "engine coded stream", kvt::bench::Goal::Faster(0.5),
      [&] { kvt::bench::DoNotOptimize(WritePlatform(records, scratch)); },
      [&] { kvt::bench::DoNotOptimize(WriteEngine(records, scratch)); });
}

}  // namespace
