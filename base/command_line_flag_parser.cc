/*
 * Applies flag text line by line and collects refused values as errors instead of stopping at the
 * first. A line goes from ProcessOptionsFromString to ProcessSingleOption, which, after setting a
 * flag that names files or environment variables, follows that list and so may come back to either
 * method. One parser object carries the error map and the stack of open flag files through this
 * recursion. ReadFlagsFromString wraps the whole run in a FlagSaver, forgives the undefined names
 * it is told to, and keeps the new values only if no error text remains.
 */
#include "base/command_line_flag_parser.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "corelib/base/fast_type_id.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/flag_saver.h"
#include "corelib/flags/flags_help.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/flags/usage.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/str_split.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace KVTx_base {
namespace command_line_internal {
namespace {

namespace fi = KVTx_corex::flags_internal;
using KVTx_corex::StrCat;
using KVTx_corex::string_view;

constexpr char kDisabledNote[] = "NOTE: command line flags are disabled in this build\n";

// Level 0 reports also reach the status hook.
void ReportError(int level, string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Standard error gets the whole text, the hook at most its first 255 bytes.
  if (level == 0) KVTx_Orbano3CorexInternalLog::StatusMessageHook(text.substr(0, 255));
  std::fflush(stderr);
}

__attribute__((format(printf, 1, 2))) void ReportErrorF(const char* format, ...) {
  char buffer[255];
  va_list args;
  va_start(args, format);
  // Text beyond 254 characters is cut off, and the buffer is terminated either way.
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  ReportError(1, buffer);
}

bool IsBoolFlag(const KVTx_corex::CommandLineFlag& flag) {
  return flag.KVTx_TypeId() == KVTx_corex::base_internal::FastTypeId<bool>();
}

bool NamesThisProgram(string_view line) {
  const string_view path = GetArgv0();
  const string_view base_name = ProgramInvocationShortName();
  for (const string_view word : KVTx_corex::StrSplit(line, ' ')) {
    // Words are compared whole: for /bin/tool, both "tool" and "/bin/tool" match, but
    // "/usr/bin/tool" does not.
    if (word == path || word == base_name) return true;
  }
  return false;
}

}  // namespace

std::string CommandLineFlagParser::ProcessOptionsFromString(string_view text,
                                                            const char* source_name) {
  std::string report;
  bool flags_are_relevant = true;
  // Successive program-name lines form one group. The first line of a group switches the flags
  // off, and any line in it can switch them on again, so a later line naming other programs does
  // not undo a match.
  bool in_program_names = false;
  for (const string_view raw_line : KVTx_corex::StrSplit(text, '\n')) {
    const string_view line = KVTx_corex::StripLeadingAsciiWhitespace(raw_line);
    // Skipped before in_program_names is touched, so a blank or comment line does not split a
    // group of names.
    if (line.empty() || line[0] == '#') continue;

    if (line[0] != '-') {
      // A line of program names: flags that follow apply when it names this program.
      if (!in_program_names) flags_are_relevant = false;
      in_program_names = true;
      if (!flags_are_relevant && NamesThisProgram(line)) flags_are_relevant = true;
      continue;
    }

    in_program_names = false;
    if (!flags_are_relevant) continue;
    string_view spec = line.substr(1);
    // One dash or two mean the same: -x=1 and --x=1 both leave x=1.
    if (spec.starts_with('-')) spec.remove_prefix(1);
    const size_t equals = spec.find('=');
    // Without an equals sign, equals is npos and substr takes the whole spec as the name.
    const string_view name = spec.substr(0, equals);
    KVTx_corex::CommandLineFlag* flag = KVTx_corex::FindCommandLineFlag(name);
    if (flag != nullptr) {
      if (equals != string_view::npos) {
        report += ProcessSingleOption(*flag, spec.substr(equals + 1));
      } else if (IsBoolFlag(*flag)) {
        report += ProcessSingleOption(*flag, "1");
      }
      continue;
    }
    // Tried only after the full name was not found, so a flag whose own name begins with "no"
    // wins. For --noy the name "noy" is unknown, "y" is a bool, and it is set to "0".
    if (name.starts_with("no")) {
      flag = KVTx_corex::FindCommandLineFlag(name.substr(2));
      if (flag != nullptr && IsBoolFlag(*flag)) {
        report += ProcessSingleOption(*flag, "0");
        continue;
      }
    }
    // The name is a view into the line with no terminator of its own, so %s needs this copy.
    const std::string written(name);
    // Only printed, not entered in error_flags_, so an unknown name in the text does not make
    // ReadFlagsFromString fail.
    ReportErrorF("ERROR: flag '%s' specified in %s does not exist\n", written.c_str(), source_name);
  }
  return report;
}

std::string CommandLineFlagParser::ProcessSingleOption(KVTx_corex::CommandLineFlag& flag,
                                                       string_view value) {
  std::string error;
  if (!flag.ParseFrom(value, fi::kSetValue, value_source_, error)) {
    // A retired flag has reported its own access.
    if (!flag.IsRetired()) error_flags_[std::string(flag.Name())] = StrCat("ERROR: ", error);
    return "";
  }
  std::string report = StrCat(flag.Name(), " set to ", flag.CurrentValue(), "\n");
  // The lists are followed only after the flag has taken its value, since they are read back from
  // the flag itself.
  if (flag.Name() == "flagfile") {
    report += ProcessFlagfile(FLAGS_flagfile.Get());
  } else if (flag.Name() == "fromenv") {
    report += ProcessFromenv(FLAGS_fromenv.Get(), true);
  } else if (flag.Name() == "tryfromenv") {
    report += ProcessFromenv(FLAGS_tryfromenv.Get(), false);
  }
  return report;
}

std::string CommandLineFlagParser::ProcessFlagfile(const std::vector<std::string>& paths) {
  std::string report;
  for (const std::string& path : paths) {
    std::string contents;
    fi::FlagFileId id;
    switch (fi::ReadFlagFile(path, &contents, &id)) {
    case fi::FlagFileStatus::kOk:
      break;
    case fi::FlagFileStatus::kTooLarge:
      // Being too large is this reader's own verdict rather than a failed system call, so errno is
      // set by hand for perror to have a reason to print.
      errno = EFBIG;
      [[fallthrough]];
    case fi::FlagFileStatus::kCannotOpen:
    case fi::FlagFileStatus::kReadError:
      std::perror(path.c_str());
      std::exit(1);
    }
    // Compared by id rather than by path, so another spelling such as dir/./self is still
    // recognised. Only files now being applied are on the stack; one listed twice in a row is
    // simply read twice.
    if (std::find(files_being_read_.begin(), files_being_read_.end(), id) !=
        files_being_read_.end()) {
      // Applying it again would never end.
      error_flags_["flagfile"] = StrCat("ERROR: Flagfile ", path, " is already being read\n");
      continue;
    }
    files_being_read_.push_back(id);
    // The nested call starts with fresh section state: flags at the top of the included file apply
    // whatever section came before in the including one.
    report += ProcessOptionsFromString(contents, path.c_str());
    files_being_read_.pop_back();
  }
  return report;
}

std::string CommandLineFlagParser::ProcessFromenv(const std::vector<std::string>& names,
                                                  bool errors_are_fatal) {
  std::string report;
  for (const std::string& name : names) {
    KVTx_corex::CommandLineFlag* flag = KVTx_corex::FindCommandLineFlag(name);
    if (flag == nullptr) {
      error_flags_[name] =
          StrCat("ERROR: Unknown command line flag '", name, "' (via --fromenv or --tryfromenv)\n");
      // Marks the error as one about an unknown name, which is the kind ReadFlagsFromString may
      // forgive.
      undefined_names_[name] = "";
      continue;
    }
    if (name == "fromenv" || name == "tryfromenv") {
      // Its variable would name the list again, and again.
      error_flags_[name] = StrCat("ERROR: infinite recursion on environment flag '", name, "'\n");
      continue;
    }
    const std::string env_name = StrCat("FLAGS_", name);
    const char* value = std::getenv(env_name.c_str());
    if (value == nullptr) {
      // This is the whole difference between the two flags: --fromenv demands the variable,
      // --tryfromenv passes over a missing one.
      if (errors_are_fatal) {
        error_flags_[name] = StrCat("ERROR: ", env_name, " not found in environment\n");
      }
      continue;
    }
    if (string_view(value) == "fromenv" || string_view(value) == "tryfromenv") {
      error_flags_[name] = StrCat("ERROR: infinite recursion on environment flag '", value, "'\n");
      continue;
    }
    if (!flag->IsRetired()) report += ProcessSingleOption(*flag, value);
  }
  return report;
}

}  // namespace command_line_internal
}  // namespace KVTx_base

