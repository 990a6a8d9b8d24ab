/*
 * Defines the class descriptors of the fixture services and the one factory kept out of the
 * header. A descriptor ties a class name to its parent and, for some classes, to a list of
 * protocol names.
 */
#include "sdk/ServiceRegistry/Source/testdata/registry_fixtures.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {
// Protocols are listed by name; both groups share one list, as do both fetchers.
constexpr std::string_view kClockProtocols[] = {"TestClock"};
constexpr std::string_view kGroupProtocols[] = {"TestGroup"};
constexpr std::string_view kFetcherProtocols[] = {"TestFetcher"};
}  // namespace

// constinit makes the descriptor ready before any dynamic initializer runs, so start-up code can
// refer to it.
constinit const ObjectClass TestSystemClock::kClass{"TestSystemClock", &Object::kClass,
                                                    kClockProtocols};
constinit const ObjectClass TestIndoorGroup::kClass{"TestIndoorGroup", &Object::kClass,
                                                    kGroupProtocols};
constinit const ObjectClass TestContentGroup::kClass{"TestContentGroup", &Object::kClass,
                                                     kGroupProtocols};
// No protocol list: this class is known by its own name only.
constinit const ObjectClass TestFresh::kClass{"TestFresh", &Object::kClass};
constinit const ObjectClass TestNilService::kClass{"TestNilService", &Object::kClass};
constinit const ObjectClass TestFetcherA::kClass{"TestFetcherA", &Object::kClass,
                                                 kFetcherProtocols};
constinit const ObjectClass TestFetcherB::kClass{"TestFetcherB", &Object::kClass,
                                                 kFetcherProtocols};

std::shared_ptr<TestSystemClock> TestSystemClock::initWithSessionID(const Object* session) {
  // Counted here, not in the constructor, so a clock constructed directly leaves the count alone.
  ++FixtureCounts::clocks;
  return std::make_shared<TestSystemClock>(session);
}
