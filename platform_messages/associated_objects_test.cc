/*
 * Checks the side table of associated values through its two public functions, on messages and
 * strings. A probe object that counts its own destruction shows when the table releases a value,
 * which the getters alone can't reveal. The cases go from one object with two keys, through the
 * death of an object, to several threads using the table at once.
 */
#include "platform_messages/associated_objects.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"
#include "platform_messages/zrc_string.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zrc_associated_test {

// Counts its own destruction, to see when a table lets go of a value.
class Probe final : public ZRCObject {
 public:
  // The counter must outlive the probe, since the destructor writes through this pointer.
  explicit Probe(int* deaths) : deaths_(deaths) {}

 private:
  // Private, so a probe can't be deleted directly or placed on the stack; it dies when its last
  // reference goes.
  ~Probe() override { ++*deaths_; }
  int* deaths_;
};

// The addresses serve as keys, not the values, so two bytes that both hold 0 are still different
// keys.
const char kFirstKey = 0;
const char kSecondKey = 0;

// The tests pass -1 as `none` and store no negative numbers, so -1 means that no integer was
// found.
int64_t IntegerOr(const ZRCAssociatedValue& value, int64_t none) {
  const auto* number = std::get_if<int64_t>(&value);
  return number ? *number : none;
}

bool IsEmpty(const ZRCAssociatedValue& value) {
  return std::holds_alternative<std::monostate>(value);
}

TEST_CASE("associated values are kept per object and key until replaced or removed") {
  ZRCRef<ZRCObject> object = ZTChild::create();
  ZRCRef<ZRCObject> other = ZRCString::create("other");

  ZRCSetAssociatedValue(*object, &kFirstKey, int64_t{7});
  ZRCSetAssociatedValue(*object, &kSecondKey, int64_t{8});
  CHECK(IntegerOr(ZRCGetAssociatedValue(*object, &kFirstKey), -1) == 7);
  CHECK(IntegerOr(ZRCGetAssociatedValue(*object, &kSecondKey), -1) == 8);
  CHECK(IsEmpty(ZRCGetAssociatedValue(*other, &kFirstKey)));

  // An object value is retained by the table: it outlives the caller's handle and dies when
  // it is replaced.
  int deaths = 0;
  // The handle is a temporary, so after this statement the table holds the only reference to the
  // probe.
  ZRCSetAssociatedValue(*object, &kFirstKey, ZRCRef<ZRCObject>(ZRCMake<Probe>(&deaths)));
  CHECK(std::holds_alternative<ZRCRef<ZRCObject>>(ZRCGetAssociatedValue(*object, &kFirstKey)));
  CHECK(deaths == 0);
  // The new integer is swapped in and the old probe is released before the next check, hence one
  // death already.
  ZRCSetAssociatedValue(*object, &kFirstKey, int64_t{9});
  CHECK(deaths == 1);
  CHECK(IntegerOr(ZRCGetAssociatedValue(*object, &kFirstKey), -1) == 9);

  // doctest runs the whole case again for each subcase, so each one starts with 9 under the first
  // key and 8 under the second.
  SUBCASE("an empty value removes one key") {
    // This removes the first of two entries, and the table fills the gap with the last one. The
    // second key must still be found after that move.
    ZRCSetAssociatedValue(*object, &kFirstKey, std::monostate());
    CHECK(IsEmpty(ZRCGetAssociatedValue(*object, &kFirstKey)));
    CHECK(IntegerOr(ZRCGetAssociatedValue(*object, &kSecondKey), -1) == 8);
  }
  SUBCASE("a null object removes one key") {
    ZRCSetAssociatedValue(*object, &kSecondKey, ZRCRef<ZRCObject>());
    CHECK(IsEmpty(ZRCGetAssociatedValue(*object, &kSecondKey)));
    CHECK(IntegerOr(ZRCGetAssociatedValue(*object, &kFirstKey), -1) == 9);
  }
  SUBCASE("removing every key and attaching again") {
    ZRCSetAssociatedValue(*object, &kFirstKey, std::monostate());
    ZRCSetAssociatedValue(*object, &kSecondKey, std::monostate());
    ZRCSetAssociatedValue(*object, &kSecondKey, std::monostate());  // nothing there: no effect
    CHECK(IsEmpty(ZRCGetAssociatedValue(*object, &kSecondKey)));
    // Removing the last entry dropped the object's record and cleared its flag, so this has to
    // create both again.
    ZRCSetAssociatedValue(*object, &kSecondKey, int64_t{10});
    CHECK(IntegerOr(ZRCGetAssociatedValue(*object, &kSecondKey), -1) == 10);
  }
  SUBCASE("a copy of a message carries none of them") {
    auto* message = static_cast<ZTChild*>(object.get());
    // The original still holds 8 under this key, so an empty result shows that the copy did not
    // take it along.
    CHECK(IsEmpty(ZRCGetAssociatedValue(*message->copy(), &kSecondKey)));
  }
}

TEST_CASE("an object that dies drops its associated values") {
  int deaths = 0;
  {
    ZRCRef<ZRCObject> object = ZTChild::create();
    ZRCSetAssociatedValue(*object, &kFirstKey, ZRCRef<ZRCObject>(ZRCMake<Probe>(&deaths)));
    // A value that carries a value of its own dies while the table drops its holder.
    ZRCRef<ZRCObject> nested = ZRCString::create("nested");
    ZRCSetAssociatedValue(*nested, &kFirstKey, ZRCRef<ZRCObject>(ZRCMake<Probe>(&deaths)));
    // At the end of the block the local `nested` handle goes first, leaving the table as the last
    // holder. Its release then happens while `object` dies, and enters the table a second time to
    // drop the inner probe.
    ZRCSetAssociatedValue(*object, &kSecondKey, nested);
  }
  // One death is the probe attached to `object`, the other the probe attached to `nested`.
  CHECK(deaths == 2);

  // Objects made after that one, some at its address, start with nothing attached.
  for (int i = 0; i < 64; ++i) {
    ZRCRef<ZRCObject> fresh = ZTChild::create();
    REQUIRE(IsEmpty(ZRCGetAssociatedValue(*fresh, &kFirstKey)));
    REQUIRE(IsEmpty(ZRCGetAssociatedValue(*fresh, &kSecondKey)));
    // Each object dies with an integer attached, so a stale entry would show up in a later round
    // if the allocator reuses the address.
    ZRCSetAssociatedValue(*fresh, &kFirstKey, int64_t{i});
  }
}

TEST_CASE("threads attach values to their own objects at the same time") {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  // The threads only count mismatches; the single check runs after they have been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < kRounds; ++round) {
        ZRCRef<ZRCObject> object = ZTChild::create();
        // Gives each thread its own range: thread 2 in round 7 stores 1007. A value from another
        // thread's object would therefore be noticed.
        const int64_t value = t * kRounds + round;
        ZRCSetAssociatedValue(*object, &kFirstKey, value);
        // The table now holds a reference to the object itself, which would keep it alive for good
        // if the key were not cleared.
        ZRCSetAssociatedValue(*object, &kSecondKey, object);  // a cycle, broken below
        if (IntegerOr(ZRCGetAssociatedValue(*object, &kFirstKey), -1) != value) ++wrong;
        ZRCSetAssociatedValue(*object, &kSecondKey, std::monostate());
        // Every other object dies still carrying its value.
        if (round % 2 == 0) ZRCSetAssociatedValue(*object, &kFirstKey, std::monostate());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  CHECK(wrong == 0);
}

}  // namespace zrc_associated_test
