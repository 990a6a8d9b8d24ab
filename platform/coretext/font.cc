/*
 * Finds fonts by name or descriptor and answers questions about their metrics and outlines.
 * Registration reads a file's face names through FreeType into one registry shared by the process,
 * and name lookups search that registry before asking fontconfig. Whichever way a font is found,
 * its constructor fetches the shared face for its path and index. The face answers in font units,
 * and the font's methods scale the results to points. The registry has its own mutex, and work on
 * a FreeType face runs under that face's mutex.
 */
#include "platform/coretext/font.h"

#include "corelib/base/thread_annotations.h"
#include "platform/coretext/font_face.h"
#include "platform/coretext/system_fonts.h"
#include "platform/foundation/mutex.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <vector>

namespace platform::coretext {
namespace {

// The names one face can be looked up by, with its index in the file, which is needed to open the
// same face again from a collection.
struct FaceNames {
  std::string post_script;
  std::string family;
  std::string full;
  long index = 0;
};

struct RegisteredFace {
  FaceNames names;
  std::filesystem::path path;
};

struct Registry {
  foundation::Mutex mutex;
  std::vector<RegisteredFace> faces GUARDED_BY(mutex);
};

// Allocated once and not destroyed, so a thread still looking up fonts while the process exits
// does not meet a dead mutex or vector.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// The names of every face of the file; empty when FreeType cannot read it.
std::vector<FaceNames> ReadFaces(const std::filesystem::path& path) {
  std::vector<FaceNames> faces;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return faces;
  // One is enough to open face 0, which then gives the real number: a collection of four faces
  // sets count to 4 and the loop runs four times.
  long count = 1;
  for (long index = 0; index < count; ++index) {
    FT_Face face = nullptr;
    // A failure ends the loop but keeps the faces read before it, so the result is empty only when
    // FreeType fails to start or face 0 does not open.
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) break;
    count = face->num_faces;
    FaceNames names;
    names.index = index;
    // FreeType owns these names and frees them with the face, so they are copied into strings
    // before FT_Done_Face. A missing name stays empty.
    if (const char* ps = FT_Get_Postscript_Name(face)) names.post_script = ps;
    if (face->family_name != nullptr) names.family = face->family_name;
    names.full = names.family;
    // Family "Noto Sans" with style "Bold" gives "Noto Sans Bold", while style "Regular" leaves
    // the family name alone.
    if (face->style_name != nullptr && std::string_view(face->style_name) != "Regular") {
      names.full += std::string(" ") + face->style_name;
    }
    faces.push_back(std::move(names));
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return faces;
}

foundation::Error MakeError(int code, std::string description) {
  return foundation::Error(kFontManagerErrorDomain, code,
                           {{foundation::kLocalizedDescriptionKey, std::move(description)}});
}

// NaN fails the first comparison and infinity the second, so both become 12, as do zero and
// negative sizes.
double ValidSize(double size) {
  return size > 0 && std::isfinite(size) ? size : 12;
}

int FontconfigWeight(FontWeight weight) {
  switch (weight) {
  case FontWeight::kLight:
    return FC_WEIGHT_LIGHT;
  case FontWeight::kMedium:
    return FC_WEIGHT_MEDIUM;
  case FontWeight::kBold:
    return FC_WEIGHT_BOLD;
  case FontWeight::kSemibold:
    return FC_WEIGHT_DEMIBOLD;
  case FontWeight::kRegular:
    break;
  }
  return FC_WEIGHT_REGULAR;
}

// What is kept of a fontconfig match, as owned strings that outlive the pattern they came from.
struct Match {
  std::string post_script;
  std::string family;
  std::string file;
  int index = 0;
};

// fontconfig's best match for the pattern, which this takes; absent without one.
std::optional<Match> MatchPattern(FcPattern* pattern) {
  std::optional<Match> found;
  if (FcPattern* match = MatchSystemFont(pattern)) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcChar8* post_script = nullptr;
    int index = 0;
    // A match without a file could not be loaded, so it counts as no match. The other properties
    // may be missing and then leave an empty string or index 0.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetString(match, FC_FAMILY, 0, &family);
      FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &post_script);
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      found = Match{post_script != nullptr ? reinterpret_cast<const char*>(post_script) : "",
                    family != nullptr ? reinterpret_cast<const char*>(family) : "",
                    reinterpret_cast<const char*>(file), index};
    }
    // The strings read above belong to the match, so this must come after they are copied into
    // found.
    FcPatternDestroy(match);
  }
  // Released whether or not there was a match, so callers must not use or destroy the pattern
  // after the call.
  FcPatternDestroy(pattern);
  return found;
}

