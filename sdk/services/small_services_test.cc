/*
 * Checks the small kit services, mostly through the registry's inject functions, against the
 * process-wide platform objects behind them. Tests that change the location source or the
 * application's URL handler put it back at their end, since later tests in the same process would
 * see what was left. Two cases hold a scoped test registry for as long as they inject. The logging
 * test is a table in which each row follows one path through the setter.
 */
#include "platform/corelocation/location_manager.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/click_tracking_cgi.schema.platform.h"
#include "schemas/logging_flags/visual_element_lite.schema.platform.h"
#include "schemas/tactile_directions/logging_params.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/services/KVTCLLocationManagerState.h"
#include "sdk/services/KVTClientParametersUserDefaults.h"
#include "sdk/services/KVTFlaggingSystemFlags.h"
#include "sdk/services/KVTIncidentsLoggingParamsService.h"
#include "sdk/services/KVTLoggingParams.h"
#include "sdk/services/KVTTimerTracking.h"
#include "sdk/services/KVTURLOpener.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <string>

using platform::corelocation::AuthorizationStatus;
using platform::corelocation::LocationSource;

TEST_CASE("location state: services off read as off whatever the status") {
  struct Case {
    bool enabled;
    AuthorizationStatus status;
  };
  // One object answers in all three rounds, so it must follow the platform state as it changes
  // rather than keep what it saw when it was made.
  const auto state = InjectCLLocationManagerState();
  REQUIRE(state != nullptr);
  for (const Case c : {Case{true, AuthorizationStatus::kAuthorizedAlways},
                       Case{false, AuthorizationStatus::kAuthorizedWhenInUse},
                       Case{true, AuthorizationStatus::kDenied}}) {
    LocationSource::setLocationServicesEnabled(c.enabled);
    LocationSource::setAuthorizationStatus(c.status);
    CHECK(state->locationServicesEnabled() == c.enabled);
    // The status comes through as the platform's number even with services off: the second round
    // expects false together with authorized-when-in-use.
    CHECK(state->authorizationStatus() == static_cast<int32_t>(c.status));
  }
  LocationSource::reset();
}

TEST_CASE("the shared defaults are the standard defaults, one object per process") {
  SRLScopedTestRegistry registry;
  const auto standard = InjectStandardUserDefaults();
  // Comparing shared pointers compares addresses, so this asks for the same object, not for equal
  // contents.
  CHECK(standard == platform::foundation::UserDefaults::standardUserDefaults());
  CHECK(InjectSharedUserDefaults() == standard);
  // The second call shows that a repeated injection makes no new object.
  CHECK(InjectSharedUserDefaults() == standard);
}

TEST_CASE("declared services without an implementation give none") {
  CHECK_FALSE(HasKVTTimerTracking());
  // The optional form reports a missing binding as null, in agreement with the Has function before
  // it.
  CHECK(InjectOptionalKVTTimerTracking() == nullptr);
  CHECK_FALSE(HasKVTFlaggingSystemFlags());
  CHECK(InjectOptionalKVTFlaggingSystemFlags() == nullptr);
}

TEST_CASE("session and navigation services are made once per scope") {
  SRLScopedTestRegistry registry;
  const auto session = SRLMakeKVTMapSessionIDForInjection();
  // The session is the scope key: asking again with the same session must give back the same
  // object.
  const auto marker = KVTx_InjectKVTClientParametersUserDefaults(session);
  REQUIRE(marker != nullptr);
  CHECK(KVTx_InjectKVTClientParametersUserDefaults(session) == marker);
  CHECK(InjectKVTURLOpener() == InjectKVTURLOpener());

  // The test needs only an identity for the navigation scope, so a plain object will do.
  const auto navigation = std::make_shared<platform::foundation::Object>();
  const auto incidents = InjectAZIncidentsLoggingParamsService(navigation);
  REQUIRE(incidents != nullptr);
  // Null is the service's answer here, not a failed injection, because the service itself was
  // required to exist just before.
  CHECK(incidents->loggingParamsForVeType(7, nullptr, nullptr, nullptr, true, false, true) ==
        nullptr);
  // Without its navigation scope nothing is made, and the registry says which parameter.
  platform::oslog::ScopedCapture log;
  CHECK(InjectAZIncidentsLoggingParamsService(nullptr) == nullptr);
  // The capture began after the successful injections, so the single message counted comes from
  // the call with the null scope.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(
      log.messages()[0].find("Parameter of type 'id<KVTNavigationServicesID>' provided to "
                             "'InjectAZIncidentsLoggingParamsService()' function must not be "
                             "nil!") != std::string::npos,
      log.messages());
}

