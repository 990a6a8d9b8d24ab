#pragma once

// The snapping code's logging entry points. In this build each one does nothing with its
// arguments (the status given to LogIfError is not even read): callers may call them anywhere,
// on any thread, and rely on nothing but their returning.

#include "corelib/base/log_severity.h"
#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/strings/string_view.h"
#include "maps/rnv/offline/common/status.h"
#include "maps/rnv/snapping/string_literal.h"

#include <string>

namespace maps_rnv_snapping {

inline void AutoRecordConsoleLogEvent(KVTx_corex::LogSeverity /*severity*/,
                                      KVTx_corex::string_view /*text*/,
                                      KVTx_corex::SourceLocation /*location*/) {}

inline void LogWithSourceLocationToAutoRecording(
    std::string /*message*/,
    KVTx_corex::SourceLocation /*location*/ = KVTx_corex::SourceLocation::current()) {}

inline void Log(KVTx_corex::LogSeverity /*severity*/, KVTx_corex::string_view /*text*/,
                security::types::StringLiteral /*literal*/,
                KVTx_corex::SourceLocation /*location*/) {}

inline void LogIfError(KVTx_corex::LogSeverity /*severity*/, KVTx_corex::string_view /*text*/,
                       security::types::StringLiteral /*literal*/,
                       const KVTx_corex::Status& /*status*/,
                       KVTx_corex::SourceLocation /*location*/) {}

inline void LogIfError(KVTx_corex::LogSeverity /*severity*/, KVTx_corex::string_view /*text*/,
                       security::types::StringLiteral /*literal*/,
                       const maps_rnv_offline::common::Status& /*status*/,
                       KVTx_corex::SourceLocation /*location*/) {}

}  // namespace maps_rnv_snapping
