#pragma once

// What the command line said about a flag. The kit runs inside a host program and never parses
// a command line of its own, so no flag is ever present on one; the query exists for the
// start-up code that gives an explicit command-line setting precedence.

#include "corelib/strings/string_view.h"

namespace KVTx_base {

// True when the named flag was given on the parsed command line.
bool WasPresentOnCommandLine(KVTx_corex::string_view flag_name);

}  // namespace KVTx_base
