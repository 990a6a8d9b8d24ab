#include "Vector/KVTLine.h"
#include "Vector/feature_style_answers.h"
#include "model/style/KVTModelFeatureStyle.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace feature_style_answers_test {

using kvtcore::vector::FeatureStyleAnswers;

std::shared_ptr<KVTLine> LineStyled(KVTModelFeatureStylePtr style) {
  return KVTLine::initWithRenderOpInfo(nullptr, {}, std::move(style), 0, 0, 0);
}

// The answer names the style's members and the zoom, so that a wrong answer shows.
struct Asked {
  int64_t id = 0;
  int32_t named = 0;
  int32_t zoom = 0;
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
  CHECK(computed.size() == (kStyles + 1) * 2);
  for (const auto& [key, count] : computed) CHECK(count == 1);

  // A restyled feature is answered for its new style, equal styles sharing the earlier answer.
  lines[0]->setStyle(KVTModelFeatureStyle::initWithStyleID(StyleID{1005}, StyleIndex{-1}, 5 % 3));
  CHECK(answers.For(*lines[0], 15, compute) == Asked{1005, 2, 15, false});
  lines[0]->setStyle(KVTModelFeatureStyle::initWithStyleID(StyleID{77}, StyleIndex{-1}, 0));
  CHECK(answers.For(*lines[0], 15, compute) == Asked{77, 0, 15, false});
  CHECK(computed.size() == (kStyles + 1) * 2 + 1);
}

}  // namespace feature_style_answers_test
