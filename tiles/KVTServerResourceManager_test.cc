#include "tiles/KVTServerResourceManager.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/error.h"
#include "platform/uikit/image.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTCoreServerResourceManagerImpl.h"
#include "tiles/KVTObjectDataCache.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <doctest/doctest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

namespace kvt_server_resource_manager_test {

// A 1x1 RGBA PNG.
const std::string kPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
    "\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60"
    "\x82",
    70);
// Carries its payload in the URL itself, so tests can ask for it without preparing a reply.
const char kPNGDataURL[] =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
const char kIcon[] = "https://maps.test/icons/pin.png";

// Tests fill this by position, so the member order matters: {304, "image/png", "", 7} sets code,
// content type, body and hash.
struct Entry {
  // A negative code means the reply carries no response code at all; see Reply.
  int32_t code = 200;
  std::optional<std::string> contentType;
  std::string body;
  uint64_t hash = 0;
};

// Builds a reply with one response per entry, in order; an empty list gives a reply without
// responses. Each response names kIcon, whatever URL the test asked for.
ZRCRef<KVTx_RNVResourceResponseProto> Reply(const std::vector<Entry>& entries) {
  auto reply = KVTx_RNVResourceResponseProto::create();
  for (const Entry& e : entries) {
    auto response = KVTx_RNVResourceResponseProto_Response::create();
    response->setURL(kIcon);
    // Zero would still be set as a code; only negative values leave the field absent.
    if (e.code >= 0) response->setResponseCode(e.code);
    if (e.contentType) response->setContentType(*e.contentType);
    response->setBody(e.body);
    response->setHash_p(e.hash);
    reply->responseArray()->addObject(std::move(response));
  }
  return reply;
}

// Resources delivered to callbacks, with the label of the queue each ran on.
class Answers {
 public:
  // The closure keeps a bare pointer to this object, so the object must outlive each delivery. One
  // object may serve several requests; answers are then indexed by arrival, not by request.
  KVTCoreServerResourceManager::ResourceCallback callback() {
    return [this](std::shared_ptr<KVTServerResource> resource) {
      // Callbacks on two queues may arrive together. Both vectors grow under one lock, so index i
      // means the same delivery in each.
      std::lock_guard<std::mutex> lock(mutex_);
      resources_.push_back(std::move(resource));
      // Must be read inside the callback: it reports the queue that is running now.
      labels_.push_back(platform::dispatch::Queue::currentLabel());
      changed_.notify_all();
    };
  }
  // Waits (bounded, for a loaded machine) until `count` answers arrived.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so answers that came earlier count. Extra answers
    // also satisfy it; a test that needs an exact number must check size() as well.
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return resources_.size() >= count; });
  }
  // Returns a shared pointer by value, so the resource stays usable after the lock is released. An
  // index that has not arrived throws, hence waitFor first.
  std::shared_ptr<KVTServerResource> at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return resources_.at(i);
  }
  std::string label(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return labels_.at(i);
  }
  // Does not wait. It proves that no further callback came only after the queues involved have
  // been drained.
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resources_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<KVTServerResource>> resources_;
  std::vector<std::string> labels_;
};

