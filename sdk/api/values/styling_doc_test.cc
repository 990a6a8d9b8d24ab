// docs/STYLING.md is what a host reads to write style JSON: every example on it loads and gives
// the style text the page says, and every feature type, element type and styler its tables
// list is one the kit reads, with the selector or styler code it sends.

#include "sdk/api/values/KVTMapStyle.h"

#include <doctest/doctest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kvt_styling_doc_test {

std::vector<std::string> PageLines() {
  std::ifstream in(KVT_STYLING_DOC);
  REQUIRE_MESSAGE(in.good(), "cannot read " KVT_STYLING_DOC);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The style text of `json`, or the parser's error as text.
std::string StyleText(const std::string& json) {
  std::optional<platform::foundation::Error> error;
  const auto style = KVTMapStyle::styleWithJSONString(json, &error);
  if (style == nullptr) return "error: " + (error ? error->localizedDescription() : "");
  return style->paintFEString();
}

// The first `name` in backticks of a table row ("| `road.local` | ..."), or empty.
std::string FirstCell(const std::string& line) {
  if (!line.starts_with("| `")) return {};
  const size_t end = line.find('`', 3);
  return end == std::string::npos ? std::string() : line.substr(3, end - 3);
}

TEST_CASE("every example of the styling page loads and gives the style text it states") {
  const std::vector<std::string> lines = PageLines();
  int examples = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "```json") continue;
    std::string json;
    size_t j = i + 1;
    for (; j < lines.size() && lines[j] != "```"; ++j) json += lines[j] + "\n";
    // The stated text: the next line that starts "style text: `".
    std::string stated;
    for (size_t k = j + 1; k < lines.size() && lines[k] != "```json"; ++k) {
      if (lines[k].starts_with("style text: `")) {
        stated = lines[k].substr(13, lines[k].rfind('`') - 13);
        break;
      }
    }
    CAPTURE(json);
    CHECK_FALSE(stated.empty());
    CHECK(StyleText(json) == stated);
    ++examples;
    i = j;
  }
  CHECK(examples > 0);
}

TEST_CASE("every type and styler the styling page lists is one the kit reads") {
  enum class Table { kNone, kFeatures, kElements, kStylers } table = Table::kNone;
  for (const std::string& line : PageLines()) {
    if (line == "## Feature types") table = Table::kFeatures;
    if (line == "## Element types") table = Table::kElements;
    if (line == "## Stylers") table = Table::kStylers;
    if (line == "## Examples") table = Table::kNone;
    const std::string name = FirstCell(line);
    if (table == Table::kNone || name.empty()) continue;
    CAPTURE(name);
    // A listed name changes the text against a rule that names an unknown one instead.
    if (table == Table::kFeatures) {
      const std::string text =
          StyleText(R"([{"featureType":")" + name + R"(","stylers":[{"color":"#123456"}]}])");
      CHECK(text.starts_with("s.t:"));
    } else if (table == Table::kElements) {
      const std::string text =
          StyleText(R"([{"elementType":")" + name + R"(","stylers":[{"color":"#123456"}]}])");
      // "all" is every element: it adds no selector.
      CHECK(text.starts_with(name == "all" ? "p.c:" : "s.e:"));
    } else {
      const std::string text = StyleText(R"([{"stylers":[{")" + name + R"(":"7"}]}])");
      CHECK(text.starts_with("p."));
      CHECK(text.ends_with(":7"));
    }
  }
}

}  // namespace kvt_styling_doc_test
