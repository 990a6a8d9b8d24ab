// Replays the DASH reply fuzzer's seed corpus and every input that once showed a fault.

#include "network/dash/fuzz/input_check.h"
#include "network/fetcher/fetcher_test_support.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_dash_fuzz_corpus_test {

TEST_CASE("the DASH reply fuzzer's seeds and regression inputs pass its checks") {
  // Short replies make the reader say what it missed.
  kvt_fetcher_test::QuietLog log;
  int read = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_DASH_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_dash_fuzz::CheckDASHReplyInput(input.data(), input.size()) == "read") ++read;
  }
  CHECK(read >= 2);
  for (const std::string& line : log.lines()) {
    CHECK(line.starts_with("Needed "));
  }
}

}  // namespace kvt_dash_fuzz_corpus_test
