/*
 * Exercises the type-erased holder and the two classes built on it, the callable and the result
 * holder. Instances counted through a shared int show whether moves between holders destroy the
 * right object at the right time. The later cases check that the callable forwards its call or
 * throws when empty, and that the result holder derives a status from the stored type.
 */
#include "vizeduv/core/async/invocable.h"
#include "vizeduv/core/async/result_holder.h"
#include "vizeduv/core/async/sized_type_erased.h"

#include <doctest/doctest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace KVTx_imp {
namespace {

// Counts live instances, so that leaks and double destruction show.
struct Tracked {
  explicit Tracked(int* live, int value = 0) : live(live), value(value) { ++*live; }
  // A move also counts up, so the count returns to its old value only once the holder has
  // destroyed the source.
  Tracked(Tracked&& other) noexcept : live(other.live), value(other.value) { ++*live; }
  ~Tracked() { --*live; }
  int* live;
  int value;
};

// At 64 bytes of array plus a pointer it exceeds 16 bytes. Its move is noexcept, so size alone
// sends it to the heap.
struct Big {
  std::array<char, 64> bytes{};
  int* live;
  explicit Big(int* l) : live(l) { ++*live; }
  Big(Big&& other) noexcept : bytes(other.bytes), live(other.live) { ++*live; }
  ~Big() { --*live; }
};

using Holder16 = SizedTypeErased<16, 8>;

TEST_CASE("objects that fit live in place, others on the heap, and each is destroyed once") {
  static_assert(Holder16::kStoredInPlace<Tracked>);
  static_assert(!Holder16::kStoredInPlace<Big>);
  static_assert(Holder16::kStoredInPlace<int64_t>);
  int live = 0;
  {
    Holder16 a;
    CHECK(a.empty());
    a.Emplace<Tracked>(&live, 7);
    CHECK_FALSE(a.empty());
    CHECK(live == 1);
    Holder16 b(std::move(a));
    CHECK(a.empty());
    CHECK(live == 1);  // moved in place: the source object was destroyed
    CHECK(b.Get<Tracked>()->value == 7);

    Holder16 c;
    Big& big = c.Emplace<Big>(&live);
    CHECK(live == 2);
    Big* address = &big;
    Holder16 d;
    d = std::move(c);
    CHECK(d.Get<Big>() == address);  // a heap object moves by pointer
    CHECK(live == 2);
    // Assignment resets d first, taking live from 2 to 1. The Tracked move then adds one and
    // removes one.
    d = std::move(b);  // the Big is destroyed, the Tracked moves in
    CHECK(live == 1);
    CHECK(d.Get<Tracked>()->value == 7);
  }
  CHECK(live == 0);
}

TEST_CASE("trivially copyable objects move as bytes") {
  Holder16 a;
  // Four 4-byte integers fill the 16 bytes exactly, so a move that copied less would lose the last
  // ones.
  a.Emplace<std::array<int32_t, 4>>(std::array<int32_t, 4>{1, 2, 3, 4});
  Holder16 b(std::move(a));
  CHECK(*b.Get<std::array<int32_t, 4>>() == std::array<int32_t, 4>{1, 2, 3, 4});
  CHECK(a.empty());
}

TEST_CASE("invocables call what they hold and throw when empty") {
  int calls = 0;
  Invocable<int(int)> add([&calls](int x) {
    ++calls;
    return x + 1;
  });
  CHECK(add(2) == 3);
  Invocable<int(int)> moved(std::move(add));
  CHECK(moved(5) == 6);
  CHECK(calls == 2);
  CHECK_FALSE(static_cast<bool>(add));
  CHECK_THROWS_AS(add(1), std::bad_function_call);

  std::function<void()> empty_function;
  // The wrapper itself is not empty, since its invoker is set. The exception comes from calling
  // the empty std::function inside it.
  Invocable<void()> wrapped(empty_function);
  CHECK_THROWS_AS(wrapped(), std::bad_function_call);

  // A large capture goes to the heap and still works.
  std::string long_text(100, 'x');
  Invocable<size_t()> big([long_text] { return long_text.size(); });  // 24 bytes: on the heap
  Invocable<size_t()> big_moved(std::move(big));
  CHECK(big_moved() == 100);
}

TEST_CASE("result holders report the status of what they hold") {
  using KVTx_corex::Status;
  using KVTx_corex::StatusOr;
  const internal::ResultHolder status = internal::ToResultHolder(KVTx_corex::NotFoundError("x"));
  CHECK(status.status() == KVTx_corex::NotFoundError("x"));
  CHECK(status.Get<Status>().message() == "x");
  const auto value = internal::ResultHolder::Make<StatusOr<std::string>>(std::string(40, 'v'));
  CHECK(value.status().ok());
  CHECK(value.Get<StatusOr<std::string>>()->size() == 40);
  // An int matches neither specialization of StatusOfResult, so the primary template answers OK.
  const auto plain = internal::ResultHolder::Make<int>(3);
  CHECK(plain.status().ok());
  CHECK(internal::ResultHolder().empty());
}

}  // namespace
}  // namespace KVTx_imp
