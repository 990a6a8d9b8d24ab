/*
 * Exercises the kit's resource look-ups, icon rules and right-to-left decisions with fixture
 * folders, tiny drawn images and stub loaders. Much of what it touches is process-wide: the base
 * bundle path, the layout policy and remembered direction, the icon loader, the navigation-back
 * switch and the screen scale. A test that changes one of these puts a known value back, through a
 * guard object or by hand at its end, because later tests in the same process read the same state.
 * Where pixels matter, the images are two pixels wide, so a tint or a mirror can be compared byte
 * by byte.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/coretext/font.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/resources.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

namespace kvt_ui_resources_test {

using platform::coregraphics::Rect;

// Points the resources at the fixture bundles for one test.
class FixtureBundles {
 public:
  FixtureBundles() { KVTx_TQFResources::setBaseBundlePathForTesting(KVT_UI_BUNDLES_DIR); }
  // Runs on any exit from the test, including the exception by which a failed REQUIRE leaves it,
  // so the fixture path does not outlive the guard.
  ~FixtureBundles() { KVTx_TQFResources::setBaseBundlePathForTesting(""); }
};

// Makes the application right to left (or not) and forgets the remembered direction, for one
// test; puts the default policy and direction back after.
class LayoutDirection {
 public:
  // The reset is what makes the new direction count: an answer remembered from an earlier test
  // would otherwise stand, whatever the application now says.
  LayoutDirection(bool right_to_left, int64_t policy) {
    platform::uikit::Application::sharedApplication()->setLayoutDirectionRightToLeft(right_to_left);
    TQFSetRTLLayoutPolicy(policy);
    KVTx_TQFResetRememberedLayoutDirectionForTesting();
  }
  // Puts back fixed values, not those found at construction. Guards therefore do not nest: when an
  // inner one ends, the outer one's direction and policy are gone too.
  ~LayoutDirection() {
    platform::uikit::Application::sharedApplication()->setLayoutDirectionRightToLeft(false);
    TQFSetRTLLayoutPolicy(1);
    KVTx_TQFResetRememberedLayoutDirectionForTesting();
  }
};

TEST_CASE("icon file names follow the navigation-back switch only for the arrows") {
  struct Case {
    WDZIconType type;
    bool use_new_back_icon;
    std::optional<std::string> name;
  };
  // Types 1 and 2 gain "_ios" with the switch on. Chevron 9 keeps its name either way, although it
  // is directional too. 30 and -1 lie just outside the range on either side.
  const Case cases[] = {
      {1, true, "tqf_ic_arrow_back_ios"},
      {1, false, "tqf_ic_arrow_back"},
      {2, true, "tqf_ic_arrow_forward_ios"},
      {9, true, "tqf_ic_chevron_left"},
      {9, false, "tqf_ic_chevron_left"},
      {0, true, "tqf_ic_add"},
      {29, true, "tqf_ic_textsms"},
      {30, true, std::nullopt},
      {-1, true, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type);
    // The name is worked out from the switch's current value, so the switch has to be set before
    // each look-up.
    WDZIconUseNewNavigationBackIcon(c.use_new_back_icon);
    CHECK(KVTx_WDZIcon::fileNameForType(c.type) == c.name);
  }
  // Leaves the switch on for later tests, whatever the last row of the table set.
  WDZIconUseNewNavigationBackIcon(true);
}

TEST_CASE("icon accessibility labels come from the core string table, none outside it") {
  FixtureBundles bundles;
  // Icon strings sit one above their type because string 0 is the navigate-back text. Type 29 thus
  // reads string 30, while the -1 of an unknown type falls outside the table and yields no label.
  CHECK(KVTx_WDZIcon::localizedStringIDForType(29) == 30);
  CHECK(KVTx_WDZIcon::localizedStringIDForType(30) == -1);
  CHECK(KVTx_WDZIcon::localizedStringIDForType(-1) == -1);
  // Type 1 reads string 2, "Back", which is a different entry from string 0, "Navigate back",
  // checked below.
  CHECK(KVTx_WDZIcon::accessibilityLabelForType(1) == "Back");
  CHECK(KVTx_WDZIcon::accessibilityLabelForType(29) == "Message");
  CHECK(KVTx_WDZIcon::accessibilityLabelForType(30) == std::nullopt);
  auto resources = KVTx_TQFResources::sharedInstance();
  CHECK(resources->accessibilityNavigateBackString() == "Navigate back");
  // 32 and, further down, 6 are the first ids past the ends of the two string tables.
  CHECK(resources->coreStringForID(32) == std::nullopt);
  CHECK(resources->contentViewsTryAgainButtonString() == "Try again");
  CHECK(resources->contentViewsStringForId(6) == std::nullopt);
  // A missing bundle gives no strings at all.
  CHECK(resources->stringForKey("TryAgainButton", "Missing.bundle") == std::nullopt);
}

TEST_CASE("a right-to-left application mirrors exactly the directional icons") {
  // The full expectation: the first loop compares all 30 types with this set, so a type wrongly
  // mirrored fails just as one wrongly left alone does. A new directional icon has to be added
  // here.
  const std::set<WDZIconType> directional = {
      WDZIconTypeArrowBack,   WDZIconTypeArrowForward, WDZIconTypeVolumeDown,
      WDZIconTypeVolumeMute,  WDZIconTypeVolumeOff,    WDZIconTypeVolumeUp,
      WDZIconTypeChevronLeft, WDZIconTypeChevronRight, WDZIconTypeRefresh,
      WDZIconTypeReply,       WDZIconTypeReplyAll,     WDZIconTypeTextSMS};
  SUBCASE("right to left") {
    LayoutDirection direction(true, 1);
    for (WDZIconType type = 0; type < kWDZIconTypeCount; ++type) {
      CAPTURE(type);
      CHECK(KVTx_WDZIcon::shouldMirrorIconOfType(type) == directional.contains(type));
    }
  }
  SUBCASE("policy 0 never mirrors") {
    // The application is right to left here, so the policy alone accounts for the answer.
    LayoutDirection direction(true, 0);
    for (WDZIconType type = 0; type < kWDZIconTypeCount; ++type) {
      CHECK(!KVTx_WDZIcon::shouldMirrorIconOfType(type));
    }
  }
  SUBCASE("the direction is read once") {
    LayoutDirection direction(false, 1);
    // This first question fixes the answer. The application turns right to left on the next line,
    // yet the second question still gets false, because nothing reset the remembered direction in
    // between.
    CHECK(!KVTx_TQFShouldLayoutForRTL());
    platform::uikit::Application::sharedApplication()->setLayoutDirectionRightToLeft(true);
    CHECK(!KVTx_TQFShouldLayoutForRTL());
  }
}

TEST_CASE("frames mirror within their container") {
  // The new x is the container's right edge less the frame's right edge: (10 + 100) - (20 + 30) =
  // 60. The height position and the width stay as they were.
  const Rect mirrored = KVTx_TQFRelayoutFrameForRTLWithinContainerBounds(Rect{{10, 0}, {100, 50}},
                                                                         Rect{{20, 5}, {30, 20}});
  CHECK(mirrored.origin.x == 60);
  CHECK(mirrored.origin.y == 5);
  CHECK(mirrored.size.width == 30);

  LayoutDirection direction(true, 1);
  auto view = platform::uikit::View::initWithFrame({{0, 0}, {320, 100}});
  auto subview = platform::uikit::View::initWithFrame({{16, 10}, {24, 24}});
  view->addSubview(subview);
  KVTx_tqf_relayoutSubviewsForRTL(*view);
  // 320 - (16 + 24) = 280: the 16-point gap on the left becomes a 16-point gap on the right.
  CHECK(subview->frame().origin.x == 280);
  CHECK(subview->frame().origin.y == 10);
}

// Answers nothing, and counts the questions.
class EmptyLoader : public WDZResourceLoader {
 public:
  std::shared_ptr<platform::uikit::Image> imageWithName(std::string_view) override {
    ++asked;
    return nullptr;
  }
  // Lets the test tell a look-up that came back empty from one that was never made.
  int asked = 0;
};

TEST_CASE("an installed icon loader is the only source of icon images") {
  auto loader = std::make_shared<EmptyLoader>();
  KVTx_WDZIcon::setResourceLoader(loader);
  CHECK(KVTx_WDZIcon::imageWithType(0) == nullptr);
  CHECK(KVTx_WDZIcon::imageWithType(30) == nullptr);
  // Type 0 has a file name and reaches the loader; type 30 has none and gives null before the
  // loader is asked. Two null images thus come from a single question.
  CHECK(loader->asked == 1);
  KVTx_WDZIcon::setResourceLoader(nullptr);
}

// Two pixels at scale 1: opaque white, then clear.
std::shared_ptr<platform::uikit::Image> HalfOpaque() {
  // Scale 1 makes a point one pixel, so the bitmap is exactly two pixels. The context is not
  // opaque, which leaves the pixel that is not filled clear.
  auto context = platform::uikit::GraphicsImageContext::begin({2, 1}, false, 1);
  REQUIRE(context != nullptr);
  context->context().fillRect({{0, 0}, {1, 1}},
                              *platform::uikit::Color::colorWithWhite(1, 1)->CGColor());
  return context->imageFromCurrentImageContext();
}

// Copies the first two pixels at four bytes each, so the image must hold at least eight bytes. The
// braces choose the vector's iterator-pair constructor, since pointers do not convert to byte
// elements.
std::vector<uint8_t> Pixels(const platform::uikit::Image& image) {
  const auto& cg = *image.CGImage();
  const uint8_t* bytes = cg.data()->bytes();
  return {bytes, bytes + 8};
}

TEST_CASE("tinting keeps the image's coverage in the new colour") {
  const double old_scale = platform::uikit::Screen::mainScreen().scale();
  // The resources' tint draws at the screen's scale. At scale 2 the result would be four pixels
  // wide, and the first eight bytes would both come from the opaque half.
  platform::uikit::Screen::mainScreen().setScale(1);
  auto blue = platform::uikit::Color::colorWithRed(0, 0, 1, 1);
  auto image = HalfOpaque()->resizableImageWithCapInsets({0, 1, 0, 0});
  // The opaque white pixel turns into opaque blue, 0, 0, 255, 255, and the clear one stays all
  // zero: the colour is replaced while the alpha is kept.
  const std::vector<uint8_t> expected = {0, 0, 255, 255, 0, 0, 0, 0};
  auto by_icon = KVTx_WDZIcon::tintImage(image, blue);
  REQUIRE(by_icon != nullptr);
  CHECK(Pixels(*by_icon) == expected);
  // Insets are checked for the icon tint alone, because the resources' tint does not carry them
  // over.
  CHECK(by_icon->capInsets() == platform::uikit::EdgeInsets{0, 1, 0, 0});
  auto by_resources = KVTx_TQFResources::tintImage(image, blue);
  REQUIRE(by_resources != nullptr);
  CHECK(Pixels(*by_resources) == expected);
  // Compares pointers: without a colour the very same image object comes back, not a copy.
  CHECK(KVTx_TQFResources::tintImage(image, nullptr) == image);
  CHECK(KVTx_WDZIcon::tintImage(nullptr, blue) == nullptr);
  platform::uikit::Screen::mainScreen().setScale(old_scale);
}

// Writes a clear PNG of `width` x 1 pixels.
void WritePng(const std::filesystem::path& path, int width) {
  // fopen creates no folders, so the bundle folder has to exist before the file is opened.
  std::filesystem::create_directories(path.parent_path());
  auto context =
      platform::uikit::GraphicsImageContext::begin({static_cast<double>(width), 1}, false, 1);
  REQUIRE(context != nullptr);
  auto png = platform::coregraphics::CreatePNGDataWithImage(*context->context().createImage());
  REQUIRE(png != nullptr);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  REQUIRE(file != nullptr);
  std::fwrite(png->bytes(), 1, png->length(), file);
  std::fclose(file);
}

TEST_CASE("asset-catalog images come from the named bundle, else the base bundle") {
  // Apart for each process: several test runs may share the temporary folder.
  const auto base = std::filesystem::temp_directory_path() /
                    ("kvt_resources_asset_catalog_" + std::to_string(::getpid()));
  // A run that died early may have left a folder under the same process id, and its files would
  // mix with these.
  std::filesystem::remove_all(base);
  // The three widths mark where an image came from: 1 is the base folder, 2 the named bundle and 3
  // the content views bundle.
  WritePng(base / "pic.png", 1);
  WritePng(base / "Named.bundle" / "pic.png", 2);
  WritePng(base / "OrbanoKitContentViews.bundle" / "ic_report_problem_red.png", 3);
  KVTx_TQFResources::setBaseBundlePathForTesting(base.string());
  auto resources = KVTx_TQFResources::sharedInstance();
  struct Case {
    std::optional<std::string_view> bundle;
    double width;
  };
  // The missing bundle expects width 1, as the look-up then goes on to the base bundle instead of
  // giving up.
  for (const Case& c :
       {Case{"Named.bundle", 2}, Case{std::nullopt, 1}, Case{"Missing.bundle", 1}}) {
    auto image = resources->imageFromAssetCatalogWithResourceName("pic", c.bundle);
    REQUIRE(image != nullptr);
    CHECK(image->size().width == c.width);
  }
  CHECK(resources->imageFromAssetCatalogWithResourceName("absent", std::nullopt) == nullptr);
  CHECK(resources->imageWithResourceName("pic")->size().width == 1);
  REQUIRE(resources->contentViewsErrorImage() != nullptr);
  CHECK(resources->contentViewsErrorImage()->size().width == 3);
  KVTx_TQFResources::setBaseBundlePathForTesting("");
  std::filesystem::remove_all(base);
}

TEST_CASE("highlighted backgrounds are cached by whole-point height and refuse bad heights") {
  auto resources = KVTx_TQFResources::sharedInstance();
  auto first = resources->highlightedBackgroundForHeight(60.9);
  REQUIRE(first != nullptr);
  CHECK(first->size().width == 1);
  // 60.9 and 60.0 both truncate to 60, so the second call must return the object made by the
  // first. The comparison is of pointers, which a freshly drawn equal image would fail.
  CHECK(resources->highlightedBackgroundForHeight(60.0) == first);
  // Each value tests another way to be unusable: zero, negative, not a number, finite but far
  // beyond any integer type, and an ordinary number too tall to draw. NaN makes every ordered
  // comparison false, so a bare "height <= 0" test would let it through, and converting NaN or
  // 1e300 to an integer is undefined; both have to be refused before the height is truncated.
  for (double bad : {0.0, -4.0, std::nan(""), 1e300, 20000.0}) {
    CAPTURE(bad);
    CHECK(resources->highlightedBackgroundForHeight(bad) == nullptr);
  }
}

// Answers one image for every name.
class OneImageLoader : public WDZResourceLoader {
 public:
  explicit OneImageLoader(std::shared_ptr<platform::uikit::Image> image)
      : image_(std::move(image)) {}
  // The name is ignored, so any difference between two icons in a test comes from how their type
  // is treated and not from their source image.
  std::shared_ptr<platform::uikit::Image> imageWithName(std::string_view) override {
    return image_;
  }

 private:
  std::shared_ptr<platform::uikit::Image> image_;
};

TEST_CASE("right-to-left flips mirror images by orientation or by drawing") {
  using platform::uikit::ImageOrientation;
  const double old_scale = platform::uikit::Screen::mainScreen().scale();
  platform::uikit::Screen::mainScreen().setScale(1);
  auto image = HalfOpaque()->resizableImageWithCapInsets({0, 1, 0, 0});

  // No direction guard is in place yet: the two flip functions mirror whenever they are called,
  // and deciding whether to call them is left to the caller.
  auto shown_mirrored = KVTx_TQFFlippedImageForRTL(image);
  REQUIRE(shown_mirrored != nullptr);
  CHECK(shown_mirrored->imageOrientation() == ImageOrientation::kUpMirrored);
  // The same bitmap object is shared, so this flip redraws nothing and changes only the
  // orientation.
  CHECK(shown_mirrored->CGImage() == image->CGImage());
  CHECK(shown_mirrored->scale() == image->scale());
  CHECK(KVTx_TQFFlippedImageForRTL(nullptr) == nullptr);

  // The drawn mirror starts from the stored pixels, whatever the orientation says.
  const std::vector<uint8_t> mirrored = {0, 0, 0, 0, 255, 255, 255, 255};
  // The second source is already shown mirrored. If drawing honoured that orientation, the two
  // mirrors would cancel out and give white then clear; both sources must give clear then white.
  for (const auto& source : {image, shown_mirrored}) {
    auto drawn = TQFFlippedTemplateImageForRTL(source);
    REQUIRE(drawn != nullptr);
    CHECK(drawn->imageOrientation() == ImageOrientation::kUp);
    CHECK(Pixels(*drawn) == mirrored);
  }
  // The inset of 1 stays in the same position and does not move to the opposite side with the
  // pixels.
  CHECK(TQFFlippedTemplateImageForRTL(image)->capInsets() ==
        platform::uikit::EdgeInsets{0, 1, 0, 0});
  CHECK(TQFFlippedTemplateImageForRTL(nullptr) == nullptr);
  CHECK(!TQFFlipsForRightToLeftLayoutDirection(image.get()));
  CHECK(!TQFFlipsForRightToLeftLayoutDirection(nullptr));

  // Directional icons come mirrored when asked for in a right-to-left layout.
  LayoutDirection direction(true, 1);
  KVTx_WDZIcon::setResourceLoader(std::make_shared<OneImageLoader>(HalfOpaque()));
  struct Case {
    WDZIconType type;
    bool mirror;
    ImageOrientation orientation;
  };
  // Mirroring needs both a directional type and the caller's request: row three lacks the request,
  // and row four asks for it on type 0, which has no direction.
  const Case cases[] = {{1, true, ImageOrientation::kUpMirrored},
                        {29, true, ImageOrientation::kUpMirrored},
                        {1, false, ImageOrientation::kUp},
                        {0, true, ImageOrientation::kUp}};
  for (const Case& c : cases) {
    CAPTURE(c.type);
    auto icon = KVTx_WDZIcon::imageWithType(c.type, nullptr, c.mirror);
    REQUIRE(icon != nullptr);
    CHECK(icon->imageOrientation() == c.orientation);
  }
  // A directional template icon's pixels are drawn mirrored, once.
  const std::vector<uint8_t> stored = {255, 255, 255, 255, 0, 0, 0, 0};
  // Type 0 keeps its stored pixels and type 1 has them swapped. The pixels are compared because
  // this mirror is drawn into the bitmap, where imageWithType above only changes the orientation.
  for (const WDZIconType type : {0, 1}) {
    auto icon = KVTx_WDZIcon::templateImageWithType(type);
    REQUIRE(icon != nullptr);
    CHECK(icon->renderingMode() == platform::uikit::ImageRenderingMode::kAlwaysTemplate);
    CHECK(Pixels(*icon) ==
          (type == 1 ? std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255} : stored));
  }
  CHECK(KVTx_WDZIcon::templateImageWithName("tqf_ic_add")->renderingMode() ==
        platform::uikit::ImageRenderingMode::kAlwaysTemplate);
  KVTx_WDZIcon::setResourceLoader(nullptr);
  platform::uikit::Screen::mainScreen().setScale(old_scale);
}

TEST_CASE("a view's own direction follows its semantic attribute, the kit's flip the policy") {
  using platform::uikit::SemanticContentAttribute;
  struct Case {
    SemanticContentAttribute attribute;
    bool application_rtl;
    bool expected;
  };
  // An unspecified attribute follows the application, while a forced one wins over it in either
  // direction.
  const Case cases[] = {
      {SemanticContentAttribute::kUnspecified, false, false},
      {SemanticContentAttribute::kUnspecified, true, true},
      {SemanticContentAttribute::kForceRightToLeft, false, true},
      {SemanticContentAttribute::kForceLeftToRight, true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(static_cast<int>(c.attribute));
    CAPTURE(c.application_rtl);
    // Policy 0: the view's own answer ignores it.
    LayoutDirection direction(c.application_rtl, 0);
    auto view = platform::uikit::View::initWithFrame({{0, 0}, {10, 10}});
    view->setSemanticContentAttribute(c.attribute);
    CHECK(TQFShouldLayoutForRTLForView(*view) == c.expected);
  }

  // The view has no attribute of its own and the application is right to left, so the policy
  // decides whether the flip happens.
  for (const int64_t policy : {0, 1}) {
    LayoutDirection direction(true, policy);
    auto view = platform::uikit::View::initWithFrame({{0, 0}, {10, 10}});
    KVTx_tqf_flipViewForRTL(*view);
    const auto transform = view->transform();
    // The transform's a is the horizontal scale and d the vertical one, so -1 with 1 mirrors left
    // to right without turning the view upside down.
    CHECK(transform.a == (policy == 1 ? -1 : 1));
    CHECK(transform.d == 1);
  }
}

}  // namespace kvt_ui_resources_test

namespace kvt_ui_resources_font_test {

using platform::coretext::Font;

TEST_CASE("named fonts fall back to the system font of the size when the face is missing") {
  auto resources = KVTx_TQFResources::sharedInstance();
  // Size 12 serves only to obtain the system face's name, which is then compared with fonts of
  // other sizes.
  const std::string system =
      Font::createWithDescriptor(platform::coretext::FontDescriptor::systemFont(), 12)
          ->postScriptName();
  struct Case {
    std::shared_ptr<const Font> font;
    double size;
  };
  // No face of these names ships here: each is the regular system font.
  const Case cases[] = {{resources->textFontWithSize(15), 15},
                        {resources->lightTextFontWithSize(16), 16},
                        {resources->mediumTextFontWithSize(17), 17},
                        {resources->boldTextFontWithSize(18), 18}};
  for (const Case& c : cases) {
    CAPTURE(c.size);
    REQUIRE(c.font != nullptr);
    CHECK(c.font->size() == c.size);
    CHECK(c.font->postScriptName() == system);
  }
  // A registered face is found by its name.
  const std::filesystem::path bold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
  // The test fails, and is not skipped, on a machine without this font file.
  REQUIRE(std::filesystem::exists(bold));
  std::optional<platform::foundation::Error> error;
  platform::coretext::FontManagerRegisterFontsForURL(
      bold, platform::coretext::FontManagerScope::kProcess, &error);
  auto named = resources->fontWithName("NotoSans-Bold", 11);
  REQUIRE(named != nullptr);
  // This also covers the registration above: had it failed, the fallback would return the system
  // font under another name.
  CHECK(named->postScriptName() == "NotoSans-Bold");
  CHECK(named->size() == 11);
  // The registration holds for the whole process, so it is taken back to keep the face from being
  // found by later tests.
  platform::coretext::FontManagerUnregisterFontsForURL(
      bold, platform::coretext::FontManagerScope::kProcess, &error);
}

}  // namespace kvt_ui_resources_font_test
