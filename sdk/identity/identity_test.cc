/*
 * Tests the joining of names, the order of the bundle search, the developer message handler, the
 * licence cache and the single creation of the shared resources. The cases change process-wide
 * state, such as the main bundle path, the message handler and an environment variable, and put it
 * back by destructors or a final call so that later cases start clean. The shared resources object
 * cannot be unmade, so its case runs in a fresh process.
 */
#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/oslog/system_log.h"
#include "sdk/identity/KVTLicensesCache.h"
#include "sdk/identity/KVTMapsResources.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/provider_slot.h"
#include "testing/fresh_process.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using platform::foundation::Bundle;

namespace {

// Writes just enough for a bundle to report an identifier. Opening the file truncates it, so
// calling this again for the same path changes the identifier. The temporary stream closes at the
// end of the statement, which puts the text on disk before the next search.
void MakeBundle(const std::filesystem::path& path, const std::string& identifier) {
  std::filesystem::create_directories(path);
  std::ofstream(path / "Info.strings") << "\"BundleIdentifier\" = \"" << identifier << "\";\n";
}

// A destructor also runs when a failed REQUIRE leaves the test by an exception.
struct RestoreMainBundle {
  ~RestoreMainBundle() { Bundle::setMainBundlePath({}); }
};

// The directory holding the packed resource bundle.
std::filesystem::path BuildDirectory() {
  return std::filesystem::path(KVT_SDK_RESOURCE_BUNDLE_DIR).parent_path();
}

}  // namespace

TEST_CASE("names of several SDKs are joined with commas and a final and") {
  CHECK_FALSE(KVTNameForSDKs({}).has_value());
  CHECK(KVTNameForSDKs({"A"}) == "A");
  CHECK(KVTNameForSDKs({"A", "B"}) == "A and B");
  CHECK(KVTNameForSDKs({"A", "B", "C"}) == "A, B and C");
  // Only the map kit counts as present, so a single name comes back with nothing joined to it.
  CHECK(KVTAllSDKName() == "Velmora SDK for iOS");
}

TEST_CASE("the resource bundle is searched in the library's, the main and the inner bundles") {
  kvt_testing::TempDirectory dir;
  // Declared after the directory and so destroyed before it: the main bundle path stops pointing
  // there first.
  RestoreMainBundle restore;
  const auto main = dir.path() / "main";
  const auto library = dir.path() / "library";
  std::filesystem::create_directories(main);
  std::filesystem::create_directories(library);
  Bundle::setMainBundlePath(main);
  std::vector<std::string> developerMessages;
  // Returning true keeps the messages out of the system log. The handler holds a reference to a
  // local vector, so it has to be removed before the test ends.
  KVTLogDeveloperMessageSetTestingHandler([&](std::string_view message) {
    developerMessages.emplace_back(message);
    return true;
  });
  // Searches the disk again at each call, so a bundle made between two calls is seen; an empty
  // path stands for no bundle.
  const auto find = [&] {
    auto bundle = KVTResourceUtils::findBundleWithName("Velmora.bundle", "com.orbano.Velmora",
                                                       Bundle::bundleWithPath(library), "Kit");
    return bundle == nullptr ? std::filesystem::path() : bundle->bundlePath();
  };

  CHECK(find().empty());
  REQUIRE(developerMessages.size() == 1);
  CHECK(developerMessages[0].find("WARNING: Unable to find and load 'Velmora.bundle' for Kit.") ==
        0);

  // An inner bundle of the main bundle holding it.
  MakeBundle(main / "Frameworks.bundle" / "Velmora.bundle", "com.orbano.Velmora");
  // The library, the main bundle and the name directly inside each do not match, so the search
  // gets as far as the inner bundles.
  CHECK(find() == main / "Frameworks.bundle" / "Velmora.bundle");
  // The right name with another identifier is skipped.
  MakeBundle(main / "Velmora.bundle", "com.example.other");
  CHECK(find() == main / "Frameworks.bundle" / "Velmora.bundle");
  // Rewrites the same bundle with the wanted identifier; its place directly inside the main bundle
  // is tried before the inner bundles.
  MakeBundle(main / "Velmora.bundle", "com.orbano.Velmora");
  CHECK(find() == main / "Velmora.bundle");
  // The library's bundle comes first.
  MakeBundle(library / "Velmora.bundle", "com.orbano.Velmora");
  CHECK(find() == library / "Velmora.bundle");
  // Still the one message from the first, empty search: the searches that found a bundle wrote
  // nothing.
  CHECK(developerMessages.size() == 1);
  KVTLogDeveloperMessageSetTestingHandler({});
}

