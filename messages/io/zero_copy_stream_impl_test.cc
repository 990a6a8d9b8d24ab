/*
 * Tests the stream classes that carry message bytes to and from file descriptors, C++ streams,
 * byte sources and sinks, and the message calls built on them. Two helpers drain input, one taking
 * a single block and the other reading to the end. Small fakes supply conditions that are hard to
 * get from real endpoints: a pipe fed by a thread, a stream buffer that refuses bytes and one that
 * throws. Byte counts are checked next to content, because a stream that takes part of a block
 * back must count only what was consumed.
 */
#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "messages/io/zero_copy_stream_impl.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace kvt_io_zero_copy_stream_impl_test {

using kvt_test::Bytes;
using kvt_test::TestItem;
using KVTx_proto2::io::ArrayInputStream;
using KVTx_proto2::io::ByteSinkOutputStream;
using KVTx_proto2::io::ByteSourceInputStream;
using KVTx_proto2::io::ConcatenatingInputStream;
using KVTx_proto2::io::FileInputStream;
using KVTx_proto2::io::FileOutputStream;
using KVTx_proto2::io::ZeroCopyInputStream;

// Returns a copy of the next block, or a marker text when Next reports no more, so one string
// comparison covers both outcomes. The copy is needed because a block belongs to the stream and
// need not outlive its next call.
std::string NextBlock(ZeroCopyInputStream* stream) {
  const void* data;
  int size;
  if (!stream->Next(&data, &size)) return "<end>";
  return std::string(static_cast<const char*>(data), size);
}

std::string ReadAll(ZeroCopyInputStream* stream) {
  std::string out;
  const void* data;
  int size;
  while (stream->Next(&data, &size)) out.append(static_cast<const char*>(data), size);
  return out;
}

// A pipe whose write end is fed by a thread and then closed.
struct FedPipe {
  // A pipe holds a limited number of bytes, so a writer on the test's own thread could block with
  // nobody reading. The thread captures this, which ties the object to its address while it runs.
  explicit FedPipe(std::string bytes) {
    REQUIRE(pipe(fds) == 0);
    writer = std::thread([this, bytes = std::move(bytes)] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      // The reader sees the end of the input only once the write end is closed; without this,
      // ReadAll would block.
      close(fds[1]);
    });
  }
  ~FedPipe() {
    // The join comes first: a write to a pipe whose read end is closed raises SIGPIPE, and
    // destroying a thread that is still joinable ends the process.
    writer.join();
    close(fds[0]);
  }
  int fds[2];
  std::thread writer;
};

TEST_CASE("a file stream over a pipe skips by reading") {
  std::string bytes(20000, '\0');
  // The period 251 does not divide the 1000-byte buffer, so being off by one buffer shows: byte 0
  // is 0, byte 1000 is 247 and byte 10000 is 211.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  FedPipe pipe_fd(bytes);
  FileInputStream stream(pipe_fd.fds[0], 1000);
  CHECK(stream.Skip(10000));  // the seek fails on a pipe; the stream reads instead
  CHECK(stream.ByteCount() == 10000);
  CHECK(stream.Skip(5));
  CHECK(ReadAll(&stream) == bytes.substr(10005));
  CHECK_FALSE(stream.Skip(1));
  CHECK(stream.GetErrno() == 0);
}

TEST_CASE("a file stream over a regular file seeks, also past the end") {
  char path[] = "/tmp/kvt_zcs_XXXXXX";
  const int fd = mkstemp(path);
  REQUIRE(fd >= 0);
  unlink(path);
  REQUIRE(write(fd, "0123456789", 10) == 10);
  // The write left the offset at 10, where the stream would find nothing to read.
  REQUIRE(lseek(fd, 0, SEEK_SET) == 0);
  FileInputStream stream(fd);
  stream.SetCloseOnDelete(true);
  CHECK(stream.Skip(4));
  CHECK(NextBlock(&stream) == "456789");
  CHECK(NextBlock(&stream) == "<end>");
}

TEST_CASE("file output reports failed writes through Flush and Close") {
  // /dev/full is a Linux device that can be opened but fails writes with ENOSPC.
  const int fd = open("/dev/full", O_WRONLY);
  REQUIRE(fd >= 0);
  FileOutputStream stream(fd, 16);
  void* data;
  int size;
  REQUIRE(stream.Next(&data, &size));
  // No BackUp follows, so the whole block counts as written and Flush has bytes to push out.
  std::memset(data, 'f', size);
  CHECK_FALSE(stream.Flush());
  CHECK(stream.GetErrno() == ENOSPC);
  // The close runs although the flush failed.
  CHECK_FALSE(stream.Close());
  CHECK(fcntl(fd, F_GETFD) == -1);
}

