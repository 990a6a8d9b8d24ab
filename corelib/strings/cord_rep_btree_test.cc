/*
 * Checks the cord B-tree, its navigator and its reader by comparing the bytes they yield with
 * plain strings held beside them. Small builders make trees of known shape, and a flattening
 * helper turns results back into strings, so shape, validity and bytes are checked separately.
 * Fixed cases pin down splits, merges, cuts and tail room with exact numbers; seeded random cases
 * then run edits, ranges, skips and reads against a string model. Calls such as Append and
 * RemoveSuffix take over the reference to the tree they are given, so a test that looks at the old
 * tree afterwards takes an extra reference first.
 */
#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_btree_navigator.h"
#include "corelib/strings/cord_rep_btree_reader.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KVTx_corex::cord_internal {

// Gives the validation test a way to move a node's end index while its length stays as it was, so
// that the two disagree on purpose.
class CordRepBtreeTestPeer {
 public:
  static void SetEnd(CordRepBtree* tree, size_t end) { tree->set_end(end); }
};

namespace {

constexpr auto kBack = CordRepBtree::kBack;
constexpr auto kFront = CordRepBtree::kFront;

// The bytes a node stands for.
void AppendContents(const CordRep* rep, std::string* out) {
  // Recurses through tree nodes in edge order; anything else is a data edge, flat or substring,
  // whose bytes EdgeData gives.
  if (rep->IsBtree()) {
    for (const CordRep* edge : rep->btree()->Edges()) AppendContents(edge, out);
  } else {
    out->append(EdgeData(rep));
  }
}

// Null gives an empty string, so the null results of empty ranges, empty reads and full removals
// compare equal to an empty piece of the model.
std::string Contents(const CordRep* rep) {
  std::string out;
  if (rep != nullptr) AppendContents(rep, &out);
  return out;
}

// Steps through the alphabet by 7, which shares no factor with 26, so 26 letters pass before the
// pattern repeats: seed 0 gives a, h, o, v, c. The seed shifts the start, so neighbouring pieces
// built with successive seeds differ and a swapped or misplaced piece shows up.
std::string Letters(size_t n, size_t seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i != n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

CordRepFlat* Flat(string_view data) {
  return CordRepFlat::Create(data);
}

// A leaf of n one-byte flats "0", "1", ...
CordRepBtree* LeafOf(int n, char first = '0') {
  // Starts with one edge, so n must be at least 1. Above 6 the result is no longer a leaf, because
  // the seventh edge adds a level.
  CordRepBtree* leaf = CordRepBtree::New(Flat(std::string(1, first)));
  for (int i = 1; i < n; ++i) {
    leaf = CordRepBtree::Append(leaf, Flat(std::string(1, static_cast<char>(first + i))));
  }
  return leaf;
}

// A tree of n one-byte flats appended one by one.
CordRepBtree* TreeOf(int n) {
  // With six edges per node filled in order, up to 6 flats give height 0, up to 36 height 1 and up
  // to 216 height 2. The tests choose n by these limits.
  CordRepBtree* tree = CordRepBtree::New(Flat("x"));
  for (int i = 1; i < n; ++i) tree = CordRepBtree::Append(tree, Flat("x"));
  return tree;
}

// Reads each edge as a tree node, so the tree must have a height of at least 1; the edges of a
// leaf are data.
std::vector<size_t> EdgeSizes(const CordRepBtree* tree) {
  std::vector<size_t> sizes;
  for (const CordRep* edge : tree->Edges()) sizes.push_back(edge->btree()->size());
  return sizes;
}

TEST_CASE("a seventh edge splits a full leaf") {
  // The full leaf keeps its six edges and the new one opens a leaf of its own, rather than the
  // seven being shared out evenly. This keeps leaves dense when building in one direction.
  CordRepBtree* back = CordRepBtree::Append(LeafOf(6), Flat("6"));
  CHECK(back->height() == 1);
  CHECK(EdgeSizes(back) == std::vector<size_t>{6, 1});
  CHECK(Contents(back) == "0123456");
  CHECK(CordRepBtree::IsValid(back));

  // The mirror case: the new leaf goes in front, so the sizes read 1, 6.
  CordRepBtree* front = CordRepBtree::Prepend(LeafOf(6, 'a'), Flat("Z"));
  CHECK(front->height() == 1);
  CHECK(EdgeSizes(front) == std::vector<size_t>{1, 6});
  CHECK(Contents(front) == "Zabcdef");
  CordRep::Unref(back);
  CordRep::Unref(front);
}

TEST_CASE("editing a shared tree copies only the edited path") {
  // Seven leaves: a full subtree of six, then one of a single leaf with room for more edges.
  CordRepBtree* tree = TreeOf(6 * 6 + 3);
  REQUIRE(tree->height() == 2);
  const std::string before = Contents(tree);
  // The second reference makes the root shared and keeps the old tree alive after Append takes
  // over the first, so both versions can be compared below.
  CordRep::Ref(tree);
  CordRepBtree* edited = CordRepBtree::Append(tree, string_view("tail data"));
  CHECK(edited != tree);
  CHECK(Contents(tree) == before);
  CHECK(Contents(edited) == before + "tail data");
  // Off the back path, the subtrees are shared rather than copied.
  CHECK(edited->Edge(kFront) == tree->Edge(kFront));
  // One count comes from the old root and one from the copied root.
  CHECK(edited->Edge(kFront)->refcount.Get() == 2);
  CHECK(edited->Edge(kBack) != tree->Edge(kBack));
  const CordRepBtree* old_leaf = tree->Edge(kBack)->btree()->Edge(kBack)->btree();
  const CordRepBtree* new_leaf = edited->Edge(kBack)->btree()->Edge(kBack)->btree();
  CHECK(new_leaf != old_leaf);
  // The text fits in one new flat, so the copied leaf goes from three edges to four, while its old
  // data edges are shared, not copied.
  CHECK(new_leaf->size() == old_leaf->size() + 1);
  CHECK(new_leaf->Edge(kFront) == old_leaf->Edge(kFront));
  CHECK(CordRepBtree::IsValid(edited));
  CHECK(CordRepBtree::IsValid(tree));
  CordRep::Unref(tree);
  CordRep::Unref(edited);
}

TEST_CASE("data fills flats of at most 4083 bytes, and whole leaves") {
  // 10000 bytes make two full flats of 4083, which is 8166, and a last one of 1834.
  const std::string data = Letters(10000);
  CordRepBtree* tree = CordRepBtree::Append(CordRepBtree::New(0), data);
  REQUIRE(tree->height() == 0);
  REQUIRE(tree->size() == 3);
  CHECK(tree->Edge(0)->length == 4083);
  CHECK(tree->Edge(1)->length == 4083);
  CHECK(tree->Edge(2)->length == 1834);
  CHECK(Contents(tree) == data);
  CordRep::Unref(tree);

  // Prepending fills from the end of the data; a large block builds full leaves.
  const std::string big = Letters(4083 * 20 + 5);
  // Twenty full flats and 5 more bytes need at least 21 data edges, far more than the six a leaf
  // holds, so this also exercises growth in height at the front.
  CordRepBtree* front = CordRepBtree::Prepend(CordRepBtree::New(Flat("END")), big);
  CHECK(Contents(front) == big + "END");
  CHECK(CordRepBtree::IsValid(front));
  CordRep::Unref(front);
}

TEST_CASE("merging trees joins leaves when they fit") {
  // Three and three edges make exactly six, the most one leaf can hold, so no new level is added.
  CordRepBtree* joined = CordRepBtree::MergeTrees(LeafOf(3, 'a'), LeafOf(3, 'd'));
  CHECK(joined->height() == 0);
  CHECK(joined->size() == 6);
  CHECK(Contents(joined) == "abcdef");
  CordRep::Unref(joined);

  // Four and three edges make seven, one too many: both leaves stay as they are under a new root,
  // with no edges moved between them.
  CordRepBtree* split = CordRepBtree::MergeTrees(LeafOf(4, 'a'), LeafOf(3, 'e'));
  CHECK(split->height() == 1);
  CHECK(EdgeSizes(split) == std::vector<size_t>{4, 3});
  CHECK(Contents(split) == "abcdefg");
  CordRep::Unref(split);

  // A lower tree merges into the taller one's side path, front or back.
  CordRepBtree* tall = TreeOf(40);
  // The merge takes over both inputs, so only the returned tree may be used or released from here
  // on.
  CordRepBtree* merged = CordRepBtree::MergeTrees(LeafOf(2, 'A'), tall);
  CHECK(Contents(merged) == "AB" + std::string(40, 'x'));
  CHECK(CordRepBtree::IsValid(merged));
  merged = CordRepBtree::MergeTrees(merged, LeafOf(2, 'Y'));
  CHECK(Contents(merged) == "AB" + std::string(40, 'x') + "YZ");
  CHECK(CordRepBtree::IsValid(merged));
  CordRep::Unref(merged);
}

TEST_CASE("sub-ranges share the edges they cover") {
  CordRepBtree* leaf = LeafOf(6);
  // The range is exactly one edge, so the edge itself comes back with a new reference, not a tree
  // around it. That reference must be released separately from the leaf's own.
  CordRep* whole_edge = leaf->SubTree(2, 1);
  CHECK(whole_edge == leaf->Edge(2));
  CordRep* piece = leaf->SubTree(1, 3);
  CHECK(Contents(piece) == "123");
  CordRep::Unref(whole_edge);
  CordRep::Unref(piece);
  CHECK(leaf->SubTree(3, 0) == nullptr);
  CordRep::Unref(leaf);
}

TEST_CASE("removing a suffix can leave a single data edge") {
  CordRepBtree* tree = CordRepBtree::New(Flat("first edge"));
  tree = CordRepBtree::Append(tree, Flat("second"));
  // The edges hold 10 and 6 bytes. Removing 10 of the 16 drops the second edge and cuts the first
  // to 6 bytes, leaving one data edge with no tree node around it.
  CordRep* rest = CordRepBtree::RemoveSuffix(tree, 10);
  REQUIRE(rest->IsFlat());
  CHECK(EdgeData(rest) == "first ");
  CordRep::Unref(rest);

  // A shared flat is cut through a substring instead.
  CordRepFlat* flat = Flat("shared flat");
  CordRep::Ref(flat);
  CordRepBtree* other = CordRepBtree::Append(CordRepBtree::New(flat), Flat("more"));
  // 11 and 4 bytes less 6 leave 9. Shortening the flat in place would also shorten it for the
  // other holder, which the check on the flat's own bytes rules out.
  CordRep* cut = CordRepBtree::RemoveSuffix(other, 6);
  REQUIRE(cut->IsSubstring());
  CHECK(EdgeData(cut) == "shared fl");
  CHECK(EdgeData(flat) == "shared flat");
  CordRep::Unref(cut);
  CordRep::Unref(flat);
}

TEST_CASE("extracting the append buffer needs an unshared flat with room") {
  CordRepFlat* flat = CordRepFlat::New(100);
  flat->length = 10;
  std::memcpy(flat->Data(), "0123456789", 10);
  CordRepBtree* tree = CordRepBtree::Append(CordRepBtree::New(Flat("head")), flat);

  // Too little room: nothing is taken.
  auto result = CordRepBtree::ExtractAppendBuffer(tree, 1000);
  // A refusal hands the same tree back with its reference intact, which is why the next call can
  // use it again.
  CHECK(result.tree == tree);
  CHECK(result.extracted == nullptr);

  // A one-edge leaf left behind collapses into its data edge.
  result = CordRepBtree::ExtractAppendBuffer(tree, 50);
  // Tree and flat come back as two separate references, each released below.
  CHECK(result.extracted == flat);
  REQUIRE(result.tree != nullptr);
  CHECK(result.tree->IsFlat());
  CHECK(EdgeData(result.tree) == "head");
  CordRep::Unref(result.tree);
  CordRep::Unref(result.extracted);

  // The only edge of the tree: nothing remains.
  CordRepFlat* lone = CordRepFlat::New(100);
  auto all = CordRepBtree::ExtractAppendBuffer(CordRepBtree::New(lone), 1);
  CHECK(all.tree == nullptr);
  CHECK(all.extracted == lone);
  // The flat's single reference went into the tree and came back out as the extracted buffer, so
  // one release is enough.
  CordRep::Unref(lone);
}

TEST_CASE("append buffers come from an unshared tail flat") {
  CordRepFlat* flat = CordRepFlat::New(100);
  flat->length = 3;
  // Thirty flats fill five leaves, so this flat opens a sixth under the same root and the height
  // stays 1.
  CordRepBtree* tree = CordRepBtree::Append(TreeOf(30), flat);
  REQUIRE(tree->height() == 1);
  const size_t before = tree->length;
  std::span<char> span = tree->GetAppendBuffer(10);
  // The flat has more room than this, but no more than the requested 10 bytes are handed out,
  // starting after the 3 already counted.
  CHECK(span.size() == 10);
  CHECK(span.data() == flat->Data() + 3);
  CHECK(tree->length == before + 10);
  CHECK(CordRepBtree::IsValid(tree));

  // A shared node on the path gives no room, though the flat has some left.
  CordRepBtree* shared_leaf = tree->Edge(kBack)->btree();
  CordRep::Ref(shared_leaf);
  CHECK(tree->GetAppendBuffer(1).empty());
  CHECK(tree->length == before + 10);
  CordRep::Unref(shared_leaf);

  // The request is only an upper limit here: 3 initial bytes and 10 taken earlier leave the
  // capacity less 13. TakeTailRoom, tested below, refuses such a request instead of giving less.
  CHECK(tree->GetAppendBuffer(1000).size() == flat->Capacity() - 13);
  CHECK(tree->GetAppendBuffer(1).empty());  // full
  CordRep::Unref(tree);
}

// The lengths of the nodes on the back path, root first, ending with the last edge's.
std::vector<size_t> BackPathLengths(const CordRep* rep) {
  // For a tree of height 2 this gives four lengths: root, middle node, leaf and data edge.
  std::vector<size_t> lengths;
  while (rep->IsBtree()) {
    lengths.push_back(rep->length);
    rep = rep->btree()->Edge(kBack);
  }
  lengths.push_back(rep->length);
  return lengths;
}

TEST_CASE("tail room is taken whole from an unshared tail flat, or not at all") {
  // A tree of height 2 ending in a flat with 90 spare bytes: every level on the back path must
  // count taken bytes, and a refusal must leave every length as it was.
  enum class Tail { kUnshared, kSharedLeaf, kSharedFlat, kSubstring };
  struct Case {
    const char* name;
    Tail tail;
    size_t n;
    bool taken;
  };
  // 90 and 91 sit on either side of the limit. Taking nothing counts as success, so it must give a
  // real pointer, since null means refusal.
  const Case cases[] = {
      {"bytes that fit", Tail::kUnshared, 16, true},
      {"all the spare room", Tail::kUnshared, 90, true},
      {"nothing", Tail::kUnshared, 0, true},
      {"more than the spare room", Tail::kUnshared, 91, false},
      {"a leaf another tree holds", Tail::kSharedLeaf, 16, false},
      {"a flat another tree holds", Tail::kSharedFlat, 16, false},
      {"a substring at the end", Tail::kSubstring, 16, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CordRepFlat* flat = CordRepFlat::New(100);
    // The capacity may be rounded up from the 100 asked for, so the filled part is worked out from
    // the real capacity to leave exactly 90 spare bytes.
    const std::string held = Letters(flat->Capacity() - 90);
    flat->length = held.size();
    std::memcpy(flat->Data(), held.data(), held.size());
    CordRep* tail = flat;
    if (c.tail == Tail::kSubstring) tail = CordRepSubstring::Create(flat, 0, held.size());
    // 36 of the 40 flats fill six leaves and thus a whole height 1 node; the other four and the
    // tail go into a seventh leaf, giving height 2.
    CordRepBtree* tree = CordRepBtree::Append(TreeOf(40), tail);
    REQUIRE(tree->height() == 2);
    CordRep* holder = nullptr;
    if (c.tail == Tail::kSharedLeaf) holder = CordRep::Ref(tree->Edge(kBack)->btree()->Edge(kBack));
    if (c.tail == Tail::kSharedFlat) holder = CordRep::Ref(flat);
    const std::vector<size_t> before = BackPathLengths(tree);

    char* const room = tree->TakeTailRoom(c.n);

    std::vector<size_t> expected = before;
    if (c.taken) {
      CHECK(room == flat->Data() + held.size());
      // Taking 16 bytes must add 16 to the root, the middle node, the leaf and the flat alike; a
      // level left out would break the length sums.
      for (size_t& length : expected) length += c.n;
      // The room is counted in the tree's length before anything is written to it, so it must be
      // filled before Contents reads it.
      std::memset(room, 'z', c.n);
      CHECK(Contents(tree) == std::string(40, 'x') + held + std::string(c.n, 'z'));
    } else {
      CHECK(room == nullptr);
    }
    CHECK(BackPathLengths(tree) == expected);
    CHECK(CordRepBtree::IsValid(tree));
    if (holder != nullptr) CordRep::Unref(holder);
    CordRep::Unref(tree);
  }
}

TEST_CASE("validation reports the first broken invariant") {
  CordRepBtree* tree = LeafOf(2);
  tree->length = 5;
  // The check runs in a child process so that its error output can be captured. Exit code 3 means
  // the broken tree was accepted; 0 means IsValid returned false and the child ended normally.
  const auto child = kvt_testing::RunInChild([tree] {
    if (CordRepBtree::IsValid(tree)) _exit(3);
  });
  CHECK(child.exit_code == 0);
  CHECK(child.err.find("[cord_rep_btree : 456] RAW: CordRepBtree::CheckValid() FAILED: "
                       "child_length != tree->length (2 vs 5)") != std::string::npos);
  // Puts the right length back, since this leaf becomes a child of the next tree.
  tree->length = 2;

  // Shallow checks look at the root only, unless exhaustive validation is on.
  CordRepBtree* parent = CordRepBtree::New(tree);
  parent = CordRepBtree::Append(parent, LeafOf(1));
  const size_t end = tree->end();
  CordRepBtreeTestPeer::SetEnd(tree, end - 1);  // drops an edge, breaking the length sum
  // The root's length of 3 still equals its children's 2 and 1, so a shallow check passes although
  // the first leaf now lists one edge for a length of 2.
  CHECK(CordRepBtree::IsValid(parent, true));
  SetCordBtreeExhaustiveValidation(true);
  const auto deep = kvt_testing::RunInChild([parent] {
    if (CordRepBtree::IsValid(parent, true)) _exit(3);
  });
  // The setting lives outside the tree, so it is switched off at once to keep later tests on the
  // default.
  SetCordBtreeExhaustiveValidation(false);
  CHECK(deep.exit_code == 0);
  CHECK_FALSE(deep.err.empty());
  // The node must list both its edges again before the tree is released.
  CordRepBtreeTestPeer::SetEnd(tree, end);
  CordRep::Unref(parent);
}

TEST_CASE("a dump writes one line per node") {
  std::ostringstream null_dump;
  CordRepBtree::Dump(nullptr, "x", null_dump);
  CHECK(null_dump.str() ==
        "===================================\nx\n-----------------------------------\nNULL\n");

  CordRepBtree* tree = CordRepBtree::New(Flat("abc"));
  std::ostringstream dump;
  CordRepBtree::Dump(tree, "", true, dump);
  const std::string text = dump.str();
  // Node addresses differ between runs, so the text is matched in pieces around them.
  CHECK(text.find("Private (0x") != std::string::npos);
  CHECK(text.find(") Leaf, len = 3, begin = 0, end = 1\n") != std::string::npos);
  CHECK(text.find(") Flat, len = 3, cap = 19, data = \"abc\"\n") != std::string::npos);
  CordRep::Unref(tree);
}

TEST_CASE("height overflow is rebuilt into a dense tree") {
  // Prepending trees of increasing height to a tree of single leaves builds a sparse tree.
  CordRepBtree* tree = TreeOf(6 * 6 * 6 + 1);
  // The extra reference keeps the original for comparison, as Rebuild takes over its input.
  CordRepBtree* rebuilt = CordRepBtree::Rebuild(CordRepBtree::Create(CordRep::Ref(tree)));
  CHECK(Contents(rebuilt) == Contents(tree));
  CHECK(CordRepBtree::IsValid(rebuilt));
  // 217 flats are one more than height 2 can hold, so height 3 is the lowest possible.
  CHECK(rebuilt->height() == tree->height());
  CordRep::Unref(rebuilt);
  CordRep::Unref(tree);
}

// Random edits against a string model: every result must hold the model's bytes and be a
// valid tree, and a shared input must be left as it was.
TEST_CASE("random edits keep the tree valid and its bytes right") {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(17);
  for (int round = 0; round != 40; ++round) {
    // At least one byte, and the edits below only add more, so the later remainders by the model's
    // size never divide by zero.
    std::string model = Letters(1 + rng() % 30, round);
    CordRepBtree* tree = CordRepBtree::New(Flat(model));
    for (int step = 0; step != 60; ++step) {
      const bool share = rng() % 3 == 0;
      if (share) CordRep::Ref(tree);
      // Read again only when an extra reference was taken; otherwise the edit may have changed or
      // freed this node.
      CordRepBtree* const before = tree;
      const std::string before_model = model;
      // One draw in four allows up to 9000 bytes, enough for three flats; the rest stay within 40
      // so that small edges are common too.
      const std::string data = Letters(1 + rng() % (rng() % 4 == 0 ? 9000 : 40), step);
      switch (rng() % 6) {
      case 0:
        tree = CordRepBtree::Append(tree, data);
        model += data;
        break;
      case 1:
        tree = CordRepBtree::Prepend(tree, data);
        model = data + model;
        break;
      case 2:
        tree = CordRepBtree::Append(tree, Flat(data.substr(0, 100)));
        model += data.substr(0, 100);
        break;
      case 3:
        tree = CordRepBtree::Prepend(tree, Flat(data.substr(0, 100)));
        model = data.substr(0, 100) + model;
        break;
      case 4: {
        // Builds a separate tree first, so this case merges two trees, often of different heights,
        // where case 0 adds raw bytes.
        CordRepBtree* other = CordRepBtree::Append(CordRepBtree::New(0), data);
        tree = CordRepBtree::Append(tree, other);
        model += data;
        break;
      }
      default: {
        CordRepBtree* other = CordRepBtree::Append(CordRepBtree::New(0), data);
        tree = CordRepBtree::Prepend(tree, other);
        model = data + model;
        break;
      }
      }
      REQUIRE(CordRepBtree::IsValid(tree));
      REQUIRE(Contents(tree) == model);
      if (share) {
        REQUIRE(Contents(before) == before_model);
        CordRep::Unref(before);
      }
    }

    // Ranges of the final tree.
    for (int i = 0; i != 30; ++i) {
      const size_t offset = rng() % model.size();
      // The added 1 lets the range be empty or reach the very end.
      const size_t n = rng() % (model.size() - offset + 1);
      CordRep* sub = tree->SubTree(offset, n);
      REQUIRE(Contents(sub) == model.substr(offset, n));
      if (sub != nullptr && sub->IsBtree()) REQUIRE(CordRepBtree::IsValid(sub->btree()));
      if (sub != nullptr) CordRep::Unref(sub);

      string_view fragment;
      if (n > 0 && tree->IsFlat(offset, n, &fragment)) CHECK(fragment == model.substr(offset, n));
      CHECK(tree->GetCharacter(offset) == model[offset]);

      const size_t remove = rng() % (model.size() + 1);
      const bool share = rng() % 2 == 0;
      // RemoveSuffix takes over one reference while the loop keeps its own, so the tree is shared
      // in every call and must come out unchanged.
      CordRep::Ref(tree);
      if (share) CordRep::Ref(tree);
      CordRep* rest = CordRepBtree::RemoveSuffix(tree, remove);
      REQUIRE(Contents(rest) == model.substr(0, model.size() - remove));
      if (rest != nullptr && rest->IsBtree()) REQUIRE(CordRepBtree::IsValid(rest->btree()));
      if (rest != nullptr) CordRep::Unref(rest);
      if (share) CordRep::Unref(tree);
      REQUIRE(Contents(tree) == model);
    }
    CordRep::Unref(tree);
  }
}

TEST_CASE("the navigator skips and reads across edges and levels") {
  std::mt19937 rng(23);
  std::string model;
  CordRepBtree* tree = CordRepBtree::New(0);
  // 300 separate flats are more than the 216 that height 2 can hold, so skips and reads have to
  // climb and descend several levels.
  for (int i = 0; i != 300; ++i) {
    const std::string piece = Letters(1 + rng() % 50, i);
    tree = CordRepBtree::Append(tree, Flat(piece));
    model += piece;
  }
  REQUIRE(tree->height() >= 2);

  CordRepBtreeNavigator nav;
  CordRep* first = nav.InitFirst(tree);
  CHECK(first == nav.Current());
  // Skipping an edge's length lands on the next edge at offset 0.
  auto pos = nav.Skip(first->length);
  CHECK(pos.offset == 0);
  CHECK(pos.edge != first);
  // Skipping past the end gives a null edge and the bytes left over.
  CordRepBtreeNavigator end_nav;
  end_nav.InitFirst(tree);
  // Skip takes each edge's length off the count as it goes, so what is left when the tree runs out
  // is exactly the 7 extra bytes.
  pos = end_nav.Skip(model.size() + 7);
  CHECK(pos.edge == nullptr);
  CHECK(pos.offset == 7);

  for (int i = 0; i != 200; ++i) {
    CordRepBtreeNavigator reader;
    reader.InitFirst(tree);
    // Stays below the size, so the skip cannot run off the end.
    const size_t start = rng() % model.size();
    auto at = reader.Skip(start);
    REQUIRE(at.edge != nullptr);
    REQUIRE(EdgeData(at.edge).substr(at.offset) ==
            model.substr(start, at.edge->length - at.offset));
    const size_t n = rng() % (model.size() - start + 1);
    // The navigator remembers the edge but not the offset in it, so the offset from Skip has to be
    // passed on. With n at 0, Read gives a null tree and that same offset.
    auto read = reader.Read(at.offset, n);
    REQUIRE(Contents(read.tree) == model.substr(start, n));
    // A read within one edge gives a data edge or a substring, which has no tree to validate.
    if (read.tree != nullptr && read.tree->IsBtree()) {
      REQUIRE(CordRepBtree::IsValid(read.tree->btree()));
    }
    if (start + n < model.size()) {
      // The navigator stands on the edge where the read ended.
      REQUIRE(EdgeData(reader.Current()).substr(read.n).front() == model[start + n]);
    } else {
      CHECK(read.n == 0);
    }
    if (read.tree != nullptr) CordRep::Unref(read.tree);
  }

  // Reading past the end gives no tree and the missing count.
  CordRepBtreeNavigator over;
  over.InitFirst(tree);
  // Every edge gets used up with 5 bytes still wanted; Read then releases the partial tree it had
  // built, so there is nothing to free here.
  auto missing = over.Read(0, model.size() + 5);
  CHECK(missing.tree == nullptr);
  CHECK(missing.n == 5);
  CordRep::Unref(tree);
}

TEST_CASE("the reader hands out every chunk and reads shared sub-trees") {
  std::mt19937 rng(29);
  std::string model;
  CordRepBtree* tree = CordRepBtree::New(0);
  for (int i = 0; i != 120; ++i) {
    const std::string piece = Letters(1 + rng() % 30, i);
    tree = CordRepBtree::Append(tree, Flat(piece));
    model += piece;
  }

  // The remaining count leaves out the current edge, so it reaches 0 once the last chunk is out,
  // and Next is never called with nothing left.
  CordRepBtreeReader reader;
  std::string all(reader.Init(tree));
  while (reader.remaining() != 0) all += reader.Next();
  CHECK(all == model);

  for (int i = 0; i != 200; ++i) {
    CordRepBtreeReader r;
    string_view chunk = r.Init(tree);
    // The position is the total less the bytes after the current edge and less the unread chunk;
    // it is 0 here, and the checks below use the same sum.
    size_t consumed = model.size() - r.remaining() - chunk.size();
    // Consume part of the first chunk, then skip or read.
    const size_t used = rng() % (chunk.size() + 1);
    chunk.remove_prefix(used);
    consumed += used;
    if (rng() % 2 == 0) {
      // Reaches up to two bytes past the end, so overshooting is covered as well as landing
      // exactly on it.
      const size_t skip = rng() % (model.size() - consumed + 3);
      // A skip within the chunk needs only the view trimmed, with no call to the reader.
      if (skip <= chunk.size()) continue;
      // The reader counts from the end of the current chunk, so the unread part comes off first:
      // with 10 bytes unread, skipping 25 asks for 15.
      chunk = r.Skip(skip - chunk.size());
      if (consumed + skip >= model.size()) {
        CHECK(chunk.empty());
        CHECK(r.remaining() == 0);
      } else {
        CHECK(chunk == model.substr(consumed + skip, chunk.size()));
        CHECK(model.size() - r.remaining() - chunk.size() == consumed + skip);
      }
    } else {
      // At least one byte and never past the end, so the read always gives a tree to release. When
      // the chunk was fully used, its size of 0 makes the reader start at the next edge.
      const size_t n = 1 + rng() % (model.size() - consumed);
      CordRep* piece = nullptr;
      chunk = r.Read(n, chunk.size(), piece);
      REQUIRE(Contents(piece) == model.substr(consumed, n));
      if (consumed + n == model.size()) {
        CHECK(chunk.empty());
      } else {
        CHECK(chunk == model.substr(consumed + n, chunk.size()));
        // The comparison above takes its length from the chunk itself and would accept one that is
        // too short; this sum ties chunk and remaining count to the true position.
        CHECK(model.size() - r.remaining() - chunk.size() == consumed + n);
      }
      CordRep::Unref(piece);
    }
  }
  CordRep::Unref(tree);
}

}  // namespace
}  // namespace KVTx_corex::cord_internal
