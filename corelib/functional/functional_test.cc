/*
 * Checks three callable helpers by their visible effects rather than by their internals. A
 * FunctionRef must reach the caller's own object, an AnyInvocable must carry its state along when
 * moved, and a cleanup must run its action when the enclosing block ends. Counters, a weak_ptr and
 * compile-time assertions are the witnesses, and the test cases share no state.
 */
#include "corelib/functional/any_invocable.h"
#include "corelib/functional/cleanup.h"
#include "corelib/functional/function_ref.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <type_traits>

namespace KVTx_corex {
namespace {

int Twice(int x) {
  return 2 * x;
}

int Apply(FunctionRef<int(int)> f, int x) {
  return f(x);
}

TEST_CASE("a function reference calls its callable in place") {
  int calls = 0;
  auto counter = [&calls](int x) {
    ++calls;
    return x + calls;
  };
  CHECK(Apply(counter, 10) == 11);
  CHECK(Apply(counter, 10) == 12);  // the same object, not a copy
  CHECK(calls == 2);
  CHECK(Apply(Twice, 4) == 8);
  // The argument goes from int to long on its way in, so the signature need only be convertible.
  // The temporary lambda lives until the full expression ends, which covers the call inside Apply.
  CHECK(Apply([](long x) { return static_cast<int>(x) - 1; }, 4) == 3);
}

TEST_CASE("an owning callable takes move-only state and moves, never copies") {
  static_assert(!std::is_copy_constructible_v<AnyInvocable<int()>>);
  auto owned = std::make_unique<int>(7);
  AnyInvocable<int()> f = [p = std::move(owned)]() mutable { return ++*p; };
  REQUIRE(f);
  CHECK(f() == 8);
  AnyInvocable<int()> g = std::move(f);
  CHECK_FALSE(f);  // NOLINT(bugprone-use-after-move): moved from is empty
  // The integer went 7, 8, 9 across both wrappers, so the move carried the state along.
  CHECK(g() == 9);

  AnyInvocable<std::string(const std::string&) const> greet = [](const std::string& s) {
    return "hello " + s;
  };
  const auto& const_greet = greet;
  CHECK(const_greet("map") == "hello map");
  // The const form refuses a callable that must change to be called.
  static_assert(!std::is_constructible_v<AnyInvocable<int() const>,
                                         decltype([n = 0]() mutable { return ++n; })>);
  int (*null_function)() = nullptr;
  CHECK_FALSE(AnyInvocable<int()>(null_function));
  CHECK_FALSE(AnyInvocable<int()>(nullptr));
}

TEST_CASE("a cleanup runs once at the end of its owner's scope unless cancelled") {
  struct Case {
    bool cancel;
    bool move;
    int runs;
  };
  const Case cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 1}, {true, true, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.cancel);
    CAPTURE(c.move);
    int runs = 0;
    {
      auto first = MakeCleanup([&runs] { ++runs; });
      if (c.move) {
        auto second = std::move(first);
        CHECK(runs == 0);  // the move hands the action over without running it
        // After the move only `second` holds the action, so the cancel must go there.
        if (c.cancel) std::move(second).Cancel();
      } else if (c.cancel) {
        std::move(first).Cancel();
      }
    }
    // Checked outside the inner block, because the action runs when that block's objects are
    // destroyed.
    CHECK(runs == c.runs);
  }
  // The action may own move-only state; it is destroyed with the cleanup.
  auto owned = std::make_shared<int>(0);
  // The weak_ptr does not own the integer, so it expires as soon as the action holding the last
  // shared_ptr is destroyed.
  std::weak_ptr<int> watch = owned;
  {
    auto cleanup = MakeCleanup([p = std::move(owned)] { ++*p; });
    CHECK_FALSE(watch.expired());
  }
  CHECK(watch.expired());
}

}  // namespace
}  // namespace KVTx_corex
