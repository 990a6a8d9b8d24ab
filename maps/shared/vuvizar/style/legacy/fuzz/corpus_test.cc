// Replays the lazy style table fuzzer's seed corpus and every input that once showed a fault.

#include "maps/shared/vuvizar/style/legacy/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_lazy_style_table_corpus_test {

TEST_CASE("the lazy style table fuzzer's seeds and regression inputs pass its checks") {
  int with_entries = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_LAZY_STYLE_TABLE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckLazyStyleTableInput(input.data(), input.size()) == "entries") {
      ++with_entries;
    }
  }
  // The seeds hold tables: a corpus of empty ones would fuzz little.
  CHECK(with_entries >= 3);
}

}  // namespace kvt_lazy_style_table_corpus_test
