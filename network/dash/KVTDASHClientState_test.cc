/*
 * Exercises three cooperating pieces: a digest-protected cookie record in user defaults, the
 * client state built over those defaults, and the client description that goes out with requests.
 * The persistence cases share one pattern: a fixture supplies its own defaults, one state object
 * changes them, and a second state built from the same defaults shows what was really stored. The
 * cases that feed a server reply also bind a recording double into a scoped service registry, so
 * that calls leaving the state can be inspected. Where a case loops over a table, the rounds share
 * one set of defaults, so every round first resets or overwrites what the one before left behind.
 */
#include "network/dash/KVTDASHClientDescriptionImpl.h"
#include "network/dash/KVTDASHClientStateImpl.h"
#include "network/dash/cookie_store.h"
#include "platform/foundation/data.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_information.schema.platform.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/crumbet/KVTCrumbetStorage.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvt_dash_client_state_test {

using platform::foundation::Data;
using platform::foundation::UserDefaults;

// A record written by an independent implementation (python3's hmac and struct) with the
// default key: version 0, free bytes 0xAA and 0x55, time 700000000.5, cookie 0x0123456789abcdef.
constexpr char kOracleRecordHex[] = "0000aaaaaaaaaaaa0000408093dcc441efcdab8967452301f69fd5f8a0153f"
                                    "7bdd6a2b3a7b85178a6ab4226455555555";
// Holds 128 hex digits, which decode to 64 bytes. DefaultKey() copies key.size() bytes out of the
// decoded string, so this must never decode to fewer bytes than the key holds.
constexpr char kDefaultKeyHex[] =
    "1d02744d0c11504b021d4e1a5506161752430c0004020c455217060c1d16175342070903010947541b4f541c011a"
    "534b021d580c4e011b1c010709474d021d6f";
// Stored lowest byte first: in the record above the same value reads efcdab8967452301, starting at
// byte 16.
constexpr uint64_t kOracleCookie = 0x0123456789abcdefULL;

// Turns two digits at a time into one byte, so "1d02" gives 0x1d and 0x02. A lone last digit is
// dropped, and an empty input gives an empty string.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

