// Labels as images: pixel sizes, fonts and their cache, colours and colour spaces, the request
// hand-over and its notification, word wrapping, and a golden outlined label.

#include "panorama/services/font_cache.h"
#include "panorama/services/network_service.h"
#include "panorama/services/request_container.h"
#include "panorama/services/text_service.h"
#include "panorama/services/word_wrap.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/coretext/font.h"
#include "platform/coretext/typesetter.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kvt_text_service_test {

namespace api = geo_imagery_viewer::api;
namespace cg = platform::coregraphics;
namespace ct = platform::coretext;
using geo_imagery_viewer::platform_ios::IVIOSTextService;
using geo_imagery_viewer::platform_ios::RenderTextImage;
using geo_imagery_viewer::platform_ios::TextImagePixelSize;
using geo_imagery_viewer::platform_ios::TextImageSize;

// Counts how often the cache has to ask for a font, which tells a hit from a miss: a hit leaves
// `calls` as it was. Setting `answers` to false makes it act as a provider that lacks the face.
class CountingProvider final : public IVFontProvider {
 public:
  std::shared_ptr<const ct::Font> fontWithSize(double size, bool bold, bool italic) override {
    // Counted before the refusal, so a lookup that fails still shows up in `calls`.
    ++calls;
    if (!answers) return nullptr;
    return IVHelveticaFontProvider().fontWithSize(size, bold, italic);
  }
  int calls = 0;
  bool answers = true;
};

// Records what the service does to a request: how often it is scheduled and completed, and the
// image it was given. A null `image` is ambiguous on its own, so the tests read it together with
// `completions`.
class TextRequest final : public api::Request<api::Text, api::Image> {
 public:
  explicit TextRequest(api::Text text) : text_(std::move(text)) {}
  void OnComplete(std::unique_ptr<api::Image> image) override {
    ++completions;
    // The parameter hides the member of the same name, so `this->` is needed for the move to reach
    // the member.
    this->image = std::move(image);
  }
  api::Text RawRequest() const override { return text_; }
  void OnScheduled() override { ++scheduled; }

  int completions = 0;
  int scheduled = 0;
  std::unique_ptr<api::Image> image;

 private:
  api::Text text_;
};

// White text with a black stroke at 18 points. Outline width, erase colour, traits and colour
// space stay unset, so a test that depends on one of them must set it. Colours are written alpha
// first: 0xFF000000 is opaque black.
api::Text Label(const char* text) {
  api::Text label;
  label.set_text(text);
  label.set_font_size(18);
  label.set_fill_color(0xFFFFFFFF);
  label.set_stroke_color(0xFF000000);
  return label;
}

// Rows are packed without padding, four bytes to a pixel: in an image 10 wide, pixel (3, 2) starts
// at byte (2 * 10 + 3) * 4 = 92. There is no bounds check, so x and y must lie inside the image,
// and the pointer lasts only as long as the image's pixels.
const uint8_t* PixelAt(const api::Image& image, int x, int y) {
  return image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}

TEST_CASE("a measured label's pixel size is whole points times the scale") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double width, height, scale;
    TextImageSize size;
  };
  // Rounding up comes before scaling: 10.2 points become 11, and 11 * 3 = 33, where scaling first
  // would give 30.6. Likewise 0.1 becomes 1 and then 2. A side that is not a number gives 0
  // without disturbing the other side.
  const Case cases[] = {
      {10.2, 4.0, 3, {33, 12}},
      {10.0, 4.0, 1, {10, 4}},
      {0.1, 0.1, 2, {2, 2}},
      {0, 4, 3, {0, 12}},
      {nan, 4, 3, {0, 12}},
      // Past the cap, clamped just beyond it so that the caller refuses it.
      {1e12, 4, 3, {4097, 12}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.width);
    CHECK(TextImagePixelSize({c.width, c.height}, c.scale) == c.size);
  }
}

