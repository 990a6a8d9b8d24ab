/*
 * Drives the byte sinks and sources through their public calls and checks the bytes, sizes and
 * pointers that come back. The lending cases follow one path: append a little, ask GetAppendBuffer
 * for room, write into it directly, then pass the same pointer to Append, which is what makes the
 * bytes count. The source cases drain a source through a string sink and then look at what is left
 * in it. Broken preconditions are expected to end in a failed check, while running out of input is
 * expected to log and carry on. No state is shared between cases.
 */
#include "corelib/strings/bytestream.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace strings {
namespace {

TEST_CASE("a checked array sink keeps what fits and reports the overflow") {
  char buf[4];
  KVTx_CheckedArrayByteSink sink(buf, sizeof(buf));
  sink.Append("ab", 2);
  CHECK_FALSE(sink.Overflowed());
  // Two of the four bytes are taken, so "cdef" is split: "cd" lands in the array and "ef" is
  // dropped.
  sink.Append(KVTx_corex::string_view("cdef"));
  CHECK(sink.Overflowed());
  CHECK(sink.NumberOfBytesWritten() == 4);
  CHECK(std::string(buf, 4) == "abcd");

  char scratch[8];
  size_t allocated = 0;
  // The array is full, so it cannot offer even one byte and the scratch buffer comes back instead.
  CHECK(sink.GetAppendBuffer(1, 10, scratch, sizeof(scratch), &allocated) == scratch);
  CHECK(allocated == sizeof(scratch));
}

TEST_CASE("a checked array sink lends its free tail and skips the copy back") {
  char buf[10];
  char scratch[2];
  KVTx_CheckedArrayByteSink sink(buf, sizeof(buf));
  sink.Append("xy", 2);
  size_t allocated = 0;
  // Ten bytes less the two written leaves 8, enough for the minimum of 2. The whole tail is lent
  // even though the hint is 0.
  char* region = sink.GetAppendBuffer(2, 0, scratch, sizeof(scratch), &allocated);
  CHECK(region == buf + 2);
  CHECK(allocated == 8);
  std::memcpy(region, "123", 3);
  sink.Append(region, 3);
  CHECK(std::string(buf, sink.NumberOfBytesWritten()) == "xy123");
}

TEST_CASE("an unchecked array sink advances its destination") {
  char buf[8];
  UncheckedArrayByteSink sink(buf);
  sink.Append("abc", 3);
  char scratch[1];
  size_t allocated = 0;
  // This sink knows no capacity, so it reports the hint as the size. The hint of 5 must therefore
  // really be free: 8 - 3 = 5.
  CHECK(sink.GetAppendBuffer(1, 5, scratch, 1, &allocated) == buf + 3);
  CHECK(allocated == 5);
  std::memcpy(buf + 3, "de", 2);
  sink.Append(buf + 3, 2);
  CHECK(sink.CurrentDestination() == buf + 5);
  CHECK(std::string(buf, 5) == "abcde");
}

TEST_CASE("a growing sink grows by half again or to the shortfall") {
  const struct {
    size_t bytes;
    // From 10, half again is 15, which holds 11 bytes; 30 bytes exceed 15, so the capacity becomes
    // exactly 30; 10 bytes fit without growing.
    size_t capacity;
  } kCases[] = {{11, 15}, {30, 30}, {10, 10}};
  for (const auto& c : kCases) {
    GrowingArrayByteSink sink(10);
    sink.Append(std::string(c.bytes, 'q'));
    CHECK(sink.capacity() == c.capacity);
    size_t n = 0;
    std::unique_ptr<char[]> out(sink.GetBuffer(&n));
    CHECK(std::string(out.get(), n) == std::string(c.bytes, 'q'));
    CHECK(sink.size() == 0);
  }
}

TEST_CASE("a growing sink shrinks a mostly unused buffer before handing it over") {
  {
    GrowingArrayByteSink sink(1000);
    sink.Append(std::string(10, 'a'));
    size_t n = 0;
    std::unique_ptr<char[]> out(sink.GetBuffer(&n));
    CHECK(n == 10);
    // With capacity 0, half again is still 0, so the append below relies on growth to the
    // shortfall.
    CHECK(sink.capacity() == 0);
    // The sink is usable again after handing its buffer over.
    sink.Append("z", 1);
    std::unique_ptr<char[]> again(sink.GetBuffer(&n));
    CHECK(std::string(again.get(), n) == "z");
  }
  {
    GrowingArrayByteSink sink(200);
    sink.Append(std::string(10, 'a'));
    size_t n = 0;
    std::unique_ptr<char[]> out(sink.GetBuffer(&n));
    CHECK(n == 10);
  }
  {
    GrowingArrayByteSink sink(4);
    char scratch[1];
    size_t allocated = 0;
    char* region = sink.GetAppendBuffer(6, 20, scratch, 10, &allocated);
    // The stated scratch capacity is 10, so a size of 20 or more shows that the sink lent its own
    // memory and honoured the hint.
    CHECK(allocated >= 20);
    std::memcpy(region, "filled", 6);
    sink.Append(region, 6);
    size_t n = 0;
    std::unique_ptr<char[]> out(sink.GetBuffer(&n));
    CHECK(std::string(out.get(), n) == "filled");
  }
}

TEST_CASE("a string sink appends and lends room at the string's end") {
  std::string s = "ab";
  KVTx_StringByteSink sink(&s);
  sink.Append(KVTx_corex::string_view("cd"));
  CHECK(s == "abcd");
  size_t allocated = 0;
  char* region = sink.GetAppendBuffer(1, 100, nullptr, 0, &allocated);
  // Making room may move the string's storage, so the pointer is compared with s.data() as it
  // stands after the call.
  CHECK(region == s.data() + 4);
  CHECK(allocated >= 100);
  CHECK(s.capacity() >= 104);
  // Bytes written into the lent room are taken in place.
  std::memcpy(region, "ef", 2);
  sink.Append(region, 2);
  CHECK(s == "abcdef");
  // Taking bytes in place must still leave the string terminated at its new end.
  CHECK(s.data()[6] == '\0');
  sink.Append("gh", 2);
  CHECK(s == "abcdefgh");
}

TEST_CASE("the null sink discards and the base lends the scratch buffer") {
  NullByteSink sink;
  sink.Append("abc", 3);
  char scratch[4];
  size_t allocated = 0;
  // A scratch buffer of exactly the minimum size is accepted, and the larger hint does not matter.
  CHECK(sink.GetAppendBuffer(4, 100, scratch, 4, &allocated) == scratch);
  CHECK(allocated == 4);
  CHECK(sink.MinAppendExternalMemoryLength() == SIZE_MAX);
  CHECK_FALSE(sink.GetTypeId());
}

TEST_CASE("the base sink copies external memory and releases it at once") {
  std::string out;
  KVTx_StringByteSink sink(&out);
  int released = 0;
  // A lambda without captures converts to the plain function pointer, so the counter has to travel
  // through arg.
  sink.AppendExternalMemory("kept", &released, [](void* arg) { ++*static_cast<int*>(arg); });
  CHECK(out == "kept");
  CHECK(released == 1);
}

// A minimum of 0 breaks the first precondition, and a minimum of 5 with 4 bytes of scratch breaks
// the second. The overriding sinks must enforce them too, even when their own array has room.
TEST_CASE("lending a buffer checks the scratch contract") {
  char scratch[4];
  size_t allocated = 0;
  NullByteSink null_sink;
  KVT_CHECK_DEATH(null_sink.GetAppendBuffer(0, 0, scratch, 4, &allocated),
                  "Check min_capacity >= 1 failed");
  KVT_CHECK_DEATH(null_sink.GetAppendBuffer(5, 0, scratch, 4, &allocated),
                  "Check scratch_capacity >= min_capacity failed");
  char buf[16];
  KVTx_CheckedArrayByteSink checked(buf, sizeof(buf));
  KVT_CHECK_DEATH(checked.GetAppendBuffer(0, 0, scratch, 4, &allocated),
                  "Check min_capacity >= 1 failed");
  UncheckedArrayByteSink unchecked(buf);
  KVT_CHECK_DEATH(unchecked.GetAppendBuffer(5, 0, scratch, 4, &allocated),
                  "Check scratch_capacity >= min_capacity failed");
  GrowingArrayByteSink growing(4);
  KVT_CHECK_DEATH(growing.GetAppendBuffer(0, 0, scratch, 4, &allocated),
                  "Check min_capacity >= 1 failed");
}

TEST_CASE("a limit source cuts its source at the limit") {
  ArrayByteSource source("0123456789");
  LimitByteSource limited(&source, 5);
  CHECK(limited.Available() == 5);
  CHECK(limited.Peek() == "01234");
  limited.Skip(3);
  CHECK(limited.Peek() == "34");
  CHECK(limited.Available() == 2);
  std::string out;
  KVTx_StringByteSink sink(&out);
  limited.CopyTo(&sink, 2);
  CHECK(out == "34");
  CHECK(limited.Available() == 0);
  CHECK(limited.Peek().empty());
  // Skipping 3 and copying 2 through the limit also consumed 5 of the 10 bytes underneath.
  CHECK(source.Available() == 5);
}

TEST_CASE("copying past the end of a source copies what there is and logs") {
  // The copy runs in a child so that its log output can be read back as text; exit code 3 signals
  // wrong bytes.
  const auto child = kvt_testing::RunInChild([] {
    ArrayByteSource source("12345");
    std::string out;
    KVTx_StringByteSink sink(&out);
    source.CopyTo(&sink, 8);
    if (out != "12345") _exit(3);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  // The whole prefix is matched, 38 included, so a change to it fails here, whereas the limited
  // case below matches the message alone.
  CHECK(child.err.find("[bytestream : 38] RAW: ByteSource::CopyTo() overran input.") !=
        std::string::npos);

  // A limit source never copies past its limit, even when its source has more.
  const auto limited = kvt_testing::RunInChild([] {
    ArrayByteSource source("0123456789");
    LimitByteSource limit(&source, 3);
    std::string out;
    KVTx_StringByteSink sink(&out);
    limit.CopyTo(&sink, 5);
    if (out != "012" || source.Available() != 7) _exit(3);
  });
  CHECK(limited.exit_code == 0);
  CHECK(limited.err.find("ByteSource::CopyTo() overran input.") != std::string::npos);
}

}  // namespace
}  // namespace strings
