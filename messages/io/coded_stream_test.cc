#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using kvt_test::Bytes;
using kvt_test::ChunkedInputStream;
using kvt_test::Hex;
using kvt_test::TestItem;
using KVTx_corex::Cord;
using KVTx_proto2::ZeroCopyCodedInputStream;
using KVTx_proto2::io::ArrayInputStream;
using KVTx_proto2::io::ArrayOutputStream;
using KVTx_proto2::io::CodedInputStream;
using KVTx_proto2::io::CodedOutputStream;
using KVTx_proto2::io::CordInputStream;
using KVTx_proto2::io::CordOutputStream;
using KVTx_proto2::io::EpsCopyOutputStream;
using KVTx_proto2::io::StringOutputStream;
using KVTx_proto2::io::ZeroCopyOutputStream;

// A message whose bytes cross every kind of block boundary.
void FillLarge(TestItem* item) {
  std::string bytes = Bytes({0x08, 0x96, 0x01, 0x10, 0xFF, 0x01});
  for (int i = 0; i < 40; ++i) {
    bytes += Bytes({0x3A, i * 3}) + std::string(i * 3, static_cast<char>('a' + i % 26));
    bytes += Bytes({0x28, 0x80 | i, 0x01});
  }
  bytes += Bytes({0x3A, 0xD0, 0x0F}) + std::string(2000, 'L');
  bytes += Bytes({0x1A, 0x04, 0x08, 0x01, 0x10, 0x02});
  REQUIRE(item->ParseFromString(bytes));
}

TEST_CASE("serialising through blocks of any size equals serialising to one array") {
  TestItem item;
  FillLarge(&item);
  const std::string expected = item.SerializeAsString();
  REQUIRE(expected.size() > 4000);
  for (const int block : {1, 2, 15, 16, 17, 31, 100, 5000}) {
    CAPTURE(block);
    std::string out(expected.size(), '\0');
    ArrayOutputStream stream(out.data(), static_cast<int>(out.size()), block);
    CHECK(item.SerializeToZeroCopyStream(&stream));
    CHECK(stream.ByteCount() == static_cast<int64_t>(expected.size()));
    CHECK(out == expected);
  }
  std::string grown;
  StringOutputStream string_stream(&grown);
  CHECK(item.SerializeToZeroCopyStream(&string_stream));
  CHECK(grown == expected);

  SUBCASE("a destination that runs out fails the serialisation") {
    std::string small(100, '\0');
    ArrayOutputStream stream(small.data(), 100, 7);
    CHECK_FALSE(item.SerializeToZeroCopyStream(&stream));
  }
}

TEST_CASE("serialising into cords uses their tail and grows them in blocks") {
  TestItem item;
  FillLarge(&item);
  const std::string expected = item.SerializeAsString();
  CHECK(std::string(item.SerializeAsCord()) == expected);

  TestItem small;
  small.set_id(1);
  Cord cord("head");
  CHECK(small.AppendToString(&cord));
  CHECK(std::string(cord) == "head" + Bytes({0x08, 0x01}));
  CHECK(item.AppendToString(&cord));
  CHECK(std::string(cord) == "head" + Bytes({0x08, 0x01}) + expected);
  CHECK(small.SerializeToString(&cord));
  CHECK(std::string(cord) == Bytes({0x08, 0x01}));

  TestItem parsed;
  CHECK(parsed.ParseFromString(item.SerializeAsCord()));
  CHECK(parsed.SerializeAsString() == expected);
  // A cord of many chunks is parsed through a stream over them.
  Cord chunked;
  for (size_t i = 0; i < expected.size(); i += 700) chunked.Append(Cord(expected.substr(i, 700)));
  CHECK(parsed.ParseFromCord(chunked));
  CHECK(parsed.SerializeAsString() == expected);
  CHECK_FALSE(parsed.ParseFromString(Cord(expected.substr(0, expected.size() - 1))));
}

