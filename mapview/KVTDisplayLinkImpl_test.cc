/*
 * Drives KVTDisplayLinkImpl with recording clients and checks which client is called on which
 * frame. MakeLink() builds a link for the main screen and main thread, Tick() feeds it evenly
 * spaced time stamps, and the clients append to a log that the case compares with the expected
 * order. One case steps the platform's refreshes under a virtual clock instead, and another ticks
 * while other threads add and remove clients. The link does not keep its clients alive, so a case
 * holds them in local variables for as long as they should be called.
 */
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/foundation/thread.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "sdk/api/values/KVTMyLocationProviderImpl.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace kvt_display_link_test {

constexpr double kTick = 1.0 / 60;

// A client that records each call as "<name>:<frame>" ("<name>~<frame>" for a skipped one).
class Client : public KVTDisplayLinkClient {
 public:
  // A null log makes a client that records nothing. Otherwise the vector must outlive the calls,
  // since just its address is kept.
  Client(std::string name, uint32_t rate, std::vector<std::string>* log, int64_t priority = 0)
      : name_(std::move(name)), rate_(rate), priority_(priority), log_(log) {}

  void displayLinkFired(KVTDisplayLink& link) override {
    // Without a log the call leaves the client untouched, lastTarget included.
    if (log_ == nullptr) return;
    log_->push_back(name_ + ":" + std::to_string(link.frameNumber()));
    lastTarget = link.targetTimestamp();
  }
  uint32_t preferredFrameRate() const override { return rate_; }
  int64_t clientPriority() const override { return priority_; }
  // The rate is stored before the announcement, so whoever asks preferredFrameRate() in response
  // gets the new value.
  void setRate(uint32_t rate) {
    rate_ = rate;
    preferredFrameRateDidChange();
  }
  double lastTarget = 0;

 protected:
  std::string name_;
  uint32_t rate_;
  int64_t priority_;
  std::vector<std::string>* log_;
};

// Turns down each frame it is asked about, so a refusal shows in the log as a question, "x?",
// followed by the skip notice, "x~2". It needs a non-null log, as these overrides write to it
// unchecked.
class AdaptiveClient final : public Client {
 public:
  using Client::Client;
  bool implementsAdaptiveFrameRate() const override { return true; }
  // On a 60 Hz link a minimum of 10 makes every sixth frame, 60 / 10, due without a question.
  uint32_t adaptiveMinimumFrameRate() const override { return 10; }
  bool shouldDrawFrameForAdaptiveFrameRate() override {
    log_->push_back(name_ + "?");
    return false;
  }
  void displayLinkSkippedFrameForAdaptiveFrameRate(KVTDisplayLink& link) override {
    log_->push_back(name_ + "~" + std::to_string(link.frameNumber()));
  }
};

std::shared_ptr<KVTDisplayLinkImpl> MakeLink() {
  return KVTDisplayLinkImpl::initWithScreen(&platform::uikit::Screen::mainScreen(),
                                            platform::foundation::Thread::mainThread());
}

// The stamps follow from the link's frame number, so a second call carries on where the first
// stopped as long as the tick length stays the same: after 3 ticks of 1/30 s the next stamp is 100
// + 3/30 = 100.1.
void Tick(KVTDisplayLinkImpl& link, int ticks, double tick = kTick) {
  for (int i = 0; i < ticks; ++i) {
    const double t = 100 + static_cast<double>(link.frameNumber()) * tick;
    // The target lies one tick after the stamp, and this distance is what tells the link the
    // refresh rate: 1/60 s apart means 60 Hz.
    link.fireWithTimestamps(t, t + tick);
  }
}

TEST_CASE("the tick rate is the least common multiple of the clients' rates") {
  struct Case {
    const char* name;
    std::vector<uint32_t> rates;
    uint32_t tickRate;
  } cases[] = {{"30 and 20", {30, 20}, 60},          {"0 counts as 30", {0}, 30},
               {"25 counts as 30", {25}, 30},        {"15", {15}, 15},
               {"above 60 counts as 30", {120}, 30}, {"15 and 12", {15, 12}, 60}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<std::string> log;
    auto link = MakeLink();
    // Keeps the clients alive until the rate is read; a client that had died would no longer count
    // with its own rate.
    std::vector<std::shared_ptr<Client>> clients;
    for (uint32_t rate : c.rates) {
      clients.push_back(std::make_shared<Client>("c", rate, &log));
      link->addClient(clients.back());
    }
    // For 15 and 12 the smallest rate that both divide is 60, with a call on every fourth and
    // every fifth tick.
    CHECK(link->frameRate() == c.tickRate);
  }
}

