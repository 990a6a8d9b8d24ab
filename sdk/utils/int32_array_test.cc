/*
 * Exercises the int32 arrays from creation through growth, shrinking, failure, copying and
 * archiving, and ends with conversions from the message runtime's typed arrays. Two helpers turn
 * results into plain values, so a check compares a whole array or a whole exception text at once.
 * The test cases share no arrays. Within a case the steps often build on each other, so reordering
 * them changes the capacities and values expected later.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/scalar_array.h"
#include "sdk/utils/int32_array.h"
#include "sdk/utils/typed_array_transforms.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;

// Copies the values out, so the result stays as it was when the array changes later. An array that
// never used storage has a null buffer and count 0; null plus 0 is valid in C++ and gives an empty
// vector.
std::vector<int32_t> Values(const KVTInt32Array& array) {
  return std::vector<int32_t>(array.buffer(), array.buffer() + array.count());
}

// The exception's name and reason, or "" when `f` does not throw.
template <typename F>
std::string Thrown(F&& f) {
  // Only KVTException is turned into text; anything else escapes and fails the test case.
  try {
    f();
  } catch (const KVTException& e) {
    return e.name() + ": " + e.reason();
  }
  return "";
}

TEST_CASE("values stay inline up to four, then move to a block of twice the count") {
  auto array = KVTMutableInt32Array::init();
  for (int32_t v = 1; v <= 4; ++v) array->appendInt32(v);
  uint64_t capacity = 0;
  CHECK(array->buffer() == array->internalBuffer(&capacity));
  CHECK(capacity == 4);
  CHECK(array->bufferCapacity() == 4);

  // The fifth value no longer fits in the object, so the block is sized for 2 x 5 = 10 values.
  array->appendInt32(5);
  CHECK(array->buffer() != array->internalBuffer(nullptr));
  CHECK(array->bufferCapacity() == 10);
  CHECK(Values(*array) == std::vector<int32_t>{1, 2, 3, 4, 5});
  // Four values fit inside the object again, so they are expected back inline although 4 of 10 is
  // still more than a quarter.
  CHECK(array->popInt32() == 5);
  CHECK(Values(*array) == std::vector<int32_t>{1, 2, 3, 4});
  CHECK(array->buffer() == array->internalBuffer(nullptr));
}

TEST_CASE("shrinking keeps the block while a quarter is in use") {
  auto array = KVTMutableInt32Array::arrayWithCount(50);
  REQUIRE(array->bufferCapacity() == 100);
  for (uint64_t i = 0; i < 50; ++i) array->setInt32(static_cast<int32_t>(i), i);
  const int32_t* block = array->buffer();

  // A quarter of 100 is 25: 30 values keep the block and its address, 20 move to a new one of 2 x
  // 20 = 40, and 3 go back inline, where the capacity is 4.
  array->setCount(30);
  CHECK(array->bufferCapacity() == 100);
  CHECK(array->buffer() == block);
  array->setCount(20);
  CHECK(array->bufferCapacity() == 40);
  CHECK(array->int32AtIndex(19) == 19);
  array->setCount(3);
  CHECK(array->bufferCapacity() == 4);
  CHECK(Values(*array) == std::vector<int32_t>{0, 1, 2});
  // Growing again shows zeros, not what the memory held.
  array->setCount(6);
  CHECK(Values(*array) == std::vector<int32_t>{0, 1, 2, 0, 0, 0});
}

TEST_CASE("out-of-range access and impossible sizes throw and touch nothing outside") {
  auto empty = KVTMutableInt32Array::init();
  auto three = KVTMutableInt32Array::arrayWithCountValue(3, 7);
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* thrown;
  };
  // The second number is count - 1, so an empty array wraps round to 4294967295 when printed in 32
  // bits. A range is reported by its last index: 1 + 3 - 1 = 3. In the wrapping row 2 + UINT64_MAX
  // - 1 comes to 0 in 64 bits, which would look valid if only the sum were checked, so that row
  // must still throw.
  const Case cases[] = {
      {"index 3 of 3", [&] { three->int32AtIndex(3); },
       "KVTRangeException: index (3) out of range (2)"},
      {"set 5 of 3", [&] { three->setInt32(1, 5); },
       "KVTRangeException: index (5) out of range (2)"},
      {"last of empty", [&] { empty->lastInt32(); },
       "KVTRangeException: index (4294967295) out of range (4294967295)"},
      {"pop of empty", [&] { empty->popInt32(); },
       "KVTRangeException: index (4294967295) out of range (4294967295)"},
      {"range past the end", [&] { three->bufferAtIndex(1, 3); },
       "KVTRangeException: index (3) out of range (2)"},
      {"range wrapping around", [&] { three->bufferAtIndex(2, UINT64_MAX); },
       "KVTRangeException: index (4294967295) out of range (2)"},
      {"range at the end", [&] { three->bufferAtIndex(1, 2); }, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(Thrown(c.call) == c.thrown);
  }
  // The rejected write at index 5 and the rejected ranges left the values alone.
  CHECK(Values(*three) == std::vector<int32_t>{7, 7, 7});

  auto big = KVTMutableInt32Array::arrayWithCount(10);
  // 4 x 2^62 bytes is 2^64, which wraps to 0; that is why the reason shows 0, and why the count
  // cannot be judged by the multiplied size alone.
  CHECK(Thrown([&] { big->setCount(uint64_t{1} << 62); }) ==
        "KVTOutOfMemoryException: allocation too large (0)");
  CHECK(big->count() == 0);
  CHECK(big->bufferCapacity() == 0);
  CHECK(big->buffer() == nullptr);
  big->appendInt32(4);  // usable again
  CHECK(Values(*big) == std::vector<int32_t>{4});
}

TEST_CASE("creation, search, text, equality and hashing") {
  const int32_t values[] = {1, 2, 3, 2};
  auto array = KVTInt32Array::arrayWithBuffer(values, 4);
  CHECK(array->indexOfInt32(2) == 1);
  CHECK(array->indexOfInt32(9) == KVTInt32Array::kNotFound);
  CHECK(array->lastInt32() == 2);
  CHECK(array->stringValue() == "(1, 2, 3, 2)");
  CHECK(array->description().ends_with(": 4 ints (1, 2, 3, 2)"));
  CHECK(array->description().starts_with("KVTInt32Array 0x"));

  // 33 is 31 x 1 + 2, so the order of the values matters. The value -1 counts sign-extended to 64
  // bits, hence UINT64_MAX.
  CHECK(KVTInt32Array::arrayWithBuffer(values, 2)->hash() == 33);
  CHECK(KVTInt32Array::init()->hash() == 0);
  CHECK(KVTInt32Array::arrayWithValue(-1)->hash() == UINT64_MAX);

  // Equality goes by the values and not by the class, and must hold in both directions.
  auto same = KVTMutableInt32Array::arrayWithBuffer(values, 4);
  CHECK(array->isEqual(same.get()));
  CHECK(same->isEqual(array.get()));
  CHECK_FALSE(array->isEqual(KVTInt32Array::arrayWithBuffer(values, 3).get()));
  CHECK(KVTAreInt32ArraysEqualOrBothEmpty(nullptr, KVTInt32Array::init().get()));
  CHECK(KVTAreInt32ArraysEqualOrBothEmpty(array.get(), same.get()));
  CHECK_FALSE(KVTAreInt32ArraysEqualOrBothEmpty(array.get(), nullptr));

  // 2^32 + 5 keeps its low 32 bits, 5; -2.9 is cut toward zero to -2; 0xFFFFFFFF has the bits of
  // -1; the text "7" is not a number and gives 0.
  const platform::foundation::Array numbers = {int64_t{(int64_t{1} << 32) + 5}, -2.9, true,
                                               uint64_t{0xFFFFFFFF}, "7"};
  CHECK(Values(*KVTInt32Array::arrayWithArray(numbers)) == std::vector<int32_t>{5, -2, 1, -1, 0});
  CHECK(Values(*KVTInt32Array::arrayWithCountValue(3, 9)) == std::vector<int32_t>{9, 9, 9});
  CHECK(KVTInt32Array::initWithInt32Array(array.get())->isEqual(array.get()));
  CHECK(KVTInt32Array::initWithInt32Array(nullptr) == nullptr);

  std::vector<int32_t> seen;
  // The value that sets stop is still delivered, so the walk ends after the first 2, at index 1.
  array->enumerateInt32sUsingBlock([&](int32_t v, uint64_t, bool* stop) {
    seen.push_back(v);
    *stop = v == 2;
  });
  CHECK(seen == std::vector<int32_t>{1, 2});
  same->enumerateMutableBufferUsingBlock(
      [](int32_t* v, uint64_t i) { *v += static_cast<int32_t>(i); });
  CHECK(Values(*same) == std::vector<int32_t>{1, 3, 5, 5});
  // Source and destination are the same object here: its count changes and its values move from
  // inline to a block during the append, yet exactly the original four must be added.
  same->appendInt32Array(*same);
  CHECK(Values(*same) == std::vector<int32_t>{1, 3, 5, 5, 1, 3, 5, 5});
}

TEST_CASE("copies of immutable arrays are the array itself, of mutable ones new immutable arrays") {
  auto immutable = KVTInt32Array::arrayWithValue(1);
  // Comparing shared pointers compares identity, so this proves that nothing was copied.
  CHECK(immutable->copy() == immutable);
  auto mutableCopy = immutable->mutableCopy();
  CHECK(mutableCopy->objectClass().name == "KVTMutableInt32Array");
  mutableCopy->appendInt32(2);
  CHECK(immutable->count() == 1);

  auto copy = mutableCopy->copy();
  CHECK(copy.get() != mutableCopy.get());
  CHECK(copy->objectClass().name == "KVTInt32Array");
  mutableCopy->setInt32(9, 0);
  CHECK(Values(*copy) == std::vector<int32_t>{1, 2});
}

TEST_CASE("archives hold little-endian values and decode length / 4 of them") {
  // The third value has four different bytes, so its byte order can be recognised in the archive,
  // and five values exceed the inline capacity.
  const int32_t values[] = {1, -2, 0x01020304, 5, 6};
  auto array = KVTMutableInt32Array::arrayWithBuffer(values, 5);
  std::optional<platform::foundation::Error> error;
  auto data = KeyedArchiver::archivedDataWithRootObject(*array, &error);
  REQUIRE(data);
  const std::string_view le("\x04\x03\x02\x01", 4);
  CHECK(data->view().find(le) != std::string_view::npos);

  auto back = KeyedUnarchiver::unarchivedObjectOfClass<KVTMutableInt32Array>(*data, &error);
  REQUIRE(back);
  CHECK(back->isEqual(array.get()));
}

TEST_CASE("typed message arrays become vectors and int32 arrays") {
  using irnv::services::protocol_buffers::VectorTransform;
  const int32_t ints[] = {3, -1, 4};
  auto int32s = KVTx_ZRCInt32Array::initWithValues(ints, 3);
  CHECK(VectorTransform<int32_t>(*int32s) == std::vector<int32_t>{3, -1, 4});
  const uint32_t uints[] = {1, 0xFFFFFFFF};
  auto uint32s = KVTx_ZRCUInt32Array::initWithValues(uints, 2);
  CHECK(VectorTransform<uint32_t>(*uint32s) == std::vector<uint32_t>{1, 0xFFFFFFFF});
  // The same bits stay 4294967295 in the unsigned vector above but read as -1 here.
  CHECK(Values(*KVTInt32Array::arrayWithPBUInt32Array(*uint32s)) == std::vector<int32_t>{1, -1});
  const int32_t raw[] = {0, 2};
  auto enums = KVTx_ZRCEnumArray::initWithValidationFunctionRawValues(nullptr, raw, 2);
  CHECK(VectorTransform<int32_t>(*enums) == std::vector<int32_t>{0, 2});
  CHECK(Values(*KVTMutableInt32Array::arrayWithPBInt32Array(*int32s)) ==
        std::vector<int32_t>{3, -1, 4});
}

}  // namespace
