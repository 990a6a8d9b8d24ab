#pragma once

// Setting flags from flag-file text, the older way. Each line is a flag ("--name=value",
// "--name" for a bool, "--noname"), a comment ("#..."), or a line of program names: the flag
// lines after such a line apply only when one of its blank-separated words is this program's
// path or base name. Flag lines before any program-names line apply to every program.
//
// Setting --flagfile reads the named files the same way, --fromenv and --tryfromenv take
// FLAGS_<name> from the environment.
//
// Bad input: unknown names, unparsable values, files that name themselves (directly or through
// others) and environment lists that name themselves are reported as errors; they never crash.
// A flag file that cannot be read ends the process with the system's reason and status 1.

#include "corelib/flags/commandlineflag.h"
#include "corelib/flags/internal/flag_file.h"
#include "corelib/strings/string_view.h"

#include <map>
#include <string>
#include <vector>

// Sets the flags the text names, as one transaction: when any value is refused, every flag is
// put back (and with `errors_are_fatal` the process exits with status 1); the errors, then
// "NOTE: command line flags are disabled in this build", go to standard error. A help request
// left by an earlier parse ends the process. `program_name` is not used.
bool ReadFlagsFromString(const std::string& flagfilecontents, const char* program_name,
                         bool errors_are_fatal);

namespace KVTx_base {
namespace command_line_internal {

class CommandLineFlagParser {
 public:
  explicit CommandLineFlagParser(KVTx_corex::flags_internal::ValueSource source)
      : value_source_(source) {}

  // Applies the flag lines of `text`, read from `source_name`; returns the "<name> set to
  // <value>\n" lines of the flags it set.
  std::string ProcessOptionsFromString(KVTx_corex::string_view text, const char* source_name);

  // Sets one flag; a refused value becomes an error entry and the result is empty.
  std::string ProcessSingleOption(KVTx_corex::CommandLineFlag& flag, KVTx_corex::string_view value);

  // Error texts by flag name, each starting "ERROR: ".
  std::map<std::string, std::string>& error_flags() { return error_flags_; }
  // Names that --fromenv or --tryfromenv gave but no flag has.
  const std::map<std::string, std::string>& undefined_names() const { return undefined_names_; }

 private:
  std::string ProcessFlagfile(const std::vector<std::string>& paths);
  std::string ProcessFromenv(const std::vector<std::string>& names, bool errors_are_fatal);

  const KVTx_corex::flags_internal::ValueSource value_source_;
  std::map<std::string, std::string> error_flags_;
  std::map<std::string, std::string> undefined_names_;
  // The flag files whose text is being applied, outermost first.
  std::vector<KVTx_corex::flags_internal::FlagFileId> files_being_read_;
};

}  // namespace command_line_internal
}  // namespace KVTx_base
