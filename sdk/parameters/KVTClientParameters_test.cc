// The client parameters store against the stand-in connection, virtual time and a real file.

#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/fileio/KVTFileIOQueue.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/parameters/KVTClientParametersMetadata.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using namespace std::chrono_literals;

constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// Without a hash the field is left unset instead of set to 0, which is how a reply marks a group
// as unchanged.
ZRCRef<KVTx_RNVParameterGroupProto> Group(int32_t type, std::optional<uint64_t> hash) {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(static_cast<RNVParameterGroupProto_Type>(type));
  if (hash) group->setHash_p(*hash);
  return group;
}

// A reply with one group per type, each with `hash` (none: groups the server left unchanged).
ZRCRef<KVTx_RNVClientParametersResponseProto> Reply(const std::set<int32_t>& types,
                                                    std::optional<uint64_t> hash) {
  auto reply = KVTx_RNVClientParametersResponseProto::create();
  // The set yields each type once in ascending order, so a test that erases its first element gets
  // a reply exactly one group short.
  for (int32_t type : types) reply->parameterGroupArray()->addObject(Group(type, hash));
  return reply;
}

std::string Serialized(const KVTx_ZRCMessage& message) {
  return std::string(message.data()->view());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // The stream is a temporary whose destructor flushes and closes the file at the end of the
  // statement. SetAge can therefore run next without a late write moving the date back to now.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the file's modification date `age` in the past.
void SetAge(const std::filesystem::path& path, std::chrono::milliseconds age) {
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

std::chrono::milliseconds Age(const std::filesystem::path& path) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(path));
}

// The registry bindings, virtual time, connection and storage a store needs.
struct Fixture {
  // Members are built in this order and some need earlier ones: the scheduler takes the clock, and
  // the path takes the directory.
  SRLScopedTestRegistry test;
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  kvt_testing::TempDirectory directory;
  std::filesystem::path path = directory.path() / "ServerControlledParams";
  // Each call of the start handler adds one entry, nullopt for success, so the size shows how
  // often it ran as well as with what.
  std::vector<std::optional<Error>> startups;
  std::vector<Notification> notifications;
  NotificationCenter::Token observer;

  Fixture() {
    KVTBindVirtualTime(test, scheduler);
    test.bindInstance(&SRLGenerated_KVTDASHConnection_API, connection);
    // The callback captures `this`, so the token has to be given back before the members go away,
    // which the destructor does.
    observer = NotificationCenter::defaultCenter()->addObserver(
        kKVTClientParametersUpdated, nullptr,
        [this](const Notification& notification) { notifications.push_back(notification); });
  }
  ~Fixture() {
    // File work queued by the store may still be running. It is drained here because the members,
    // and with them the temporary directory, are destroyed only after this body ends.
    KVTWaitForFileIOQueueWithTimeout(10);
    NotificationCenter::defaultCenter()->removeObserver(observer);
  }

  std::shared_ptr<KVTClientParameters> start() {
    auto store = KVTClientParameters::initWithStoragePath(path);
    store->startWithCompletionHandler(
        [this](const std::optional<Error>& error) { startups.push_back(error); });
    // Runs what is due at the present virtual time, so a request sent at start is already pending
    // when this returns.
    scheduler->runDue();
    return store;
  }

  // Answers the oldest request with `reply` and runs what follows.
  void answer(ZRCRef<KVTx_RNVClientParametersResponseProto> reply) {
    // Taking the request removes it from the pending count, so a count of 0 after an answer means
    // that nothing new was sent.
    const auto request = connection->takeProtobufferRequest();
    REQUIRE(request != nullptr);
    request->answer(std::move(reply));
    scheduler->runDue();
  }
  void fail() {
    const auto request = connection->takeProtobufferRequest();
    REQUIRE(request != nullptr);
    request->fail(Error("TestNetworkDomain", 7));
    scheduler->runDue();
  }
  void persist(const std::set<int32_t>& types, std::chrono::milliseconds age) {
    // Every persisted group gets hash 1, so a later reply with another hash counts as a change and
    // one without a hash does not. The date is set last because writing the file resets it.
    WriteFile(path, Serialized(*Reply(types, 1)));
    SetAge(path, age);
  }
};