TEST_CASE("the URL opener asks the application") {
  auto application = platform::uikit::Application::sharedApplication();
  std::string opened;
  // The handler accepts only the tel: scheme, which lets the test see both a yes and a no from
  // canOpenURL.
  application->setURLHandler(
      {.canOpen = [](std::string_view url) { return url.starts_with("tel:"); },
       .open =
           [&](std::string_view url) {
             opened = url;
             return true;
           }});
  const auto opener = std::make_shared<KVTURLOpener>();
  CHECK(opener->canOpenURL("tel://123"));
  CHECK_FALSE(opener->canOpenURL("mailto:x"));
  bool result = false;
  opener->openURL("tel://123", {}, [&](bool ok) { result = ok; });
  // The result is read straight after the call, so the test relies on the completion having run
  // before openURL returned.
  CHECK(result);
  CHECK(opened == "tel://123");
  // Drops the lambda that refers to the local string before that string goes out of scope.
  application->setURLHandler({});
}

TEST_CASE("logging parameters: the UI type goes to the tree, the type id or the click tracking") {
  struct Case {
    std::optional<std::string> ved;
    uint32_t uiType;
    uint32_t typeId;
    // The tree needs its own marker because its absence is checked by count; for the two fields
    // below, 0 can mean unset because their getters return 0 then.
    int32_t treeType;   // -1: no tree
    int32_t typeIdSet;  // 0: unset
    int32_t veType;     // 0: unset
  };
  // Both 0 and 0xFFFFFFFF appear as invalid types, once each as the type id and once each as the
  // UI type.
  const Case cases[] = {
      {"v", 12, 34, 12, 0, 0},            // a ved: the tree
      {std::nullopt, 12, 34, -1, 34, 0},  // no ved, a valid type id
      {std::nullopt, 12, 0, -1, 0, 12},   // neither: the click tracking
      {std::nullopt, 12, 0xFFFFFFFF, -1, 0, 12},
      {"v", 0, 34, -1, 0, 0},  // an invalid UI type: only ei and ved
      {"v", 0xFFFFFFFF, 34, -1, 0, 0},
  };
  for (const Case& c : cases) {
    auto params = KVTx_ZJTTLoggingParams::create();
    KVTSetLoggingParams(params.get(), std::string("e"), c.ved, c.uiType, c.typeId);
    // All rows share the same checks, so a failure needs these values to show which row it came
    // from.
    CAPTURE(c.uiType);
    CAPTURE(c.typeId);
    CHECK(params->ei() == "e");
    CHECK(params->hasVed() == c.ved.has_value());
    if (c.treeType >= 0) {
      REQUIRE(params->clientVeTreeArray_Count() == 1);
      CHECK(params->clientVeTreeArray()
                ->objectAtIndexAs<KVTx_LOGVisualElementLiteProto>(0)
                ->uiType() == c.treeType);
    } else {
      CHECK(params->clientVeTreeArray_Count() == 0);
    }
    CHECK(params->hasTypeId() == (c.typeIdSet != 0));
    CHECK(params->typeId() == c.typeIdSet);
    CHECK(params->hasClickTracking() == (c.veType != 0));
    // The getter gives a usable object even when the field is unset, so presence has to be checked
    // separately.
    CHECK(params->clickTracking()->veType() == c.veType);
  }
}