kvtcore::dash::CookieStore::Key DefaultKey() {
  kvtcore::dash::CookieStore::Key key{};
  const std::string bytes = FromHex(kDefaultKeyHex);
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

// Fresh user defaults in a directory of their own.
struct DefaultsFixture {
  DefaultsFixture() {
    // The directory is chosen before the suite is opened, so that the suite opened next belongs to
    // this fixture's directory.
    UserDefaults::setDirectory(directory.path());
    defaults = UserDefaults::initWithSuiteName("client-state");
  }
  // Changes are written off the test's thread, later: before the directory goes.
  ~DefaultsFixture() { defaults->synchronize(); }
  // Plants raw bytes under the key the store reads, which lets a test supply truncated or altered
  // records that a normal save would not produce.
  void storeRecord(const std::string& bytes) {
    defaults->setObject(Data::create(bytes), kvtcore::dash::kUserCookieDefaultsKey);
  }
  // An absent entry comes back as an empty string, so "nothing stored" can be tested with empty().
  // The bytes are copied and outlive the data object.
  std::string storedRecord() const {
    auto data = defaults->dataForKey(kvtcore::dash::kUserCookieDefaultsKey);
    return data == nullptr ? std::string() : std::string(data->view());
  }
  // Declared before the defaults: members are destroyed in reverse order, so the fixture lets go
  // of its defaults first and of the directory last.
  kvt_testing::TempDirectory directory;
  std::shared_ptr<UserDefaults> defaults;
};

TEST_CASE("a cookie record verifies over its version, time and cookie, not its free bytes") {
  DefaultsFixture fixture;
  const std::string oracle = FromHex(kOracleRecordHex);
  // Stops the test here if the size is off, because the cases below index the record at offsets up
  // to 47.
  REQUIRE(oracle.size() == kvtcore::dash::kCookieRecordSize);
  kvtcore::dash::CookieStore store(fixture.defaults, DefaultKey());

  struct Case {
    const char* what;
    int flippedOffset;  // -1: none
    size_t length;
    uint64_t expected;
  };
  // The offsets follow the layout: bytes 0-1 version, 2-7 free, 8-15 time, 16-23 cookie, 24-43
  // digest, 44-47 free. Both ends of each free range are flipped, so a digest that covered one
  // byte too many would show.
  const Case cases[] = {
      {"the record as written", -1, 48, kOracleCookie},
      {"version", 0, 48, 0},
      {"free byte 2", 2, 48, kOracleCookie},
      {"free byte 7", 7, 48, kOracleCookie},
      {"time", 9, 48, 0},
      {"cookie", 16, 48, 0},
      {"digest", 30, 48, 0},
      {"free byte 44", 44, 48, kOracleCookie},
      {"free byte 47", 47, 48, kOracleCookie},
      {"truncated", -1, 47, 0},
      {"empty", -1, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A length of 47 drops only a free byte, which the digest does not cover. The record must
    // therefore be refused for its length alone.
    std::string record = oracle.substr(0, c.length);
    // Changes a single bit, for example version byte 0x00 to 0x01. The -1 of an unflipped case
    // must not reach the index.
    if (c.flippedOffset >= 0) record[c.flippedOffset] ^= 0x01;
    fixture.storeRecord(record);
    CHECK(store.LoadCookie() == c.expected);
  }

  // A record of this kit under another key is foreign.
  kvtcore::dash::CookieStore::Key otherKey = DefaultKey();
  // Only the top bit of the key's last byte changes, so the load fails only if the key is used to
  // its full length.
  otherKey[63] ^= 0x80;
  fixture.storeRecord(oracle);
  CHECK(kvtcore::dash::CookieStore(fixture.defaults, otherKey).LoadCookie() == 0);
  fixture.defaults->removeObjectForKey(kvtcore::dash::kUserCookieDefaultsKey);
  // The same store object returned the oracle cookie earlier; getting 0 now shows that it reads
  // the defaults again on each load.
  CHECK(store.LoadCookie() == 0);
}

TEST_CASE("a saved cookie record has the stored layout and loads back under the configured key") {
  DefaultsFixture fixture;
  kvtcore::dash::CookieStore store(fixture.defaults);
  CHECK(store.SaveCookie(42) == 42);
  const std::string record = fixture.storedRecord();
  REQUIRE(record.size() == 48);
  // The length is given explicitly because a literal of two zero bytes would be taken for an empty
  // C string.
  CHECK(record.substr(0, 2) == std::string(2, '\0'));
  double savedAt = 0;
  // Copied out rather than read through a cast pointer, since the string's buffer promises no
  // alignment for a double.
  std::memcpy(&savedAt, record.data() + 8, sizeof savedAt);
  // Seconds since 2001: well past 2024 (757 million) for any machine running this test.
  CHECK(savedAt > 757e6);
  uint64_t cookie = 0;
  std::memcpy(&cookie, record.data() + 16, sizeof cookie);
  CHECK(cookie == 42);
  CHECK(store.LoadCookie() == 42);
  store.DeleteCookie();
  CHECK(store.LoadCookie() == 0);
}

TEST_CASE("the user cookie is adopted once and survives a restart") {
  DefaultsFixture fixture;
  auto state = KVTDASHClientStateImpl::initWithDefaults(fixture.defaults);
  CHECK(state->userCookie() == 0);
  // Zero stands for "no cookie", so adopting it must neither change the state nor write a record.
  state->updateUserCookie(0);
  CHECK(state->userCookie() == 0);
  CHECK(fixture.storedRecord().empty());
  state->updateUserCookie(77);
  // The first nonzero cookie stays: 88 arrives after 77 and is ignored.
  state->updateUserCookie(88);
  CHECK(state->userCookie() == 77);
  CHECK(KVTDASHClientStateImpl::initWithDefaults(fixture.defaults)->userCookie() == 77);

  // A tampered record is no cookie: the next body asks for a new one.
  std::string record = fixture.storedRecord();
  // Byte 20 lies inside the cookie field. For 77 it holds 0 and becomes 0x10, so a load that
  // skipped the digest would return a large nonzero cookie instead of 0.
  record[20] ^= 0x10;
  fixture.storeRecord(record);
  CHECK(KVTDASHClientStateImpl::initWithDefaults(fixture.defaults)->userCookie() == 0);
}

TEST_CASE("the legal country falls back from the stored one to the SIM and then to the locale") {
  DefaultsFixture fixture;
  // The current locale is shared by the whole process, so it is remembered here and put back after
  // the loop.
  const std::shared_ptr<platform::foundation::Locale> before =
      platform::foundation::Locale::currentLocale();
  auto cellular = KVTCellularInfo::init();
  struct Case {
    const char* stored;  // null: none
    bool withSIM;
    const char* region;  // the device's region, which gives the SIM country code
    const char* expected;
  };
  // The first two rows show that a missing and an empty stored country count alike. In the third
  // the state's own locale is still de_DE, so FR can come only from the SIM; in the fourth the
  // stored CH beats both.
  const Case cases[] = {
      {nullptr, false, "de_DE", "DE"},
      {"", false, "de_DE", "DE"},
      {nullptr, true, "fr_FR", "FR"},
      {"CH", true, "fr_FR", "CH"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.expected);
    if (c.stored != nullptr) {
      fixture.defaults->setObject(std::string(c.stored), kKVTMapsUserClientLegalCountryKey);
    } else {
      fixture.defaults->removeObjectForKey(kKVTMapsUserClientLegalCountryKey);
    }
    platform::foundation::Locale::setCurrentLocaleIdentifier(c.region);
    auto state = KVTDASHClientStateImpl::initWithDefaults(fixture.defaults);
    state->setLocale(platform::foundation::Locale::localeWithIdentifier("de_DE"));
    if (c.withSIM) state->setCellularInfo(cellular);
    CHECK(state->legalCountry() == c.expected);
  }
  platform::foundation::Locale::setCurrentLocaleIdentifier(before->localeIdentifier());
}

// Records what the state hands to the anonymous-cookie services and to its monitor.
class RecordingCrumbet final : public platform::foundation::Object,
                               public KVTCrumbetProvider,
                               public KVTCrumbetMutator,
                               public KVTDASHClientStateCrumbetMonitor {
 public:
  std::optional<std::string> crumbetCookie() const override {
    platform::foundation::MutexLock lock(mutex);
    return cookie;
  }
  // Keeps the value and its source apart, so a test can check what was applied and on whose
  // behalf. Applying no value still adds a source.
  void applyCrumbet(const std::optional<std::string>& value, uint32_t source) override {
    platform::foundation::MutexLock lock(mutex);
    cookie = value;
    sources.push_back(source);
  }
  // Required by the interface; it records nothing, so no test here notices a call to it.
  void restorePreIncognitoCrumbet() override {}
  void clearCrumbetStorage() override {
    platform::foundation::MutexLock lock(mutex);
    cookie.reset();
    ++clears;
  }
  void clientStateCrumbetCookieChanged(const std::shared_ptr<KVTDASHClientState>&,
                                       const std::optional<std::string>& value) override {
    platform::foundation::MutexLock lock(mutex);
    // A change to "no cookie" is noted as a visible marker, so that it still counts as an entry in
    // the list.
    monitorSaw.push_back(value.value_or("<none>"));
  }

  // Mutable so that the const crumbetCookie() can lock it.
  mutable platform::foundation::Mutex mutex;
  std::optional<std::string> cookie;
  std::vector<uint32_t> sources;
  std::vector<std::string> monitorSaw;
  int clears = 0;
};

// Carries a cohort, a token, a cookie and a country at once, so what is missing afterwards was
// skipped by the state. Each call builds a new message, and no round sees another's.
ZRCRef<KVTx_RNVClientPropertiesResponseProto> Reply() {
  auto reply = KVTx_RNVClientPropertiesResponseProto::create();
  reply->setNewCohort("cohort-7");
  auto token = KVTx_RNVBiskelTokenProto::create();
  token->setNid("nid-1");
  reply->setBiskelToken(token);
  reply->setNewCrumbetNidCookie("crumbet-9");
  reply->setNewLegalCountry("NZ");
  return reply;
}

TEST_CASE("a client-properties reply updates the state it is allowed to, and persists it") {
  DefaultsFixture fixture;
  SRLScopedTestRegistry registry;
  auto crumbet = std::make_shared<RecordingCrumbet>();
  registry.bindInstance(&SRLGenerated_KVTCrumbetMutator_API, crumbet);
  // The same object serves as mutator and provider, so what the state applies is also what it
  // reads back through crumbetCookie().
  registry.bindInstance(&SRLGenerated_KVTCrumbetProvider_API, crumbet);
  auto center = platform::foundation::NotificationCenter::defaultCenter();

  struct Case {
    bool skipUserState;
    bool skipCrumbet;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
    CAPTURE(c.skipUserState);
    CAPTURE(c.skipCrumbet);
    // The first round stores cohort, token and country. Left in place, they would break the second
    // round's check for an absent cohort and leave the country unchanged, with no notification to
    // count.
    fixture.defaults->removeObjectForKey(kKVTMapsUserClientCohortKey);
    fixture.defaults->removeObjectForKey(kKVTMapsUserClientBiskelTokenKey);
    fixture.defaults->removeObjectForKey(kKVTMapsUserClientLegalCountryKey);
    crumbet->sources.clear();
    crumbet->monitorSaw.clear();
    auto state = KVTDASHClientStateImpl::initWithDefaults(fixture.defaults);
    state->setCrumbetMonitor(crumbet);
    int posts = 0;
    // Observes this state only, so notifications posted by other states are not counted.
    auto token = center->addObserver(kLegalCountryChangedNotification, state.get(),
                                     [&](const platform::foundation::Notification&) {
                                       // Observers may read the state back.
                                       CHECK(state->legalCountry() == "NZ");
                                       ++posts;
                                     });
    state->updateFromRNVClientPropertiesResponseProto(*Reply(), c.skipUserState, c.skipCrumbet);
    // Removed within the round, because the block refers to this round's state and counter.
    center->removeObserver(token);

    // The legal country follows the server whatever is skipped.
    CHECK(posts == 1);
    // A second state knows only what the defaults hold, so it proves persistence rather than
    // memory.
    auto reloaded = KVTDASHClientStateImpl::initWithDefaults(fixture.defaults);
    CHECK(reloaded->legalCountry() == "NZ");
    if (c.skipUserState) {
      CHECK_FALSE(reloaded->clientCohort().has_value());
      CHECK(reloaded->biskelToken() == nullptr);
    } else {
      CHECK(reloaded->clientCohort() == "cohort-7");
      // REQUIRE rather than CHECK, because the next line dereferences the token.
      REQUIRE(reloaded->biskelToken() != nullptr);
      CHECK(reloaded->biskelToken()->nid() == "nid-1");
    }
    if (c.skipCrumbet) {
      CHECK(crumbet->sources.empty());
      CHECK(crumbet->monitorSaw.empty());
    } else {
      CHECK(crumbet->sources == std::vector<uint32_t>{kKVTCrumbetSourceServer});
      CHECK(crumbet->monitorSaw == std::vector<std::string>{"crumbet-9"});
      CHECK(state->crumbetCookie() == "crumbet-9");
    }
  }
}

TEST_CASE(
    "clearing the server tokens forgets the cookie, the tokens and, unless kept, the country") {
  DefaultsFixture fixture;
  SRLScopedTestRegistry registry;
  auto crumbet = std::make_shared<RecordingCrumbet>();
  registry.bindInstance(&SRLGenerated_KVTCrumbetMutator_API, crumbet);
  registry.bindInstance(&SRLGenerated_KVTCrumbetProvider_API, crumbet);
  for (const bool keepCountry : {false, true}) {
    CAPTURE(keepCountry);
    auto state = KVTDASHClientStateImpl::initWithDefaults(fixture.defaults);
    state->setLocale(platform::foundation::Locale::localeWithIdentifier("ja_JP"));
    state->updateFromRNVClientPropertiesResponseProto(*Reply(), false);
    state->updateUserCookie(5);
    // The double is shared by both rounds, so only clears from here on are counted.
    crumbet->clears = 0;
    std::vector<std::string> keys;
    if (keepCountry) keys.push_back(kKVTMapsUserClientLegalCountryKey);
    state->clearRNVServerTokensWithExceptionKeys(keys);

    CHECK(state->userCookie() == 0);
    CHECK(state->biskelToken() == nullptr);
    CHECK(crumbet->clears == 1);
    // The cohort stays although the exception list never names it.
    CHECK(state->clientCohort() == "cohort-7");
    // Without the stored NZ the lookup falls through to the state's ja_JP locale, giving JP; no
    // cellular information was set, so there is no SIM country in between.
    CHECK(state->legalCountry() == (keepCountry ? "NZ" : "JP"));
    auto reloaded = KVTDASHClientStateImpl::initWithDefaults(fixture.defaults);
    CHECK(reloaded->userCookie() == 0);
    CHECK(reloaded->biskelToken() == nullptr);
  }
}

TEST_CASE("unparsable stored token bytes load as no token") {
  DefaultsFixture fixture;
  fixture.defaults->setObject(Data::create(std::string("\xff\xff\xff", 3)),
                              kKVTMapsUserClientBiskelTokenKey);
  CHECK(KVTDASHClientStateImpl::initWithDefaults(fixture.defaults)->biskelToken() == nullptr);
}

TEST_CASE("a client description refuses conflicting tokens and missing names") {
  struct Case {
    uint64_t tokens;
    std::vector<std::string> languages;
    const char* channel;
    bool valid;
  };
  // Token values 1 and 2 are accepted alone, while 3 sets both bits and is refused. Every refused
  // row has just one thing wrong.
  const Case cases[] = {
      {2, {"en-US", "fr"}, "iOS-AppStore", true}, {3, {"en-US"}, "iOS-AppStore", false},
      {1, {"en-US"}, "iOS-AppStore", true},       {2, {}, "iOS-AppStore", false},
      {2, {""}, "iOS-AppStore", false},           {2, {"en-US"}, "", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.tokens);
    CAPTURE(c.languages.size());
    auto description = KVTDASHClientDescriptionImpl::initWithLanguages(
        c.languages, c.tokens, 5, c.channel, "9.1", "core-1", "", 1, "key");
    CHECK((description != nullptr) == c.valid);
  }
}

TEST_CASE("a client description maps its codes and describes the kit in the client information") {
  struct Case {
    int32_t releaseLevel;
    int32_t clientType;
    int32_t expectedRelease;
    int32_t expectedType;
  };
  // Release level 1 gives 100 and 5 gives 500, while 0 and 6 both fall back to 0. Client types 1
  // and 2 give 4 and 6, while 3 and 0 both give 2.
  const Case cases[] = {{1, 1, 100, 4}, {5, 2, 500, 6}, {0, 3, 0, 2}, {6, 0, 0, 2}};
  for (const Case& c : cases) {
    auto description = KVTDASHClientDescriptionImpl::initWithLanguages(
        {"de-DE"}, 2, c.releaseLevel, "iOS-AppStore", "9.1", "core-1", "", c.clientType, "key-A", 2,
        3);
    REQUIRE(description != nullptr);
    CHECK(description->releaseLevel() == c.expectedRelease);
    CHECK(description->clientType() == c.expectedType);
  }

  auto sdk = KVTDASHClientDescriptionImpl::initWithLanguages({"de-DE"}, 2, 5, "iOS-AppStore", "9.1",
                                                             "core-1", "", 1, "key-A", 2, 3);
  ZRCRef<KVTx_RNVClientInformation> info = sdk->clientInformation();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  CHECK(sdk->platformID().rfind("ios:", 0) == 0);
  CHECK(info->clientPlatform() == sdk->platformID());
  CHECK(info->softwareVersion() == "9.1");
  // No client version given: the software version stands in.
  CHECK(info->clientVersion() == "9.1");
  CHECK(info->basedOnRnvVersion() == "core-1");
  CHECK(info->clientTypeV2() == RNVClientInformation_ClientType_MapsIosSdk);
  CHECK(info->releaseLevel() == RNVReleaseLevel_Release);
  CHECK(info->pixelDensity()->iosScreenScale() ==
        RNVClientInformation_PixelDensity_IosScreenScale_Scale3X);
  CHECK(info->mapsMobileSdksMetadata()->iosMetadata()->apiKey() == "key-A");
  CHECK(info->distributionChannel() == "iOS-AppStore");

  // Without an SDK version the versions and the key are not the kit's to send.
  auto plain = KVTDASHClientDescriptionImpl::initWithLanguages({"de-DE"}, 2, 5, "iOS-AppStore");
  REQUIRE(plain != nullptr);
  CHECK(plain->APIKey().empty());
  CHECK(plain->basedOnRNVVersion().empty());
  CHECK(plain->SDKAppVersion().empty());
  CHECK(plain->clientInformation()->clientType() == RNVClientInformation_ClientType_RnvIos);

  // Equality ignores the first language and the token bits, not the key.
  auto other = KVTDASHClientDescriptionImpl::initWithLanguages(
      {"fr-FR"}, 1, 5, "iOS-AppStore", "9.1", "core-1", "", 1, "key-A", 2, 3);
  CHECK(sdk->isEqual(other.get()));
  // Equal objects must have equal hashes, or a hashed container would miss one when looked up by
  // the other.
  CHECK(sdk->hash() == other->hash());
  auto otherKey = KVTDASHClientDescriptionImpl::initWithLanguages(
      {"de-DE"}, 2, 5, "iOS-AppStore", "9.1", "core-1", "", 1, "key-B", 2, 3);
  CHECK_FALSE(sdk->isEqual(otherKey.get()));
  // The language takes no part in equality, so changing it leaves comparisons with other
  // descriptions as they were.
  other->setFirstLanguage("it");
  CHECK(other->firstLanguage() == "it");
}

}  // namespace kvt_dash_client_state_test