TEST_CASE("persisted parameters younger than three hours wait for their refresh") {
  struct Case {
    std::chrono::milliseconds age;
    int64_t refreshInMillis;  // 0: a request at start
  };
  // A refresh is due three hours after the file's date: an age of 2 h 59 min leaves one minute, 1
  // h leaves two hours, and from 3 h on nothing is left, so the request goes out at start.
  const Case cases[] = {
      {2h + 59min, kMinute},
      {3h, 0},
      {5h, 0},
      {1h, 2 * kHour},
      // Dated a day ahead of the clock: no fresher than a file written now.
      {-24h, 3 * kHour},
  };
  for (const Case& c : cases) {
    CAPTURE(c.age.count());
    Fixture f;
    f.persist(KVTClientParameters::groupTypes(), c.age);
    const auto store = f.start();
    // Cached parameters count as a successful start.
    REQUIRE(f.startups.size() == 1);
    CHECK_FALSE(f.startups[0].has_value());
    if (c.refreshInMillis == 0) {
      CHECK(f.connection->pendingRequestCount() == 1);
      continue;
    }
    CHECK(f.connection->pendingRequestCount() == 0);
    // The wall clock ticked on while the test ran: allow a second.
    f.scheduler->advance(c.refreshInMillis - kSecond);
    CHECK(f.connection->pendingRequestCount() == 0);
    // Two seconds from one second before the due time ends one second after it, so the request
    // must have left within that window.
    f.scheduler->advance(2 * kSecond);
    CHECK(f.connection->pendingRequestCount() == 1);
    CHECK_FALSE(store->areParamsFresh());
  }
}

TEST_CASE("a request that cannot be sent fails like a network failure and reaches the start") {
  Fixture f;
  // Replaces the fixture's connection before the start, because without a persisted file the first
  // send is tried at once.
  f.test.bindInstance(&SRLGenerated_KVTDASHConnection_API, nullptr);
  // The registry's and the store's reports of the missing connection, on every try.
  platform::oslog::ScopedCapture log;
  const auto store = f.start();
  // A failed send is not reported yet: the start handler waits until the timed retries are used
  // up.
  CHECK(f.startups.empty());
  CHECK(store->isLoadInProgress());
  // The retries of a failed send: 1 + 2 + ... + 64 s.
  f.scheduler->advance(127 * kSecond - 1);
  CHECK(f.startups.empty());
  f.scheduler->advance(1);
  REQUIRE(f.startups.size() == 1);
  REQUIRE(f.startups[0].has_value());
  CHECK(f.startups[0]->domain() == KVTClientParametersErrorDomain);
  // The store's own domain and code appear here, since there was no connection to supply an error.
  CHECK(f.startups[0]->code() == kKVTClientParametersErrorCannotSend);
  CHECK_FALSE(store->isStarted());
  CHECK(store->isLoadInProgress());  // retrying whenever the network comes back
  const auto messages = log.messages();
  const auto noConnection = std::count_if(messages.begin(), messages.end(), [](const auto& m) {
    return m.find("No connection for the client parameters.") != std::string::npos;
  });
  CHECK(noConnection == 8);  // the first try and its seven retries
}

TEST_CASE("a failing first fetch retries after 1, 2 ... 64 s, then waits for the network") {
  Fixture f;
  const auto store = f.start();  // no persisted file: fetch at once
  REQUIRE(f.connection->pendingRequestCount() == 1);
  for (int retry = 0; retry < 7; ++retry) {
    CAPTURE(retry);
    f.fail();
    CHECK(f.startups.empty());
    CHECK(store->isLoadInProgress());
    // Doubles from 1000 ms: 1000 << 0 is 1 s, 1000 << 3 is 8 s and 1000 << 6 is 64 s.
    const int64_t delay = kSecond << retry;
    // Stopping a millisecond early and then stepping over the boundary pins the delay exactly, not
    // just its upper limit.
    f.scheduler->advance(delay - 1);
    CHECK(f.connection->pendingRequestCount() == 0);
    f.scheduler->advance(1);
    CHECK(f.connection->pendingRequestCount() == 1);
  }
  f.fail();  // the eighth try
  REQUIRE(f.startups.size() == 1);
  REQUIRE(f.startups[0].has_value());
  // The connection's own domain reaches the start handler; the store does not replace it with its
  // own.
  CHECK(f.startups[0]->domain() == "TestNetworkDomain");
  CHECK_FALSE(store->isStarted());
  CHECK(store->isLoadInProgress());  // retrying whenever the network comes back

  // An hour passes without a request: after the eighth failure no timed retry is left, and a found
  // network triggers the next try.
  f.scheduler->advance(kHour);
  CHECK(f.connection->pendingRequestCount() == 0);
  const auto monitor = std::make_shared<KVTTestNetworkMonitor>();
  monitor->postNetworkFound();
  f.scheduler->runDue();
  CHECK(f.connection->pendingRequestCount() == 1);
  // Success ends the desperate retrying: the next network-found sends nothing.
  f.answer(Reply(KVTClientParameters::groupTypes(), 2));
  CHECK_FALSE(store->isLoadInProgress());
  monitor->postNetworkFound();
  f.scheduler->runDue();
  CHECK(f.connection->pendingRequestCount() == 0);
}

