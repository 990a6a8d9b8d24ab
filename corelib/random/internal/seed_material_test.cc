/*
 * Tests the seed sources, the mixing function, the salt's order of preference and the seeding
 * exception. The readers are called directly in this process, with environment variables set just
 * before use. The salt cases each start a child through SaltInChild and compare the text it
 * prints, because the salt cannot be recomputed within one process.
 */
#include "corelib/random/internal/seed_material.h"
#include "corelib/random/seed_gen_exception.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace random_internal {
namespace {

TEST_CASE("operating-system entropy fills the words") {
  std::vector<uint32_t> a(16), b(16);
  CHECK(ReadSeedMaterialFromOSEntropy(a));
  CHECK(ReadSeedMaterialFromOSEntropy(b));
  // Two equal draws of 512 random bits are too unlikely to matter.
  CHECK(a != b);
  CHECK(ReadSeedMaterialFromOSEntropy(std::span<uint32_t>(a.data(), 0)));
  CHECK_FALSE(ReadSeedMaterialFromOSEntropy(std::span<uint32_t>()));
}

TEST_CASE("seed words from an environment variable in web-safe Base64") {
  // The leading 7 shows that words are appended and that failed reads leave the vector alone.
  std::vector<uint32_t> words = {7};
  CHECK_FALSE(ReadSeedMaterialFromEnv("KVT_TEST_SEED_UNSET_VARIABLE", &words));
  CHECK_FALSE(ReadSeedMaterialFromEnv("", &words));
  CHECK_FALSE(ReadSeedMaterialFromEnv("PATH", nullptr));
  setenv("KVT_TEST_SEED_BAD", "!!!", 1);
  CHECK_FALSE(ReadSeedMaterialFromEnv("KVT_TEST_SEED_BAD", &words));
  setenv("KVT_TEST_SEED_FIVE", "AQIDBAU", 1);  // the bytes 1, 2, 3, 4, 5
  CHECK(ReadSeedMaterialFromEnv("KVT_TEST_SEED_FIVE", &words));
  // Five bytes make two little-endian words, the second padded with zeros.
  CHECK(words == std::vector<uint32_t>{7, 0x04030201u, 0x00000005u});
  setenv("KVT_TEST_SEED_EMPTY", "", 1);
  CHECK(ReadSeedMaterialFromEnv("KVT_TEST_SEED_EMPTY", &words));
  // An empty value decodes successfully to no bytes, so the call returns true and adds nothing.
  CHECK(words.size() == 3);
}

TEST_CASE("mixing folds every sequence word into every seed word") {
  const uint32_t sequence[] = {1, 2, 3};
  uint32_t seed[] = {0, 0xdeadbeef};
  MixIntoSeedMaterial(sequence, seed);
  CHECK(seed[0] == 0x85efd635u);
  CHECK(seed[1] == 0xbac3fc60u);
  uint32_t untouched[] = {5};
  MixIntoSeedMaterial(std::span<const uint32_t>(), untouched);
  CHECK(untouched[0] == 5);
}

// Holds only where the build reports -1 as its changelist.
TEST_CASE("the build without a changelist offers no build seed") {
  std::vector<uint32_t> words;
  CHECK_FALSE(ReadSeedMaterialFromBuildData(&words));
  CHECK(words.empty());
}

// The salt is computed once per process, so each setting is tried in a child.
std::string SaltInChild(const char* override_value) {
  const kvt_testing::ChildResult r = kvt_testing::RunInChild([override_value] {
    if (override_value != nullptr) setenv("COREX_RANDOM_SALT_OVERRIDE", override_value, 1);
    const std::optional<uint32_t> salt = GetSaltMaterial();
    std::printf("%s", salt.has_value() ? std::to_string(*salt).c_str() : "none");
    // Output to a pipe or file is buffered, so it is flushed here rather than left to the way the
    // child ends.
    std::fflush(stdout);
  });
  REQUIRE(r.exited);
  REQUIRE(r.exit_code == 0);
  return r.out;
}

TEST_CASE("the salt override is used when it decodes to at least one word") {
  CHECK(SaltInChild("AQIDBA") == std::to_string(0x04030201u));
  // Six bytes decode to two words, and only the first becomes the salt.
  CHECK(SaltInChild("AQIDBAUG") == std::to_string(0x04030201u));
  // Overrides that do not decode, or decode to nothing, fall back to fresh entropy.
  for (const char* ignored : {"!!!", ""}) {
    // Two children can differ only if the salt comes from entropy; a build number would give both
    // the same value. Random salts coincide about once in 2^32 runs.
    const std::string a = SaltInChild(ignored);
    const std::string b = SaltInChild(ignored);
    CHECK(a != "none");
    CHECK(a != b);
  }
}

TEST_CASE("the seed exception names the failure") {
  CHECK_THROWS_WITH_AS(ThrowSeedGenException(), "Failed generating seed-material for URBG.",
                       SeedGenException);
}

}  // namespace
}  // namespace random_internal
}  // namespace KVTx_corex
