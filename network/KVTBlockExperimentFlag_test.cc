#include "network/KVTBlockExperimentFlag.h"
#include "platform/foundation/kvt_exception.h"

#include <doctest/doctest.h>

TEST_CASE("a block flag reads its block on every call and is enabled for any non-zero value") {
  int32_t value = 0;
  int calls = 0;
  const auto flag = KVTBlockExperimentFlag::initWithBlock([&] {
    ++calls;
    return value;
  });
  struct Case {
    int32_t value;
    bool enabled;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{-1, true}}) {
    value = c.value;
    CHECK(flag->isEnabled() == c.enabled);
    CHECK(flag->flagValue() == c.value);
  }
  CHECK(calls == 8);
  CHECK_FALSE(flag->hasOverride());
  CHECK(flag->conformsToProtocol("KVTBoolExperimentFlag"));
  CHECK(flag->conformsToProtocol("KVTIntExperimentFlag"));
}

TEST_CASE("a block flag without a block is refused at creation") {
  bool refused = false;
  try {
    KVTBlockExperimentFlag::initWithBlock(nullptr);
  } catch (const KVTException& exception) {
    refused = exception.name() == kInvalidArgumentException;
  }
  CHECK(refused);
}
