/*
 * Derives a weight class and a measurement key from a font style, and drops line feeds from text;
 * the key takes its weight from the same conversion, so the two cannot disagree.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_text_utils.h"

#include "schemas/paint_client/client_vector_tile.schema.h"

namespace vuvizar::labeler {

TextDescription_FontWeight ConvertFontWeight(const dive_raved_client::FontStyle& font) {
  const int32_t flags = font.text_flags();
  if (flags & dive_raved_client::FontStyle_FontFlags_Bold)
    return TextDescription_FontWeight_FONT_WEIGHT_BOLD;
  if (flags & dive_raved_client::FontStyle_FontFlags_Medium)
    return TextDescription_FontWeight_FONT_WEIGHT_MEDIUM;
  return TextDescription_FontWeight_FONT_WEIGHT_REGULAR;
}

TextMeasurementKey CreateTextMeasurementKey(std::string_view text,
                                            const dive_raved_client::FontStyle& font) {
  TextMeasurementKey key;
  // The text is keyed as given, line feeds included, and copied, so the key outlives the caller's
  // view.
  key.text = std::string(text);
  key.font_size = static_cast<float>(font.text_size());
  key.font_weight = ConvertFontWeight(font);
  key.italic = (font.text_flags() & dive_raved_client::FontStyle_FontFlags_Italic) != 0;
  key.tracking_permille = font.text_tracking_permille();
  key.outline_width = font.outline_width();
  return key;
}

std::string SanitizeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Nothing replaces a dropped line feed: "a\nb" becomes "ab".
    if (c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace vuvizar::labeler