// Records what an output buffer hands it; keeps aliased writes by reference.
class AliasRecorder : public ZeroCopyOutputStream {
 public:
  explicit AliasRecorder(int block) : block_(block) {}
  bool Next(void** data, int* size) override {
    blocks_.emplace_back(block_, '\0');
    *data = blocks_.back().data();
    *size = block_;
    count_ += block_;
    return true;
  }
  void BackUp(int count) override {
    blocks_.back().resize(blocks_.back().size() - count);
    count_ -= count;
  }
  int64_t ByteCount() const override { return count_; }
  bool AllowsAliasing() const override { return true; }
  bool WriteAliasedRaw(const void* data, int size) override {
    aliased.push_back(size);
    blocks_.emplace_back(static_cast<const char*>(data), size);
    count_ += size;
    return true;
  }
  std::string bytes() const {
    std::string out;
    for (const auto& b : blocks_) out += b;
    return out;
  }
  std::vector<int> aliased;

 private:
  int block_;
  std::vector<std::string> blocks_;
  int64_t count_ = 0;
};

TEST_CASE("aliased writes copy up to 511 bytes and hand larger ones to the stream") {
  for (const int size : {511, 512}) {
    CAPTURE(size);
    AliasRecorder recorder(600);
    uint8_t* ptr;
    EpsCopyOutputStream out(&recorder, false, &ptr);
    out.EnableAliasing(true);
    ptr = out.EnsureSpace(ptr);
    const std::string payload(size, 'p');
    ptr = out.WriteRawMaybeAliased(payload.data(), size, ptr);
    ptr = out.Trim(ptr);
    CHECK(recorder.aliased == (size == 512 ? std::vector<int>{512} : std::vector<int>{}));
    CHECK(recorder.bytes() == payload);
    CHECK(recorder.ByteCount() == size);
  }
}

// A class that records whole cords handed to the stream.
class CordRecorder : public AliasRecorder {
 public:
  using AliasRecorder::AliasRecorder;
  bool WriteCord(const Cord& cord) override {
    cords.push_back(static_cast<int>(cord.size()));
    return AliasRecorder::WriteAliasedRaw(std::string(cord).data(), static_cast<int>(cord.size()));
  }
  std::vector<int> cords;
};

TEST_CASE("cords up to 511 bytes are copied, larger ones handed to the stream") {
  for (const int size : {511, 512}) {
    CAPTURE(size);
    // A tree cord of two pieces.
    Cord cord(std::string(size - 200, 'a'));
    cord.Append(Cord(std::string(200, 'b')));
    CordRecorder recorder(600);
    uint8_t* ptr;
    EpsCopyOutputStream out(&recorder, false, &ptr);
    ptr = out.WriteString(1, cord, ptr);
    ptr = out.Trim(ptr);
    CHECK(recorder.cords == (size == 512 ? std::vector<int>{512} : std::vector<int>{}));
    const std::string expected = Bytes({0x0A, 0x80 | (size & 0x7F), size >> 7}) + std::string(cord);
    CHECK(recorder.bytes() == expected);
  }
  SUBCASE("an array too small for the cord is an error") {
    uint8_t buf[8];
    EpsCopyOutputStream out(buf, 8, false);
    const Cord cord(std::string(100, 'c'));
    out.WriteCord(cord, buf);
    CHECK(out.HadError());
  }
}

TEST_CASE("direct buffers of the output stream") {
  std::string target;
  StringOutputStream stream(&target);
  {
    CodedOutputStream coded(&stream);
    coded.WriteVarint32(1);
    uint8_t* direct = coded.GetDirectBufferForNBytesAndAdvance(4);
    REQUIRE(direct != nullptr);
    std::memcpy(direct, "abcd", 4);
    void* data;
    int size;
    REQUIRE(coded.GetDirectBufferPointer(&data, &size));
    CHECK(size > 0);
    coded.WriteVarint32(2);
    CHECK(coded.ByteCount() == 6);
  }
  CHECK(target == std::string("\x01") + "abcd" + "\x02");
}