TEST_CASE("fonts are cached per size and traits, and a request's missing size is 18 points") {
  // The key is the size with six decimals, then the bold and the italic flag as 0 or 1.
  CHECK(IVFontCache::KeyForFont(18, false, false) == "18.000000-0-0");
  CHECK(IVFontCache::KeyForFont(12.5, true, false) == "12.500000-1-0");
  CHECK(IVFontCache::KeyForFont(9.25, false, true) == "9.250000-0-1");

  auto provider = std::make_shared<CountingProvider>();
  auto cache = IVFontCache::initWithProvider(provider);
  CHECK(cache->name() == "JetloIVFontCache");
  const auto first = cache->internalFontWithSize(14, true, false);
  REQUIRE(first != nullptr);
  // Compares pointers, so the second lookup must return the very same font object and not just an
  // equal one.
  CHECK(cache->internalFontWithSize(14, true, false) == first);
  CHECK(provider->calls == 1);
  cache->internalFontWithSize(14, false, false);
  CHECK(provider->calls == 2);
  cache->purgeCache();
  // The same size and traits as the first lookup, yet the provider is asked again, since the purge
  // emptied the cache.
  cache->internalFontWithSize(14, true, false);
  CHECK(provider->calls == 3);

  // A provider without the face: nothing is cached, so the next lookup asks again.
  provider->answers = false;
  CHECK(cache->internalFontWithSize(30, false, false) == nullptr);
  CHECK(cache->internalFontWithSize(30, false, false) == nullptr);
  CHECK(provider->calls == 5);

  provider->answers = true;
  api::Text text;
  // Sets a trait and leaves the size out, so the 18 points checked below can only come from the
  // rule for a missing size.
  text.set_bold(false);
  const auto font = cache->fontForTextRequest(text);
  REQUIRE(font != nullptr);
  CHECK(font->size() == 18);
  CHECK(font->postScriptName() == "NotoSans-Regular");

  // The platform layer's copy of the message follows the same rule.
  auto message = QWText::create();
  message->setItalic(true);
  const auto italic = cache->fontForObjCTextRequest(*message);
  REQUIRE(italic != nullptr);
  CHECK(italic->size() == 18);
  CHECK(italic->postScriptName() == "NotoSans-Italic");
  // Pointer equality again: both kinds of request end in the same cache entry as a direct lookup
  // for 18 points, italic.
  CHECK(italic == cache->internalFontWithSize(18, false, true));
}

TEST_CASE("past its bound the font cache evicts the least recently used font, one at a time") {
  auto provider = std::make_shared<CountingProvider>();
  auto cache = IVFontCache::initWithProvider(provider);
  constexpr int kBound = static_cast<int>(IVFontCache::kMaximumCachedFonts);
  // Fills the cache exactly to its bound. Sizes go in from 1 upwards, which leaves size 1 as the
  // least recently used.
  for (int size = 1; size <= kBound; ++size) cache->internalFontWithSize(size, false, false);
  REQUIRE(provider->calls == kBound);
  // A hit must refresh the entry's age. Size 2 is now the oldest, and a cache that evicted in
  // order of insertion would drop size 1 instead and fail below.
  cache->internalFontWithSize(1, false, false);  // now the most recently used
  cache->internalFontWithSize(kBound + 1, false, false);
  REQUIRE(provider->calls == kBound + 1);
  // Size 2 went; size 1 and every other size stayed.
  cache->internalFontWithSize(1, false, false);
  // Starts at 3 because asking for size 2 here would load it again and push out another font. With
  // the count unchanged after the loop, exactly one font was evicted.
  for (int size = 3; size <= kBound + 1; ++size) cache->internalFontWithSize(size, false, false);
  CHECK(provider->calls == kBound + 1);
  cache->internalFontWithSize(2, false, false);
  CHECK(provider->calls == kBound + 2);
}

TEST_CASE("the default provider answers with the sans-serif face of the asked traits") {
  struct Case {
    bool bold, italic;
    const char* face;
  };
  const Case cases[] = {{false, false, "NotoSans-Regular"},
                        {true, false, "NotoSans-Bold"},
                        {false, true, "NotoSans-Italic"},
                        {true, true, "NotoSans-BoldItalic"}};
  // Asked directly, without a cache, so each row tests the provider's own choice of face.
  IVHelveticaFontProvider provider;
  for (const Case& c : cases) {
    const auto font = provider.fontWithSize(11, c.bold, c.italic);
    REQUIRE(font != nullptr);
    CHECK(font->postScriptName() == c.face);
    CHECK(font->size() == 11);
  }
}

