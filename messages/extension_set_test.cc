/*
 * Exercises ExtensionSet and its registry layer by layer: registration and lookup, storage of
 * records, merging and swapping, the wire format, and lazily parsed messages. Registrations last
 * for the whole process and a number can be registered once per extendee, so the wire tests share
 * one set of them while some registry tests bring an extendee of their own. Storage tests drive a
 * bare ExtensionSet; most wire tests go through a TestExtendable that contains one and compare
 * bytes. Misuse that ends the process is checked with KVT_CHECK_DEATH against the report text.
 */
#include "messages/arena.h"
#include "messages/extension_set.h"
#include "messages/generated_enum_util.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/lazy_extension_for_test.h"
#include "messages/parse_context.h"
#include "messages/test_extendable_for_test.h"
#include "messages/test_messages_for_test.h"
#include "messages/wire_format_lite.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KVTx_proto2 {
namespace internal {

namespace {

using kvt_test::Bytes;
using kvt_test::BytesLazyExtension;
using kvt_test::Hex;
using kvt_test::TestExtendable;
using kvt_test::TestItem;
using kvt_test::TestRequired;
using WFL = WireFormatLite;

// Lookups compare the pointer to the extendee, so the one default instance stands for the whole
// type.
const KVTx_MessageLite* Extendee() {
  return &TestExtendable::default_instance();
}

// Values 0 to 5 of a closed enum.
const uint32_t kZeroToFive[] = {6u << 16, 0};

// The extensions the wire tests rely on, registered once.
void RegisterTestExtensions() {
  // A function-local static runs its initializer once, even under concurrent calls, so any test
  // can ask for the registrations first. Repeating them would be fatal, as the misuse test shows.
  static const bool registered = [] {
    const auto* e = Extendee();
    // The two flags after the type are repeated and packed. A tag is the number times 8 plus the
    // wire type, so number 1 as a varint appears in the tests below as 0x08, and number 2
    // length-delimited as 0x12.
    ExtensionSet::RegisterExtension(e, 1, WFL::TYPE_INT32, false, false);
    ExtensionSet::RegisterExtension(e, 2, WFL::TYPE_INT32, true, false);
    ExtensionSet::RegisterExtension(e, 3, WFL::TYPE_SINT64, true, true);
    ExtensionSet::RegisterEnumExtension(e, 4, WFL::TYPE_ENUM, false, false, kZeroToFive);
    ExtensionSet::RegisterEnumExtension(e, 5, WFL::TYPE_ENUM, true, true, kZeroToFive);
    ExtensionSet::RegisterExtension(e, 6, WFL::TYPE_STRING, true, false);
    ExtensionSet::RegisterMessageExtension(e, 7, WFL::TYPE_MESSAGE, false, false,
                                           &TestItem::default_instance(), nullptr, kUndefined);
    ExtensionSet::RegisterMessageExtension(e, 8, WFL::TYPE_GROUP, false, false,
                                           &TestItem::default_instance(), nullptr, kUndefined);
    ExtensionSet::RegisterMessageExtension(e, 9, WFL::TYPE_MESSAGE, true, false,
                                           &TestItem::default_instance(), nullptr, kUndefined);
    ExtensionSet::RegisterExtension(e, 1000, WFL::TYPE_FIXED32, false, false);
    return true;
  }();
  (void)registered;
}

std::string Serialize(const KVTx_MessageLite& msg) {
  return msg.SerializeAsString();
}

// ----- Registry

TEST_CASE("registrations are found by extendee and number") {
  RegisterTestExtensions();
  // The same number on another extendee is a different extension.
  static const bool other = [] {
    // Kept behind a static, because registering the number a second time would end the process.
    ExtensionSet::RegisterExtension(&TestItem::default_instance(), 1, WFL::TYPE_BOOL, false, false);
    return true;
  }();
  (void)other;
  ExtensionInfo info;
  REQUIRE(GeneratedExtensionFinder(Extendee()).Find(1, &info));
  CHECK(info.type == WFL::TYPE_INT32);
  CHECK(info.extendee == Extendee());
  REQUIRE(GeneratedExtensionFinder(&TestItem::default_instance()).Find(1, &info));
  CHECK(info.type == WFL::TYPE_BOOL);

  // A failed lookup must leave the caller's info as it was; 777 is a marker that would be lost if
  // it were written to.
  ExtensionInfo untouched;
  untouched.number = 777;
  CHECK_FALSE(GeneratedExtensionFinder(Extendee()).Find(4242, &untouched));
  CHECK(untouched.number == 777);

  ExtensionSet set;
  // Of these three numbers only 7 is a message extension with a prototype; 1 is an int32 and 4242
  // is not registered, and both give null.
  CHECK(set.GetPrototypeForLazyMessage(Extendee(), 7) == &TestItem::default_instance());
  CHECK(set.GetPrototypeForLazyMessage(Extendee(), 1) == nullptr);
  CHECK(set.GetPrototypeForLazyMessage(Extendee(), 4242) == nullptr);
  // Number 7 was registered with a null verify function, and that null comes back.
  CHECK((FindExtensionLazyEagerVerifyFn(Extendee(), 7) == nullptr));
}

TEST_CASE("misuse of registration ends the process with the named check") {
  // Number 1 has to be registered already, so that the next call is the second one. Even an
  // identical registration is refused.
  RegisterTestExtensions();
  KVT_CHECK_DEATH(ExtensionSet::RegisterExtension(Extendee(), 1, WFL::TYPE_INT32, false, false),
                  "extension_set:104] Multiple extension registrations for type "
                  "\"kvt.test.TestExtendable\", field "
                  "number 1.");
  // Number 500 is free, so only the type is at fault in these calls. Enums and messages need a
  // value table or a prototype, which this entry point has no parameter for.
  KVT_CHECK_DEATH(ExtensionSet::RegisterExtension(Extendee(), 500, WFL::TYPE_ENUM, false, false),
                  "extension_set:141] Check failed: type != WireFormatLite::TYPE_ENUM (unsigned "
                  "char value 14 vs. 14)");
  KVT_CHECK_DEATH(ExtensionSet::RegisterExtension(Extendee(), 500, WFL::TYPE_MESSAGE, false, false),
                  "extension_set:142] Check failed: type != WireFormatLite::TYPE_MESSAGE");
  KVT_CHECK_DEATH(ExtensionSet::RegisterExtension(Extendee(), 500, WFL::TYPE_GROUP, false, false),
                  "extension_set:143] Check failed: type != WireFormatLite::TYPE_GROUP");
  // The converse: the entry points for enums and messages refuse a plain type. In the report 5 is
  // int32 and 14 is enum.
  KVT_CHECK_DEATH(
      ExtensionSet::RegisterEnumExtension(Extendee(), 501, WFL::TYPE_INT32, false, false, nullptr),
      "extension_set:152] Check failed: type == WireFormatLite::TYPE_ENUM (unsigned char value 5 "
      "vs. 14)");
  KVT_CHECK_DEATH(ExtensionSet::RegisterMessageExtension(Extendee(), 502, WFL::TYPE_INT32, false,
                                                         false, &TestItem::default_instance(),
                                                         nullptr, kUndefined),
                  "extension_set:166] Check failed: type == WireFormatLite::TYPE_MESSAGE || type "
                  "== WireFormatLite::TYPE_GROUP");
}

TEST_CASE("a lookup answers from the registrations made up to it, on the same thread") {
  // Asked again and again, then asked after a registration: the recent answers of a thread
  // must not outlive the registrations they came from.
  static const TestRequired extendee;
  ExtensionInfo info;
  // Misses are asked for repeatedly as well, because a remembered miss is the answer that the
  // registration below makes out of date.
  for (int round = 0; round < 3; ++round) {
    CHECK_FALSE(GeneratedExtensionFinder(&extendee).Find(900, &info));
  }
  // From here on the same question has the opposite answer; a stale miss would fail the first
  // REQUIRE below.
  ExtensionSet::RegisterExtension(&extendee, 900, WFL::TYPE_FIXED64, false, false);
  for (int round = 0; round < 3; ++round) {
    REQUIRE(GeneratedExtensionFinder(&extendee).Find(900, &info));
    CHECK(info.type == WFL::TYPE_FIXED64);
    CHECK(info.number == 900);
  }
  // Numbers and extendees that share a slot of the recent answers keep their own answers.
  ExtensionSet::RegisterExtension(&extendee, 908, WFL::TYPE_SINT32, false, false);
  // Alternates between 908 and 900 and asks for 900 on another extendee, so an answer matched by
  // its slot alone, without comparing number and extendee, would show up as a wrong type or a
  // false hit.
  for (int round = 0; round < 3; ++round) {
    REQUIRE(GeneratedExtensionFinder(&extendee).Find(908, &info));
    CHECK(info.type == WFL::TYPE_SINT32);
    REQUIRE(GeneratedExtensionFinder(&extendee).Find(900, &info));
    CHECK(info.type == WFL::TYPE_FIXED64);
    CHECK_FALSE(GeneratedExtensionFinder(&TestItem::default_instance()).Find(900, &info));
  }
}

TEST_CASE("registration while other threads look extensions up") {
  // A registration at run time must not disturb lookups running at the same time.
  static const TestRequired extendee;
  // Tells the readers to stop. It is atomic, as is the error count, because several threads touch
  // both without a lock.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        for (int n = 1; n <= 200; ++n) {
          ExtensionInfo info;
          // Finding nothing is fine, as the number may not be registered yet, but a found entry
          // must be complete, with its own number and type. Errors are counted here and asserted
          // on the main thread after the join.
          if (GeneratedExtensionFinder(&extendee).Find(n, &info) &&
              (info.number != n || info.type != WFL::TYPE_UINT64)) {
            ++wrong;
          }
        }
      }
    });
  }
  // This static extendee is a separate object from those of the other tests, so numbers 1 to 200
  // are free on it.
  for (int n = 1; n <= 200; ++n) {
    ExtensionSet::RegisterExtension(&extendee, n, WFL::TYPE_UINT64, false, false);
  }
  // Set only after the last registration, so running readers keep looking up throughout. The join
  // must come before the count is read, and before the locals the readers refer to go away.
  done.store(true);
  for (std::thread& t : readers) t.join();
  CHECK(wrong.load() == 0);
  ExtensionInfo info;
  // With the registrations finished, not finding a number is an error again.
  for (int n = 1; n <= 200; ++n) CHECK(GeneratedExtensionFinder(&extendee).Find(n, &info));
}

