// Font loaders: the system loader's cache, the typography facade and the disk loader.
#include "platform/coretext/font.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/device.h"
#include "testing/temp_directory.h"
#include "ui/design/text_accessibility.h"
#include "ui/design/typography.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>

namespace kvt_ui_design_typography_test {

using platform::coretext::FontWeight;

// The disk loader tests copy this file, so they need it installed on the machine that runs them.
constexpr char kNotoSansSemiBold[] = "/usr/share/fonts/truetype/noto/NotoSans-SemiBold.ttf";

TEST_CASE("the system loader caches by selector and size until the text settings change") {
  auto loader = KVTx_VKCSystemFontLoader::init();
  // Held to the end of the test, so its address cannot be reused and the pointer comparisons below
  // really tell a cached font from a new one.
  VKCFont first = loader->regularFontOfSize(14);
  CHECK(loader->regularFontOfSize(14) == first);
  // In "%06f" the 6 is a minimum width, not a precision. The default six decimals apply, so 14
  // becomes "14.000000", already wider than 6 and therefore not padded.
  CHECK(KVTx_VKCSystemFontLoader::cacheKey("regularFontOfSize:", 14) ==
        "regularFontOfSize:-14.000000");
  CHECK(loader->fontCache()->objectForKey("regularFontOfSize:-14.000000") == first);
  // The category moves away and then to kLarge, so the cache is checked after real changes, and
  // the shared main screen is left at kLarge for the tests that follow.
  platform::uikit::Screen::mainScreen().setPreferredContentSizeCategory(
      platform::uikit::ContentSizeCategory::kExtraLarge);
  platform::uikit::Screen::mainScreen().setPreferredContentSizeCategory(
      platform::uikit::ContentSizeCategory::kLarge);
  CHECK(loader->fontCache()->objectForKey("regularFontOfSize:-14.000000") == nullptr);
  CHECK(loader->regularFontOfSize(14) != first);
}

TEST_CASE("the system loader's faces and large-text rule") {
  auto loader = KVTx_VKCSystemFontLoader::init();
  struct Case {
    const char* name;
    VKCFont font;
    FontWeight weight;
  };
  // Dereferencing the optionals relies on the system loader implementing these operations. Bold
  // alone answers semibold, while bold italic is truly bold.
  const Case cases[] = {
      {"light", loader->lightFontOfSize(12), FontWeight::kLight},
      {"medium", loader->mediumFontOfSize(12), FontWeight::kMedium},
      {"bold is semibold", *loader->boldFontOfSize(17), FontWeight::kSemibold},
      {"bold italic", *loader->boldItalicFontOfSize(12), FontWeight::kBold},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Stops the test on a null font, since the next line dereferences it.
    REQUIRE(c.font != nullptr);
    CHECK(c.font->weight() == c.weight);
  }
  CHECK((*loader->italicFontOfSize(12))->isItalic());
  CHECK(loader->boldFontOfSize(17).value()->faceName() == "SemiBold");
  // Medium at 15 pt is large for the loader, not for the bold-only accessibility rule.
  VKCFont medium15 = loader->mediumFontOfSize(15);
  // 15 pt lies between the 14 and 18 pt limits, so weight decides: medium counts as large here,
  // and regular at the same size does not.
  CHECK(loader->isLargeForContrastRatios(medium15) == true);
  CHECK_FALSE(KVTx_VKFTextAccessibility::isLargeForContrastRatios(medium15));
  CHECK(loader->isLargeForContrastRatios(loader->regularFontOfSize(15)) == false);
  // The system loader does not override this operation, so the base class answers none.
  CHECK_FALSE(loader->boldFontFromFont(medium15).has_value());
}

TEST_CASE("the facade names the fixed sizes of the older type scale") {
  CHECK(KVTx_VKCTypography::fontLoader() == KVTx_VKCTypography::fontLoader());
  struct Case {
    // Function pointers, so each font is asked of the facade inside the loop rather than when the
    // table is built.
    VKCFont (*font)();
    double size;
    FontWeight weight;
  };
  const Case cases[] = {
      {KVTx_VKCTypography::display3Font, 56, FontWeight::kRegular},
      {KVTx_VKCTypography::titleFont, 20, FontWeight::kMedium},
      {KVTx_VKCTypography::body1Font, 14, FontWeight::kRegular},
      {KVTx_VKCTypography::buttonFont, 14, FontWeight::kMedium},
      {KVTx_VKCTypography::captionFont, 12, FontWeight::kRegular},
  };
  for (const Case& c : cases) {
    CAPTURE(c.size);
    CHECK(c.font()->size() == c.size);
    CHECK(c.font()->weight() == c.weight);
  }
  // The system loader answers: medium 14 pt is large, regular 12 pt is not.
  CHECK(KVTx_VKCTypography::isLargeForContrastRatios(KVTx_VKCTypography::body2Font()));
  // 12 pt is under the 14 pt limit, where weight no longer matters.
  CHECK_FALSE(KVTx_VKCTypography::isLargeForContrastRatios(KVTx_VKCTypography::captionFont()));
}

TEST_CASE("disk loaders register a font file once for the process") {
  platform::oslog::ScopedCapture log;
  kvt_testing::TempDirectory dir;
  // Registration is process-wide and goes by file, so a copy of its own keeps this test apart from
  // other users of the installed font.
  const auto copy = dir.path() / "Design-SemiBold.ttf";
  REQUIRE(std::filesystem::copy_file(kNotoSansSemiBold, copy));
  auto loader = KVTx_VKFFontDiskLoader::initWithFontName("NotoSans-SemiBold", copy);
  CHECK_FALSE(loader->isLoaded());
  CHECK(loader->unload());  // never loaded: nothing to do, nothing logged
  CHECK_MESSAGE(log.messages().empty(), log.messages());
  REQUIRE(loader->load());
  CHECK(loader->isLoaded());
  VKCFont font = loader->fontOfSize(13);
  REQUIRE(font != nullptr);
  // The temporary directory may be reached through a symbolic link, so the expected path is
  // resolved before comparing.
  CHECK(font->path() == std::filesystem::weakly_canonical(copy));
  // A second loader of the same file sees it registered.
  auto second = KVTx_VKFFontDiskLoader::initWithFontName("NotoSans-SemiBold", copy);
  // This loader never called load(). It answers from the process-wide set of files, which is also
  // why the first loader's unload() below changes its answer.
  CHECK(second->isLoaded());
  CHECK(second->isEqual(loader.get()));
  CHECK(second->hash() == loader->hash());
  CHECK(second->description().find(" loaded = YES;") != std::string::npos);
  CHECK(loader->unload());
  CHECK_FALSE(second->isLoaded());
  CHECK(loader->fontOfSize(13) != nullptr);  // fontOfSize loads again
  // The fontOfSize() call above registered the file again, so a second unload is needed before the
  // temporary directory goes away.
  CHECK(loader->unload());
}

TEST_CASE("a failed load latches until unload") {
  platform::oslog::ScopedCapture log;
  kvt_testing::TempDirectory dir;
  const auto junk = dir.path() / "Broken.ttf";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // loader reads the file.
  std::ofstream(junk) << "not a font";
  auto loader = KVTx_VKFFontDiskLoader::initWithFontName("Broken", junk);
  CHECK_FALSE(loader->load());
  CHECK(loader->hasLoadFailed());
  // Requires exactly one message before the next line indexes it.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].starts_with("Failed to load font: "), log.messages());
  // Even once the file is a good font, the loader does not try again while failed.
  std::filesystem::copy_file(kNotoSansSemiBold, junk,
                             std::filesystem::copy_options::overwrite_existing);
  CHECK_FALSE(loader->load());
  CHECK(loader->fontOfSize(12) == nullptr);
  // Still one message: neither the repeated load() nor fontOfSize() tried the file again, though
  // it now holds a good font.
  CHECK_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK(loader->description().find(" failed registration = YES;") != std::string::npos);
  // Nothing is registered at this point, yet unload() answers true and clears the failure, which
  // lets the next load() succeed.
  CHECK(loader->unload());
  CHECK_FALSE(loader->hasLoadFailed());
  CHECK(loader->load());
  CHECK(loader->unload());
}

TEST_CASE("a disk loader for a file missing from its bundle is not made") {
  platform::oslog::ScopedCapture log;
  kvt_testing::TempDirectory dir;
  auto bundle = platform::foundation::Bundle::bundleWithPath(dir.path());
  REQUIRE(bundle != nullptr);
  // The directory is empty, so the lookup fails and no loader is made. The font name plays no part
  // in the message checked below.
  CHECK(KVTx_VKFFontDiskLoader::initWithFontName("X", "Missing.ttf", "Fonts.bundle", *bundle) ==
        nullptr);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].starts_with("Failed to locate: Missing.ttf in bundle: "),
                log.messages());
}

}  // namespace kvt_ui_design_typography_test