bool ReadFlagsFromString(const std::string& flagfilecontents, const char*, bool errors_are_fatal) {
  namespace fi = KVTx_corex::flags_internal;
  // Must be created before the text is applied. Unless Ignore is called, its destructor puts the
  // flags back when the function returns.
  KVTx_corex::FlagSaver saver;
  KVTx_base::command_line_internal::CommandLineFlagParser parser(fi::kFromProgram);
  parser.ProcessOptionsFromString(flagfilecontents, "user-provided string");
  // Runs before the errors are looked at, so a pending help request ends the process even when the
  // text was bad.
  fi::MaybeExit(fi::HandleUsageFlags(std::cout, KVTx_corex::ProgramUsageMessage()));

  std::map<std::string, std::string>& errors = parser.error_flags();
  // Empties the error text but leaves the entry; an empty text adds nothing to the report below,
  // and that report decides the result.
  const auto forgive = [&](const std::string& name) {
    if (const auto it = errors.find(name); it != errors.end()) it->second.clear();
  };
  // Read after the text was applied, so an undefok list set by that text counts too. The "no" form
  // covers a name that was listed with its negating prefix.
  for (const std::string& name : FLAGS_undefok.Get()) {
    if (parser.undefined_names().contains(name)) forgive(name);
    if (parser.undefined_names().contains("no" + name)) forgive("no" + name);
  }
  // Forgives unknown names only; a refused value for an existing flag still fails the call.
  if (KVTx_base::command_line_internal::IgnoreUndefinedFlags()) {
    for (const auto& [name, unused] : parser.undefined_names()) forgive(name);
  }

  std::string report;
  for (const auto& [name, error] : errors) report += error;
  if (report.empty()) {
    saver.Ignore();
    return true;
  }
  report += KVTx_base::command_line_internal::kDisabledNote;
  KVTx_base::command_line_internal::ReportError(0, report);
  if (errors_are_fatal) std::exit(1);
  return false;
}