// ----- Storage

TEST_CASE("the flat array stays sorted and grows by fours") {
  ExtensionSet set;
  std::vector<int> capacities;
  // Inserted out of order on purpose: 3 has to go in front of 5. The capacity goes to 1, then to
  // 4, and the third number still fits.
  for (int n : {5, 3, 9}) {
    set.Set<int32_t>(n, WFL::TYPE_INT32, n * 10, nullptr);
    capacities.push_back(set.flat_capacity());
  }
  CHECK(capacities == std::vector<int>{1, 4, 4});
  CHECK(set.flat_size() == 3);
  CHECK(set.Get<int32_t>(3, -1) == 30);
  CHECK(set.Get<int32_t>(5, -1) == 50);
  CHECK(set.Get<int32_t>(9, -1) == 90);
  // Number 4 falls between stored numbers, so a search that settles for the nearest slot would
  // return 50 or 30 here instead of the default.
  CHECK(set.Get<int32_t>(4, -1) == -1);
}

TEST_CASE("the 257th number turns the set into the ordered map, keeping every record") {
  // Runs on the heap and on an arena, since the records own their objects differently in the two
  // cases and must survive the conversion in both.
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    // Declared before the set, so it is destroyed after it.
    Arena arena;
    ExtensionSet set(on_arena ? &arena : nullptr);
    // Cycles through the record kinds: 3 is repeated, 4 a string, 5 a message. The values derive
    // from n, so records mixed up between neighbouring numbers are noticed.
    for (int n = 1; n <= 256; ++n) {
      if (n % 3 == 0) {
        set.Add<int64_t>(n, WFL::TYPE_INT64, false, n, nullptr);
      } else if (n % 3 == 1) {
        set.SetString(n, WFL::TYPE_STRING, std::string(40, 'a' + n % 26), nullptr);
      } else {
        static_cast<TestItem*>(
            set.MutableMessage(n, WFL::TYPE_MESSAGE, TestItem::default_instance(), nullptr))
            ->set_id(n);
      }
    }
    CHECK_FALSE(set.is_large());
    // Growth by fours gives 1, 4, 16, 64 and 256, so these 256 numbers fill the array to its last
    // slot and the next one has to convert it.
    CHECK(set.flat_capacity() == 256);
    set.Set<bool>(1000, WFL::TYPE_BOOL, true, nullptr);
    CHECK(set.is_large());
    // Once the set is a map, flat_size() no longer counts records but reads 0xFFFF;
    // NumExtensions() gives the count.
    CHECK(set.flat_size() == 0xFFFF);
    CHECK(set.NumExtensions() == 257);
    for (int n = 1; n <= 256; ++n) {
      CAPTURE(n);
      if (n % 3 == 0) {
        REQUIRE(set.ExtensionSize(n) == 1);
        CHECK(set.GetRepeated<int64_t>(n, 0) == n);
      } else if (n % 3 == 1) {
        CHECK(set.GetString(n, "") == std::string(40, 'a' + n % 26));
      } else {
        CHECK(static_cast<const TestItem&>(set.GetMessage(n, TestItem::default_instance())).id() ==
              n);
      }
    }
    CHECK(set.Get<bool>(1000, false));
    // Numbers 2 and 5 both hold messages. Clearing 2 makes it absent, while releasing 5 also takes
    // its record out of the map.
    set.ClearExtension(2);
    CHECK_FALSE(set.Has(2));
    // The unique_ptr may delete the result in both rounds, because an arena set releases a heap
    // copy.
    std::unique_ptr<KVTx_MessageLite> released(set.ReleaseMessage(5, TestItem::default_instance()));
    CHECK(released != nullptr);
    CHECK(set.FindOrNull(5) == nullptr);
  }
}

