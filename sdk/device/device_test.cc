/*
 * Checks the values the kit reports about screen, cellular support, machine name and release
 * level, then the client description and connection that the registry builds. The simple cases
 * compare a function's result; the later ones build a session and look at the arguments that the
 * test doubles recorded. Much of the input is shared (device model, locale, languages, service
 * options, the thread's current traits), so a test that changes it puts it back at its end. Values
 * read once per process are tested in a fresh process, where nothing has read them yet.
 */
#include "platform/foundation/locale.h"
#include "platform/sysinfo/system_info.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/device/KVTDASHClientConfiguration.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/device/KVTSystemInfo.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/fresh_process.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <cmath>
#include <limits>

TEST_CASE("screen scales map to the request codes") {
  struct Case {
    double scale;
    int32_t density, clientScale, textSize;
  };
  for (const Case c : {Case{1, 1, 1, 1}, Case{1.5, 1, 1, 1}, Case{2, 4, 2, 3}, Case{2.5, 4, 2, 3},
                       Case{3, 4, 3, 3}}) {
    CAPTURE(c.scale);
    CHECK(KVTClientPropertiesScreenPixelDensityForScreenScale(c.scale) == c.density);
    CHECK(KVTClientInformationIosScreenScaleForScreenScale(c.scale) == c.clientScale);
    CHECK(KVTMapTileRequestTextSizeForScreenScale(c.scale) == c.textSize);
    const platform::uikit::Screen screen({390, 844}, c.scale,
                                         platform::uikit::UserInterfaceIdiom::kPhone);
    const auto info = KVTScreenInfo::initWithUIScreen(screen);
    CHECK(info->clientPropertiesScreenPixelDensity() == c.density);
    CHECK(info->clientInformationIOSScreenScale() == c.clientScale);
    CHECK(info->mapTileRequestTextSize() == c.textSize);
  }
}

TEST_CASE("dynamic text is off exactly for a car display's camera pixel scale") {
  CHECK_FALSE(KVTShouldEnableDynamicText(0.6f));
  CHECK(KVTShouldEnableDynamicText(1.0f));
  // The next float above 0.6f is 2^-24 (about 6e-8) away, far outside the 2^-52 tolerance, so even
  // the closest neighbour turns dynamic text on.
  CHECK(KVTShouldEnableDynamicText(std::nextafter(0.6f, 1.0f)));
  CHECK(KVTShouldEnableDynamicText(std::numeric_limits<float>::quiet_NaN()));
}

TEST_CASE("a snapshot of a car's display is a car screen, of the main screen is not") {
  using platform::uikit::Screen;
  using platform::uikit::UserInterfaceIdiom;
  const Screen carDisplay({800, 480}, 2, UserInterfaceIdiom::kCarPlay);
  const auto car = KVTScreenInfo::initWithUIScreen(carDisplay);
  CHECK(car->isCarPlayScreen());
  CHECK(car->cameraPixelScale() == 0.6000000238418579);
  // The constant is 0.6f widened to double, so narrowing it gives exactly 0.6f back and the check
  // recognises it.
  CHECK_FALSE(KVTShouldEnableDynamicText(static_cast<float>(car->cameraPixelScale())));
  CHECK(car->scale() == 2);
  CHECK(car->nativeScale() == 2);
  CHECK(car->logicalSize().width == 800);
  CHECK(car->logicalSize().height == 480);
  CHECK(car->clientPropertiesScreenPixelDensity() == 4);

  // A display of another idiom is no car screen, nor is the main screen, which shows the
  // device's idiom.
  for (const UserInterfaceIdiom idiom : {UserInterfaceIdiom::kPhone, UserInterfaceIdiom::kPad}) {
    CAPTURE(static_cast<int>(idiom));
    // Same size and scale as the car display above, so the idiom alone accounts for the different
    // result.
    const Screen external({800, 480}, 2, idiom);
    const auto info = KVTScreenInfo::initWithUIScreen(external);
    CHECK_FALSE(info->isCarPlayScreen());
    CHECK(info->cameraPixelScale() == 1.0);
    CHECK(KVTShouldEnableDynamicText(static_cast<float>(info->cameraPixelScale())));
  }
  const auto phone = KVTScreenInfo::initWithUIScreen(Screen::mainScreen());
  CHECK_FALSE(phone->isCarPlayScreen());
  CHECK(phone->cameraPixelScale() == 1.0);
  CHECK(phone->scale() == Screen::mainScreen().scale());
  CHECK(Screen::mainScreen().traitCollection()->userInterfaceIdiom() ==
        platform::uikit::Device::currentDevice().userInterfaceIdiom());
  // The setter writes the flag alone: the camera pixel scale taken at creation is not recomputed.
  phone->setIsCarPlayScreen(true);
  CHECK(phone->isCarPlayScreen());
}

namespace {

// A trait environment that returns whatever it was given, null included, so that a test can choose
// a view's traits without building a window.
class TestView : public platform::uikit::TraitEnvironment {
 public:
  explicit TestView(std::shared_ptr<const platform::uikit::TraitCollection> traits)
      : traits_(std::move(traits)) {}
  std::shared_ptr<const platform::uikit::TraitCollection> traitCollection() const override {
    return traits_;
  }

