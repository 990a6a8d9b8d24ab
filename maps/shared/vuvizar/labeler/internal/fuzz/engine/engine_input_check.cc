/*
 * Turns a byte string into a sequence of calls on one LabelerImpl and its scripted host, and
 * checks bounds on what comes back. The mode byte fixes the options for the whole input, then an
 * epoch, a style and a 256 by 256 viewport at zoom 14 are set before the first record. The counts
 * of parsed batches and of task runs grow along the way and form the limits for bundles and host
 * requests.
 */
#include "maps/shared/vuvizar/labeler/internal/fuzz/engine/engine_input_check.h"

#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"
#include "testing/labeler/labeler_fixtures.h"
#include "testing/labeler/scripted_labeler_host.h"
#include "util/time/simulated_clock.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace kvt_fuzz {
namespace {

using namespace vuvizar::labeler;  // NOLINT: the engine's messages throughout

void ExpectOrAbort(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "label engine fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

std::string CheckLabelerInput(const uint8_t* data, size_t size) {
  if (size == 0) return "idle";
  const uint8_t mode = data[0];
  LabelerOptions options;
  options.set_no_epoch_resources((mode & 2) != 0);
  if ((mode & 4) != 0) options.set_min_labeling_pass_interval_ms(100);
  const bool throttle = (mode & 4) != 0;
  // Time moves only inside run(), so throttling depends on the input's records and not on how fast
  // the machine is.
  util::SimulatedClock clock(KVTx_corex::FromUnixSeconds(1000));
  LabelerImpl labeler(options, &clock);
  kvt_testing::ScriptedLabelerHost host(
      &labeler, (mode & 1) != 0 ? kvt_testing::ScriptedLabelerHost::Answers::kLater
                                : kvt_testing::ScriptedLabelerHost::Answers::kInline);
  ViewportUpdate viewport;
  viewport.mutable_camera()->mutable_screen_size()->set_width(256);
  viewport.mutable_camera()->mutable_screen_size()->set_height(256);
  viewport.mutable_projection_snapshot();
  viewport.set_zoom(14);
  kvt_testing::SetEpochStyleAndViewport(labeler, std::move(viewport));

  size_t added = 0;
  size_t runs = 0;
  auto run = [&] {
    const RunTasksResponse r = labeler.RunTasks(&host, throttle);
    ExpectOrAbort(static_cast<int>(r.labeler_status()) != 0, "busy outside a callback");
    ExpectOrAbort(r.next_pass_delay_ms() <= 100, "wait beyond the interval");
    // Two steps of 60 ms pass the 100 ms interval and one does not, so throttled runs fall on both
    // sides of it.
    clock.AdvanceTime(KVTx_corex::Milliseconds(60));
    ++runs;
  };
  size_t at = 1;
  // A record needs its three header bytes; one or two bytes left at the end are ignored.
  while (at + 3 <= size) {
    const uint8_t kind = data[at] % 6;
    // Length bytes 5 and 1 mean 5 + 256 = 261. A length beyond the input is cut to what is left,
    // so the last record may be short but still runs.
    const size_t length =
        std::min<size_t>(data[at + 1] | (size_t{data[at + 2]} << 8), size - at - 3);
    const std::string payload(reinterpret_cast<const char*>(data + at + 3), length);
    at += 3 + length;
    // The cast to unsigned keeps byte 200 as id 200; a signed char would widen to a huge id. An
    // empty payload means id 0.
    const uint64_t first = payload.empty() ? 0 : static_cast<uint8_t>(payload[0]);
    switch (kind) {
    case 0: {
      LabelCandidates candidates;
      if (candidates.ParseFromString(payload)) {
        labeler.AddLabelCandidates(std::move(candidates));
        // Batches that repeat an id count too, so this is an upper limit on the bundles and not
        // their exact number.
        ++added;
      }
      break;
    }
    case 1:
      labeler.RemoveLabelCandidates(LabelCandidateBundleId(first));
      break;
    case 2:
      run();
      break;
    case 3:
      host.AnswerPending();
      break;
    case 4: {
      CalloutCandidate callout;
      if (callout.ParseFromString(payload)) labeler.AddCalloutCandidate(std::move(callout));
      break;
    }
    default:
      labeler.RemoveCalloutCandidate(CalloutCandidateId(first));
      break;
    }
    ExpectOrAbort(labeler.bundle_count() <= added + 1, "more bundles than were added");
  }
  // Closing rounds give even an input without run records three runs, each after the held-back
  // answers are delivered.
  for (int i = 0; i < 3; ++i) {
    host.AnswerPending();
    run();
  }
  // The pass's own epoch and table, then one of each per bundle.
  ExpectOrAbort(host.epoch_requests.size() <= runs * (added + 2), "epoch requests pile up");
  // With 4 runs and 2 added batches, up to 4 * (2 + 2) = 16 requests pass.
  ExpectOrAbort(host.style_table_requests.size() <= runs * (added + 2),
                "style table requests pile up");
  return host.placed_updates.empty() ? "idle" : "placed";
}

}  // namespace kvt_fuzz
