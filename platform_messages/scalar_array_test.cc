/*
 * Exercises the typed scalar arrays and the object array through their public calls, from block
 * growth and index checks to enum validation and autocreator reports. Misuse runs through Reason,
 * which hands back the exception's text, so a case can compare the message and then check what the
 * array still holds. RecordingAutocreator takes the place of a message and collects the arrays
 * that report to it. Each case builds its own arrays, so no state passes between cases.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "platform_messages/zrc_string.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Records what its containers report.
struct RecordingAutocreator final : ZRCAutocreator {
  // Notes the pointer without cutting the array's link, so an array that adds twice is listed
  // twice.
  void ZRCAutocreatedArrayModified(ZRCObject* array) override { arrays.push_back(array); }
  void ZRCAutocreatedDictionaryModified(ZRCObject*) override {}
  std::vector<ZRCObject*> arrays;
};

// Checks the exception's name and returns its reason. When nothing is raised, the fallback text
// matches no expected message, so the caller's comparison fails.
std::string Reason(const std::function<void()>& misuse, const char* name) {
  try {
    misuse();
  } catch (const KVTException& e) {
    CHECK(e.name() == name);
    return e.reason();
  }
  return "(nothing raised)";
}

TEST_CASE("arrays grow in chunks of 16 and shrink back with 32 of slack") {
  auto array = KVTx_ZRCInt32Array::array();
  std::vector<std::pair<int, uint64_t>> grew;
  for (int i = 1; i <= 50; ++i) {
    const uint64_t before = array->capacity();
    array->addValue(i);
    if (array->capacity() != before) grew.emplace_back(i, array->capacity());
  }
  // The block grows only when the needed count passes the capacity: 16 values fit the first block,
  // and the 17th needs 17, rounded down to 16, plus 16, which is 32.
  CHECK(grew == std::vector<std::pair<int, uint64_t>>{{1, 16}, {17, 32}, {33, 48}, {49, 64}});
  std::vector<std::pair<uint64_t, uint64_t>> shrank;
  while (array->count() > 0) {
    const uint64_t before = array->capacity();
    array->removeValueAtIndex(0);
    if (array->capacity() != before) shrank.emplace_back(array->count(), array->capacity());
  }
  // The block holds 64 at first. With 32 values left the slack is 32 and it stays; with 31 left
  // the slack is 33 and it becomes 16 + 16 = 32. After that the slack cannot pass 32, so no second
  // entry follows.
  CHECK(shrank == std::vector<std::pair<uint64_t, uint64_t>>{{31, 32}});

  const struct {
    uint64_t capacity;
    uint64_t afterRemoveAll;
  } removeAll[] = {{48, 16}, {32, 32}, {0, 0}};
  for (const auto& c : removeAll) {
    auto sized = KVTx_ZRCDoubleArray::arrayWithCapacity(c.capacity);
    sized->addValue(1.0);
    sized->removeAll();
    CHECK(sized->count() == 0);
    // A capacity of 0 requests no block, so the single value brings the usual 16 and removeAll
    // keeps them.
    CHECK(sized->capacity() == (c.capacity == 0 ? 16 : c.afterRemoveAll));
  }
}

TEST_CASE("every index is checked against the count, inserts against count + 1") {
  const int32_t values[] = {10, 20, 30};
  auto array = KVTx_ZRCInt32Array::initWithValues(values, 3);
  CHECK(array->capacity() == 3);
  // An insertion may name the position just past the end, so its bound is 3 + 1 = 4 and index 4 is
  // the first one refused.
  CHECK(Reason([&] { array->insertValue(99, 4); }, kRangeException) ==
        "Index (4) beyond bounds (4)");
  CHECK(Reason([&] { array->valueAtIndex(3); }, kRangeException) == "Index (3) beyond bounds (3)");
  CHECK(Reason([&] { array->replaceValueAtIndex(3, 1); }, kRangeException) ==
        "Index (3) beyond bounds (3)");
  CHECK(Reason([&] { array->removeValueAtIndex(5); }, kRangeException) ==
        "Index (5) beyond bounds (3)");
  CHECK(Reason([&] { array->exchangeValueAtIndex(7, 9); }, kRangeException) ==
        "Index (7) beyond bounds (3)");
  CHECK(array->count() == 3);
  array->insertValue(40, 3);  // at the count: appends
  array->insertValue(5, 0);
  array->exchangeValueAtIndex(1, 4);
  array->replaceValueAtIndex(2, 21);
  std::vector<int32_t> seen;
  array->enumerateValuesWithBlock([&](int32_t v, uint64_t, bool*) { seen.push_back(v); });
  // The steps give {10, 20, 30, 40}, {5, 10, 20, 30, 40}, {5, 40, 20, 30, 10} and, with 21 at
  // index 2, this result.
  CHECK(seen == std::vector<int32_t>{5, 40, 21, 30, 10});
  seen.clear();
  array->enumerateValuesWithOptions(ZRCEnumerationReverse, [&](int32_t v, uint64_t i, bool* stop) {
    seen.push_back(v);
    *stop = i == 3;
  });
  // The walk delivers 10 at index 4, then 30 at index 3, where stop is set; the value that sets it
  // is still seen.
  CHECK(seen == std::vector<int32_t>{10, 30});
}

TEST_CASE("an array appending its own values gets each of them twice") {
  // In the object's own storage, just filling a block, and in a block that must grow.
  for (const int32_t count : {3, 16, 40}) {
    CAPTURE(count);
    std::vector<int32_t> twice;
    for (int32_t i = 0; i < count; ++i) twice.push_back(i * 7);
    twice.insert(twice.end(), twice.begin(), twice.end());
    std::vector<int32_t> seen;
    auto collect = [&](int32_t v, uint64_t, bool*) { seen.push_back(v); };

    // The first half of `twice` goes in at a capacity of exactly `count`, so the append must grow
    // the block it reads from: 16 values need 32 and get 48.
    auto array = KVTx_ZRCInt32Array::initWithValues(twice.data(), static_cast<uint64_t>(count));
    array->addValuesFromArray(*array);
    array->enumerateValuesWithBlock(collect);
    CHECK(seen == twice);

    seen.clear();
    auto values = KVTx_ZRCInt32Array::initWithValues(twice.data(), static_cast<uint64_t>(count));
    // The source is a bare pointer taken before the block grows, so the append must not read
    // through it once the old block is gone.
    values->addValues(values->data(), values->count());
    values->enumerateValuesWithBlock(collect);
    CHECK(seen == twice);

    seen.clear();
    auto raw = KVTx_ZRCEnumArray::initWithValidationFunctionRawValues(nullptr, twice.data(),
                                                                      static_cast<uint64_t>(count));
    raw->addRawValuesFromArray(*raw);
    raw->enumerateRawValuesWithBlock(collect);
    CHECK(seen == twice);
  }
}

TEST_CASE("enum arrays keep raw values and report rejected ones as the marker") {
  auto array =
      KVTx_ZRCEnumArray::arrayWithValidationFunction([](int32_t v) { return v == 0 || v == 1; });
  array->addValue(1);
  array->addRawValue(7);
  // 7 is stored as given, but the function accepts only 0 and 1, so the validated read answers
  // with the marker, pinned here by its number.
  CHECK(array->valueAtIndex(1) == -72499473);
  CHECK(array->rawValueAtIndex(1) == 7);
  std::vector<int32_t> validated, raw;
  array->enumerateValuesWithBlock([&](int32_t v, uint64_t, bool*) { validated.push_back(v); });
  array->enumerateRawValuesWithBlock([&](int32_t v, uint64_t, bool*) { raw.push_back(v); });
  CHECK(validated == std::vector<int32_t>{1, kZRCUnrecognizedEnumeratorValue});
  CHECK(raw == std::vector<int32_t>{1, 7});

  // 0 alone would be accepted, yet it must not go in: the whole run is validated first, so the
  // count is still 2 afterwards.
  const int32_t mixed[] = {0, 7};
  CHECK(Reason([&] { array->addValues(mixed, 2); }, kInvalidArgumentException) ==
        "KVTx_ZRCEnumArray: Attempt to set an unknown enum value (7)");
  CHECK(Reason([&] { array->insertValue(7, 0); }, kInvalidArgumentException) ==
        "KVTx_ZRCEnumArray: Attempt to set an unknown enum value (7)");
  // Both the index and the value are wrong here; the index is checked first.
  CHECK(Reason([&] { array->replaceValueAtIndex(9, 7); }, kRangeException) ==
        "Index (9) beyond bounds (2)");
  CHECK(array->count() == 2);
  array->replaceValueAtIndexWithRawValue(0, 8);
  CHECK(array->rawValueAtIndex(0) == 8);

  auto copy = array->copy();
  const bool sameFunction = copy->validationFunc() == array->validationFunc();
  CHECK(sameFunction);
  CHECK(copy->isEqual(*array));

  auto unvalidated = KVTx_ZRCEnumArray::array();
  unvalidated->addValue(123456);
  CHECK(unvalidated->valueAtIndex(0) == 123456);
  CHECK_THROWS_AS(unvalidated->addValue(kZRCUnrecognizedEnumeratorValue), KVTException);
  CHECK(ArrayDefault_IsValidValue(-1));
}

TEST_CASE("arrays compare their elements bytewise and hash to their count") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::vector<float> a, b;
    bool equal;
  } cases[] = {
      {{nan}, {nan}, true},          {{0.0f}, {-0.0f}, false}, {{1.0f, 2.0f}, {1.0f, 2.0f}, true},
      {{1.0f}, {1.0f, 2.0f}, false}, {{}, {}, true},
  };
  for (const auto& c : cases) {
    auto a = KVTx_ZRCFloatArray::initWithValues(c.a.data(), c.a.size());
    auto b = KVTx_ZRCFloatArray::initWithValues(c.b.data(), c.b.size());
    // A float NaN is unequal to itself and 0.0f equals -0.0f, so those rows would come out the
    // other way with an elementwise ==.
    CHECK(a->isEqual(*b) == c.equal);
    CHECK(a->hash() == c.a.size());
  }
  const double one = 1.0;
  const float oneF = 1.0f;
  CHECK_FALSE(KVTx_ZRCDoubleArray::initWithValues(&one, 1)->isEqual(
      *KVTx_ZRCFloatArray::initWithValues(&oneF, 1)));
}

TEST_CASE("descriptions list the values in the class's format") {
  const int32_t values[] = {1, 2};
  auto ints = KVTx_ZRCInt32Array::initWithValues(values, 2);
  const std::string text = ints->description();
  CHECK(text.starts_with("<KVTx_ZRCInt32Array 0x"));
  CHECK(text.ends_with("> { 1, 2 }"));
  CHECK(KVTx_ZRCBoolArray::array()->description().ends_with("> {  }"));
  CHECK(KVTx_ZRCDoubleArray::arrayWithValue(0.5)->description().ends_with("> { 0.500000 }"));
  // The largest value proves the format unsigned; a signed one would print -1.
  CHECK(KVTx_ZRCUInt64Array::arrayWithValue(UINT64_MAX)
            ->description()
            .ends_with("> { 18446744073709551615 }"));
}

TEST_CASE("a block that cannot be had leaves the array empty and raises") {
  auto array = KVTx_ZRCInt64Array::arrayWithValue(5);
  // 2^61 elements of 8 bytes make 2^64 bytes, which wraps to 0 in 64 bits, so a plain product
  // would not show how large the request is.
  const std::string reason =
      Reason([&] { array->internalResizeToCapacity(uint64_t{1} << 61); }, kOutOfMemoryException);
  CHECK(reason.starts_with("Failed to allocate "));
  CHECK(array->count() == 0);
  CHECK(array->capacity() == 0);
  array->addValue(6);
  CHECK(array->valueAtIndex(0) == 6);
}

TEST_CASE("only additions that add something tell the autocreator") {
  RecordingAutocreator creator;
  auto array = KVTx_ZRCUInt32Array::array();
  array->setAutocreator(&creator);
  // A null source adds nothing even with a count of 3, nor does a count of 0 with a real source.
  array->addValues(nullptr, 3);
  const uint32_t none[] = {1};
  array->addValues(none, 0);
  CHECK(creator.arrays.empty());
  array->addValue(1);
  array->insertValue(2, 0);
  array->replaceValueAtIndex(0, 3);
  array->removeValueAtIndex(0);
  // The two entries come from addValue and insertValue; replacing and removing report nothing.
  CHECK(creator.arrays == std::vector<ZRCObject*>{array.get(), array.get()});
  // A copy is free of the link.
  array->copy()->addValue(4);
  CHECK(creator.arrays.size() == 2);
}

TEST_CASE("an object array without its store reads as empty until the first addition") {
  RecordingAutocreator creator;
  auto array = ZRCObjectArray::autocreatedArray(&creator);
  CHECK(array->count() == 0);
  // Without a store, index 5 reads as null instead of raising, and the removal and replacement
  // below change nothing.
  CHECK(array->objectAtIndex(5) == nullptr);
  array->removeObjectAtIndex(0);
  array->replaceObjectAtIndex(0, ZRCString::create("x"));
  CHECK(array->copy()->count() == 0);
  CHECK(creator.arrays.empty());

  array->addObject(ZRCString::create("a"));
  array->insertObject(ZRCString::create("b"), 0);
  CHECK(creator.arrays == std::vector<ZRCObject*>{array.get(), array.get()});
  CHECK(array->objectAtIndexAs<ZRCString>(0)->view() == "b");
  CHECK(Reason([&] { array->objectAtIndex(2); }, kRangeException) == "Index (2) beyond bounds (2)");
  CHECK_THROWS_AS(array->addObject(nullptr), KVTException);

  auto copy = array->copy();
  CHECK(copy->autocreator() == nullptr);
  CHECK(copy->isEqual(*array));
  // The argument is a new string object, so the match is by value, not by address. The copy keeps
  // both of its entries.
  array->removeObject(*ZRCString::create("a"));
  CHECK(array->count() == 1);
  CHECK_FALSE(copy->isEqual(*array));
  CHECK(copy->description() == "(b, a)");
}

}  // namespace
