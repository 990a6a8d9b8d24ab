/*
 * Checks the reuse rules of two texture holders. The pool hands out GL names by image shape and
 * takes them back: released names wait as free ones, count towards a byte footprint and are reused
 * or evicted, so the tests follow the footprint and the identity of the names through sequences of
 * gets and releases. The cache maps string keys to texture states and is tested with made-up
 * names, without a GL context.
 */
#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/report_recorder_test_util.h"
#include "Vector/base/kvt_texture_pool.h"
#include "Vector/base/texture_cache.h"

#include <doctest/doctest.h>
#include <GLES2/gl2.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvt_texture_pool_and_cache_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ImageDataSignature;
using kvtcore::renderer::ReportRecorder;
using kvtcore::renderer::TextureState;
using kvtcore::vector::TextureCache;

constexpr uint64_t kTenMiB = 10485760;
const ImageDataSignature kLarge(256, 256, GL_RGBA, GL_UNSIGNED_BYTE);  // 262,144 bytes
const ImageDataSignature kSmall(128, 128, GL_RGBA, GL_UNSIGNED_BYTE);  // 65,536 bytes

// Takes a name and checks whether it was newly made. The flag starts as the opposite of the
// expected value, so a pool that does not write it fails the check.
unsigned Get(KVTTexturePool& pool, const ImageDataSignature& signature, bool expect_new) {
  bool is_new = !expect_new;
  const unsigned name = pool.getTextureIDForSignature(signature, &is_new);
  CHECK(name != 0);
  CHECK(is_new == expect_new);
  return name;
}

TEST_CASE("released names come back for their shape only, most recently released first") {
  GLTestContext context;
  auto pool = KVTTexturePool::initWithPoolCapacity(kTenMiB);
  std::vector<unsigned> names;
  for (int i = 0; i < 3; ++i) names.push_back(Get(*pool, kLarge, true));
  CHECK(std::set<unsigned>(names.begin(), names.end()).size() == 3);
  for (unsigned name : names) pool->releaseTextureID(name);
  // The footprint counts free names only: it is three large images here, and falls to one when two
  // of them are taken again below.
  CHECK(pool->currentFootprint() == 3 * 262144);

  const unsigned small = Get(*pool, kSmall, true);
  // The names were released in the order 0, 1, 2 and come back from the end. The small name taken
  // in between does not disturb the large ones.
  CHECK(Get(*pool, kLarge, false) == names[2]);
  CHECK(Get(*pool, kLarge, false) == names[1]);
  CHECK(pool->currentFootprint() == 262144);
  pool->releaseTextureID(small);
  pool->releaseTextureID(12345);  // unknown: ignored
  CHECK(pool->currentFootprint() == 262144 + 65536);
}

TEST_CASE("over the budget, the least recently released shape loses its free names first") {
  GLTestContext context;
  // Room for exactly two large images, 524,288 bytes. Releasing a1 and a2 reaches the limit
  // without passing it, so nothing is evicted until b1 brings the total to 589,824.
  auto pool = KVTTexturePool::initWithPoolCapacity(2 * 262144);
  const unsigned a1 = Get(*pool, kLarge, true);
  const unsigned a2 = Get(*pool, kLarge, true);
  const unsigned b1 = Get(*pool, kSmall, true);
  const unsigned b2 = Get(*pool, kSmall, true);
  pool->releaseTextureID(a1);
  pool->releaseTextureID(a2);
  pool->releaseTextureID(b1);  // over: the large shape gives up its newest free name, a2
  CHECK(pool->currentFootprint() == 262144 + 65536);
  pool->releaseTextureID(b2);
  // 393,216 bytes, within the budget again, so this release evicts nothing.
  CHECK(pool->currentFootprint() == 262144 + 2 * 65536);
  ReportRecorder reports;
  pool->releaseTextureID(a2);  // forgotten when evicted: unknown now
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
  CHECK(Get(*pool, kLarge, false) == a1);
  // Only a1 was left of the large shape and it has just been taken, so this one has to be new.
  Get(*pool, kLarge, true);
  CHECK(Get(*pool, kSmall, false) == b2);
  CHECK(Get(*pool, kSmall, false) == b1);
}

