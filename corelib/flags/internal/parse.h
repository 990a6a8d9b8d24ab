#pragma once

// The parser's entry points for the layers built on it (the older command-line layer, help
// printing), and what the parser remembers about the last parse.

#include "corelib/flags/flags_help.h"
#include "corelib/flags/parse.h"
#include "corelib/strings/string_view.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace flags_internal {

enum class UsageFlagsAction { kPrintUsage = 0, kSkipUsage = 1 };
enum class OnUndefinedFlag { kIgnoreUnknown = 0, kReportUnknown = 1, kExitOnUnknown = 2 };

// Parses, then handles unknown flags as `on_undef_flag` says (kExitOnUnknown prints the
// requested help to `help_output` and exits with status 1 when an unknown flag came from the
// arguments), then ends the process when help or a failure asks for it. Returns the positional
// arguments, argv[0] first; they are argv's own pointers.
std::vector<char*> ParseCommandLineImpl(int argc, char* argv[], UsageFlagsAction usage_flag_action,
                                        OnUndefinedFlag on_undef_flag, std::ostream& help_output);

// The parse itself. Returns kHelpAll (which MaybeExit turns into exit status 1) when the parse
// failed; otherwise the requested help mode, after printing it to standard output when
// `usage_flag_action` is kPrintUsage, or kNoHelp.
HelpMode ParseCorexFlagsOnlyImpl(int argc, char* argv[], std::vector<char*>& positional_args,
                                 std::vector<UnrecognizedFlag>& unrecognized_flags,
                                 UsageFlagsAction usage_flag_action);

// Reports each unknown flag as a usage error; fatal-style when `report_as_fatal_error`.
void ReportUnrecognizedFlags(const std::vector<UnrecognizedFlag>& unrecognized_flags,
                             bool report_as_fatal_error);

// Whether the last parse set the named flag. Fatal before the first parse.
bool WasPresentOnCommandLine(string_view flag_name);

// Registered names (and "no" + the names of bool flags, and undefok entries marked
// " (undefok)") closest to `flag`, in registration-visit order; at most 100.
std::vector<std::string> GetMisspellingHints(string_view flag);

}  // namespace flags_internal
}  // namespace KVTx_corex