 private:
  std::shared_ptr<const platform::uikit::TraitCollection> traits_;
};

}  // namespace

TEST_CASE("colours resolve in the view's traits, and only a dark style is dark mode") {
  using platform::uikit::Color;
  using platform::uikit::TraitCollection;
  using platform::uikit::UserInterfaceStyle;
  // The provider yields white 0 for a dark style and white 1 otherwise, so the components, white
  // then alpha, show which traits were used: {0, 1} for dark, {1, 1} for any other.
  const std::shared_ptr<const Color> color =
      Color::colorWithDynamicProvider([](const TraitCollection& traits) {
        return traits.userInterfaceStyle() == UserInterfaceStyle::kDark
                   ? Color::colorWithWhite(0, 1)
                   : Color::colorWithWhite(1, 1);
      });
  const auto dark =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kDark);
  const auto light =
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight);
  const TestView darkView(dark), lightView(light), bareView(nullptr);

  CHECK(KVTResolveColor(color, &darkView)->components() == std::vector<double>{0, 1});
  CHECK(KVTResolveColor(color, &lightView)->components() == std::vector<double>{1, 1});
  // Without the view's traits, the thread's current collection decides.
  TraitCollection::setCurrentTraitCollection(dark);
  // Only the current collection set just above is dark here, so {0, 1} proves that it was
  // consulted, both for a view without traits and for no view.
  CHECK(KVTResolveColor(color, &bareView)->components() == std::vector<double>{0, 1});
  CHECK(KVTResolveColor(color, nullptr)->components() == std::vector<double>{0, 1});
  // Clears the thread's current collection, which would otherwise stay dark for the checks and
  // tests that follow on this thread.
  TraitCollection::setCurrentTraitCollection(nullptr);
  CHECK(KVTResolveColor(nullptr, &darkView) == nullptr);

  CHECK(KVTIsDarkMode(dark.get()));
  CHECK_FALSE(KVTIsDarkMode(light.get()));
  CHECK_FALSE(KVTIsDarkMode(TraitCollection::traitCollection().get()));
  CHECK_FALSE(KVTIsDarkMode(nullptr));

  // A real view takes its traits from its window and its own override.
  auto window = platform::uikit::Window::init();
  auto view = platform::uikit::View::initWithFrame({{0, 0}, {10, 10}});
  window->addSubview(view);
  // The three results step through the precedence: no override gives the non-dark colour, a dark
  // window reaches the view inside it, and the view's own light style then wins over the window's.
  CHECK(KVTResolveColor(color, view.get())->components() == std::vector<double>{1, 1});
  window->setTraitOverrides(dark);
  CHECK(KVTResolveColor(color, view.get())->components() == std::vector<double>{0, 1});
  view->setOverrideUserInterfaceStyle(UserInterfaceStyle::kLight);
  CHECK(KVTResolveColor(color, view.get())->components() == std::vector<double>{1, 1});
}

constexpr char kMainScreenTest[] = "the main screen's values are read once";
TEST_CASE(kMainScreenTest) {
  // Another test in this process may already have caused the one-time read. In a fresh process the
  // values set here come before it.
  CHECK(kvt_testing::KVTRunInFreshProcess(kMainScreenTest, 1, {}, [] {
    auto& screen = platform::uikit::Screen::mainScreen();
    screen.setScale(2);
    screen.setBounds({390, 844});
    // These calls make the one-time reads while the screen is 390 by 844 at scale 2, which gives
    // 390 * 2 = 780 and 844 * 2 = 1688 pixels.
    const bool first =
        KVTMainScreenScale() == 2 && KVTClientPropertiesMainScreenPixelDensity() == 4 &&
        KVTClientInformationIosMainScreenScale() == 2 && KVTMapTileRequestTextSize() == 3 &&
        KVTMainScreenPixelSize().width == 780 && KVTMainScreenPixelSize().height == 1688;
    screen.setScale(1);
    screen.setBounds({1, 1});
    return first && KVTMainScreenScale() == 2 && KVTMainScreenLogicalSize().width == 390;
  }));
}

TEST_CASE("cellular information: voice by model, data by interface, SIM country upper-cased") {
  auto& device = platform::uikit::Device::currentDevice();
  const std::string model = device.model();
  // Created before the model changes: one object has to give both answers, so the model must be
  // looked up at each call and not stored here.
  const auto info = KVTCellularInfo::init();
  device.setModel("iPad");
  CHECK_FALSE(info->supportsVoice());
  device.setModel("iPhone");
  CHECK(info->supportsVoice());
  device.setModel(model);
  CHECK(info->mobileCarrierInfo() == nullptr);
  {
    // Makes the interface query fail with EACCES until the block ends; a list that cannot be read
    // counts as no data support.
    platform::sysinfo::ScopedFailure failure(platform::sysinfo::Query::kInterfaces, EACCES);
    CHECK_FALSE(info->supportsData());
  }
  using platform::foundation::Locale;
  const std::string locale = Locale::currentLocale()->localeIdentifier();
  Locale::setCurrentLocaleIdentifier("fr_CA");
  CHECK(info->SIMCountryCode() == "CA");
  Locale::setCurrentLocaleIdentifier(locale);
}

