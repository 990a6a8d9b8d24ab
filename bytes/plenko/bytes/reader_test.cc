/*
 * Exercises the reading, copying, seeking and closing operations of the abstract reader through
 * two small in-memory sources. StringReader shows its data in windows of a chosen size, so a
 * request longer than the window has to cross refills, while DirectReader keeps its window empty
 * and hands bytes over only through its slow-path overrides. Test cases build their own streams
 * and share nothing but the constant alphabet. Because false can mean either the end of the source
 * or a failure, several checks look at ok() or the status message as well.
 */
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/bytes/reader.h"
#include "bytes/plenko/bytes/test_streams.h"
#include "corelib/status/status.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

namespace KVTx_plenko {
namespace {

using testing::DirectReader;
using testing::StringReader;
using testing::TinyBackwardWriter;
using testing::TinyWriter;

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

TEST_CASE("reads across windows deliver every byte into every destination") {
  // The window of 5 is shorter than every multi-destination read below, so those reads have to
  // cross at least one refill. They consume 7, 8, 9 and 6 bytes, leaving the reader at 30; the
  // final append of 3 continues the untouched "abcdefg" and ends at 33.
  StringReader reader(kAlphabet + kAlphabet, 5);
  std::string text;
  REQUIRE(reader.Read(7, text));
  CHECK(text == "abcdefg");
  Chain chain;
  REQUIRE(reader.Read(8, chain));
  CHECK(chain.ToString() == "hijklmno");
  Cord cord;
  REQUIRE(reader.Read(9, cord));
  CHECK(cord == "pqrstuvwx");
  char bytes[6];
  REQUIRE(reader.Read(6, bytes));
  CHECK(std::string(bytes, 6) == "yzabcd");
  REQUIRE(reader.ReadAndAppend(3, text));
  CHECK(text == "abcdefgefg");
  CHECK(reader.pos() == 33);
}

TEST_CASE("a short read returns false with the bytes it read") {
  struct Case {
    const char* name;
    std::function<bool(Reader&, size_t*)> read;
    std::function<std::string()> result;
  };
  // The old contents show that a failed Read still replaces its destination instead of appending
  // to it.
  std::string text = "previous";
  Chain chain("previous");
  Cord cord("previous");
  char bytes[10] = {};
  const Case cases[] = {
      {"string", [&](Reader& r, size_t* n) { return r.Read(10, text, n); }, [&] { return text; }},
      {"chain", [&](Reader& r, size_t* n) { return r.Read(10, chain, n); },
       [&] { return chain.ToString(); }},
      {"cord", [&](Reader& r, size_t* n) { return r.Read(10, cord, n); },
       [&] { return std::string(cord); }},
      {"bytes", [&](Reader& r, size_t* n) { return r.Read(10, bytes, n); },
       [&] { return std::string(bytes, 4); }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    StringReader reader("wxyz", 3);
    // Starting from 99 proves that the length is written on a false return too. The source yields
    // windows of 3 and 1 bytes, so 4 is expected, and ok() stays true because reaching the end is
    // not a failure.
    size_t length_read = 99;
    CHECK_FALSE(c.read(reader, &length_read));
    CHECK(reader.ok());
    CHECK(length_read == 4);
    CHECK(c.result() == "wxyz");
  }
}

TEST_CASE("empty reads succeed without touching the source") {
  StringReader reader("data", 4);
  std::string text = "x";
  CHECK(reader.Read(0, text));
  CHECK(text.empty());
  Chain chain;
  CHECK(reader.ReadSome(0, chain));
  // No refill may happen for a length of zero, even though the window is still empty here.
  CHECK(reader.pull_calls == 0);
}

TEST_CASE("reads into chains copy up to 255 bytes inline and pass longer ones to the slow path") {
  for (const size_t length : {size_t{255}, size_t{256}}) {
    CAPTURE(length);
    StringReader reader(std::string(300, 'r'), 300);
    // Pulling all 300 bytes first makes both lengths available in the window. Otherwise a short
    // window, rather than the 255-byte limit, could be what sends a read to the slow path.
    REQUIRE(reader.Pull(300));
    Chain chain;
    REQUIRE(reader.Read(length, chain));
    CHECK(reader.chain_read_calls == (length > 255 ? 1 : 0));
    CHECK(chain.size() == length);
  }
}

TEST_CASE("a reader writing straight into the destination fills exactly what it read") {
  // PullSlow of this reader always returns false, so none of the bytes can arrive through the
  // window. With a step of 3, each of the "some" reads gets three letters although up to 100 were
  // requested, which leaves 14 for the exact read.
  DirectReader reader(kAlphabet, 3);
  std::string text = "start:";
  REQUIRE(reader.ReadAndAppendSome(100, text));
  CHECK(text == "start:abc");
  text.clear();
  REQUIRE(reader.ReadSome(100, text));
  CHECK(text == "def");
  char bytes[10];
  size_t length_read = 0;
  REQUIRE(reader.ReadSome(10, bytes, &length_read));
  CHECK(std::string(bytes, length_read) == "ghi");
  TinyWriter writer(8);
  REQUIRE(reader.CopySome(100, writer));
  CHECK(writer.Written() == "jkl");
  REQUIRE(reader.Read(14, text));
  CHECK(text == "mnopqrstuvwxyz");
  CHECK_FALSE(reader.ReadSome(10, text));
}

TEST_CASE("lengths far beyond the source cost no more memory than the source") {
  StringReader reader("0123456789", 4);
  std::string text;
  CHECK_FALSE(reader.Read(size_t{1} << 40, text));
  CHECK(text == "0123456789");
  CHECK(text.capacity() < (1 << 20));

  StringReader chain_reader("0123456789", 4);
  Chain chain;
  CHECK_FALSE(chain_reader.Read(size_t{1} << 40, chain));
  CHECK(chain.ToString() == "0123456789");
  for (const ChainTestPeer::BlockInfo& block : ChainTestPeer::Blocks(chain)) {
    CHECK(block.capacity <= 65536);
  }

  StringReader cord_reader("0123456789", 4);
  Cord cord;
  CHECK_FALSE(cord_reader.Read(size_t{1} << 40, cord));
  CHECK(cord == "0123456789");
  CHECK(cord.EstimatedMemoryUsage() < (1 << 17));

  // This reader asks for memory before it knows how much data is left: min(2^40, 2^30) is 1 GiB.
  // The capacity check therefore holds only if the destination callback lowers the requested
  // length.
  DirectReader direct("0123456789", 1 << 30);
  std::string some;
  REQUIRE(direct.ReadSome(size_t{1} << 40, some));
  CHECK(some == "0123456789");
  CHECK(some.capacity() < (1 << 20));
}

TEST_CASE("copies move bytes into writers in order") {
  StringReader reader(kAlphabet, 3);
  TinyWriter writer(4);
  Position length_read = 0;
  REQUIRE(reader.Copy(20, writer, &length_read));
  CHECK(length_read == 20);
  // Only 26 - 20 = 6 bytes remain, yet they must still reach the writer and be reported.
  CHECK_FALSE(reader.Copy(10, writer, &length_read));
  CHECK(length_read == 6);
  CHECK(writer.Written() == kAlphabet);

  for (const size_t length : {size_t{10}, size_t{300}}) {
    CAPTURE(length);
    // The trailing "!" must stay behind in the source, which shows that the copy takes exactly
    // `length` bytes. "end" is written first because a backward writer places later writes in
    // front of earlier ones.
    StringReader source(std::string(length, 'c') + "!", 7);
    TinyBackwardWriter backward(5);
    REQUIRE(backward.Write(string_view("end")));
    REQUIRE(source.Copy(length, backward));
    CHECK(backward.Written() == std::string(length, 'c') + "end");
  }
}

TEST_CASE("verifying the end reports the remaining length when the size is known") {
  StringReader at_end("0123456789", 4);
  std::string text;
  REQUIRE(at_end.Read(10, text));
  at_end.VerifyEnd();
  CHECK(at_end.ok());

  StringReader unknown_size("0123456789", 4);
  REQUIRE(unknown_size.Read(9, text));
  unknown_size.VerifyEnd();
  CHECK(unknown_size.status().message() == "End of data expected; at byte 9");

  // With the size known to be 10 and the position at 9, the message can state one remaining byte;
  // the previous reader cannot supply a size, so its message leaves that out.
  StringReader known_size("0123456789", 4, /*knows_size=*/true);
  REQUIRE(known_size.Read(9, text));
  known_size.VerifyEnd();
  CHECK(known_size.status().code() == KVTx_corex::StatusCode::kInvalidArgument);
  CHECK(known_size.status().message() == "End of data expected; remaining length: 1; at byte 9");
}

TEST_CASE("seeking moves within the window and forwards through the source") {
  StringReader reader(kAlphabet, 4);
  REQUIRE(reader.Seek(10));
  CHECK(reader.pos() == 10);
  REQUIRE(reader.Seek(9));  // inside the window
  CHECK(reader.pos() == 9);
  // Seeking past the end consumes the source and stops at 26 without recording a failure. Only the
  // later jump back to 2, which is outside the window, puts the reader in a failed state.
  CHECK_FALSE(reader.Seek(40));
  CHECK(reader.ok());
  CHECK(reader.pos() == 26);
  CHECK_FALSE(reader.Seek(2));
  CHECK(reader.status().message() == "Reader::Seek() backwards not supported; at byte 26");
}

TEST_CASE("unsupported operations fail with their names and the position") {
  struct Case {
    const char* name;
    std::function<void(Reader&)> call;
    const char* message;
  };
  const Case cases[] = {
      {"size", [](Reader& r) { CHECK_FALSE(r.Size().has_value()); },
       "Reader::Size() not supported; at byte 3"},
      {"new reader", [](Reader& r) { CHECK(r.NewReader(0) == nullptr); },
       "Reader::NewReader() not supported; at byte 3"},
      {"overflow", [](Reader& r) { CHECK_FALSE(r.FailOverflow()); },
       "Reader position overflow; at byte 3"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Each case needs a fresh reader, since a failure stays in the object. Reading 3 bytes of a
    // 4-byte window makes the reported position that of the cursor, not of the window's limit.
    StringReader reader(kAlphabet, 4);
    std::string text;
    REQUIRE(reader.Read(3, text));
    c.call(reader);
    CHECK(reader.status().message() == c.message);
  }
}

TEST_CASE("closing keeps the position and happens once") {
  StringReader reader(kAlphabet, 4);
  std::string text;
  REQUIRE(reader.Read(6, text));
  REQUIRE(reader.Close());
  // The position must come from the cursor, at 6, although the last window reached up to 8. The
  // closed status carries no "at byte" suffix because positions are added only while the reader is
  // open.
  CHECK(reader.pos() == 6);
  CHECK(reader.available() == 0);
  CHECK(reader.Close());
  CHECK(reader.status().message() == "Object closed");
}

}  // namespace
}  // namespace KVTx_plenko
