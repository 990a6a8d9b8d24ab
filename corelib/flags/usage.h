#pragma once

// The program's usage message, set once by the program.

#include "corelib/strings/string_view.h"

namespace KVTx_corex {

// Stores the message. Setting it a second time is a fatal error.
void SetProgramUsageMessage(string_view message);

// The stored message, or a warning text when none was set. The view stays valid for the life
// of the process.
string_view ProgramUsageMessage();

}  // namespace KVTx_corex
