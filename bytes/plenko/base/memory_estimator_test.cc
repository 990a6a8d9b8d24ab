/*
 * Exercises the estimators through their public calls: node counting with a helper that follows
 * the usual node pattern, saturation of the total, and the listing of unknown types. The expected
 * type names come from an external demangler, so that last check depends on the program being
 * installed.
 */
#include "bytes/plenko/base/memory_estimator.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace KVTx_plenko {
namespace {

// Registers a shared node of 100 bytes the way every shared object does.
void RegisterNode(const void* node, MemoryEstimator& memory_estimator) {
  if (memory_estimator.RegisterNode(node)) memory_estimator.RegisterDynamicMemory(node, 100);
}

TEST_CASE("the default estimator counts a shared node once, the simplified one each time") {
  const int node = 0;
  MemoryEstimatorDefault precise;
  MemoryEstimatorSimplified simplified;
  for (int i = 0; i < 2; ++i) {
    RegisterNode(&node, precise);
    RegisterNode(&node, simplified);
  }
  CHECK(precise.TotalMemory() == 100);
  // The simplified estimator accepts the node in both rounds: 2 * 100 = 200.
  CHECK(simplified.TotalMemory() == 200);
  CHECK_FALSE(precise.RegisterNode(nullptr));
  CHECK_FALSE(simplified.RegisterNode(nullptr));
}

TEST_CASE("totals saturate at the largest size") {
  MemoryEstimatorSimplified memory_estimator;
  memory_estimator.RegisterMemory(std::numeric_limits<size_t>::max() - 10);
  // Only 10 bytes of room are left, so an unchecked addition would wrap around to 89.
  memory_estimator.RegisterDynamicMemory(100);
  CHECK(memory_estimator.TotalMemory() == std::numeric_limits<size_t>::max());
}

struct FirstKnownType {};
template <typename T>
struct SecondKnownType {};

TEST_CASE("unknown types are listed by their demangled names, sorted") {
  MemoryEstimatorReportingUnknownTypes memory_estimator;
  memory_estimator.RegisterUnknownType<SecondKnownType<int>>();
  memory_estimator.RegisterUnknownType();
  memory_estimator.RegisterUnknownType<FirstKnownType>();
  // Registering a type twice must still list it once, so three names are expected in all.
  memory_estimator.RegisterUnknownType<FirstKnownType>();

  // Without the program the case ends here, with nothing checked.
  if (!kvt_testing::HaveProgram("c++filt")) return;
  // The demangler of the toolchain is the reference for the names.
  std::vector<std::string> expected = {"<no rtti>"};
  for (const char* mangled : {typeid(FirstKnownType).name(), typeid(SecondKnownType<int>).name()}) {
    // typeid names lack the _Z prefix of function symbols; -t makes c++filt decode them as types.
    const kvt_testing::ChildResult demangled = kvt_testing::RunProgram({"c++filt", "-t", mangled});
    REQUIRE(demangled.exited);
    std::string name = demangled.out;
    while (!name.empty() && name.back() == '\n') name.pop_back();
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  CHECK(memory_estimator.UnknownTypes() == expected);
}

}  // namespace
}  // namespace KVTx_plenko
