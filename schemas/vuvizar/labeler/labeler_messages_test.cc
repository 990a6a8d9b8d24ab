// The labeler's value messages, label identifiers, label candidates and descriptions: presence
// and defaults, their exact wire bytes, strict UTF-8 fields, closed enumerations and the bytes
// of types the engine keeps unparsed.

#include "schemas/rpc/wrappers.schema.h"
#include "schemas/stored_tiles/labeler.schema.h"
#include "schemas/vuvizar/labeler/icon_layer_description.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/text_description.schema.h"
#include "schemas/vuvizar/labeler/world_rotation.schema.h"
#include "testing/fresh_process.h"
#include "testing/standard_error.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace kvt_labeler_messages_test {

using vuvizar::labeler::LabelCandidates;
using vuvizar::labeler::LabelIdentifier;

// A length-delimited field of one-byte tag and length.
std::string Delimited(int field, const std::string& payload) {
  // Below 128 the length varint fits in one byte, and a field number up to 15 keeps the tag in one
  // byte too. Delimited(4, ...) around 18 bytes starts with 0x22 0x12: 4 << 3 | 2, then 18.
  REQUIRE(payload.size() < 128);
  return std::string{static_cast<char>((field << 3) | 2), static_cast<char>(payload.size())} +
         payload;
}

TEST_CASE("a batch's maximum tile zoom is -1 and unset until set, and again after Clear") {
  LabelCandidates candidates;
  // The getter returns -1 for an absent field, so the presence bit is what tells an unset zoom
  // from a stored one.
  CHECK(candidates.max_tile_zoom() == -1);
  CHECK_FALSE(candidates.has_max_tile_zoom());
  candidates.set_max_tile_zoom(15);
  candidates.set_paint_tile_type(1);
  // Fields are written in number order, not in the order they were set: 0x58 is field 11 as a
  // varint, holding the paint tile type 1, and 0x60 is field 12, holding the zoom 15.
  CHECK(candidates.SerializeAsString() == std::string("\x58\x01\x60\x0f", 4));
  candidates.Clear();
  CHECK(candidates.max_tile_zoom() == -1);
  CHECK_FALSE(candidates.has_max_tile_zoom());
  CHECK(candidates.SerializeAsString().empty());
}

TEST_CASE("value messages write every set field, zeros included") {
  vuvizar::labeler::Vector2D vector;
  CHECK(vector.SerializeAsString().empty());
  vector.set_x(0.0f);
  CHECK(vector.has_x());
  // The explicit length is needed because the bytes contain zeros; built from the bare literal,
  // the string would end after 0x0d. That tag is field 1 as a fixed 32-bit value.
  CHECK(vector.SerializeAsString() == std::string("\x0d\x00\x00\x00\x00", 5));

  vuvizar::labeler::WorldPoint point;
  for (float component : {0.0f, 0.0f, 0.0f, 1.0f}) {
    point.mutable_rotation()->add_quaternion(component);
  }
  const std::string rotation = point.rotation().SerializeAsString();
  // The quaternion is packed: one tag, a length of 0x10 for four 4-byte floats, then the
  // little-endian values, with 1.0f as 00 00 80 3f. Zero components must be written as well, since
  // an element's position gives its meaning.
  CHECK(rotation == std::string("\x0a\x10"
                                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f",
                                18));
  CHECK(point.SerializeAsString() == Delimited(4, rotation));
}

