/*
 * Checks the value semantics that let identifiers be members of a hashed set: the initial state,
 * equality, and a hash that agrees with equality. Identifiers are built through Make, and the
 * equality cases run as a table, each pair compared in both directions.
 */
#include "model/KVTEpochResourcesIdentifier.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

std::shared_ptr<KVTEpochResourcesIdentifier> Make(int32_t epoch, std::optional<std::string> key) {
  auto identifier = KVTEpochResourcesIdentifier::init();
  identifier->setEpoch(epoch);
  identifier->setConsistencyKey(std::move(key));
  return identifier;
}

// An Object of an unrelated class, so that isEqual also meets a non-null pointer that is not an
// identifier.
class OtherObject final : public platform::foundation::Object {};

TEST_CASE("a new identifier has epoch 0 and no key") {
  auto identifier = KVTEpochResourcesIdentifier::init();
  CHECK(identifier->epoch() == 0);
  CHECK_FALSE(identifier->consistencyKey().has_value());
}

TEST_CASE("identifiers are equal by epoch and key, absent keys only equal absent keys") {
  struct Case {
    int32_t epoch_a;
    std::optional<std::string> key_a;
    int32_t epoch_b;
    std::optional<std::string> key_b;
    bool equal;
  };
  const Case cases[] = {
      {7, std::nullopt, 7, std::nullopt, true},
      {7, "K", 7, std::string("K"), true},  // an equal copy of the key
      {7, "K", 8, "K", false},
      {7, "K", 7, std::nullopt, false},
      {7, std::nullopt, 7, "K", false},
      {7, "K", 7, "L", false},
      {7, "", 7, std::nullopt, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.epoch_a);
    CAPTURE(c.epoch_b);
    auto a = Make(c.epoch_a, c.key_a);
    auto b = Make(c.epoch_b, c.key_b);
    CHECK(a->isEqual(b.get()) == c.equal);
    CHECK(b->isEqual(a.get()) == c.equal);
    // Only equal pairs are held to matching hashes; unequal ones may collide, so nothing is asked
    // of them.
    if (c.equal) CHECK(a->hash() == b->hash());
  }
}

TEST_CASE("an identifier equals itself and no object of another class or null") {
  auto a = Make(7, "K");
  OtherObject other;
  CHECK(a->isEqual(a.get()));
  CHECK_FALSE(a->isEqual(&other));
  CHECK_FALSE(a->isEqual(nullptr));
}

TEST_CASE("the hash is the sign-extended epoch XOR the key's hash") {
  CHECK(Make(7, std::nullopt)->hash() == 7);
  // Sign extension turns the 32-bit -1 into 64 one bits; zero extension would leave the upper half
  // clear and fail here.
  CHECK(Make(-1, std::nullopt)->hash() == ~size_t{0});
  CHECK(Make(7, "K")->hash() == (size_t{7} ^ std::hash<std::string>()("K")));
}

}  // namespace
