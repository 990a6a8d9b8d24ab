/*
 * Exercises background sessions from identifier to reconnection: metadata is sent through an
 * identifier and back, malformed input is refused, and one fetch of a local file runs to its
 * events-finished handler. A relaunch is imitated by writing identifiers into the user defaults
 * for which no fetcher exists. The cases share process-wide defaults, identifier map and handlers,
 * so leftovers of one case can reach the next. Callbacks arrive through the main queue, which is
 * why the running cases pump it until their condition holds.
 */
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/fetcher_test_support.h"
#include "network/fetcher/session_identifier_metadata.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/application.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kvt_fetcher_background_test {

using kvt_fetcher_test::Completions;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::Value;

// Reads the list without the production filter and expects every entry to be a string, so it must
// not be used while the deliberately damaged list is stored.
std::vector<std::string> Persisted() {
  std::vector<std::string> identifiers;
  auto array = KVTx_HBXSessionFetcher::fetcherUserDefaults()->arrayForKey(
      kHBXSessionFetcherPersistedDownloadsKey);
  if (!array.has_value()) return identifiers;
  for (const Value& value : *array) identifiers.push_back(*value.getIf<std::string>());
  return identifiers;
}

// Tells a removed key from a stored empty array, which Persisted() would both report as an empty
// vector.
bool KeyPresent() {
  return !KVTx_HBXSessionFetcher::fetcherUserDefaults()
              ->objectForKey(kHBXSessionFetcherPersistedDownloadsKey)
              .isNull();
}

TEST_CASE("an identifier carries the destination, body file, reconnect flag and user info") {
  kvt_fetcher_test::UseTestMainBundle();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("https://tiles.test/big");
  // The escaped space has to come back as %20, neither decoded nor escaped twice.
  fetcher->setDestinationFileURL(URL::create("file:///tmp/kvt-dest%20file"));
  fetcher->setBodyFileURL(URL::create("file:///tmp/kvt-body"));
  fetcher->setClientWillReconnectBackgroundSession(true);
  // The newline and quotes force JSON escaping. A raw newline would cut the metadata short, since
  // parsing stops at the end of the line.
  fetcher->setSessionUserInfo(Dictionary{{"region", "north\n\"east\""}});
  const std::string identifier = fetcher->createSessionIdentifierWithMetadata(std::nullopt);
  CHECK(identifier.starts_with("com.orbano.HBXSessionFetcher_"));
  CHECK(identifier.find('\n') == std::string::npos);
  CHECK(fetcher->didCreateSessionIdentifier());

  // The first fetcher has created an identifier but no session, so it is not in the identifier map
  // and the lookup has to build a second fetcher.
  auto restored = KVTx_HBXSessionFetcher::fetcherWithSessionIdentifier(identifier);
  REQUIRE(restored != nullptr);
  CHECK(restored != fetcher);
  CHECK(restored->wasCreatedFromBackgroundSession());
  CHECK(restored->isUsingBackgroundSession());
  CHECK(restored->destinationFileURL()->absoluteString() == "file:///tmp/kvt-dest%20file");
  CHECK(restored->bodyFileURL()->absoluteString() == "file:///tmp/kvt-body");
  CHECK(restored->clientWillReconnectBackgroundSession());
  CHECK(restored->sessionUserInfo() == Dictionary{{"region", "north\n\"east\""}});
  CHECK(restored->sessionIdentifierUUID() == fetcher->sessionIdentifierUUID());
  // The live fetcher answers for its identifier; a foreign identifier gives none.
  CHECK(KVTx_HBXSessionFetcher::fetcherWithSessionIdentifier(identifier) == restored);
  CHECK(KVTx_HBXSessionFetcher::fetcherWithSessionIdentifier("com.other.Session_1_{}") == nullptr);
}

TEST_CASE("session user info takes string pairs only, and no reserved key") {
  struct Case {
    Dictionary info;
    const char* refusal;  // null: accepted
  };
  const Case cases[] = {
      {Dictionary{{"tile", "7/1/2"}}, nullptr},
      {Dictionary{{"_x", "1"}},
       "sessionUserInfo keys starting with an underscore are reserved for the library: _x"},
      {Dictionary{{"count", Value(int64_t{5})}},
       "Values in sessionUserInfo must be NSStrings: count: 5"},
  };
  for (const Case& c : cases) {
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("https://tiles.test/t");
    if (c.refusal == nullptr) {
      fetcher->setSessionUserInfo(c.info);
      CHECK(fetcher->sessionUserInfo() == c.info);
      continue;
    }
    try {
      fetcher->setSessionUserInfo(c.info);
      // FAIL leaves by an exception of doctest's own, which the KVTException handler below does
      // not swallow.
      FAIL("accepted " << c.refusal);
    } catch (const KVTException& exception) {
      CHECK(exception.name() == kInvalidArgumentException);
      CHECK(exception.reason() == c.refusal);
    }
    // A refused dictionary must leave nothing behind.
    CHECK(!fetcher->sessionUserInfo().has_value());
  }
}