TEST_CASE("runs of 32-bit varints are written as one value at a time would write them") {
  // Lengths mixed so that the eight-value steps meet one- and two-byte values at every lane,
  // large values among them, and every tail length; with spare storage behind the values
  // (which the writer may read and must ignore) and without.
  std::vector<uint32_t> mixed;
  for (uint32_t i = 0; i < 70; ++i) {
    mixed.push_back(i % 3 == 0 ? 16383 - i : i % 5 == 0 ? 128 + i : i);
  }
  std::vector<uint32_t> large = mixed;
  for (size_t i = 0; i < large.size(); i += 9) large[i] = i % 2 == 0 ? 16384 : 0xFFFFFFFFu;
  for (const auto* values : {&mixed, &large}) {
    for (int count = 0; count <= static_cast<int>(values->size()) - 8; ++count) {
      for (const int spare : {0, 8}) {
        CAPTURE(count);
        CAPTURE(spare);
        std::vector<uint32_t> storage(values->begin(), values->begin() + count);
        // Spare storage holds values that would change the output if they were written.
        storage.resize(count + spare, 0xFFFFFFFFu);
        std::string expected;
        for (int i = 0; i < count; ++i) {
          uint8_t bytes[5];
          expected.append(reinterpret_cast<char*>(bytes),
                          EpsCopyOutputStream::UnsafeVarint((*values)[i], bytes) - bytes);
        }
        const int size = static_cast<int>(expected.size());
        // Room for the fast path, and exactly the payload's size, which takes the checked one.
        for (const int room : {size + 32, size}) {
          std::string out(room, '\0');
          EpsCopyOutputStream stream(out.data(), room, false);
          uint8_t* const start = reinterpret_cast<uint8_t*>(out.data());
          uint8_t* const end =
              stream.WriteVarint32Run(storage.data(), count, count + spare, size, start);
          CHECK(end - start == size);
          CHECK(out.substr(0, size) == expected);
        }
      }
    }
  }
}

TEST_CASE("the output buffer flushes exactly what was written") {
  std::string target;
  StringOutputStream stream(&target);
  {
    CodedOutputStream coded(&stream);
    coded.WriteVarint32(300);
    coded.WriteLittleEndian32(0x01020304);
    CHECK(coded.ByteCount() == 6);
    CHECK_FALSE(coded.Skip(-1));
    CHECK(coded.ByteCount() == 6);
    CHECK(coded.Skip(2));
    coded.WriteString("xy");
    coded.Trim();
    CHECK(stream.ByteCount() == 10);
    coded.WriteVarint64(uint64_t{1} << 63);
  }
  CHECK(Hex(target.substr(0, 6)) == "AC 02 04 03 02 01");
  CHECK(target.substr(8, 2) == "xy");
  CHECK(Hex(target.substr(10)) == "80 80 80 80 80 80 80 80 80 01");
}

// A message whose computed size and written bytes disagree.
class LyingMessage final : public KVTx_proto2::KVTx_MessageLite {
 public:
  ~LyingMessage() override = default;
  void Clear() override {}
  size_t ByteSizeLong() const override { return changing ? 3 + calls++ : 3; }
  const KVTx_proto2::internal::ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target, EpsCopyOutputStream* stream) const override {
    target = stream->EnsureSpace(target);
    *target++ = 0x08;
    *target++ = 0x01;
    return target;
  }
  bool changing = false;
  mutable int calls = 0;
};

