/*
 * Checks the cleaning rules from a table, then the application identifier with bundles written to
 * temporary directories, and last the joined string and both providers. The identifier cache lasts
 * for the whole process, so each bundle here has its own "BundleIdentifier"; a repeated one would
 * get the earlier result.
 */
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "platform/foundation/bundle.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>
#include <string>

namespace kvt_user_agent_test {

TEST_CASE("user-agent parts lose the characters that would break the header") {
  struct Case {
    std::optional<std::string_view> text;
    const char* cleaned;
  };
  // The "nobreak" input is split in two literals because a hex escape takes every hex digit that
  // follows, and the "b" of "break" is one.
  const Case cases[] = {
      {"My App, 2", "My_App__2"},
      {"a(b)c", "abc"},
      {std::nullopt, "?"},
      {"", ""},
      {"x<y>@z;:\"/[]?={}", "xyz"},
      {"tab\there\nline", "tabhereline"},
      {"no\xC2\xA0"
       "break",
       "nobreak"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.cleaned);
    CHECK(HBXFetcherCleanedUserAgentString(c.text) == c.cleaned);
  }
}

std::shared_ptr<platform::foundation::Bundle>
BundleWith(const kvt_testing::TempDirectory& directory, const std::string& info) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the bundle is opened.
  std::ofstream(directory.path() / "Info.strings") << info;
  return platform::foundation::Bundle::bundleWithPath(directory.path());
}

TEST_CASE("the application identifier comes from the bundle's identity and version") {
  // In "1.2 (3)" the blank becomes "_" and the parentheses go, which leaves "1.2_3".
  kvt_testing::TempDirectory plain;
  CHECK(HBXFetcherApplicationIdentifier(BundleWith(
            plain,
            "\"BundleIdentifier\" = \"x\";\n\"CFBundleShortVersionString\" = \"1.2 (3)\";\n")) ==
        "x/1.2_3");

  // The configured ID wins over the bundle identifier, and the empty "HBXUserAgentVersion" is
  // passed over, so the version comes from "CFBundleVersion".
  kvt_testing::TempDirectory configured;
  CHECK(HBXFetcherApplicationIdentifier(
            BundleWith(configured, "\"BundleIdentifier\" = \"com.kvt.ua-configured\";\n"
                                   "\"HBXUserAgentID\" = \"Maps Kit\";\n"
                                   "\"HBXUserAgentVersion\" = \"\";\n"
                                   "\"CFBundleVersion\" = \"77\";\n")) == "Maps_Kit/77");

  kvt_testing::TempDirectory unversioned;
  CHECK(HBXFetcherApplicationIdentifier(
            BundleWith(unversioned, "\"BundleIdentifier\" = \"com.kvt.ua-unversioned\";\n")) ==
        "com.kvt.ua-unversioned");
}

TEST_CASE("the standard user agent joins the application and the system") {
  const std::string& system = HBXFetcherSystemVersionString();
  CHECK(system.find('/') != std::string::npos);
  CHECK(system.find(" hw/") != std::string::npos);
  // The first blank must be the one before "hw/", so neither the model nor the system version may
  // contain one.
  CHECK(system.find(' ') == system.find(" hw/"));

  kvt_testing::TempDirectory directory;
  auto bundle = BundleWith(directory, "\"BundleIdentifier\" = \"com.kvt.ua-standard\";\n");
  auto provider = KVTx_HBXStandardUserAgentProvider::initWithBundle(bundle);
  // Creating the provider computes nothing; the first userAgent() fills the cache.
  CHECK_FALSE(provider->cachedUserAgent().has_value());
  CHECK(provider->userAgent() == "com.kvt.ua-standard " + system);
  CHECK(provider->cachedUserAgent() == provider->userAgent());
  provider->setCachedUserAgent("fixed");
  CHECK(provider->userAgent() == "fixed");

  auto fixed = KVTx_HBXUserAgentStringProvider::initWithUserAgentString("agent/1");
  CHECK(fixed->cachedUserAgent() == "agent/1");
  CHECK(fixed->userAgent() == "agent/1");
}

}  // namespace kvt_user_agent_test
