/*
 * Checks the cord functions against plain string results, mainly on cords deliberately cut into
 * several nodes. Chunked builds such cords, and ChunkNodes exposes their nodes so that tests can
 * tell sharing from copying. The cut points matter, because the functions work chunk by chunk and
 * must give the same bytes wherever the boundaries fall.
 */
#include "corelib/strings/cord_test_peer.h"
#include "corelib/strings/cord_util.h"
#include "corelib/strings/escaping.h"

#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace kvt_strings_cord_util_test {

using cord_internal::CordRep;

// A cord whose pieces are separate nodes.
Cord Chunked(const std::vector<std::string>& pieces) {
  // Pieces that fit in a flat node get one explicitly, so even a one-byte piece starts out as a
  // tree. The text gathered so far is prepended to the new piece, which keeps the pieces in order.
  Cord c;
  for (const std::string& piece : pieces) {
    Cord part = piece.size() <= cord_internal::kMaxFlatLength
                    ? CordTestPeer::FromTree(cord_internal::CordRepFlat::Create(piece))
                    : Cord(piece);
    part.Prepend(c);
    c = part;
  }
  return c;
}

// Gives the top-level edges of a btree, the root itself for another kind of tree, and nothing for
// a cord without a tree. A checksum node at the root is skipped first.
std::vector<const CordRep*> ChunkNodes(const Cord& c) {
  std::vector<const CordRep*> nodes;
  const CordRep* root = CordTestPeer::Tree(c);
  if (root == nullptr) return nodes;
  root = cord_internal::SkipCrcNode(root);
  if (!root->IsBtree()) return {root};
  for (const CordRep* edge : root->btree()->Edges()) nodes.push_back(edge);
  return nodes;
}

TEST_CASE("case conversion changes ASCII letters only and shares unchanged chunks") {
  const std::string upper(2000, 'X');
  // The byte 0xe4 lies outside ASCII and must come through both conversions unchanged.
  const Cord c = Chunked({"mixed Case 123 \xe4", upper, std::string(600, 'Q')});
  CHECK(std::string(UpperCord(c)) == "MIXED CASE 123 \xe4" + upper + std::string(600, 'Q'));
  CHECK(std::string(LowerCord(c)) ==
        "mixed case 123 \xe4" + std::string(2000, 'x') + std::string(600, 'q'));

  // No lower-case letters: every large chunk of the result is a node of the input.
  const Cord shouting = Chunked({upper, std::string(700, 'Z')});
  const Cord result = UpperCord(shouting);
  CHECK(result == shouting);
  const std::vector<const CordRep*> in = ChunkNodes(shouting);
  for (const CordRep* node : ChunkNodes(result)) {
    // A shared chunk may sit behind a substring node, so its child is what gets compared with the
    // input's nodes.
    const CordRep* base = node->IsSubstring() ? node->substring()->child : node;
    CHECK(std::find(in.begin(), in.end(), base) != in.end());
  }
}

TEST_CASE("escaping round-trips across chunks") {
  std::mt19937 rng(12);
  std::string data(3000, '\0');
  // About a quarter of the bytes are arbitrary and the rest are lower-case letters. Letters from a
  // to f right after an escape look like further hexadecimal digits, which is the hard case for
  // joining.
  for (char& ch : data) ch = static_cast<char>(rng() % 4 == 0 ? rng() : 'a' + rng() % 26);
  const Cord c = Chunked({data.substr(0, 1), data.substr(1, 999), data.substr(1000)});
  const std::string escaped = CEscape(data);
  CHECK(CordCEscapeString(c) == escaped);
  CHECK(std::string(CordCEscape(c)) == escaped);

  // Unescape the escaped text cut into chunks at every kind of place.
  for (int trial = 0; trial != 50; ++trial) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < escaped.size()) {
      // Pieces are 1 to 700 bytes long, so cuts can fall before, inside and after escapes.
      const size_t n = std::min<size_t>(escaped.size() - pos, 1 + rng() % 700);
      pieces.push_back(escaped.substr(pos, n));
      pos += n;
    }
    Cord out;
    REQUIRE(CordCUnescape(Chunked(pieces), &out));
    REQUIRE(std::string(out) == data);
    std::string out_string;
    REQUIRE(CordCUnescapeString(Chunked(pieces), &out_string));
    REQUIRE(out_string == data);
  }
}

TEST_CASE("an escape split across chunks is joined before unescaping") {
  Cord out;
  // The first piece ends with the digit 4 and is held back; with the 1 it becomes \x41, the letter
  // A.
  REQUIRE(CordCUnescape(Chunked({"ab\\x4", "1"}), &out));
  CHECK(std::string(out) == "abA");
  // Here the first piece ends with a backslash, not a digit, and is held back because it fails to
  // unescape alone.
  REQUIRE(CordCUnescape(Chunked({"tab\\", "tn"}), &out));
  CHECK(std::string(out) == "tab\tn");

  // "fine" ends with the hexadecimal digit e, so it waits and is joined to the bad piece; the
  // joined text then fails as a whole.
  CHECK_FALSE(CordCUnescape(Chunked({"fine", "bad \\q"}), &out));
  std::string s;
  CHECK_FALSE(CordCUnescapeString(Cord("trailing\\"), &s));

  // The destination may be the source.
  Cord self("a\\nb");
  REQUIRE(CordCUnescape(self, &self));
  CHECK(std::string(self) == "a\nb");
}