TEST_CASE("a merge into an empty set sizes the array by a power of two") {
  ExtensionSet source;
  for (int n = 1; n <= 100; ++n) source.Set<int32_t>(n, WFL::TYPE_INT32, n, nullptr);
  ExtensionSet set;
  set.MergeFrom(Extendee(), source);
  // The merge reserves for 100 records at once and rounds up to 128, where inserting one by one
  // would have gone from 64 to 256.
  CHECK(set.flat_capacity() == 128);
  CHECK(set.NumExtensions() == 100);
  for (int n = 101; n <= 128; ++n) set.Set<int32_t>(n, WFL::TYPE_INT32, n, nullptr);
  CHECK_FALSE(set.is_large());
  // All 128 slots are taken, and four times 128 is 512, past the 256 slots at which the set above
  // gave way. So this set becomes a map with its 129th number, not its 257th.
  set.Set<int32_t>(129, WFL::TYPE_INT32, 129, nullptr);
  CHECK(set.is_large());
  CHECK(set.Get<int32_t>(77, 0) == 77);
}

TEST_CASE("clearing keeps records and their objects for reuse") {
  ExtensionSet set;
  auto* msg = static_cast<TestItem*>(
      set.MutableMessage(7, WFL::TYPE_MESSAGE, TestItem::default_instance(), nullptr));
  msg->set_id(3);
  set.Add<int32_t>(2, WFL::TYPE_INT32, false, 1, nullptr);
  set.Set<int32_t>(1, WFL::TYPE_INT32, 9, nullptr);
  set.ClearExtension(7);
  set.ClearExtension(2);
  set.ClearExtension(1);
  CHECK_FALSE(set.Has(7));
  CHECK_FALSE(set.Has(1));
  CHECK(set.Has(2));  // a repeated record is emptied, not cleared
  CHECK(set.ExtensionSize(2) == 0);
  // Only the emptied repeated record counts; the two cleared ones do not.
  CHECK(set.NumExtensions() == 1);
  // The record for number 1 still exists, so the cleared flag has to decide that the caller's
  // default is returned.
  CHECK(set.Get<int32_t>(1, -5) == -5);
  // Reading a cleared message gives the kept object, not the prototype passed in.
  CHECK(&set.GetMessage(7, TestItem::default_instance()) == msg);
  CHECK(msg->id() == 7);  // cleared to its default
  // The same address again: the kept object is handed out for reuse, and asking for it makes the
  // extension present.
  CHECK(set.MutableMessage(7, WFL::TYPE_MESSAGE, TestItem::default_instance(), nullptr) == msg);
  CHECK(set.Has(7));
}