const LyingMessage lying_default;
const KVTx_proto2::internal::ClassDataLite<13> kLyingClassData = {
    {&lying_default, nullptr, nullptr, nullptr, nullptr,
     KVTx_proto2::internal::MessageCreator(KVTx_proto2::internal::MessageCreator::kZeroFill,
                                           sizeof(LyingMessage), 0),
     0, true, false, 0},
    "kvt.test.Lie",
};
const KVTx_proto2::internal::ClassData* LyingMessage::GetClassData() const {
  return &kLyingClassData.header;
}

TEST_CASE("coded-stream serialisation checks the computed size") {
  TestItem item;
  FillLarge(&item);
  std::string target;
  {
    StringOutputStream stream(&target);
    CodedOutputStream coded(&stream);
    CHECK(item.SerializeToCodedStream(&coded));
  }
  CHECK(target == item.SerializeAsString());

  KVT_CHECK_DEATH(
      {
        std::string out;
        StringOutputStream stream(&out);
        CodedOutputStream coded(&stream);
        LyingMessage lie;
        lie.SerializeToCodedStream(&coded);
      },
      "Check failed: bytes_produced_by_serialization == byte_size_before_serialization Byte "
      "size calculation and serialization were inconsistent.  This may indicate a bug in "
      "protocol buffers or it may be caused by concurrent modification of kvt.test.Lie.");
  KVT_CHECK_DEATH(
      {
        std::string out;
        StringOutputStream stream(&out);
        CodedOutputStream coded(&stream);
        LyingMessage lie;
        lie.changing = true;
        lie.SerializeToCodedStream(&coded);
      },
      "Check failed: byte_size_before_serialization == byte_size_after_serialization "
      "kvt.test.Lie was modified concurrently during serialization.");
}

TEST_CASE("coded varints: ten bytes at most, 32-bit reads keep the low bits") {
  const std::string minus_one = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  for (const int block : {1, 3, 100}) {
    CAPTURE(block);
    ArrayInputStream input(minus_one.data(), 10, block);
    CodedInputStream coded(&input);
    uint32_t v32;
    CHECK(coded.ReadVarint32(&v32));
    CHECK(v32 == 0xFFFFFFFF);
    CHECK(coded.CurrentPosition() == 10);
  }
  const std::string eleven = std::string(10, '\x80') + "\x01";
  for (const int block : {1, 100}) {
    CAPTURE(block);
    ArrayInputStream input(eleven.data(), 11, block);
    CodedInputStream coded(&input);
    uint64_t v64;
    CHECK_FALSE(coded.ReadVarint64(&v64));
  }
  SUBCASE("a size above INT_MAX fails and, read from a full window, stays unread") {
    const std::string big = Bytes({0x80, 0x80, 0x80, 0x80, 0x08}) + std::string(10, '\0');
    CodedInputStream coded(reinterpret_cast<const uint8_t*>(big.data()),
                           static_cast<int>(big.size()));
    CHECK(coded.ReadVarintSizeAsIntFallback() == -1);
    CHECK(coded.CurrentPosition() == 0);
    int size;
    CHECK_FALSE(coded.ReadVarintSizeAsInt(&size));
  }
  SUBCASE("a size of more than five bytes fails, whatever its value, in either window") {
    const std::string overlong = Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
    for (const int block : {1, 100}) {
      CAPTURE(block);
      const std::string padded = overlong + std::string(10, '\0');
      ArrayInputStream input(padded.data(), static_cast<int>(padded.size()), block);
      CodedInputStream coded(&input);
      int size;
      CHECK_FALSE(coded.ReadVarintSizeAsInt(&size));
    }
    const std::string five = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    CodedInputStream coded(reinterpret_cast<const uint8_t*>(five.data()), 5);
    int size;
    REQUIRE(coded.ReadVarintSizeAsInt(&size));
    CHECK(size == INT_MAX);
  }
}

