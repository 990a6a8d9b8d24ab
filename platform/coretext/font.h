#pragma once

// Fonts by name, and font files registered for the process. A font is one face of a font file
// at a point size. Names are looked up among the fonts registered here first (by PostScript
// name, then full name, then family), then among the system's fonts through fontconfig, whose
// best match stands in for a name nothing has (as the platform falls back to a default face).
//
// Font files come from bundles, that is from outside: a file FreeType cannot read is refused
// with an error and nothing is registered.
//
// Fonts from descriptors: the system font is Noto Sans, matched by fontconfig on weight and
// slant. Glyph metrics come from the face's outlines without hinting, in points with y up and
// the origin on the baseline.
//
// Thread safety: every function may be called from any thread; fonts are immutable.

#include "platform/coregraphics/geometry.h"
#include "platform/foundation/error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Unregisters every face the file registered. False with an error when the file was not
// registered (kFontManagerErrorNotRegistered).
bool FontManagerUnregisterFontsForURL(const std::filesystem::path& path, FontManagerScope scope,
                                      std::optional<foundation::Error>* error);
inline constexpr int kFontManagerErrorNotRegistered = 201;

class FontFace;

// The weights the system face (Noto Sans) has a face for; semibold sits between medium and bold.
enum class FontWeight : int { kLight = 0, kRegular = 1, kMedium = 2, kBold = 3, kSemibold = 4 };

// Weights as continuous values, as the interface layer's weight constants give them: light
// -0.4, regular 0, medium 0.23, semibold 0.3, bold 0.4.
inline constexpr double kFontWeightLight = -0.4;
inline constexpr double kFontWeightRegular = 0;
inline constexpr double kFontWeightMedium = 0.23;
inline constexpr double kFontWeightSemibold = 0.3;
inline constexpr double kFontWeightBold = 0.4;
double FontWeightValue(FontWeight weight);
// The face weight nearest the value (below light: light; above bold: bold; NaN: regular).
FontWeight FontWeightForValue(double value);

// Symbolic traits of a descriptor or font, as bits.
enum FontSymbolicTraits : uint32_t {
  kFontTraitItalic = 1,
  kFontTraitBold = 2,
};

// What a font is asked for by: a family, a weight and the italic trait.
struct FontDescriptor {
  std::string family;
  FontWeight weight = FontWeight::kRegular;
  bool italic = false;

  // The system font (Noto Sans) of that weight, upright.
  static FontDescriptor systemFont(FontWeight weight = FontWeight::kRegular);
  FontDescriptor withItalicTrait() const;
  // With the bold trait the face is bold whatever the weight asked for.
  FontDescriptor withSymbolicTraits(uint32_t traits) const;
  // kFontTraitItalic for italic, kFontTraitBold for the bold weight.
  uint32_t symbolicTraits() const;
  bool operator==(const FontDescriptor&) const = default;
};

// One element of a glyph's outline, in points (y up, origin on the baseline): a move or line
// to points[0], a quadratic curve through points[0] to points[1], or a cubic one through
// points[0] and points[1] to points[2].
struct GlyphPathElement {
  enum Kind { kMoveTo, kLineTo, kQuadCurveTo, kCurveTo } kind;
  coregraphics::Point points[3];
};
using GlyphPath = std::vector<GlyphPathElement>;

class Font {
  struct Private {};

 public:
  // The face named `name` at `size` points (a size that is not positive and finite is 12), or
  // the system's best match for the name; null only when the system has no fonts at all.
  static std::shared_ptr<const Font> createWithName(std::string_view name, double size);
  // Only among the fonts registered for the process (by PostScript, full or family name); null
  // when none has the name.
  static std::shared_ptr<const Font> createWithRegisteredName(std::string_view name, double size);

  // The face that best matches the descriptor at `size` points (sizes as above); a family
  // nothing has gives the system's best match, so a font always resolves while the system has
  // fonts at all.
  static std::shared_ptr<const Font> createWithDescriptor(const FontDescriptor& descriptor,
                                                          double size);
  // The same face at another size.
  std::shared_ptr<const Font> copyWithSize(double size) const;

  Font(Private, std::string post_script_name, std::string family_name, std::filesystem::path path,
       long face_index, double size, FontWeight weight = FontWeight::kRegular, bool italic = false);

  const std::string& postScriptName() const { return post_script_name_; }
  const std::string& familyName() const { return family_name_; }
  const std::filesystem::path& path() const { return path_; }
  long faceIndex() const { return face_index_; }
  double size() const { return size_; }
  // The weight and slant it was asked for, which fallback faces keep.
  FontWeight weight() const { return weight_; }
  bool isItalic() const { return italic_; }
  // The descriptor a font of the same face and traits is made from (family, weight, slant).
  FontDescriptor fontDescriptor() const;
  // The face within its family, from the PostScript name ("SemiBold" of
  // "NotoSans-SemiBold"); empty when the name has no face part.
  std::string faceName() const;
  // No face this layer reads carries colour glyphs.
  bool hasColorGlyphs() const { return false; }

  // Line metrics in points, ascent and descent positive.
  double ascent() const;
  double descent() const;
  double leading() const;
  long glyphCount() const;
  // The font's glyph for a character, 0 when it has none.
  uint16_t glyphForCharacter(char32_t character) const;

  // The bounds of each glyph in points (integral to nothing; the zero rectangle for a glyph
  // without ink or not in the font) and their union, which is absent only when none of the
  // glyphs is in the font.
  std::optional<coregraphics::Rect>
  boundingRectsForGlyphs(const uint16_t* glyphs, coregraphics::Rect* rects, size_t count) const;
  // The glyph's outline; absent for a glyph not in the font, empty for one without ink.
  std::optional<GlyphPath> pathForGlyph(uint16_t glyph) const;

  // The loaded face; null only for a file that can no longer be read.
  const std::shared_ptr<FontFace>& face() const;

 private:
  const std::string post_script_name_;
  const std::string family_name_;
  const std::filesystem::path path_;
  const long face_index_;
  const double size_;
  const FontWeight weight_;
  const bool italic_;
  const std::shared_ptr<FontFace> face_;
};

}  // namespace platform::coretext