TEST_CASE("messages round-trip through file descriptors") {
  TestItem item;
  item.set_id(12);
  item.mutable_child()->set_count(-5);
  const std::string bytes = item.SerializeAsString();

  int fds[2];
  REQUIRE(pipe(fds) == 0);
  CHECK(item.SerializeToFileDescriptor(fds[1]));
  // The parse reads to the end of the input, which needs the write end closed.
  close(fds[1]);
  TestItem parsed;
  CHECK(parsed.ParseFromFileDescriptor(fds[0]));
  close(fds[0]);
  CHECK(parsed.SerializeAsString() == bytes);

  // A descriptor that cannot be read fails the parse.
  CHECK_FALSE(parsed.ParseFromFileDescriptor(-1));
  CHECK_FALSE(item.SerializeToFileDescriptor(-1));
}

// A stream buffer that fails once more than `capacity` bytes were written.
class LimitedBuf : public std::streambuf {
 public:
  explicit LimitedBuf(size_t capacity) : capacity_(capacity) {}
  std::string bytes;

 protected:
  // Takes a write whole or not at all. With capacity 100 and 98 bytes held, 3 more are refused and
  // 98 remain. A count below n makes the ostream set its bad bit.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (bytes.size() + static_cast<size_t>(n) > capacity_) return 0;
    bytes.append(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override { return traits_type::eof(); }

 private:
  size_t capacity_;
};

TEST_CASE("serialising to an ostream fails when the final write fails") {
  TestItem item;
  item.set_count(1 << 20);
  // The bytes fit one buffer, so they are written only when the stream is flushed at the end.
  for (const bool partial : {false, true}) {
    CAPTURE(partial);
    LimitedBuf buf(0);
    std::ostream out(&buf);
    const bool ok = partial ? item.SerializePartialToOstream(&out) : item.SerializeToOstream(&out);
    CHECK_FALSE(ok);
  }
  LimitedBuf roomy(100);
  std::ostream out(&roomy);
  CHECK(item.SerializeToOstream(&out));
  CHECK(roomy.bytes == item.SerializeAsString());
}

// A stream buffer that hands out its bytes in one read and then reports an error.
class BrokenBuf : public std::streambuf {
 public:
  explicit BrokenBuf(std::string bytes) : bytes_(std::move(bytes)) {}

 protected:
  // istream::read catches the exception and sets the bad bit, not the end-of-file bit, and that
  // difference is what the parse has to notice.
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    if (given_) throw std::ios_base::failure("broken");
    given_ = true;
    const auto count = std::min<std::streamsize>(n, static_cast<std::streamsize>(bytes_.size()));
    std::memcpy(s, bytes_.data(), static_cast<size_t>(count));
    return count;
  }
  int_type underflow() override { return traits_type::eof(); }

 private:
  std::string bytes_;
  bool given_ = false;
};

TEST_CASE("parsing from an istream needs its end of file") {
  const std::string bytes = Bytes({0x08, 0x03});
  std::istringstream good(bytes);
  TestItem item;
  CHECK(item.ParseFromIstream(&good));
  CHECK(item.id() == 3);

  // A complete message that fills the first 8192-byte read exactly, then a read error: the
  // stream never reached its end, so the input is not known to be whole.
  const std::string full = Bytes({0x3A, 0xFD, 0x3F}) + std::string(8189, 'f');
  // 0x3A is the tag of field 7 with a length, and 0xFD 0x3F encodes 125 + 63 * 128 = 8189. With
  // the 3 header bytes that makes 8192.
  REQUIRE(full.size() == 8192);
  BrokenBuf broken(full);
  std::istream in(&broken);
  CHECK_FALSE(item.ParseFromIstream(&in));
  // The message was read in full and kept as an unknown field, yet the call failed, so a false
  // result does not mean an empty message.
  CHECK(item.unknown_fields().size() == 8192);
}