TEST_CASE("coded limits narrow, end messages and stop at the total limit") {
  const std::string data(10, '\x08');
  SUBCASE("a nested limit cannot widen") {
    CodedInputStream coded(reinterpret_cast<const uint8_t*>(data.data()), 10);
    CHECK(coded.BytesUntilLimit() == 10);
    const int outer = coded.PushLimit(10);
    CHECK(outer == 10);
    const int inner = coded.PushLimit(20);
    CHECK(inner == 10);
    CHECK(coded.BytesUntilLimit() == 10);
    CHECK(coded.PushLimit(-1) == 10);
    CHECK(coded.PushLimit(4) == 10);
    CHECK(coded.BytesUntilLimit() == 4);
  }
  SUBCASE("a tag read exactly at a pushed limit ends the message") {
    ArrayInputStream input(data.data(), 10, 3);
    CodedInputStream coded(&input);
    const int old_limit = coded.PushLimit(2);
    CHECK(coded.ReadTag() == 8);
    CHECK(coded.ReadTag() == 8);
    CHECK(coded.ReadTag() == 0);
    CHECK(coded.ConsumedEntireMessage());
    coded.PopLimit(old_limit);
    CHECK_FALSE(coded.ConsumedEntireMessage());
    CHECK(coded.ReadTag() == 8);
  }
  SUBCASE("the total limit is not a message end") {
    ArrayInputStream input(data.data(), 10, 4);
    CodedInputStream coded(&input);
    coded.SetTotalBytesLimit(5);
    CHECK(coded.Skip(5));
    CHECK(coded.ReadTag() == 0);
    CHECK_FALSE(coded.ConsumedEntireMessage());
    CHECK(coded.BytesUntilTotalBytesLimit() == 0);
    coded.SetTotalBytesLimit(3);
    CHECK(coded.BytesUntilTotalBytesLimit() == 0);
  }
  SUBCASE("skipping past the limit consumes up to it and fails") {
    ArrayInputStream input(data.data(), 10, 4);
    CodedInputStream coded(&input);
    coded.PushLimit(6);
    CHECK_FALSE(coded.Skip(8));
    CHECK(coded.CurrentPosition() == 6);
  }
  SUBCASE("a forged length within a small limit reserves nothing") {
    const std::string forged = Bytes({0xC0, 0x84, 0x3D}) + std::string(20, 'f');
    ArrayInputStream input(forged.data(), static_cast<int>(forged.size()), 5);
    CodedInputStream coded(&input);
    coded.PushLimit(20);
    int length;
    REQUIRE(coded.ReadVarintSizeAsInt(&length));
    REQUIRE(length == 1000000);
    std::string out;
    CHECK_FALSE(coded.ReadString(&out, length));
    CHECK(out.capacity() < 1000);
  }
}

TEST_CASE("a coded stream gives untaken bytes back to its input") {
  const std::string data(100, 'd');
  ArrayInputStream input(data.data(), 100);
  {
    CodedInputStream coded(&input);
    uint8_t three[3];
    CHECK(coded.ReadRaw(three, 3));
    ZeroCopyCodedInputStream wrapper(&coded);
    const void* block;
    int size;
    CHECK(wrapper.Next(&block, &size));
    CHECK(size == 97);
    wrapper.BackUp(97);
    CHECK(wrapper.ByteCount() == 0);
    CHECK(coded.CurrentPosition() == 3);
  }
  CHECK(input.ByteCount() == 3);

  SUBCASE("aliasing needs an input that allows it") {
    ChunkedInputStream plain("abc", {3});
    CodedInputStream coded(&plain);
    coded.EnableAliasing(true);
    CHECK_FALSE(coded.aliasing_enabled());
    ArrayInputStream aliasing(data.data(), 100);
    CodedInputStream coded2(&aliasing);
    coded2.EnableAliasing(true);
    CHECK(coded2.aliasing_enabled());
  }
}

