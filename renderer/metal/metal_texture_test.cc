// Textures, the texture pool and the buffers, on the recording device.

#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/metal/buffer.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/texture.h"
#include "platform/uikit/application.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_texture_pool.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::renderer {
namespace {

using platform::foundation::Data;
using platform::metal::PixelFormat;
using platform::metal::TextureType;

// One recording device serves every test here; the local static is built on the first call, and
// the language makes that safe even when several threads call at once.
std::shared_ptr<platform::metal::Device> Device() {
  static const std::shared_ptr<platform::metal::Device> device =
      platform::metal::RecordingDevice::create();
  return device;
}

// Bytes count up from `first` and wrap after 255, so `Bytes(64, 100)` holds 100 to 163.
// Neighbouring bytes differ, which makes a shifted or partly written row show up in a comparison.
std::shared_ptr<Data> Bytes(size_t length, uint8_t first = 1) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(first + i);
  return Data::create(std::move(bytes));
}

TEST_CASE("sizes in bytes count every level and slice; unknown formats count nothing") {
  // Nine levels, from 256 x 256 down to 1 x 1, hold 65536 + 16384 + ... + 4 + 1 = 87381 pixels; at
  // 4 bytes each that is 349524.
  CHECK(MetalTexture(Device(), PixelFormat::kRGBA8Unorm, 256, 256, true, "").size_bytes() ==
        349524);
  CHECK(MetalTexture(Device(), PixelFormat::kRGBA8Unorm, 256, 256, 3, true, "").size_bytes() ==
        3 * 349524);
  // 3 x 5 pixels of one byte each, counted without any row padding.
  CHECK(MetalTexture(Device(), PixelFormat::kA8Unorm, 3, 5, false, "").size_bytes() == 15);
  struct Row {
    // Held as a plain number and cast at the call, so that values such as 999 can be put to the
    // function too.
    uint64_t format;
    int bytes;
  };
  const Row rows[] = {{1, 1},   {10, 1},   {14, 1},  {253, 1}, {20, 2},  {21, 0},
                      {43, 2},  {53, 4},   {61, 0},  {70, 4},  {80, 4},  {81, 4},
                      {94, 4},  {252, 4},  {554, 4}, {103, 8}, {111, 0}, {260, 8},
                      {553, 8}, {125, 16}, {0, 0},   {130, 0}, {500, 0}, {999, 0}};
  for (const Row& row : rows) {
    CAPTURE(row.format);
    CHECK(MetalTexture::BytesPerPixelForFormat(static_cast<PixelFormat>(row.format)) == row.bytes);
  }
}

TEST_CASE("image data shorter than what it must cover is refused and reported") {
  // Mipmapped 4 x 4 gives the levels 4 x 4, 2 x 2 and 1 x 1, numbered 0 to 2. Level 0 takes 4 rows
  // of 16 bytes, 64 in all.
  MetalTexture texture(Device(), PixelFormat::kRGBA8Unorm, 4, 4, true, "raster");
  REQUIRE(texture.texture() != nullptr);
  const auto level0 = Bytes(64);
  texture.ReplaceImage(level0, 0, 0);
  CHECK(std::memcmp(texture.GetImageData(0, 0)->bytes(), level0->bytes(), 64) == 0);

  // Declared after the accepted upload, so that the reports counted below belong to the refused
  // calls.
  ReportRecorder recorder;
  // 63 bytes over 4 rows would be rows of 15 bytes: the last pixel of each row read from the
  // next, and the last row past the end.
  texture.ReplaceImage(Bytes(63, 100), 0, 0);
  // Level 1 is 2 x 2: 16 bytes.
  texture.ReplaceImage(Bytes(15, 100), 0, 1);
  // Two rows of 8 bytes need 16 bytes.
  texture.ReplaceImageRegion(Bytes(12, 100), 1, 1, 2, 2, 8, 0, 0);
  // Outside the level, a negative origin, a level the texture lacks.
  texture.ReplaceImageRegion(Bytes(64, 100), 3, 0, 2, 2, 8, 0, 0);
  texture.ReplaceImageRegion(Bytes(64, 100), -1, 0, 2, 2, 8, 0, 0);
  // Level 3 is one past the last level, though the region and its data would fit a 1 x 1 level.
  texture.ReplaceImageRegion(Bytes(64, 100), 0, 0, 1, 1, 4, 0, 3);
  // One report for each of the six refused calls, neither merged nor doubled.
  CHECK_MESSAGE(recorder.reports().size() == 6, recorder.messages());
  // Level 0 still holds 1 to 64. The refused data all start at 100, so even a partial write would
  // be seen here.
  CHECK(std::memcmp(texture.GetImageData(0, 0)->bytes(), level0->bytes(), 64) == 0);
  // Reading is bounded as writing is: x 3 plus width 2 reaches 5 in a level 4 wide, and the answer
  // is null.
  CHECK(texture.GetImageDataForRegion(3, 3, 2, 1, 0, 0) == nullptr);

  // Rows padded to 20 bytes: the data's length over the height.
  const auto padded = Bytes(80, 0);
  // 80 bytes over 4 rows gives a stride of 20, of which the first 16 bytes are pixels. Reading
  // back gives tight rows, hence the two strides in the loop below.
  texture.ReplaceImage(padded, 0, 0);
  const auto written = texture.GetImageData(0, 0);
  for (int row = 0; row < 4; ++row) {
    CHECK(std::memcmp(written->bytes() + row * 16, padded->bytes() + row * 20, 16) == 0);
  }
  // A region: two rows of 8 bytes, read back in tight rows.
  texture.ReplaceImageRegion(Bytes(16, 200), 1, 2, 2, 2, 8, 0, 0);
  const auto region = texture.GetImageDataForRegion(1, 2, 2, 2, 0, 0);
  REQUIRE(region != nullptr);
  CHECK(std::memcmp(region->bytes(), Bytes(16, 200)->bytes(), 16) == 0);
}

