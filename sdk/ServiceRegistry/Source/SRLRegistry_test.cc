/*
 * Exercises the service registry through the injector functions and, near the end, through string
 * identifiers. Most cases begin by making an SRLScopedTestRegistry, whose bindings last until it
 * goes out of scope; the final one reads the shared registry instead. The cases inject services,
 * compare object addresses to see which instances are memoised, drop scopes by tag, and match
 * captured log text against the expected reports. Fixture counters outlive a case, so checks on
 * them use the difference from a value read first.
 */
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/SRLRegistry.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSetCodableWrapper.h"
#include "sdk/ServiceRegistry/Source/testdata/registry_fixtures.h"
#include "sdk/ServiceRegistry/Source/testdata/registry_test.srl.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Error;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;

// Records the scopes dropped.
struct Delegate : KVTx_SRLScopeLifecycleDelegate {
  // One entry per callback, holding the length of the list passed in; the weak pointers are
  // counted without asking whether they are still alive.
  std::vector<size_t> instance_counts;
  void didRemoveScopesWithTag(const Object&,
                              const std::vector<std::weak_ptr<Object>>& instances) override {
    instance_counts.push_back(instances.size());
  }
};

TEST_CASE("session services are memoised per session scope until the scope is dropped") {
  SRLScopedTestRegistry test;
  const auto& session = KVTMapSessionIDMake();
  const auto first = InjectTestClock(session);
  REQUIRE(first != nullptr);
  CHECK(first->session() == session.get());
  CHECK(InjectTestClock(session) == first);
  // The injector without a tag reaches the same scope, and one record bound to two APIs is
  // one instance.
  CHECK(InjectTestNoArgClock() == first);

  auto delegate = std::make_shared<Delegate>();
  test.registry().setScopeLifecycleDelegate(delegate);
  test.registry().removeScopesWithTag(session.get());
  // The three injections above shared a single clock, so one callback reporting one instance is
  // expected.
  CHECK(delegate->instance_counts == std::vector<size_t>{1});
  const auto second = InjectTestClock(session);
  REQUIRE(second != nullptr);
  // first still owns the old clock, so the new one cannot be given the same address and the
  // comparison is reliable.
  CHECK(second != first);
}

TEST_CASE("an identifier decoded from an archive reaches the same session services") {
  SRLScopedTestRegistry test;
  const auto& session = KVTMapSessionIDMake();
  std::optional<Error> error;
  const auto data = KeyedArchiver::archivedDataWithRootObject(*session, &error);
  REQUIRE(data != nullptr);
  const auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<KVTMapSessionID>(*data, &error);
  REQUIRE(decoded != nullptr);
  // Two separate objects are needed: with the same pointer, SRLScopeTagSetEq would match on
  // addresses alone and isEqual would not be tried.
  REQUIRE(decoded.get() != session.get());
  // The scope is made for the decoded identifier and found with the process's own, an equal
  // but distinct tag.
  const auto first = InjectTestClock(decoded);
  REQUIRE(first != nullptr);
  CHECK(InjectTestClock(session) == first);
  CHECK(InjectTestClock(decoded) == first);
}

TEST_CASE("multi-bound sources hold the same objects as their own APIs") {
  SRLScopedTestRegistry test;
  const auto& session = KVTMapSessionIDMake();
  const auto indoor = InjectTestIndoorGroup(session);
  const auto content = InjectTestContentGroup();
  const auto groups = InjectTestGroupSources(session);
  REQUIRE(groups.size() == 2);
  auto holds = [&](const auto& object) {
    return std::any_of(groups.begin(), groups.end(), [&](const auto& g) {
      // Elements have the multi-bound API's type, and one object can have different addresses
      // through different bases, so both sides are compared as Object pointers.
      return dynamic_cast<const Object*>(g.get()) == object.get();
    });
  };
  CHECK(holds(indoor));
  // App-scoped: the session tag is masked away, so both paths reach the app scope.
  CHECK(holds(content));
  // Dropping the session scope keeps app-scoped instances.
  test.registry().removeScopesWithTag(session.get());
  CHECK(InjectTestContentGroup() == content);
  CHECK(InjectTestIndoorGroup(session) != indoor);
}

