#pragma once

// Fonts by name, and font files registered for the process. A font is one face of a font file
// at a point size. Names are looked up among the fonts registered here first (by PostScript
// name, then full name, then family), then among the system's fonts through fontconfig, whose
// best match stands in for a name nothing has (as the platform falls back to a default face).
//
// Font files come from bundles, that is from outside: a file FreeType cannot read is refused
// with an error and nothing is registered.
//
// Thread safety: every function may be called from any thread; fonts are immutable.

#include "platform/foundation/error.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::coretext {

enum class FontManagerScope : int { kNone = 0, kProcess = 1 };

inline constexpr char kFontManagerErrorDomain[] = "platform.coretext.FontManager";
enum FontManagerError : int {
  kFontManagerErrorFileNotFound = 101,
  kFontManagerErrorInvalidFontData = 104,
  kFontManagerErrorAlreadyRegistered = 105,
};

// Registers every face of the file for the process (the only scope kept). False with an error
// for a missing or unreadable file or one already registered.
bool FontManagerRegisterFontsForURL(const std::filesystem::path& path, FontManagerScope scope,
                                    std::optional<foundation::Error>* error);

class Font {
  struct Private {};

 public:
  // The face named `name` at `size` points (a size that is not positive and finite is 12), or
  // the system's best match for the name; null only when the system has no fonts at all.
  static std::shared_ptr<const Font> createWithName(std::string_view name, double size);

  Font(Private, std::string post_script_name, std::string family_name, std::filesystem::path path,
       long face_index, double size);

  const std::string& postScriptName() const { return post_script_name_; }
  const std::string& familyName() const { return family_name_; }
  const std::filesystem::path& path() const { return path_; }
  long faceIndex() const { return face_index_; }
  double size() const { return size_; }

 private:
  const std::string post_script_name_;
  const std::string family_name_;
  const std::filesystem::path path_;
  const long face_index_;
  const double size_;
};

}  // namespace platform::coretext