TEST_CASE("device model from uname, or Unknown") {
  const auto names = platform::sysinfo::GetUname(nullptr);
  REQUIRE(names.has_value());
  CHECK(KVTSystemInfo::deviceModel() == names->machine);
  // The call above succeeded, so "Unknown" here also shows that an earlier name is not remembered.
  platform::sysinfo::ScopedFailure failure(platform::sysinfo::Query::kUname, EFAULT);
  CHECK(KVTSystemInfo::deviceModel() == "Unknown");
}

TEST_CASE("release levels by configuration name") {
  struct Case {
    const char* name;
    int32_t level;
  };
  // Names match by exact case: "RELEASE" is 5, but "release" falls to 0, the level of a name that
  // is not known.
  for (const Case c : {Case{"DEV", 1}, Case{"FISHFOOD", 2}, Case{"DOGFOOD", 3}, Case{"PREVIEW", 4},
                       Case{"RELEASE", 5}, Case{"release", 0}, Case{"", 0}}) {
    CHECK(KVTReleaseLevelForConfigurationName(c.name) == c.level);
  }
  CHECK(KVTReleaseLevelFromConfig() == 5);
}

TEST_CASE("the client description carries the languages, versions and the host's key") {
  KVTScopedNetworkProvider provider;
  SRLScopedTestRegistry registry;
  // The options are a process-wide instance; the reset here drops what an earlier test left, and
  // the one further down keeps this test's key from later tests.
  KVTServiceOptions::resetForTest();
  KVTServiceOptions::sharedInstance()->setAPIKey("host-key");
  const auto languages = platform::foundation::Locale::preferredLanguages();
  platform::foundation::Locale::setPreferredLanguages({"de-CH", "en"});
  const auto session = SRLMakeKVTMapSessionIDForInjection();
  const auto configuration = InjectKVTDASHClientDescriptionConfiguration(session);
  REQUIRE(configuration != nullptr);
  const auto description =
      std::dynamic_pointer_cast<KVTTestDASHClientDescription>(configuration->clientDescription());
  REQUIRE(description != nullptr);
  const auto& a = description->arguments;
  CHECK(a.languages == std::vector<std::string>{"de-CH", "en"});
  CHECK(a.enabledRNVTokens == 2);
  CHECK(a.kvtReleaseLevel == 5);
  CHECK(a.distributionChannel == "iOS-AppStore");
  CHECK(a.SDKVersion == KVTMapsShortVersion());
  CHECK(a.coreVersion == KVTCoreSDKVersion());
  CHECK(a.clientVersion == KVTMapsShortVersion());
  CHECK(a.kvtClientType == 1);
  CHECK(a.APIKey == "host-key");
  KVTServiceOptions::resetForTest();
  platform::foundation::Locale::setPreferredLanguages(languages);

  // No service URL is built in: tests and the demo bind their own.
  CHECK(InjectKVTDASHConnectionServerConfiguration(session)->serverURL() == std::nullopt);
  CHECK(InjectKVTCellularInfo(session) == InjectKVTCellularInfo(session));
}

constexpr char kServiceURLOverrideTest[] = "the environment overrides the map-data service URL";
TEST_CASE(kServiceURLOverrideTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(
      kServiceURLOverrideTest, 1, {"KVT_MAP_DATA_SERVICE_URL=https://127.0.0.1:4430"}, [] {
        KVTDASHConnectionServerConfigurationSDK configuration;
        return configuration.serverURL() == "https://127.0.0.1:4430";
      }));
}

TEST_CASE("the registry builds a session's connection from the session's services") {
  KVTScopedNetworkProvider provider;
  SRLScopedTestRegistry registry;
  const auto fetcher = std::make_shared<KVTTestSessionFetcherService>();
  // Has to come before the connection is injected, because the connection is given its services
  // when it is built.
  registry.bindInstance(&SRLGenerated_KVTSessionFetcherService_API, fetcher);
  const auto connection =
      std::dynamic_pointer_cast<KVTTestDASHConnection>(InjectKVTDASHConnection());
  REQUIRE(connection != nullptr);
  CHECK(InjectKVTDASHConnection() == connection);
  const auto session = SRLMakeKVTMapSessionIDForInjection();
  const auto& a = connection->arguments;
  // Pointer comparisons: the session ID made here must lead to the very objects the connection was
  // built with, so equal values would not be enough.
  CHECK(a.cellularInfo == InjectKVTCellularInfo(session));
  CHECK(a.clientDescriptionConfiguration == InjectKVTDASHClientDescriptionConfiguration(session));
  CHECK(a.connectionServerConfiguration == InjectKVTDASHConnectionServerConfiguration(session));
  CHECK(a.networkRequestCUITagger == nullptr);  // none is bound
  CHECK(a.sessionFetcherService == fetcher);
  CHECK(a.timingClock == InjectKVTTimingClock());
}
