// The panorama renderer choice: override, environment, the stored server value and its
// stickiness within one process.

#include "panorama/services/KVTPanoramaProviderImpl.h"
#include "platform/foundation/value.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/panorama.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace kvt_metal_flag_test {

using platform::foundation::Value;

// Client parameters that are fresh (the completion runs at once) or not yet here (it waits).
struct Params {
  bool fresh = true;
  // Completions held back while the parameters are not fresh; a test runs them by hand to play the
  // late arrival.
  std::vector<std::function<void()>> waiting;
  int registrations = 0;
  // The returned function captures this, so the Params object must outlive its use. Registrations
  // are counted whether the completion runs at once or waits.
  std::function<void(std::function<void()>)> check() {
    return [this](std::function<void()> completion) {
      ++registrations;
      if (fresh) {
        completion();
      } else {
        waiting.push_back(std::move(completion));
      }
    };
  }
};

// The flag's override, environment variable, stickiness and stored value outlive a single test, so
// they are reset both on entry and on exit. The registry is the first member, so it exists before
// the constructor body installs the provider and goes away last.
struct Fixture {
  SRLScopedTestRegistry registry;
  Params params;
  Fixture() {
    KVTInstallPanoramaProvider();
    unsetenv("KVT_USE_METAL_RENDERER");
    KVTPanoramaMetalFlag::setMetalFlagOverrideForTesting(0);
    KVTPanoramaMetalFlag::resetClientParamsStickinessForFlagTesting();
    KVTPanoramaMetalFlag::setCachedUserDefaultsValueForFlagTesting(Value());
  }
  ~Fixture() {
    unsetenv("KVT_USE_METAL_RENDERER");
    KVTPanoramaMetalFlag::setMetalFlagOverrideForTesting(0);
    KVTPanoramaMetalFlag::resetClientParamsStickinessForFlagTesting();
    KVTPanoramaMetalFlag::setCachedUserDefaultsValueForFlagTesting(Value());
  }
  void serverSays(bool metal) {
    auto viewer = KVTx_RNVImageryViewerParametersProto::create();
    viewer->setIrnvEnableMetalForPanoramaSdk(metal);
    InjectKVTPavoraParameters()->setImageryViewParameters(viewer);
  }
  bool decide() { return KVTPanoramaMetalFlag::shouldUsePanoramaMetalWithCheck(params.check()); }
};

TEST_CASE("override and environment decide before the server, registering nothing") {
  struct Case {
    int override;
    const char* env;  // null: unset
    bool metal;
  };
  // Override 1 forces Metal against an environment of "0", and 2 forces OpenGL ES against "1";
  // with 0 the environment decides.
  const Case cases[] = {{1, "0", true}, {2, "1", false}, {0, "0", false}, {0, "YES", true}};
  for (const Case& c : cases) {
    CAPTURE(c.override);
    CAPTURE(c.env);
    Fixture f;
    // A stored true would choose Metal by itself, so the rows expecting false show that the
    // override or environment won.
    KVTPanoramaMetalFlag::setCachedUserDefaultsValueForFlagTesting(Value(true));
    KVTPanoramaMetalFlag::setMetalFlagOverrideForTesting(c.override);
    setenv("KVT_USE_METAL_RENDERER", c.env, 1);
    CHECK(f.decide() == c.metal);
    CHECK(f.params.registrations == 0);
  }
}

// The stored value has three states: 0 for nothing stored, 1 for OpenGL ES and 2 for Metal.
// doctest runs the whole case again for each subcase, so each one starts from a new Fixture.
TEST_CASE("the first stored answer sticks for the process; a flip is stored for the next launch") {
  Fixture f;
  CHECK(KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() == 0);
  SUBCASE("fresh parameters that enable Metal are stored before the first read") {
    f.serverSays(true);
    CHECK(f.decide());
    CHECK(KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() == 2);
    f.serverSays(false);
    CHECK(f.decide());  // sticky
    CHECK(KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() == 1);
    // Clears only the remembered answer, not the stored 1, so the next decision turns to OpenGL
    // ES.
    KVTPanoramaMetalFlag::resetClientParamsStickinessForFlagTesting();  // a new launch
    CHECK_FALSE(f.decide());
  }
  SUBCASE("before parameters arrive the first view uses OpenGL ES") {
    f.params.fresh = false;
    f.serverSays(true);
    CHECK_FALSE(f.decide());
    // REQUIRE ends the case here if nothing waits, before the index below could reach into an
    // empty vector.
    REQUIRE(f.params.waiting.size() == 1);
    f.params.waiting[0]();
    CHECK(KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue() == 2);
    // The arrival stored 2, yet the answer given earlier still holds.
    CHECK_FALSE(f.decide());
  }
}

}  // namespace kvt_metal_flag_test
