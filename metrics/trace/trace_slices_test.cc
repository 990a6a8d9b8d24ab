#include "metrics/trace/trace_slices.h"

#include <doctest/doctest.h>

namespace {

class CountingSlice final : public VXNSliceReference {
 public:
  int* ends;
  explicit CountingSlice(int* e) : ends(e) {}
  void end() override { ++*ends; }
};

TEST_CASE("without a trace-context manager every call answers nothing") {
  CHECK(VXNCreateAutoSliceCstr("tile decode", 11) == nullptr);
  CHECK(VXNCaptureTraceContext("mark") == nullptr);
  CHECK(VXNInstallTraceContext("slice", nullptr, nullptr) == nullptr);
  CHECK(KVTx_VXNAutoclosingSliceReference::initWithSliceReference(nullptr) == nullptr);
}

TEST_CASE("an autoclosing reference ends its slice once, when released") {
  int ends = 0;
  auto reference = KVTx_VXNAutoclosingSliceReference::initWithSliceReference(
      std::make_shared<CountingSlice>(&ends));
  REQUIRE(reference);
  CHECK(ends == 0);
  reference.reset();
  CHECK(ends == 1);
}

}  // namespace
