/*
 * Drives small-window backward writers through text, numbers, chains, cords, fills and failures.
 * Expected strings list the pieces in reverse order of the calls, with each piece's own bytes
 * unreversed. The tiny windows make most pieces cross a window boundary, so the slow paths are
 * exercised too.
 */
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/bytes/backward_writer.h"
#include "bytes/plenko/bytes/test_streams.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/cord_test_peer.h"

#include <doctest/doctest.h>

#include <limits>
#include <string>

namespace KVTx_plenko {
namespace {

using testing::TinyBackwardWriter;

TEST_CASE("later writes come first, each in its own order") {
  TinyBackwardWriter writer(3);
  REQUIRE(writer.Write(string_view("cd")));
  REQUIRE(writer.Write(string_view("ab")));
  CHECK(writer.Written() == "abcd");

  TinyBackwardWriter numbers(5);
  REQUIRE(numbers.Write(-1234567));
  REQUIRE(numbers.Write(' '));
  REQUIRE(numbers.Write(std::numeric_limits<long long>::min()));
  CHECK(numbers.Written() == "-9223372036854775808 -1234567");
  // 20 characters for the minimum, 1 for the space and 8 for -1234567.
  CHECK(numbers.pos() == 29);
}

TEST_CASE("chains and cords keep their byte order when written backwards") {
  TinyBackwardWriter writer(7);
  const Chain chain =
      ChainTestPeer::FromBlocks({std::string(200, 'a'), "bcd", std::string(300, 'e')});
  // Blocks that are written one at a time must go last to first, or the chain would come out with
  // its blocks swapped.
  REQUIRE(writer.Write(chain));
  Cord cord(std::string(20, 'x'));
  cord.Append(KVTx_corex::CordTestPeer::FromTree(
      KVTx_corex::cord_internal::CordRepFlat::Create(std::string(400, 'y'))));
  REQUIRE(writer.Write(cord));
  REQUIRE(writer.Write(ExternalRef(std::string(300, 'r'))));
  REQUIRE(writer.Write(1.5));
  CHECK(writer.Written() == "1.5" + std::string(300, 'r') + std::string(cord) + chain.ToString());
}

TEST_CASE("a fill longer than the window is set pass by pass") {
  TinyBackwardWriter writer(4);
  REQUIRE(writer.Write(string_view("!")));
  // Eleven bytes need at least three passes through a window of 4.
  REQUIRE(writer.Write(ByteFill(11, 'f')));
  REQUIRE(writer.Write(string_view("<")));
  CHECK(writer.Written() == "<" + std::string(11, 'f') + "!");
}

TEST_CASE("a failed backward writer refuses every later write") {
  TinyBackwardWriter writer(2);
  REQUIRE(writer.Write(string_view("ab")));
  writer.fail_next_push = true;
  CHECK_FALSE(writer.Write(string_view("cd")));
  CHECK(writer.available() == 0);
  // The position counts only the two bytes accepted before the failure.
  CHECK(writer.status().message() == "device full; at byte 2");
  CHECK_FALSE(writer.Write(7));
  CHECK_FALSE(writer.Truncate(0));

  // A fresh writer is needed, because the first one would keep reporting its earlier failure.
  TinyBackwardWriter unsupported(2);
  CHECK_FALSE(unsupported.Truncate(0));
  CHECK(unsupported.status().message() == "BackwardWriter::Truncate() not supported; at byte 0");
}

}  // namespace
}  // namespace KVTx_plenko