TEST_CASE("concatenating streams read their streams one after another") {
  const std::string a = "abc";
  const std::string b = "defgh";
  SUBCASE("skipping across and beyond") {
    ArrayInputStream sa(a.data(), 3);
    ArrayInputStream sb(b.data(), 5);
    ZeroCopyInputStream* const streams[] = {&sa, &sb};
    ConcatenatingInputStream stream(streams, 2);
    CHECK(stream.Skip(4));
    CHECK(stream.ByteCount() == 4);
    CHECK(NextBlock(&stream) == "efgh");
  }
  SUBCASE("skipping too far") {
    ArrayInputStream sa(a.data(), 3);
    ArrayInputStream sb(b.data(), 5);
    ZeroCopyInputStream* const streams[] = {&sa, &sb};
    ConcatenatingInputStream stream(streams, 2);
    // Only 8 bytes exist. The failed skip still uses them up, and the count says so.
    CHECK_FALSE(stream.Skip(10));
    CHECK(stream.ByteCount() == 8);
  }
  SUBCASE("reading a cord across the streams") {
    ArrayInputStream sa(a.data(), 3);
    ArrayInputStream sb(b.data(), 5);
    ZeroCopyInputStream* const streams[] = {&sa, &sb};
    ConcatenatingInputStream stream(streams, 2);
    CHECK(stream.AllowsAliasing());
    KVTx_corex::Cord cord;
    CHECK(stream.ReadCord(&cord, 6));
    CHECK(std::string(cord) == "abcdef");
    CHECK(NextBlock(&stream) == "gh");
  }
  SUBCASE("no streams") {
    ConcatenatingInputStream stream(nullptr, 0);
    CHECK(NextBlock(&stream) == "<end>");
    CHECK_FALSE(stream.Skip(1));
    std::string sink_bytes;
    strings::KVTx_StringByteSink sink(&sink_bytes);
    CHECK_FALSE(stream.CopyToByteSink(&sink, 1));
    CHECK(stream.ByteCount() == 0);
    stream.BackUp(0);
  }
}

TEST_CASE("byte source streams settle handed-out blocks before copying") {
  const std::string data = "0123456789";
  SUBCASE("a backed-up block is handed out again") {
    strings::ArrayByteSource source(data);
    ByteSourceInputStream stream(&source);
    CHECK(NextBlock(&stream) == data);
    CHECK(stream.ByteCount() == 10);
    stream.BackUp(10);
    CHECK(NextBlock(&stream) == data);
    CHECK(stream.ByteCount() == 10);
  }
  SUBCASE("a copy after Next starts after the block and is counted") {
    const std::string two = data + "abcdef";
    strings::ArrayByteSource source(two);
    ByteSourceInputStream stream(&source);
    const void* block;
    int size;
    REQUIRE(stream.Next(&block, &size));
    // With all 16 bytes in the block, 12 go back and the count stands at 4; the copy of 6 then
    // brings it to 10.
    stream.BackUp(size - 4);  // "0123" consumed
    std::string copied;
    strings::KVTx_StringByteSink sink(&copied);
    CHECK(stream.CopyToByteSink(&sink, 6));
    CHECK(copied == "456789");
    CHECK(stream.ByteCount() == 10);
    KVTx_corex::Cord cord;
    // Asks for 10 with 6 left: the call fails but delivers those 6, and they are counted.
    CHECK_FALSE(stream.ReadCord(&cord, 10));
    CHECK(std::string(cord) == "abcdef");
    CHECK(stream.ByteCount() == 16);
  }
}

TEST_CASE("byte stream contracts end the process") {
  KVT_CHECK_DEATH(
      {
        strings::ArrayByteSource source("abc");
        ByteSourceInputStream stream(&source);
        const void* data;
        int size;
        stream.Next(&data, &size);
        stream.BackUp(4);
      },
      "Check failed: count <= pending_skip_");
  KVT_CHECK_DEATH(
      {
        std::string out;
        strings::KVTx_StringByteSink sink(&out);
        ByteSinkOutputStream stream(&sink, 0);
        void* data;
        int size;
        stream.Next(&data, &size);
        stream.BackUp(size + 1);
      },
      "Check failed: count <= pending_size_");
}

TEST_CASE("byte sink streams hand their blocks to the sink when the next write starts") {
  std::string out;
  {
    strings::KVTx_StringByteSink sink(&out);
    ByteSinkOutputStream stream(&sink, 64);
    void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    REQUIRE(size >= 5);
    std::memcpy(data, "hello", 5);
    stream.BackUp(size - 5);
    CHECK(stream.ByteCount() == 5);
    const std::string aliased(600, 'A');
    CHECK(stream.WriteAliasedRaw(aliased.data(), 600));
    CHECK(stream.ByteCount() == 605);
    REQUIRE(stream.Next(&data, &size));
    std::memcpy(data, "!", 1);
    stream.BackUp(size - 1);
  }
  // The last block has no later write to push it out. It reaches the sink when the stream is
  // destroyed at the end of the scope, so the check must follow it.
  CHECK(out == "hello" + std::string(600, 'A') + "!");
}

}  // namespace kvt_io_zero_copy_stream_impl_test
