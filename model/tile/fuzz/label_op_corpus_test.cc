// Replays the label-operation fuzzer's seed corpus and every input that once showed a fault.

#include "model/tile/fuzz/label_op_input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_label_op_fuzz_corpus_test {

TEST_CASE("the label-operation fuzzer's seeds and regression inputs pass its checks") {
  int unpacked = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(
           KVT_LABEL_OP_FUZZ_DIR, {"label_op_corpus", "label_op_regressions"})) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckLabelOpInput(input.data(), input.size()) == "unpacked") ++unpacked;
  }
  CHECK(unpacked >= 3);
}

}  // namespace kvt_label_op_fuzz_corpus_test
