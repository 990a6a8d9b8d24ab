#include "platform/coretext/font_face.h"

#include "platform/foundation/process_exit.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <harfbuzz/hb.h>

#include <algorithm>
#include <map>
#include <utility>

namespace platform::coretext {
namespace {

// The shaping library builds some of its tables (the default language, its character data, the
// shapers) the first time text is shaped, and registers then the exit handlers that free them.
// Exit handlers run newest first: registered in the middle of a labeling pass, such a handler is
// ahead of the kit's exit hook until the pass ends, and when another thread ends the process
// meanwhile it frees the tables under the pass still shaping. So the first shaping is a letter
// shaped here, as the first face is made, and the hook goes in front of the new handlers right
// after it.
void SettleShaping(hb_font_t* font) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, "a", 1, 0, 1);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  hb_buffer_destroy(buffer);
  foundation::MoveExitHookAndGuardToFront();
}

}  // namespace

std::shared_ptr<FontFace> FontFace::Get(const std::filesystem::path& path, long index) {
  static foundation::Mutex* const mutex = new foundation::Mutex;
  // Failed loads are remembered too (as null), so a bad file is read once.
  static auto* const faces =
      new std::map<std::pair<std::filesystem::path, long>, std::shared_ptr<FontFace>>;
  foundation::MutexLock lock(*mutex);
  auto [it, inserted] = faces->try_emplace({path, index});
  if (!inserted) return it->second;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  // HarfBuzz reads the file's tables from a blob of its own, so shaping never touches the
  // FreeType face (whose stream is not safe to share between threads).
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (blob == nullptr) {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(index));
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  hb_font_set_scale(font, face->units_per_EM, face->units_per_EM);
  hb_font_make_immutable(font);
  static bool settled = false;  // under the mutex
  if (!std::exchange(settled, true)) SettleShaping(font);
  it->second = std::make_shared<FontFace>(library, face, font);
  return it->second;
}

FontFace::FontFace(FT_LibraryRec_* library, FT_FaceRec_* face, hb_font_t* font)
    : library_(library), face_(face), hb_font_(font) {
  units_per_em_ = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  ascent_ = face->ascender;
  descent_ = -face->descender;
  leading_ = std::max(0, face->height - (face->ascender - face->descender));
  glyph_count_ = face->num_glyphs;
}

FontFace::~FontFace() {
  hb_font_destroy(hb_font_);
  FT_Done_Face(face_);
  FT_Done_FreeType(library_);
}

std::optional<FontFace::GlyphBox> FontFace::outlineBox(unsigned glyph) {
  if (glyph >= static_cast<unsigned long>(std::max(glyph_count_, 0L))) return std::nullopt;
  if (boxes_.empty()) boxes_.resize(static_cast<size_t>(glyph_count_));
  BoxEntry& entry = boxes_[glyph];
  if (entry.state == BoxEntry::kUnknown) {
    entry.state = BoxEntry::kNone;
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
        face_->glyph->outline.n_points > 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&face_->glyph->outline, &box);
      // Unscaled coordinates are font units, which TrueType and CFF keep within 16 bits.
      entry.box = {static_cast<int32_t>(box.xMin), static_cast<int32_t>(box.yMin),
                   static_cast<int32_t>(box.xMax), static_cast<int32_t>(box.yMax)};
      entry.state = BoxEntry::kBox;
    }
  }
  if (entry.state != BoxEntry::kBox) return std::nullopt;
  return entry.box;
}

unsigned FontFace::nominalGlyph(char32_t character) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(hb_font_, character, &glyph) ? glyph : 0;
}

}  // namespace platform::coretext
