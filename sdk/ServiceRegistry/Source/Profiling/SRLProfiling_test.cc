/*
 * Exercises profiling at two levels: direct Begin, End and Cancel calls with hand-made metadata,
 * and real injections through a test registry. A stepping fake clock makes durations exact. The
 * storage lives as long as the process and isn't emptied between tests, so results are picked out
 * by API names, and the test that expects an empty storage has to come before the others.
 */
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/Source/Entities/InstanceType/SRLInstanceType.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLImplementation.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLRegistrationData.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/Profiling/SRLProfiling.h"
#include "sdk/ServiceRegistry/Source/Profiling/SRLProfilingStorage.h"
#include "sdk/ServiceRegistry/Source/testdata/registry_fixtures.h"
#include "sdk/ServiceRegistry/Source/testdata/registry_test.srl.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Object;
using platform::foundation::ObjectClass;

// A clock that advances by the step a test sets on every reading.
std::atomic<uint64_t> fake_now = 1000;
std::atomic<uint64_t> fake_step = 0;
uint64_t FakeClock() {
  // fetch_add returns the value before the addition, so the step is added again to return the new
  // time: from 1000 with step 5, the first reading is 1005.
  return fake_now.fetch_add(fake_step) + fake_step;
}

// Service and Outer lend only their class descriptors to the metadata; no instance of them is
// made.
class Service final : public Object {
 public:
  static const ObjectClass kClass;
};
constinit const ObjectClass Service::kClass{"ProfiledService", &Object::kClass};
class Outer final : public Object {
 public:
  static const ObjectClass kClass;
};
constinit const ObjectClass Outer::kClass{"ProfiledOuter", &Object::kClass};

// The captures read only the description, the lifetime and the instance type of what this returns.
std::shared_ptr<KVTx_SRLImplementation> Implementation(const ObjectClass& cls, uint8_t lifetime) {
  return KVTx_SRLImplementation::make(cls.name, KVTx_SRLClassType::initWithClass(&cls), lifetime, 0,
                                      nullptr, nullptr);
}

SRLAPIRegistrationData Api(const char* identifier) {
  SRLAPIRegistrationData api{};
  // The pointer is stored without copying the text, so the identifier must outlive the returned
  // data; the callers pass string literals.
  api.identifier = identifier;
  api.identifierLength = static_cast<uint16_t>(std::strlen(identifier));
  return api;
}

std::vector<std::shared_ptr<const KVTx_SRLPServiceInitializationEvent>>
EventsFor(const std::string& apiDescription) {
  auto events = KVTx_SRLProfilingStorage::sharedInstance().serviceInitializationEvents();
  // Filters a snapshot, so the shared storage keeps its events.
  std::erase_if(events, [&](const auto& e) { return e->apiDescription() != apiDescription; });
  return events;
}

std::shared_ptr<KVTx_SRLPServiceInitializationNewInstanceEvent>
AggregateFor(const std::string& apiDescription) {
  for (auto& e :
       KVTx_SRLProfilingStorage::sharedInstance().serviceInitializationNewInstanceEvents()) {
    if (e->apiDescription() == apiDescription) return e;
  }
  // Null means that no aggregate was first stored under this API name.
  return nullptr;
}

// Profiling stays off in the kit; this runs first, before the tests below switch it on.
TEST_CASE("with profiling off the registry measures nothing") {
  REQUIRE_FALSE(KVTx_SRLIsProfilingEnabled());
  // This call also settles the memoised answer at off, which holds until a test overrides it.
  REQUIRE_FALSE(SRLPIsProfilingEnabledMemoized());
  SRLScopedTestRegistry test;
  InjectTestClock(KVTMapSessionIDMake());
  InjectTestFresh();
  CHECK(KVTx_SRLProfilingStorage::sharedInstance().serviceInitializationEvents().empty());
  CHECK(
      KVTx_SRLProfilingStorage::sharedInstance().serviceInitializationNewInstanceEvents().empty());
}