// Turns corner coordinates into origin and size. At 12 points and 1000 units per em, x from 50 to
// 550 gives origin 0.6 and width 6.
coregraphics::Rect RectFromBox(const FT_BBox& box, double scale) {
  return {{box.xMin * scale, box.yMin * scale},
          {(box.xMax - box.xMin) * scale, (box.yMax - box.yMin) * scale}};
}

}  // namespace

bool FontManagerRegisterFontsForURL(const std::filesystem::path& path, FontManagerScope scope,
                                    std::optional<foundation::Error>* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    foundation::SetError(error, MakeError(kFontManagerErrorFileNotFound, "no font file"));
    return false;
  }
  // The file is read before the registry is locked, so slow disk access does not hold up lookups
  // on other threads.
  std::vector<FaceNames> faces = ReadFaces(path);
  if (faces.empty()) {
    foundation::SetError(error, MakeError(kFontManagerErrorInvalidFontData, "unreadable font"));
    return false;
  }
  // Faces are stored under the resolved path, so two spellings of one file, such as a/../b.ttf and
  // b.ttf, count as the same registration.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  Registry& registry = TheRegistry();
  foundation::MutexLock lock(registry.mutex);
  // The search and the insertion below share one lock, so of two threads registering the same
  // file, one gets the error.
  for (const RegisteredFace& face : registry.faces) {
    if (face.path == canonical) {
      foundation::SetError(error, MakeError(kFontManagerErrorAlreadyRegistered, "registered"));
      return false;
    }
  }
  for (FaceNames& names : faces) registry.faces.push_back({std::move(names), canonical});
  return true;
}

bool FontManagerUnregisterFontsForURL(const std::filesystem::path& path, FontManagerScope,
                                      std::optional<foundation::Error>* error) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  Registry& registry = TheRegistry();
  foundation::MutexLock lock(registry.mutex);
  const auto before = registry.faces.size();
  // Removes the faces from later lookups. Fonts already made hold their own path and face and go
  // on working.
  std::erase_if(registry.faces, [&](const RegisteredFace& face) { return face.path == canonical; });
  if (registry.faces.size() == before) {
    foundation::SetError(error, MakeError(kFontManagerErrorNotRegistered, "not registered"));
    return false;
  }
  return true;
}

// Members are initialised in declaration order and face_ is declared last, so it can use path_ and
// face_index_; the path parameter has been moved from by then. The face may be null, which the
// methods below check for.
Font::Font(Private, std::string post_script_name, std::string family_name,
           std::filesystem::path path, long face_index, double size, FontWeight weight, bool italic)
    : post_script_name_(std::move(post_script_name)), family_name_(std::move(family_name)),
      path_(std::move(path)), face_index_(face_index), size_(size), weight_(weight),
      italic_(italic), face_(FontFace::Get(path_, face_index_)) {}

FontDescriptor FontDescriptor::systemFont(FontWeight weight) {
  return {"Noto Sans", weight, false};
}

// Traits are only added: a clear bit leaves the descriptor as it was, so passing 0 returns an
// equal copy.
FontDescriptor FontDescriptor::withSymbolicTraits(uint32_t traits) const {
  FontDescriptor copy = *this;
  if ((traits & kFontTraitItalic) != 0) copy.italic = true;
  if ((traits & kFontTraitBold) != 0) copy.weight = FontWeight::kBold;
  return copy;
}

// Semibold does not report the bold trait; the weight must be exactly kBold.
uint32_t FontDescriptor::symbolicTraits() const {
  return (italic ? kFontTraitItalic : 0u) | (weight == FontWeight::kBold ? kFontTraitBold : 0u);
}