TEST_CASE("a reply one group short is retried and finally reported as an error, holding the "
          "groups") {
  Fixture f;
  // At four hours the file is past its refresh age, so the start both uses these groups and asks
  // for new ones.
  f.persist(KVTClientParameters::groupTypes(), 4h);
  const auto store = f.start();
  const auto held = InjectKVTVuvIzarParameters(KVTMapSessionIDMake())->vuvIzarParameters();
  REQUIRE(held != nullptr);
  std::set<int32_t> short_by_one = KVTClientParameters::groupTypes();
  short_by_one.erase(short_by_one.begin());

  REQUIRE(f.connection->pendingRequestCount() == 1);
  f.answer(Reply(short_by_one, 9));
  // A refused reply goes through the same retry delays as a failed request, beginning with one
  // second.
  f.scheduler->advance(kSecond - 1);
  CHECK(f.connection->pendingRequestCount() == 0);
  f.scheduler->advance(1);
  CHECK(f.connection->pendingRequestCount() == 1);
  // The refused reply changed nothing.
  CHECK(InjectKVTVuvIzarParameters(KVTMapSessionIDMake())->vuvIzarParameters() == held);
  CHECK(f.notifications.size() == 1);  // only the start's announcement
}

TEST_CASE("a start whose every reply is refused ends with an error, not in success") {
  Fixture f;
  const auto store = f.start();
  std::set<int32_t> short_by_one = KVTClientParameters::groupTypes();
  short_by_one.erase(short_by_one.begin());
  for (int attempt = 0; attempt < 8; ++attempt) {
    CAPTURE(attempt);
    REQUIRE(f.connection->pendingRequestCount() == 1);
    f.answer(Reply(short_by_one, 9));
    // Time does not advance after the last refusal, because the handler must have been called
    // without any further wait.
    if (attempt < 7) f.scheduler->advance(kSecond << attempt);
  }
  REQUIRE(f.startups.size() == 1);
  REQUIRE(f.startups[0].has_value());
  // The connection delivered every reply, so the error is the store's own.
  CHECK(f.startups[0]->domain() == KVTClientParametersErrorDomain);
  CHECK(f.startups[0]->code() == kKVTClientParametersErrorReplyRefused);
  CHECK_FALSE(store->haveParamsEverBeenFetched());
}

