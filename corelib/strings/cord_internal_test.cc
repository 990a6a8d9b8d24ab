/*
 * Builds cord nodes directly through their factories, not through Cord, so tags, reference counts
 * and memory figures can be checked against exact numbers. Factories such as
 * CordRepSubstring::Create and CordRepBtree::New take over the reference they are given, so a test
 * calls CordRep::Ref first when it wants to keep one of its own. The closing Unref calls therefore
 * match the references the test still owns, not the number of nodes it made.
 */
#include "corelib/strings/cord_analysis.h"
#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_btree.h"
#include "corelib/strings/cord_rep_crc.h"
#include "corelib/strings/cord_rep_flat.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex::cord_internal {
namespace {

// The allocation is len plus the 13 header bytes, rounded up to a size class: 499 + 13 = 512 fits
// exactly, while 500 + 13 = 513 moves up to 576. Oversized requests are capped, at 4096 by New and
// at 262144 by NewLarge, so a caller may get less capacity than it asked for.
TEST_CASE("flats come in size classes encoded by their tag") {
  const struct {
    bool large;
    size_t len;
    size_t allocated;
    uint8_t tag;
  } kCases[] = {
      {false, 0, 32, 6},           {false, 19, 32, 6},
      {false, 20, 40, 7},          {false, 500, 576, 67},
      {false, 4083, 4096, 122},    {false, 100000, 4096, 122},
      {true, 8179, 8192, 186},     {true, 8180, 12288, 187},
      {true, 262131, 262144, 248}, {true, 1 << 30, 262144, 248},
      {true, 499, 512, 66},        {true, 4083, 4096, 122},
  };
  for (const auto& c : kCases) {
    CordRepFlat* flat = c.large ? CordRepFlat::NewLarge(c.len) : CordRepFlat::New(c.len);
    CHECK_MESSAGE(flat->tag == c.tag, "len " << c.len);
    CHECK(flat->AllocatedSize() == c.allocated);
    CHECK(flat->Capacity() == c.allocated - 13);
    CHECK(flat->length == 0);
    CHECK(flat->refcount.IsOne());
    CordRep::Unref(flat);
  }
  // TagToLength gives the capacity a tag stands for, the allocated size less 13: 32 - 13 = 19 for
  // tag 6.
  CHECK(TagToLength(6) == 19);
  CHECK(TagToLength(122) == 4083);
  CHECK(TagToLength(248) == 262131);
}

TEST_CASE("destroying a substring leaves a shared child alive") {
  CordRepFlat* flat = CordRepFlat::Create("hello world");
  // Create consumes this extra reference, so the count of 2 below is one for the test and one for
  // the substring.
  CordRep::Ref(flat);
  CordRep* substring = CordRepSubstring::Create(flat, 6, 5);
  CHECK(flat->refcount.Get() == 2);
  CordRep::Unref(substring);
  CHECK(flat->refcount.IsOne());
  CHECK(EdgeData(flat) == "hello world");
  CordRep::Unref(flat);
}

TEST_CASE("an external node runs its releaser once, with its bytes, when the last reference goes") {
  int calls = 0;
  std::string released;
  static const char kData[] = "external bytes";
  auto releaser = [&](string_view data) {
    ++calls;
    released = std::string(data);
  };
  // The node stores a copy of the lambda, but the captures are references, so calls made by the
  // copy still reach calls and released.
  auto* rep = new CordRepExternalImpl<decltype(releaser)>(releaser, 0);
  // Has to run before the node is read or released: the destructor hands base and length to the
  // releaser. The 14 leaves out the terminating zero.
  InitializeCordRepExternal(string_view(kData, 14), rep);
  CHECK(IsDataEdge(rep));
  CHECK(EdgeData(rep) == "external bytes");
  CordRep::Ref(rep);
  CordRep::Unref(rep);
  CHECK(calls == 0);
  CordRep::Unref(rep);
  CHECK(calls == 1);
  CHECK(released == "external bytes");
}

// Tag 4 lies between BTREE (3) and EXTERNAL (5) and belongs to no node kind, so Destroy cannot
// pick a way to free the node.
TEST_CASE("an impossible node kind is fatal") {
  KVT_CHECK_DEATH(
      {
        CordRepFlat* flat = CordRepFlat::New(1);
        flat->tag = UNUSED_4;
        CordRep::Destroy(flat);
      },
      "Unexpected node type: 4");
}

TEST_CASE("memory estimates count shared nodes by their holders") {
  CordRepFlat* flat = CordRepFlat::New(100);  // 120-byte allocation
  flat->length = 100;
  REQUIRE(flat->AllocatedSize() == 120);
  // The estimate counts the allocation, 100 + 13 rounded up to 120, and not the 100 bytes in use.
  CHECK(GetEstimatedMemoryUsage(flat) == 120);
  CHECK(GetEstimatedFairShareMemoryUsage(flat) == 120);

  // Two holders: each owns half of the flat.
  CordRep::Ref(flat);
  CHECK(GetEstimatedFairShareMemoryUsage(flat) == 60);
  CHECK(GetEstimatedMemoryUsage(flat) == 120);

  // A tree whose two edges are the same flat: the plain sum counts it twice, the precise
  // estimate once.
  CordRepBtree* tree = CordRepBtree::New(flat);
  tree = CordRepBtree::Append(tree, CordRep::Ref(flat));
  CHECK(GetEstimatedMemoryUsage(tree) == 64 + 240);
  CHECK(GetMorePreciseMemoryUsage(tree) == 64 + 120);
  // The flat now has three references, the test's and one per edge, so each edge is charged 120 /
  // 3 = 40 and the total is 64 + 80 = 144.
  CHECK(GetEstimatedFairShareMemoryUsage(tree) == 64 + 2 * 120 / 3);

  // A substring adds its node and its child.
  CordRep* substring = CordRepSubstring::Create(CordRep::Ref(flat), 10, 20);
  CHECK(GetEstimatedMemoryUsage(substring) == 32 + 120);

  // A checksum root adds its node; one without child only that.
  CordRepCrc* crc = CordRepCrc::New(substring, crc_internal::CrcCordState());
  // The checksum node took over the substring's reference, so releasing crc below also releases
  // the substring.
  CHECK(GetEstimatedMemoryUsage(crc) == 32 + 32 + 120);
  CordRepCrc* empty_crc = CordRepCrc::New(nullptr, crc_internal::CrcCordState());
  CHECK(GetEstimatedMemoryUsage(empty_crc) == 32);

  CordRep::Unref(empty_crc);
  CordRep::Unref(crc);
  CordRep::Unref(tree);
  CordRep::Unref(flat);
}

TEST_CASE("checksum nodes never nest") {
  crc_internal::CrcCordState state;
  // The entry covers the 5 bytes of "hello". The values 7 and 9 only tell the two states apart;
  // the test does not compute a checksum of the data.
  state.mutable_rep()->prefix_crc.emplace_back(5, crc32c_t{7});

  CordRepCrc* empty = CordRepCrc::New(nullptr, state);
  CHECK(empty->length == 0);
  CHECK(empty->child == nullptr);
  CordRep::Unref(empty);

  CordRepFlat* flat = CordRepFlat::Create("hello");
  CordRepCrc* crc = CordRepCrc::New(flat, state);
  CHECK(crc->length == 5);
  CHECK(crc->child == flat);

  // An unshared checksum child is reused with the new state.
  crc_internal::CrcCordState other;
  other.mutable_rep()->prefix_crc.emplace_back(5, crc32c_t{9});
  // New consumes the reference held through crc and hands the same node back, so crc and same
  // stand for one reference, not two.
  CordRepCrc* same = CordRepCrc::New(crc, other);
  CHECK(same == crc);
  CHECK(same->crc_cord_state.Checksum() == crc32c_t{9});

  // A shared one is looked through: the new node wraps the same data child.
  CordRep::Ref(same);
  CordRepCrc* fresh = CordRepCrc::New(same, state);
  CHECK(fresh != same);
  CHECK(fresh->child == flat);
  // One reference comes from each checksum node; the test itself holds none, and the two Unref
  // calls below release the flat.
  CHECK(flat->refcount.Get() == 2);
  CHECK(same->crc_cord_state.Checksum() == crc32c_t{9});
  CordRep::Unref(fresh);
  CordRep::Unref(same);
}

}  // namespace
}  // namespace KVTx_corex::cord_internal
