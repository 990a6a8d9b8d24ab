// The client-parameters reply and its groups as the services persist them: a reply from any build
// must survive a rewrite byte for byte, unknown group members and fields included, and absent
// values read the defaults the groups declare.

#include "platform_messages/coded_input_stream_error.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/client_parameters/ugc_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "schemas/mobile_protocol/user_generated_content_parameters.schema.platform.h"
#include "schemas/tactile_directions/shared/ugc/midtrip/midtrip_report_throttling_config.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace {

// Loaded once during static initialization, before any test case runs, and const, so the
// round-trip test and the truncation test start from the same bytes.
const std::string kReply = zrc_test::Fixture("client_parameters_reply.bin");
const std::string kLoggingGroup = zrc_test::Fixture("logging_group.bin");

// The cast is unchecked: it holds because this array's elements are parameter groups. The index
// must be below parameterGroupArray_Count(), and the reply must outlive the use of the returned
// pointer, which owns nothing.
KVTx_RNVParameterGroupProto* GroupAt(KVTx_RNVClientParametersResponseProto* reply, uint64_t i) {
  return static_cast<KVTx_RNVParameterGroupProto*>(reply->parameterGroupArray()->objectAtIndex(i));
}

TEST_CASE("a reply with every group member, a newer build's group and unknown fields is written "
          "back byte for byte") {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVClientParametersResponseProto::parseFromData(kReply, &error);
  REQUIRE(reply);
  // The count has to stop the test on a mismatch, since the loop and the fixed indexes 6 and 38
  // below depend on it: 0 to 37 are groups of listed types, 38 is the newer build's.
  REQUIRE(reply->parameterGroupArray_Count() == 39);
  for (uint64_t i = 0; i < 38; ++i) {
    CAPTURE(i);
    KVTx_RNVParameterGroupProto* group = GroupAt(reply.get(), i);
    CHECK(group->hasType());
    CHECK(group->type() != RNVParameterGroupProto_Type_UnknownType);
    CHECK(group->groupOneOfCase() != 0);
    // Each byte of the expected hash repeats the group's one-based position, so a group read out
    // of order shows up: index 0 gives 0x0101010101010101, index 37 gives 0x2626262626262626.
    // Positions up to 38 fit a byte, so nothing carries.
    CHECK(group->hash_p() == (i + 1) * 0x0101010101010101u);
  }
  KVTx_RNVParameterGroupProto* logging = GroupAt(reply.get(), 6);
  // The case value is the member's field number, 18 for logging. It is required before logging()
  // is read, so that the interval below comes from a member that was really on the wire.
  REQUIRE(logging->groupOneOfCase() == 18);
  CHECK(logging->type() == RNVParameterGroupProto_Type_Logging);
  CHECK(logging->logging()->minimumUe3LoggingIntervalSeconds() == 60);
  CHECK(reply->nextRequestToken() == "tok");
  CHECK(reply->serverFulfillmentTimestampSeconds() == 1700000000);

  // The newer build's group: its type is not listed, so it reads as unknown and is not present;
  // the type number and the member stay unknown fields.
  KVTx_RNVParameterGroupProto* newer = GroupAt(reply.get(), 38);
  CHECK_FALSE(newer->hasType());
  CHECK(newer->type() == RNVParameterGroupProto_Type_UnknownType);
  CHECK(newer->groupOneOfCase() == 0);
  uint64_t type = 0;
  // Field 1 is the group's type. Its varint is kept under that number among the unknown fields, so
  // the raw 290 can still be read although type() reports the unknown value.
  REQUIRE(KVTx_ZRCUnknownFields::initFromMessage(newer)->getFirstVarint(1, &type));
  CHECK(type == 290);

  // Compared after the getters above have run, so a getter that changed what the message writes
  // would fail here too.
  CHECK(reply->data()->view() == kReply);
}

TEST_CASE("a logging group with unknown fields is written back byte for byte") {
  std::optional<platform::foundation::Error> error;
  auto group = KVTx_RNVLoggingParametersProto::parseFromData(kLoggingGroup, &error);
  REQUIRE(group);
  CHECK(group->experimentIdArray_Count() == 2);
  // 0.5 has an exact binary representation, so comparing floats with == is reliable here.
  CHECK(group->pulsioFrequentMemorySnapshotProbability() == 0.5f);
  // A negative version shows that the sign survives parsing.
  CHECK(group->ravelogLoggingMetadata()->clientParametersHashedVersion() == -5);
  CHECK(group->serverVersionMetadataOptions()->serverVersionExposedTimeIntervalSec() == 3600);
  CHECK(group->tidemixServerToken() == "token");
  CHECK(group->data()->view() == kLoggingGroup);
}