TEST_CASE("nested creations name the outer one as parent, on their own thread only") {
  SRLPSetClockForTesting(&FakeClock);
  fake_step = 5;
  const auto outer = Implementation(Outer::kClass, 0);
  const auto inner = Implementation(Service::kClass, 0);
  const auto outerApi = Api("NestedOuter_API");
  const auto innerApi = Api("NestedInner_API");
  const auto otherApi = Api("NestedOther_API");

  // Counting from 1000 in steps of 5, outer starts at 1005 and inner at 1010. The other thread
  // reads 1015 and 1020, inner ends at 1025, the cancelled capture starts at 1030 and outer ends
  // at 1035.
  const SRLPPartialMeasurement a = SRLPCaptureInjectionBegin(outer.get());
  CHECK(a.parent == nullptr);
  const SRLPPartialMeasurement b = SRLPCaptureInjectionBegin(inner.get());
  CHECK(b.parent == outer.get());
  // Joining before inner ends puts both readings of this thread inside inner's run, so inner's
  // duration is the same on every run.
  std::thread([&] {
    const SRLPPartialMeasurement c = SRLPCaptureInjectionBegin(inner.get());
    CHECK(c.parent == nullptr);
    SRLPCaptureInjectionEnd(c, &otherApi, inner.get());
  }).join();
  SRLPCaptureInjectionEnd(b, &innerApi, inner.get());
  // A cancelled creation is popped without a trace.
  const SRLPPartialMeasurement d = SRLPCaptureInjectionBegin(inner.get());
  CHECK(d.parent == outer.get());
  SRLPCaptureInjectionCancel();
  SRLPCaptureInjectionEnd(a, &outerApi, outer.get());
  // A null parent shows that the earlier captures left nothing on this thread's stack. The Cancel
  // after it removes this probe, so later tests start with an empty stack too.
  CHECK(SRLPCaptureInjectionBegin(inner.get()).parent == nullptr);
  SRLPCaptureInjectionCancel();
  SRLPSetClockForTesting(nullptr);

  const auto innerEvents = EventsFor("NestedInner_API");
  REQUIRE(innerEvents.size() == 1);
  // The parent is named by its instance type, whereas implDescription holds the implementation's
  // whole description.
  CHECK(innerEvents[0]->parentImplDescription() == "ProfiledOuter");
  CHECK(innerEvents[0]->implDescription() == inner->description());
  CHECK(innerEvents[0]->durationNs() == 15);  // three readings of the clock later
  const auto outerEvents = EventsFor("NestedOuter_API");
  REQUIRE(outerEvents.size() == 1);
  CHECK(!outerEvents[0]->parentImplDescription());
  CHECK(outerEvents[0]->callingThread() == innerEvents[0]->callingThread());
  const auto otherEvents = EventsFor("NestedOther_API");
  REQUIRE(otherEvents.size() == 1);
  CHECK(!otherEvents[0]->parentImplDescription());
  // This thread was still alive while the other one ran, so the two identities can't coincide.
  CHECK(otherEvents[0]->callingThread() != innerEvents[0]->callingThread());

  // Sorted by start: the outer creation started first.
  const auto all = KVTx_SRLProfilingStorage::sharedInstance().serviceInitializationEvents();
  // The strict comparison lets events with equal start times pass as sorted.
  CHECK(std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) {
    return x->monotonicRawClockStartTime() < y->monotonicRawClockStartTime();
  }));
  const std::string text = innerEvents[0]->description();
  CHECK(text.starts_with("KVTx_SRLPServiceInitializationEvent<0x"));
  CHECK(text.find(", apiDescription: NestedInner_API, implDescription: " + inner->description() +
                  ", monotonicRawClockStartTime: ") != std::string::npos);
  CHECK(text.ends_with(", durationNs: 15, callingThread: " +
                       platform::foundation::PointerString(
                           reinterpret_cast<const void*>(innerEvents[0]->callingThread())) +
                       ", parentImplDescription: ProfiledOuter>"));
  CHECK(outerEvents[0]->description().ends_with(", parentImplDescription: (null)>"));
}

