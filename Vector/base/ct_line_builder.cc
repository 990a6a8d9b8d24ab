#include "Vector/base/ct_line_builder.h"

#include "Vector/base/label_styler.h"
#include "model/style/text_style.h"
#include "schemas/vuvizar/labeler/text_description.schema.h"

#include <cmath>

namespace kvtcore::vector {
namespace {

// The 8-bit size of a text style; sizes from tiles may be anything.
uint8_t StyleSize(float size) {
  if (!(size > 0)) return 0;
  if (size >= 255) return 255;
  return static_cast<uint8_t>(size);
}

model::TextStyle TextStyleFromDescription(const vuvizar::labeler::TextDescription& description) {
  int32_t attributes = 0;
  if (description.has_font_weight()) {
    if (description.font_weight() == 2) attributes |= 0x20;  // medium
    if (description.font_weight() == 3) attributes |= 0x1;   // bold
  }
  if (description.italic()) attributes |= 0x2;
  const float tracking_ratio = static_cast<float>(description.tracking() / 1000.0);
  return model::TextStyle(0, 0, 0.0f, StyleSize(description.font_size()), 1.0f, tracking_ratio,
                          attributes);
}

}  // namespace

CTLineBuilder::CTLineBuilder() : font_cache_(2, 10), line_cache_(10, 100) {}

std::pair<text::CTLineRef, text::CTFontRef>
CTLineBuilder::ct_line_font_pair(const vuvizar::labeler::TextDescription& description,
                                 float scale, bool dynamic_text) const {
  const model::TextStyle text_style = TextStyleFromDescription(description);
  float point_size = LabelStyler::POILabelTextSize(&text_style, scale, dynamic_text);
  // A key that never equals itself could not be released; no such size is drawable anyway.
  if (!std::isfinite(point_size)) point_size = 0;
  const LabelFontType font_type = LabelStyler::POILabelFont(&text_style);

  const float kerning = point_size * text_style.tracking_ratio();
  LineCacheKey line_key{description.text(), point_size, font_type,
                        std::isfinite(kerning) ? kerning : 0.0f};
  LineAndFont warm;
  if (line_cache_.LookupCopy(line_key, &warm)) return {std::move(warm.line), std::move(warm.font)};

  // A new line: its font first, then the line set in it. Each step locks only its own shard,
  // never both at once; another thread making the same line meanwhile makes it once.
  const FontCacheKey font_key{point_size, font_type};
  text::CTFontRef* font = font_cache_.LookupOrInsertPinned(font_key, [&] {
    return new text::CTFontRef(CreateCTFontForLabelFont(font_type, point_size));
  });
  LineAndFont* entry = line_cache_.LookupOrInsertPinned(line_key, [&] {
    return new LineAndFont{text::CreateCTLine(line_key.text, *font, line_key.kerning), *font};
  });
  std::pair<text::CTLineRef, text::CTFontRef> result(entry->line, entry->font);
  line_cache_.Release(line_key, entry);
  font_cache_.Release(font_key, font);
  return result;
}

}  // namespace kvtcore::vector
