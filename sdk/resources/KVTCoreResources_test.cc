/*
 * Tests the core resources and the base classes they build on, using the real kit bundle for
 * strings and temporary directories for images and fonts. The cases follow string lookup and its
 * fallbacks, the image search with its cache and tracker reports, memory warnings and background
 * font registration. Several of them change process-wide state such as the locale, the main bundle
 * path or the cache switch, and put it back so that the other cases are not affected.
 */
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/coretext/font.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/locale.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/IOSResourceFinder.h"
#include "sdk/resources/KVTBundleImageTracker.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using platform::foundation::Bundle;

constexpr char kNotoSans[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

std::shared_ptr<Bundle> KitBundle() {
  return Bundle::bundleWithPath(KVT_SDK_RESOURCE_BUNDLE_DIR);
}

// Creates the parent directories first, because an output stream doesn't create them and would
// fail without an exception. The temporary stream closes at the end of the statement, so the bytes
// are on file before the caller goes on.
void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// PNG colour type 4 is grey with alpha, two bytes per pixel at this depth, which is why each row
// holds twice as many bytes as the side. A side of 4 gives 4 rows of 8 bytes.
std::string GreyPNG(int side) {
  return platform::coregraphics::PNGBuilder{
      .width = side,
      .height = side,
      .color_type = 4,
      .rows = std::vector<std::vector<uint8_t>>(side, std::vector<uint8_t>(side * 2, 200))}
      .Build();
}

// English throughout, whatever the machine's locale.
struct EnglishLocale {
  EnglishLocale() {
    platform::foundation::Locale::setCurrentLocaleIdentifier("en_US");
    platform::foundation::Locale::setPreferredLanguages({"en"});
  }
  // Done in a destructor so that the override also ends when a REQUIRE fails and leaves the test
  // early.
  ~EnglishLocale() {
    platform::foundation::Locale::setCurrentLocaleIdentifier("");
    platform::foundation::Locale::setPreferredLanguages({});
  }
};

}  // namespace

TEST_CASE("the core resources find their bundle inside the configured one and read its tables") {
  EnglishLocale english;
  SRLScopedTestRegistry registry;
  // Must come before the resources are first injected, because the configured bundle is read while
  // they are being made.
  InjectKVTCoreResourcesConfiguration()->setBundle(KitBundle());
  const auto resources = InjectKVTCoreResources();
  REQUIRE(resources != nullptr);
  REQUIRE(resources->bundle() != nullptr);
  CHECK(resources->bundle()->bundleIdentifier() == KVTCoreResources::kCoreBundleIdentifier);
  // Both injections must lead to the same object, so time formatting shares the strings and cache
  // of the core resources instead of making a second set.
  CHECK(std::dynamic_pointer_cast<KVTCoreResources>(InjectAZTimeFormattingResources()) ==
        resources);

  struct Case {
    int64_t id;
    const char* text;
  };
  // Covers the first and last entries of the core table and the last of the shared one, then the
  // identifiers just outside: 999999 lies below the first range, 1000026 and 1010007 one past each
  // end. Those belong to no table and come back as an exclamation mark and the number.
  const Case cases[] = {
      {1000006,
       "This version of the maps kit is no longer supported. Update to the latest version."},
      {1000000, "© Orbano"},
      {1000025, "Report a problem"},
      {1010006, " "},
      {999999, "!999999"},
      {1000026, "!1000026"},
      {1010007, "!1010007"},
  };
  for (const Case& c : cases) {
    // Adds the identifier to a failure message, since the check itself is the same line for every
    // row.
    CAPTURE(c.id);
    CHECK(resources->stringForID(c.id) == c.text);
  }
  // 1010002 is index 2 of the shared table, "NumHours". The quantity selects the plural form but
  // is not filled in, so the placeholder remains for the caller.
  CHECK(resources->formatStringForID(1010002, 1) == "%d hour");
  CHECK(resources->formatStringForID(1010002, 5) == "%d hours");
  CHECK(resources->formatStringForID(999999, 5) == "!999999");
  // A key without plural forms: the default, or "" without one.
  CHECK(resources->formatStringForID(1000006, 2, "fallback") == "fallback");
  CHECK(resources->formatStringForID(1000006, 2) == "");
  CHECK(resources->URLForResource("KVTCore", "strings").has_value());
  CHECK(resources->dataForResource("Info", "strings") != nullptr);
  CHECK(resources->dataForResource("Missing", "strings") == nullptr);
  CHECK(resources->description().find("KVTCoreResources.bundle") != std::string::npos);

  // The engine's finder over the same bundle.
  auto finder = resources->resourceFinder();
  const char* path = finder->PathForResourceName("Info", "strings");
  REQUIRE(path != nullptr);
  CHECK(std::filesystem::exists(path));
  CHECK(finder->PathForResourceName("Missing", "png") == nullptr);
}

