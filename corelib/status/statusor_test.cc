#include "corelib/status/statusor.h"
#include "corelib/strings/cord.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

constexpr char kInvalidCtorArg[] =
    "An OK status is not a valid constructor argument to StatusOr<T>";

StatusOr<int> Half(int n) {
  if (n % 2 != 0) return InvalidArgumentError("odd");
  return n / 2;
}

TEST_CASE("holds either a value or an error") {
  const StatusOr<int> half = Half(8);
  REQUIRE(half.ok());
  CHECK(*half == 4);
  CHECK(half.value() == 4);
  CHECK(half.status().ok());

  const StatusOr<int> odd = Half(3);
  CHECK_FALSE(odd.ok());
  CHECK(IsInvalidArgument(odd.status()));
  CHECK(odd.value_or(-1) == -1);

  const StatusOr<std::string> unset;
  CHECK(unset.status().code() == StatusCode::kUnknown);

  SUBCASE("move-only values move in and out") {
    StatusOr<std::unique_ptr<int>> owner = std::make_unique<int>(7);
    std::unique_ptr<int> taken = std::move(owner).value();
    CHECK(*taken == 7);
    StatusOr<std::unique_ptr<int>> moved_to = std::move(owner);
    CHECK(moved_to.ok());
  }
  SUBCASE("a value of a convertible type converts") {
    struct Base {
      virtual ~Base() = default;
    };
    struct Derived : Base {};
    StatusOr<std::unique_ptr<Derived>> derived = std::make_unique<Derived>();
    StatusOr<std::unique_ptr<Base>> base = std::move(derived);
    CHECK(base.ok());
    StatusOr<std::unique_ptr<Base>> error = StatusOr<std::unique_ptr<Derived>>(NotFoundError("x"));
    CHECK(IsNotFound(error.status()));
  }
  SUBCASE("assignment switches between value and error") {
    StatusOr<std::string> text = std::string("tile");
    text = DataLossError("truncated");
    CHECK(IsDataLoss(text.status()));
    text = std::string("again");
    CHECK(*text == "again");
    text.emplace(3, 'x');
    CHECK(*text == "xxx");
    CHECK(text->size() == 3);
  }
}

TEST_CASE("an OK status given as an error becomes INTERNAL") {
  const StatusOr<int> from_ok = OkStatus();
  CHECK(from_ok.status().code() == StatusCode::kInternal);
  CHECK(from_ok.status().message() == kInvalidCtorArg);

  StatusOr<int> assigned = 5;
  assigned = Status();
  CHECK_FALSE(assigned.ok());
  CHECK(assigned.status().message() == kInvalidCtorArg);
}

TEST_CASE("value() of an error throws the access exception with the error's text") {
  StatusOr<int> error = InternalError("m");
  try {
    error.value();
    FAIL("no exception");
  } catch (const BadStatusOrAccess& e) {
    CHECK(std::string(e.what()) == "Bad StatusOr access: INTERNAL: m");
    CHECK(e.status() == InternalError("m"));
  }

  SUBCASE("payloads are shown, source locations are not") {
    Status status = NotFoundError("gone", SourceLocation(3, "tile.cc"));
    status.SetPayload("type.test/p", Cord("v"));
    const BadStatusOrAccess e(status);
    CHECK(std::string(e.what()) == "Bad StatusOr access: NOT_FOUND: gone [type.test/p='v']");
  }
  SUBCASE("an OK status reads as OK") {
    const BadStatusOrAccess e{Status()};
    CHECK(std::string(e.what()) == "Bad StatusOr access: OK");
  }
  SUBCASE("assignment builds the source's text first and takes it over") {
    const BadStatusOrAccess source(AbortedError("a"));
    BadStatusOrAccess target(CancelledError("c"));
    target = source;
    CHECK(std::string(target.what()) == "Bad StatusOr access: ABORTED: a");
    CHECK(std::string(source.what()) == "Bad StatusOr access: ABORTED: a");

    BadStatusOrAccess moved_from(UnknownError("u"));
    BadStatusOrAccess moved_to(CancelledError("c"));
    CHECK(std::string(moved_to.what()) == "Bad StatusOr access: CANCELLED: c");
    moved_to = std::move(moved_from);
    CHECK(std::string(moved_to.what()) == "Bad StatusOr access: UNKNOWN: u");
    CHECK(moved_from.status().message() == Status::kMovedFromString);  // NOLINT
    CHECK(std::string(moved_from.what()).empty());                     // NOLINT
  }
  SUBCASE("copies build their own text") {
    const BadStatusOrAccess original(DataLossError("d"));
    const BadStatusOrAccess copy(original);
    CHECK(std::string(copy.what()) == "Bad StatusOr access: DATA_LOSS: d");
  }
  SUBCASE("many threads may ask for the text at once") {
    const BadStatusOrAccess shared(UnavailableError("busy"));
    std::vector<std::thread> threads;
    std::vector<std::string> texts(4);
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { texts[i] = shared.what(); });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& text : texts) CHECK(text == "Bad StatusOr access: UNAVAILABLE: busy");
  }
}

TEST_CASE("a value whose construction throws leaves an error behind") {
  struct Fragile {
    explicit Fragile(int n) {
      if (n < 0) throw std::invalid_argument("negative");
    }
  };
  StatusOr<Fragile> fragile = NotFoundError("none yet");
  CHECK_THROWS_AS(fragile.emplace(-1), std::invalid_argument);
  CHECK_FALSE(fragile.ok());
  CHECK_THROWS_AS(static_cast<void>(StatusOr<Fragile>(std::in_place, -1)), std::invalid_argument);
}

TEST_CASE("dereferencing an error ends the process with the error's text") {
  const StatusOr<int> error = NotFoundError("no tile");
  KVT_CHECK_DEATH(static_cast<void>(*error),
                  "Attempting to fetch value instead of handling error NOT_FOUND: no tile");
  const StatusOr<std::string> text_error = AbortedError("stop");
  KVT_CHECK_DEATH(static_cast<void>(text_error->size()),
                  "Attempting to fetch value instead of handling error ABORTED: stop");
}

}  // namespace
}  // namespace KVTx_corex