// Members are destroyed in reverse order, so the registry and network provider outlive the
// connection and queues. A manager declared after the fixture in a test goes before all of them.
struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  kvt_testing::TempDirectory dir;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  std::shared_ptr<KVTCacheStorageDescriptorImpl> descriptor;
  std::shared_ptr<platform::dispatch::Queue> queueA =
      platform::dispatch::Queue::createSerial("resource test A");
  std::shared_ptr<platform::dispatch::Queue> queueB =
      platform::dispatch::Queue::createSerial("resource test B");

  Fixture() {
    // Bound before Make can run, so managers see the time that tests set through `clock`.
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    // copy_file does not create missing parent directories.
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd");
    // The store lives under this fixture's own directory: tests do not share it, but two managers
    // made from one fixture do.
    descriptor = KVTCacheStorageDescriptorImpl::initWithName(
        "Objects", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, dir.path());
  }

  // Each call gives a new, started manager over the same disk store. Calling it again after
  // dropping the first manager therefore shows what survived on disk.
  std::shared_ptr<KVTServerResourceManager> Make() {
    auto manager = KVTServerResourceManager::initWithConnection(connection, nullptr, descriptor,
                                                                64, 512);
    REQUIRE(manager != nullptr);
    bool started = false;
    // The handler writes to a local variable, so it has to run before Make returns; draining makes
    // that happen.
    manager->startWithCompletionHandler([&] { started = true; });
    Drain(*manager);
    REQUIRE(started);
    return manager;
  }

  // Runs the manager's queued work, the disk cache's completions and the work they queue.
  static void Drain(KVTCoreServerResourceManager& manager) {
    // A lookup from the main thread hops through the work queue twice before the disk cache
    // sees it, and the disk's answer comes back on the work queue.
    for (int round = 0; round < 4; ++round) {
      // A manager may have no disk cache. With one, the wait is bounded, so a stuck cache fails
      // the test instead of hanging it.
      if (auto cache = manager.objectCache()) REQUIRE(cache->waitForQueueWithTimeout(30));
      // The empty block only waits for the queue to reach it. It follows the cache wait because
      // disk completions put new work on this queue.
      manager.sendQueue()->sync([] {});
    }
  }

  // The one request the manager sent, answered with `reply`.
  ZRCRef<KVTx_RNVResourceRequestProto> Answer(KVTCoreServerResourceManager& manager,
                                              ZRCRef<KVTx_RNVResourceResponseProto> reply) {
    // The request leaves only after the cache lookups have missed, so the queues must run before
    // it can be taken.
    Drain(manager);
    auto request = connection->takeProtobufferRequest();
    REQUIRE(request != nullptr);
    CHECK(request->requestID() == 39);
    // Retained so the caller can inspect the URL, referer and hash after the request has been
    // answered.
    auto message = ZRCRef<KVTx_RNVResourceRequestProto>::retain(
        dynamic_cast<KVTx_RNVResourceRequestProto*>(request->protobuffer().get()));
    REQUIRE(message != nullptr);
    // Callbacks run later on their own queues, so callers still need waitFor after this returns.
    request->answer(std::move(reply));
    return message;
  }
};

TEST_CASE("a reply's first entry decides the resource type") {
  // Hash 7 and time 5 belong to the cached copy. The 304 check below expects 7 to stay and 5 to be
  // replaced by 1000.
  const auto existing = KVTServerResource::initWithURLString(kIcon, nullptr, std::string("old"),
                                                             KVTServerResource::kImage, 7, 5);
  struct Case {
    std::vector<Entry> entries;
    int32_t type;
  };
  // Only code 200 with a known content type succeeds. A PNG body without a code fails, so a
  // missing code is not taken as 200. The last case has HTML before an image and yields HTML, so
  // later entries are ignored.
  const Case cases[] = {
      {{{200, "image/svg+xml", "<svg/>"}}, KVTServerResource::kSVG},
      {{{200, "image/png", kPNG}}, KVTServerResource::kImage},
      {{{200, "application/octet-stream", "b"}}, KVTServerResource::kBinary},
      {{{200, "application/binary", "b"}}, KVTServerResource::kBinary},
      {{{200, "text/html", "<p>"}}, KVTServerResource::kHTML},
      {{{200, "text/plain", "t"}}, KVTServerResource::kFailed},
      {{{200, std::nullopt, "t"}}, KVTServerResource::kFailed},
      {{{404, "image/png", ""}}, KVTServerResource::kFailed},
      {{{-1, "image/png", kPNG}}, KVTServerResource::kFailed},
      {{}, KVTServerResource::kFailed},
      {{{200, "text/html", "<p>"}, {200, "image/png", kPNG}}, KVTServerResource::kHTML},
  };
  for (const Case& c : cases) {
    // Held in a local because resourceFromReply gets only a raw pointer.
    auto reply = Reply(c.entries);
    // "asked" differs from the kIcon URL inside the reply, so the URL check below proves that the
    // resource takes the requested URL, not the one in the reply.
    auto resource = KVTServerResourceManager::resourceFromReply(reply.get(), "asked", nullptr, 99);
    CAPTURE(c.type);
    REQUIRE(resource != nullptr);
    CHECK(resource->type() == c.type);
    CHECK(resource->URLString() == "asked");
    CHECK(resource->requestTime() == 99);
  }
  // 304 keeps the cached bytes and hash under a new time; without them it is a failure.
  auto unchanged = Reply({{304, "image/png", "", 7}});
  auto refreshed =
      KVTServerResourceManager::resourceFromReply(unchanged.get(), kIcon, existing, 1000);
  CHECK(refreshed->data() == std::optional<std::string>("old"));
  CHECK(refreshed->serverHash() == 7);
  CHECK(refreshed->requestTime() == 1000);
  CHECK(KVTServerResourceManager::resourceFromReply(unchanged.get(), kIcon, nullptr, 1)->type() ==
        KVTServerResource::kFailed);
  CHECK(KVTServerResourceManager::resourceFromReply(nullptr, kIcon, nullptr, 1)->type() ==
        KVTServerResource::kFailed);
}