TEST_CASE("the installed package's folder comes before the environment's and the program's") {
  kvt_testing::TempDirectory dir;
  RestoreMainBundle restore;
  // Undoes the installed folder, the environment variable, the handler and the note about the
  // providers, also when a check throws.
  struct RestoreLookup {
    ~RestoreLookup() {
      KVTSetInstalledResourceDirectory({});
      unsetenv("KVT_RESOURCE_DIR");
      KVTLogDeveloperMessageSetTestingHandler({});
      KVTForgetKitProvidersInstalledForTesting();
    }
  } restoreLookup;
  // A host that installed the kit's providers, as KVTInstallKitProviders says it did.
  KVTNoteKitProvidersInstalled();
  const auto installed = dir.path() / "prefix" / "share" / "kvt";
  const auto overridden = dir.path() / "override";
  const auto main = dir.path() / "main";
  std::filesystem::create_directories(main);
  Bundle::setMainBundlePath(main);
  // Counts messages, which depends on the providers being noted as installed above; without that,
  // FindMapsBundle takes the silent search and the count would stay zero.
  int developerMessages = 0;
  KVTLogDeveloperMessageSetTestingHandler([&](std::string_view) {
    ++developerMessages;
    return true;
  });
  const auto found = [] {
    auto bundle = KVTFindMapsBundle();
    return bundle == nullptr ? std::filesystem::path() : bundle->bundlePath();
  };

  // Each row adds one place; the first place of the order that holds the bundle wins.
  struct Row {
    const char* what;
    std::function<void()> arrange;
    std::filesystem::path expected;
  };
  // The rows build on each other and must stay in this order. They go from the place searched last
  // to the one searched first, so each new bundle has to win over those already there.
  const Row rows[] = {
      {"nowhere", [] {}, {}},
      {"a folder of another kit's bundle is passed over",
       [&] {
         // The folder and the name are right but the identifier is not, so KitBundleIn rejects it.
         // The last row rewrites this same bundle with the kit's identifier.
         MakeBundle(installed / "Velmora.bundle", "com.example.other");
         KVTSetInstalledResourceDirectory(installed);
       },
       {}},
      {"beside the executable", [&] { MakeBundle(main / "Velmora.bundle", "com.orbano.Velmora"); },
       main / "Velmora.bundle"},
      {"the environment's folder, being the bundle itself",
       [&] {
         // No Velmora.bundle lies inside this folder, so the match comes from the second candidate
         // of KitBundleIn, the folder itself.
         MakeBundle(overridden, "com.orbano.Velmora");
         setenv("KVT_RESOURCE_DIR", overridden.c_str(), 1);
       },
       overridden},
      {"the installed package's folder",
       [&] { MakeBundle(installed / "Velmora.bundle", "com.orbano.Velmora"); },
       installed / "Velmora.bundle"},
  };
  for (const Row& row : rows) {
    CAPTURE(row.what);
    row.arrange();
    CHECK(found() == row.expected);
  }
  // Only the searches that found nothing told the developer.
  CHECK(developerMessages == 2);
}

TEST_CASE("a testing handler decides whether developer messages reach the log") {
  platform::oslog::ScopedCapture capture;
  // Answers true for one exact text only, so the same handler shows both outcomes: true stops the
  // message, false lets it go on to the log.
  KVTLogDeveloperMessageSetTestingHandler(
      [](std::string_view message) { return message == "swallowed"; });
  KVTLogDeveloperMessageImpl("swallowed");
  KVTLogDeveloperMessageImpl("shown");
  KVTLogDeveloperMessageSetTestingHandler({});
  // With the handler removed, the message goes straight to the log.
  KVTLogDeveloperMessageImpl("shown too");
  CHECK(capture.messages() == std::vector<std::string>{"shown", "shown too"});
}

