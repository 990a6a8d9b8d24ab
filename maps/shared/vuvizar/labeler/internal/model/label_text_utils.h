#pragma once

// Label text helpers: the font weight class of a font style, the key under which a text's
// measurement is requested and cached, and the text as it is shown. Pure functions.

#include "maps/shared/vuvizar/labeler/internal/model/measurement_keys.h"

#include <string>
#include <string_view>

namespace dive_raved_client {
class FontStyle;
}  // namespace dive_raved_client

namespace vuvizar::labeler {

// Bold (3) wins over medium (2); anything else is regular (1).
TextDescription_FontWeight ConvertFontWeight(const dive_raved_client::FontStyle& font);
TextMeasurementKey CreateTextMeasurementKey(std::string_view text,
                                            const dive_raved_client::FontStyle& font);
// The text without its line feeds; every other character, carriage returns included, stays.
std::string SanitizeText(std::string_view text);

}  // namespace vuvizar::labeler
