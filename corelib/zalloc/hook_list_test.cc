/*
 * Exercises HookList with plain function pointers: adding, removing, slot reuse, the end index,
 * bounded traversal and running what was added since a snapshot. Each case builds its own list and
 * shares only the constant hook table. The hooks are instantiations of one template, so a case can
 * tell them apart by address or by the counter they bump.
 */
#include "corelib/zalloc/hook_list.h"

#include <doctest/doctest.h>

#include <vector>

namespace zalloc::zalloc_internal {
namespace {

using Hook = void (*)(int*);

template <int N>
void Tag(int* out) {
  out[N] += 1;
}

const Hook kHooks[] = {Tag<0>, Tag<1>, Tag<2>, Tag<3>, Tag<4>, Tag<5>, Tag<6>, Tag<7>};

std::vector<Hook> Contents(const HookList<Hook>& list) {
  // Left uninitialised: Traverse reports how many elements it filled, and only those reach the
  // vector.
  Hook out[HookList<Hook>::kHookListMaxValues];
  const int n = list.Traverse(out, HookList<Hook>::kHookListMaxValues);
  return std::vector<Hook>(out, out + n);
}

TEST_CASE("a hook list holds seven hooks and reuses freed slots") {
  HookList<Hook> list{};
  CHECK(list.empty());
  CHECK_FALSE(list.Add(nullptr));
  for (int i = 0; i < 7; ++i) CHECK(list.Add(kHooks[i]));
  CHECK_FALSE(list.Add(kHooks[7]));
  CHECK(list.end.load() == 7);

  CHECK(list.Remove(kHooks[2]));
  CHECK_FALSE(list.Remove(kHooks[2]));
  CHECK_FALSE(list.Remove(nullptr));
  CHECK(list.Add(kHooks[7]));  // takes slot 2
  CHECK(Contents(list) == std::vector<Hook>{kHooks[0], kHooks[1], kHooks[7], kHooks[3], kHooks[4],
                                            kHooks[5], kHooks[6]});
}

TEST_CASE("removing hooks lowers the end past trailing free slots only") {
  HookList<Hook> list{};
  for (int i = 0; i < 5; ++i) REQUIRE(list.Add(kHooks[i]));
  CHECK(list.Remove(kHooks[1]));  // a middle hook: end stays
  CHECK(list.end.load() == 5);
  CHECK(list.Remove(kHooks[3]));
  CHECK(list.end.load() == 5);
  CHECK(list.Remove(kHooks[4]));  // the last: end drops past the free slot 3
  CHECK(list.end.load() == 3);
  CHECK(list.Remove(kHooks[2]));  // and past the free slot 1
  CHECK(list.end.load() == 1);
  CHECK(list.Remove(kHooks[0]));
  CHECK(list.empty());
}

TEST_CASE("traversal copies hooks in slot order, at most as many as asked") {
  HookList<Hook> list{};
  for (int i = 0; i < 4; ++i) REQUIRE(list.Add(kHooks[i]));
  // Leaves a hole in slot 1, so a traversal limited to 2 of the 3 remaining hooks must give those
  // in slots 0 and 2.
  REQUIRE(list.Remove(kHooks[1]));
  Hook out[2];
  REQUIRE(list.Traverse(out, 2) == 2);
  CHECK((out[0] == kHooks[0]));
  CHECK((out[1] == kHooks[2]));

  int counts[8] = {};
  // The snapshot names hook 0 alone, so hooks 2 and 3 count as added since and run once each.
  const Hook before[] = {kHooks[0]};
  list.RunAddedSince(before, 1, counts);
  CHECK(counts[0] == 0);
  CHECK(counts[2] == 1);
  CHECK(counts[3] == 1);
}

}  // namespace
}  // namespace zalloc::zalloc_internal
