#pragma once

// Settings of failure-signal handling. This build installs no failure-signal handler, so the
// installation queries answer no and no thread is ever marked as handling a failure.

#include "corelib/strings/string_view.h"

namespace KVTx_base {

bool KVTx_ShouldInstallDefaultSignalHandler(KVTx_corex::string_view name, int signal);
bool KVTx_UseAlternateStackForSignal(int signal);

// Whether the calling thread is the one that handles a failure signal.
bool InFailureSignalHandler();
// Whether any thread handles a failure signal.
bool IsFailureSignalHandlerRunning();

}  // namespace KVTx_base