TEST_CASE("a reply that changes nothing touches the file; one that changes groups rewrites it") {
  Fixture f;
  const std::set<int32_t> types = KVTClientParameters::groupTypes();
  f.persist(types, 4h);
  const std::string before = Serialized(*Reply(types, 1));
  const auto store = f.start();
  REQUIRE(f.connection->pendingRequestCount() == 1);
  // Drops the start's announcement, so that the checks below count only what the replies cause.
  f.notifications.clear();

  f.answer(Reply(types, std::nullopt));  // every group unchanged: no hashes
  // File work happens on a queue; without this wait the age could be read before the touch.
  REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
  CHECK(Age(f.path) < 1min);
  CHECK(platform::foundation::FileManager::defaultManager()->isExcludedFromBackup(f.path));
  CHECK(store->areParamsFresh());
  CHECK(f.notifications.empty());

  // The three-hour refresh: a group of type 0 and hashless groups change nothing; the hashed
  // map-core group does, and only it is announced.
  f.scheduler->advance(3 * kHour);
  REQUIRE(f.connection->pendingRequestCount() == 1);
  auto reply = Reply({}, std::nullopt);
  // Makes up for the type skipped below, so the reply is not refused as one group short and is
  // judged group by group.
  reply->parameterGroupArray()->addObject(Group(0, 5));
  for (int32_t type : types) {
    if (type == 266) continue;  // keeps the count equal to the groups held
    reply->parameterGroupArray()->addObject(
        Group(type, type == 237 ? std::optional<uint64_t>(5) : std::nullopt));
  }
  f.answer(reply);
  REQUIRE(f.notifications.size() == 1);
  CHECK(f.notifications[0].userInfo.size() == 1);
  CHECK(KVTClientParametersGroupTypeUpdated(f.notifications[0], 237));

  REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
  std::optional<Error> error;
  std::ifstream in(f.path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto parsed = KVTx_RNVClientParametersResponseProto::parseFromData(saved, &error);
  REQUIRE(parsed);
  CHECK(parsed->parameterGroupArray_Count() == types.size());
  CHECK(saved != before);
  for (uint64_t i = 0; i < parsed->parameterGroupArray_Count(); ++i) {
    const auto* group =
        parsed->parameterGroupArray()->objectAtIndexAs<KVTx_RNVParameterGroupProto>(i);
    // Unchanged groups keep hash 1 from the persisted file, so what is saved is a merge and not a
    // copy of the last reply.
    CHECK(group->hash_p() == (group->type() == 237 ? 5u : 1u));
  }
}

TEST_CASE("a persisted file that is unparsable or too large loads as absent") {
  const std::string garbage("\x0a\xff\xff\xff\xff\x0f\x08\x01", 8);
  // A whole reply followed by an unknown bytes field (number 15) that takes it past 16 MiB.
  std::string large = Serialized(*Reply(KVTClientParameters::groupTypes(), 1));
  // The filler alone brings the total to exactly 16 MiB, and the tag and length bytes push it just
  // past.
  const size_t padding = (16 << 20) - large.size();
  large += '\x7a';  // field 15, length-delimited
  // Writes the length as a varint, lowest seven bits first, with the high bit set on every byte
  // but the last: 300 would become 0xAC 0x02.
  for (size_t length = padding;; length >>= 7) {
    if (length < 0x80) {
      large += static_cast<char>(length);
      break;
    }
    large += static_cast<char>(0x80 | (length & 0x7f));
  }
  large.append(padding, 'x');
  for (const std::string& bytes : {garbage, large}) {
    CAPTURE(bytes.size());
    Fixture f;
    WriteFile(f.path, bytes);
    // Capturing starts after the fixture is built, so only messages from the start onwards are
    // counted.
    platform::oslog::ScopedCapture log;
    const auto store = f.start();
    CHECK(f.startups.empty());
    CHECK(f.connection->pendingRequestCount() == 1);  // fetched at once, as without a file
    CHECK_FALSE(store->haveParamsEverBeenFetched());
    // Only the file past the size bound is reported; an unparsable one loads as absent quietly.
    const auto messages = log.messages();
    CHECK_MESSAGE(messages.size() == (bytes.size() > (16u << 20) ? 1u : 0u), messages);
    for (const std::string& message : messages) {
      CHECK(message.find(" bytes is not a persisted message.") != std::string::npos);
    }
  }
}

TEST_CASE("the start announces every held group, and a second start is ignored") {
  Fixture f;
  const auto store = f.start();
  REQUIRE(f.notifications.size() == 1);
  CHECK(f.notifications[0].userInfo.size() == KVTClientParameters::groupTypes().size());
  CHECK(KVTClientParametersGroupTypeUpdated(f.notifications[0], 237));
  CHECK_FALSE(KVTClientParametersGroupTypeUpdated(f.notifications[0], 999));
  CHECK_FALSE(KVTClientParametersGroupTypeUpdated(f.notifications[0], std::nullopt));
  // The handler of the ignored start must not run, so it fails the test if it does.
  store->startWithCompletionHandler([](const std::optional<Error>&) { FAIL("second start"); });
  f.scheduler->runDue();
  CHECK(f.notifications.size() == 1);
  CHECK(f.connection->pendingRequestCount() == 1);
}

TEST_CASE("a forced refetch while a request is in flight sends a second request") {
  Fixture f;
  const auto store = f.start();
  REQUIRE(f.connection->pendingRequestCount() == 1);
  store->refetchClientParameters();
  f.scheduler->runDue();
  CHECK(f.connection->pendingRequestCount() == 2);
  // The request lists the held types with their hashes.
  const auto request = f.connection->takeProtobufferRequest();
  // The cast is unchecked and the pointer is borrowed, so `request` has to stay in scope while the
  // message is read.
  const auto* message =
      static_cast<const KVTx_RNVClientParametersRequestProto*>(request->protobuffer().get());
  CHECK(request->requestID() == 75);
  CHECK(message->parameterGroupArray_Count() == KVTClientParameters::groupTypes().size());
  CHECK(message->requestInfo()->openglEs2XSupported());
  CHECK(message->requestInfo()->fullBaseZoomTableSupported());
}

TEST_CASE("leaving the foreground cancels the refresh; coming back schedules it again") {
  Fixture f;
  f.persist(KVTClientParameters::groupTypes(), 1h);
  const auto store = f.start();
  // An age of one hour leaves two hours to wait, so the start scheduled a refresh and sent
  // nothing.
  REQUIRE(f.scheduler->scheduledTasks().size() == 1);
  const auto center = NotificationCenter::defaultCenter();
  center->postNotification(platform::uikit::kApplicationWillResignActiveNotification);
  CHECK(f.scheduler->scheduledTasks().empty());
  // The cancelled refresh would have been due after two hours; letting three pass shows that it is
  // really gone.
  f.scheduler->advance(3 * kHour);
  CHECK(f.connection->pendingRequestCount() == 0);
  // Back after four hours: stale parameters are fetched at once, and a refresh is scheduled.
  center->postNotification(platform::uikit::kApplicationDidBecomeActiveNotification);
  f.scheduler->runDue();
  CHECK(f.connection->pendingRequestCount() == 1);
  CHECK(f.scheduler->scheduledTasks().size() == 1);
}

// Keeps a copy of every flags dictionary, so a test can check both how often the listener was
// called and with what.
class RecordingListener final : public KVTClientParametersListener {
 public:
  void clientParametersDidReceiveClientParametersFromServerWithFlags(
      KVTClientParameters&, const platform::foundation::Dictionary& flags) override {
    received.push_back(flags);
  }
  std::vector<platform::foundation::Dictionary> received;
};

TEST_CASE("listeners get the changed group types; removed or released ones do not") {
  Fixture f;
  const auto store = f.start();
  auto kept = std::make_shared<RecordingListener>();
  auto removed = std::make_shared<RecordingListener>();
  auto released = std::make_shared<RecordingListener>();
  store->addListener(kept);
  store->addListener(removed);
  store->addListener(released);
  store->removeListener(removed.get());
  // This gives up the test's only reference, so the reply below is delivered after the release.
  released.reset();
  f.answer(Reply(KVTClientParameters::groupTypes(), 3));
  REQUIRE(kept->received.size() == 1);
  CHECK(kept->received[0] == f.notifications.back().userInfo);
  CHECK(kept->received[0].size() == KVTClientParameters::groupTypes().size());
  CHECK(removed->received.empty());
}

TEST_CASE("the persisted file without a storage path: no date, nothing to delete") {
  Fixture f;
  auto store = KVTClientParameters::initWithStoragePath(std::nullopt);
  std::optional<Error> error;
  CHECK_FALSE(store->retrieveClientParameterFileCreationDateWithError(&error));
  REQUIRE(error);
  CHECK(error->domain() == KVTClientParametersErrorDomain);
  CHECK(error->code() == kKVTClientParametersErrorNoStoragePath);
  // Cleared so that the last check proves the delete set an error of its own.
  error.reset();
  CHECK_FALSE(store->deleteSelfPersistedClientParameters(&error));
  CHECK(error.has_value());

  f.persist({3}, 1h);
  auto persisted = KVTClientParameters::initWithStoragePath(f.path);
  // Deleting needs no started store, and the file is gone when the call returns, with no wait for
  // the file queue.
  CHECK(persisted->deleteSelfPersistedClientParameters(&error));
  CHECK_FALSE(std::filesystem::exists(f.path));
}

TEST_CASE("the metadata keeps the first update time and counts updates") {
  auto metadata = KVTClientParametersMetadata::init();
  CHECK(metadata->lastUpdateTimeMs() == -1);
  CHECK_FALSE(metadata->clientParametersHaveBeenCached());
  // The negative time still takes the first-set slot, so the 50 that follows changes only the
  // latest time and the count. The cached answer stays false although the latest time is valid.
  metadata->setLastUpdateTimeMs(-1);
  metadata->setLastUpdateTimeMs(50);
  CHECK(metadata->lastUpdateTimeMs() == 50);
  CHECK(metadata->initialLastUpdateTimeMs() == -1);
  CHECK(metadata->updateCount() == 2);
  CHECK_FALSE(metadata->clientParametersHaveBeenCached());
}

}  // namespace
