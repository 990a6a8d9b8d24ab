/*
 * Exercises the cookie storage against real user defaults and the default notification centre,
 * checking the in-memory cookie, the two stored keys and the posted notifications together. Each
 * case builds its own Fixture first and then one or two storages on the fixture's defaults, except
 * the last, which takes its objects from a scoped registry. Because notifications arrive
 * synchronously, the single-threaded cases can check results straight after a change, without
 * waiting.
 */
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/crumbet/KVTCrumbetStorage.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

using platform::foundation::NotificationCenter;
using platform::foundation::UserDefaults;
using platform::foundation::Value;
using std::nullopt;
using std::optional;
using std::string;

namespace {

constexpr const char* kCookieKey = WVCCrumbetStorageCrumbetCookieKey;
constexpr const char* kParkedKey =
    WVCCrumbetStorageSavedPreIncognitoUserClientCrumbetCookieUserDefaultsKey;

// Defaults of their own in a temporary directory, and a count of change notifications.
struct Fixture {
  // The directory is set before the suite is opened, so the suite uses the temporary one. The
  // observer is added last, when the members its callback touches exist.
  Fixture() {
    UserDefaults::setDirectory(dir.path());
    defaults = UserDefaults::initWithSuiteName("crumbet");
    token = NotificationCenter::defaultCenter()->addObserver(
        WVCCrumbetStorageCrumbetCookieNotificationKey, nullptr, [this](const auto&) { ++posted; });
  }
  ~Fixture() {
    // The callback captures this fixture by raw pointer, so it must be unregistered before the
    // counter it increments is destroyed.
    NotificationCenter::defaultCenter()->removeObserver(token);
    // Pending changes are written off the test's thread, later: before the directory goes.
    defaults->synchronize();
    UserDefaults::setDirectory({});
  }
  // Declared first and therefore destroyed last, after the defaults that use the directory have
  // been released.
  kvt_testing::TempDirectory dir;
  std::shared_ptr<UserDefaults> defaults;
  NotificationCenter::Token token;
  // Atomic because the callback runs on whichever thread changes the cookie, and the two-thread
  // case changes it from both at once.
  std::atomic<int> posted{0};
};

}  // namespace

TEST_CASE("applying, parking, restoring and clearing the cookie") {
  // Each step: what is done, then the current cookie, the two stored keys and whether a
  // notification was posted.
  enum class Op { kApply, kRestore, kClear };
  struct Step {
    Op op;
    optional<string> cookie;
    uint32_t source;
    optional<string> current, stored, parked;
    bool posted;
  };
  // The rows form one sequence on a single storage, so each starts from the state the row before
  // it left; inserting or reordering rows changes what later ones must expect. For example,
  // restoring after "j" gives "i", since applying "j" had replaced the parked "a" with "i".
  const Step steps[] = {
      {Op::kApply, "", 2, nullopt, nullopt, nullopt, false},  // empty while none: nothing
      {Op::kApply, nullopt, 3, nullopt, nullopt, nullopt, false},
      {Op::kApply, "i0", 3, "i0", "i0", nullopt, true},  // incognito with nothing to park
      {Op::kRestore, nullopt, 0, nullopt, nullopt, nullopt, true},  // restores nothing
      {Op::kApply, "a", 2, "a", "a", nullopt, true},
      {Op::kApply, "a", 2, "a", "a", nullopt, false},  // the same again: nothing
      {Op::kApply, "i", 3, "i", "i", "a", true},       // parks "a"
      {Op::kApply, "j", 3, "j", "j", "i", true},       // parks the incognito one
      {Op::kRestore, nullopt, 0, "i", "i", nullopt, true},
      {Op::kApply, "b", 2, "b", "b", nullopt, true},
      {Op::kClear, nullopt, 0, nullopt, nullopt, nullopt, true},
  };
  Fixture fixture;
  const auto storage = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  int index = 0;
  for (const Step& step : steps) {
    CAPTURE(index++);
    // Reset before the operation, so the check at the end of the loop sees only this step's
    // notifications.
    fixture.posted = 0;
    switch (step.op) {
    case Op::kApply:
      storage->applyCrumbet(step.cookie, step.source);
      break;
    case Op::kRestore:
      storage->restorePreIncognitoCrumbet();
      break;
    case Op::kClear:
      storage->clearCrumbetStorage();
      break;
    }
    CHECK(storage->crumbetCookie() == step.current);
    CHECK(fixture.defaults->stringForKey(kCookieKey) == step.stored);
    // The parked key is checked after every step, which also shows that a restore and a clear both
    // remove it.
    CHECK(fixture.defaults->stringForKey(kParkedKey) == step.parked);
    CHECK((fixture.posted > 0) == step.posted);
  }
}

