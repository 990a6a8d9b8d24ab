/*
 * Pins down the value semantics of LabelSource and the way LabelSourceSet stores sources. Equality
 * covers the name and the flag, the hash is computed from both and then cached, and the set
 * resolves hash collisions by probing upward through consecutive keys. MakeWithHashForTesting
 * plants chosen hashes, so that collisions can be forced.
 */
#include "tiles/label_source.h"

#include <doctest/doctest.h>

namespace label_source_test {

using kvtcore::vector::LabelSource;
using kvtcore::vector::LabelSourceSet;

TEST_CASE("a label source set holds equal sources once, in insertion order") {
  LabelSourceSet set;
  auto a = std::make_shared<LabelSource>("overlay:base:0", true);
  set.Add(a);
  set.Add(a);
  // A separate object with an equal name and flag adds nothing, so the set compares by value and
  // not by pointer.
  set.Add(std::make_shared<LabelSource>("overlay:base:0", true));
  auto other_flag = std::make_shared<LabelSource>("overlay:base:0", false);
  set.Add(other_flag);
  set.Add(nullptr);
  REQUIRE(set.size() == 2);
  CHECK(set.sources()[0] == a);
  CHECK(set.sources()[1] == other_flag);
  CHECK(set.Contains(std::make_shared<LabelSource>("overlay:base:0", false)));
  CHECK_FALSE(set.Contains(std::make_shared<LabelSource>("overlay:base:1", false)));
  CHECK_FALSE(set.Contains(nullptr));
  set.Clear();
  CHECK(set.size() == 0);
  CHECK_FALSE(set.Contains(a));
}

TEST_CASE("the hash is the name's hash times 31, XOR the flag, and is cached") {
  const std::string name = "indoor|0x1:0x2";
  // The product is taken in 64 bits and wraps on overflow, so the expected value must use the same
  // width.
  const uint64_t h = static_cast<uint64_t>(std::hash<std::string>()(name)) * 31u;
  CHECK(LabelSource(name, false).HashCode() == h);
  CHECK(LabelSource(name, true).HashCode() == (h ^ 1u));
  // A cached value wins over the computation.
  CHECK(LabelSource::MakeWithHashForTesting(name, false, 7)->HashCode() == 7);
}

TEST_CASE("sources that share a hash probe to consecutive keys and are all found") {
  auto first = LabelSource::MakeWithHashForTesting("a", true, 100);
  auto second = LabelSource::MakeWithHashForTesting("b", true, 100);
  auto third = LabelSource::MakeWithHashForTesting("c", false, 101);
  LabelSourceSet set;
  set.Add(first);
  set.Add(second);
  set.Add(third);
  REQUIRE(set.size() == 3);
  struct Case {
    std::shared_ptr<LabelSource> source;
    uint64_t key;
  };
  // The first source takes 100. The second also hashes to 100, finds it taken and moves to 101.
  // The third hashes to 101, which is now taken, and lands on 102.
  for (const Case& c : {Case{first, 100}, Case{second, 101}, Case{third, 102}}) {
    CAPTURE(c.source->name());
    uint64_t key = 0;
    CHECK(set.Find(c.source, &key));
    CHECK(key == c.key);
  }
  // A stranger on the chain ends at the first free key.
  uint64_t key = 0;
  // The probe passes 100, 101 and 102, and Find writes the key it stopped at even though it
  // returns false.
  CHECK_FALSE(set.Find(LabelSource::MakeWithHashForTesting("d", true, 100), &key));
  CHECK(key == 103);
}

TEST_CASE("a source whose hash is 0 is hashed on every call and still found") {
  // Forcing the cache to 0 leaves it empty: the name's own hash is computed.
  auto source = LabelSource::MakeWithHashForTesting("zero", false, 0);
  CHECK(source->HashCode() == LabelSource("zero", false).HashCode());
  LabelSourceSet set;
  set.Add(source);
  CHECK(set.Contains(std::make_shared<LabelSource>("zero", false)));
}

}  // namespace label_source_test