TEST_CASE("lifetimes, nil factories, missing bindings and choices") {
  SRLScopedTestRegistry test;
  platform::oslog::ScopedCapture log;
  const auto& session = KVTMapSessionIDMake();

  // Nothing is memoised for this service. Both temporaries live until the comparison ends, so two
  // objects cannot share an address by reuse.
  CHECK(InjectTestFresh() != InjectTestFresh());
  CHECK(HasTestFresh());

  // Counted from the present value, as the counter is static and other cases may already have
  // raised it.
  const int made = FixtureCounts::nil_services;
  CHECK(InjectTestNilService(session) == nullptr);
  CHECK(InjectTestNilService(session) == nullptr);
  CHECK(FixtureCounts::nil_services == made + 1);  // the nil is memoised
  const auto messages = log.messages();
  // Two reports against one factory run: the nil is reported on each injection, even when it comes
  // from the memoised result. Only the start of the text is matched.
  CHECK_MESSAGE(std::count_if(messages.begin(), messages.end(),
                              [](const std::string& m) {
                                return m.starts_with(
                                    "Implementation of TestNilService, bound to required service "
                                    "TestNilService_API, returned nil.");
                              }) == 2,
                messages);

  // Clearing lets the checks below compare the whole log. The optional, Has and multi-bound
  // lookups stay silent when nothing is bound, while the required one after them reports.
  log.clear();
  CHECK(InjectOptionalTestUnbound(session) == nullptr);
  CHECK(!HasTestUnbound());
  CHECK(InjectTestUnboundSources().empty());
  CHECK(!HasTestGroupSource());  // multi-bound: never
  CHECK_MESSAGE(log.messages().empty(), log.messages());
  CHECK(InjectTestUnbound(session) == nullptr);
  CHECK(log.messages() ==
        std::vector<std::string>{"No binding was found for required, single-bound service: "
                                 "TestUnbound_API"});

  log.clear();
  // The text has the form that SRLReportNilParameter builds from a type name and a function name.
  CHECK(InjectTestClock(nullptr) == nullptr);
  CHECK(log.messages() ==
        std::vector<std::string>{"Parameter of type 'id<KVTMapSessionID>' provided to "
                                 "'InjectTestClock()' function must not be nil!"});

  const auto fetcher = InjectTestFetcher();
  REQUIRE(fetcher != nullptr);
  CHECK(fetcher->name() == 'B');
  // The selection runs on each injection; the chosen alternative keeps its own lifetime.
  CHECK(InjectTestFetcher() == fetcher);
}

TEST_CASE("ten threads injecting one session service get one instance") {
  SRLScopedTestRegistry test;
  const int before = FixtureCounts::clocks;
  std::atomic<int> ready{0};
  // Sized before the threads start, so each writes its own element without a lock and nothing
  // reallocates; the joins make the writes visible to the checks.
  std::vector<std::shared_ptr<TestClock>> results(10);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread counts
    // itself in and spins until ten have arrived, so that the injections overlap as much as
    // possible. The 10 in the wait must match the size of results: with fewer threads the loop
    // would never end.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < 10) std::this_thread::yield();
      results[t] = InjectTestClock(KVTMapSessionIDMake());
    });
  }
  for (auto& thread : threads) thread.join();
  // Counting constructions also catches a second clock that was made and then thrown away, which
  // comparing the returned pointers would miss.
  CHECK(FixtureCounts::clocks == before + 1);
  for (const auto& result : results) CHECK(result == results[0]);
}

TEST_CASE("test registries override bindings for the test only") {
  const auto bundle = InjectMainNSBundle();
  CHECK(bundle == platform::foundation::Bundle::mainBundle());
  {
    // The inner block bounds the override: the test registry is destroyed before the checks that
    // follow the block.
    SRLScopedTestRegistry test;
    const auto other = platform::foundation::Bundle::bundleWithPath("/");
    test.bindInstance(&SRLGenerated_MainNSBundle_API, other);
    CHECK(InjectMainNSBundle() == other);
    // For a multi-bound API, bind adds to the bindings: the two existing ones plus these two give
    // 4. The single-bound bundle above is replaced instead.
    test.bind(&SRLGenerated_TestGroupSource_API,
              [](const SRLScopeTagSet&) { return std::make_shared<TestIndoorGroup>(); });
    test.bind(&SRLGenerated_TestGroupSource_API,
              [](const SRLScopeTagSet&) { return std::make_shared<TestIndoorGroup>(); });
    CHECK(InjectTestGroupSources(KVTMapSessionIDMake()).size() == 4);
  }
  CHECK(InjectMainNSBundle() == bundle);
  CHECK(InjectTestGroupSources(KVTMapSessionIDMake()).size() == 2);
}

