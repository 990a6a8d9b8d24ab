/*
 * Checks the builder through its public calls, comparing the built cord with the expected string.
 * Some cases also compare addresses, to show that storage was reused and not copied. The last case
 * mixes the ways of writing at random and keeps a plain string in step as the model.
 */
#include "corelib/strings/cord_builder.h"
#include "corelib/strings/cord_test_peer.h"

#include <doctest/doctest.h>

#include <cstring>
#include <random>
#include <string>

namespace KVTx_corex {
namespace {

using cord_internal::CordRep;

// The pattern starts A, F, K and repeats after 10 bytes, since 10 steps of 5 make 50; `seed`
// shifts the values, so neighbouring writes in the random test differ.
std::string Bytes(size_t n, size_t seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i != n; ++i) s[i] = static_cast<char>('A' + (i * 5 + seed) % 50);
  return s;
}

void Write(std::span<char> region, string_view data) {
  // Regions may be shorter than requested, so this helper suits only requests known to fit the
  // buffer.
  REQUIRE(region.size() == data.size());
  std::memcpy(region.data(), data.data(), data.size());
}

TEST_CASE("empty requests hand out empty regions and allocate nothing") {
  CordBuilder builder;
  CHECK(builder.GetAppendRegion(0).empty());
  CHECK(builder.GetAppendBuffer(0).empty());
  builder.ShrinkAppendBufferBy(0);
  builder.ShrinkAppendBufferBy(5);  // nothing handed out: nothing changes
  CHECK(builder.Build().empty());
}

TEST_CASE("regions are written once and become part of the cord") {
  CordBuilder builder;
  std::span<char> region = builder.GetAppendRegion(100);
  REQUIRE(region.size() == 100);
  std::memcpy(region.data(), Bytes(100).data(), 100);
  const char* written = region.data();
  const Cord cord = builder.Build();
  CHECK(std::string(cord) == Bytes(100));
  REQUIRE(cord.TryFlat().has_value());
  // 100 bytes are too many for an inline buffer, so the region lies in a flat, and the same
  // address after Build proves that the flat itself was moved into the cord.
  CHECK(cord.TryFlat()->data() == written);
}

TEST_CASE("giving back unwritten bytes shortens the cord") {
  CordBuilder builder;
  std::span<char> region = builder.GetAppendBuffer(10);
  REQUIRE(region.size() >= 10);
  std::memcpy(region.data(), "0123456789", 10);
  builder.ShrinkAppendBufferBy(region.size() - 10);
  // Only 10 bytes are left in the buffer, so the call changes nothing and "xyz" follows directly
  // after the digits.
  builder.ShrinkAppendBufferBy(1000);  // more than the buffer holds: ignored
  builder.Append("xyz");
  CHECK(std::string(builder.Build()) == "0123456789xyz");
}

TEST_CASE("an adopted cord's unshared tail flat is written into") {
  Cord start;
  CordBuffer roomy = CordBuffer::CreateWithDefaultLimit(500);
  std::memcpy(roomy.data(), "head", 4);
  roomy.SetLength(4);
  start.Append(std::move(roomy));
  // Remembered before the cord is moved away, to be compared with the tree of the built cord. The
  // flat has room for at least 500 bytes and uses 4, so the 6 new bytes fit.
  const CordRep* flat = CordTestPeer::Tree(start);
  REQUIRE(flat->IsFlat());

  CordBuilder builder(std::move(start));
  Write(builder.GetAppendRegion(6), "-tail-");
  const Cord built = builder.Build();
  CHECK(std::string(built) == "head-tail-");
  CHECK(CordTestPeer::Tree(built) == flat);
}

TEST_CASE("large appends fill flats of at most 4083 bytes") {
  // Starting from an empty cord takes the adopting path, whose first buffer has the default limit;
  // the later ones come from the custom limit with 4096-byte blocks.
  CordBuilder builder{Cord()};
  builder.Append(Bytes(10000));
  const Cord built = builder.Build();
  CHECK(std::string(built) == Bytes(10000));
  for (string_view chunk : built.Chunks()) CHECK(chunk.size() <= 4083);
}

TEST_CASE("building resets the builder") {
  CordBuilder builder;
  builder.Append("abc");
  CHECK(std::string(builder.Build()) == "abc");
  CHECK(builder.Build().empty());
  builder.Append("again");
  CHECK(std::string(builder.Build()) == "again");
}

TEST_CASE("a moved builder carries on where the source stopped") {
  CordBuilder source;
  source.Append("first ");
  CordBuilder target(std::move(source));
  target.Append("second");
  CHECK(std::string(target.Build()) == "first second");
  CHECK(source.Build().empty());  // NOLINT(bugprone-use-after-move)
  CordBuilder assigned;
  assigned.Append("dropped");
  CordBuilder other;
  other.Append("kept");
  assigned = std::move(other);
  // Assignment replaces both the cord and the buffer of the target, so "dropped" must not show up.
  CHECK(std::string(assigned.Build()) == "kept");
}

TEST_CASE("mixed writes agree with a string model") {
  std::mt19937 rng(8);
  for (int round = 0; round != 50; ++round) {
    const std::string start = Bytes(rng() % 40, round);
    CordBuilder builder{Cord(start)};
    std::string model = start;
    for (int step = 0; step != 60; ++step) {
      // Mostly below 30 bytes, now and then up to 4999, which is more than one flat holds; 0
      // occurs too and exercises the empty requests.
      const size_t n = rng() % (rng() % 4 == 0 ? 5000 : 30);
      const std::string data = Bytes(n, step);
      switch (rng() % 4) {
      case 0: {
        std::span<char> region = builder.GetAppendRegion(n);
        std::memcpy(region.data(), data.data(), region.size());
        // The region can be shorter than `n` when the current buffer is nearly full, so the model
        // takes only what was written.
        model.append(data, 0, region.size());
        break;
      }
      case 1: {
        std::span<char> region = builder.GetAppendBuffer(n);
        const size_t used = std::min(region.size(), n);
        std::memcpy(region.data(), data.data(), used);
        // The whole free room was claimed, so the part beyond `used` must go back or it would end
        // up in the cord.
        builder.ShrinkAppendBufferBy(region.size() - used);
        model.append(data, 0, used);
        break;
      }
      case 2:
        builder.Append(data);
        model += data;
        break;
      default:
        // Appending a cord flushes the buffer and makes the next write try to adopt the cord's
        // tail.
        builder.Append(Cord(data));
        model += data;
        break;
      }
    }
    REQUIRE(std::string(builder.Build()) == model);
  }
}

}  // namespace
}  // namespace KVTx_corex