TEST_CASE("clients at 30 and 20 run every second and third tick of a 60 Hz link") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto thirty = std::make_shared<Client>("a", 30, &log);
  auto twenty = std::make_shared<Client>("b", 20, &log);
  link->addClient(thirty);
  link->addClient(twenty);
  Tick(*link, 7);
  // 60 / 30 = 2 gives "a" the frames 0, 2, 4 and 6; 60 / 20 = 3 gives "b" the frames 0, 3 and 6.
  // Where both are due, "a" goes first because it was added first.
  CHECK(log == std::vector<std::string>{"a:0", "b:0", "a:2", "b:3", "a:4", "a:6", "b:6"});
  // Frames 1 and 5, on which no client ran, are counted too.
  CHECK(link->frameNumber() == 7);
  // The 30 client's next frame is two refreshes after the last tick's time stamp.
  CHECK(thirty->lastTarget == doctest::Approx(100 + 6 * kTick + 2 * kTick));
}

TEST_CASE("a client off the tick grid or faster than the ticks runs on every tick") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto client = std::make_shared<Client>("q", 25, &log);
  link->addClient(client);
  Tick(*link, 3, 1.0 / 30);
  CHECK(log == std::vector<std::string>{"q:0", "q:1", "q:2"});
  log.clear();
  // The link now wants 60 ticks per second while they still arrive at 30, so the client cannot get
  // its full rate and runs on each tick that comes. Frame numbers go on from 3.
  client->setRate(60);
  CHECK(link->frameRate() == 60);
  Tick(*link, 2, 1.0 / 30);
  CHECK(log == std::vector<std::string>{"q:3", "q:4"});
}

TEST_CASE("clients run in ascending priority, equal priorities in order of registration") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto five = std::make_shared<Client>("5", 60, &log, 5);
  auto minusOne = std::make_shared<Client>("-1", 60, &log, -1);
  auto zero = std::make_shared<Client>("0", 60, &log, 0);
  auto zeroToo = std::make_shared<Client>("0b", 60, &log, 0);
  // Registered with the highest priority first, so the expected order can come from sorting alone,
  // while "0" and "0b" must keep their places relative to each other.
  for (const auto& client : {five, minusOne, zero, zeroToo}) link->addClient(client);
  Tick(*link, 1);
  CHECK(log == std::vector<std::string>{"-1:0", "0:0", "0b:0", "5:0"});
}

TEST_CASE("mode counts follow the clients; the platform link lives while a client does") {
  std::vector<std::string> log;
  auto link = MakeLink();
  link->addToRunLoop();
  const std::string common = platform::foundation::kRunLoopCommonModes;
  auto a = std::make_shared<Client>("a", 30, &log);
  auto b = std::make_shared<Client>("b", 30, &log);
  link->addClient(a);
  auto platformLink = link->displayLinkForTesting();
  REQUIRE(platformLink != nullptr);
  link->addClient(a);  // a repeat changes nothing
  CHECK(link->modeCountForTesting(common) == 1);
  // One client counts once in each mode it names, so "b" adds to both the common modes and
  // "tracking".
  link->addClientForRunLoopModes(b, {common, "tracking"});
  CHECK(link->modeCountForTesting(common) == 2);
  CHECK(link->modeCountForTesting("tracking") == 1);
  link->removeClient(a.get());
  CHECK(link->modeCountForTesting(common) == 1);
  // Removing "a" must not replace the platform link while "b" still needs it.
  CHECK(link->displayLinkForTesting() == platformLink);
  link->removeClient(b.get());
  CHECK(link->modeCountForTesting(common) == 0);
  CHECK(link->modeCountForTesting("tracking") == 0);
  // With no client registered the rate is 0, unlike the case of the vanished client below, where a
  // dead entry leaves 1.
  CHECK(link->frameRate() == 0);
  CHECK(link->displayLinkForTesting() == nullptr);
  link->addClient(a);
  CHECK(link->displayLinkForTesting() != nullptr);
  CHECK(link->displayLinkForTesting() != platformLink);
}

TEST_CASE("vanished clients are skipped and leave a rate of 1") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto client = std::make_shared<Client>("gone", 30, &log);
  link->addClient(client);
  client.reset();
  // The only client died without being removed, so the rate is computed again over an entry that
  // leads to no client.
  link->updateFrameRate();
  CHECK(link->frameRate() == 1);
  Tick(*link, 2);
  CHECK(log.empty());
}

