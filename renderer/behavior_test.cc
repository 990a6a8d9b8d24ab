/*
 * Checks the priority order, the block behaviours' constructors and one-shot release, and the base
 * class defaults. No renderer is made: Commit is called directly with null, which works because
 * the blocks here ignore their argument.
 */
#include "renderer/behavior.h"
#include "renderer/block_based_behavior.h"
#include "renderer/fake_renderer_objects_test_util.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <string>

namespace kvtcore::renderer {
namespace {

using KVTx_base::reffed_ptr;
using testing::FakeBehavior;
using testing::Log;
using testing::Make;

TEST_CASE("priorities order behaviours; equal priorities are neither higher") {
  Log log;
  const auto high = Make<FakeBehavior>("high", 3, 0, &log);
  const auto low = Make<FakeBehavior>("low", -3, 0, &log);
  const auto same = Make<FakeBehavior>("same", 3, 0, &log);
  CHECK(Behavior::HasHigherPriority(high, low));
  CHECK_FALSE(Behavior::HasHigherPriority(low, high));
  // The comparison is strict, as a sort needs: equal priorities must give false in both
  // directions.
  CHECK_FALSE(Behavior::HasHigherPriority(high, same));
  CHECK_FALSE(Behavior::HasHigherPriority(same, high));
}

TEST_CASE("block behaviours: defaults of each constructor") {
  auto block = [](EntityRenderer*) { return 7u; };
  struct Case {
    reffed_ptr<ios::BlockBasedBehavior> behavior;
    int32_t priority;
    uint32_t flags;
    bool supports_metal;
  };
  // Flags 3 is unique (1) with one-shot (2), which the two shorter constructors set; the
  // four-argument one takes its flags as given.
  const Case cases[] = {
      {Make<ios::BlockBasedBehavior>("four", 4, 0u, block), 4, 0, false},
      {Make<ios::BlockBasedBehavior>("three", -2, block), -2, 3, true},
      {Make<ios::BlockBasedBehavior>("two", block), 0, 3, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.behavior->name());
    CHECK(c.behavior->priority() == c.priority);
    CHECK(c.behavior->flags() == c.flags);
    CHECK(c.behavior->SupportsMetal() == c.supports_metal);
  }
  // The table is const but the behaviour its pointer refers to is not, so the setter can be
  // called.
  cases[0].behavior->set_supports_metal(true);
  CHECK(cases[0].behavior->SupportsMetal());
}

TEST_CASE("a one-shot block runs once and lets its block go") {
  int runs = 0;
  auto once = Make<ios::BlockBasedBehavior>("once", [&](EntityRenderer*) {
    ++runs;
    return 5u;
  });
  CHECK(once->Commit(nullptr) == 5);
  CHECK_FALSE(once->has_block());
  // The block is gone by now, so this gives 0 and leaves the counter alone.
  CHECK(once->Commit(nullptr) == 0);
  CHECK(runs == 1);
  CHECK(once->StringValue() == "<BlockBasedBehavior: id=\"once\" block=(nil)>");

  auto repeating = Make<ios::BlockBasedBehavior>("again", 0, 0u, [&](EntityRenderer*) {
    ++runs;
    return 1u;
  });
  repeating->Commit(nullptr);
  repeating->Commit(nullptr);
  // One run of the one-shot block plus two of this one, on the same counter.
  CHECK(runs == 3);
  CHECK(repeating->has_block());
  const std::string text = repeating->StringValue();
  // Only the start is compared, because the address differs between runs.
  CHECK(text.rfind("<BlockBasedBehavior: id=\"again\" block=0x", 0) == 0);
}

TEST_CASE("the default behaviour name") {
  // Overrides just the two pure virtual methods, so the checks below see the base class's own
  // values.
  class Plain : public Behavior {
   public:
    RenderUpdateFlags Commit(EntityRenderer*) override { return 0; }
    std::string StringValue() const override { return ""; }
  };
  const auto a = Make<Plain>();
  const auto b = Make<Plain>();
  CHECK(std::string(a->name()) == "kDefaultID");
  // One text for all, so defaults share a name.
  CHECK(a->name() == b->name());
  CHECK(a->priority() == 0);
  CHECK(a->flags() == 0);
  CHECK_FALSE(a->SupportsMetal());
}

}  // namespace
}  // namespace kvtcore::renderer
