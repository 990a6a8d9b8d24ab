// Replays the style-table fuzzer's seed corpus and every input that once showed a fault.

#include "model/style/fuzz/input_check.h"
#include "renderer/report_recorder_test_util.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_style_fuzz_corpus_test {

TEST_CASE("the style-table fuzzer's seeds and regression inputs pass its checks") {
  // Inputs whose labeler entries name styles past the table are reported; nothing else is.
  kvtcore::renderer::ReportRecorder reports;
  int loaded = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_STYLE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckStyleTableInput(input.data(), input.size()) == "loaded") ++loaded;
  }
  CHECK(loaded >= 3);
  for (const std::string& message : reports.messages()) {
    CHECK(message.ends_with(" names a style entry outside the table; skipped"));
  }
}

}  // namespace kvt_style_fuzz_corpus_test