TEST_CASE("every cut of a persisted reply fails with a stream error or parses less") {
  // Starts at the empty prefix and stops one byte short of the whole reply, which the first test
  // covers. Every prefix is parsed afresh, so the work grows with the square of the fixture's
  // size.
  for (size_t length = 0; length < kReply.size(); ++length) {
    CAPTURE(length);
    std::optional<platform::foundation::Error> error;
    auto part =
        KVTx_RNVClientParametersResponseProto::parseFromData(kReply.substr(0, length), &error);
    if (part) continue;  // cut between two top-level fields
    // A null result must come with an error. REQUIRE ends the test if it does not, before the
    // empty optional is dereferenced below.
    REQUIRE(error);
    CHECK(error->domain() == ZRCCodedInputStreamErrorDomain);
  }
}

TEST_CASE("a persisted reply that claims more bytes than it holds is refused without allocating "
          "them") {
  // A group whose length says 4 GiB, then a logging member whose length says 2 GiB.
  const std::string hugeGroup("\x0a\xff\xff\xff\xff\x0f\x08\x01", 8);
  // The outer length 6 matches the six bytes after it, so the parser does enter the group. There
  // 0x92 0x01 is the tag 146, field 18 with wire type 2, and the four remaining bytes are the
  // member's length, with no body behind them.
  const std::string hugeMember("\x0a\x06\x92\x01\xff\xff\xff\x07", 8);
  // The two inputs fail at different depths: the first at a top-level field's length, the second
  // at a length inside a nested message.
  for (const std::string& bytes : {hugeGroup, hugeMember}) {
    std::optional<platform::foundation::Error> error;
    CHECK_FALSE(KVTx_RNVClientParametersResponseProto::parseFromData(bytes, &error));
    REQUIRE(error);
    CHECK(error->domain() == ZRCCodedInputStreamErrorDomain);
  }
}

TEST_CASE("a group whose member is cleared keeps its type and hash") {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(RNVParameterGroupProto_Type_Logging);
  group->setHash_p(9);
  // Setting a value through logging() is enough to select the member: no setter for the member
  // itself is called, yet the case reads 18 afterwards.
  group->logging()->setMaxEventsSavedPerProto(4);
  CHECK(group->groupOneOfCase() == 18);
  // Type and hash lie outside the oneof, so clearing it must leave both alone.
  RNVParameterGroupProto_ClearGroupOneOfCase(group.get());
  CHECK(group->groupOneOfCase() == 0);
  CHECK(group->type() == RNVParameterGroupProto_Type_Logging);
  CHECK(group->hash_p() == 9);
  // 0x08 0x10 is field 1 with the value 16, the logging type; 0x11 is field 2 as a fixed 64-bit
  // value, 9 in little-endian order. No tag of field 18 follows, so the member is gone rather than
  // written empty. The explicit length 11 is needed because the literal contains zero bytes.
  CHECK(group->data()->view() == std::string("\x08\x10\x11\x09\x00\x00\x00\x00\x00\x00\x00", 11));
}

