/*
 * Checks the icon composer on tiny bitmaps whose pixels can be worked out by hand, so a failure
 * points at one coordinate or one rounding step. The cases start with single steps such as
 * stacking, recolouring, padding and stretching, go on to label text compared with a stored
 * picture, and end with a full fetch through an in-process resource manager. Pixels are read with
 * row 0 at the top while layers are placed from the bottom, so expected rows are flipped. Where
 * the input itself should come back, the checks compare pointers, not pixels.
 */
#include "Vector/icons/KVTLayeredIconUtil.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/text_style.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kvt_layered_icon_util_test {

namespace cg = platform::coregraphics;
namespace ui = platform::uikit;
using ImagePtr = KVTLayeredIconUtil::ImagePtr;
using kvt_icon_test_images::At;
using kvt_icon_test_images::LabelBackground;
using kvt_icon_test_images::MakeImage;
using kvt_icon_test_images::Pixel;
using kvt_icon_test_images::Solid;

// Bytes are R, G, B, A with the colour premultiplied; at alpha 255 the stored bytes equal the
// plain colour.
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};

TEST_CASE("layers stack centred on a canvas of even sides, the first at the bottom") {
  // An odd size forces both roundings: the widest layer is 5, so the canvas becomes 6 wide, and
  // the spare column (6 - 5) / 2 rounds down to offset 0.
  const ImagePtr red = MakeImage(
      5, 5, [](int, int) { return kRed; }, 2);
  const ImagePtr blue = Solid(4, 8, kBlue);
  const ImagePtr out = KVTLayeredIconUtil::compositeIconLayers({red, blue});
  REQUIRE(out != nullptr);
  CHECK(out->CGImage()->width() == 6);
  CHECK(out->CGImage()->height() == 8);
  // The scale of 2 was given to the bottom image, and the result has to carry it on.
  CHECK(out->scale() == 2);
  // The 5 x 5 sits at (0, 1) counted from the bottom: memory rows 2 to 6, columns 0 to 4;
  // the 4 x 8 covers columns 1 to 4 on top of it.
  CHECK(At(out, 0, 2) == kRed);
  CHECK(At(out, 0, 6) == kRed);
  CHECK(At(out, 0, 1) == kClear);
  CHECK(At(out, 0, 7) == kClear);
  CHECK(At(out, 1, 0) == kBlue);
  CHECK(At(out, 4, 4) == kBlue);
  CHECK(At(out, 5, 4) == kClear);
  CHECK(KVTLayeredIconUtil::compositeIconLayers({}) == nullptr);
  // A single layer skips the canvas altogether: the same pointer comes back, still 5 x 5 and not
  // rounded up to even sides.
  CHECK(KVTLayeredIconUtil::compositeIconLayers({red}) == red);
}

