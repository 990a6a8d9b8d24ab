/*
 * Translates a JSON array of style rules into one compact line of selector and styler codes. The
 * converter refuses empty and too deeply nested input, parses the rest, and passes each rule to
 * TranslateRule, which looks names up in three constant tables. Unknown names are skipped, while a
 * value of the wrong type fails the whole document. Errors found by the nesting check or the JSON
 * reader carry the reader's domain; the others carry the parser's own.
 */
#include "sdk/api/values/KVTMapStyleParser.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kvt_map_style_parser {

using Json = nlohmann::ordered_json;
using platform::foundation::Error;

// Deeper documents are refused before they are built: no style needs more than three levels,
// and the limit keeps hostile input from growing the reader's stack of open containers.
constexpr int kMaxNesting = 64;

// The platform JSON reader's error domain and code for a document it cannot read.
constexpr const char* kReaderErrorDomain = platform::foundation::kCocoaErrorDomain;
constexpr int64_t kReaderErrorCode = 3840;

// A table row: the name in the host's JSON and the text written in its place. Names must be lower
// case, because input is lowered before an exact comparison.
struct Code {
  std::string_view name;
  std::string_view code;
};

// The codes are copied into the output as text, never computed with: "poi.park" yields "s.t:40".
constexpr Code kFeatureTypes[] = {
    {"all", "0"},
    {"administrative", "1"},
    {"administrative.country", "17"},
    {"administrative.land_parcel", "21"},
    {"administrative.locality", "19"},
    {"administrative.neighborhood", "20"},
    {"administrative.province", "18"},
    {"landscape", "5"},
    {"landscape.man_made", "81"},
    {"landscape.man_made.building", "1297"},
    {"landscape.man_made.business_corridor", "1299"},
    {"landscape.natural", "82"},
    {"landscape.natural.landcover", "1313"},
    {"landscape.natural.terrain", "1314"},
    {"poi", "2"},
    {"poi.attraction", "37"},
    {"poi.business", "33"},
    {"poi.government", "34"},
    {"poi.medical", "36"},
    {"poi.park", "40"},
    {"poi.place_of_worship", "38"},
    {"poi.school", "35"},
    {"poi.sports_complex", "39"},
    {"road", "3"},
    {"road.arterial", "50"},
    {"road.highway", "49"},
    {"road.highway.controlled_access", "785"},
    {"road.local", "51"},
    {"transit", "4"},
    {"transit.line", "65"},
    {"transit.station", "66"},
    {"transit.station.airport", "1059"},
    {"transit.station.bus", "1058"},
    {"transit.station.ferry", "1060"},
    {"transit.station.rail", "1057"},
    {"water", "6"},
};

// "all" selects every element: it is known but adds no selector.
constexpr Code kElementTypes[] = {
    {"all", ""},
    {"geometry", "g"},
    {"geometry.fill", "g.f"},
    {"geometry.stroke", "g.s"},
    {"labels", "l"},
    {"labels.icon", "l.i"},
    {"labels.text", "l.t"},
    {"labels.text.fill", "l.t.f"},
    {"labels.text.stroke", "l.t.s"},
};

constexpr Code kStylers[] = {
    {"color", "c"},     {"gamma", "g"},      {"hue", "h"},        {"invert_lightness", "il"},
    {"lightness", "l"}, {"saturation", "s"}, {"visibility", "v"}, {"weight", "w"},
};

// Returns a pointer into the constant table, so it stays valid, or null for an unknown name, which
// callers skip.
template <size_t N>
const Code* Find(const Code (&table)[N], std::string_view lowerName) {
  for (const Code& entry : table) {
    if (entry.name == lowerName) return &entry;
  }
  return nullptr;
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte characters stay as they are.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A value that says "no value": empty, or blank, "{}", "null" or "false" in any case.
bool CountsAsNull(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kBlank);
  // Covers both empty and all-blank text, so the search for the last non-blank character below is
  // sure to find one. " Null\n" is trimmed and lowered to "null" and counts; "0" does not.
  if (first == std::string_view::npos) return true;
  const std::string lower = Lower(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
  return lower == "{}" || lower == "null" || lower == "false";
}

// A number as the platform prints it: whole values without a fraction, others in the shortest
// text that reads back to the same double.
std::string NumberText(const Json& value) {
  // Must come before the signed test, which is also true for unsigned values: one above the
  // int64_t maximum would not survive that conversion.
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  const double number = value.get<double>();
  // 2.0 prints as "2" and 0.5 goes on to the shortest form. The bound lies just under 2^63, about
  // 9.22e18, which keeps the cast in range.
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18) {
    return std::to_string(static_cast<int64_t>(number));
  }
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number);
  return std::string(buffer, result.ptr);
}

// Whether containers nest deeper than kMaxNesting, in one pass over the text: the reader's
// callback form, which could check this while parsing, costs time quadratic in the number of
// rules. Brackets inside strings do not count; malformed text is left to the reader.
bool NestsTooDeep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and the brackets after
        // it are still ignored.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 64th open container passes and the 65th is refused.
      if (++depth > kMaxNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closing brackets are not counted; a negative depth would let later containers nest
      // past the limit.
      --depth;
    }
  }
  return false;
}

Error ParserError(const char* message) {
  return Error(kKVTMapStyleParserErrorDomain, -1,
               {{platform::foundation::kLocalizedDescriptionKey, std::string(message)}});
}

