#include "platform/coretext/font.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>
#include <vector>

namespace platform::coretext {
namespace {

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

Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// The names of every face of the file; empty when FreeType cannot read it.
std::vector<FaceNames> ReadFaces(const std::filesystem::path& path) {
  std::vector<FaceNames> faces;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return faces;
  long count = 1;
  for (long index = 0; index < count; ++index) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face) != 0) break;
    count = face->num_faces;
    FaceNames names;
    names.index = index;
    if (const char* ps = FT_Get_Postscript_Name(face)) names.post_script = ps;
    if (face->family_name != nullptr) names.family = face->family_name;
    names.full = names.family;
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

double ValidSize(double size) {
  return size > 0 && std::isfinite(size) ? size : 12;
}

}  // namespace

bool FontManagerRegisterFontsForURL(const std::filesystem::path& path, FontManagerScope scope,
                                    std::optional<foundation::Error>* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    foundation::SetError(error, MakeError(kFontManagerErrorFileNotFound, "no font file"));
    return false;
  }
  std::vector<FaceNames> faces = ReadFaces(path);
  if (faces.empty()) {
    foundation::SetError(error, MakeError(kFontManagerErrorInvalidFontData, "unreadable font"));
    return false;
  }
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  Registry& registry = TheRegistry();
  foundation::MutexLock lock(registry.mutex);
  for (const RegisteredFace& face : registry.faces) {
    if (face.path == canonical) {
      foundation::SetError(error, MakeError(kFontManagerErrorAlreadyRegistered, "registered"));
      return false;
    }
  }
  for (FaceNames& names : faces) registry.faces.push_back({std::move(names), canonical});
  return true;
}

Font::Font(Private, std::string post_script_name, std::string family_name,
           std::filesystem::path path, long face_index, double size)
    : post_script_name_(std::move(post_script_name)), family_name_(std::move(family_name)),
      path_(std::move(path)), face_index_(face_index), size_(size) {}

std::shared_ptr<const Font> Font::createWithName(std::string_view name, double size) {
  size = ValidSize(size);
  {
    Registry& registry = TheRegistry();
    foundation::MutexLock lock(registry.mutex);
    for (auto field : {&FaceNames::post_script, &FaceNames::full, &FaceNames::family}) {
      for (const RegisteredFace& face : registry.faces) {
        if (face.names.*field == name) {
          return std::make_shared<const Font>(Private{}, face.names.post_script, face.names.family,
                                              face.path, face.names.index, size);
        }
      }
    }
  }
  // The system's fonts: fontconfig's best match for the name as a family or PostScript name.
  // Loaded once: reading the configuration scans the font directories. Kept for the process,
  // and released with the library's own state at exit (fontconfig keeps caches of its own that
  // only that releases).
  static FcConfig* const config = [] {
    FcConfig* loaded = FcInitLoadConfigAndFonts();
    std::atexit([] {
      if (config != nullptr) FcConfigDestroy(config);
      FcFini();
    });
    return loaded;
  }();
  if (config == nullptr) return nullptr;
  std::shared_ptr<const Font> font;
  FcPattern* pattern = FcPatternCreate();
  const std::string text(name);
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(text.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(text.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcChar8* post_script = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetString(match, FC_FAMILY, 0, &family);
      FcPatternGetString(match, FC_POSTSCRIPT_NAME, 0, &post_script);
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      font = std::make_shared<const Font>(
          Private{}, post_script != nullptr ? reinterpret_cast<const char*>(post_script) : "",
          family != nullptr ? reinterpret_cast<const char*>(family) : "",
          reinterpret_cast<const char*>(file), index, size);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return font;
}

}  // namespace platform::coretext