TEST_CASE("absent group values read their declared defaults and are not present") {
  auto expiration = KVTx_RNVTileTypeExpirationParametersProto::create();
  auto zooms = KVTx_RNVRegionalZoomMappingProto::create();
  auto voting = KVTx_RNVCPUgcMidtripParameters_MidtripUserBasedIntelligentVotingConfig::create();
  auto midtrip = KVTx_RNVCPUgcMidtripParameters::create();
  auto experiments = KVTx_RNVCPUgcExperimentOnlyParameters::create();
  auto throttling = KVTx_ZJTTSHUMMidtripReportThrottlingConfig::create();
  // Values are widened to int64_t so that fields of different integer types share one table; the
  // field text is just a label for failure messages.
  struct Case {
    const char* field;
    int64_t value;
    int64_t expected;
    bool present;
  };
  // Braced initializers are evaluated left to right, so each row reads the value before it asks
  // for presence: a getter that marked its field as set would be caught.
  const Case cases[] = {
      {"defaultExpirationSeconds", expiration->defaultExpirationSeconds(), 2592000,
       expiration->hasDefaultExpirationSeconds()},
      {"numTileZoomsPerCameraZoom", zooms->numTileZoomsPerCameraZoom(), 1,
       zooms->hasNumTileZoomsPerCameraZoom()},
      {"maxCameraZoom", zooms->maxCameraZoom(), 22, zooms->hasMaxCameraZoom()},
      {"dismissed prompts", voting->currentTripExplicitDismissedPromptsThreshold(), 1,
       voting->hasCurrentTripExplicitDismissedPromptsThreshold()},
      {"ignored prompts", voting->currentTripIgnoredPromptsThreshold(), 2,
       voting->hasCurrentTripIgnoredPromptsThreshold()},
      {"look-back days", voting->historicalUserBehaviorLookbackDays(), 28,
       voting->hasHistoricalUserBehaviorLookbackDays()},
      {"impressions", voting->historicalPromptVizeduvionsThreshold(), 3,
       voting->hasHistoricalPromptVizeduvionsThreshold()},
      {"dismiss rate", voting->historicalExplicitDismissRatePercentThreshold(), 50,
       voting->hasHistoricalExplicitDismissRatePercentThreshold()},
      {"vote rate", voting->historicalVoteRatePercentThreshold(), 10,
       voting->hasHistoricalVoteRatePercentThreshold()},
      {"cache hours", midtrip->midtripServiceConfigCacheExpirationHours(), 24,
       midtrip->hasMidtripServiceConfigCacheExpirationHours()},
      {"review batch", experiments->assistedReviewWritingBatchSize(), 3,
       experiments->hasAssistedReviewWritingBatchSize()},
      {"review debounce", experiments->assistedReviewWritingDebounceTimeoutMs(), 3000,
       experiments->hasAssistedReviewWritingDebounceTimeoutMs()},
      {"maxNumCreates", throttling->maxNumCreates(), 10, throttling->hasMaxNumCreates()},
      {"throttleIntervalMs", throttling->throttleIntervalMs(), 600000,
       throttling->hasThrottleIntervalMs()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CHECK(c.value == c.expected);
    CHECK_FALSE(c.present);
  }
  // A string default does not fit the integer table, so it is checked on its own.
  CHECK(midtrip->interstitialPathMidTripReportImpact() == "/mobilityimpact");
}

TEST_CASE("URL defaults whose host is left open name the placeholder host") {
  auto settings = KVTx_RNVServerSettingParametersProto::create();
  auto contributions = KVTx_RNVUserGeneratedContentParametersProto::create();
  // The .invalid top-level domain is reserved and never resolves, so an address left at its
  // default reaches no real server.
  CHECK(settings->panoramaReportProblemURL() == "https://maps.kvt.invalid/cbk");
  CHECK(settings->earthPebblewebURL() == "https://maps.kvt.invalid/rt/earth");
  CHECK(settings->legalTroubleshooterURL() == "https://maps.kvt.invalid/");
  CHECK(contributions->addAPlaceURL() ==
        "https://maps.kvt.invalid/local/place/rap/addaplace?isEmbedded=true");
  CHECK(contributions->interstitialPathPhotoImpact() == "/photoviews");
}

TEST_CASE("the four road-report states are independent oneofs of a feature and its "
          "counterfactual") {
  auto contributions = KVTx_RNVUserGeneratedContentParametersProto::create();
  contributions->setEnableRoadRapExtentSelection(true);
  contributions->setEnableRoadRapMultiMissingRoadCounterfactual(true);
  // This displaces the first setter's member, as both belong to one oneof. The call between them
  // sets a member of another oneof, which must keep its case, 177.
  contributions->setEnableRoadRapExtentSelectionCounterfactual(true);
  CHECK(contributions->roadRapExtentSelectionClientStateOneOfCase() == 250);
  // A displaced member reads its default again, not the true stored earlier.
  CHECK_FALSE(contributions->enableRoadRapExtentSelection());
  CHECK(contributions->roadRapMultiMissingRoadClientStateOneOfCase() == 177);
  CHECK(contributions->roadRapRouteDataForClientStateOneOfCase() == 0);
  CHECK(contributions->roadRapMultiMissingRoadSnapToExistingRoadStateOneOfCase() == 0);
  RNVUserGeneratedContentParametersProto_ClearRoadRapExtentSelectionClientStateOneOfCase(
      contributions.get());
  // Clearing one oneof must not touch its neighbour, which still holds the counterfactual set
  // above.
  CHECK(contributions->roadRapMultiMissingRoadClientStateOneOfCase() == 177);
}

TEST_CASE("the contribution source has no value 1") {
  // Indexed by the enum value: 0, 2, 3 and 4 are valid, 1 is a gap and 5 lies past the last one,
  // so a plain range check would not pass. The loop's bound must match the array's length.
  const bool expected[] = {true, false, true, true, true, false};
  for (int32_t value = 0; value < 6; ++value) {
    CAPTURE(value);
    CHECK(RNVContributionSource_IsValidValue(value) == expected[value]);
  }
}

}  // namespace
