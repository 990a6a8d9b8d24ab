#pragma once

// kvt_testing::ScriptedLabelerHost: a host of the label engine for tests. It records every
// request and result the engine hands it and answers requests either inside the callback
// (inline) or when the test calls AnswerPending. Answers are plain: epoch resources marked
// valid with the named styles the test set, the style table the test set (empty by default),
// text sizes of 10 pixels per character by 20, icons 16 by 16, drape points without a result.
// A test may re-enter the engine's RunTasks from a callback to see it refused.

#include "maps/shared/vuvizar/labeler/internal/labeler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvt_testing {

class ScriptedLabelerHost : public vuvizar::labeler::Labeler::LabelerCallbacks {
 public:
  using Labeler = vuvizar::labeler::Labeler;

  enum class Answers { kInline, kLater };

  ScriptedLabelerHost(Labeler* labeler, Answers answers) : labeler_(labeler), answers_(answers) {}

  void set_answers(Answers answers) { answers_ = answers; }
  // Icon measurements alone answered this way (as images that download while texts measure
  // at once); unset, icons follow set_answers.
  void set_icon_answers(Answers answers) { icon_answers_ = answers; }
  void set_style_table(std::string table) { style_table_ = std::move(table); }
  // Named style -> global style id pairs every epoch answer maps.
  void set_named_styles(std::vector<std::pair<int32_t, int32_t>> named) {
    named_styles_ = std::move(named);
  }
  // Called (once) from the next UpdatePlacedLabels, before it is recorded.
  void set_on_update(std::function<void()> f) { on_update_ = std::move(f); }

  // Gives every answer held back so far, in the order the requests came.
  void AnswerPending();
  // Forgets the answers held back, as a host that never replies.
  void DropPending() { pending_.clear(); }
  size_t pending_count() const { return pending_.size(); }

  void MeasureText(vuvizar::labeler::MeasureTextRequest request) override;
  void MeasureTexts(vuvizar::labeler::MeasureTextRequests requests) override;
  void MeasureIconLayer(vuvizar::labeler::MeasureIconLayerRequest request) override;
  void MeasureIconLayers(vuvizar::labeler::MeasureIconLayerRequests requests) override;
  void UpdatePlacedLabels(vuvizar::labeler::PlacedLabelUpdate update) override;
  void UpdateMeasuredCallouts(vuvizar::labeler::MeasuredCalloutUpdate update) override;
  void GetEpochResources(vuvizar::labeler::EpochResourcesRequest request) override;
  void GetStyleTable(vuvizar::labeler::StyleTableRequest request) override;
  void GetDrapePoint(vuvizar::labeler::DrapePointRequest request) override;

  std::vector<vuvizar::labeler::PlacedLabelUpdate> placed_updates;
  std::vector<vuvizar::labeler::MeasuredCalloutUpdate> callout_updates;
  std::vector<vuvizar::labeler::EpochResourcesRequest> epoch_requests;
  std::vector<vuvizar::labeler::StyleTableRequest> style_table_requests;
  // Single requests, batched ones included; and the batches.
  int text_requests = 0;
  int icon_requests = 0;
  int text_batches = 0;
  int icon_batches = 0;
  int drape_requests = 0;
  // Where each drape request asked about, in order.
  std::vector<vuvizar::labeler::DrapePointRequest> drape_points;
  // What each text and icon request asked for, in order.
  std::vector<vuvizar::labeler::TextDescription> measured_texts;
  std::vector<std::string> measured_icon_urls;

 private:
  void Answer(std::function<void()> answer, std::optional<Answers> mode = std::nullopt);

  Labeler* labeler_;
  Answers answers_;
  std::optional<Answers> icon_answers_;
  std::string style_table_;
  std::vector<std::pair<int32_t, int32_t>> named_styles_;
  std::function<void()> on_update_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace kvt_testing