TEST_CASE("creations of new-instance services add up per implementation") {
  auto& storage = KVTx_SRLProfilingStorage::sharedInstance();
  // The running average is whole at every step (10, 15, 30), so truncation loses nothing here.
  for (uint64_t d : {10u, 20u, 60u}) {
    storage.storeServiceInitializationNewInstanceEventWithAPIDescription("Aggregated_API",
                                                                         "AggregatedImpl", d);
  }
  auto aggregate = AggregateFor("Aggregated_API");
  REQUIRE(aggregate);
  CHECK(aggregate->initializationCount() == 3);
  CHECK(aggregate->averageDurationNs() == 30);
  CHECK(aggregate->maximumDurationNs() == 60);
  CHECK(aggregate->firstDurationNs() == 10);
  // Readers get copies.
  aggregate->addInitializationWithDurationNs(1000);
  // The copy now counts 4 creations, while the stored aggregate still has 3.
  CHECK(AggregateFor("Aggregated_API")->initializationCount() == 3);

  // Through a capture: a lifetime-1 implementation goes to the aggregates, not the events.
  SRLPSetClockForTesting(&FakeClock);
  fake_step = 7;
  const auto fresh = Implementation(Service::kClass, 1);
  const auto api = Api("CapturedFresh_API");
  // Begin runs as an argument, hence before End's body. The two clock readings are neighbours, so
  // the duration is exactly one step, 7.
  SRLPCaptureInjectionEnd(SRLPCaptureInjectionBegin(fresh.get()), &api, fresh.get());
  SRLPSetClockForTesting(nullptr);
  CHECK(EventsFor("CapturedFresh_API").empty());
  REQUIRE(AggregateFor("CapturedFresh_API"));
  CHECK(AggregateFor("CapturedFresh_API")->firstDurationNs() == 7);
}

TEST_CASE("an unknown lifetime is reported once") {
  platform::oslog::ScopedCapture log;
  const auto odd = Implementation(Service::kClass, 2);
  const auto api = Api("OddLifetime_API");
  // The second round meets a spent once_flag and adds no message. That flag lasts for the process,
  // so the expected message appears only if no earlier capture had an unknown lifetime; the other
  // tests here use 0 and 1.
  for (int i = 0; i < 2; ++i) {
    SRLPCaptureInjectionEnd(SRLPCaptureInjectionBegin(odd.get()), &api, odd.get());
  }
  CHECK(log.messages() ==
        std::vector<std::string>{"Unknown lifetime of implementation in SRLProfilingMeasurement."});
  CHECK(EventsFor("OddLifetime_API").empty());
}

TEST_CASE("with profiling on the registry records what its factories create") {
  // Overrides the answer memoised by the first test; without it the registry would go on measuring
  // nothing.
  SRLPSetProfilingEnabledForTesting(true);
  {
    SRLScopedTestRegistry test;
    const auto& session = KVTMapSessionIDMake();
    InjectTestClock(session);
    InjectTestClock(session);  // memoised: no second creation
    InjectTestFresh();
    InjectTestFresh();
  }
  // Stores a definite off instead of the unasked state, so KVTx_SRLIsProfilingEnabled isn't
  // consulted again.
  SRLPSetProfilingEnabledForTesting(false);
  // The first test injected the same services, but with profiling off, so only the creation made
  // here is counted.
  CHECK(EventsFor("TestClock_API").size() == 1);
  const auto fresh = AggregateFor("TestFresh_API");
  REQUIRE(fresh);
  // Both injections made an instance, and both durations went into the same aggregate because the
  // implementation is the same.
  CHECK(fresh->initializationCount() == 2);
}

}  // namespace
