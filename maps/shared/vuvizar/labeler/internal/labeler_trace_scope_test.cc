// The engine's operations as trace regions, seen by a recording listener installed as the
// thread's active one.

#include "base/trace_events.h"
#include "base/trace_recorder_test_util.h"
#include "maps/shared/vuvizar/labeler/internal/labeler.h"
#include "maps/shared/vuvizar/labeler/internal/labeler_trace_scope.h"
#include "testing/labeler/labeler_fixtures.h"
#include "testing/labeler/scripted_labeler_host.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using perfkit::tracing::StringImpl;
using perfkit::tracing::TraceEventListener;
using perfkit::tracing::internal::per_thread;

// Logs regions by name: "Labeler::X {" on begin, "}" on end.
class RegionRecorder : public perfkit::tracing::testing::Recorder {
 public:
  // The log is handed to the base and also kept here for the region callbacks; it must outlive the
  // recorder.
  explicit RegionRecorder(std::vector<std::string>* log) : Recorder(log, "r", false), log_(log) {}
  void OnTraceBeginRegion(const StringImpl& text) override {
    log_->push_back(std::string(text.text()) + " {");
  }
  void OnTraceEndRegion() override { log_->push_back("}"); }

 private:
  std::vector<std::string>* log_;
};

// Installs a listener for the enclosing scope and then puts back the one that was active before,
// so a test leaves no pointer to its own recorder on the thread.
class ScopedActiveListener {
 public:
  explicit ScopedActiveListener(TraceEventListener* listener)
      : saved_(per_thread().active_listener) {
    per_thread().active_listener = listener;
  }
  // Restores without looking at what is active now, so a listener swapped in by the test body is
  // dropped too.
  ~ScopedActiveListener() { per_thread().active_listener = saved_; }

 private:
  TraceEventListener* saved_;
};

// Entries are separated by one space, with none in front: "a {" and "}" become "a { }".
std::string Joined(const std::vector<std::string>& log) {
  std::string out;
  for (const std::string& line : log) out += (out.empty() ? "" : " ") + line;
  return out;
}

TEST_CASE("Labeler operations show as named trace regions, answers nested in RunTasks") {
  std::vector<std::string> log;
  RegionRecorder recorder(&log);
  // Declared after the recorder and so destroyed before it: the thread stops pointing at the
  // recorder while that still exists.
  const ScopedActiveListener active(&recorder);
  std::unique_ptr<Labeler> labeler = CreateLabeler(LabelerOptions());
  kvt_testing::ScriptedLabelerHost host(labeler.get(),
                                        kvt_testing::ScriptedLabelerHost::Answers::kInline);
  kvt_testing::SetEpochStyleAndViewport(*labeler, kvt_testing::PixelCameraViewport({}));
  const LabelCandidateBundleId tile =
      labeler->AddLabelCandidates(kvt_testing::ReadLabelCandidatesFixture("tile_a.pb"));
  labeler->RemoveLabelingHint(labeler->AddLabelingHint({}));
  labeler->RunTasks(&host, false);
  labeler->RemoveLabelCandidates(tile);
  // The double "} }" is the nesting: the first closes RequestMeasurements, the second closes
  // RunTasks around it.
  CHECK(Joined(log) ==
        "Labeler::AddLabelCandidates { } Labeler::AddLabelingHint { } "
        "Labeler::RemoveLabelingHint { } Labeler::RunTasks { Labeler::ReportEpochResources { } "
        "Labeler::ReportStyleTable { } Labeler::RequestMeasurements { } } "
        "Labeler::RemoveLabelCandidates { }");
}

TEST_CASE("Labeler trace region ends only on the listener it began on while still active") {
  std::vector<std::string> first_log, second_log;
  RegionRecorder first(&first_log), second(&second_log);
  {
    const ScopedActiveListener active(&first);
    // Destroyed before `active`, so its destructor runs while `second` is still the thread's
    // listener.
    const LabelerTraceScope scope("Labeler::RunTasks");
    per_thread().active_listener = &second;
  }
  // The begin has no matching end, because the listener was replaced before the scope closed.
  CHECK(Joined(first_log) == "Labeler::RunTasks {");
  // The replacement must not receive an end for a region it never saw begin.
  CHECK(second_log.empty());
  // Without a listener nothing is recorded anywhere.
  {
    const ScopedActiveListener none(nullptr);
    const LabelerTraceScope scope("Labeler::RunTasks");
  }
  // Same text as before the block: the scope without a listener reached no earlier one either.
  CHECK(Joined(first_log) == "Labeler::RunTasks {");
}

}  // namespace
}  // namespace vuvizar::labeler