// Calls the factory directly with its own configuration, so neither the registry nor a bundle set
// by another case plays a part.
TEST_CASE("without a core bundle anywhere, strings fall back to their keys") {
  kvt_testing::TempDirectory dir;
  auto configuration = std::make_shared<KVTCoreResourcesConfiguration>();
  configuration->setBundle(Bundle::bundleWithPath(dir.path()));  // holds no core bundle
  const auto resources = KVTCoreResources::initWithConfiguration(configuration);
  CHECK(resources->bundle() == nullptr);
  // The identifier still resolves to a key through the registered table although there is no
  // bundle to translate it. A default given by the caller is preferred over that key, while an
  // identifier outside the tables has no key to show.
  CHECK(resources->stringForID(1000006) == "ApiOutdatedWarning");
  CHECK(resources->stringForID(1000006, "default") == "default");
  CHECK(resources->stringForID(999999) == "!999999");
  CHECK(resources->imageNamed("anything") == nullptr);
}

TEST_CASE("the packed notices inflate to the notices text") {
  // Without the program the case returns early and counts as passed, so a pass on such a machine
  // says nothing about the file.
  if (!kvt_testing::HaveProgram("gzip")) return;
  const auto result = kvt_testing::RunProgram(
      {"gzip", "-dc", std::string(KVT_SDK_RESOURCE_BUNDLE_DIR) + "/oss_licenses_maps.txt.gz"});
  REQUIRE(result.exited);
  REQUIRE(result.exit_code == 0);
  // A position of 0 means the text starts with these words, not merely that it contains them.
  CHECK(result.out.find("Notices for the open-source software") == 0);
}

TEST_CASE("images are searched in the caller's, the main and the own bundle, cached by key") {
  kvt_testing::TempDirectory dir;
  // Each image exists in one bundle only, so finding "main_only" shows that the main bundle is
  // searched and finding "pin" shows that the own one is.
  Write(dir.path() / "main" / "main_only.png", GreyPNG(2));
  Write(dir.path() / "own" / "pin.png", GreyPNG(4));
  // Three times the side of the plain file, so at scale 3 both describe an image 4 points wide.
  Write(dir.path() / "own" / "pin@3x.png", GreyPNG(12));
  Bundle::setMainBundlePath(dir.path() / "main");
  // Declared after the temporary directory and so destroyed before it: the main bundle path is
  // reset while the directory still exists.
  struct RestoreMain {
    ~RestoreMain() { Bundle::setMainBundlePath({}); }
  } restore;

  SRLScopedTestRegistry registry;
  auto tracker = KVTBundleImageTracker::init();
  // Bound before the resources are made, and started before any image is loaded, so that the loads
  // below reach this tracker.
  registry.bindInstance(&SRLGenerated_KVTBundleImageTrackerInternal_API, tracker);
  tracker->startTrackingTransition(KVTBundleImageTracker::kRecordingTransition);

  const auto resources =
      KVTBaseResources::initWithBundle(Bundle::bundleWithPath(dir.path() / "own"), 4);
  // Even with no caller's bundle given the list has three entries, and the resources' own bundle
  // comes last.
  const auto search = resources->imageSearchBundles(nullptr);
  REQUIRE(search.size() == 3);
  CHECK(search.back() == resources->bundle());

  CHECK(resources->imageNamed("main_only") != nullptr);
  const auto pin = resources->imageNamed("pin");
  REQUIRE(pin != nullptr);
  // Scale 0 stands for the main screen's, in the key too: the same cached image.
  CHECK(platform::uikit::Screen::mainScreen().scale() == 3);
  CHECK(pin->scale() == 3);
  // Equality of pointers shows a cache hit: scale 3 and the default lead to one entry, while scale
  // 1 leads to a separate image.
  CHECK(resources->imageNamed("pin", nullptr, 3.0) == pin);
  CHECK(resources->imageNamed("pin", nullptr, 1.0) != pin);
  CHECK(resources->imageNamed("missing") == nullptr);
  CHECK(resources->imageNamed("") == nullptr);

  // A size with one zero side is refused before the cache; another size is redrawn.
  const int64_t created_before = tracker->mainThreadImageInitializationCountForTransition(73);
  CHECK(resources->imageNamed("pin", {0, 10}, nullptr, nullptr, 0) == nullptr);
  const auto sized = resources->imageNamed("pin", {8, 8}, nullptr, nullptr, 0);
  REQUIRE(sized != nullptr);
  CHECK(sized->size().width == 8);

  // A tint makes (and caches) a tinted image of the base.
  auto tint = platform::uikit::Color::colorWithRed(1, 0, 0, 1);
  // The second request with the same tint must return this very object, which shows that the tint
  // is part of what the cache looks up.
  const auto tinted = resources->imageNamed("pin", tint);
  REQUIRE(tinted != nullptr);
  CHECK(tinted != pin);
  CHECK(resources->imageNamed("pin", tint) == tinted);

  // Since the count was taken: the sized pin and the tinted one were made on this thread; the
  // refused size made nothing and cached hits make nothing.
  CHECK(tracker->mainThreadImageInitializationCountForTransition(73) - created_before == 2);
}

