/*
 * Checks how type URLs are joined, split and matched, then takes one message through packing and
 * unpacking. The last case uses the same packed fields and target for a refused unpack and then an
 * accepted one, so the order of its checks matters.
 */
#include "corelib/strings/cord.h"
#include "messages/any.h"
#include "messages/string_piece_field.h"
#include "messages/test_messages_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace internal {
namespace {

using kvt_test::TestItem;

TEST_CASE("type URLs are built with one slash and split at the last one") {
  CHECK(GetTypeUrl("a.B", "p/") == "p/a.B");
  CHECK(GetTypeUrl("a.B", "p") == "p/a.B");
  CHECK(GetTypeUrl("a.B", "") == "/a.B");
  CHECK(GetTypeUrl("a.B", kDefaultTypeUrlPrefix) == std::string(kDefaultTypeUrlPrefix) + "a.B");

  struct Case {
    const char* url;
    bool ok;
    const char* prefix;
    const char* name;
  };
  const Case cases[] = {
      {"p/a.B", true, "p/", "a.B"},
      {"x/y/a.B", true, "x/y/", "a.B"},
      {"p/", false, "", ""},
      {"a.B", false, "", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    // A recognisable starting value proves that a failed split writes neither output; an empty
    // string could not show that.
    std::string prefix = "untouched";
    std::string name = "untouched";
    CHECK(ParseAnyTypeUrl(c.url, &prefix, &name) == c.ok);
    CHECK(prefix == (c.ok ? c.prefix : "untouched"));
    CHECK(name == (c.ok ? c.name : "untouched"));
  }
}

TEST_CASE("a type URL must end in a slash and the whole type name") {
  CHECK(EndsWithTypeName("x/a.B", "a.B"));
  CHECK_FALSE(EndsWithTypeName("xa.B", "a.B"));
  CHECK_FALSE(EndsWithTypeName("a.B", "a.B"));
  CHECK_FALSE(EndsWithTypeName("x/za.B", "a.B"));
  // An empty name matches here: size 2 exceeds 0, index 1 holds the slash, and the remaining tail
  // is empty.
  CHECK(EndsWithTypeName("x/", ""));
}

TEST_CASE("a message packed into an Any's fields unpacks only under its own name") {
  TestItem item;
  item.set_id(42);
  StringPieceField type_url;
  KVTx_corex::Cord value;
  REQUIRE(InternalPackFromLite(item, "p", "kvt.test.TestItem", &type_url, &value));
  CHECK(std::string(type_url.Get()) == "p/kvt.test.TestItem");

  TestItem out;
  // Set only on the target, so it reveals what unpacking did: 9 survives the refused call, while
  // the successful parse replaces the old contents and leaves 0.
  out.set_count(9);
  CHECK_FALSE(InternalUnpackToLite("kvt.test.Other", type_url.Get(), value, &out));
  CHECK(out.count() == 9);
  CHECK(InternalUnpackToLite("kvt.test.TestItem", type_url.Get(), value, &out));
  CHECK(out.id() == 42);
  CHECK(out.count() == 0);
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_proto2
