#include "util/task/messages/status_messages.h"

#include "corelib/strings/cord.h"
#include "util/task/status.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace util {

using KVTx_corex::Cord;
using KVTx_corex::SourceLocation;
using KVTx_corex::Status;
using KVTx_corex::StatusCode;
using KVTx_corex::string_view;
using KVTx_proto2::bridge::MessageSet;

Status MakeStatus(const ErrorSpace* space, int code, string_view message,
                  const MessageSet* message_set, SourceLocation location) {
  Status status = MakeStatus(space, code, message, location);
  if (!status.ok() && message_set != nullptr) {
    status.SetPayload(status_internal::kMessageSetPayloadUrl,
                      message_set->SerializePartialAsCord());
  }
  return status;
}

bool HasPayload(const Status& status) {
  return status.GetPayload(status_internal::kMessageSetPayloadUrl).has_value();
}

std::string InternalGetMessageSetPayloadString(const Status& status) {
  std::optional<Cord> payload = status.GetPayload(status_internal::kMessageSetPayloadUrl);
  return payload.has_value() ? std::string(*payload) : std::string();
}

MessageSet MakePayloadsSet(const Status& status) {
  MessageSet set;
  if (std::optional<Cord> payload = status.GetPayload(status_internal::kMessageSetPayloadUrl)) {
    // The payload may have come from a remote peer: one that does not parse gives no items
    // rather than whatever the parse had read before the fault.
    if (!set.ParsePartialFromString(*payload)) set.Clear();
  }
  return set;
}

void SaveStatusAsRpcStatus(const Status& status, KVTx_orbano::rpc::Status& out) {
  int code = static_cast<int>(status.code());
  // Code 0 means success to whoever reads the message: a failure whose error space maps its
  // code to OK travels as UNKNOWN, its own space and code still in the error-space detail.
  if (code == 0 && !status.ok()) code = static_cast<int>(StatusCode::kUnknown);
  out.set_code(code);
  out.set_message(status.message());
  status.ForEachPayload([&out](string_view type_url, const Cord& payload) {
    KVTx_orbano::KVTx_protobuf::Any* detail = out.add_details();
    detail->set_type_url(type_url);
    detail->set_value(payload);
  });
}

KVTx_orbano::rpc::Status SaveStatusAsRpcStatus(const Status& status) {
  KVTx_orbano::rpc::Status out;
  SaveStatusAsRpcStatus(status, out);
  return out;
}

Status MakeStatusFromRpcStatus(const KVTx_orbano::rpc::Status& rpc_status,
                               SourceLocation location) {
  if (rpc_status.code() == 0) return KVTx_corex::OkStatus();
  Status status(static_cast<StatusCode>(rpc_status.code()), rpc_status.message(), location);
  for (const KVTx_orbano::KVTx_protobuf::Any& detail : rpc_status.details()) {
    status.SetPayload(detail.type_url(), detail.value());
  }
  return status;
}

}  // namespace util
