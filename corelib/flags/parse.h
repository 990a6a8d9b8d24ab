#pragma once

// Setting registered flags from a program's arguments.
//
// A flag argument is "--name=value", "--name value", "--name" (a bool flag set true) or
// "--noname" (a bool flag set false); one dash means the same as two. "--" ends the flags:
// every later argument is positional, as is a lone "-" and anything not starting with a dash.
// The generator flags read more arguments: --flagfile=a,b reads flag lines from files,
// --fromenv=x,y and --tryfromenv=x,y take FLAGS_x and FLAGS_y from the environment, and
// --undefok=x,y lets x and y be unknown.
//
// Bad arguments never crash the parse: each is reported as "ERROR: ..." on standard error,
// the parse goes on to the end, and a failed parse ends with
// "NOTE: command line flags are disabled in this build" and exit status 1. In the kit no flag
// is registered, so every flag argument is unknown.
//
// Threads: a parse runs on the calling thread; two parses serialise.

#include <string>
#include <vector>

namespace KVTx_corex {

// A flag argument that named no registered flag.
struct UnrecognizedFlag {
  enum Source { kArgvSource = 0, kFlagfileSource = 1 };

  UnrecognizedFlag(Source s, std::string name) : source(s), flag_name(std::move(name)) {}

  Source source;
  std::string flag_name;
};

// Parses the arguments, prints help and exits when they asked for it, exits with status 1
// when they named an unknown flag or failed, and returns the positional arguments, argv[0]
// first. argc must be at least 1.
std::vector<char*> ParseCommandLine(int argc, char* argv[]);

// Parses the arguments without judging unknown flags: those are handed back for the caller to
// report. Help requests and failures end the process as with ParseCommandLine.
void ParseCorexFlagsOnly(int argc, char* argv[], std::vector<char*>& positional_args,
                         std::vector<UnrecognizedFlag>& unrecognized_flags);

// "ERROR: Unknown command line flag '<name>'" for each, with "Did you mean: ..." hints for
// those from the arguments when close registered names exist.
void ReportUnrecognizedFlags(const std::vector<UnrecognizedFlag>& unrecognized_flags);

}  // namespace KVTx_corex
