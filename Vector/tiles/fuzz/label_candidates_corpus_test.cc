// Replays the label-candidates fuzzer's seed corpus and every input that once showed a fault.

#include "Vector/tiles/fuzz/label_candidates_input_check.h"
#include "testing/fuzz_inputs.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_label_candidates_corpus_test {

TEST_CASE("the label-candidates fuzzer's seeds and regression inputs pass its checks") {
  int whole = 0;
  int partial = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_LABEL_CANDIDATES_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass. Inputs whose strict
    // strings are not UTF-8 are logged; kept off the test's standard error.
    std::string outcome;
    kvt_testing::StandardErrorOf([&] {
      outcome = kvt_label_candidates_fuzz::CheckLabelCandidatesInput(input.data(), input.size());
    });
    if (outcome == "whole") {
      ++whole;
    } else {
      ++partial;
    }
  }
  // The seeds hold both parts that parse and parts that do not.
  CHECK(whole >= 5);
  CHECK(partial >= 2);
}

}  // namespace kvt_label_candidates_corpus_test
