#include "platform/foundation/uuid.h"

#include <doctest/doctest.h>

#include <set>
#include <string>

namespace platform::foundation {
namespace {

TEST_CASE("random identifiers are version 4, distinct and read back from their text") {
  std::set<UUID> seen;
  for (int i = 0; i < 100; ++i) {
    const UUID id = UUID::random();
    const std::string text = id.uuidString();
    REQUIRE(text.size() == 36);
    CHECK(text[14] == '4');
    CHECK(std::string("89AB").find(text[19]) != std::string::npos);
    CHECK(UUID::fromString(text) == id);
    seen.insert(id);
  }
  CHECK(seen.size() == 100);
}

TEST_CASE("parsing takes either case and rejects malformed text") {
  const auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  REQUIRE(id.has_value());
  CHECK(id->uuidString() == "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  CHECK(id->bytes()[0] == 0xE6);
  CHECK(id->bytes()[15] == 0x5F);
  for (const char* bad :
       {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C+495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
    CAPTURE(bad);
    CHECK_FALSE(UUID::fromString(bad).has_value());
  }
}

}  // namespace
}  // namespace platform::foundation