TEST_CASE("messages cross between arenas by copying") {
  Arena arena;
  ExtensionSet set(&arena);
  static_cast<TestItem*>(
      set.MutableMessage(7, WFL::TYPE_MESSAGE, TestItem::default_instance(), nullptr))
      ->set_id(42);
  // The set is on an arena, so this is a heap copy, owned by the test until it is handed back to
  // the set below.
  KVTx_MessageLite* released = set.ReleaseMessage(7, TestItem::default_instance());
  REQUIRE(released != nullptr);
  CHECK(released->GetArena() == nullptr);
  CHECK(static_cast<TestItem*>(released)->id() == 42);
  CHECK_FALSE(set.Has(7));
  CHECK(set.FindOrNull(7) == nullptr);

  // A heap message is adopted by the arena set and deleted with the arena.
  set.SetAllocatedMessage(7, WFL::TYPE_MESSAGE, nullptr, released);
  CHECK(&set.GetMessage(7, TestItem::default_instance()) == released);

  Arena other;
  auto* foreign = static_cast<TestItem*>(TestItem::default_instance().New(&other));
  foreign->set_id(5);
  // The message lies on one arena and the set on another, and either arena may go first, so the
  // set stores a copy and the original stays with its own arena.
  set.SetAllocatedMessage(8, WFL::TYPE_MESSAGE, nullptr, foreign);
  const KVTx_MessageLite& stored = set.GetMessage(8, TestItem::default_instance());
  CHECK(&stored != foreign);
  CHECK(stored.GetArena() == &arena);
  CHECK(static_cast<const TestItem&>(stored).id() == 5);

  // A null message clears.
  set.SetAllocatedMessage(8, WFL::TYPE_MESSAGE, nullptr, nullptr);
  CHECK_FALSE(set.Has(8));
}

TEST_CASE("accessors of an absent number end the process at their own place") {
  constexpr const char* kEmpty = "Check failed: extension != nullptr Index out-of-bounds (field is "
                                 "empty).";
  constexpr const char* kNotPresent = "Check failed: extension != nullptr not present";
  // Pairs a misuse with the place its report must carry, so a case fails if the check of a
  // different accessor fires.
  struct Case {
    const char* place;
    const char* report;
    std::function<void(ExtensionSet&)> misuse;
  };
  const Case cases[] = {
      {"extension_set:371]", "Check failed: extension != nullptr Extension not found.",
       [](ExtensionSet& set) { set.MutableRawRepeatedField(3); }},
      {"extension_set:380]", kNotPresent, [](ExtensionSet& set) { set.GetMessageByteSizeLong(3); }},
      {"extension_set:390]", kNotPresent,
       [](ExtensionSet& set) {
         std::string out(16, '\0');
         io::ArrayOutputStream array(out.data(), static_cast<int>(out.size()));
         io::CodedOutputStream coded(&array);
         // The stream only supplies the arguments that the call needs; the absent number is what
         // ends it.
         set.InternalSerializeMessage(3, &TestItem::default_instance(), coded.Cur(),
                                      coded.EpsCopy());
       }},
      {"extension_set:424]", kEmpty, [](ExtensionSet& set) { set.MutableRepeatedString(3, 0); }},
      {"extension_set:450]", kEmpty, [](ExtensionSet& set) { set.GetRepeated<int32_t>(3, 0); }},
      {"extension_set:450]", kEmpty, [](ExtensionSet& set) { set.GetRepeatedString(3, 0); }},
      {"extension_set:457]", kEmpty, [](ExtensionSet& set) { set.SetRepeated<int64_t>(3, 0, 1); }},
      {"extension_set:641]", kEmpty, [](ExtensionSet& set) { set.GetRepeatedMessage(3, 0); }},
      {"extension_set:648]", kEmpty, [](ExtensionSet& set) { set.MutableRepeatedMessage(3, 0); }},
      {"extension_set:681]", kEmpty, [](ExtensionSet& set) { set.RemoveLast(3); }},
      {"extension_set:720]", kEmpty,
       [](ExtensionSet& set) { static_cast<void>(set.ReleaseLast(3)); }},
      {"extension_set:728]", kEmpty, [](ExtensionSet& set) { set.UnsafeArenaReleaseLast(3); }},
      {"extension_set:736]", kEmpty, [](ExtensionSet& set) { set.SwapElements(3, 0, 1); }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.place);
    // A fresh set for each case, so number 3 is absent.
    ExtensionSet set;
    KVT_CHECK_DEATH(c.misuse(set), std::string(c.place) + " " + c.report);
  }
}

