// docs/STYLING.md is what a host reads to write style JSON: every example on it loads and gives
// the style text the page says, and every feature type, element type and styler its tables
// list is one the kit reads, with the selector or styler code it sends.

#include "sdk/api/values/KVTMapStyle.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cctype>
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

// A fenced block of a page: its language (the info string's first word, in lower case), its
// code with the fence's indentation taken off, and the lines it spans (0-based, the fences'
// own lines included).
struct Fence {
  std::string language;
  std::string code;
  size_t first = 0;
  size_t last = 0;
};

constexpr size_t kNone = std::string::npos;

// How many `mark`s stand in a row at `at` of `line`.
size_t RunOf(const std::string& line, size_t at, char mark) {
  size_t end = at;
  while (end < line.size() && line[end] == mark) ++end;
  return end - at;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t") == kNone;
}

// The first word of a fence's info string, in lower case.
std::string Language(const std::string& info) {
  const size_t start = info.find_first_not_of(" \t");
  if (start == kNone) return {};
  std::string word = info.substr(start, info.find_first_of(" \t", start) - start);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// Every fenced block of `lines`, however it is written: three or more backticks or tildes,
// indented or not, the language after any spaces and in any case, closed by a run of the same
// character at least as long with nothing after it but spaces. A fence left open runs to the end.
std::vector<Fence> Fences(const std::vector<std::string>& lines) {
  std::vector<Fence> fences;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t indent = line.find_first_not_of(" \t");
    if (indent == kNone || (line[indent] != '`' && line[indent] != '~')) continue;
    const char mark = line[indent];
    const size_t run = RunOf(line, indent, mark);
    const std::string info = line.substr(indent + run);
    // A backtick after the opening run makes it inline code.
    if (run < 3 || (mark == '`' && info.find('`') != kNone)) continue;
    Fence fence{.language = Language(info), .code = {}, .first = i, .last = i};
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const std::string& body = lines[j];
      const size_t at = body.find_first_not_of(" \t");
      if (at != kNone && body[at] == mark) {
        const size_t closing = RunOf(body, at, mark);
        if (closing >= run && IsBlank(body.substr(at + closing))) break;
      }
      // The fence's indentation, or as much of it as the line has.
      fence.code += body.substr(std::min({indent, body.size(), at})) + "\n";
    }
    fence.last = std::min(j, lines.size() - 1);
    fences.push_back(std::move(fence));
    i = j;
  }
  return fences;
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

TEST_CASE("a page's fences are read however they are written") {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* language;  // of the one fence found
    const char* code;
  };
  const Case cases[] = {
      {"plain", {"```json", "[1]", "```"}, "json", "[1]\n"},
      {"spaces before the language", {"``` json", "[1]", "```"}, "json", "[1]\n"},
      {"language in capitals, more after it", {"```JSON title", "[1]", "```"}, "json", "[1]\n"},
      {"tildes", {"~~~json", "[1]", "~~~"}, "json", "[1]\n"},
      {"indented in a list item",
       {"- roads:", "  ```json", "  [1,", "   2]", "  ```"},
       "json",
       "[1,\n 2]\n"},
      {"a longer fence holds a shorter one",
       {"````json", "```", "[1]", "````"},
       "json",
       "```\n[1]\n"},
      {"a closing fence longer than the opening one", {"```json", "[1]", "`````"}, "json", "[1]\n"},
      {"a closing fence with spaces after it", {"```json", "[1]", "```  "}, "json", "[1]\n"},
      {"no language", {"```", "text", "```"}, "", "text\n"},
      {"left open", {"```json", "[1]"}, "json", "[1]\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::vector<Fence> fences = Fences(c.lines);
    REQUIRE(fences.size() == 1);
    CHECK(fences[0].language == c.language);
    CHECK(fences[0].code == c.code);
  }
  // Inline code that begins with three backticks opens nothing.
  CHECK(Fences({"```json``` is inline", "[1]"}).empty());
}

TEST_CASE("every example of the styling page loads and gives the style text it states") {
  const std::vector<std::string> lines = PageLines();
  std::vector<Fence> examples;
  for (Fence& fence : Fences(lines)) {
    if (fence.language == "json") examples.push_back(std::move(fence));
  }
  REQUIRE_FALSE(examples.empty());
  for (size_t e = 0; e < examples.size(); ++e) {
    // The stated text: the next line that starts "style text: `", before the next example.
    const size_t until = e + 1 < examples.size() ? examples[e + 1].first : lines.size();
    std::string stated;
    for (size_t k = examples[e].last + 1; k < until; ++k) {
      if (lines[k].starts_with("style text: `")) {
        stated = lines[k].substr(13, lines[k].rfind('`') - 13);
        break;
      }
    }
    CAPTURE(examples[e].code);
    CHECK_FALSE(stated.empty());
    CHECK(StyleText(examples[e].code) == stated);
  }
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