TEST_CASE("a label's colours, colour space and emptiness reach its image") {
  auto fonts = IVFontCache::init();
  // Half-transparent red glyphs on a clear background.
  api::Text red = Label("HH");
  red.set_fill_color(0x80FF0000);
  // Without this the label's opaque black stroke could add pixels that have alpha but no red, and
  // the premultiplied check below would fail.
  red.set_outline_width(0);
  red.set_erase_color(0);
  const auto image = RenderTextImage(red, *fonts, 2);
  REQUIRE(image != nullptr);
  CHECK(image->color_space == 1);
  CHECK(image->format == 0);
  CHECK(image->pixels.size() == static_cast<size_t>(image->width) * image->height * 4);
  CHECK(PixelAt(*image, 0, 0)[3] == 0);
  int inked = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* pixel = PixelAt(*image, x, y);
      CHECK(pixel[1] == 0);
      CHECK(pixel[2] == 0);
      CHECK(pixel[0] == pixel[3]);  // premultiplied red
      // The fill's alpha is 0x80 = 128, and full red premultiplied by it is 128 too. Pixels on a
      // glyph's edge are only partly covered and have less.
      CHECK(pixel[3] <= 128);
      if (pixel[3] == 128) ++inked;
    }
  }
  // A wholly clear image would pass every check in the loop, so at least one fully covered pixel
  // is required.
  CHECK(inked > 0);

  struct Case {
    api::ColorSpace preferred;
    int color_space;
  };
  // An unspecified preference gives the same label as device RGB.
  const Case spaces[] = {
      {api::ColorSpaceUnspecified, 1}, {api::ColorSpaceIosDeviceRgb, 1}, {api::ColorSpaceSrgb, 2}};
  for (const Case& c : spaces) {
    api::Text text = Label("a");
    text.set_preferred_color_space(c.preferred);
    const auto spaced = RenderTextImage(text, *fonts, 1);
    REQUIRE(spaced != nullptr);
    CHECK(spaced->color_space == c.color_space);
  }

  // An opaque erase colour covers the whole image.
  api::Text erased = Label("a");
  erased.set_erase_color(0xFF0000FF);
  const auto blue = RenderTextImage(erased, *fonts, 1);
  REQUIRE(blue != nullptr);
  // The last pixel of the last row, which would stay clear if the erase fill stopped short of the
  // right or bottom edge.
  const uint8_t* corner = PixelAt(*blue, blue->width - 1, blue->height - 1);
  CHECK((corner[0] == 0 && corner[1] == 0 && corner[2] == 255 && corner[3] == 255));

  CHECK(RenderTextImage(Label(""), *fonts, 3) == nullptr);
}

TEST_CASE("a text request completes inside the call and announces itself, also when empty") {
  int notifications = 0;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The observer is registered before the requests so that neither notification is missed. Its
  // block refers to the local `notifications`, so it has to be removed before this test returns.
  auto token = center->addObserver(kJetloNetworkLoadNotification, nullptr,
                                   [&](const auto&) { ++notifications; });
  IVIOSTextService service(IVFontCache::fontCache());
  TextRequest label(Label("Rua"));
  TextRequest empty(Label(""));
  service.Request(&label);
  service.Request(&empty);
  CHECK(label.scheduled == 1);
  CHECK(label.completions == 1);
  REQUIRE(label.image != nullptr);
  CHECK(label.image->width > 0);
  // The service has let go of the request by the time Request returns, which matters here because
  // the request lives on the stack.
  CHECK(label.container == nullptr);
  CHECK(empty.completions == 1);
  CHECK(empty.image == nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The notifications go through the main queue, so they arrive only while the main run loop runs.
  // It runs in slices of 10 ms so that the deadline is looked at between them, and a lost
  // notification ends in a failed check, not a hang.
  while (notifications < 2 && std::chrono::steady_clock::now() < deadline) {
    platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(10));
  }
  center->removeObserver(token);
  CHECK(notifications == 2);
}

