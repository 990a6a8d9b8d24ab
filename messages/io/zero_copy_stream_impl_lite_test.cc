/*
 * Drives the streams through their public calls and compares exact block sizes, byte counts and
 * contents. BlockSizes and NextBlock turn a stream's blocks into plain values, while
 * RecordingWriter notes each write it is asked to do and ScriptedReader plays back a list of read
 * results. Contract violations sit in one table of small functions, each expected to end the
 * process with a given text. Where numbers depend on a cord's chunk layout or reference count,
 * that is checked first.
 */
#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord_reader.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_io_zero_copy_stream_impl_lite_test {

using KVTx_corex::Cord;
using KVTx_proto2::io::ArrayInputStream;
using KVTx_proto2::io::ArrayOutputStream;
using KVTx_proto2::io::CopyingInputStream;
using KVTx_proto2::io::CopyingInputStreamAdaptor;
using KVTx_proto2::io::CopyingOutputStream;
using KVTx_proto2::io::CopyingOutputStreamAdaptor;
using KVTx_proto2::io::CordInputStream;
using KVTx_proto2::io::CordOutputStream;
using KVTx_proto2::io::LimitingInputStream;
using KVTx_proto2::io::StringOutputStream;
using KVTx_proto2::io::ZeroCopyInputStream;

// The sizes of the blocks a stream hands out until its end.
std::vector<int> BlockSizes(ZeroCopyInputStream* stream) {
  std::vector<int> sizes;
  const void* data;
  int size;
  while (stream->Next(&data, &size)) sizes.push_back(size);
  return sizes;
}

std::string NextBlock(ZeroCopyInputStream* stream) {
  const void* data;
  int size;
  // The marker keeps the end of a stream apart from an empty block.
  if (!stream->Next(&data, &size)) return "<end>";
  return std::string(static_cast<const char*>(data), size);
}

TEST_CASE("array input streams hand out blocks of the caller's array") {
  const std::string data = "0123456789";
  SUBCASE("block sizes") {
    ArrayInputStream by4(data.data(), 10, 4);
    CHECK(BlockSizes(&by4) == std::vector<int>{4, 4, 2});
    ArrayInputStream whole(data.data(), 10, -1);
    CHECK(BlockSizes(&whole) == std::vector<int>{10});
    CHECK(whole.AllowsAliasing());
  }
  SUBCASE("backing up returns the tail of the last block once") {
    ArrayInputStream stream(data.data(), 10, 4);
    CHECK(NextBlock(&stream) == "0123");
    stream.BackUp(3);
    CHECK(stream.ByteCount() == 1);
    CHECK(NextBlock(&stream) == "1234");  // the backed-up bytes come first
    CHECK(NextBlock(&stream) == "5678");
  }
  SUBCASE("skipping past the end stops at the end") {
    ArrayInputStream stream(data.data(), 10, 4);
    CHECK(stream.Skip(3));
    CHECK(NextBlock(&stream) == "3456");
    // Only 3 bytes are left at position 7, so the call fails but still moves to 10.
    CHECK_FALSE(stream.Skip(20));
    CHECK(stream.ByteCount() == 10);
    CHECK(NextBlock(&stream) == "<end>");
  }
}