TEST_CASE("a second release of a name is reported and ignored, so no texture has two users") {
  GLTestContext context;
  ReportRecorder reports;
  auto pool = KVTTexturePool::initWithPoolCapacity(kTenMiB);
  const unsigned name = Get(*pool, kLarge, true);
  pool->releaseTextureID(name);
  pool->releaseTextureID(name);
  CHECK(reports.messages() ==
        std::vector<std::string>{"Texture " + std::to_string(name) + " released while not in use"});
  // Counted once, although it was released twice.
  CHECK(pool->currentFootprint() == 262144);
  const unsigned first = Get(*pool, kLarge, false);
  // Had the second release put the name on the free list again, this call would return it a second
  // time and two users would draw into one texture.
  const unsigned second = Get(*pool, kLarge, true);
  CHECK(first == name);
  CHECK(second != name);
}

TEST_CASE("clear forgets names in use and free") {
  GLTestContext context;
  ReportRecorder reports;
  auto pool = KVTTexturePool::initWithPoolCapacity(kTenMiB);
  const unsigned in_use = Get(*pool, kLarge, true);
  // Leaves one free name beside the one in use, so the clear meets both kinds.
  pool->releaseTextureID(Get(*pool, kLarge, true));
  pool->clear();
  CHECK(pool->currentFootprint() == 0);
  pool->releaseTextureID(in_use);  // unknown after the clear
  CHECK(pool->currentFootprint() == 0);
  // Must be new: the free name of this shape went with the clear.
  Get(*pool, kLarge, true);
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
}

TEST_CASE("a memory warning gives the free names back and keeps those in use") {
  GLTestContext context;
  ReportRecorder reports;
  auto pool = KVTTexturePool::initWithPoolCapacity(kTenMiB);
  const unsigned in_use = Get(*pool, kLarge, true);
  const unsigned free_large = Get(*pool, kLarge, true);
  const unsigned free_small = Get(*pool, kSmall, true);
  pool->releaseTextureID(free_large);
  pool->releaseTextureID(free_small);
  // The checks that follow rely on the pool having reacted by the time this call returns.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
  CHECK(pool->currentFootprint() == 0);
  // Neither shape has a free name left; the name in use is still the pool's.
  Get(*pool, kLarge, true);
  Get(*pool, kSmall, true);
  pool->releaseTextureID(in_use);
  // Only in_use is counted. The two names just taken are in use, and a release of a forgotten name
  // would have left the footprint at 0.
  CHECK(pool->currentFootprint() == 262144);
  CHECK(Get(*pool, kLarge, false) == in_use);
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
}

reffed_ptr<TextureState> Texture(unsigned name) {
  // Not owned: the names are made up and must never reach GL.
  return reffed_ptr<TextureState>(new TextureState(name, 0, 1, 1, false), kAdoptReference);
}

std::string Key(int i) { return "key" + std::to_string(i); }

// doctest runs the body anew for each subcase, so each one starts with an empty cache of 16
// entries.
TEST_CASE("the texture cache keeps the most recently used entries") {
  TextureCache cache(16, "SharedTextureCache");
  SUBCASE("17 keys keep the last 16") {
    // Names start at 1, as 0 is no texture in GL. The 17th key pushes out the first, the least
    // recently used.
    for (int i = 0; i < 17; ++i) cache.AddTextureForKey(Texture(i + 1), Key(i));
    CHECK(cache.TextureForKey(Key(0)) == nullptr);
    for (int i = 1; i < 17; ++i) CHECK(cache.TextureForKey(Key(i)) != nullptr);
  }
  SUBCASE("a read refreshes a key") {
    const auto a = Texture(1);
    cache.AddTextureForKey(a, "a");
    cache.AddTextureForKey(Texture(2), "b");
    // This read moves "a" ahead of "b", which makes "b" the next to be dropped.
    CHECK(cache.TextureForKey("a").get() == a.get());
    // With "a" and "b" these 15 keys make 17, one too many, so exactly one entry is dropped.
    for (int i = 0; i < 15; ++i) cache.AddTextureForKey(Texture(i + 3), Key(i));
    CHECK(cache.TextureForKey("b") == nullptr);
    CHECK(cache.TextureForKey("a").get() == a.get());
  }
  SUBCASE("a second texture under a stored key is not stored") {
    const auto first = Texture(1);
    CHECK(cache.AddTextureForKey(first, "k").get() == first.get());
    // The second texture is refused and the stored one returned, so a caller must go on with the
    // result and not with what it passed in.
    CHECK(cache.AddTextureForKey(Texture(2), "k").get() == first.get());
    CHECK(cache.TextureForKey("k").get() == first.get());
    CHECK(cache.TextureForKey("absent") == nullptr);
  }
}

}  // namespace kvt_texture_pool_and_cache_test