TEST_CASE("a withdrawn request gets no result and an empty key") {
  // Made on the heap so that it can be destroyed while its container lives on, as when the engine
  // withdraws a request.
  auto* request = new TextRequest(Label("gone"));
  api::RequestContainer<api::Text, api::Image> container(request);
  CHECK(request->container == &container);
  delete request;
  CHECK_FALSE(container.RawRequest().has_text());
  // Completing after the request is gone must do nothing. No check follows: the test only needs
  // this call not to touch the deleted request.
  container.OnComplete(std::make_unique<api::Image>());
}

TEST_CASE("wrapping keeps to the line limit and ellipsizes the last line when asked") {
  const auto font = ct::Font::createWithDescriptor(ct::FontDescriptor::systemFont(), 14);
  const std::string text = "Avenida da Liberdade";
  const ct::Typesetter measure(ct::AttributedString(text, font, std::nullopt));
  // Wide enough for "Avenida da" but not for the whole text; the space stays with its line.
  const double width = measure.widthOfRange(0, 10) + 1;
  const std::vector<std::string> lines = {"Avenida da ", "Liberdade"};
  CHECK(IVWrapStringToBounds(text, 5, font, true, width) == lines);

  const std::string long_text = "Rua Augusta Rua Augusta Rua Augusta";
  const double narrow = measure.widthOfRange(0, 7) + 1;  // "Avenida", about one word
  const auto all = IVWrapStringToBounds(long_text, 10, font, false, narrow);
  // With three lines or more, the limit of 2 below really cuts text off.
  REQUIRE(all.size() >= 3);
  // Without an ellipsis the limit only drops lines. The first two are the same as in the full
  // wrapping.
  CHECK(IVWrapStringToBounds(long_text, 2, font, false, narrow) ==
        std::vector<std::string>{all[0], all[1]});
  const auto ellipsized = IVWrapStringToBounds(long_text, 2, font, true, narrow);
  REQUIRE(ellipsized.size() == 2);
  CHECK(ellipsized[0] == all[0]);
  const std::string& last = ellipsized[1];
  // The ellipsis takes three bytes in UTF-8, so a longer line has kept some text before it.
  REQUIRE(last.size() > 3);
  CHECK(last.substr(last.size() - 3) == "\u2026");
  // The ink fits with the ellipsis; a space the break kept before it does not count.
  std::string ink = last;
  ink.erase(std::remove(ink.begin(), ink.end(), ' '), ink.end());
  const ct::Typesetter last_line(ct::AttributedString(ink, font, std::nullopt));
  CHECK(last_line.widthOfRange(0, ink.size()) <= narrow);

  CHECK(IVWrapStringToBounds(text, 0, font, true, width).empty());
  CHECK(IVWrapStringToBounds("", 3, font, true, width).empty());
  // Without a font nothing can be measured, and the text comes back as a single line.
  CHECK(IVWrapStringToBounds("Rua", 1, nullptr, true, 1000) == std::vector<std::string>{"Rua"});
}

TEST_CASE("an outlined label matches its golden image") {
  api::Text text = Label("Rua Augusta");
  text.set_font_size(16);
  text.set_bold(true);
  text.set_outline_width(8);
  text.set_fill_color(0xFFFFFFFF);
  text.set_stroke_color(0xFF1A1A1A);
  text.set_erase_color(0);
  // A fresh cache keeps the result independent of fonts loaded by other tests. The temporary lives
  // until the end of this statement, which covers the whole call.
  const auto image = RenderTextImage(text, *IVFontCache::init(), 2);
  REQUIRE(image != nullptr);
  // Describes the rendered bytes as they are: 8 bits a channel, 32 a pixel, rows of width * 4
  // bytes, premultiplied with alpha last. This has to agree with the layout RenderTextImage
  // writes, or the comparison would read wrong colours.
  const auto pixels = cg::Image::create(
      image->width, image->height, 8, 32, static_cast<size_t>(image->width) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(image->pixels.data(), image->pixels.size()));
  REQUIRE(pixels != nullptr);
  cg::MatchGoldenImage(*pixels,
                       std::string(KVT_PANORAMA_SERVICES_GOLDEN_DIR) + "/outlined_label.png");
}

}  // namespace kvt_text_service_test