TEST_CASE("strict UTF-8 fields refuse other bytes when parsed") {
  struct Case {
    const char* name;
    int field;
    std::function<bool(const std::string&)> parse;
  };
  const Case cases[] = {
      {"LabelIdentifier.mid", 2, [](const std::string& b) { return LabelIdentifier().ParseFromString(b); }},
      {"LabelIdentifier.geo_asset_id", 3,
       [](const std::string& b) { return LabelIdentifier().ParseFromString(b); }},
      {"LabelIdentifier.vehicle_token", 5,
       [](const std::string& b) { return LabelIdentifier().ParseFromString(b); }},
      {"LabelCandidates.geo_asset_id", 9,
       [](const std::string& b) { return LabelCandidates().ParseFromString(b); }},
      {"TextDescription.text", 1,
       [](const std::string& b) { return vuvizar::labeler::TextDescription().ParseFromString(b); }},
      {"IconLayerDescription.icon_layer_url", 1, [](const std::string& b) {
         return vuvizar::labeler::IconLayerDescription().ParseFromString(b);
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The valid spelling goes first, so that a later refusal can be put down to the encoding. A
    // wrong field number in the table would be kept as an unknown field and parse both times,
    // failing the second check.
    CHECK(c.parse(Delimited(c.field, "Z\xc3\xbcrich")));
    // The refusal is logged (checked below); kept off the test's standard error.
    bool refused = false;
    // StandardErrorOf returns the captured text, so the parse result leaves the lambda through
    // refused. It starts out false, and the check fails if the parse succeeds.
    kvt_testing::StandardErrorOf([&] { refused = !c.parse(Delimited(c.field, "Z\xfcrich")); });
    CHECK(refused);
  }
}

TEST_CASE("strict UTF-8 fields serialise invalid bytes unchanged") {
  // Label text from tiles reaches the serialiser as it came: written as it is, never fatal.
  // In a child: the writes are logged, and their count is listed when the process exits.
  const std::string bad = "Z\xfcrich";
  // Values changed in the child don't reach this process, so the child prints its findings and the
  // parent compares the text.
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([&] {
    LabelIdentifier identifier;
    identifier.set_mid(bad);
    vuvizar::labeler::TextDescription text;
    text.set_text(bad);
    // The third value reads back what was just written: serialising lets the bad byte through, but
    // parsing still refuses it, hence the 0 expected at the end of "1 1 0".
    std::printf("%d %d %d", identifier.SerializeAsString() == Delimited(2, bad),
                text.SerializeAsString() == Delimited(1, bad),
                LabelIdentifier().ParseFromString(identifier.SerializeAsString()));
    std::fflush(stdout);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.out == "1 1 0");
}

// One constant is both the registered test name and the name given to KVTRunInFreshProcess, so the
// two can't drift apart.
constexpr char kUtf8LogTest[] =
    "invalid UTF-8 is logged under the field's full name, except in quiet schemas";
TEST_CASE(kUtf8LogTest) {
  // Each row in a fresh run of this binary: the log thins repeated reports by a process-wide
  // count, which a forked child would inherit.
  static const std::string bad = "Z\xfcrich";
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures; the rows can still use bad
    // because it is static.
    void (*run)();
    const char* logged;  // the field and operation the warning names; null: nothing logged
  };
  static const Case cases[] = {
      {"strict proto2 field, parse",
       [] { vuvizar::labeler::TextDescription().ParseFromString(Delimited(1, bad)); },
       "vuvizar.labeler.TextDescription.text holds invalid UTF-8 while parsing"},
      {"strict proto2 field, serialize",
       [] {
         vuvizar::labeler::TextDescription text;
         text.set_text(bad);
         (void)text.SerializeAsString();
       },
       "vuvizar.labeler.TextDescription.text holds invalid UTF-8 while serializing"},
      {"proto3 oneof field, parse",
       [] { vuvizar::labeler::IconLayerDescription().ParseFromString(Delimited(1, bad)); },
       "vuvizar.labeler.IconLayerDescription.icon_layer_url holds invalid UTF-8 while parsing"},
      {"proto3 oneof field, serialize",
       [] {
         vuvizar::labeler::IconLayerDescription icon;
         icon.set_icon_layer_url(bad);
         (void)icon.SerializeAsString();
       },
       "vuvizar.labeler.IconLayerDescription.icon_layer_url holds invalid UTF-8 while "
       "serializing"},
      {"quiet schema, parse",
       [] { KVTx_orbano::KVTx_protobuf::StringValue().ParseFromString(Delimited(1, bad)); },
       nullptr},
      {"quiet schema, serialize",
       [] {
         KVTx_orbano::KVTx_protobuf::StringValue text;
         text.set_value(bad);
         (void)text.SerializeAsString();
       },
       nullptr},
  };
  // Incremented before each use, so the rows run as 1 to 6 in table order and no two calls share a
  // number.
  int id = 0;
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    // The row's verdict is the lambda's return value; the log text is both captured and searched
    // inside the fresh process.
    CHECK(kvt_testing::KVTRunInFreshProcess(kUtf8LogTest, ++id, {}, [&c] {
      const std::string err = kvt_testing::StandardErrorOf(c.run);
      // The serialize counter is listed at exit; this run has said what it had to.
      std::freopen("/dev/null", "w", stderr);
      // Null has to be handled before the concatenation below, which would be undefined for a null
      // pointer. A quiet row passes when the text has no mention of UTF-8 at all, whatever else
      // was logged.
      if (c.logged == nullptr) return err.find("UTF-8") == std::string::npos;
      return err.find(std::string("String field ") + c.logged) != std::string::npos;
    }));
  }
}

constexpr char kUtf8FloodTest[] = "a flood of invalid UTF-8 logs one line per doubling of its count";
TEST_CASE(kUtf8FloodTest) {
  // The expected numbers hold only if the count starts at zero, and other tests in this process
  // also cause reports.
  CHECK(kvt_testing::KVTRunInFreshProcess(kUtf8FloodTest, 1, {}, [] {
    const std::string err = kvt_testing::StandardErrorOf([] {
      // 1000 lies between 512 and 1024, so the doublings reached are 2^0 to 2^9, which makes ten
      // lines.
      for (int i = 0; i < 1000; ++i) {
        vuvizar::labeler::TextDescription().ParseFromString(Delimited(1, "Z\xfcrich"));
      }
    });
    size_t lines = 0;
    // Stepping one past each match keeps find from returning the same position for ever.
    for (size_t at = 0; (at = err.find("String field", at)) != std::string::npos; ++at) ++lines;
    // Reports 1, 2, 4, ..., 512.
    return lines == 10 && err.find("invalid UTF-8 report 512,") != std::string::npos;
  }));
}

TEST_CASE("a label identifier holds one scheme at a time") {
  LabelIdentifier identifier;
  identifier.set_mid("/m/0abc");
  // Setting one member of the oneof drops the other, so mid must leave no bytes behind. The
  // fingerprint is written as a little-endian fixed64 under tag 0x09, field 1.
  identifier.set_fprint(0x1122334455667788u);
  CHECK(identifier.label_identifier_case() == LabelIdentifier::kFprint);
  CHECK_FALSE(identifier.has_mid());
  CHECK(identifier.SerializeAsString() ==
        std::string("\x09\x88\x77\x66\x55\x44\x33\x22\x11", 9));

  LabelIdentifier ad;
  // Asking for the mutable message is enough to select this case, even though nothing is set
  // inside it.
  ad.mutable_ad_metadata();
  LabelIdentifier target;
  target.set_mid("/m/0abc");
  // Merging follows the source's selected case: the empty ad metadata still displaces the target's
  // mid.
  target.MergeFrom(ad);
  CHECK(target.label_identifier_case() == LabelIdentifier::kAdMetadata);
  CHECK_FALSE(target.has_mid());
  CHECK(target.SerializeAsString() == ad.SerializeAsString());
}

TEST_CASE("closed enumerations keep values outside their range as unknown fields") {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<bool(const LabelCandidates&)> stored;
  };
  const Case cases[] = {
      {"vertex resolution 22", std::string("\x28\x16", 2),
       [](const LabelCandidates& c) { return c.has_vertex_resolution(); }},
      {"vertex encoding 4", std::string("\x38\x04", 2),
       [](const LabelCandidates& c) { return c.has_vertex_encoding(); }},
      {"world-based encoding 1, not one of its values", std::string("\x40\x01", 2),
       [](const LabelCandidates& c) { return c.has_world_based_vertex_encoding(); }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelCandidates candidates;
    REQUIRE(candidates.ParseFromString(c.bytes));
    CHECK_FALSE(c.stored(candidates));
    // The unknown fields hold tag and value exactly as read, for example 0x28 0x16 for field 5
    // with 22, which is why writing the message again loses nothing.
    CHECK(candidates.unknown_fields() == c.bytes);
    CHECK(candidates.SerializeAsString() == c.bytes);
  }
  LabelCandidates accepted;
  // The same fields with accepted values: 21 is stored where 22 was not, and 6 where 1 was not.
  REQUIRE(accepted.ParseFromString(std::string("\x28\x15\x40\x06", 4)));
  CHECK(accepted.vertex_resolution() == 21);
  CHECK(accepted.world_based_vertex_encoding() == 6);
}

TEST_CASE("members of types the engine keeps unparsed come back byte for byte") {
  // The label group's geometry statistics are kept as bytes; they hold fields of any kind.
  const std::string statistics = std::string("\x08\x96\x01\x15\x00\x00\x80\x3f", 8) +
                                 Delimited(3, "any");
  // The statistics mix a varint 150, a fixed32 1.0f and a string, 13 bytes in all; the two
  // wrappers bring them to 17, still within Delimited's limit.
  const std::string bytes = Delimited(1, Delimited(2, statistics));
  LabelCandidates candidates;
  REQUIRE(candidates.ParseFromString(bytes));
  CHECK(candidates.has_label_group());
  CHECK(candidates.SerializeAsString() == bytes);
  // A copy must carry the unparsed bytes along as well.
  LabelCandidates copy(candidates);
  CHECK(copy.SerializeAsString() == bytes);
}

TEST_CASE("a batch is initialised only with whole tile coordinates") {
  LabelCandidates candidates;
  // Without a tile the batch counts as complete; the requirement starts once mutable_tile creates
  // one.
  CHECK(candidates.IsInitialized());
  candidates.mutable_tile()->set_zoom(3);
  candidates.mutable_tile()->set_x(4);
  // The missing y of the nested tile makes the whole batch uninitialised.
  CHECK_FALSE(candidates.IsInitialized());
  candidates.mutable_tile()->set_y(3);
  CHECK(candidates.IsInitialized());
}

}  // namespace kvt_labeler_messages_test
