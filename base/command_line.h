#pragma once

// The older entry points for a program's command line: recording the process arguments, and
// parsing the flags among them through corelib/flags while rearranging the argument array the
// way callers of this layer expect. The kit runs inside a host program and never parses a
// command line of its own.
//
// Threads: the argument record has no lock; record it once, early, on one thread. Parsing
// serialises with other parses.
//
// Bad arguments end the process as the flag parser does: "ERROR: ..." lines on standard error
// and exit status 1.

#include "corelib/strings/string_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KVTx_base {

// Records the arguments the first time; later calls do nothing. argc must be at least 1.
void SetArgv(int argc, const char* const* argv);
// Records the arguments, replacing any earlier record, and gives argv[0] to the flag library
// as the program's invocation name. argc must be at least 1.
void ResetArgv(int argc, const char* const* argv);

const std::vector<std::string>& GetArgvs();
// The arguments joined by single blanks; empty before any record.
std::string GetArgv();
// The program path; "UNKNOWN" before any record.
const char* GetArgv0();
const char* ProgramInvocationName();
// The program path after its last slash.
const char* ProgramInvocationShortName();
// The sum of the bytes of GetArgv(), each taken as a signed 8-bit value.
int32_t GetArgvSum();

// Parses the flags, ending the process on unknown flags and help requests, and leaves *argv
// pointing at the positional arguments (the program path first) and *argc their number.
void ParseCommandLine(int* argc, char*** argv);

// True when the named flag was set by the last parse. Fatal before the first parse.
bool WasPresentOnCommandLine(KVTx_corex::string_view flag_name);

}  // namespace KVTx_base

// Records the arguments unless recorded already, and parses the flags among them, ending the
// process on help requests, failures and (unless IgnoreUndefinedCommandLineFlags was called)
// unknown flags.
//   remove_flags: *argv and *argc are left describing the positional arguments only, the
//     program path first; returns 1.
//   otherwise: the program path stays first, the flag arguments follow in their order, then the
//     positional ones; returns the index of the first positional argument.
uint32_t ParseCommandLineFlags(int* argc, char*** argv, bool remove_flags);
// The same, but help requests are not acted on.
uint32_t ParseCommandLineNonHelpFlags(int* argc, char*** argv, bool remove_flags);
// From now on unknown flags are ignored by the two calls above and by ReadFlagsFromString.
void IgnoreUndefinedCommandLineFlags();

namespace KVTx_base {
namespace command_line_internal {

// Whether IgnoreUndefinedCommandLineFlags was called.
bool IgnoreUndefinedFlags();

}  // namespace command_line_internal
}  // namespace KVTx_base
