/*
 * Checks the per-style answer cache by counting how often its compute callback runs and comparing
 * each returned answer with one built directly from the line's own style. The first test spreads
 * many styles and two zooms over lines that never repeat a key back to back, then restyles a line.
 * The second uses runs of equal styles, where the last answer can be reused, and string answers
 * that expose stale pointers.
 */
#include "Vector/groups/feature_style_answers.h"
#include "Vector/tiles/KVTLine.h"
#include "model/style/KVTModelFeatureStyle.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace feature_style_answers_test {

using kvtcore::vector::FeatureStyleAnswers;

std::shared_ptr<KVTLine> LineStyled(KVTModelFeatureStylePtr style) {
  return KVTLine::initWithRenderOpInfo(nullptr, {}, std::move(style), 0, 0, 0);
}

// The answer names the style's members and the zoom, so that a wrong answer shows.
struct Asked {
  // The defaults carry zoom 0, so an entry handed back before it was filled differs from every
  // answer expected here at zoom 14 or 15.
  int64_t id = 0;
  int32_t named = 0;
  int32_t zoom = 0;
  // Keeps the answer for a missing style apart from that of a real style whose id and named style
  // are both 0.
  bool null = true;
  bool operator==(const Asked&) const = default;
};

TEST_CASE(
    "each distinct feature style and zoom is worked out once, and every feature gets its own") {
  // More distinct styles than the recent-answer slots, each feature with a style object of its
  // own, in an order that keeps changing style.
  constexpr int kStyles = 40;
  std::vector<std::shared_ptr<KVTLine>> lines;
  for (int i = 0; i < 400; ++i) {
    // 7 and 40 share no factor, so i = 0, 1, 2 gives 0, 7, 14 and so on through all 40 values, ten
    // times each over 400 lines.
    const int n = (i * 7) % kStyles;
    lines.push_back(LineStyled(
        KVTModelFeatureStyle::initWithStyleID(StyleID{1000 + n}, StyleIndex{-1}, n % 3)));
  }
  lines.push_back(LineStyled(nullptr));
  std::map<std::tuple<int64_t, int32_t, int32_t, bool>, int> computed;
  auto compute = [&computed](const KVTModelFeatureStylePtr& style, int32_t zoom) {
    const Asked asked = style == nullptr
                            ? Asked{0, 0, zoom, true}
                            : Asked{style->styleID(), style->namedStyle(), zoom, false};
    ++computed[{asked.id, asked.named, asked.zoom, asked.null}];
    return asked;
  };
  FeatureStyleAnswers<Asked> answers;
  // The second round must compute nothing: its 82 keys outnumber the 16 recent slots, so many
  // answers have to come from the map.
  for (int round = 0; round < 2; ++round) {
    for (const auto& line : lines) {
      for (int32_t zoom : {14, 15}) {
        const KVTModelFeatureStylePtr style = line->style();
        const Asked expected = style == nullptr
                                   ? Asked{0, 0, zoom, true}
                                   : Asked{style->styleID(), style->namedStyle(), zoom, false};
        CHECK(answers.For(*line, zoom, compute) == expected);
      }
    }
  }
  // 40 styles and the null one, at two zooms: 41 * 2 = 82 entries.
  CHECK(computed.size() == (kStyles + 1) * 2);
  for (const auto& [key, count] : computed) CHECK(count == 1);

  // A restyled feature is answered for its new style, equal styles sharing the earlier answer.
  lines[0]->setStyle(KVTModelFeatureStyle::initWithStyleID(StyleID{1005}, StyleIndex{-1}, 5 % 3));
  // Id 1005 with named style 2 equals the style made for n = 5, so this adds no computation.
  CHECK(answers.For(*lines[0], 15, compute) == Asked{1005, 2, 15, false});
  lines[0]->setStyle(KVTModelFeatureStyle::initWithStyleID(StyleID{77}, StyleIndex{-1}, 0));
  CHECK(answers.For(*lines[0], 15, compute) == Asked{77, 0, 15, false});
  // Only id 77 was new, and it was asked at zoom 15 alone: 82 + 1 = 83.
  CHECK(computed.size() == (kStyles + 1) * 2 + 1);
}

TEST_CASE("features in a row of equal styles share an answer, and a change in the row shows") {
  // Answers are strings too long to live inside the string, so that an answer read after the
  // map moved it would come back empty.
  auto describe = [](const KVTModelFeatureStylePtr& style, int32_t zoom) {
    return "style " + (style == nullptr ? std::string("none") : std::to_string(style->styleID())) +
           " at zoom " + std::to_string(zoom) + ", worked out once";
  };
  struct Case {
    const char* what;
    std::vector<int> styles;  // style ids, 0 for none
    std::vector<int32_t> zooms;
    size_t distinct;
  };
  std::vector<int> many_runs;
  // Each id comes twice, so an insertion that clears the recent answers is followed by a repeat;
  // the closing 1, 1, 2 then needs answers stored long before.
  for (int n = 1; n <= 40; ++n) many_runs.insert(many_runs.end(), {n, n});
  many_runs.insert(many_runs.end(), {1, 1, 2});
  const Case cases[] = {
      {"one style", {5, 5, 5, 5}, {15, 15, 15, 15}, 1},
      {"runs of two styles", {5, 5, 6, 6, 5, 5}, {15, 15, 15, 15, 15, 15}, 2},
      {"the zoom changes within a run", {5, 5, 5}, {15, 15, 16}, 2},
      {"features without a style in a row", {0, 0, 5, 0}, {15, 15, 15, 15}, 2},
      {"new styles between runs move the answers", many_runs,
       std::vector<int32_t>(many_runs.size(), 15), 40},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::vector<std::shared_ptr<KVTLine>> lines;
    for (int id : c.styles) {
      lines.push_back(LineStyled(
          id == 0 ? nullptr
                  : KVTModelFeatureStyle::initWithStyleID(StyleID{id}, StyleIndex{-1}, 0)));
    }
    size_t computed = 0;
    auto compute = [&](const KVTModelFeatureStylePtr& style, int32_t zoom) {
      ++computed;
      return describe(style, zoom);
    };
    FeatureStyleAnswers<std::string> answers;
    for (size_t i = 0; i < lines.size(); ++i) {
      CAPTURE(i);
      CHECK(answers.For(*lines[i], c.zooms[i], compute) == describe(lines[i]->style(), c.zooms[i]));
    }
    // Correct text alone would not reveal an answer worked out twice; the count does.
    CHECK(computed == c.distinct);
  }
}

}  // namespace feature_style_answers_test
