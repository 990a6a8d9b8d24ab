// Cache property values to their stored bytes and back: only dates, numbers and strings.

#include "tiles/KVTCachePropertyValueTransformer.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_cache_property_value_test {

using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;

TEST_CASE("dates, numbers and strings survive the round trip; other values are not stored") {
  const KVTCachePropertyValueTransformer transformer;
  const KVTCachePropertyDate date =
      KVTCachePropertyDate(std::chrono::milliseconds(1'734'180'000'123));
  // The integers sit where signedness matters: -1 has no unsigned form, and 1 << 63 is one more
  // than the largest int64_t. 2.5 is exact in binary, so comparing it needs no tolerance.
  const KVTCachePropertyValue kept[] = {date, Value(int64_t{-1}), Value(uint64_t{1} << 63),
                                        Value(2.5), Value(true), Value(std::string("fp-9a"))};
  for (const auto& value : kept) {
    const auto data = transformer.transformedValue(value);
    REQUIRE(data != nullptr);
    const auto back = transformer.reverseTransformedValue(data.get());
    // REQUIRE stops the test here, since the next line dereferences the optional.
    REQUIRE(back.has_value());
    CHECK(*back == value);
  }

  CHECK(transformer.transformedValue(std::nullopt) == nullptr);
  CHECK(transformer.transformedValue(Value(Array{Value(1)})) == nullptr);
  CHECK(transformer.transformedValue(Value(Dictionary{{"a", Value(1)}})) == nullptr);
  // A default-made Value is present but of no allowed kind, unlike nullopt above, which is no
  // value at all.
  CHECK(transformer.transformedValue(Value()) == nullptr);
  CHECK_FALSE(KVTCachePropertyValueTransformer::isAllowedValue(Value(Array{})));
  CHECK(KVTCachePropertyValueTransformer::isAllowedValue(date));
}

TEST_CASE("stored bytes that are not an allowed value read back as none") {
  const KVTCachePropertyValueTransformer transformer;
  CHECK_FALSE(transformer.reverseTransformedValue(nullptr).has_value());
  CHECK_FALSE(transformer.reverseTransformedValue(Data::create(std::string("garbage")).get()).has_value());
  // Archived directly, because the transformer would refuse the array. The bytes are a valid
  // archive of a kind that is not allowed, so this reaches the check made on reading.
  const auto array = platform::foundation::KeyedArchiver::archivedDataWithRootValue(
      Value(Array{Value(1), Value(2)}));
  REQUIRE(array != nullptr);
  CHECK_FALSE(transformer.reverseTransformedValue(array.get()).has_value());
  // A truncated archive of a good value.
  const auto good = transformer.transformedValue(Value(std::string("TileDataVersion")));
  REQUIRE(good != nullptr);
  // The first half of the bytes is genuine, so the reader meets a plausible start and then a
  // missing end, unlike the garbage above.
  const auto cut = Data::create(good->bytes(), good->length() / 2);
  CHECK_FALSE(transformer.reverseTransformedValue(cut.get()).has_value());
}

}  // namespace kvt_cache_property_value_test