TEST_CASE("a client made where a dead client lived is registered anew and ticks") {
  std::vector<std::string> log;
  auto link = MakeLink();
  // Both clients in one buffer: the second has the first one's address.
  alignas(Client) unsigned char storage[sizeof(Client)];
  // Builds a client in the shared buffer. The deleter runs just the destructor, because the memory
  // is not from the heap, and the previous client must be gone before the next one is placed.
  auto place = [&](const char* name, uint32_t rate) {
    return std::shared_ptr<Client>(new (storage) Client(name, rate, &log),
                                   [](Client* client) { client->~Client(); });
  };
  auto dead = place("dead", 20);
  link->addClient(dead);
  CHECK(link->modeCountForTesting(platform::foundation::kRunLoopCommonModes) == 1);
  // Ends the first client without telling the link, which leaves its entry registered under the
  // address that the next client takes over.
  dead.reset();
  auto reborn = place("reborn", 60);
  link->addClient(reborn);
  link->addClient(reborn);  // the same client twice stays one entry
  CHECK(link->modeCountForTesting(platform::foundation::kRunLoopCommonModes) == 1);
  // A rate of 60 and frames 0 and 1 in a row come from the new client. Had the link taken it for
  // the dead one by its address, it would not have been called.
  CHECK(link->frameRate() == 60);
  Tick(*link, 2);
  CHECK(log == std::vector<std::string>{"reborn:0", "reborn:1"});
  // One removal brings the count to 0, which shows that the dead client's registration left no
  // count behind.
  link->removeClient(reborn.get());
  CHECK(link->modeCountForTesting(platform::foundation::kRunLoopCommonModes) == 0);
}

TEST_CASE("an adaptive client of minimum 10 under 30 is asked, then skipped, off its grid") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto client = std::make_shared<AdaptiveClient>("x", 30, &log);
  auto sixty = std::make_shared<Client>("s", 60, &log, 1);  // ticks at 60
  link->addClient(client);
  link->addClient(sixty);
  // Frames 0 and 6 lie on the grid of the minimum rate and run unasked. Frames 2 and 4 are due at
  // 30 only, so the client is asked and refuses. Frames 1, 3 and 5 are not due at all and bring no
  // question.
  Tick(*link, 7);
  std::erase_if(log, [](const std::string& entry) { return entry[0] == 's'; });
  CHECK(log == std::vector<std::string>{"x:0", "x?", "x~2", "x?", "x~4", "x:6"});
}

// The distances are 0, 2.5 and -1 seconds and not a number. With no rate to divide by, the 15 fps
// client runs as often as the other one, and the adaptive client is not asked: the log holds no
// "x?".
TEST_CASE("time stamps that measure no rate call every client, at the platform's target") {
  struct Case {
    const char* name;
    double timestamp, target;
  } cases[] = {{"equal stamps", 5, 5},
               {"over two seconds apart", 5, 7.5},
               {"reversed", 5, 4},
               {"not a number", 5, std::numeric_limits<double>::quiet_NaN()}};
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<std::string> log;
    auto link = MakeLink();
    auto slow = std::make_shared<Client>("s", 15, &log);
    auto adaptive = std::make_shared<AdaptiveClient>("x", 30, &log);
    link->addClient(slow);
    link->addClient(adaptive);
    for (int i = 0; i < 3; ++i) link->fireWithTimestamps(c.timestamp, c.target);
    CHECK(log == std::vector<std::string>{"s:0", "x:0", "s:1", "x:1", "s:2", "x:2"});
    // A NaN target is left out because NaN compares unequal even to itself.
    if (!std::isnan(c.target)) CHECK(slow->lastTarget == c.target);
  }
}

TEST_CASE("a client may remove itself and add another from its callback") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto late = std::make_shared<Client>("late", 60, &log);
  // Changes the link's client list while the link is going through it. The case's own pointer
  // keeps the object alive after it has removed itself.
  struct SelfRemoving final : Client {
    using Client::Client;
    std::shared_ptr<KVTDisplayLinkImpl> link;
    std::shared_ptr<Client> next;
    void displayLinkFired(KVTDisplayLink& l) override {
      Client::displayLinkFired(l);
      link->removeClient(this);
      link->addClient(next);
    }
  };
  auto once = std::make_shared<SelfRemoving>("once", 60, &log);
  once->link = link;
  once->next = late;
  link->addClient(once);
  Tick(*link, 2);
  // The client added during frame 0 gets its first call on frame 1, not in the round that was
  // under way.
  CHECK(log == std::vector<std::string>{"once:0", "late:1"});
}

