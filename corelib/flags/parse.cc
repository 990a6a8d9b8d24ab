/*
 * Parses a command line into the registered flags and sorts out the rest: positional arguments,
 * unknown names and requests for help. Arguments wait on a stack of lists with the program's own
 * at the bottom. Setting flagfile, fromenv or tryfromenv only leaves a mark through a callback;
 * before the next argument the loop reads what was named and pushes it as new lists, which are
 * used up first. Bad arguments are reported and the parse goes on, failing at its end. The flags
 * that were set stay recorded for later questions. Where both mutexes are needed,
 * specified_flags_guard is taken first.
 */
#include "corelib/flags/parse.h"

#include "corelib/base/fast_type_id.h"
#include "corelib/base/log_severity.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/internal/flag_file.h"
#include "corelib/flags/internal/flag_log.h"
#include "corelib/flags/internal/parse.h"
#include "corelib/flags/internal/program_name.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/flags/usage.h"
#include "corelib/flags/usage_config.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/internal/damerau_levenshtein_distance.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/str_split.h"
#include "corelib/synchronization/mutex.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <tuple>
#include <utility>

namespace KVTx_corex {
namespace flags_internal {
namespace {

constexpr char kParseSourceFile[] = "third_party/corex/flags/parse";

// Set by the generator flags' update callbacks, cleared by the parser once it has read what
// they name.
constinit Mutex processing_checks_guard;
// A mark means that the flag holds names not yet read. The callback runs on whichever thread sets
// the flag, hence the mutex.
bool flagfile_needs_processing GUARDED_BY(processing_checks_guard) = false;
bool fromenv_needs_processing GUARDED_BY(processing_checks_guard) = false;
bool tryfromenv_needs_processing GUARDED_BY(processing_checks_guard) = false;

Mutex* ProcessingChecksMutex() LOCK_RETURNED(processing_checks_guard) {
  return &processing_checks_guard;
}

// The flags the last parse set, sorted by name at its end; created by the first parse.
constinit Mutex specified_flags_guard;
// Null means that no parse has begun, which WasPresentOnCommandLine treats as fatal. The vector is
// never deleted, so it can still be searched while the program shuts down.
std::vector<const CommandLineFlag*>* specified_flags GUARDED_BY(specified_flags_guard) = nullptr;

Mutex* SpecifiedFlagsMutex() LOCK_RETURNED(specified_flags_guard) {
  return &specified_flags_guard;
}

void MarkForProcessing(bool* needs_processing, int line, const char* repeated_message)
    EXCLUSIVE_LOCKS_REQUIRED(processing_checks_guard) {
  // A mark still standing means that the earlier value was replaced before it was read. Only the
  // latest value will be read, so the names given before are lost unless it repeats them.
  if (*needs_processing) FlagLog(LogSeverity::kWarning, kParseSourceFile, line, repeated_message);
  *needs_processing = true;
}

void OnFlagfileUpdate() {
  // An empty list names nothing to read, so it leaves no mark. The flag is read before the mutex
  // is taken.
  if (FLAGS_flagfile.Get().empty()) return;
  MutexLock lock(ProcessingChecksMutex());
  MarkForProcessing(&flagfile_needs_processing, 121, "flagfile set twice before it is handled");
}

void OnFromenvUpdate() {
  // ResetGeneratorFlags sets this flag to an empty list, which must not ask for another read.
  if (FLAGS_fromenv.Get().empty()) return;
  MutexLock lock(ProcessingChecksMutex());
  MarkForProcessing(&fromenv_needs_processing, 137, "fromenv set twice before it is handled.");
}

void OnTryfromenvUpdate() {
  if (FLAGS_tryfromenv.Get().empty()) return;
  MutexLock lock(ProcessingChecksMutex());
  MarkForProcessing(&tryfromenv_needs_processing, 154,
                    "tryfromenv set twice before it is handled.");
}

// When the program loads; each callback runs once at once and finds its flag empty.
const bool kGeneratorCallbacksInstalled = [] {
  FLAGS_flagfile.impl().SetCallback(&OnFlagfileUpdate);
  FLAGS_fromenv.impl().SetCallback(&OnFromenvUpdate);
  FLAGS_tryfromenv.impl().SetCallback(&OnTryfromenvUpdate);
  return true;
}();

// Arguments still to be parsed: the program's own, or those read from a flag file or the
// environment. The first element is the program name or an empty stand-in for it.
class ArgsList {
 public:
  // The empty element stands where argv[0] would, because the parse loop pops one element before
  // it looks at a list.
  ArgsList() { args_.emplace_back(); }
  ArgsList(int argc, char* argv[]) {
    args_.reserve(static_cast<size_t>(argc));
    // A null entry becomes an empty string instead of being skipped, so that FrontIndex stays a
    // valid index into argv.
    for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] != nullptr ? argv[i] : "");
  }