TEST_CASE("a typed buffer adds elements up to its capacity") {
  MetalTypedBufferObject<uint16_t> buffer(Device(), 2, "indices");
  buffer.AddElement(7);
  buffer.AddElement(8);
  // The third element exceeds the capacity of 2 and is dropped; the buffer neither grows nor
  // overwrites what it holds.
  buffer.AddElement(9);
  CHECK(buffer.count() == 2);
  CHECK(buffer.capacity() == 2);
  const auto* values = static_cast<const uint16_t*>(buffer.buffer()->contents());
  // The extra parentheses hand doctest one finished bool, since its CHECK cannot take apart an
  // expression joined by `&&`.
  CHECK((values[0] == 7 && values[1] == 8));
  const float data[3] = {1, 2, 3};
  // Built from data, the buffer starts full: count and capacity both equal the number of elements
  // given.
  MetalTypedBufferObject<float> from_data(Device(), data, 3, "floats");
  CHECK((from_data.count() == 3 && from_data.capacity() == 3 && from_data.element_size() == 4));
  CHECK(std::memcmp(from_data.buffer()->contents(), data, sizeof data) == 0);
}

TEST_CASE("a run of elements keeps what fits and drops the rest, as single additions do") {
  // The run's values start at 11 and the elements already present are 1 to 5, so each result shows
  // where its elements came from.
  const uint16_t run[4] = {11, 12, 13, 14};
  const struct {
    int before;  // elements already in a buffer of five
    int count;
    std::vector<uint16_t> expected;
  } cases[] = {
      {0, 4, {11, 12, 13, 14}},
      {1, 4, {1, 11, 12, 13, 14}},  // fits exactly
      {3, 4, {1, 2, 3, 11, 12}},    // only two fit
      {5, 4, {1, 2, 3, 4, 5}},      // full already
      {2, 0, {1, 2}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.before);
    MetalTypedBufferObject<uint16_t> buffer(Device(), 5, "indices");
    for (int i = 0; i < c.before; ++i) buffer.AddElement(static_cast<uint16_t>(i + 1));
    // With 3 elements present, 5 - 3 = 2 places are left, so 11 and 12 are stored while 13 and 14
    // are dropped.
    buffer.AddElements(run, static_cast<uint64_t>(c.count));
    // Required rather than checked, because the next lines read `count()` elements from the
    // buffer's contents.
    REQUIRE(buffer.count() == c.expected.size());
    const auto* values = static_cast<const uint16_t*>(buffer.buffer()->contents());
    CHECK(std::vector<uint16_t>(values, values + buffer.count()) == c.expected);
  }
}

// The device texture behind a pool's texture, watched without keeping it alive.
std::weak_ptr<platform::metal::Texture> Watch(const std::shared_ptr<MetalTexture>& texture) {
  return texture->texture();
}

TEST_CASE("the pool reuses by key, last returned first, relabelled") {
  // A budget of 1 MiB is far above what this test returns, so no eviction disturbs the reuse being
  // checked.
  MetalTexturePool pool(Device(), 1 << 20);
  auto first = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "first");
  // A bare address, used only to compare identity. The pool keeps the returned texture alive, so
  // no new texture can be given the same address in the meantime.
  const auto* device_texture = first->texture().get();
  // Dropping the last reference is what returns the texture to the pool; 4 x 4 pixels of 4 bytes
  // make the 64 pooled bytes.
  first.reset();
  CHECK(pool.pooled_bytes() == 64);
  // Another key makes a new texture.
  auto other = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, true, "other");
  CHECK(other->texture().get() != device_texture);
  auto again = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "again");
  CHECK(again->texture().get() == device_texture);
  CHECK(again->texture()->label() == "again");
  // Only idle textures count towards the pooled bytes; one that is lent again leaves the total.
  CHECK(pool.pooled_bytes() == 0);

  // 1 x 1 has one level: asked for mipmapped, it comes back under the unmipmapped key.
  auto tiny = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 1, 1, true, "tiny");
  const auto* tiny_texture = tiny->texture().get();
  tiny.reset();
  auto mipmapped = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 1, 1, true, "m");
  CHECK(mipmapped->texture().get() != tiny_texture);
  auto plain = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 1, 1, false, "p");
  CHECK(plain->texture().get() == tiny_texture);

  // Every texture is lent at this point, so there is nothing idle to remove and the total stays at
  // 0.
  pool.RemoveUnused();
  CHECK(pool.pooled_bytes() == 0);
}