TEST_CASE("the provider makes the real display link and my-location provider") {
  KVTInstallMapViewProvider();
  // Goes through the base class's factory, so the dynamic cast below shows which implementation
  // the installed provider supplied.
  auto link = KVTDisplayLink::initWithScreen(&platform::uikit::Screen::mainScreen(),
                                             platform::foundation::Thread::mainThread());
  CHECK(std::dynamic_pointer_cast<KVTDisplayLinkImpl>(link) != nullptr);
  {
    // Without a screen there is none, and the link says why.
    platform::oslog::ScopedCapture log;
    CHECK(KVTDisplayLink::initWithScreen(nullptr, platform::foundation::Thread::mainThread()) ==
          nullptr);
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    CHECK_MESSAGE(log.messages()[0].find("A display link needs a screen and a rendering thread.") !=
                      std::string::npos,
                  log.messages());
  }
  CHECK(std::dynamic_pointer_cast<KVTMyLocationProviderImpl>(KVTMyLocationProvider::init()) !=
        nullptr);
  // Takes the installed provider away again, so that it does not carry over into other cases.
  KVTSetMapViewProvider(nullptr);
}

}  // namespace kvt_display_link_test

namespace kvt_display_link_test {

TEST_CASE("on the screen's refreshes a 30 fps client beside a 60 fps one runs 5 times in 10") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  std::vector<std::string> log;
  auto link = MakeLink();
  // Here the platform link does the firing, so the link joins the run loop instead of being handed
  // time stamps.
  link->addToRunLoop();
  auto sixty = std::make_shared<Client>("s", 60, &log);
  auto thirty = std::make_shared<Client>("t", 30, &log);
  link->addClient(sixty);
  link->addClient(thirty);
  // Ten refreshes are frames 0 to 9. The 60 fps client runs on all of them, the 30 fps client on
  // 0, 2, 4, 6 and 8.
  platform::quartzcore::Vsync::step(10);
  CHECK(std::count(log.begin(), log.end(), "t:0") == 1);
  CHECK(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e[0] == 't'; }) ==
        5);
  CHECK(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e[0] == 's'; }) ==
        10);
  // Leaving the link stops the calls: the platform link is gone with the last client.
  link->removeClient(sixty.get());
  link->removeClient(thirty.get());
  // Emptied after the removals, so anything found below must come from the four further refreshes.
  log.clear();
  platform::quartzcore::Vsync::step(4);
  CHECK(log.empty());
}

}  // namespace kvt_display_link_test

namespace kvt_display_link_test {

TEST_CASE("clients come and go on other threads while the rendering thread ticks") {
  std::vector<std::string> log;
  auto link = MakeLink();
  auto steady = std::make_shared<Client>("steady", 60, &log);
  link->addClient(steady);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&link, &finished] {
      for (int i = 0; i < 50; ++i) {
        // These clients have no log, which leaves "steady" as the one writer to the vector. The
        // rates alternate between 20 and 30.
        auto client = std::make_shared<Client>("c", (i % 2) ? 30 : 20, nullptr);
        link->addClient(client);
        // The removal comes while the local pointer still holds the client, so the address passed
        // is that of a living object.
        link->removeClient(client.get());
      }
      // Counted before the wake-up, so the main loop finds the new value when it stops waiting.
      ++finished;
      platform::foundation::RunLoop::main()->wakeUp();
    });
  }
  auto main = platform::foundation::RunLoop::main();
  while (finished.load() < 2) {
    Tick(*link, 1);
    // Waits at most about a millisecond, so ticks and work queued by the other threads keep
    // alternating.
    main->runOnce(platform::foundation::Clock::now() + std::chrono::milliseconds(1));
  }
  // The threads use link and finished by reference and must end before these go; destroying an
  // unjoined thread would also terminate the program.
  for (auto& thread : threads) thread.join();
  // What the other threads queued for the rendering thread runs here; then only the steady
  // client counts.
  main->runUntil(platform::foundation::Clock::now() + std::chrono::milliseconds(5));
  CHECK(link->frameRate() == 60);
  // A left-over client of 20 or 30 would still give a rate of 60, since both divide it, so the
  // count of 1 is what shows that all 100 short-lived clients are gone.
  CHECK(link->modeCountForTesting(platform::foundation::kRunLoopCommonModes) == 1);
}

}  // namespace kvt_display_link_test