TEST_CASE("a record of no value kind has no size") {
  // GetSize() picks the container by the type, and 0 is not a field type, so there is none to
  // pick.
  ExtensionSet::Extension record{};
  record.type = 0;
  record.is_repeated = true;
  KVT_CHECK_DEATH(record.GetSize(), "extension_set:1707] Can't get here.");
}

TEST_CASE("an absent repeated extension reads as one process-wide empty container") {
  // First use from several threads at once: one object, whoever comes first.
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  // Even threads ask for the primitive defaults and odd ones for the string container. Each writes
  // only its own element of seen, so the vector needs no lock, and i is captured by value because
  // the loop goes on changing it.
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      seen[i] = i % 2 == 0 ? static_cast<const void*>(RepeatedPrimitiveDefaults::default_instance())
                           : &RepeatedStringTypeTraits::GetDefaultRepeatedField();
    });
  }
  for (std::thread& t : threads) t.join();
  const RepeatedPrimitiveDefaults* defaults = RepeatedPrimitiveDefaults::default_instance();
  const RepeatedPtrField<std::string>* strings =
      &RepeatedStringTypeTraits::GetDefaultRepeatedField();
  for (size_t i = 0; i < seen.size(); ++i) {
    // What a thread got while racing must be the address that a later call returns; a second
    // object built in the race would differ.
    CHECK(seen[i] == (i % 2 == 0 ? static_cast<const void*>(defaults) : strings));
  }
  CHECK(defaults->default_repeated_field_int32_t_.empty());
  CHECK(defaults->default_repeated_field_double_.empty());
  CHECK(defaults->default_repeated_field_bool_.empty());
  CHECK(strings->empty());

  ExtensionSet set;
  const void* empty = &defaults->default_repeated_field_int32_t_;
  // For an absent number the caller's own default is handed back, so comparing addresses is
  // enough.
  CHECK(set.GetRawRepeatedField(4, empty) == empty);
  set.Add<int32_t>(4, WFL::TYPE_INT32, false, 7, nullptr);
  const auto* values =
      static_cast<const RepeatedField<int32_t>*>(set.GetRawRepeatedField(4, empty));
  // Once a value is added the set has a container of its own. The shared one must stay empty,
  // because every absent extension of that kind reads it.
  REQUIRE(values != empty);
  CHECK(values->Get(0) == 7);
  CHECK(defaults->default_repeated_field_int32_t_.empty());
}

TEST_CASE("repeated values: strings, messages, removal and element swaps") {
  ExtensionSet set;
  *set.KVTx_AddString(6, WFL::TYPE_STRING, nullptr) = "a";
  *set.KVTx_AddString(6, WFL::TYPE_STRING, nullptr) = "b";
  // After the swap "a" is last, so the removal below drops it and keeps "b".
  set.SwapElements(6, 0, 1);
  CHECK(set.GetRepeatedString(6, 0) == "b");
  set.RemoveLast(6);
  CHECK(set.ExtensionSize(6) == 1);

  const ClassData* data = TestItem::default_instance().GetClassData();
  auto* first = static_cast<TestItem*>(set.AddMessage(9, WFL::TYPE_MESSAGE, data, nullptr));
  first->set_id(1);
  static_cast<TestItem*>(set.AddMessage(9, WFL::TYPE_MESSAGE, data, nullptr))->set_id(2);
  set.RemoveLast(9);
  // The removed message is kept cleared and comes back on the next addition.
  auto* again = static_cast<TestItem*>(set.AddMessage(9, WFL::TYPE_MESSAGE, data, nullptr));
  // 7 is the default id; the 2 set before the removal must not show through.
  CHECK(again->id() == 7);
  // A heap set gives up ownership of the released message, so the test deletes it. The first
  // element stays where it was.
  delete set.ReleaseLast(9);
  CHECK(set.ExtensionSize(9) == 1);
  CHECK(&set.GetRepeatedMessage(9, 0) == first);
}

// ----- Merge, swap, initialisation