TEST_CASE("coded cord reads share large pieces and copy small ones") {
  const Cord source(std::string(3000, 'c'));
  CordInputStream input(&source);
  CodedInputStream coded(&input);
  Cord small("old");
  CHECK(coded.ReadCord(&small, 100));
  CHECK(std::string(small) == std::string(100, 'c'));
  CHECK(source.Internal_GetReferenceCount() == 1);
  Cord large("old");
  CHECK(coded.ReadCord(&large, 600));
  CHECK(large.size() == 600);
  CHECK(source.Internal_GetReferenceCount() == 2);  // shares the source's node
  CHECK(coded.CurrentPosition() == 700);
  std::string copied;
  strings::KVTx_StringByteSink sink(&copied);
  CHECK_FALSE(coded.CopyToByteSink(&sink, 2400));
  CHECK(copied.size() == 2300);
}

TEST_CASE("aliased arrays point into the input or into caller storage") {
  const std::string data = "0123456789abcdef";
  SUBCASE("aliased") {
    CodedInputStream coded(reinterpret_cast<const uint8_t*>(data.data()), 16);
    coded.EnableAliasing(true);
    char* storage = nullptr;
    int capacity = 0;
    const auto [out, reused] = coded.ReadAliasedArray(4, &storage, &capacity, nullptr);
    CHECK(out == data.data());
    CHECK(reused);
    CHECK(storage == nullptr);
  }
  SUBCASE("copied into new heap storage, then reused") {
    ArrayInputStream input(data.data(), 16, 3);
    CodedInputStream coded(&input);
    char* storage = nullptr;
    int capacity = 0;
    auto [out, reused] = coded.ReadAliasedArray(5, &storage, &capacity, nullptr);
    CHECK(std::string(out, 5) == "01234");
    CHECK_FALSE(reused);
    CHECK(capacity == 5);
    std::tie(out, reused) = coded.ReadAliasedArray(4, &storage, &capacity, nullptr);
    CHECK(std::string(out, 4) == "5678");
    CHECK(reused);
    CHECK(coded.ReadAliasedArray(20, &storage, &capacity, nullptr).first == nullptr);
    ::operator delete(storage, static_cast<size_t>(capacity));
  }
  SUBCASE("on an arena") {
    KVTx_proto2::Arena arena;
    ArrayInputStream input(data.data(), 16, 3);
    CodedInputStream coded(&input);
    char* storage = nullptr;
    int capacity = 0;
    const char* out;
    CHECK(coded.ReadAliasedArray(&out, 7, &storage, &capacity, &arena));
    CHECK(std::string(out, 7) == "0123456");
    CHECK(capacity == 7);
  }
}

TEST_CASE("coded-stream merges stop at a terminating tag and record it") {
  const std::string bytes = Bytes({0x08, 0x05, 0x00, 0x08, 0x06});
  TestItem item;
  CHECK_FALSE(item.ParseFromString(bytes));
  for (const int block : {1, 2, 100}) {
    CAPTURE(block);
    ArrayInputStream input(bytes.data(), static_cast<int>(bytes.size()), block);
    CodedInputStream coded(&input);
    TestItem merged;
    CHECK(merged.MergeFromCodedStream(&coded));
    CHECK(merged.id() == 5);
    CHECK(coded.LastTagWas(0));
    CHECK(coded.CurrentPosition() == 3);
    CHECK(coded.ReadTag() == 8);
  }
  SUBCASE("a message read to the end of a delimited region") {
    const std::string delimited = Bytes({0x04, 0x08, 0x07, 0x10, 0x01, 0x08, 0x09});
    ArrayInputStream input(delimited.data(), static_cast<int>(delimited.size()), 2);
    CodedInputStream coded(&input);
    const int old_limit = coded.ReadLengthAndPushLimit();
    TestItem first;
    CHECK(first.ParseFromCodedStream(&coded));
    CHECK(coded.ConsumedEntireMessage());
    CHECK(first.id() == 7);
    CHECK(first.count() == 1);
    coded.PopLimit(old_limit);
    CHECK(coded.ReadTag() == 8);
  }
}

}  // namespace