TEST_CASE("identifier metadata that does not parse reads as none") {
  // In turn: no metadata at all, an object cut short, text after the object, an array at the top
  // level, a number too large for a double, and an unpaired surrogate.
  const char* identifiers[] = {
      "com.orbano.HBXSessionFetcher_ABC",
      "com.orbano.HBXSessionFetcher_ABC_{",
      "com.orbano.HBXSessionFetcher_ABC_{\"a\":1}x",
      "com.orbano.HBXSessionFetcher_ABC_[1]",
      "com.orbano.HBXSessionFetcher_ABC_{\"a\":1e999}",
      "com.orbano.HBXSessionFetcher_ABC_{\"a\":\"\\ud800\"}",
  };
  for (const char* identifier : identifiers) {
    CAPTURE(identifier);
    CHECK(!kvt_session_identifier::ParseSessionIdentifier(identifier).has_value());
  }
  std::string deep = "com.orbano.HBXSessionFetcher_ABC_";
  // Ten thousand nested objects check that deep input is refused without exhausting the stack.
  for (int i = 0; i < 10000; ++i) deep += "{\"a\":";
  CHECK(!kvt_session_identifier::ParseSessionIdentifier(deep).has_value());
  // The rest of the line only.
  auto parsed = kvt_session_identifier::ParseSessionIdentifier(
      "com.orbano.HBXSessionFetcher_ABC_{\"a\":[1,-2,18446744073709551615,2.5,true,null]}\nrest");
  REQUIRE(parsed.has_value());
  CHECK(parsed->uuid == "ABC");
  // 18446744073709551615 is the largest unsigned 64-bit value. It exceeds int64_t and would be
  // rounded as a double, so an exact round trip shows that unsigned numbers keep their own type.
  CHECK(kvt_session_identifier::EncodeMetadataJSON(parsed->metadata) ==
        "{\"a\":[1,-2,18446744073709551615,2.5,true,null]}");
}

TEST_CASE("a background fetch is persisted while it runs and calls the events handler at the end") {
  kvt_fetcher_test::UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  const std::string path = (directory.path() / "body.txt").native();
  std::ofstream(path) << "background body";
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURL(*URL::create("file://" + path));
  // The begin routine checks schemes other than https against this list, so the file URL has to be
  // allowed explicitly.
  fetcher->setAllowedInsecureSchemes({"file"});
  fetcher->setUseBackgroundSession(true);
  // Created before the fetch begins so the handler can be stored under it; the session
  // configuration then uses this identifier instead of making a new one.
  const std::string identifier = fetcher->createSessionIdentifierWithMetadata(std::nullopt);
  int handlerCalls = 0;
  KVTx_HBXSessionFetcher::setSystemCompletionHandlerForSessionIdentifier([&] { ++handlerCalls; },
                                                                         identifier);
  std::vector<std::string> persistedAtStart;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The list is captured at the start notification, which is posted after the identifier is
  // stored. By the end of the fetch the entry is gone again.
  auto token = center->addObserver(kHBXSessionFetcherStartedNotification, fetcher.get(),
                                   [&](const auto&) { persistedAtStart = Persisted(); });
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  // Waits for both callbacks, so the case does not depend on which of them comes first.
  REQUIRE(
      kvt_fetcher_test::PumpMainUntil([&] { return handlerCalls > 0 && completions.count() > 0; }));
  center->removeObserver(token);
  CHECK(completions.body() == "background body");
  CHECK(fetcher->isUsingBackgroundSession());
  CHECK(persistedAtStart == std::vector<std::string>{identifier});
  CHECK(Persisted().empty());
  CHECK(handlerCalls == 1);
  CHECK(KVTx_HBXSessionFetcher::systemCompletionHandlerForSessionIdentifier(identifier) == nullptr);
}

TEST_CASE("after a relaunch a persisted session has no task: -4 a second later, the key removed") {
  kvt_fetcher_test::UseTestMainBundle();
  auto defaults = KVTx_HBXSessionFetcher::fetcherUserDefaults();
  const std::string reconnecting =
      "com.orbano.HBXSessionFetcher_11111111-2222-3333-4444-555555555555_"
      "{\"_clientWillReconnect\":\"YES\"}";
  const std::string foreign = "org.example.Other_1";
  // One entry of the library, one with a foreign prefix and one that is not a string. Only the
  // first becomes a fetcher: the number is skipped on reading and the foreign one at the prefix
  // check.
  defaults->setObject(Value(Array{reconnecting, foreign, Value(int64_t{7})}),
                      kHBXSessionFetcherPersistedDownloadsKey);

  // The caller reconnects to a fetcher marked so: it is handed back unbegun.
  auto fetchers = KVTx_HBXSessionFetcher::fetchersForBackgroundSessions();
  REQUIRE(fetchers.size() == 1);
  CHECK(!fetchers[0]->isFetching());
  Completions completions;
  // This fetcher has an identifier but no request, so beginning it takes the restoring path, finds
  // no task and fails after the one-second wait.
  fetchers[0]->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(kvt_fetcher_test::PumpMainUntil([&] { return completions.count() > 0; }));
  REQUIRE(completions.error().has_value());
  CHECK(completions.error()->domain() == kHBXSessionFetcherErrorDomain);
  CHECK(completions.error()->code() == kHBXSessionFetcherErrorBackgroundFetchFailed);
  // It was the only live one: the list is gone, foreign and damaged entries with it.
  CHECK(!KeyPresent());

  // At launch the others are begun by themselves and give up the same way.
  const std::string plain = "com.orbano.HBXSessionFetcher_AAAAAAAA-2222-3333-4444-555555555555";
  defaults->setObject(Value(Array{plain}), kHBXSessionFetcherPersistedDownloadsKey);
  // Nothing in the test holds a fetcher for this identifier. The launch observer has to queue the
  // reconnection, begin the fetcher and let it give up before the key disappears.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationDidFinishLaunchingNotification);
  CHECK(kvt_fetcher_test::PumpMainUntil([] { return !KeyPresent(); }));
}

}  // namespace kvt_fetcher_background_test