TEST_CASE("broken stream contracts end the process with their texts") {
  const std::string data = "0123456789";
  // `misuse` is a plain function pointer, so its lambdas can't capture anything. `text` is the
  // expected part of the failure message: the failed condition and, in some entries, the check's
  // own words.
  struct Case {
    const char* name;
    void (*misuse)();
    const char* text;
  };
  // A static can be used inside lambdas without a capture, which a local such as `data` could not.
  static const std::string kData = data;
  const Case cases[] = {
      {"array input back-up without next",
       [] {
         ArrayInputStream s(kData.data(), 10);
         s.BackUp(1);
       },
       "Check failed: last_returned_size_ > 0 BackUp() can only be called after a successful "
       "Next()."},
      {"array input second back-up",
       [] {
         ArrayInputStream s(kData.data(), 10, 4);
         const void* d;
         int n;
         s.Next(&d, &n);
         s.BackUp(1);
         // The first BackUp returned 1 of 4 bytes, but it also cleared last_returned_size_, so the
         // second fails even though 3 bytes would remain.
         s.BackUp(1);
       },
       "Check failed: last_returned_size_ > 0"},
      {"array input back-up beyond the block",
       [] {
         ArrayInputStream s(kData.data(), 10, 4);
         const void* d;
         int n;
         s.Next(&d, &n);
         s.BackUp(5);
       },
       "Check failed: count <= last_returned_size_"},
      {"array input negative back-up",
       [] {
         ArrayInputStream s(kData.data(), 10, 4);
         const void* d;
         int n;
         s.Next(&d, &n);
         // -1 passes the upper bound of 4, so the separate check for negative counts is the one
         // that fires.
         s.BackUp(-1);
       },
       "Check failed: count >= 0"},
      {"array input negative skip",
       [] {
         ArrayInputStream s(kData.data(), 10);
         s.Skip(-1);
       },
       "Check failed: count >= 0"},
      {"array output back-up beyond the block",
       [] {
         char buf[8];
         ArrayOutputStream s(buf, 8, 4);
         void* d;
         int n;
         s.Next(&d, &n);
         s.BackUp(5);
       },
       "Check failed: count <= last_returned_size_ BackUp() can not exceed the size of the last "
       "Next() call."},
      {"string output negative back-up",
       [] {
         std::string target;
         StringOutputStream s(&target);
         s.BackUp(-1);
       },
       "Check failed: count >= 0"},
      {"copying input back-up without next",
       [] {
         struct Empty : CopyingInputStream {
           int Read(void*, int) override { return 0; }
         } reader;
         CopyingInputStreamAdaptor s(&reader);
         // Read is not reached here: without a Next the buffer was not allocated, and the first
         // check tests for that. The double space in the text comes from a message that begins
         // with a space.
         s.BackUp(1);
       },
       "Check failed: backup_bytes_ == 0 && buffer_ != nullptr  BackUp() can only be called "
       "after Next()."},
      {"copying input back-up beyond the block",
       [] {
         struct One : CopyingInputStream {
           int Read(void* b, int) override {
             static_cast<char*>(b)[0] = 'x';
             return 1;
           }
         } reader;
         CopyingInputStreamAdaptor s(&reader);
         const void* d;
         int n;
         s.Next(&d, &n);
         // The limit is the 1 byte that Read returned, not the 8192-byte buffer.
         s.BackUp(2);
       },
       "Check failed: count <= buffer_used_  Can't back up over more bytes than were returned "
       "by the last call to Next()."},
      {"copying input negative back-up",
       [] {
         struct One : CopyingInputStream {
           int Read(void* b, int) override {
             static_cast<char*>(b)[0] = 'x';
             return 1;
           }
         } reader;
         CopyingInputStreamAdaptor s(&reader);
         const void* d;
         int n;
         s.Next(&d, &n);
         s.BackUp(-1);
       },
       "Check failed: count >= 0  Parameter to BackUp() can't be negative."},
      {"copying output back-up without next",
       [] {
         struct Sink : CopyingOutputStream {
           bool Write(const void*, int) override { return true; }
         } writer;
         CopyingOutputStreamAdaptor s(&writer);
         // buffer_used_ is 0 and buffer_size_ is 8192, which shows that no block is out.
         s.BackUp(1);
       },
       "Check failed: buffer_used_ == buffer_size_  BackUp() can only be called after Next()."},
      {"copying output back-up beyond the block",
       [] {
         struct Sink : CopyingOutputStream {
           bool Write(const void*, int) override { return true; }
         } writer;
         CopyingOutputStreamAdaptor s(&writer, 8);
         void* d;
         int n;
         s.Next(&d, &n);
         s.BackUp(9);
       },
       "Check failed: count <= buffer_used_  Can't back up over more bytes than were returned "
       "by the last call to Next()."},
      {"copying output negative back-up",
       [] {
         struct Sink : CopyingOutputStream {
           bool Write(const void*, int) override { return true; }
         } writer;
         CopyingOutputStreamAdaptor s(&writer, 8);
         s.BackUp(-1);
       },
       "Check failed: count >= 0"},
      {"cord input back-up beyond the block",
       [] {
         const Cord cord("abc");
         CordInputStream s(&cord);
         // The constructor already loaded the window, but all 3 bytes are still available, so
         // size_ - available_ is 0.
         s.BackUp(1);
       },
       "Check failed: static_cast<size_t>(count) <= size_ - available_"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVT_CHECK_DEATH(c.misuse(), c.text);
  }
}

TEST_CASE("string output streams grow the string and back up exactly") {
  std::string target;
  StringOutputStream stream(&target);
  void* data;
  int size;
  REQUIRE(stream.Next(&data, &size));
  CHECK(size >= 16);
  CHECK(target.size() == static_cast<size_t>(size));
  std::memcpy(data, "hello", 5);
  stream.BackUp(size - 5);
  CHECK(target == "hello");
  CHECK(stream.ByteCount() == 5);
  // Later blocks double what is there.
  REQUIRE(stream.Next(&data, &size));
  // The string holds 5 bytes but kept its capacity of at least 16, so Next fills that up.
  CHECK(target.size() >= 16);
  stream.BackUp(size);
  CHECK(target == "hello");
}

// Records the size of each attempt, failed ones included, but keeps the bytes only of writes that
// succeed. Comparing `writes` shows when the adaptor reached the writer and in what pieces.
class RecordingWriter : public CopyingOutputStream {
 public:
  bool Write(const void* buffer, int size) override {
    writes.push_back(size);
    if (fail) return false;
    bytes.append(static_cast<const char*>(buffer), size);
    return true;
  }
  std::vector<int> writes;
  std::string bytes;
  bool fail = false;
};

TEST_CASE("copying output adaptors buffer writes and pass large ones through") {
  RecordingWriter writer;
  CopyingOutputStreamAdaptor adaptor(&writer, 0);
  void* data;
  int size;
  REQUIRE(adaptor.Next(&data, &size));
  CHECK(size == 8192);
  std::memcpy(data, "abc", 3);
  adaptor.BackUp(size - 3);
  CHECK(writer.writes.empty());
  adaptor.BackUp(0);  // writes the buffer out at once
  CHECK(writer.writes == std::vector<int>{3});

  // 100 bytes are below the buffer size and get copied, so the temporary string may die with this
  // statement. ByteCount then adds the 3 written bytes and the 100 buffered ones.
  REQUIRE(adaptor.WriteAliasedRaw(std::string(100, 's').data(), 100));
  CHECK(writer.writes == std::vector<int>{3});
  CHECK(adaptor.ByteCount() == 103);
  const std::string large(10000, 'L');
  // 10000 is at least 8192, so the 100 buffered bytes are flushed first to keep the order, then
  // the payload goes out in one write.
  REQUIRE(adaptor.WriteAliasedRaw(large.data(), 10000));
  CHECK(writer.writes == std::vector<int>{3, 100, 10000});
  CHECK(writer.bytes == "abc" + std::string(100, 's') + large);

  SUBCASE("a failed writer drops its buffered bytes and fails every flush") {
    RecordingWriter failing;
    failing.fail = true;
    CopyingOutputStreamAdaptor out(&failing, 16);
    REQUIRE(out.Next(&data, &size));
    std::memset(data, 'x', size);
    // The first Flush reaches the writer and fails; the second returns false from failed_ alone,
    // without another attempt.
    CHECK_FALSE(out.Flush());
    CHECK_FALSE(out.Flush());
    CHECK(out.Next(&data, &size));  // room is still handed out, but never written
  }
}

// Each Read returns the next entry of the list, capped at `size`, and 0 once the list is used up.
// Negative entries pass through as errors without touching the buffer. `calls` shows whether the
// adaptor asked at all.
class ScriptedReader : public CopyingInputStream {
 public:
  explicit ScriptedReader(std::vector<int> results) : results_(std::move(results)) {}
  int Read(void* buffer, int size) override {
    ++calls;
    if (next_ >= results_.size()) return 0;
    const int r = results_[next_++];
    if (r > 0) std::memset(buffer, 'r', std::min(r, size));
    return std::min(r, size);
  }
  int calls = 0;

 private:
  std::vector<int> results_;
  size_t next_ = 0;
};

TEST_CASE("copying input adaptors: end of input is temporary, errors are final") {
  // The first run sees 5 and stops at 0, the second sees 7 and stops at -1. The trailing 9 would
  // show up if the adaptor read on after the error.
  ScriptedReader reader({5, 0, 7, -1, 9});
  CopyingInputStreamAdaptor adaptor(&reader, -1);
  CHECK(BlockSizes(&adaptor) == std::vector<int>{5});
  CHECK(BlockSizes(&adaptor) == std::vector<int>{7});  // read again after the 0
  CHECK(reader.calls == 4);
  CHECK(BlockSizes(&adaptor).empty());  // the -1 failed it for good
  CHECK(reader.calls == 4);
  CHECK(adaptor.ByteCount() == 12);

  ScriptedReader big({100000});
  CopyingInputStreamAdaptor default_size(&big, 0);
  // The scripted 100000 is capped by the size the adaptor asks for, which reveals its default
  // buffer.
  CHECK(BlockSizes(&default_size).front() == 8192);
}

TEST_CASE("limiting streams stop at the limit and settle the overshoot") {
  const std::string data = "abcdefgh";
  SUBCASE("one block cut at the limit; the rest stays with the input") {
    ArrayInputStream input(data.data(), 8);
    {
      // The inner scope destroys the limiting stream before the input is used again: only then are
      // the 3 overshot bytes returned.
      LimitingInputStream limited(&input, 5);
      CHECK(NextBlock(&limited) == "abcde");
      CHECK(limited.ByteCount() == 5);
      Cord cord;
      CHECK_FALSE(limited.ReadCord(&cord, 1));
      CHECK(cord.empty());
      std::string copied;
      strings::KVTx_StringByteSink sink(&copied);
      CHECK_FALSE(limited.CopyToByteSink(&sink, 1));
      CHECK(copied.empty());
    }
    CHECK(NextBlock(&input) == "fgh");
  }
  SUBCASE("backing up within a cut block") {
    ArrayInputStream input(data.data(), 8);
    LimitingInputStream limited(&input, 5);
    CHECK(NextBlock(&limited) == "abcde");
    // The input gets 2 + 3 = 5 bytes back and stands at 3; its next block is "defgh", cut to the 2
    // bytes still allowed.
    limited.BackUp(2);
    CHECK(limited.ByteCount() == 3);
    CHECK(NextBlock(&limited) == "de");
    CHECK(NextBlock(&limited) == "<end>");
  }
  SUBCASE("skipping past the limit consumes the rest of it") {
    ArrayInputStream input(data.data(), 8, 2);
    LimitingInputStream limited(&input, 5);
    // The input's 2-byte blocks don't matter to Skip: it moves 5 bytes, uses up the limit and
    // reports failure for the missing sixth.
    CHECK_FALSE(limited.Skip(6));
    CHECK(limited.ByteCount() == 5);
    CHECK(input.ByteCount() == 5);
  }
}

// A cord of two separately allocated pieces.
Cord TwoChunks(const std::string& a, const std::string& b) {
  Cord cord(a);
  cord.Append(Cord(b));
  return cord;
}

std::vector<size_t> ChunkSizes(const Cord& cord) {
  std::vector<size_t> sizes;
  for (KVTx_corex::string_view chunk : cord.Chunks()) sizes.push_back(chunk.size());
  return sizes;
}

TEST_CASE("cord input streams hand out the cord's chunks") {
  SUBCASE("an empty cord") {
    const Cord empty;
    CordInputStream stream(&empty);
    CHECK(NextBlock(&stream) == "<end>");
    CHECK(stream.ByteCount() == 0);
    CHECK(stream.Skip(0));
    CHECK_FALSE(stream.Skip(1));
  }
  const std::string a(500, 'a');
  const std::string b(700, 'b');
  const Cord cord = TwoChunks(a, b);
  // The numbers below rely on this exact split, so a different layout stops the test here.
  REQUIRE(ChunkSizes(cord) == std::vector<size_t>{500, 700});
  SUBCASE("blocks, backing up and skipping to the end") {
    CordInputStream stream(&cord);
    CHECK(NextBlock(&stream) == a);
    stream.BackUp(200);
    CHECK(NextBlock(&stream) == std::string(200, 'a'));
    // Exactly the 700 remaining bytes, which counts as success; the case below asks for one more,
    // which fails yet also ends at 1200.
    CHECK(stream.Skip(700));
    CHECK(stream.ByteCount() == 1200);
    CHECK(NextBlock(&stream) == "<end>");
  }
  SUBCASE("skipping beyond the end") {
    CordInputStream stream(&cord);
    CHECK(NextBlock(&stream) == a);
    CHECK_FALSE(stream.Skip(701));
    CHECK(stream.ByteCount() == 1200);
  }
  SUBCASE("reading a cord takes what is left") {
    CordInputStream stream(&cord);
    CHECK(stream.Skip(1188));
    Cord out("x");
    CHECK_FALSE(stream.ReadCord(&out, 100));
    CHECK(std::string(out) == "x" + std::string(12, 'b'));
    CHECK(stream.ByteCount() == 1200);
  }
  SUBCASE("a read across chunks after a partly used block") {
    CordInputStream stream(&cord);
    CHECK(NextBlock(&stream) == a);
    stream.BackUp(10);
    Cord out;
    CHECK(stream.ReadCord(&out, 20));
    CHECK(std::string(out) == std::string(10, 'a') + std::string(10, 'b'));
    CHECK(NextBlock(&stream) == std::string(690, 'b'));
  }
}

TEST_CASE("copying a cord stream into a cord sink shares nodes, other sinks copy") {
  // Long enough to be held in a counted node rather than inside the Cord object; the count of 1 is
  // the starting point for the checks below.
  const Cord source(std::string(3000, 's'));
  REQUIRE(source.Internal_GetReferenceCount() == 1);
  {
    // The scope ends the life of `out` and its share of the node, so the second half can expect a
    // count of 1 again.
    CordInputStream stream(&source);
    Cord out;
    CordByteSink sink(&out);
    CHECK(stream.CopyToByteSink(&sink, 3000));
    CHECK(out == source);
    CHECK(source.Internal_GetReferenceCount() == 2);
  }
  CordInputStream stream(&source);
  std::string copied;
  strings::KVTx_StringByteSink sink(&copied);
  // The string sink has another type id, so the bytes go through the base class's copying path.
  CHECK(stream.CopyToByteSink(&sink, 3000));
  CHECK(copied == std::string(3000, 's'));
  CHECK(source.Internal_GetReferenceCount() == 1);
}

TEST_CASE("cord output streams size their blocks by what was written or by the hint") {
  SUBCASE("without a hint blocks grow with the data") {
    CordOutputStream stream;
    void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    CHECK(size >= 128);
    int total = size;
    while (total < 1000) {
      REQUIRE(stream.Next(&data, &size));
      total += size;
    }
    // Before the last block, total was below 1000, so this count lies within that block and leaves
    // exactly 1000 bytes written.
    stream.BackUp(total - 1000);
    REQUIRE(stream.Next(&data, &size));  // fills the open buffer
    REQUIRE(stream.Next(&data, &size));  // a new buffer for about everything so far
    CHECK(size >= 1000);
    CHECK(size <= 4083);
  }
  SUBCASE("a hint is handed out exactly") {
    CordOutputStream stream(10);
    void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    CHECK(size == 10);
    std::memcpy(data, "0123456789", 10);
    CHECK(stream.ByteCount() == 10);
    CHECK(std::string(stream.Consume()) == "0123456789");
  }
  SUBCASE("a reached hint counts as none") {
    // The cord's own 10 bytes count towards the hint, so it is reached before the first Next.
    CordOutputStream stream(Cord("0123456789"), 10);
    void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    CHECK(size >= 16);
    stream.BackUp(size);
    CHECK(std::string(stream.Consume()) == "0123456789");
  }
  SUBCASE("backing up, consuming and starting over") {
    CordOutputStream stream(3);
    void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    REQUIRE(size == 3);
    std::memcpy(data, "xyz", 3);
    stream.BackUp(1);
    CHECK(std::string(stream.Consume()) == "xy");
    CHECK(stream.Consume().empty());
  }
  SUBCASE("written cords are appended after the backed-up buffer") {
    CordOutputStream stream;
    void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    std::memcpy(data, "ab", 2);
    stream.BackUp(size - 2);
    // The 2 bytes still in the buffer have to enter the cord before the 600 new ones.
    CHECK(stream.WriteCord(Cord(std::string(600, 'c'))));
    REQUIRE(stream.Next(&data, &size));
    std::memcpy(data, "d", 1);
    // After WriteCord, Next tries to continue in the cord's tail; backing up all but 1 byte must
    // leave the earlier 602 intact.
    stream.BackUp(size - 1);
    CHECK(std::string(stream.Consume()) == "ab" + std::string(600, 'c') + "d");
  }
}

}  // namespace kvt_io_zero_copy_stream_impl_lite_test