TEST_CASE("highlight recolours every visible pixel but pure black and white") {
  struct Case {
    Pixel in, out;
  };
  // 0x336699 is (51, 102, 153). At alpha 128 the products are cut, not rounded: 51 x 128 / 255 =
  // 25.6 gives 25, 102 gives 51.2 and so 51, 153 gives 76.8 and so 76.
  const Case cases[] = {
      {{255, 255, 255, 255}, {255, 255, 255, 255}},
      {{0, 0, 0, 255}, {0, 0, 0, 255}},
      {{128, 128, 128, 255}, {51, 102, 153, 255}},
      {{10, 10, 10, 128}, {25, 51, 76, 128}},
      // Stored values count: half-transparent white is not pure white.
      {{128, 128, 128, 128}, {25, 51, 76, 128}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The red and alpha bytes together tell the rows of the table apart when a check fails.
    CAPTURE(c.in[0]);
    CAPTURE(c.in[3]);
    const ImagePtr out = KVTLayeredIconUtil::highlightIconImage(Solid(1, 1, c.in), 0x336699, true);
    REQUIRE(out != nullptr);
    CHECK(At(out, 0, 0) == c.out);
  }
  const ImagePtr white = Solid(1, 1, {255, 255, 255, 255});
  // With preservation off, the same white pixel that the first row of the table keeps takes the
  // full colour.
  CHECK(At(KVTLayeredIconUtil::highlightIconImage(white, 0x336699, false), 0, 0) ==
        Pixel{51, 102, 153, 255});
  CHECK(KVTLayeredIconUtil::highlightIconImage(white, kKVTModelStyleIconLayer_NoHighlight, true) ==
        white);
}

TEST_CASE("padding grows the canvas; insets out of range leave the image alone") {
  const ImagePtr image = Solid(10, 10, kRed);
  // The insets are top 1, left 2, bottom 3, right 4, all different so that swapped sides show up:
  // 10 + 2 + 4 = 16 wide, 10 + 1 + 3 = 14 high.
  const ImagePtr out = KVTLayeredIconUtil::padIconImage(image, {1, 2, 3, 4});
  REQUIRE(out != nullptr);
  CHECK(out->CGImage()->width() == 16);
  CHECK(out->CGImage()->height() == 14);
  // Left edge at x = 2; bottom edge 3 above the canvas bottom, so rows 1 to 10 from the top.
  CHECK(At(out, 1, 5) == kClear);
  CHECK(At(out, 2, 5) == kRed);
  CHECK(At(out, 11, 5) == kRed);
  CHECK(At(out, 12, 5) == kClear);
  CHECK(At(out, 5, 0) == kClear);
  CHECK(At(out, 5, 1) == kRed);
  CHECK(At(out, 5, 10) == kRed);
  CHECK(At(out, 5, 11) == kClear);
  // The upper limit is inclusive: 1024 still pads, 10 + 1024 = 1034, while 1024.5 in the next
  // check is refused.
  CHECK(KVTLayeredIconUtil::padIconImage(image, {0, 1024, 0, 0})->CGImage()->width() == 1034);
  // One value just above the limit, one below zero and the all-zero case; each must return the
  // very same image, not an equal copy.
  for (ui::EdgeInsets insets :
       {ui::EdgeInsets{0, 1024.5, 0, 0}, ui::EdgeInsets{-1, 0, 0, 0}, ui::EdgeInsets{0, 0, 0, 0}}) {
    CHECK(KVTLayeredIconUtil::padIconImage(image, insets) == image);
  }
}

TEST_CASE("stretch regions map output columns back to the source") {
  // Columns 2 and 3 of ten take 6 output columns. Two fixed columns come before them and six
  // after, so the output is 2 + 6 + 6 = 14 long, which is where the last pair ends.
  const KVTInterpolationMap map = createInterpolationFunction({{2, 4}}, {6}, 10);
  CHECK(map == KVTInterpolationMap{{0, 0}, {2, 2}, {8, 4}, {14, 10}});
  // Inside the stretched part: 2 + (5 - 2) / (8 - 2) x (4 - 2) = 3. The cast to int is how a
  // coordinate becomes a source column.
  CHECK(static_cast<int>(evaluatePiecewiseLinearFunction(map, 5)) == 3);
  // Outside the map the end values hold, so a sampler using it cannot leave the source axis.
  CHECK(evaluatePiecewiseLinearFunction(map, -3) == 0);
  CHECK(evaluatePiecewiseLinearFunction(map, 20) == 10);
  CHECK(createInterpolationFunction({}, {}, 10).empty());
}

// A bordered nine-patch with a 10 x 4 inside whose pixel (x, y) is (20 x, 40 y, 0, 255):
// column 2 and 3 stretch, and row 1.
ImagePtr BorderedNinePatch() {
  // 12 x 6 counts a one-pixel marker border around the 10 x 4 inside, so border positions are one
  // higher than inside ones: marks at x = 3 and 4 mean inside columns 2 and 3, and the mark at y =
  // 2 means inside row 1. The right and bottom borders carry no marks.
  return MakeImage(12, 6, [](int x, int y) -> Pixel {
    const bool border_x = x == 0 || x == 11, border_y = y == 0 || y == 5;
    if (border_x && border_y) return kClear;
    if (y == 0) return x == 3 || x == 4 ? Pixel{0, 0, 0, 255} : kClear;
    if (x == 0) return y == 2 ? Pixel{0, 0, 0, 255} : kClear;
    if (border_x || border_y) return kClear;
    // Encoding the position in the colour lets a check read off which source pixel was sampled;
    // the largest values, 20 x 9 = 180 and 40 x 3 = 120, fit a byte.
    return {20 * (x - 1), 40 * (y - 1), 0, 255};
  });
}

vuvizar::labeler::StretchedNinePatch Sizes(std::vector<int32_t> horizontal,
                                           std::vector<int32_t> vertical) {
  vuvizar::labeler::StretchedNinePatch sizes;
  // The order matters: the first size belongs to the first region along the axis, and an empty
  // list leaves that axis unstretched.
  for (int32_t h : horizontal) sizes.add_horizontal_stretched_sizes(h);
  for (int32_t v : vertical) sizes.add_vertical_stretched_sizes(v);
  return sizes;
}

TEST_CASE("a nine-patch stretches each region to its size, nearest pixel") {
  const ImagePtr image = BorderedNinePatch();
  const ImagePtr out = KVTLayeredIconUtil::ninePatchImage(image, Sizes({6}, {3}));
  REQUIRE(out != nullptr);
  // The border is gone from the result: 10 - 2 + 6 = 14 columns and 4 - 1 + 3 = 6 rows.
  CHECK(out->CGImage()->width() == 14);
  CHECK(out->CGImage()->height() == 6);
  // Column 5 samples source column trunc(2 + 3/6 x 2) = 3.
  CHECK(At(out, 5, 0) == Pixel{60, 0, 0, 255});
  // The far corner must still reach the last source pixel: column 13 maps to 4 + (13 - 8) / 6 x 6
  // = 9 and row 5 to 2 + (5 - 4) / 2 x 2 = 3, giving (180, 120).
  CHECK(At(out, 13, 5) == Pixel{180, 120, 0, 255});
  // An axis without sizes keeps its size.
  const ImagePtr same = KVTLayeredIconUtil::ninePatchImage(image, Sizes({}, {}));
  REQUIRE(same != nullptr);
  CHECK(same->CGImage()->width() == 10);
  CHECK(At(same, 9, 3) == Pixel{180, 120, 0, 255});
}

// How many captured lines report a background without valid nine-patch markers; every line
// captured must be one.
size_t NinePatchReports(const platform::oslog::ScopedCapture& log) {
  const auto lines = log.messages();
  for (const std::string& line : lines) {
    // An unrelated log line fails the test here, so callers can rely on the returned count being
    // these reports alone.
    CHECK(line.find("Invalid ninepatch data for icon") != std::string::npos);
  }
  return lines.size();
}

TEST_CASE("stretch sizes that do not fit the nine-patch give no image") {
  platform::oslog::ScopedCapture log;
  const ImagePtr image = BorderedNinePatch();
  struct Case {
    const char* name;
    std::vector<int32_t> horizontal, vertical;
  };
  // The background has one column region and one row region, so one size per axis is the most that
  // fits. The third row passes that count but would be 10 - 2 + 20000 = 20008 wide, over kMaxSide.
  const Case cases[] = {
      {"more sizes than regions", {6, 1}, {}},
      {"a negative size", {-1}, {}},
      {"wider than any image may be", {20000}, {}},
      {"two sizes for one row region", {6}, {1, 1}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(KVTLayeredIconUtil::ninePatchImage(image, Sizes(c.horizontal, c.vertical)) == nullptr);
  }
  // Fewer sizes than regions: one size for two column regions.
  const ImagePtr two_regions = MakeImage(12, 6, [](int x, int y) -> Pixel {
    // Two marks with a gap between them, at x = 2 and x = 6, make two separate column regions.
    if ((y == 0 && (x == 2 || x == 6)) || (x == 0 && y == 2)) return {0, 0, 0, 255};
    return y == 0 || x == 0 || x == 11 || y == 5 ? kClear : kRed;
  });
  // Shows that the image itself is a valid nine-patch, so the null that follows comes from the
  // count of sizes alone.
  REQUIRE(KVTLayeredIconUtil::ninePatchImage(two_regions, Sizes({}, {})) != nullptr);
  CHECK(KVTLayeredIconUtil::ninePatchImage(two_regions, Sizes({4}, {})) == nullptr);
  CHECK(KVTLayeredIconUtil::ninePatchImage(Solid(2, 2, kRed), Sizes({}, {})) == nullptr);
  CHECK(NinePatchReports(log) > 0);
  CHECK(KVTLayeredIconUtil::ninePatchImage(nullptr, Sizes({}, {})) == nullptr);
}

TEST_CASE("placed icon entries stretch their layers; a missing entry leaves its layer as it is") {
  vuvizar::labeler::PlacedIcon placed;
  // One entry for two layers: the first stretches to 10 - 2 + 6 = 14 columns, the second has no
  // entry and stays 10 x 4.
  placed.add_layers()->mutable_stretched_nine_patch()->add_horizontal_stretched_sizes(6);
  const ImagePtr out = KVTLayeredIconUtil::ninePatchLayers(
      {BorderedNinePatch(), BorderedNinePatch()}, {}, {}, &placed);
  REQUIRE(out != nullptr);
  // The canvas takes the wider layer's 14 and the common height of 4; the unstretched layer is
  // centred on it.
  CHECK(out->CGImage()->width() == 14);
  CHECK(out->CGImage()->height() == 4);
}

struct ScreenScale {
  // The main screen is shared by the whole process. The old scale is read in the initializer,
  // before the body overwrites it, and the destructor puts it back even when a REQUIRE leaves the
  // test early.
  explicit ScreenScale(double scale) : saved(ui::Screen::mainScreen().scale()) {
    ui::Screen::mainScreen().setScale(scale);
  }
  ~ScreenScale() { ui::Screen::mainScreen().setScale(saved); }
  double saved;
};

TEST_CASE("a filter tints what the image covers, at the screen's scale") {
  const ScreenScale screen(2);
  const ImagePtr image = MakeImage(2, 1, [](int x, int) {
    // One covered and one empty pixel, to show that the colour stays within the image's own
    // coverage.
    return x == 0 ? Pixel{255, 255, 255, 255} : kClear;
  });
  const ImagePtr tinted = KVTLayeredIconUtil::filterIconImage(image, 0xFF3366CC);
  REQUIRE(tinted != nullptr);
  CHECK(tinted->scale() == 2);
  CHECK(tinted->CGImage()->width() == 4);
  // Multiplying white by the filter colour gives the colour itself. At scale 2 the white pixel
  // covers output columns 0 and 1, the empty one columns 2 and 3.
  CHECK(At(tinted, 1, 1) == Pixel{0x33, 0x66, 0xCC, 255});
  CHECK(At(tinted, 3, 0) == kClear);
  // Same image and colour with another blend mode: even the covered pixel ends up clear, which
  // proves that the mode argument reaches the drawing.
  const ImagePtr cleared = KVTLayeredIconUtil::filterIconImage(image, 0xFF3366CC, 16);
  REQUIRE(cleared != nullptr);
  CHECK(At(cleared, 0, 0) == kClear);
  CHECK(KVTLayeredIconUtil::filterIconImage(image, kKVTModelStyleIconLayer_NoFilter) == image);
}

TEST_CASE("label text is drawn into a stretched nine-patch") {
  const kvtcore::model::TextStyle style(0xFF202020, 0, 0, 14, 1, 0, 0x01);
  const ImagePtr out = KVTLayeredIconUtil::imageForText(
      "Map 12", style, 1, 1, false, {LabelBackground()}, {kKVTModelStyleIconLayer_NoHighlight},
      {kKVTModelStyleIconLayer_NoFilter});
  REQUIRE(out != nullptr);
  cg::MatchGoldenImage(*out->CGImage(), KVT_ICONS_GOLDEN_DIR "/text_in_nine_patch.png", 2);
  // A background without valid markers gives nothing, and is reported.
  platform::oslog::ScopedCapture log;
  // The capture starts after the successful drawing, so the count of one below belongs to this
  // call. The empty colour lists stand for no highlight and no filter.
  CHECK(KVTLayeredIconUtil::imageForText("Map", style, 1, 1, false, {Solid(2, 2, kRed)}, {}, {}) ==
        nullptr);
  CHECK(NinePatchReports(log) == 1);
}

std::shared_ptr<KVTModelStyleIcon>
Icon(std::vector<std::shared_ptr<KVTModelStyleIconLayer>> layers) {
  return KVTModelStyleIcon::initWithLayers(std::move(layers), 1);
}

std::shared_ptr<KVTModelStyleIconLayer> ImageLayer(ImagePtr image) {
  return KVTModelStyleIconLayer::initWithImage(
      std::move(image), kKVTModelStyleIconLayer_NoHighlight, kKVTModelStyleIconLayer_NoFilter, {});
}

std::shared_ptr<KVTModelStyleIconLayer> URLLayer(const std::string& url) {
  return KVTModelStyleIconLayer::initWithURLString(url, 0, kKVTModelStyleIconLayer_NoHighlight, 0,
                                                   kKVTModelStyleIconLayer_NoFilter, {});
}

bool RunMainUntil(const std::function<bool()>& done) {
  // Completions are queued on the main queue, so the test has to run its loop for them to arrive.
  // The 20-second deadline turns a lost completion into a failed check rather than a hang.
  return platform::foundation::RunLoop::main()->runUntil(
      done, platform::foundation::DeadlineAfter(std::chrono::seconds(20)));
}

TEST_CASE("a layered icon is composed at once, or downloaded once and cached under its key") {
  KVTInProcessResourceManager manager;
  const std::string url = "https://icons.test/b.png";
  // The lower layer has its image already and the upper one only a URL, so one missing layer is
  // enough to hold back the whole icon.
  const auto icon = Icon({ImageLayer(Solid(4, 4, kRed)), URLLayer(url)});
  std::unordered_set<std::string> pending;
  std::atomic<int> calls{0};
  std::shared_ptr<KVTServerResource> delivered;
  auto fetch = [&] {
    // The completion writes to locals of this test by reference, so the test waits for it before
    // going on.
    return KVTLayeredIconUtil::fetchLayeredIcon(
        *icon, "", nullptr, 1, "cachekey://icon", &manager, &pending,
        platform::dispatch::Queue::main(),
        [&](std::shared_ptr<KVTServerResource> resource) {
          delivered = std::move(resource);
          ++calls;
        },
        nullptr);
  };
  // Null here means not yet: the layered key, not the layer's URL, is what joins the pending set.
  CHECK(fetch() == nullptr);
  CHECK(pending == std::unordered_set<std::string>{"cachekey://icon"});
  CHECK(manager.LayeredRequestCount("cachekey://icon") == 1);
  // The download has to be served before Complete, which then finishes exactly one request.
  manager.Serve(url, Solid(6, 6, kBlue));
  CHECK(manager.Complete() == 1);
  REQUIRE(RunMainUntil([&] { return calls > 0; }));
  REQUIRE(delivered != nullptr);
  REQUIRE(delivered->image() != nullptr);
  CHECK(delivered->image()->CGImage()->width() == 6);
  // The 6 x 6 blue layer covers the 4 x 4 red one entirely, so even the corner is blue.
  CHECK(At(delivered->image(), 0, 0) == kBlue);
  // Now cached: answered at once, nothing more asked.
  const ImagePtr cached = fetch();
  REQUIRE(cached != nullptr);
  CHECK(cached->CGImage()->width() == 6);
  // The count is still one, so the second fetch started no new request.
  CHECK(manager.LayeredRequestCount("cachekey://icon") == 1);

  // Layers that all carry their images compose at once.
  const auto ready = Icon({ImageLayer(Solid(4, 4, kRed)), ImageLayer(Solid(2, 2, kBlue))});
  // Nothing has to be fetched, so the pending set, the queue and the completion may be null.
  const ImagePtr composed = KVTLayeredIconUtil::fetchLayeredIcon(
      *ready, "", nullptr, 1, "cachekey://ready", &manager, nullptr, nullptr, nullptr, nullptr);
  REQUIRE(composed != nullptr);
  // The 2 x 2 blue layer sits at offset (4 - 2) / 2 = 1 on the red one, so (1, 1) is its corner.
  CHECK(At(composed, 1, 1) == kBlue);
  CHECK(manager.LayeredRequestCount("cachekey://ready") == 0);
  // Without a manager nothing can arrive: no icon, nothing pending.
  pending.clear();
  CHECK(KVTLayeredIconUtil::fetchLayeredIcon(*icon, "", nullptr, 1, "cachekey://other", nullptr,
                                             &pending, nullptr, nullptr, nullptr) == nullptr);
  CHECK(pending.empty());
}

}  // namespace kvt_layered_icon_util_test
