/*
 * Turns each engine request that needs a reply into a closure, which Answer either runs at once or
 * parks in pending_ until AnswerPending. The closures hold `this` and read labeler_, named_styles_
 * and style_table_ only when they run, so a setter called in between still changes an answer
 * already queued. Both the host and the engine must therefore be alive whenever answers are given.
 */
#include "testing/labeler/scripted_labeler_host.h"

#include <utility>

namespace kvt_testing {

using namespace vuvizar::labeler;  // NOLINT: the engine's messages throughout

// The mode is settled when the request arrives: switching to kInline later leaves queued answers
// queued. An empty `mode` falls back to answers_, which is how icons follow the general setting
// until set_icon_answers is called.
void ScriptedLabelerHost::Answer(std::function<void()> answer, std::optional<Answers> mode) {
  if (mode.value_or(answers_) == Answers::kInline) {
    answer();
  } else {
    pending_.push_back(std::move(answer));
  }
}

void ScriptedLabelerHost::AnswerPending() {
  // Answers may cause new requests; those wait for the next call.
  std::vector<std::function<void()>> answers = std::move(pending_);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly. The loop below
  // runs over the local one, which an answer that queues more work cannot reallocate.
  pending_.clear();
  for (auto& answer : answers) answer();
}

void ScriptedLabelerHost::MeasureText(MeasureTextRequest request) {
  ++text_requests;
  // Copied now, because the request is moved into the closure next.
  measured_texts.push_back(request.text_description());
  Answer([this, request = std::move(request)] {
    MeasureTextResponse response;
    response.set_request_id(request.request_id());
    // The size is in bytes, not letters: "Main" measures 40, while a single two-byte UTF-8 letter
    // measures 20.
    const float width = 10.0f * static_cast<float>(request.text_description().text().size());
    response.mutable_size()->set_x(width);
    response.mutable_size()->set_y(20);
    response.set_ascent(15);
    labeler_->ReportTextSize(std::move(response));
  });
}

void ScriptedLabelerHost::MeasureTexts(MeasureTextRequests requests) {
  ++text_batches;
  // Each request is answered by its own ReportTextSize call, so a batch of three held back adds
  // three to pending_count.
  for (MeasureTextRequest& r : *requests.mutable_requests()) MeasureText(std::move(r));
}

void ScriptedLabelerHost::MeasureIconLayer(MeasureIconLayerRequest request) {
  ++icon_requests;
  measured_icon_urls.push_back(request.icon_layer_description().icon_layer_url());
  Answer(
      [this, id = request.request_id()] {
        MeasureIconLayerResponse response;
        response.set_request_id(id);
        response.mutable_size()->set_x(16);
        response.mutable_size()->set_y(16);
        labeler_->ReportIconLayerSize(std::move(response));
      },
      icon_answers_);
}

void ScriptedLabelerHost::MeasureIconLayers(MeasureIconLayerRequests requests) {
  ++icon_batches;
  for (MeasureIconLayerRequest& r : *requests.mutable_requests()) MeasureIconLayer(std::move(r));
}

void ScriptedLabelerHost::UpdatePlacedLabels(PlacedLabelUpdate update) {
  // The exchange empties on_update_ before the call, so a nested update does not run the same
  // callback again, and the callback may install a new one. Such a nested update is recorded ahead
  // of the outer one.
  if (on_update_) std::exchange(on_update_, nullptr)();
  placed_updates.push_back(std::move(update));
}

void ScriptedLabelerHost::UpdateMeasuredCallouts(MeasuredCalloutUpdate update) {
  callout_updates.push_back(std::move(update));
}

void ScriptedLabelerHost::GetEpochResources(EpochResourcesRequest request) {
  epoch_requests.push_back(request);
  Answer([this, request = std::move(request)] {
    EpochResourcesResponse response;
    for (const auto& id : request.epoch_resources_identifiers()) {
      EpochResources* entry = response.add_epoch_resources();
      *entry->mutable_epoch_resources_identifier() = id;
      entry->set_status(EpochResources::STATUS_VALID);
      for (const auto& [named, global] : named_styles_) {
        auto* mapping = entry->add_named_style();
        mapping->set_named_style_id(named);
        mapping->set_global_style_id(global);
      }
    }
    labeler_->ReportEpochResources(std::move(response));
  });
}

void ScriptedLabelerHost::GetStyleTable(StyleTableRequest request) {
  style_table_requests.push_back(request);
  Answer([this, id = request.request_id()] { labeler_->ReportStyleTable(id, style_table_); });
}

void ScriptedLabelerHost::GetDrapePoint(DrapePointRequest request) {
  ++drape_requests;
  drape_points.push_back(request);
  Answer([this, id = request.request_id()] {
    DrapePointResponse response;
    response.set_request_id(id);
    response.set_drape_failed(true);
    labeler_->ReportDrapePoint(std::move(response));
  });
}

}  // namespace kvt_testing
