#pragma once

// Statuses and messages: a status as the remote-call status message (code, message, one
// detail per payload) and back, and the message set a status may carry as a payload.

#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/strings/string_view.h"
#include "messages/message_set.h"
#include "schemas/rpc/status.schema.h"
#include "util/task/error_space.h"

#include <string>

namespace util {

// MakeStatus, and when the result is not OK and `message_set` is given, its partial
// serialisation attached as the message-set payload.
KVTx_corex::Status
MakeStatus(const ErrorSpace* space, int code, KVTx_corex::string_view message,
           const KVTx_proto2::bridge::MessageSet* message_set,
           KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());

// Whether the status carries a message-set payload.
bool HasPayload(const KVTx_corex::Status& status);
// The message-set payload's bytes; empty when there is none.
std::string InternalGetMessageSetPayloadString(const KVTx_corex::Status& status);
// The message-set payload parsed (partially); an empty set when there is none. Items of
// unregistered types stay as unknown fields and are written back unchanged.
KVTx_proto2::bridge::MessageSet MakePayloadsSet(const KVTx_corex::Status& status);

// code = the canonical code, message = the status's message, and one detail per payload
// (the error-space payload too) with its type URL and bytes.
void SaveStatusAsRpcStatus(const KVTx_corex::Status& status, KVTx_orbano::rpc::Status& out);
KVTx_orbano::rpc::Status SaveStatusAsRpcStatus(const KVTx_corex::Status& status);

// OK for code 0; otherwise a status with the code and message at `location`, each detail
// attached as a payload under its type URL.
KVTx_corex::Status MakeStatusFromRpcStatus(
    const KVTx_orbano::rpc::Status& rpc_status,
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());

}  // namespace util
