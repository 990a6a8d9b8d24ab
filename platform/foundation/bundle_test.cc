/*
 * Builds a small bundle on disk for each test and checks look-ups through Bundle's public calls
 * while the preferred languages change. That language list is shared by the whole process, so a
 * test sets it before a look-up whose answer depends on it. The expected answers rest as much on
 * the files the fixture leaves out as on those it writes.
 */
#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "platform/oslog/system_log.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>

namespace platform::foundation {
namespace {

void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A bundle with an identifier, a plain and a localized resource, and strings in two languages.
struct Fixture {
  kvt_testing::TempDirectory root;
  std::filesystem::path dir = root.path() / "Kit.bundle";
  Fixture() {
    Write(dir / "Info.strings", "\"BundleIdentifier\" = \"com.example.kit\";");
    Write(dir / "images/pin.png", "png");
    Write(dir / "fr.lproj/images/pin.png", "fr png");
    Write(dir / "en.lproj/Localizable.strings", "\"hello\" = \"Hello\";");
    Write(dir / "fr.lproj/Localizable.strings", "\"hello\" = \"Bonjour\";");
    Write(dir / "de.lproj/Localizable.strings", "\"hello\" = \"Hallo");  // damaged
    // The file has to exist: a look-up that tried to reach a missing file would find nothing
    // whatever the name check did.
    Write(root.path() / "secret.txt", "outside");
  }
  // The preferred languages outlive the fixture, so they are emptied here, also when a REQUIRE
  // throws out of the test.
  ~Fixture() { Locale::setPreferredLanguages({}); }
};

TEST_CASE("a bundle finds its identifier, resources and localized strings") {
  Fixture f;
  CHECK(Bundle::bundleWithPath(f.dir / "missing") == nullptr);
  const auto bundle = Bundle::bundleWithPath(f.dir);
  REQUIRE(bundle != nullptr);
  CHECK(bundle->bundleIdentifier() == "com.example.kit");
  CHECK(bundle->localizations() == std::vector<std::string>{"de", "en", "fr"});

  // "fr-CA" has no directory of its own and matches "fr" by language alone. The search stops at
  // that first match, so "en" is not in the answer.
  Locale::setPreferredLanguages({"fr-CA", "en"});
  CHECK(bundle->preferredLocalizations() == std::vector<std::string>{"fr"});
  CHECK(bundle->pathForResource("pin", "png", "images") == f.dir / "fr.lproj/images/pin.png");
  CHECK(bundle->localizedStringForKey("hello", "", "") == "Bonjour");
  CHECK(bundle->localizedStringForKey("absent", "fallback", "") == "fallback");
  CHECK(bundle->localizedStringForKey("absent", "", "") == "absent");

  // "ja" matches nothing and the info dictionary names no development region, so "en" is chosen.
  // The fixture puts no pin.png under en.lproj, which sends the look-up on to the bundle's root.
  Locale::setPreferredLanguages({"ja"});
  CHECK(bundle->preferredLocalizations() == std::vector<std::string>{"en"});
  CHECK(bundle->pathForResource("pin", "png", "images") == f.dir / "images/pin.png");

  // The capture has to start before the first look-up in "de": a table is read once and kept, so
  // its damage is reported on that read.
  platform::oslog::ScopedCapture log;
  Locale::setPreferredLanguages({"de"});
  CHECK(bundle->localizedStringForKey("hello", "", "") == "hello");
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("de.lproj/Localizable.strings") != std::string::npos,
                log.messages());
}

TEST_CASE("localized look-ups list the bundle's languages again only when the user's change") {
  Fixture f;
  const auto bundle = Bundle::bundleWithPath(f.dir);
  Locale::setPreferredLanguages({"es", "fr"});
  CHECK(bundle->localizedStringForKey("hello", "", "") == "Bonjour");
  // A localization that appears later is not looked for while the languages stay the same.
  Write(f.dir / "es.lproj/Localizable.strings", "\"hello\" = \"Hola\";");
  CHECK(bundle->localizedStringForKey("hello", "", "") == "Bonjour");
  CHECK(bundle->pathForResource("pin", "png", "images") == f.dir / "fr.lproj/images/pin.png");
  // {"es"} differs from {"es", "fr"}, so the directories are listed again and es.lproj is found.
  Locale::setPreferredLanguages({"es"});
  CHECK(bundle->localizedStringForKey("hello", "", "") == "Hola");
  Locale::setPreferredLanguages({"fr"});
  CHECK(bundle->localizedStringForKey("hello", "", "") == "Bonjour");
}

TEST_CASE("resource names that would leave the bundle find nothing") {
  Fixture f;
  const auto bundle = Bundle::bundleWithPath(f.dir);
  // Named strings, because the cases below keep only their c_str() pointers.
  const std::string absolute_name = (f.root.path() / "secret").native();
  const std::string absolute_directory = f.root.path().native();
  struct Case {
    const char* name;
    const char* type;
    const char* subdirectory;
  };
  const Case cases[] = {
      {"../secret", "txt", ""},
      {"secret", "txt", ".."},
      {"secret", "txt", "images/../.."},
      {absolute_name.c_str(), "txt", ""},
      {"secret", "txt", absolute_directory.c_str()},
      {"pin", "/../../secret.txt", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CAPTURE(c.subdirectory);
    CHECK(!bundle->pathForResource(c.name, c.type, c.subdirectory));
  }
  CHECK(!bundle->pathForResource("Localizable", "strings", "", "../fr.lproj"));
  // Followed from inside an .lproj directory, this table name would lead to the real English table
  // and give "Hello"; getting the key back shows that it was refused.
  CHECK(bundle->localizedStringForKey("hello", "", "../en.lproj/Localizable") == "hello");
}

}  // namespace
}  // namespace platform::foundation