  // Counts the front element too, so 1 means that nothing follows the argument in hand. Front may
  // be called only while this is above 0.
  size_t Size() const { return args_.size() - next_arg_; }
  size_t FrontIndex() const { return next_arg_; }
  string_view Front() const { return args_[next_arg_]; }
  void PopFront() { ++next_arg_; }
  void Append(std::string arg) { args_.push_back(std::move(arg)); }

  // The flag file the arguments came from, if any.
  const std::optional<FlagFileId>& file() const { return file_; }
  void set_file(FlagFileId id) { file_ = id; }

 private:
  std::vector<std::string> args_;
  size_t next_arg_ = 0;
  // Lists made from argv or the environment have no id and so never match in the check for files
  // already being read.
  std::optional<FlagFileId> file_;
};

// Reads one flag file's arguments and pushes them. Only files whose arguments are being parsed
// count as being read: those on the stack below `first_new_list`.
bool ReadFlagfile(const std::string& file_name, std::vector<ArgsList>& input_args,
                  size_t first_new_list) {
  std::string contents;
  FlagFileId id;
  switch (ReadFlagFile(file_name, &contents, &id)) {
  case FlagFileStatus::kOk:
    break;
  case FlagFileStatus::kCannotOpen:
  case FlagFileStatus::kReadError:
    ReportUsageError(StrCat("Can't open flagfile ", file_name), true);
    return false;
  case FlagFileStatus::kTooLarge:
    ReportUsageError(
        StrCat("Flagfile ", file_name, " is larger than ", kMaxFlagFileBytes, " bytes"), true);
    return false;
  }
  // If file a names b and b names a, the list of a is still on the stack while b is parsed, even
  // if b was named on its last line, so the second reading of a is refused. "--flagfile=a,a" is
  // allowed, because lists pushed by the same call lie at or above first_new_list.
  for (size_t i = 0; i < first_new_list; ++i) {
    if (input_args[i].file() == id) {
      // Reading it again would never end.
      ReportUsageError(StrCat("Flagfile ", file_name, " is already being read"), true);
      return false;
    }
  }

  ArgsList list;
  list.set_file(id);
  bool success = true;
  // A whole line is one argument: trailing spaces stay part of the value, and "--name value" is
  // looked up as a flag called "name value".
  for (const string_view line : StrSplit(contents, '\n')) {
    const string_view stripped = StripLeadingAsciiWhitespace(line);
    if (stripped.empty() || stripped[0] == '#') continue;
    if (stripped == "--") {
      ReportUsageError("Flagfile can't contain position arguments or --", true);
      success = false;
      break;
    }
    if (stripped[0] == '-') {
      list.Append(std::string(stripped));
      continue;
    }
    // Reading goes on after a bad line, so one run reports the later ones as well.
    ReportUsageError(StrCat("Unexpected line in the flagfile ", file_name, ": ", line), true);
    success = false;
  }
  // One bad line drops the whole file, so none of its flags is set.
  if (success) input_args.push_back(std::move(list));
  return success;
}

// The first file's arguments end on top of the stack, so they are parsed first.
bool ReadFlagfiles(const std::vector<std::string>& file_names, std::vector<ArgsList>& input_args) {
  const size_t first_new_list = input_args.size();
  bool success = true;
  for (auto it = file_names.rbegin(); it != file_names.rend(); ++it) {
    // The &= calls ReadFlagfile even after a failure, so the errors of the remaining files are
    // reported too. With files a and b, b is pushed first and parsed last, so it has the last word
    // on a flag that both set.
    success &= ReadFlagfile(*it, input_args, first_new_list);
  }
  return success;
}

bool ReadFlagsFromEnv(const std::vector<std::string>& flag_names, std::vector<ArgsList>& input_args,
                      bool fail_on_absent_in_env) {
  ArgsList list;
  bool success = true;
  for (const std::string& name : flag_names) {
    // These two flags hold lists of environment names themselves and could name each other without
    // end. A flagfile variable is let through, since ReadFlagfile has its own check for cycles.
    if (name == "fromenv" || name == "tryfromenv") {
      ReportUsageError(StrCat("Infinite recursion on flag ", name), true);
      success = false;
      continue;
    }
    const std::string env_name = StrCat("FLAGS_", name);
    const char* value = std::getenv(env_name.c_str());
    if (value == nullptr) {
      if (fail_on_absent_in_env) {
        ReportUsageError(StrCat(env_name, " not found in environment"), true);
        success = false;
      }
      continue;
    }
    // The value is joined with "=" even when it is empty. FLAGS_port=80 becomes "--port=80", and
    // an empty variable becomes "--port=", an explicit empty value that never reaches for the next
    // argument.
    list.Append(StrCat("--", name, "=", value));
  }
  if (success) input_args.push_back(std::move(list));
  return success;
}

// Reads what the generator flags named since the last look. `flagfile_value` collects the
// flag files named on the command line itself.
bool HandleGeneratorFlags(std::vector<ArgsList>& input_args,
                          std::vector<std::string>& flagfile_value) {
  bool success = true;
  // Arguments are only collected under this lock, not parsed. Setting a generator flag here would
  // run its callback, which takes the same mutex.
  MutexLock lock(ProcessingChecksMutex());
  if (flagfile_needs_processing) {
    const std::vector<std::string> flagfiles = FLAGS_flagfile.Get();
    // One list on the stack means that the argv list is on top. That holds even when flagfile was
    // the last argument, because the loop pops a used-up list only after this call.
    if (input_args.size() == 1) {
      flagfile_value.insert(flagfile_value.end(), flagfiles.begin(), flagfiles.end());
    }
    success &= ReadFlagfiles(flagfiles, input_args);
    // Cleared after a failed read as well; a mark left standing would have the same files read
    // again on every turn of the parse loop.
    flagfile_needs_processing = false;
  }
  if (fromenv_needs_processing) {
    success &= ReadFlagsFromEnv(FLAGS_fromenv.Get(), input_args, true);
    fromenv_needs_processing = false;
  }
  if (tryfromenv_needs_processing) {
    // Pushed last and so parsed first when several marks stand at once.
    success &= ReadFlagsFromEnv(FLAGS_tryfromenv.Get(), input_args, false);
    tryfromenv_needs_processing = false;
  }
  return success;
}

// Leaves flagfile holding every file the command line named, and the environment lists empty.
void ResetGeneratorFlags(const std::vector<std::string>& flagfile_value) {
  if (!flagfile_value.empty()) {
    // Set runs OnFlagfileUpdate, which takes the mutex and marks the flag. The lock therefore
    // comes after Set, and the mark is cleared again; otherwise the next parse would read these
    // files once more.
    FLAGS_flagfile.Set(flagfile_value);
    MutexLock lock(ProcessingChecksMutex());
    flagfile_needs_processing = false;
  }
  if (!FLAGS_fromenv.Get().empty()) FLAGS_fromenv.Set({});
  if (!FLAGS_tryfromenv.Get().empty()) FLAGS_tryfromenv.Set({});
  MutexLock lock(ProcessingChecksMutex());
  fromenv_needs_processing = false;
  tryfromenv_needs_processing = false;
}

struct NameAndValue {
  // Both views point into the argument's text and are valid only as long as that string lives.
  string_view name;
  string_view value;
  bool is_empty_value;  // "name=" with nothing after the sign
};

// `arg` without its first dash.
NameAndValue SplitNameAndValue(string_view arg) {
  if (arg.starts_with('-')) arg.remove_prefix(1);
  // Only the first sign splits: "--name=x=y" gives the value "x=y". The callers cut off one dash
  // and the line above a second, so "-name" and "--name" mean the same.
  const size_t equals = arg.find('=');
  if (equals == string_view::npos) return {arg, string_view(), false};
  const string_view value = arg.substr(equals + 1);
  return {arg.substr(0, equals), value, value.empty()};
}

// The flag and whether it was named in the negative form.
std::pair<CommandLineFlag*, bool> LocateFlag(string_view name) {
  CommandLineFlag* flag = FindCommandLineFlag(name);
  // The exact name is tried first, so a flag called "notify" is found as itself and not as the
  // negative of "tify".
  if (flag == nullptr && name.starts_with("no")) {
    flag = FindCommandLineFlag(name.substr(2));
    return {flag, flag != nullptr};
  }
  return {flag, false};
}

bool IsBoolFlag(const CommandLineFlag& flag) {
  return flag.KVTx_TypeId() == base_internal::FastTypeId<bool>();
}

bool IsStringFlag(const CommandLineFlag& flag) {
  return flag.KVTx_TypeId() == base_internal::FastTypeId<std::string>();
}

// The value to parse into `flag`, possibly taken from the next argument of `list`. A value
// that is an error is reported, and the value is then empty.
std::pair<bool, std::string> DeduceFlagValue(const CommandLineFlag& flag, string_view value,
                                             bool is_negative, bool is_empty_value,
                                             ArgsList& list) {
  if (IsBoolFlag(flag)) {
    // A bool flag never takes the next argument: "--verbose false" sets it to true and leaves
    // "false" to be handled as a positional argument.
    if (value.empty()) {
      if (is_empty_value) {
        ReportUsageError(
            StrCat("Missing the value after assignment for the boolean flag '", flag.Name(), "'"),
            true);
        return {false, ""};
      }
      // "--verbose" gives "1" and "--noverbose" gives "0", both of which the bool parser accepts.
      return {true, is_negative ? "0" : "1"};
    }
    if (is_negative) {
      ReportUsageError(StrCat("Negative form with assignment is not valid for the boolean flag '",
                              flag.Name(), "'"),
                       true);
      return {false, ""};
    }
    return {true, std::string(value)};
  }
  if (is_negative) {
    ReportUsageError(StrCat("Negative form is not valid for the flag '", flag.Name(), "'"), true);
    return {false, ""};
  }
  // is_empty_value keeps "--name=" apart from "--name": the first stands for an empty value, the
  // second goes on to the next argument.
  if (!value.empty() || is_empty_value) return {true, std::string(value)};

  // The front is still the flag itself, so a value needs a second element. It must come from the
  // same list: the last line of a flag file cannot borrow a word from argv.
  if (list.Size() <= 1) {
    ReportUsageError(StrCat("Missing the value for the flag '", flag.Name(), "'"), true);
    return {false, ""};
  }
  list.PopFront();
  const std::string next(list.Front());
  // This only warns, and the value is taken all the same. "--name --other" warns if other is a
  // registered flag, "--name --" warns in any case, and "--name -5" passes quietly unless a flag
  // is called "5".
  if (IsStringFlag(flag) && next.starts_with('-')) {
    const NameAndValue looks_like = SplitNameAndValue(string_view(next).substr(1));
    if (looks_like.name.empty() || FindCommandLineFlag(looks_like.name) != nullptr) {
      FlagLog(
          LogSeverity::kWarning, kParseSourceFile, 614,
          StrCat("Did you really mean to set flag '", flag.Name(), "' to the value '", next, "'?"));
    }
  }
  return {true, next};
}

// The registered flags, visited outside the registry's lock: what runs on them may be the
// program's own code.
std::vector<CommandLineFlag*> RegisteredFlags() {
  std::vector<CommandLineFlag*> flags;
  ForEachFlag([&flags](CommandLineFlag& flag) { flags.push_back(&flag); });
  return flags;
}

bool ValidateDefaultValuesOfUnspecifiedFlags() {
  bool all_valid = true;
  for (const CommandLineFlag* flag : RegisteredFlags()) {
    // The loop goes on after a failure, so all flags with a bad default are named in one run.
    if (flag->ValidateDefaultValue()) continue;
    ReportUsageError(StrCat("Flag ", flag->Name(),
                            " must be set on the commandline (default value fails validation)"),
                     true);
    all_valid = false;
  }
  return all_valid;
}

bool Contains(const std::vector<std::string>& names, string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class BestHints {
 public:
  static constexpr size_t kMaxHints = 100;

  // Starting one above max_distance lets a hint at exactly max_distance count as an improvement in
  // AddHint.
  explicit BestHints(uint8_t max_distance) : best_distance_(max_distance + 1) {}

  bool Full() const { return hints_.size() >= kMaxHints; }
  uint8_t best_distance() const { return best_distance_; }

  void AddHint(string_view hint, uint8_t distance) {
    // Once 100 hints are held nothing more is taken, not even a closer one.
    if (Full()) return;
    if (distance == best_distance_) {
      hints_.emplace_back(hint);
    } else if (distance < best_distance_) {
      // Holding hints at distance 2, the list grows with another 2, ignores a 3, and is thrown
      // away and started afresh by a 1. All hints held are thus equally close.
      best_distance_ = distance;
      hints_.assign(1, std::string(hint));
    }
  }

  std::vector<std::string> Take() { return std::move(hints_); }

 private:
  uint8_t best_distance_;
  std::vector<std::string> hints_;
};

}  // namespace

HelpMode ParseCorexFlagsOnlyImpl(int argc, char* argv[], std::vector<char*>& positional_args,
                                 std::vector<UnrecognizedFlag>& unrecognized_flags,
                                 UsageFlagsAction usage_flag_action) {
  if (argc < 1) {
    FlagLog(LogSeverity::kFatal, kParseSourceFile, 788, "Check argc > 0 failed: Missing argv[0]");
  }
  FinalizeRegistry();

  std::vector<ArgsList> input_args;
  input_args.emplace_back(argc, argv);
  if (ProgramInvocationName() == "UNKNOWN") SetProgramInvocationName(input_args[0].Front());
  // The list begins with the program name, like argv itself. It holds the caller's own pointers
  // and no copies, so argv must outlive it.
  positional_args.push_back(argv[0]);

  std::vector<std::string> flagfile_value;
  bool success = true;
  {
    // Held until the list is sorted, so a call to WasPresentOnCommandLine on another thread waits
    // and never searches a half-built list.
    MutexLock lock(SpecifiedFlagsMutex());
    if (specified_flags == nullptr) {
      specified_flags = new std::vector<const CommandLineFlag*>;
    } else {
      // Each parse starts afresh: flags set only by an earlier one no longer count as present.
      specified_flags->clear();
    }

    bool end_of_flags = false;
    while (!input_args.empty()) {
      // This must come before curr_list is bound, since pushing lists can move the vector's
      // elements. It also comes before the check for a used-up list, so files named by the very
      // last argument are still read.
      success &= HandleGeneratorFlags(input_args, flagfile_value);

      ArgsList& curr_list = input_args.back();
      // Every list starts with a program name, so the first pop skips it.
      curr_list.PopFront();
      // On later turns the pop above has dropped the argument just handled. When the top list is
      // used up, the one beneath goes on after the argument that brought it in.
      if (curr_list.Size() == 0) {
        input_args.pop_back();
        continue;
      }
      const std::string arg(curr_list.Front());
      const bool arg_from_argv = input_args.size() == 1;

      if (!arg.starts_with('-') || arg == "-") {
        if (arg_from_argv) {
          // FrontIndex leads back to the caller's own pointer; the list holds only a copy of the
          // text.
          positional_args.push_back(argv[curr_list.FrontIndex()]);
        } else {
          // Flag files and the environment carry flags only; a stray word fails the parse
          // like any other bad argument.
          ReportUsageError("Flagfile cannot contain positional argument", true);
          success = false;
        }
        continue;
      }

      const NameAndValue split = SplitNameAndValue(string_view(arg).substr(1));
      if (split.name.empty()) {
        if (arg_from_argv) {
          // Steps past the "--" itself, so the copying after the loop starts with the argument
          // that follows it.
          curr_list.PopFront();
          end_of_flags = true;
          break;
        }
        ReportUsageError("Flagfile cannot contain positional argument", true);
        success = false;
        continue;
      }

      const auto [flag, is_negative] = LocateFlag(split.name);
      if (flag == nullptr) {
        // Usage names get here only when no registered flag has claimed them.
        if (DeduceUsageFlags(split.name, split.value)) continue;
        // The name is kept as written, with any "no" in front. The next word is not taken as its
        // value, since the flag's type is unknown: in "--bogus 5" the 5 is handled as a positional
        // argument.
        unrecognized_flags.emplace_back(arg_from_argv ? UnrecognizedFlag::kArgvSource
                                                      : UnrecognizedFlag::kFlagfileSource,
                                        std::string(split.name));
        continue;
      }

      const auto [value_success, value] =
          DeduceFlagValue(*flag, split.value, is_negative, split.is_empty_value, curr_list);
      success &= value_success;

      std::string error;
      if (flag->ParseFrom(value, kSetValue, kFromCommandLine, error)) {
        // A flag given twice is entered twice, which the search in WasPresentOnCommandLine can
        // bear.
        specified_flags->push_back(flag);
      } else if (!flag->IsRetired()) {
        // A retired flag has reported its own access.
        ReportUsageError(error, true);
        success = false;
      }
    }

    const bool defaults_valid = ValidateDefaultValuesOfUnspecifiedFlags();
    ResetGeneratorFlags(flagfile_value);

    if (end_of_flags) {
      // Only a "--" leaves the argv list on the stack. Without one the loop ran until the stack
      // was empty, and back() would have no element to return.
      for (size_t i = input_args.back().FrontIndex(); i < static_cast<size_t>(argc); ++i) {
        positional_args.push_back(argv[i]);
      }
    }

    specified_flags->shrink_to_fit();
    // WasPresentOnCommandLine does a binary search by name and relies on this order.
    std::sort(
        specified_flags->begin(), specified_flags->end(),
        [](const CommandLineFlag* a, const CommandLineFlag* b) { return a->Name() < b->Name(); });

    // Read after the loop, so that an undefok at the end of the command line or in a flag file
    // also covers names met before it. With undefok=foo, both "--foo" and "--nofoo" are dropped.
    const std::vector<std::string> undefok = FLAGS_undefok.Get();
    std::erase_if(unrecognized_flags, [&undefok](const UnrecognizedFlag& unknown) {
      const string_view name = unknown.flag_name;
      return Contains(undefok, name) ||
             (name.starts_with("no") && Contains(undefok, name.substr(2)));
    });

    // Asked again after the generator flags were reset; a failing flag is reported twice.
    const bool defaults_still_valid = ValidateDefaultValuesOfUnspecifiedFlags();
    success &= defaults_valid && defaults_still_valid;
  }

  if (!success) {
    ReportUsageError("NOTE: command line flags are disabled in this build", true);
    // A failed parse returns this whatever usage_flag_action says.
    return HelpMode::kHelpAll;
  }
  return usage_flag_action == UsageFlagsAction::kPrintUsage
             ? HandleUsageFlags(std::cout, ProgramUsageMessage())
             : HelpMode::kNoHelp;
}

std::vector<char*> ParseCommandLineImpl(int argc, char* argv[], UsageFlagsAction usage_flag_action,
                                        OnUndefinedFlag on_undef_flag, std::ostream& help_output) {
  std::vector<char*> positional_args;
  std::vector<UnrecognizedFlag> unrecognized_flags;
  const HelpMode help_mode =
      ParseCorexFlagsOnlyImpl(argc, argv, positional_args, unrecognized_flags, usage_flag_action);

  if (on_undef_flag != OnUndefinedFlag::kIgnoreUnknown) {
    const bool exit_on_unknown = on_undef_flag == OnUndefinedFlag::kExitOnUnknown;
    ReportUnrecognizedFlags(unrecognized_flags, exit_on_unknown);
    // Unknown names inside flag files are tolerated: files are often shared between programs.
    const bool unknown_in_argv = std::any_of(
        unrecognized_flags.begin(), unrecognized_flags.end(),
        [](const UnrecognizedFlag& f) { return f.source == UnrecognizedFlag::kArgvSource; });
    // This ends the process with status 1 before MaybeExit sees the help mode, so an unknown flag
    // on the command line takes precedence over a request for help.
    if (exit_on_unknown && unknown_in_argv) {
      HandleUsageFlags(help_output, ProgramUsageMessage());
      std::exit(1);
    }
  }
  MaybeExit(help_mode);
  return positional_args;
}

void ReportUnrecognizedFlags(const std::vector<UnrecognizedFlag>& unrecognized_flags,
                             bool report_as_fatal_error) {
  for (const UnrecognizedFlag& unknown : unrecognized_flags) {
    // Only names typed on the command line get suggestions; those from flag files or the
    // environment get the plain message.
    if (unknown.source == UnrecognizedFlag::kArgvSource) {
      const std::vector<std::string> hints = GetMisspellingHints(unknown.flag_name);
      if (!hints.empty()) {
        std::string joined;
        for (const std::string& hint : hints) {
          if (!joined.empty()) joined += ", ";
          joined += hint;
        }
        ReportUsageError(StrCat("Unknown command line flag '", unknown.flag_name,
                                "'. Did you mean: ", joined, " ?"),
                         report_as_fatal_error);
        continue;
      }
    }
    ReportUsageError(StrCat("Unknown command line flag '", unknown.flag_name, "'"),
                     report_as_fatal_error);
  }
}

// True also for a flag set from a flag file or the environment, since the parse records them all
// alike. The name must be the registered one: after "--noverbose", ask for "verbose".
bool WasPresentOnCommandLine(string_view flag_name) {
  ReaderMutexLock lock(SpecifiedFlagsMutex());
  if (specified_flags == nullptr) {
    FlagLog(LogSeverity::kFatal, kParseSourceFile, 673,
            "Check specified_flags != nullptr failed: ParseCommandLine is not invoked yet");
  }
  const auto it = std::lower_bound(
      specified_flags->begin(), specified_flags->end(), flag_name,
      [](const CommandLineFlag* flag, string_view name) { return flag->Name() < name; });
  // lower_bound stops at the first name not less than the one sought, which may be a different
  // flag, so the name is compared again.
  return it != specified_flags->end() && (*it)->Name() == flag_name;
}

std::vector<std::string> GetMisspellingHints(string_view flag) {
  // Short names allow fewer changes: 1 letter gives 0 + 1 = 1, 2 letters give 2, and from 4
  // letters on the limit is 3.
  const uint8_t max_cutoff = static_cast<uint8_t>(std::min<size_t>(flag.size() / 2 + 1, 3));
  BestHints best_hints(max_cutoff);
  // The cap is read anew on each call, so it shrinks as closer hints are found and later
  // comparisons can stop sooner.
  const auto distance_to = [&](string_view candidate) {
    return strings_internal::CappedDamerauLevenshteinDistance(flag, candidate,
                                                              best_hints.best_distance());
  };
  for (const CommandLineFlag* registered : RegisteredFlags()) {
    if (best_hints.Full()) break;
    best_hints.AddHint(registered->Name(), distance_to(registered->Name()));
    if (IsBoolFlag(*registered)) {
      // Bool flags also answer to their negative form, so a mistyped "--noverbos" can lead to
      // "noverbose".
      const std::string negated = StrCat("no", registered->Name());
      best_hints.AddHint(negated, distance_to(negated));
    }
  }
  for (const std::string& undefok : FLAGS_undefok.Get()) {
    if (best_hints.Full()) break;
    // The distance is measured on the bare name; the suffix is only for the reader.
    best_hints.AddHint(StrCat(undefok, " (undefok)"), distance_to(undefok));
  }
  return best_hints.Take();
}

}  // namespace flags_internal

std::vector<char*> ParseCommandLine(int argc, char* argv[]) {
  return flags_internal::ParseCommandLineImpl(
      argc, argv, flags_internal::UsageFlagsAction::kPrintUsage,
      flags_internal::OnUndefinedFlag::kExitOnUnknown, std::cout);
}

void ParseCorexFlagsOnly(int argc, char* argv[], std::vector<char*>& positional_args,
                         std::vector<UnrecognizedFlag>& unrecognized_flags) {
  // Unknown flags are left in unrecognized_flags for the caller to judge, but a failed parse or a
  // request for help can still end the process here.
  flags_internal::MaybeExit(
      flags_internal::ParseCorexFlagsOnlyImpl(argc, argv, positional_args, unrecognized_flags,
                                              flags_internal::UsageFlagsAction::kPrintUsage));
}

void ReportUnrecognizedFlags(const std::vector<UnrecognizedFlag>& unrecognized_flags) {
  // Unknown flags are reported as fatal errors, for callers of ParseCorexFlagsOnly who decide to
  // accept none.
  flags_internal::ReportUnrecognizedFlags(unrecognized_flags, true);
}

}  // namespace KVTx_corex