double FontWeightValue(FontWeight weight) {
  switch (weight) {
  case FontWeight::kLight:
    return kFontWeightLight;
  case FontWeight::kMedium:
    return kFontWeightMedium;
  case FontWeight::kSemibold:
    return kFontWeightSemibold;
  case FontWeight::kBold:
    return kFontWeightBold;
  case FontWeight::kRegular:
    break;
  }
  return kFontWeightRegular;
}

FontWeight FontWeightForValue(double value) {
  if (std::isnan(value)) return FontWeight::kRegular;
  FontWeight best = FontWeight::kRegular;
  double distance = std::fabs(value);
  for (FontWeight w :
       {FontWeight::kLight, FontWeight::kMedium, FontWeight::kSemibold, FontWeight::kBold}) {
    const double d = std::fabs(value - FontWeightValue(w));
    if (d < distance) best = w, distance = d;
  }
  return best;
}

FontDescriptor Font::fontDescriptor() const {
  return {family_name_, weight_, italic_};
}

// Splits at the last dash. A name that ends in a dash gives an empty string, since substr accepts
// a start equal to the length.
std::string Font::faceName() const {
  const size_t dash = post_script_name_.rfind('-');
  return dash == std::string::npos ? std::string() : post_script_name_.substr(dash + 1);
}

FontDescriptor FontDescriptor::withItalicTrait() const {
  FontDescriptor copy = *this;
  copy.italic = true;
  return copy;
}

std::shared_ptr<const Font> Font::createWithDescriptor(const FontDescriptor& descriptor,
                                                       double size) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(descriptor.family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FontconfigWeight(descriptor.weight));
  FcPatternAddInteger(pattern, FC_SLANT, descriptor.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  std::optional<Match> match = MatchPattern(pattern);
  if (!match) return nullptr;
  // Name, family and file are those of the match, while weight and slant are those asked for, even
  // if the matched face differs.
  return std::make_shared<const Font>(
      Private{}, std::move(match->post_script), std::move(match->family), std::move(match->file),
      match->index, ValidSize(size), descriptor.weight, descriptor.italic);
}

// Path and index are unchanged, so the constructor gets the face already in the cache and the file
// is not read again.
std::shared_ptr<const Font> Font::copyWithSize(double size) const {
  return std::make_shared<const Font>(Private{}, post_script_name_, family_name_, path_,
                                      face_index_, ValidSize(size), weight_, italic_);
}

const std::shared_ptr<FontFace>& Font::face() const {
  return face_;
}

// Font units times size over units per em: 1069 units at 12 points and 1000 per em give 12.828.
// The face replaces a units per em that is not positive with 1000, so the division is by a
// positive number.
double Font::ascent() const {
  return face_ == nullptr ? 0 : face_->ascent() * size_ / face_->unitsPerEm();
}
double Font::descent() const {
  return face_ == nullptr ? 0 : face_->descent() * size_ / face_->unitsPerEm();
}
double Font::leading() const {
  return face_ == nullptr ? 0 : face_->leading() * size_ / face_->unitsPerEm();
}
long Font::glyphCount() const {
  return face_ == nullptr ? 0 : face_->glyphCount();
}

// Takes no lock, because the lookup goes through the immutable HarfBuzz font and not the FreeType
// face.
uint16_t Font::glyphForCharacter(char32_t character) const {
  return face_ == nullptr ? 0 : static_cast<uint16_t>(face_->nominalGlyph(character));
}