TEST_CASE("the licence text is the inflated notices file") {
  auto bundle = Bundle::bundleWithPath(KVT_SDK_RESOURCE_BUNDLE_DIR);
  REQUIRE(bundle != nullptr);
  const auto text = KVTLicensesCache::licenseWithName("oss_licenses_maps.txt", bundle);
  REQUIRE(text.has_value());
  // Compares the whole text with an independent decompressor where gzip is available; elsewhere
  // the test checks only that there is a text and that a second call returns the same.
  if (kvt_testing::HaveProgram("gzip")) {
    const auto gzip = kvt_testing::RunProgram(
        {"gzip", "-dc", std::string(KVT_SDK_RESOURCE_BUNDLE_DIR) + "/oss_licenses_maps.txt.gz"});
    REQUIRE(gzip.exit_code == 0);
    CHECK(*text == gzip.out);
  }
  // Served from the cache the second time.
  CHECK(KVTLicensesCache::licenseWithName("oss_licenses_maps.txt", bundle) == text);
  CHECK_FALSE(KVTLicensesCache::licenseWithName("missing.txt", bundle).has_value());
}

TEST_CASE("a damaged or oversized licence archive yields no text and logs why") {
  kvt_testing::TempDirectory dir;
  MakeBundle(dir.path(), "com.example.licences");
  // Starts with gzip's two magic bytes, but the next byte, a space (32), is not the deflate method
  // number 8, so the header is invalid.
  std::ofstream(dir.path() / "damaged.txt.gz") << "\x1f\x8b not really gzip";
  // Seventeen MiB of zeros compress to a few KiB.
  const std::string zeros((size_t{17} << 20), '\0');
  // 17 MiB is just over the 16 MiB limit on inflated text, while the compressed file stays far
  // below the 4 MiB limit on reading. It is therefore the inflation that refuses it.
  auto bomb = KVTx_hbx_dataByGzippingBytes(zeros.data(), zeros.size(), nullptr);
  REQUIRE(bomb != nullptr);
  std::ofstream(dir.path() / "bomb.txt.gz", std::ios::binary) << bomb->view();
  auto bundle = Bundle::bundleWithPath(dir.path());

  for (const char* name : {"damaged.txt", "bomb.txt"}) {
    CAPTURE(name);
    // A new capture for each name, so that exactly one message is expected each time.
    platform::oslog::ScopedCapture capture;
    CHECK_FALSE(KVTLicensesCache::licenseWithName(name, bundle).has_value());
    const auto messages = capture.messages();
    REQUIRE_MESSAGE(messages.size() == 1, messages);
    CHECK_MESSAGE(messages[0].find("Failed to inflate license data with error: ") == 0, messages);
  }
}

// The name is a constant because the test case and KVTRunInFreshProcess must be given the same
// text.
constexpr char kSharedOnceTest[] = "the shared resources are made once across threads";
TEST_CASE(kSharedOnceTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(kSharedOnceTest, 1, {}, [&] {
    Bundle::setMainBundlePath(BuildDirectory());
    // Sized before the threads start and not resized after, so the references they capture stay
    // valid. Each thread writes only its own slot, and the joins make those writes visible to the
    // loop below.
    std::vector<std::shared_ptr<KVTMapsResources>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
      threads.emplace_back([&slot] { slot = KVTMapsResources::sharedResources(); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& resources : seen) {
      // Compares pointers: all eight threads must have received the same object, not just equal
      // ones.
      if (resources == nullptr || resources != seen.front()) return false;
    }
    // The long version repeats the number because the bundle's short version and bundle version
    // are both expected to be 10.4.0; these texts have to change along with the packed bundle.
    return seen.front()->bundle()->bundleIdentifier() == "com.orbano.Velmora" &&
           KVTMapsShortVersion() == "10.4.0" && KVTMapsLongVersion() == "10.4.0 (10.4.0)";
  }));
}
