#include "platform/corelocation/location_manager.h"
#include "platform/coretext/attributed_string.h"
#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/sysinfo/system_info.h"
#include "platform/uikit/device.h"
#include "sdk/utils/KVTAbsoluteTime.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "sdk/utils/KVTEquality.h"
#include "sdk/utils/KVTLocationUtilities.h"
#include "sdk/utils/KVTMemoryUsage.h"
#include "sdk/utils/KVTPhoneURL.h"
#include "sdk/utils/KVTSmallFunctions.h"
#include "sdk/utils/KVTThreadUtilities.h"
#include "sdk/utils/kvtutils.h"
#include "testing/fresh_process.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <chrono>
#include <ctime>

using platform::foundation::Data;
using platform::foundation::DeadlineAfter;
using platform::foundation::RunLoop;
using std::optional;
using std::string_view;

namespace kvt_utils_sdk_utilities_test {
constexpr auto kPatience = std::chrono::seconds(10);

TEST_CASE("strings and data compare equal when both are empty or absent, or equal") {
  struct Case {
    optional<string_view> a, b;
    bool equalOrEmpty, nonEmptyEqual;
  };
  const Case cases[] = {
      {std::nullopt, "", true, false},
      {"", "", true, false},
      {"x", "x", true, true},
      {"x", "y", false, false},
      {"x", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    CHECK(KVTAreStringsEqualOrBothEmpty(c.a, c.b) == c.equalOrEmpty);
    CHECK(KVTAreStringsNonEmptyAndEqual(c.a, c.b) == c.nonEmptyEqual);
    const auto da = Data::create(std::string(c.a.value_or("")));
    const auto db = Data::create(std::string(c.b.value_or("")));
    const Data* pa = c.a ? da.get() : nullptr;
    const Data* pb = c.b ? db.get() : nullptr;
    CHECK(KVTAreDataEqualOrBothEmpty(pa, pb) == c.equalOrEmpty);
    CHECK(KVTAreDataNonEmptyAndEqual(pa, pb) == c.nonEmptyEqual);
  }
  // Attributed text: equal text with other attributes differs; empty text with attributes is
  // empty.
  struct Styled {
    std::string text;
    int weight = 0;
    size_t length() const { return text.size(); }
    bool operator==(const Styled&) const = default;
  };
  const Styled plain{"x"}, bold{"x", 700}, emptyBold{"", 700};
  CHECK(KVTAreNSAttributedStringsEqualOrBothEmpty<Styled>(nullptr, &emptyBold));
  CHECK(KVTAreNSAttributedStringsEqualOrBothEmpty(&plain, &plain));
  CHECK_FALSE(KVTAreNSAttributedStringsEqualOrBothEmpty(&plain, &bold));
  CHECK_FALSE(KVTAreNSAttributedStringsEqualOrBothEmpty<Styled>(&plain, nullptr));
  // The attributed strings lines are made from: equal text in one face, or both empty.
  using platform::coretext::AttributedString;
  const auto font = platform::coretext::Font::createWithName("Noto Sans", 12);
  const AttributedString word("Rua", font, std::nullopt), same("Rua", font->copyWithSize(12),
                                                                 std::nullopt);
  const AttributedString kerned("Rua", font, 1.5f), none("", font, std::nullopt),
      invalid("\xFF", nullptr, 2.0f);
  CHECK(KVTAreNSAttributedStringsEqualOrBothEmpty(&word, &same));
  CHECK(KVTAreNSAttributedStringsEqualOrBothEmpty(&none, &invalid));
  CHECK(KVTAreNSAttributedStringsEqualOrBothEmpty<AttributedString>(nullptr, &none));
  CHECK_FALSE(KVTAreNSAttributedStringsEqualOrBothEmpty(&word, &kerned));
  const platform::foundation::Array empty, one{platform::foundation::Value(1)};
  CHECK(KVTAreArraysEqualOrBothEmpty<platform::foundation::Array>(nullptr, &empty));
  CHECK_FALSE(KVTAreArraysEqualOrBothEmpty<platform::foundation::Array>(nullptr, &one));
  // Absent is the same object as absent only.
  const auto object = std::make_shared<platform::foundation::Object>();
  CHECK(KVTAreEqualOrBothNil(nullptr, nullptr));
  CHECK_FALSE(KVTAreEqualOrBothNil(object.get(), nullptr));
  CHECK(KVTAreSameOrInheritedClasses(object.get(), object.get()));
  CHECK_FALSE(KVTAreSameOrInheritedClasses(object.get(), nullptr));
}

TEST_CASE("small functions: probability bounds, prefixes, bits, nulls, centres") {
  for (int i = 0; i < 1000; ++i) {
    CHECK(KVTRandomBoolWithProbability(1.0f));
    CHECK_FALSE(KVTRandomBoolWithProbability(0.0f));
    CHECK_FALSE(KVTRandomBoolWithProbability(-0.5f));
  }
  CHECK(KVTBytesHavePrefix("abc", 3, "", 0));
  CHECK(KVTBytesHavePrefix("abc", 3, "ab", 2));
  CHECK_FALSE(KVTBytesHavePrefix("a", 1, "ab", 2));
  CHECK_FALSE(KVTBytesHavePrefix("abc", 3, "b", 1));
  CHECK(KVTCountNonZeroBitsFromBits(0xF0F0000Fu) == 12);
  const auto nulls = KVTMutableArrayOfNulls(3);
  CHECK(nulls.size() == 3);
  CHECK(nulls[2].isNull());
  CHECK(KVTRectCenter({{1, 2}, {4, 6}}) == KVTPoint{3, 5});
}

TEST_CASE("phone URLs keep the plus, the digits and the hyphens") {
  CHECK(KVTPhoneNumberURL("+1 (650) 253-0000 ext") == "tel://+1650253-0000");
  CHECK(KVTPhoneNumberURL("") == std::nullopt);
  CHECK(KVTIsPhoneURL("tel://123"));
  CHECK_FALSE(KVTIsPhoneURL("https://tel"));
  CHECK_FALSE(KVTIsPhoneURL("tel"));
}

TEST_CASE("engine string and geometry helpers") {
  using namespace kvtcore::utils::kvtutils;
  CHECK(StringPrintf("<%s: frame=%d>", "Clock", 7) == "<Clock: frame=7>");
  CHECK(StringPrintf("%s", "") == "");
  struct Case {
    const char *text, *from, *to, *result;
    int count;
  };
  for (const Case& c : {Case{"aaa", "a", "aa", "aaaaaa", 3}, Case{"abab", "ab", "", "", 2},
                        Case{"xyz", "q", "r", "xyz", 0}, Case{"a.b.c", ".", "::", "a::b::c", 2}}) {
    std::string text = c.text;
    CHECK(ReplaceAll(&text, c.from, c.to) == c.count);
    CHECK(text == c.result);
  }
  CHECK(KVTRectIsNull(BoundingBoxForPoints({})));
  CHECK(BoundingBoxForPoints({{2, 3}}) == KVTRect{{2, 3}, {0, 0}});
  CHECK(BoundingBoxForPoints({{2, 3}, {-1, 7}, {0, 5}}) == KVTRect{{-1, 3}, {3, 4}});
}

TEST_CASE("wall times: boot before launch before now; a failing query gives -1 and keeps errno") {
  const double now = KVTWallAbsoluteTimeCurrent();
  const double boot = KVTWallAbsoluteTimeBoot();
  const double launch = KVTWallAbsoluteTimeAppLaunch();
  CHECK(boot > 0);
  CHECK(boot <= launch + 1);  // the boot time has whole seconds
  CHECK(launch <= now);
  CHECK(std::abs(KVTCalendarAbsoluteTimeGetCurrent() - now) < 5);
  CHECK(KVTSystemBootTimestamp() == boot * 1000);
  CHECK(KVTRunAbsoluteTimeGetCurrent() > 0);

  {
    platform::sysinfo::ScopedFailure failure(platform::sysinfo::Query::kBootTime, EPERM);
    CHECK(KVTWallAbsoluteTimeBoot() == -1);
    CHECK(KVTSystemBootTimestamp() == -1);
  }
  {
    platform::sysinfo::ScopedFailure failure(platform::sysinfo::Query::kProcessTimes, ENOENT);
    CHECK(KVTWallAbsoluteTimeAppLaunch() == -1);
  }
  CHECK(KVTWallAbsoluteTimeBoot() > 0);  // succeeding again does not clear the record
  CHECK(KVTWallAbsoluteTimeBootMostRecentErrno() == EPERM);
  CHECK(KVTWallAbsoluteTimeAppLaunchMostRecentError() == ENOENT);
  KVTWallAbsoluteTimeBootResetErrno();
  KVTWallAbsoluteTimeAppLaunchResetErrno();
  CHECK(KVTWallAbsoluteTimeBootMostRecentErrno() == 0);
  CHECK(KVTWallAbsoluteTimeAppLaunchMostRecentError() == 0);
  CHECK(KVTWallAbsoluteTimeCurrentMostRecentErrno() == 0);
}

TEST_CASE("memory figures: a resident size within its peak") {
  uint64_t peak = 0;
  const uint64_t resident = KVTGetResidentMemoryUsage(&peak);
  CHECK(resident > 0);
  CHECK(peak >= resident);
  uint64_t footprintPeak = 0;
  const uint64_t footprint = KVTGetPhysicalMemoryUsageBytes(&footprintPeak);
  CHECK(footprint > 0);
  CHECK(footprintPeak >= footprint);
  CHECK(KVTGetResidentMemoryUsage(nullptr) > 0);
}

constexpr char kIdiomTest[] = "device checks follow the idiom read once";
TEST_CASE(kIdiomTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(kIdiomTest, 1, {}, [] {
    auto& device = platform::uikit::Device::currentDevice();
    device.setUserInterfaceIdiom(platform::uikit::UserInterfaceIdiom::kPad);
    device.setSystemVersion("16.4.1");
    const bool pad = KVTIsiPadIdiom() && !KVTIsiPhoneIdiom() && KVTNeedFullCopyrights() &&
                     KVTSupportedInterfaceOrientations() == 30 &&
                     KVTSupportedInterfaceOrientationsPhonePortrait() == 30 &&
                     KVTIsLandscapeiPadOrientation(3) && !KVTIsLandscapePhoneOrientation(4) &&
                     !KVTIsLandscapeOrientation(1);
    // Read once: a later change of the device is not seen.
    device.setUserInterfaceIdiom(platform::uikit::UserInterfaceIdiom::kPhone);
    const bool versions = KVTIsIOSVersionOrLater(16, 4, 1) && KVTIsIOSVersionOrLater(15, 9, 9) &&
                          !KVTIsIOSVersionOrLater(16, 4, 2) && !KVTIsIOSVersionOrLater(17, 0, 0) &&
                          KVTIsIOS1400OrLater();
    return pad && KVTIsiPadIdiom() && versions && !KVTIsAppExtension();
  }));
  CHECK(kvt_testing::KVTRunInFreshProcess(kIdiomTest, 2, {}, [] {
    platform::uikit::Device::currentDevice().setUserInterfaceIdiom(
        platform::uikit::UserInterfaceIdiom::kPhone);
    platform::uikit::Screen::mainScreen().setScale(2);
    const bool scale = KVTScreenScale() == 2;
    platform::uikit::Screen::mainScreen().setScale(3);
    return KVTSupportedInterfaceOrientations() == 26 &&
           KVTSupportedInterfaceOrientationsPhonePortrait() == 2 &&
           KVTIsLandscapePhoneOrientation(4) && scale && KVTScreenScale() == 2;
  }));
}

TEST_CASE("queues are told apart by label") {
  auto queue = platform::dispatch::Queue::createSerial("com.example.one");
  auto other = platform::dispatch::Queue::createSerial("com.example.two");
  auto unlabelled = platform::dispatch::Queue::createSerial("");
  bool onQueue = false, onOther = true, onUnlabelled = true, mainThread = true;
  queue->sync([&] {
    onQueue = KVTIsOnQueue(queue);
    onOther = KVTIsOnQueue(other);
    mainThread = KVTIsMainThread() && platform::foundation::Thread::isMainThread();
  });
  unlabelled->sync([&] { onUnlabelled = KVTIsOnQueue(unlabelled); });
  CHECK(onQueue);
  CHECK_FALSE(onOther);
  CHECK_FALSE(onUnlabelled);
  CHECK_FALSE(KVTIsOnQueue(queue));
  CHECK(KVTIsMainThread() == platform::foundation::Thread::isMainThread());
}

TEST_CASE("the authorisation status reaches the handler on the main thread") {
  using platform::corelocation::AuthorizationStatus;
  using platform::corelocation::LocationSource;
  struct Case {
    bool enabled;
    AuthorizationStatus status;
    int32_t expected;
  };
  for (const Case c : {Case{false, AuthorizationStatus::kAuthorizedAlways, 2},
                       Case{true, AuthorizationStatus::kAuthorizedWhenInUse, 4}}) {
    LocationSource::setLocationServicesEnabled(c.enabled);
    LocationSource::setAuthorizationStatus(c.status);
    int32_t status = -1;
    bool onMain = false;
    GetCLAuthorizationStatusWithHandler([&](int32_t s) {
      onMain = KVTIsMainThread();
      status = s;
    });
    CHECK(RunLoop::main()->runUntil([&] { return status != -1; }, DeadlineAfter(kPatience)));
    CHECK(status == c.expected);
    CHECK(onMain);
    CHECK(IsLocationServiceStatusAvailable(status) == (c.expected == 4));
  }
  LocationSource::reset();
}
}  // namespace kvt_utils_sdk_utilities_test