std::optional<coregraphics::Rect> Font::boundingRectsForGlyphs(const uint16_t* glyphs,
                                                               coregraphics::Rect* rects,
                                                               size_t count) const {
  std::optional<coregraphics::Rect> all;
  if (face_ == nullptr) {
    // The caller's array, when there is one, is filled even without a face, so it does not keep
    // old values.
    for (size_t i = 0; rects != nullptr && i < count; ++i) rects[i] = {};
    return all;
  }
  const double scale = size_ / face_->unitsPerEm();
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Held for the whole loop, as both ftFace and outlineBox require it.
  foundation::MutexLock lock(face_->mutex);
  FT_Face face = face_->ftFace();
  for (size_t i = 0; i < count; ++i) {
    coregraphics::Rect rect;
    // outlineBox gives no box both for a glyph outside the font and for one without ink. This flag
    // tells them apart, as only the first is left out of the union.
    const bool in_font = glyphs[i] < face->num_glyphs;
    if (const auto box = in_font ? face_->outlineBox(glyphs[i]) : std::nullopt) {
      rect = RectFromBox(FT_BBox{box->x_min, box->y_min, box->x_max, box->y_max}, scale);
    }
    if (rects != nullptr) rects[i] = rect;
    if (!in_font) continue;
    const double rx1 = rect.origin.x + rect.size.width, ry1 = rect.origin.y + rect.size.height;
    // The first glyph in the font sets the bounds, because starting from the zeros above would
    // stretch the union to the origin. Then x ranges 1 to 5 and 7 to 9 give origin 1 and width 8.
    if (!all) {
      x0 = rect.origin.x, y0 = rect.origin.y, x1 = rx1, y1 = ry1;
    } else {
      x0 = std::min(x0, rect.origin.x), y0 = std::min(y0, rect.origin.y);
      x1 = std::max(x1, rx1), y1 = std::max(y1, ry1);
    }
    all = coregraphics::Rect{{x0, y0}, {x1 - x0, y1 - y0}};
  }
  return all;
}

std::optional<GlyphPath> Font::pathForGlyph(uint16_t glyph) const {
  if (face_ == nullptr) return std::nullopt;
  const double scale = size_ / face_->unitsPerEm();
  // The loaded outline lives in the face's one glyph slot, which the next load overwrites, so the
  // lock must last until the outline has been walked.
  foundation::MutexLock lock(face_->mutex);
  FT_Face face = face_->ftFace();
  if (glyph >= face->num_glyphs ||
      FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
      face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return std::nullopt;
  }
  // State handed to the FreeType callbacks through their user pointer. The lambdas capture
  // nothing, which lets them convert to C function pointers.
  struct Walk {
    GlyphPath path;
    double scale;
    coregraphics::Point P(const FT_Vector* v) const { return {v->x * scale, v->y * scale}; }
  } walk{{}, scale};
  // Zeroing also clears the shift and delta fields, so points arrive as unchanged font units. Each
  // callback returns 0, as another value would stop the walk.
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->path.push_back({GlyphPathElement::kMoveTo, {w->P(to)}});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->path.push_back({GlyphPathElement::kLineTo, {w->P(to)}});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->path.push_back({GlyphPathElement::kQuadCurveTo, {w->P(control), w->P(to)}});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->path.push_back({GlyphPathElement::kCurveTo, {w->P(c1), w->P(c2), w->P(to)}});
    return 0;
  };
  if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &walk) != 0) return std::nullopt;
  // The path is a member of walk, so without the explicit move it would be copied.
  return std::move(walk.path);
}

std::shared_ptr<const Font> Font::createWithRegisteredName(std::string_view name, double size) {
  size = ValidSize(size);
  Registry& registry = TheRegistry();
  // Still held while the font is constructed, which takes the face cache's lock. Code running
  // under that lock must therefore not call into the registry.
  foundation::MutexLock lock(registry.mutex);
  // The name kind is the outer loop, so a PostScript match on the last face beats a family match
  // on the first. Within one kind, the face registered first wins.
  for (auto field : {&FaceNames::post_script, &FaceNames::full, &FaceNames::family}) {
    for (const RegisteredFace& face : registry.faces) {
      if (face.names.*field == name) {
        return std::make_shared<const Font>(Private{}, face.names.post_script, face.names.family,
                                            face.path, face.names.index, size);
      }
    }
  }
  return nullptr;
}

std::shared_ptr<const Font> Font::createWithName(std::string_view name, double size) {
  size = ValidSize(size);
  if (auto registered = createWithRegisteredName(name, size)) return registered;
  // The system's fonts: fontconfig's best match for the name as a family or PostScript name.
  FcPattern* pattern = FcPatternCreate();
  // A string_view need not end in a null character, which fontconfig's strings must, so the name
  // is copied first.
  const std::string text(name);
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(text.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.c_str()));
  std::optional<Match> match = MatchPattern(pattern);
  if (!match) return nullptr;
  return std::make_shared<const Font>(Private{}, std::move(match->post_script),
                                      std::move(match->family), std::move(match->file),
                                      match->index, size);
}

}  // namespace platform::coretext
