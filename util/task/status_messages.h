#pragma once

// Statuses and messages: a status as the remote-call status message (code, message, one
// detail per payload) and back, and the message set a status may carry as a payload.
//
// The functions are templates over the message classes (the remote-call status with its
// repeated Any details, and the message set), which the schema compiler generates; the
// classes need only the accessors used below.

#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"
#include "util/task/error_space.h"
#include "util/task/status.h"

#include <string>

namespace util {

// MakeStatus, and when the result is not OK and `message_set` is given, its partial
// serialisation attached as the message-set payload.
template <typename MessageSet>
KVTx_corex::Status
MakeStatus(const ErrorSpace* space, int code, KVTx_corex::string_view message,
           const MessageSet* message_set,
           KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current()) {
  KVTx_corex::Status status = MakeStatus(space, code, message, location);
  if (!status.ok() && message_set != nullptr) {
    status.SetPayload(status_internal::kMessageSetPayloadUrl,
                      message_set->SerializePartialAsCord());
  }
  return status;
}

// Whether the status carries a message-set payload.
bool HasPayload(const KVTx_corex::Status& status);
// The message-set payload's bytes; empty when there is none.
std::string InternalGetMessageSetPayloadString(const KVTx_corex::Status& status);

// The message-set payload parsed (partially); an empty set when there is none.
template <typename MessageSet>
MessageSet MakePayloadsSet(const KVTx_corex::Status& status) {
  MessageSet set;
  if (std::optional<KVTx_corex::Cord> payload =
          status.GetPayload(status_internal::kMessageSetPayloadUrl)) {
    set.ParsePartialFromString(*payload);
  }
  return set;
}

// code = the canonical code, message = the status's message, and one detail per payload
// (the error-space payload too) with its type URL and bytes.
template <typename RpcStatus>
void SaveStatusAsRpcStatus(const KVTx_corex::Status& status, RpcStatus& out) {
  out.set_code(static_cast<int32_t>(status.code()));
  out.set_message(std::string(status.message()));
  status.ForEachPayload([&out](KVTx_corex::string_view type_url, const KVTx_corex::Cord& payload) {
    auto* detail = out.add_details();
    detail->set_type_url(std::string(type_url));
    detail->set_value(std::string(payload));
  });
}

template <typename RpcStatus>
RpcStatus SaveStatusAsRpcStatus(const KVTx_corex::Status& status) {
  RpcStatus out;
  SaveStatusAsRpcStatus(status, out);
  return out;
}

// OK for code 0; otherwise a status with the code and message at `location`, each detail
// attached as a payload under its type URL.
template <typename RpcStatus>
KVTx_corex::Status MakeStatusFromRpcStatus(
    const RpcStatus& rpc_status,
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current()) {
  if (rpc_status.code() == 0) return KVTx_corex::OkStatus();
  KVTx_corex::Status status(static_cast<KVTx_corex::StatusCode>(rpc_status.code()),
                            rpc_status.message(), location);
  for (const auto& detail : rpc_status.details()) {
    status.SetPayload(detail.type_url(), KVTx_corex::Cord(detail.value()));
  }
  return status;
}

}  // namespace util