TEST_CASE("services are found by identifier string for UI-test processes") {
  SRLScopedTestRegistry test;
  platform::oslog::ScopedCapture log;
  KVTx_SRLRegistry& registry = test.registry();
  // The set holds only a raw pointer to the tag, but the wrapper takes shared ownership before the
  // statement ends and its temporaries go away.
  const auto tags = KVTx_SRLScopeTagSetCodableWrapper::initWithTagSet(
      KVTx_SRLScopeTagSetCreateWithOneTag(KVTMapSessionIDMake().get()));
  const auto none = KVTx_SRLScopeTagSetCodableWrapper::initWithTagSet(SRLScopeTagSet{});
  CHECK(registry.tb_internalService("TestClock_API", tags.get()) ==
        std::dynamic_pointer_cast<Object>(InjectTestClock(KVTMapSessionIDMake())));
  CHECK(registry.tb_internalOptionalService("TestFresh_API", none.get()) != nullptr);
  CHECK(registry.tb_internalMultiBoundService("TestGroupSource_API", tags.get())->size() == 2);
  CHECK(registry.tb_internalHasImplementationForService("TestFresh_API"));
  CHECK_MESSAGE(log.messages().empty(), log.messages());

  // An unknown identifier is silent for the optional and multi-bound lookups; the required and Has
  // lookups each report it. The multi-bound lookup gives an empty list here, but a null one when
  // the tag set is missing.
  CHECK(registry.tb_internalOptionalService("Nope_API", none.get()) == nullptr);
  CHECK(registry.tb_internalMultiBoundService("Nope_API", none.get())->empty());
  CHECK_MESSAGE(log.messages().empty(), log.messages());
  CHECK(registry.tb_internalService("Nope_API", none.get()) == nullptr);
  CHECK(!registry.tb_internalHasImplementationForService("Nope_API"));
  CHECK(registry.tb_internalService("TestFresh_API", nullptr) == nullptr);
  CHECK(!registry.tb_internalMultiBoundService("TestFresh_API", nullptr));
  CHECK(registry.tb_internalService(std::nullopt, none.get()) == nullptr);
  // Five reports in call order, one from each of the five checks just above.
  CHECK(log.messages() == std::vector<std::string>{"Unknown API Nope_API", "Unknown API Nope_API",
                                                   "Missing tag set for service:\nTestFresh_API.",
                                                   "Missing tag set for service:\nTestFresh_API.",
                                                   "apiIdentifierString must not be nil"});
}

TEST_CASE("the kit's module holds its 77 APIs sorted as the registry searches them") {
  const SRLBindingsRegistrationData* module = srl_bindingsKVTMapsSDK();
  std::vector<std::string> ids;
  for (const SRLBindingEntry* entry = module->begin; entry != module->end; ++entry) {
    ids.emplace_back(entry->api->identifier, entry->api->identifierLength);
    // The stored length must agree with the terminating zero, which is where the string_view stops
    // measuring.
    CHECK(ids.back().size() == std::string_view(entry->api->identifier).size());
  }
  CHECK(ids.size() == 77);
  std::string joined;
  for (const auto& id : ids) joined += id + "\n";
  // Python repeats the sort independently, by length and then by bytes: ZJCSClock_API with 13
  // characters comes before KVTParameterGroupSource_API with 27, although K sorts before Z. print
  // adds one final newline, matching joined, where each identifier ends with one.
  const auto python = kvt_testing::RunProgram(
      {"python3", "-c",
       "import sys\nids = sys.stdin.read().split()\n"
       "print('\\n'.join(sorted(ids, key=lambda s: (len(s), s.encode()))))"},
      {}, joined);
  REQUIRE(python.exit_code == 0);
  CHECK(python.out == joined);
  CHECK(KVTx_SRLRegistry::sharedInstance()->registeredAPIIdentifiers().count("ZJCSClock_API") == 1);
  CHECK(KVTx_SRLRegistry::sharedInstance()->multipleBindingsModulesAllowed());
  // Every API is found by identifier, first and last in the order included.
  for (const char* id : {"ZJCSClock_API", "HBXDecoratedSessionFetcherServiceFactory_API",
                         "KVTParameterGroupSource_API"}) {
    CAPTURE(id);
    const auto* api = KVTx_SRLRegistry::sharedInstance()->apiIdentifierFromString(id);
    REQUIRE(api != nullptr);
    // Held for the call and for reading the size of its result, then released at the end of each
    // round.
    KVTx_corex::MutexLock lock(&KVTx_SRLRegistry::sharedInstance()->lock());
    CHECK(KVTx_SRLRegistry::sharedInstance()->registrationDatasForAPI(api).size() == 1);
  }
}

}  // namespace