TEST_CASE("memory warnings empty the image cache only of resources made with the switch on") {
  kvt_testing::TempDirectory dir;
  Write(dir.path() / "pin.png", GreyPNG(2));
  const auto bundle = Bundle::bundleWithPath(dir.path());
  const auto ignoring = KVTBaseResources::initWithBundle(bundle, 4);
  // The switch is on just while the second object is made and off again before the warning, so the
  // different outcomes below depend on its value at creation, not at the time of the warning.
  AZSetClearImageCacheWithLowMemoryWarning(true);
  const auto clearing = KVTBaseResources::initWithBundle(bundle, 4);
  AZSetClearImageCacheWithLowMemoryWarning(false);

  const auto kept = ignoring->imageNamed("pin");
  const auto dropped = clearing->imageNamed("pin");
  platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
  // The first cache still returns the same object, while the second has to load the file again and
  // returns a new one.
  CHECK(ignoring->imageNamed("pin") == kept);
  CHECK(clearing->imageNamed("pin") != dropped);
}

TEST_CASE("the kit's fonts are registered from the bundle in the background") {
  kvt_testing::TempDirectory dir;
  // The same font file is copied under two of the kit's file names, so the test needs no kit
  // fonts. The face keeps its own name, which is why the lookup below asks for "NotoSans-Regular".
  std::filesystem::copy_file(kNotoSans, dir.path() / "Tharlon-Regular.ttf");
  std::filesystem::copy_file(kNotoSans, dir.path() / "PellaSansMerged-Regular.ttf");
  // Resolves symbolic links in the temporary path, so that the comparison with the font's path
  // doesn't fail over two spellings of one file.
  const auto registered = std::filesystem::weakly_canonical(dir.path() / "Tharlon-Regular.ttf");
  const auto resources = KVTResources::initWithBundle(Bundle::bundleWithPath(dir.path()), 1);
  resources->loadSystemResources();
  // Both files hold the same face; the first registered answers for its name.
  std::shared_ptr<const platform::coretext::Font> font;
  // Registration runs in the background with nothing to wait on here, so the test polls: 500 tries
  // 10 ms apart, about 5 seconds at most.
  for (int i = 0; i < 500; ++i) {
    font = resources->copyOfFontWithName("NotoSans-Regular", 13);
    // A font of that name may already be available from elsewhere on the machine, so a non-null
    // result isn't enough; the loop goes on until the path is that of the copy.
    if (font != nullptr && font->path() == registered) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  REQUIRE(font != nullptr);
  CHECK(font->path() == registered);
  CHECK(font->size() == 13);
}
