/*
 * Runs the status and message templates over small hand-written classes that have just the
 * accessors the templates call. A status made in a registered test space goes out to the
 * remote-call form and comes back, and a message set goes in as payload bytes and is read out
 * again. The fakes store what they are given unchanged, so the checks compare plain codes, strings
 * and bytes.
 */
#include "util/task/status_messages.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace util {
namespace {

using KVTx_corex::Cord;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;

// Stand-ins with the accessors of the remote-call status, Any and message-set classes.
struct FakeAny {
  std::string type_url_, value_;
  const std::string& type_url() const { return type_url_; }
  const std::string& value() const { return value_; }
  void set_type_url(std::string v) { type_url_ = std::move(v); }
  void set_value(std::string v) { value_ = std::move(v); }
};
struct FakeRpcStatus {
  int32_t code_ = 0;
  std::string message_;
  std::vector<FakeAny> details_;
  int32_t code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::vector<FakeAny>& details() const { return details_; }
  void set_code(int32_t v) { code_ = v; }
  void set_message(std::string v) { message_ = std::move(v); }
  // The pointer goes into the vector and holds only until the next add_details();
  // SaveStatusAsRpcStatus fills one detail before it asks for another.
  FakeAny* add_details() { return &details_.emplace_back(); }
};
struct FakeMessageSet {
  std::string bytes;
  Cord SerializePartialAsCord() const { return Cord(bytes); }
  bool ParsePartialFromString(const Cord& c) {
    bytes = std::string(c);
    return true;
  }
};

class RpcSpace : public ErrorSpaceImpl<RpcSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "rpc.test"; }
  static std::string code_to_string(int code) { return "rpc " + std::to_string(code); }
  // The argument is ignored, so code 12 below becomes canonical code 14.
  static int canonical_code(int) { return error::UNAVAILABLE; }
};

}  // namespace

// An explicit instantiation has to stand in a namespace that encloses the template, so the
// anonymous namespace is closed before this line and reopened after it.
template class ErrorSpace::Registerer<RpcSpace>;

namespace {

TEST_CASE("a status round-trips through the remote-call status with its payloads") {
  Status status = MakeStatus(RpcSpace::Get(), 12, "down");
  status.SetPayload("type.kvt/extra", Cord("x"));
  const FakeRpcStatus rpc = SaveStatusAsRpcStatus<FakeRpcStatus>(status);
  CHECK(rpc.code() == 14);
  CHECK(rpc.message() == "down");
  CHECK(rpc.details().size() == 2);  // the error-space payload travels too

  const Status back = MakeStatusFromRpcStatus(rpc);
  CHECK(back.code() == StatusCode::kUnavailable);
  CHECK(back.message() == "down");
  CHECK(back.GetPayload("type.kvt/extra") == Cord("x"));
  // The code field carried only 14; the space and its code 12 come back through the error-space
  // detail.
  CHECK(HasErrorCode(back, RpcSpace::Get(), 12));

  FakeRpcStatus ok_rpc;
  // Code 0 returns OK before the message is looked at.
  ok_rpc.set_message("ignored");
  CHECK(MakeStatusFromRpcStatus(ok_rpc).ok());
  const FakeRpcStatus from_ok = SaveStatusAsRpcStatus<FakeRpcStatus>(Status());
  CHECK(from_ok.code() == 0);
  CHECK(from_ok.details().empty());
}

TEST_CASE("a message set rides along as a payload and is hidden from the text") {
  FakeMessageSet set{"\x0b\x10\x01"};
  const Status status = MakeStatus(RpcSpace::Get(), 3, "with set", &set);
  CHECK(HasPayload(status));
  CHECK(InternalGetMessageSetPayloadString(status) == "\x0b\x10\x01");
  CHECK(MakePayloadsSet<FakeMessageSet>(status).bytes == "\x0b\x10\x01");
  CHECK(StatusToString(status) == "rpc.test::rpc 3: with set");

  // A missing payload and an empty one both read as empty bytes; only HasPayload tells them apart.
  CHECK_FALSE(HasPayload(KVTx_corex::AbortedError("none")));
  CHECK(InternalGetMessageSetPayloadString(KVTx_corex::AbortedError("none")).empty());
  CHECK(MakePayloadsSet<FakeMessageSet>(KVTx_corex::AbortedError("none")).bytes.empty());
  // An OK result carries nothing.
  CHECK_FALSE(HasPayload(MakeStatus(RpcSpace::Get(), 0, "", &set)));
}

}  // namespace
}  // namespace util