TEST_CASE("merging copies records that are not cleared and merges into existing ones") {
  ExtensionSet source;
  source.Set<int32_t>(2, WFL::TYPE_INT32, 20, nullptr);
  source.Add<int32_t>(7, WFL::TYPE_INT32, false, 1, nullptr);
  source.Add<int32_t>(7, WFL::TYPE_INT32, false, 2, nullptr);
  source.Set<int32_t>(9, WFL::TYPE_INT32, 90, nullptr);
  // Leaves a cleared record for 9, which the two merge paths treat differently: one drops it, the
  // other carries it over as cleared.
  source.ClearExtension(9);

  SUBCASE("into an empty set") {
    ExtensionSet set;
    set.MergeFrom(Extendee(), source);
    // The path for an empty destination counts 2 and 7 only, so two slots are enough and 9 gets no
    // record.
    CHECK(set.flat_capacity() == 2);
    CHECK(set.NumExtensions() == 2);
    CHECK(set.FindOrNull(9) == nullptr);
    CHECK(set.Get<int32_t>(2, 0) == 20);
  }
  SUBCASE("into a set holding other numbers") {
    ExtensionSet set;
    set.Set<int32_t>(4, WFL::TYPE_INT32, 40, nullptr);
    set.Add<int32_t>(7, WFL::TYPE_INT32, false, 5, nullptr);
    set.MergeFrom(Extendee(), source);
    // The general path inserts a record for 9 but leaves it cleared, so it is found while Has() is
    // false, and the count stays at three: 2, 4 and 7.
    REQUIRE(set.FindOrNull(9) != nullptr);
    CHECK_FALSE(set.Has(9));
    CHECK(set.NumExtensions() == 3);
    // The 5 that was here first keeps its place, and 1 and 2 are appended in their order.
    CHECK(set.ExtensionSize(7) == 3);
    CHECK(set.GetRepeated<int32_t>(7, 0) == 5);
    CHECK(set.GetRepeated<int32_t>(7, 1) == 1);
    CHECK(set.GetRepeated<int32_t>(7, 2) == 2);
  }
  SUBCASE("a cleared source leaves the destination's value") {
    ExtensionSet set;
    set.Set<int32_t>(9, WFL::TYPE_INT32, 5, nullptr);
    // Number 9 exists on both sides, so the merge reaches the existing record and returns at the
    // source's cleared flag before touching the 5.
    set.MergeFrom(Extendee(), source);
    CHECK(set.Get<int32_t>(9, 0) == 5);
  }
}

TEST_CASE("swapping sets on different arenas keeps each side's storage") {
  Arena arena;
  ExtensionSet heap;
  ExtensionSet on_arena(&arena);
  heap.SetString(1, WFL::TYPE_STRING, std::string(50, 'h'), nullptr);
  static_cast<TestItem*>(
      on_arena.MutableMessage(7, WFL::TYPE_MESSAGE, TestItem::default_instance(), nullptr))
      ->set_id(70);
  // The arenas differ, so the sets cannot exchange pointers and the swap goes through a temporary
  // heap set.
  heap.Swap(Extendee(), &on_arena);
  CHECK(heap.GetArena() == nullptr);
  CHECK(on_arena.GetArena() == &arena);
  CHECK(heap.Has(7));
  CHECK_FALSE(heap.Has(1));
  // The message was created on the arena, so a null arena here proves that it was copied to the
  // heap.
  CHECK(heap.GetMessage(7, TestItem::default_instance()).GetArena() == nullptr);
  CHECK(on_arena.GetString(1, "") == std::string(50, 'h'));
  CHECK_FALSE(on_arena.Has(7));
}

TEST_CASE("swapping one number moves it, copying across arenas") {
  Arena arena;
  ExtensionSet set;
  ExtensionSet other(&arena);
  other.SetString(3, WFL::TYPE_STRING, "moved", nullptr);
  // Only the arena set has number 3, so the string is copied to the heap set and the arena set's
  // record is erased.
  set.SwapExtension(Extendee(), &other, 3);
  CHECK(set.GetString(3, "") == "moved");
  CHECK(other.FindOrNull(3) == nullptr);

  set.Set<int32_t>(4, WFL::TYPE_INT32, 1, nullptr);
  ExtensionSet same;
  same.Set<int32_t>(4, WFL::TYPE_INT32, 2, nullptr);
  // Both sets are on the heap and both have number 4, so the two records are exchanged as they
  // are, without a copy.
  set.SwapExtension(Extendee(), &same, 4);
  CHECK(set.Get<int32_t>(4, 0) == 2);
  CHECK(same.Get<int32_t>(4, 0) == 1);
}

TEST_CASE("message extensions decide initialisation; cleared ones do not count") {
  ExtensionSet set;
  // A set without message extensions has nothing that could be uninitialized.
  CHECK(set.IsInitialized(Extendee()));
  const ClassData* data = TestRequired().GetClassData();
  static_cast<TestRequired*>(set.AddMessage(20, WFL::TYPE_MESSAGE, data, nullptr))->set_must(1);
  CHECK(set.IsInitialized(Extendee()));
  // The second element lacks its required field, and one such element is enough to fail the whole
  // set.
  set.AddMessage(20, WFL::TYPE_MESSAGE, data, nullptr);
  CHECK_FALSE(set.IsInitialized(Extendee()));
  // The removed message may be kept for reuse, but it lies beyond the size of the container, so
  // the check does not reach it.
  set.RemoveLast(20);
  CHECK(set.IsInitialized(Extendee()));
  set.MutableMessage(21, WFL::TYPE_MESSAGE, TestRequired(), nullptr);
  CHECK_FALSE(set.IsInitialized(Extendee()));
  // The record keeps its message, which still lacks the required field; the cleared flag takes it
  // out of the check.
  set.ClearExtension(21);
  CHECK(set.IsInitialized(Extendee()));
}