TEST_CASE("a memory warning drops the pool's idle textures and leaves those lent") {
  MetalTexturePool pool(Device(), 1 << 20);
  // Both textures have the same key, so being lent or idle is all that tells them apart when the
  // warning comes.
  auto lent = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "lent");
  auto idle = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "idle");
  const auto* idle_texture = idle->texture().get();
  idle.reset();
  CHECK(pool.pooled_bytes() == 64);
  // The check follows at once, so the pool must have dropped its idle textures by the time the
  // post returns.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification);
  CHECK(pool.pooled_bytes() == 0);
  const auto* lent_texture = lent->texture().get();
  // A texture that was out during the warning is pooled as usual when it comes back; the warning
  // does not close the pool.
  lent.reset();
  CHECK(pool.pooled_bytes() == 64);
  auto again = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "again");
  CHECK(again->texture().get() == lent_texture);
  // The two textures were alive together, so their addresses differ. The dropped one's address is
  // only compared, never followed.
  CHECK(again->texture().get() != idle_texture);
}

TEST_CASE("the pool evicts the least recently returned key first, its latest texture first") {
  SUBCASE("a budget of 0 keeps nothing") {
    MetalTexturePool pool(Device(), 0);
    auto texture = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "");
    auto watched = Watch(texture);
    // The texture is released on its return, since even 64 bytes exceed a budget of 0.
    texture.reset();
    CHECK(watched.expired());
    CHECK(pool.pooled_bytes() == 0);
  }
  SUBCASE("oldest key first") {
    // Textures of 64 bytes, two fit.
    MetalTexturePool pool(Device(), 128);
    auto a1 = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "a1");
    auto a2 = pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "a2");
    auto b = pool.GetTexture(TextureType::k2D, PixelFormat::kBGRA8Unorm, 4, 4, false, "b");
    auto a1_texture = Watch(a1), a2_texture = Watch(a2), b_texture = Watch(b);
    // a1 and a2 share a key and fill the 128 bytes. Returning b makes 192, so one texture must go:
    // the RGBA key was returned to least recently, and a2 is its latest texture. a1 and b remain.
    a1.reset();
    a2.reset();
    b.reset();
    CHECK(pool.pooled_bytes() == 128);
    CHECK(a2_texture.expired());
    CHECK(!a1_texture.expired());
    CHECK(!b_texture.expired());
    auto b_again = pool.GetTexture(TextureType::k2D, PixelFormat::kBGRA8Unorm, 4, 4, false, "");
    CHECK(b_again->texture() == b_texture.lock());
  }
  SUBCASE("a texture returned after its pool is gone is only released") {
    // Held by pointer so that the pool can be destroyed while its texture is still lent.
    auto pool = std::make_unique<MetalTexturePool>(Device(), 1 << 20);
    auto texture = pool->GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "");
    auto watched = Watch(texture);
    pool.reset();
    CHECK(!watched.expired());
    texture.reset();
    CHECK(watched.expired());
  }
}

TEST_CASE("textures are lent and returned from many threads") {
  // Sides of 4 and 8 take 64 and 256 bytes. The budget of 192 holds three small textures but not
  // one large one, so returns lead to both reuse and eviction while the threads run.
  MetalTexturePool pool(Device(), 3 * 64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < 200; ++i) {
        // Sides alternate with each turn, and threads with odd and even `t` are out of step, so
        // both keys are in use at once.
        const int side = 4 << ((i + t) % 2);
        auto texture =
            pool.GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, side, side, false, "t");
        CHECK(texture->texture() != nullptr);
      }
    });
  }
  // Joined before the total is read, so that all textures have been returned by then.
  for (auto& thread : threads) thread.join();
  CHECK(pool.pooled_bytes() <= 3 * 64);
}

TEST_CASE("a pool destroyed while another thread returns its textures") {
  // Each round races the pool's teardown against the last release of a lent texture; either
  // order must end with the texture released and nothing touched after the pool is gone.
  for (int round = 0; round < 200; ++round) {
    auto pool = std::make_unique<MetalTexturePool>(Device(), 1 << 20);
    auto texture = pool->GetTexture(TextureType::k2D, PixelFormat::kRGBA8Unorm, 4, 4, false, "");
    const auto watched = Watch(texture);
    std::atomic<bool> go{false};
    std::thread releaser([&] {
      // The thread spins until the flag is set, so that its release falls close to the teardown
      // instead of being delayed by the thread's start.
      while (!go.load()) {
      }
      texture.reset();
    });
    go.store(true);
    pool.reset();
    // Joining comes before the check because the texture may be released by either thread; it also
    // keeps the captured locals alive until the thread has finished with them.
    releaser.join();
    CHECK(watched.expired());
  }
}

}  // namespace
}  // namespace kvtcore::renderer
