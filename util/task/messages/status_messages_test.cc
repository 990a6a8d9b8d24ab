#include "corelib/strings/cord.h"
#include "messages/generated_extension.h"
#include "util/task/messages/status_messages.h"
#include "util/task/messages/testdata/retry_detail.schema.h"
#include "util/task/status.h"

#include <doctest/doctest.h>

#include <string>

namespace util {
namespace {

using KVTx_corex::Cord;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;
using KVTx_proto2::bridge::MessageSet;
using KVTx_proto2::internal::GetExtensionValue;
using KVTx_proto2::internal::MutableExtensionValue;
using status_test::retry_detail;
using status_test::RetryDetail;

class RpcSpace : public ErrorSpaceImpl<RpcSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "rpc.test"; }
  static std::string code_to_string(int code) { return "rpc " + std::to_string(code); }
  // Code 7 stands for a failure that the space counts as OK.
  static int canonical_code(int code) { return code == 7 ? error::OK : error::UNAVAILABLE; }
};

}  // namespace

template class ErrorSpace::Registerer<RpcSpace>;

namespace {

// The wire form of a string field: tag, length, bytes.
std::string Field(char tag, const std::string& bytes) {
  return std::string(1, tag) + static_cast<char>(bytes.size()) + bytes;
}

TEST_CASE("a status becomes the remote-call status message byte for byte and comes back whole") {
  const Status status = MakeStatus(RpcSpace::Get(), 12, "down");
  // Code 14 (the space's canonical code), the message, and the error-space payload (code 12,
  // space name) as an Any.
  const std::string expected =
      std::string("\x08\x0e", 2) + Field('\x12', "down") +
      Field('\x1a', Field('\x0a', "type.kvt/util.ErrorSpacePayload") +
                        Field('\x12', "\x08\x0c" + Field('\x12', "rpc.test")));
  CHECK(SaveStatusAsRpcStatus(status).SerializeAsString() == expected);

  KVTx_orbano::rpc::Status received;
  REQUIRE(received.ParseFromString(expected));
  const Status back = MakeStatusFromRpcStatus(received);
  CHECK(back == status);
  CHECK(HasErrorCode(back, RpcSpace::Get(), 12));

  // Every payload travels, each under its type URL.
  Status with_extra = status;
  with_extra.SetPayload("type.kvt/extra", Cord("x"));
  KVTx_orbano::rpc::Status rpc;
  SaveStatusAsRpcStatus(with_extra, rpc);
  CHECK(rpc.details_size() == 2);
  const Status extra_back = MakeStatusFromRpcStatus(rpc);
  CHECK(extra_back == with_extra);
  CHECK(StatusToString(extra_back) == "rpc.test::rpc 12: down [type.kvt/extra='x']");
}

TEST_CASE("code 0 stands for OK both ways") {
  const KVTx_orbano::rpc::Status from_ok = SaveStatusAsRpcStatus(Status());
  CHECK(from_ok.SerializeAsString().empty());

  KVTx_orbano::rpc::Status ok_with_text;
  ok_with_text.set_message("ignored");
  ok_with_text.add_details()->set_type_url("type.kvt/ignored");
  CHECK(MakeStatusFromRpcStatus(ok_with_text).ok());

  // A failure that its space maps to OK must not read as success on the other side: it goes
  // as UNKNOWN and keeps its space and code.
  const Status odd = MakeStatus(RpcSpace::Get(), 7, "odd");
  REQUIRE_FALSE(odd.ok());
  const KVTx_orbano::rpc::Status rpc = SaveStatusAsRpcStatus(odd);
  CHECK(rpc.code() == 2);
  const Status back = MakeStatusFromRpcStatus(rpc);
  CHECK(back.code() == StatusCode::kUnknown);
  CHECK(HasErrorCode(back, RpcSpace::Get(), 7));
}

TEST_CASE("a code from outside the canonical range survives as the status's raw code") {
  KVTx_orbano::rpc::Status rpc;
  rpc.set_code(99);
  rpc.set_message("odd peer");
  const Status status = MakeStatusFromRpcStatus(rpc);
  CHECK(status.raw_code() == 99);
  CHECK(status.code() == StatusCode::kUnknown);
  CHECK(status.message() == "odd peer");
}

TEST_CASE("a message set rides along as a payload, through the remote-call status too") {
  MessageSet set;
  RetryDetail* detail = MutableExtensionValue(set.extensions(), retry_detail);
  detail->set_delay_ms(5);
  detail->set_reason("busy");
  const Status status = MakeStatus(RpcSpace::Get(), 3, "with set", &set);

  // One item: type id 4301, then the detail's bytes.
  const std::string item_body = std::string("\x08\x05", 2) + Field('\x12', "busy");
  CHECK(InternalGetMessageSetPayloadString(status) ==
        "\x0b\x10\xcd\x21" + Field('\x1a', item_body) + "\x0c");
  CHECK(HasPayload(status));
  // The set is for programs, not for the text.
  CHECK(StatusToString(status) == "rpc.test::rpc 3: with set");

  const Status back = MakeStatusFromRpcStatus(SaveStatusAsRpcStatus(status));
  const MessageSet read = MakePayloadsSet(back);
  const RetryDetail& read_detail = GetExtensionValue(read.extensions(), retry_detail);
  CHECK(read_detail.delay_ms() == 5);
  CHECK(read_detail.reason() == "busy");
  CHECK(read.SerializeAsString() == set.SerializeAsString());

  // An OK result carries nothing, even when given a set.
  CHECK_FALSE(HasPayload(MakeStatus(RpcSpace::Get(), 0, "", &set)));
}

TEST_CASE("reading the message-set payload") {
  const std::string unregistered_item = std::string("\x0b\x10\x05\x1a\x01\x41\x0c", 7);
  struct Case {
    const char* name;
    bool attached;
    std::string payload;
    std::string written_back;  // the parsed set serialised again
  };
  const Case cases[] = {
      {"absent", false, "", ""},
      {"empty", true, "", ""},
      // An item of a type nobody registered is kept and written back as its field.
      {"unregistered item", true, unregistered_item, std::string("\x2a\x01\x41", 3)},
      // Bytes from a peer that do not parse give no items rather than half of them.
      {"item without its end", true, std::string("\x0b\x10\xcd\x21\x1a\x02\x08\x05", 8), ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Status status = KVTx_corex::AbortedError("with payload");
    if (c.attached) status.SetPayload(status_internal::kMessageSetPayloadUrl, Cord(c.payload));
    CHECK(HasPayload(status) == c.attached);
    CHECK(InternalGetMessageSetPayloadString(status) == c.payload);
    CHECK(MakePayloadsSet(status).SerializeAsString() == c.written_back);
  }
}

}  // namespace
}  // namespace util