// ----- Wire format

TEST_CASE("registered extensions parse; everything else stays unknown byte for byte") {
  RegisterTestExtensions();
  struct Case {
    const char* name;
    std::string input;
    std::string canonical;  // what serialising the parsed message writes
  };
  // 0xA8 0x1F is the varint 40 + 31 * 128 = 4008, so number 501 with wire type 0. Where input and
  // output differ, the field was either read in one encoding and written in its registered one, or
  // an enum value outside 0 to 5 moved to the unknown fields, which follow the extensions. The
  // five bytes ending in 0x0F are -1 in 32 bits; sign-extended to 64 bits, that takes ten groups
  // of seven.
  const Case cases[] = {
      {"unregistered number", Bytes({0xA8, 0x1F, 0x05}), Bytes({0xA8, 0x1F, 0x05})},
      {"singular int32", Bytes({0x08, 0x96, 0x01}), Bytes({0x08, 0x96, 0x01})},
      {"singular int32 as length-delimited stays unknown", Bytes({0x0A, 0x01, 0x05}),
       Bytes({0x0A, 0x01, 0x05})},
      {"unpacked repeated int32 accepts packed input, written unpacked",
       Bytes({0x12, 0x02, 0x03, 0x04}), Bytes({0x10, 0x03, 0x10, 0x04})},
      {"packed sint64 accepts unpacked input, written packed", Bytes({0x18, 0x03, 0x18, 0x01}),
       Bytes({0x1A, 0x02, 0x03, 0x01})},
      {"closed enum rejects a value into unknown fields", Bytes({0x20, 0x09, 0x20, 0x02}),
       Bytes({0x20, 0x02, 0x20, 0x09})},
      {"negative rejected enum value is ten bytes", Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
       Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"packed enum keeps valid values, rejects the rest", Bytes({0x2A, 0x03, 0x01, 0x07, 0x02}),
       Bytes({0x2A, 0x02, 0x01, 0x02, 0x28, 0x07})},
      {"strings", Bytes({0x32, 0x01, 'a', 0x32, 0x00}), Bytes({0x32, 0x01, 'a', 0x32, 0x00})},
      {"message", Bytes({0x3A, 0x02, 0x08, 0x01}), Bytes({0x3A, 0x02, 0x08, 0x01})},
      {"group", Bytes({0x43, 0x08, 0x02, 0x44}), Bytes({0x43, 0x08, 0x02, 0x44})},
      {"repeated message", Bytes({0x4A, 0x00, 0x4A, 0x02, 0x10, 0x03}),
       Bytes({0x4A, 0x00, 0x4A, 0x02, 0x10, 0x03})},
      {"fixed32 at number 1000", Bytes({0xC5, 0x3E, 1, 2, 3, 4}), Bytes({0xC5, 0x3E, 1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    TestExtendable msg;
    REQUIRE(msg.ParseFromString(c.input));
    CHECK(Hex(Serialize(msg)) == Hex(c.canonical));
  }
  TestExtendable msg;
  // Number 4 gets the value 9, so no record is made for it, and its tag and value go to the
  // unknown fields as they came. Number 1 is not affected.
  REQUIRE(msg.ParseFromString(Bytes({0x08, 0x05, 0x20, 0x09})));
  CHECK(msg.extensions().Get<int32_t>(1, 0) == 5);
  CHECK_FALSE(msg.extensions().Has(4));
  CHECK(Hex(msg.unknown_fields()) == Hex(Bytes({0x20, 0x09})));
}

TEST_CASE("malformed extension fields fail the parse") {
  RegisterTestExtensions();
  struct Case {
    const char* name;
    std::string input;
  };
  // 0x43 opens group 8 and 0x44 would close it, while 0x4C is the end tag of number 9. 0x96 has
  // its top bit set and so promises another byte. The last two inputs declare five bytes and carry
  // one.
  const Case cases[] = {
      {"group closed by another number's end tag", Bytes({0x43, 0x08, 0x02, 0x4C})},
      {"group never closed", Bytes({0x43, 0x08, 0x02})},
      {"truncated varint", Bytes({0x08, 0x96})},
      {"string past the end", Bytes({0x32, 0x05, 'a'})},
      {"sub-message past the end", Bytes({0x3A, 0x05, 0x08})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    TestExtendable msg;
    CHECK_FALSE(msg.ParseFromString(c.input));
  }
}

TEST_CASE("extension ranges are written in field order around the message's own fields") {
  TestExtendable msg;
  // Set in falling order of number, so output in the order of insertion would fail.
  msg.extensions().Set<uint32_t>(1000, WFL::TYPE_FIXED32, 0x04030201, nullptr);
  msg.extensions().Set<int32_t>(5, WFL::TYPE_INT32, 3, nullptr);
  msg.set_own(1);
  // Number 5 comes first as 0x28, then the message's own field 10 as 0x50, then 1000: its tag is
  // 1000 * 8 + 5 = 8005, the varint 0xC5 0x3E, and the fixed32 follows with its lowest byte first.
  CHECK(Hex(Serialize(msg)) == Hex(Bytes({0x28, 0x03, 0x50, 0x01, 0xC5, 0x3E, 1, 2, 3, 4})));
}

TEST_CASE("an emptied packed extension writes nothing") {
  TestExtendable msg;
  msg.extensions().Add<int64_t>(3, WFL::TYPE_SINT64, true, 5, nullptr);
  // The tag 0x1A, the length 1, and the zigzag form of 5, which is 10 and fits one byte.
  CHECK(Serialize(msg).size() == 3);
  msg.extensions().ClearExtension(3);
  // The record is still there with no elements; writing it like a filled one would leave a tag and
  // a zero length behind.
  CHECK(msg.extensions().ByteSize() == 0);
  CHECK(Serialize(msg).empty());
}

TEST_CASE("packing a string extension is fatal") {
  ExtensionSet set;
  // Creating the field with the packed flag succeeds; the combination is refused only when a size
  // or the output is asked for.
  set.MutableRawRepeatedField(6, WFL::TYPE_STRING, true, nullptr);
  KVT_CHECK_DEATH(set.ByteSize(), "extension_set:1367] Non-primitive types can't be packed.");
  // Sizing the set first would already end the process, so the cached size is set by hand to get
  // as far as the writer's own check.
  KVT_CHECK_DEATH(
      {
        std::string out(64, '\0');
        io::ArrayOutputStream array(out.data(), static_cast<int>(out.size()));
        io::CodedOutputStream coded(&array);
        set.FindOrNull(6)->cached_size = 1;  // as if a size had been computed
        set._InternalSerialize(Extendee(), 0, 100, coded.Cur(), coded.EpsCopy());
      },
      "extension_set:1979] Non-primitive types can't be packed.");
}

// ----- Lazily parsed message extensions

const char* VerifyAnything(const char* ptr, ParseContext*) {
  // Accepts any input by returning a pointer that is not null. The test needs a verify function to
  // be present, not one that verifies.
  return ptr;
}

TEST_CASE("a message extension stays unparsed only with a verify function and a lazy holder") {
  // The hook is static and so shared by all sets in the process, which is why its old value is
  // kept for the end of the test.
  const auto previous = ExtensionSet::maybe_create_lazy_extension_;
  ExtensionSet::maybe_create_lazy_extension_ = [](Arena*) -> ExtensionSet::LazyMessageExtension* {
    // Ignores the arena it is given, which suits the sets of this test, as they live on the heap.
    return new BytesLazyExtension();
  };
  struct Case {
    const char* name;
    bool verify;
    LazyAnnotation annotation;
    int lazy_mode;
    bool lazy;
  };
  // Once a verify function exists, lazy is the default; the annotation or the parse context can
  // each turn it off.
  const Case cases[] = {
      {"no verify function", false, kUndefined, 0, false},
      {"verify function, no annotation", true, kUndefined, 0, true},
      {"annotated eager", true, kEager, 0, false},
      {"the context asks for eager parsing", true, kUndefined, 1, false},
      {"annotated lazy", true, kLazy, 0, true},
  };
  const std::string input = Bytes({0x02, 0x08, 0x05});  // the size, then id = 5
  for (const Case& c : cases) {
    CAPTURE(c.name);
    ExtensionInfo info;
    info.number = 11;
    info.type = WFL::TYPE_MESSAGE;
    info.is_lazy = c.annotation;
    info.message_info.prototype = &TestItem::default_instance();
    info.message_info.parse_table = TestItem::table();
    info.lazy_eager_verify_fn = c.verify ? &VerifyAnything : nullptr;

    ExtensionSet set;
    const char* ptr;
    // The context sets ptr to the start of the input. That is the size and not a tag, because the
    // number is passed to the parse call separately.
    ParseContext ctx(ParseContext::DefaultRecursionLimit(), false, &ptr, std::string_view(input));
    ctx.set_lazy_mode(c.lazy_mode);
    ptr =
        set.ParseMessageFieldMaybeLazilyImpl(11, info, ExtensionSet::kRegularExtension, ptr, &ctx);
    REQUIRE(ptr != nullptr);
    CHECK((ctx.lazy_slot() == nullptr));
    CHECK(set.HasLazy(11) == c.lazy);
    // Asked before GetMessage() below, which has to hand out a parsed message.
    if (c.lazy) CHECK(set.LazyHasUnparsed(11));
    CHECK(static_cast<const TestItem&>(set.GetMessage(11, TestItem::default_instance())).id() == 5);
    // Serialised the same either way.
    TestExtendable holder;
    // The hook is still installed, so this merge puts an eagerly parsed message into a lazy holder
    // and clones a lazy one. Both must write the same bytes; 0x5A is 11 * 8 + 2.
    holder.extensions().MergeFrom(Extendee(), set);
    CHECK(Hex(Serialize(holder)) == Hex(Bytes({0x5A, 0x02, 0x08, 0x05})));
  }
  // Left in place, the test's hook would make later merges of parsed messages create lazy holders
  // too.
  ExtensionSet::maybe_create_lazy_extension_ = previous;
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_proto2