TEST_CASE("an unchanged cookie does not write the defaults") {
  Fixture fixture;
  const auto storage = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  storage->applyCrumbet("a", kKVTCrumbetSourceServer);
  // Behind the storage's back; the storage still holds "a".
  fixture.defaults->setObject(Value("z"), kCookieKey);
  // The comparison is with the cookie in memory, which is still "a", so the call returns before
  // storing. A write would have replaced "z" with "a".
  storage->applyCrumbet("a", kKVTCrumbetSourceServer);
  CHECK(fixture.defaults->stringForKey(kCookieKey) == "z");
}

TEST_CASE("a stored cookie is restored at creation without a notification") {
  Fixture fixture;
  fixture.defaults->setObject(Value("kept"), kCookieKey);
  const auto storage = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  CHECK(storage->crumbetCookie() == "kept");
  // The storage gets its notification centre only after the stored cookie has been applied, so
  // that change has nowhere to be posted.
  CHECK(fixture.posted == 0);

  // A stored value that is not a string is no cookie.
  fixture.defaults->setObject(Value(int64_t{42}), kCookieKey);
  // A fresh storage is needed here: the earlier one read "kept" at creation, and writing the
  // defaults directly does not post the cookie's notification.
  CHECK(KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults)->crumbetCookie() ==
        nullopt);
}

TEST_CASE("a change made through another storage is re-read") {
  Fixture fixture;
  const auto first = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  const auto second = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  second->applyCrumbet("from-second", kKVTCrumbetSourceServer);
  // The second storage's post runs the first one's handler before applyCrumbet returns, so the new
  // value is already readable.
  CHECK(first->crumbetCookie() == "from-second");
  first->clearCrumbetStorage();
  CHECK(second->crumbetCookie() == nullopt);
}

TEST_CASE("two storages changing the cookie on two threads finish and agree") {
  Fixture fixture;
  const auto first = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  const auto second = KVTCrumbetStorage::initWithSharedUserDefaults(fixture.defaults);
  // Every value carries the thread's name and the loop index, as in "a0" and "b199", so
  // consecutive applies on one storage rarely meet an equal cookie and nearly all of them write
  // and post. Indexes divisible by 3 park the current cookie and those divisible by 7 restore; at
  // 0, 21, 42 and so on both happen in the same round.
  auto churn = [](const std::shared_ptr<KVTCrumbetStorage>& storage, const string& name) {
    for (int i = 0; i < 200; ++i) {
      storage->applyCrumbet(name + std::to_string(i),
                            i % 3 == 0 ? kKVTCrumbetSourceIncognito : kKVTCrumbetSourceServer);
      if (i % 7 == 0) storage->restorePreIncognitoCrumbet();
    }
  };
  std::thread a(churn, first, "a");
  std::thread b(churn, second, "b");
  a.join();
  b.join();
  // The last change's notification came after the last write: both read the stored cookie.
  const auto stored = fixture.defaults->stringForKey(kCookieKey);
  // The final value depends on how the threads interleave and may come from either of them, so the
  // test compares with what is stored, not with a fixed string.
  CHECK(first->crumbetCookie() == stored);
  CHECK(second->crumbetCookie() == stored);
}

TEST_CASE("provider and mutator are one storage per session, on the shared defaults") {
  SRLScopedTestRegistry registry;
  const auto provider = InjectKVTCrumbetProvider();
  const auto mutator = InjectKVTCrumbetMutator();
  REQUIRE(provider != nullptr);
  REQUIRE(mutator != nullptr);
  // Provider and mutator are unrelated interfaces at different addresses within one object, so
  // both are cast to the concrete class before their pointers are compared.
  CHECK(dynamic_cast<KVTCrumbetStorage*>(provider.get()) ==
        dynamic_cast<KVTCrumbetStorage*>(mutator.get()));
}