// Returns nullopt so that a caller can record the error and leave in one statement.
std::optional<std::string> Fail(std::optional<Error>* error, const char* message) {
  platform::foundation::SetError(error, ParserError(message));
  return std::nullopt;
}

// One rule's text; false with `message` set for a rule of the wrong shape.
bool TranslateRule(const Json& rule, std::string* text, const char** message) {
  // Writes `text` only on success. The messages are string literals, so the pointer outlives the
  // call. A rule with featureType "road" and the styler color "#ff0000" becomes
  // "s.t:3|p.c:#ff0000".
  if (!rule.is_object()) {
    *message = "Error: selector element is not a dictionary.";
    return false;
  }
  std::string selectors;
  if (auto it = rule.find("featureType"); it != rule.end()) {
    if (!it->is_string()) {
      *message = "Error: feature type is not a string.";
      return false;
    }
    const auto& name = it->get_ref<const std::string&>();
    // An empty or unknown name adds no selector, but the rule's stylers are still translated.
    if (const Code* feature = name.empty() ? nullptr : Find(kFeatureTypes, Lower(name))) {
      selectors.append("s.t:").append(feature->code);
    }
  }
  if (auto it = rule.find("elementType"); it != rule.end()) {
    if (!it->is_string()) {
      *message = "Error: element type is not a string.";
      return false;
    }
    const auto& name = it->get_ref<const std::string&>();
    const Code* element = name.empty() ? nullptr : Find(kElementTypes, Lower(name));
    // "all" is found but has an empty code, so it must not leave a bare "s.e:" behind.
    if (element != nullptr && !element->code.empty()) {
      if (!selectors.empty()) selectors.push_back('|');
      selectors.append("s.e:").append(element->code);
    }
  }
  std::string stylers;
  if (auto it = rule.find("stylers"); it != rule.end()) {
    if (!it->is_array()) {
      *message = "Error: styler array is not an array.";
      return false;
    }
    for (const Json& styler : *it) {
      if (!styler.is_object()) {
        *message = "Error: styler element is not a dictionary.";
        return false;
      }
      // The value's type is checked before the key is looked up, so a null, array or object value
      // fails the document even under an unknown styler name.
      for (const auto& [key, value] : styler.items()) {
        std::string valueText;
        if (value.is_string()) {
          valueText = value.get<std::string>();
        } else if (value.is_boolean()) {
          // A JSON false becomes "0", which CountsAsNull keeps, so invert_lightness false yields
          // "p.il:0". The string "false" is dropped instead.
          valueText = value.get<bool>() ? "1" : "0";
        } else if (value.is_number()) {
          valueText = NumberText(value);
        } else {
          *message = "Error: unknown styler value type.";
          return false;
        }
        const Code* code = Find(kStylers, Lower(key));
        if (code == nullptr || CountsAsNull(valueText)) continue;
        if (!stylers.empty()) stylers.push_back('|');
        stylers.append("p.").append(code->code).append(":").append(valueText);
      }
    }
  }
  // Selectors alone style nothing: the rule is left out.
  if (stylers.empty()) {
    // The caller reuses one string for all rules, so the previous rule's text has to be cleared or
    // it would be added again.
    text->clear();
  } else {
    *text = selectors.empty() ? std::move(stylers) : selectors + "|" + stylers;
  }
  return true;
}

}  // namespace kvt_map_style_parser

std::optional<std::string> KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(
    std::optional<std::string_view> json, std::optional<platform::foundation::Error>* error) {
  namespace msp = kvt_map_style_parser;
  // Tested first so that missing input gets this message and not the reader's syntax error.
  if (!json.has_value() || json->empty()) {
    return msp::Fail(error, "Error: Style json string is empty or nil.");
  }
  if (msp::NestsTooDeep(*json)) {
    platform::foundation::SetError(
        error,
        platform::foundation::Error(msp::kReaderErrorDomain, msp::kReaderErrorCode,
                                    {{platform::foundation::kLocalizedDescriptionKey,
                                      std::string("The JSON nests more than 64 levels deep.")}}));
    return std::nullopt;
  }
  msp::Json document;
  // The reader reports malformed text by throwing; the exception is turned into an error here and
  // does not reach the host.
  try {
    document = msp::Json::parse(json->begin(), json->end());
  } catch (const nlohmann::json::exception& e) {
    platform::foundation::SetError(
        error, platform::foundation::Error(
                   msp::kReaderErrorDomain, msp::kReaderErrorCode,
                   {{platform::foundation::kLocalizedDescriptionKey, std::string(e.what())}}));
    return std::nullopt;
  }
  if (!document.is_array()) {
    return msp::Fail(error, "Error: basemap styling JSON is not an array.");
  }
  std::string result;
  std::string ruleText;
  for (const msp::Json& rule : document) {
    const char* message = nullptr;
    // The first bad rule ends the conversion, and the text gathered from earlier rules is
    // discarded.
    if (!msp::TranslateRule(rule, &ruleText, &message)) return msp::Fail(error, message);
    // Skipping before the comma is added avoids empty entries: of three rules whose middle one has
    // no usable styler, two remain, joined by one comma.
    if (ruleText.empty()) continue;
    if (!result.empty()) result.push_back(',');
    result += ruleText;
  }
  // May be empty, when the array is empty or no rule had a usable styler; that is still success,
  // distinct from nullopt.
  return result;
}
