// Replays the style-table fuzzer's seed corpus and every input that once showed a fault.

#include "base/report_error.h"
#include "model/style/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstring>

namespace kvt_style_fuzz_corpus_test {

TEST_CASE("the style-table fuzzer's seeds and regression inputs pass its checks") {
  // Damaged tables report what they skip; every report names the table it came from.
  static std::atomic<int> reports{0}, named{0};
  reports = 0;
  named = 0;
  KVTx_base::SetReportHooks(
      {[](bool, const char*, const char*, long, const char*, const char* message) {
         ++reports;
         if (std::strncmp(message, "KVTLazyMultiZoomStyleTable ", 27) == 0) ++named;
         return true;
       },
       nullptr});
  int loaded = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_STYLE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckStyleTableInput(input.data(), input.size()) == "loaded") ++loaded;
  }
  KVTx_base::SetReportHooks({});
  CHECK(loaded >= 3);
  CHECK(reports == named);
}

}  // namespace kvt_style_fuzz_corpus_test
