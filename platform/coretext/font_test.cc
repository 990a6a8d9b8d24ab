/*
 * Registers font files with the process's font manager and looks fonts up by name. One test copies
 * an installed Noto Sans file into a temporary directory and registers the copy; the other offers
 * a missing and a broken file and reads the error codes.
 */
#include "platform/coretext/font.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>

namespace platform::coretext {
namespace {

constexpr char kNotoSans[] = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

TEST_CASE("fonts registered from a file are found by their names before the system's") {
  kvt_testing::TempDirectory dir;
  // The file's name has nothing to do with the font in it, so the lookups below succeed by the
  // names stored inside the font.
  const auto copy = dir.path() / "Tharlon-Regular.ttf";
  REQUIRE(std::filesystem::copy_file(kNotoSans, copy));

  std::optional<foundation::Error> error;
  REQUIRE(FontManagerRegisterFontsForURL(copy, FontManagerScope::kProcess, &error));
  CHECK_FALSE(FontManagerRegisterFontsForURL(copy, FontManagerScope::kProcess, &error));
  CHECK(error->code() == kFontManagerErrorAlreadyRegistered);

  auto font = Font::createWithName("NotoSans-Regular", 17);
  REQUIRE(font != nullptr);
  // The system has a font of the same name, so only the path shows that the registered copy
  // answered.
  CHECK(font->path() == std::filesystem::weakly_canonical(copy));
  CHECK(font->familyName() == "Noto Sans");
  CHECK(font->size() == 17);
  CHECK(Font::createWithName("Noto Sans", 0)->size() == 12);
}

TEST_CASE("bad font files are refused, unknown names fall back to a system face") {
  kvt_testing::TempDirectory dir;
  std::optional<foundation::Error> error;
  CHECK_FALSE(FontManagerRegisterFontsForURL(dir.path() / "missing.ttf", FontManagerScope::kProcess,
                                             &error));
  CHECK(error->code() == kFontManagerErrorFileNotFound);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // registration reads them.
  std::ofstream(dir.path() / "junk.ttf") << "not a font";
  CHECK_FALSE(
      FontManagerRegisterFontsForURL(dir.path() / "junk.ttf", FontManagerScope::kProcess, &error));
  CHECK(error->code() == kFontManagerErrorInvalidFontData);

  auto fallback = Font::createWithName("NoSuchFontAnywhere-Bold", 10);
  REQUIRE(fallback != nullptr);
  CHECK(std::filesystem::exists(fallback->path()));
}

}  // namespace
}  // namespace platform::coretext
