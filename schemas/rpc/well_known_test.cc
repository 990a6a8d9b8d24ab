// The well-known and common types as the engine writes them: values written only when not zero,
// a status's details, the error-space payload with presence, the type URL of an Any, and the
// name table of opening statuses.

#include "messages/arena.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/geo_serving_proto/openhours/current_status_detail.schema.h"
#include "schemas/rpc/any.schema.h"
#include "schemas/rpc/duration.schema.h"
#include "schemas/rpc/status.schema.h"
#include "schemas/rpc/wrappers.schema.h"
#include "schemas/util/error_space_payload.schema.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kvt_well_known_test {

using zrc_test::Bytes;
namespace pb = KVTx_orbano::KVTx_protobuf;

TEST_CASE("a wrapper writes its value only when it is not zero, false or empty") {
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  auto written = [](auto message) { return message.SerializeAsString(); };
  pb::DoubleValue minus_zero, plus_zero;
  // -0.0 compares equal to zero, so the writer has to look at the bits and not use ==. The sign
  // bit is the top bit of the last little-endian byte, hence 0x80 at the end after the tag 0x09.
  minus_zero.set_value(-0.0);
  plus_zero.set_value(0.0);
  pb::BoolValue yes;
  yes.set_value(true);
  pb::Int32Value minus_one;
  minus_one.set_value(-1);
  pb::UInt32Value most;
  // Unsigned, so it is not widened with ones as -1 is: 32 bits take four groups of seven and one
  // of four, five bytes ending in 0x0F.
  most.set_value(std::numeric_limits<uint32_t>::max());
  pb::StringValue empty_text;
  pb::BytesValue empty_bytes;
  const Case cases[] = {
      {"-0.0", written(minus_zero), Bytes({0x09, 0, 0, 0, 0, 0, 0, 0, 0x80})},
      {"+0.0", written(plus_zero), ""},
      {"true", written(yes), Bytes({0x08, 0x01})},
      {"-1 of 32 bits", written(minus_one),
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"the largest unsigned 32-bit value", written(most), Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"empty text", written(empty_text), ""},
      {"empty bytes", written(empty_bytes), ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(c.bytes == c.expected);
  }
  pb::Duration duration;
  duration.set_nanos(-5);
  CHECK(duration.SerializeAsString() == Bytes({0x10, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0x01}));
  pb::StringValue text, nothing;
  text.set_value("kept");
  // An empty string is not carried over, because without presence the merge cannot tell it from an
  // unset one.
  text.MergeFrom(nothing);
  CHECK(text.value() == "kept");
}

TEST_CASE("text of the well-known types must be UTF-8 to parse") {
  pb::StringValue text;
  // 0xC3 opens a two-byte sequence and 0x28 cannot continue it.
  CHECK_FALSE(text.ParseFromString(Bytes({0x0A, 0x02, 0xC3, 0x28})));
  pb::Any any;
  CHECK_FALSE(any.ParseFromString(Bytes({0x0A, 0x01, 0xFF})));
  // The same 0xFF that is refused in the type URL is accepted in the value, which is bytes and is
  // not checked.
  CHECK(any.ParseFromString(Bytes({0x0A, 0x02, 'a', '/', 0x12, 0x01, 0xFF})));
  CHECK(any.type_url() == "a/");
  CHECK(std::string(any.value()) == Bytes({0xFF}));
}

TEST_CASE("a status writes every detail; the error-space payload writes what is set") {
  KVTx_orbano::rpc::Status status;
  status.add_details();
  status.add_details();
  // A repeated message field writes each element even when it is empty: tag 0x1A for field 3, then
  // length 0.
  CHECK(status.SerializeAsString() == Bytes({0x1A, 0x00, 0x1A, 0x00}));
  status.clear_details();
  CHECK(status.SerializeAsString().empty());

  util::ErrorSpacePayload payload;
  CHECK(payload.SerializeAsString().empty());
  // Zero and the empty string are written once set, unlike in the wrappers above, because these
  // fields record presence.
  payload.set_field_1(0);
  payload.set_field_2("");
  CHECK(payload.SerializeAsString() == Bytes({0x08, 0x00, 0x12, 0x00}));
}

TEST_CASE("an Any on an arena shares its value and finds the full name of its type") {
  KVTx_proto2::Arena arena;
  // The arena owns this object, so it must not be deleted, and it must not be used after the arena
  // is gone.
  auto* any = static_cast<pb::Any*>(pb::Any::default_instance().New(&arena));
  any->set_type_url("type.kvt/util.ErrorSpacePayload");
  any->set_value(std::string(5000, 'v'));
  pb::Any copy(*any);
  CHECK(copy.value() == any->value());
  struct Case {
    const char* url;
    bool found;
    const char* name;
  };
  // A URL needs a slash with a name after it; what precedes the slash may be empty. On refusal the
  // output string keeps what it held.
  const Case cases[] = {
      {"type.kvt/util.ErrorSpacePayload", true, "util.ErrorSpacePayload"},
      {"/orbano.rpc.Status", true, "orbano.rpc.Status"},
      {"util.ErrorSpacePayload", false, "untouched"},
      {"type.kvt/", false, "untouched"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    std::string name = "untouched";
    CHECK(pb::Any::ParseAnyTypeUrl(c.url, &name) == c.found);
    CHECK(name == c.name);
  }
}

TEST_CASE("opening statuses have a name table without a value 3") {
  namespace openhours = geo_serving_proto::openhours;
  CHECK(openhours::CurrentStatusDetail_Name(3).empty());
  // Starts at another value, so the comparison below holds only if the parse stored its result.
  openhours::CurrentStatusDetail status = openhours::UNKNOWN_CURRENT_STATUS_DETAIL;
  CHECK(openhours::CurrentStatusDetail_Parse("CLOSING_SOON", &status));
  CHECK(status == openhours::CLOSING_SOON);
}

}  // namespace kvt_well_known_test