TEST_CASE("failures, freshness and archives of a resource") {
  using platform::foundation::Error;
  // Being offline (-1009) and timing out (-1001) count as offline failures. Failing to reach the
  // host (-1004), or having no error at all, is a plain failure.
  CHECK(KVTServerResource::errorResourceWithURLString("u", Error("NSURLErrorDomain", -1009), 0)
            ->type() == KVTServerResource::kFailedOffline);
  CHECK(KVTServerResource::errorResourceWithURLString("u", Error("NSURLErrorDomain", -1001), 0)
            ->type() == KVTServerResource::kFailedOffline);
  CHECK(KVTServerResource::errorResourceWithURLString("u", Error("NSURLErrorDomain", -1004), 0)
            ->type() == KVTServerResource::kFailed);
  CHECK(KVTServerResource::errorResourceWithURLString("u", std::nullopt, 0)->type() ==
        KVTServerResource::kFailed);

  SRLScopedTestRegistry registry;
  auto clock = std::make_shared<KVTTestTimingClock>();
  const int64_t t = clock->currentTimeMillis();
  struct Case {
    int32_t type;
    int64_t requestTime;
    int64_t age;
    bool stale;
  };
  // The limits are inclusive: an image is fresh at exactly 86,400,000 ms (one day) and stale one
  // millisecond later; both kinds of failure last 300,000 ms (five minutes). A request time of -1
  // never expires, even after 10,000,000,000 ms, about 115 days.
  const Case cases[] = {
      {KVTServerResource::kImage, t, 86'400'000, false},
      {KVTServerResource::kImage, t, 86'400'001, true},
      {KVTServerResource::kFailed, t, 300'000, false},
      {KVTServerResource::kFailedOffline, t, 300'001, true},
      {KVTServerResource::kImage, -1, 10'000'000'000, false},
  };
  for (const Case& c : cases) {
    auto r = KVTServerResource::initWithURLString("u", nullptr, std::nullopt, c.type, 0,
                                                  c.requestTime);
    // Set from `t` rather than advanced, so no case depends on the one before it.
    clock->setCurrentTimeMillis(t + c.age);
    CAPTURE(c.age);
    CHECK(r->isStaleWithClock(*clock) == c.stale);
  }

  // The negative hash checks that the sign survives the archive round trip.
  auto resource = KVTServerResource::initWithURLString(kIcon, nullptr, kPNG,
                                                       KVTServerResource::kImage, -42, 1234);
  auto archived = resource->archivedData();
  REQUIRE(archived.has_value());
  auto back = KVTServerResource::resourceWithArchivedData(*archived);
  REQUIRE(back != nullptr);
  CHECK(back->URLString() == kIcon);
  CHECK(back->data() == std::optional<std::string>(kPNG));
  CHECK(back->serverHash() == -42);
  CHECK(back->requestTime() == 1234);
  // The restored resource must still decode to an image, not merely hold equal bytes.
  REQUIRE(back->image() != nullptr);
  CHECK(back->image()->size().width == 1);
  // Damaged or foreign bytes from the disk read back as nothing.
  CHECK(KVTServerResource::resourceWithArchivedData(archived->substr(0, archived->size() / 2)) ==
        nullptr);
  CHECK(KVTServerResource::resourceWithArchivedData("not an archive") == nullptr);
  // Image bytes that do not decode give no image from then on.
  auto broken = KVTServerResource::initWithURLString("u", nullptr, std::string("garbage"),
                                                     KVTServerResource::kImage, 0, 0);
  CHECK(broken->image() == nullptr);
  CHECK(broken->isImageDataInvalid());
}

TEST_CASE("concurrent requests for one URL share one network request; the disk keeps it") {
  Fixture f;
  {
    // The inner scope destroys this manager and its memory cache, so the second one can answer
    // only from disk.
    auto manager = f.Make();
    Answers answers;
    // Both requests are made before anything is answered, so the second joins the first while it
    // is in flight.
    manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
    manager->requestResourceWithURLString(kIcon, f.queueB, answers.callback());
    // Takes one request. A duplicate would remain pending and fail the count at the end of this
    // scope.
    auto sent = f.Answer(*manager, Reply({{200, "image/png", kPNG, 77}}));
    CHECK(sent->URL() == kIcon);
    CHECK(sent->referer() == "serverResManInitial");
    // Nothing is cached yet, so there is no hash to send; the refresh below sends 77.
    CHECK_FALSE(sent->hasHash_p());
    REQUIRE(answers.waitFor(2));
    // Each caller hears on its own queue; the two queues run side by side, in either order.
    CHECK(std::set<std::string>{answers.label(0), answers.label(1)} ==
          std::set<std::string>{"resource test A", "resource test B"});
    // Compares pointers: both callers get the same object, not equal copies.
    CHECK(answers.at(0) == answers.at(1));
    CHECK(answers.at(0)->type() == KVTServerResource::kImage);
    CHECK(answers.at(0)->serverHash() == 77);
    REQUIRE(answers.at(0)->image() != nullptr);
    // From memory now: no request leaves.
    manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
    REQUIRE(answers.waitFor(3));
    // Drained before counting, so a request still passing through the queues would be seen.
    Fixture::Drain(*manager);
    CHECK(f.connection->pendingRequestCount() == 0);
  }
  // A new manager over the same store answers from disk; a day and a millisecond later the
  // resource is refreshed with its hash, and a 304 keeps its bytes under a new time.
  auto manager = f.Make();
  Answers answers;
  manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
  REQUIRE(answers.waitFor(1));
  CHECK(f.connection->pendingRequestCount() == 0);
  CHECK(answers.at(0)->data() == std::optional<std::string>(kPNG));
  // One millisecond past the one-day limit, so the copy on disk is stale and has to be refreshed.
  f.clock->advance(86'400'001);
  manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
  // The body is empty, so the bytes checked below can only come from the cached copy.
  auto sent = f.Answer(*manager, Reply({{304, "image/png", "", 77}}));
  CHECK(sent->referer() == "serverResManRefresh");
  CHECK(sent->hash_p() == 77);
  REQUIRE(answers.waitFor(2));
  CHECK(answers.at(1)->data() == std::optional<std::string>(kPNG));
  // The refresh restarts the lifetime: the new request time is the advanced clock, not the time of
  // the first fetch.
  CHECK(answers.at(1)->requestTime() == f.clock->currentTimeMillis());
}

TEST_CASE("an offline failure is remembered for five minutes, in memory only") {
  Fixture f;
  auto manager = f.Make();
  Answers answers;
  manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
  Fixture::Drain(*manager);
  auto request = f.connection->takeProtobufferRequest();
  REQUIRE(request != nullptr);
  request->fail(platform::foundation::Error("NSURLErrorDomain", -1009));
  REQUIRE(answers.waitFor(1));
  CHECK(answers.at(0)->type() == KVTServerResource::kFailedOffline);
  CHECK(answers.at(0)->image() == nullptr);
  // 299,000 ms is one second short of the 300,000 ms limit, so the remembered failure still
  // answers.
  f.clock->advance(299'000);
  manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
  REQUIRE(answers.waitFor(2));
  Fixture::Drain(*manager);
  CHECK(f.connection->pendingRequestCount() == 0);
  CHECK(answers.at(1)->type() == KVTServerResource::kFailedOffline);
  // The failure never reached the disk: once memory is cleared, the network is asked again.
  manager->clearMemCache();
  manager->requestResourceWithURLString(kIcon, f.queueA, answers.callback());
  // Answer requires a request to exist. The clock is still inside the five minutes, so expiry
  // cannot be what caused it.
  f.Answer(*manager, Reply({{200, "image/png", kPNG}}));
  REQUIRE(answers.waitFor(3));
  CHECK(answers.at(2)->type() == KVTServerResource::kImage);
}

TEST_CASE("a data URL is served without caches or network and never goes stale") {
  Fixture f;
  auto manager = f.Make();
  Answers answers;
  manager->requestResourceWithURLString(kPNGDataURL, f.queueA, answers.callback());
  REQUIRE(answers.waitFor(1));
  CHECK(answers.at(0)->type() == KVTServerResource::kImage);
  // The request time that marks a resource as never stale.
  CHECK(answers.at(0)->requestTime() == -1);
  // Ten days, well past the one-day limit of an ordinary image.
  f.clock->advance(10LL * 86'400'000);
  CHECK_FALSE(manager->isResourceStale(*answers.at(0)));
  Fixture::Drain(*manager);
  CHECK(f.connection->pendingRequestCount() == 0);
}

TEST_CASE("a layered icon calls back once, composed or failed as a whole") {
  Fixture f;
  auto manager = f.Make();
  // The composer returns this very object, so the checks below can compare pointers.
  auto image = platform::uikit::Image::imageWithData(kPNG);
  int compositions = 0;
  // Composes only when given exactly two layers, and counts its calls. It captures locals by
  // reference, so it must not run after the test ends. The body runs anew for each subcase, so
  // each starts with an empty manager and a count of zero.
  auto compose = [&](const std::map<std::string, std::shared_ptr<platform::uikit::Image>>& layers) {
    ++compositions;
    return layers.size() == 2 ? image : nullptr;
  };

  SUBCASE("both layers are images") {
    Answers answers;
    // The data URL needs no network, so the single reply for kIcon completes the set.
    manager->requestLayeredResourceWithKey("icon", {kPNGDataURL, kIcon}, compose, f.queueA,
                                           answers.callback());
    f.Answer(*manager, Reply({{200, "image/png", kPNG}}));
    REQUIRE(answers.waitFor(1));
    CHECK(answers.at(0)->type() == KVTServerResource::kImage);
    CHECK(answers.at(0)->image() == image);
    CHECK(answers.at(0)->URLString() == "icon");
    CHECK(compositions == 1);
    // Kept under its key.
    manager->requestLayeredResourceWithKey("icon", {kIcon}, compose, f.queueA, answers.callback());
    // This request names one layer, for which the composer would return null. Getting the image
    // with the count still at 1 shows that the key alone found the stored result.
    REQUIRE(answers.waitFor(2));
    CHECK(answers.at(1)->image() == image);
    CHECK(compositions == 1);
  }
  SUBCASE("one layer is not an image") {
    Answers answers;
    manager->requestLayeredResourceWithKey("icon", {kIcon, kPNGDataURL}, compose, f.queueA,
                                           answers.callback());
    // HTML is a valid resource by itself, but it cannot be a layer, so the whole icon fails.
    f.Answer(*manager, Reply({{200, "text/html", "<p>"}}));
    REQUIRE(answers.waitFor(1));
    CHECK(answers.at(0)->type() == KVTServerResource::kFailed);
    Fixture::Drain(*manager);
    // Together with the drain above, this follows a callback's way out: send queue, receive queue,
    // then the caller's queue. A second callback would have landed before the size check.
    manager->receiveQueue()->barrierSync([] {});
    f.queueA->sync([] {});
    CHECK(answers.size() == 1);
    CHECK(compositions == 0);
  }
}

TEST_CASE("a fetch for an uncached key is pending and calls back with the fetched resource") {
  Fixture f;
  auto manager = f.Make();
  Answers answers;
  bool pending = false;
  // With nothing cached the call returns null at once and sets `pending`; the resource comes later
  // through the callback.
  CHECK(KVTFetchImageForResourceKey(kIcon, manager.get(), &pending, answers.callback()) ==
        nullptr);
  CHECK(pending);
  f.Answer(*manager, Reply({{200, "image/png", kPNG}}));
  REQUIRE(answers.waitFor(1));
  CHECK(answers.at(0)->type() == KVTServerResource::kImage);
  Fixture::Drain(*manager);
  // Starts true so that the check below proves the call wrote false.
  bool needsFetch = true;
  CHECK(KVTCachedImageForResourceKey(kIcon, manager.get(), &needsFetch) != nullptr);
  CHECK_FALSE(needsFetch);
  // Without a manager nothing can be fetched. `pending` is still true from the first call, so
  // false here means it was reset; a null callback is accepted.
  CHECK(KVTFetchImageForResourceKey(kIcon, nullptr, &pending, nullptr) == nullptr);
  CHECK_FALSE(pending);
}

TEST_CASE("relative resource URLs are completed with the icon base URL") {
  struct Case {
    const char* url;
    const char* base;
    const char* sent;
  };
  const Case cases[] = {
      {"icons/pin.png", "https://maps.test/", "https://maps.test/icons/pin.png"},
      {"pin.png", "https://maps.test/icons", "https://maps.test/iconspin.png"},
      {"HTTPS://Other.test/a.png", "https://maps.test/", "HTTPS://Other.test/a.png"},
      {"http:x", "https://maps.test/", "http:x"},
      {"pin.png", "", "pin.png"},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.url);
    CHECK(KVTCoreServerResourceManagerImpl::completedResourceURL(c.url, c.base) == c.sent);
  }
  // Only the relative URL without a base is reported.
  const auto reports = log.messages();
  // Five URLs are completed but one report is expected, so absolute URLs and those with a base
  // stay silent.
  REQUIRE_MESSAGE(reports.size() == 1, reports);
  CHECK_MESSAGE(reports[0].find("loading url without a base icon url being set in server params") !=
                    std::string::npos,
                reports);
}

TEST_CASE("the tiles provider makes the kit's resource manager") {
  Fixture f;
  // The provider is shared beyond this test, so the one found here is put back at the end.
  auto previous = KVTInstalledTilesProvider();
  KVTInstallTilesProvider();
  auto manager = KVTCoreServerResourceManager::initWithConnection(f.connection, nullptr, nullptr,
                                                                  f.descriptor, 64, 512);
  // The factory is called on the base class; the cast shows that the installed provider chose the
  // concrete type.
  CHECK(std::dynamic_pointer_cast<KVTCoreServerResourceManagerImpl>(manager) != nullptr);
  // Zero in the place where the call above passes 64 is refused with a null manager.
  CHECK(KVTCoreServerResourceManager::initWithConnection(f.connection, nullptr, nullptr,
                                                         f.descriptor, 0, 512) == nullptr);
  // Without an icon base URL a relative URL still leaves, as it is, under request 39.
  Answers answers;
  // Capture starts before the request, because the report is logged while the request is
  // processed.
  platform::oslog::ScopedCapture log;
  manager->requestResourceWithURLString("pin.png", f.queueA, answers.callback());
  auto sent = f.Answer(*manager, Reply({{200, "image/png", kPNG}}));
  CHECK(sent->URL() == "pin.png");
  const auto reports = log.messages();
  REQUIRE_MESSAGE(reports.size() == 1, reports);
  CHECK_MESSAGE(reports[0].find("loading url without a base icon url being set in server params") !=
                    std::string::npos,
                reports);
  REQUIRE(answers.waitFor(1));
  CHECK(answers.at(0)->URLString() == "pin.png");
  KVTSetTilesProvider(previous);
}

}  // namespace kvt_server_resource_manager_test