TEST_CASE("unchanged chunks pass through unescaping shared") {
  // Neither p nor q is a hexadecimal digit, so no chunk is held back and both can be passed on as
  // they are.
  const Cord c = Chunked({std::string(1000, 'p'), std::string(900, 'q')});
  Cord out;
  REQUIRE(CordCUnescape(c, &out));
  CHECK(out == c);
  // The input's tree holds one reference to the node; a second shows that the output uses the same
  // node.
  CHECK(ChunkNodes(c)[0]->refcount.Get() > 1);
}

TEST_CASE("hexadecimal uses two lower-case digits per byte") {
  // The length is given because the text begins with a zero byte.
  CHECK(CordToHexString(Cord(std::string("\x00\xff", 2))) == "00ff");
  const Cord c = Chunked({"\x01\xab", "\xcd"});
  CHECK(CordToHexString(c) == "01abcd");
  CHECK(std::string(CordToHex(c)) == "01abcd");
}

TEST_CASE("truncation notes the original length") {
  const Cord c(std::string("abcdefghijklmnopqrst"));
  CHECK(std::string(TruncateIfLong(c, 5)) == "abcde...(length 20)");
  // A length equal to the limit is not cut.
  CHECK(TruncateIfLong(c, 20) == c);
  CHECK(TruncateIfLong(c, 100) == c);
}

TEST_CASE("a string is taken over without copying its bytes") {
  std::string big(1000, 'b');
  const char* buffer = big.data();
  const Cord c = CordFromStringDestructive(&big);
  CHECK(big.empty());
  REQUIRE(c.TryFlat().has_value());
  // The same address proves that the buffer changed hands and was not copied.
  CHECK(c.TryFlat()->data() == buffer);
  CHECK(std::string(c) == std::string(1000, 'b'));

  std::string small = "tiny";
  const Cord d = CordFromStringDestructive(&small);
  CHECK(small.empty());
  CHECK(std::string(d) == "tiny");
}

TEST_CASE("byte search reports positions across chunks") {
  // The pieces start at 0, 3, 6 and 5006.
  const Cord c = Chunked({"abc", "def", std::string(5000, 'g'), "h"});
  CHECK(CordFind(c, 'a') == 0);
  CHECK(CordFind(c, 'e') == 4);
  CHECK(CordFind(c, 'g') == 6);
  CHECK(CordFind(c, 'h') == 5006);
  CHECK(CordFind(c, 'z') == -1);
  CHECK(CordFind(Cord(), 'a') == -1);
}

TEST_CASE("resizing cuts or pads, and setting a byte keeps the rest") {
  Cord c = Chunked({"0123", "4567"});
  // Holds a second reference to the old contents, so resizing `c` must also leave this cord
  // intact.
  const Cord same = c;
  CordResize(&c, 8, '!');
  CHECK(c == same);
  CordResize(&c, 5, '!');
  CHECK(std::string(c) == "01234");
  CordResize(&c, 9000, '-');
  CHECK(std::string(c) == "01234" + std::string(8995, '-'));

  Cord d = Chunked({"hello ", "world"});
  CordSetByte(&d, 6, 'W');
  CHECK(std::string(d) == "hello World");
  // The first and last bytes are the edge cases: nothing stands before index 0, and the tail after
  // index 10 is empty.
  CordSetByte(&d, 0, 'H');
  CordSetByte(&d, 10, 'D');
  CHECK(std::string(d) == "Hello WorlD");
}

TEST_CASE("successors in lexicographic order") {
  // An empty expected value means that no successor exists.
  const struct {
    std::string input;
    std::string prefix_successor;
  } kCases[] = {
      {"ab\xff\xff", "ac"}, {"\xff\xff", ""}, {"", ""}, {"a", "b"}, {"a\xfe", "a\xff"},
  };
  for (const auto& k : kCases) {
    CHECK(std::string(CordPrefixSuccessor(Cord(k.input))) == k.prefix_successor);
    // Cutting after the first byte puts the input in two nodes, to reach the code for cords that
    // have no flat view.
    if (k.input.size() >= 2) {
      const Cord chunked = Chunked({k.input.substr(0, 1), k.input.substr(1)});
      CHECK(std::string(CordPrefixSuccessor(chunked)) == k.prefix_successor);
    }
  }
  // The 0xff is dropped and the last of the 3000 m's becomes n, which leaves 2999 of them.
  const std::string long_input = std::string(3000, 'm') + "\xff";
  CHECK(std::string(
            CordPrefixSuccessor(Chunked({long_input.substr(0, 2000), long_input.substr(2000)}))) ==
        std::string(2999, 'm') + "n");
  CHECK(std::string(CordImmediateSuccessor(Cord("ab"))) == std::string("ab\0", 3));
}

}  // namespace kvt_strings_cord_util_test
}  // namespace KVTx_corex
