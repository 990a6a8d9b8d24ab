#include "platform/foundation/data.h"
#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/logging_flags/sdk_client_information.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/utils/digests.h"
#include "sdk/utils/edge_insets.h"
#include "sdk/utils/low_end_device.h"
#include "sdk/utils/sdk_client_information.h"
#include "sdk/utils/sdk_experiment_flag.h"
#include "sdk/utils/stub_auth_provider.h"
#include "sdk/utils/system_date_provider.h"
#include "sdk/utils/value_hashes.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

namespace {

using platform::foundation::Data;

// The first word of a checksum program's output for the file.
std::string ChecksumOf(const char* program, const std::filesystem::path& file) {
  const auto result = kvt_testing::RunProgram({program, file.string()});
  REQUIRE(result.exit_code == 0);
  return result.out.substr(0, result.out.find(' '));
}

TEST_CASE("digests equal the system's checksum programs") {
  REQUIRE(kvt_testing::HaveProgram("sha256sum"));
  REQUIRE(kvt_testing::HaveProgram("md5sum"));
  kvt_testing::TempDirectory directory;
  std::string large;
  for (int i = 0; i < 100000; ++i) large.push_back(static_cast<char>(i * 131 % 256));
  for (const std::string& bytes : {std::string(), std::string("abc"), large}) {
    const auto file = directory.path() / "input";
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto data = Data::create(bytes);
    CAPTURE(bytes.size());
    CHECK(KVTSHA256HashStringFromData(data.get()) == ChecksumOf("sha256sum", file));
    CHECK(KVTMD5HashStringFromData(data.get()) == ChecksumOf("md5sum", file));
  }
  CHECK(!KVTSHA256HashStringFromData(nullptr));
  CHECK(!KVTMD5HashStringFromData(nullptr));
}

TEST_CASE("coordinate and float hashes come from bit patterns") {
  const platform::corelocation::LocationCoordinate2D c{1.0, 2.0};
  CHECK(KVTCLCoordinate2DHash(c) ==
        std::bit_cast<uint64_t>(2.0) + 31 * std::bit_cast<uint64_t>(1.0));
  // Differences below single precision vanish.
  const platform::corelocation::LocationCoordinate2D near{1.0 + 1e-12, 2.0 - 1e-12};
  CHECK(KVTCLCoordinate2DHash(near) == KVTCLCoordinate2DHash(c));
  CHECK(KVTFloat64Hash(-0.0) == uint64_t{1} << 63);
  CHECK(KVTFloat32Hash(1.0f) == 0x3f800000u);
}

TEST_CASE("low-end devices are recognised by their model prefix") {
  struct Case {
    const char* model;
    bool lowEnd;
  };
  const Case cases[] = {
      {"iPhone5,2", false}, {"iPhone5,3", true}, {"iPhone5,4", true}, {"iPhone4,1", true},
      {"iPhone6,1", false}, {"iPad4,9", true},   {"iPad5,1", false},  {"iPod5,1", true},
      {"iPod7,1", false},   {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.model);
    CHECK(kvtsdk::IsLowEndDevice(c.model) == c.lowEnd);
  }
}

TEST_CASE("insets are clamped edge by edge") {
  CHECK(KVTUIEdgeInsetsClamp({1, 5, -2, 8}, {2, 2, 0, 9}) == KVTEdgeInsets{2, 5, 0, 9});
}

TEST_CASE("the system date provider reads the system clock") {
  const auto provider = KVTSystemDateProvider::systemDateProvider();
  const auto before = std::chrono::system_clock::now();
  const auto now = provider->currentDate();
  CHECK(now >= before);
  CHECK(provider->dateWithTimeIntervalSinceNow(60) - now >= std::chrono::seconds(59));
  const double sinceReference = provider->timeIntervalSinceReferenceDate();
  const double sinceEpoch = std::chrono::duration<double>(now.time_since_epoch()).count();
  CHECK(std::abs(sinceEpoch - sinceReference - 978307200.0) < 5);
  CHECK(provider->distantPast() < now);
  CHECK(provider->distantFuture() > provider->dateWithTimeIntervalSinceNow(1e9));
  // Intervals beyond any date in use are bounded, not overflowed.
  CHECK(provider->dateWithTimeIntervalSinceNow(1e300) > provider->distantFuture());
  CHECK(provider->dateWithTimeIntervalSinceNow(-1e300) < provider->distantPast());
}

TEST_CASE("the stub authoriser authorises nothing") {
  KVTStubAuthProvider stub;
  bool called = false;
  const platform::foundation::URLRequest request;
  stub.authorizeRequest(std::make_shared<platform::foundation::URLRequest>(),
                        [&](auto&, auto&, auto&) { called = true; });
  stub.stopAuthorization();
  stub.stopAuthorizationForRequest(request);
  CHECK_FALSE(called);
  CHECK_FALSE(stub.isAuthorizedRequest(request));
  CHECK_FALSE(stub.isAuthorizingRequest(request));
  CHECK(stub.userEmail().empty());
  CHECK(stub.conformsToProtocol("HBXFetcherAuthorizationProtocol"));
}

TEST_CASE("client information carries the usage attribution IDs") {
  KVTServiceOptions::resetForTest();
  CHECK(KVTSDKClientInformation::clientInformationData().empty());
  CHECK(KVTSDKClientInformation::clientInformationString().empty());
  KVTServiceOptions::sharedInstance()->addInternalUsageAttributionID("solution_b");
  KVTServiceOptions::sharedInstance()->addInternalUsageAttributionID("solution_a");
  const auto message = KVTSDKClientInformation::clientInformationProto();
  REQUIRE(message->solutionIdArray_Count() == 2);
  CHECK(static_cast<const ZRCString*>(message->solutionIdArray()->objectAtIndex(0))->view() ==
        "solution_a");
  // Field 6, length-delimited: tag 0x32.
  CHECK(KVTSDKClientInformation::clientInformationData() ==
        std::string("\x32\x0asolution_a\x32\x0asolution_b"));
  CHECK(KVTSDKClientInformation::clientInformationString() == "Mgpzb2x1dGlvbl9hMgpzb2x1dGlvbl9i");
  KVTServiceOptions::resetForTest();
}

TEST_CASE("an experiment flag reads its store unless overridden") {
  SRLScopedTestRegistry test;
  KVTScopedNetworkProvider network;
  auto clock = std::make_shared<KVTTestTimingClock>();
  test.bindInstance(&SRLGenerated_KVTTimingClock_API, clock);
  test.bindInstance(&SRLGenerated_KVTDASHConnection_API, std::make_shared<KVTTestDASHConnection>());
  auto store = KVTClientParameters::initWithStoragePath(std::nullopt);
  REQUIRE(store);
  int calls = 0;
  auto flag = KVTSDKExperimentFlag::initWithClientParameterStore(
      store, [&](const std::shared_ptr<KVTClientParameters>& s) -> int64_t {
        ++calls;
        return s != nullptr ? 3 : 0;
      });
  CHECK(flag->intFlagValue() == 3);
  CHECK(flag->flagValue() == 3);
  CHECK(flag->isEnabled());
  CHECK_FALSE(flag->hasOverride());

  flag->setOverridingValue(0);
  CHECK(flag->hasOverride());
  const int before = calls;
  CHECK_FALSE(flag->isEnabled());
  CHECK(flag->intFlagValue() == 0);
  CHECK(calls == before);  // the block is not asked under an override

  flag->setOverridingValue(std::nullopt);
  CHECK_FALSE(flag->hasOverride());
  store.reset();
  CHECK(flag->intFlagValue() == 0);  // the block's answer for no store
}

}  // namespace
