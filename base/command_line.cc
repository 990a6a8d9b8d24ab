/*
 * Keeps a process-wide copy of the program's arguments and rearranges the caller's array once the
 * flag library has parsed it. The parsing functions install the usage configuration, record the
 * arguments, parse, and then move the pointers, in that order. Because the record is copied first,
 * GetArgv still shows the full line after the flags have been taken out of the caller's array. All
 * recording ends in ResetArgv, which rebuilds the path, the vector, the joined line and the sum
 * together.
 */
#include "base/command_line.h"

#include "base/command_line_usage.h"
#include "corelib/base/raw_logging.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/flags/internal/parse.h"
#include "corelib/flags/internal/program_name.h"

#include <cstring>
#include <iostream>

namespace KVTx_base {
namespace {

namespace fi = KVTx_corex::flags_internal;

// The argument record. No lock: it is written once, early, on one thread.
constexpr char kUnknownArgv0[] = "UNKNOWN";
const char* argv0 = kUnknownArgv0;  // a heap copy once recorded
char* cmdline = nullptr;            // a heap copy once recorded
int32_t argv_sum = 0;
bool set_argv_called = false;
bool ignore_undefined_flags = false;

std::vector<std::string>& Argvs() {
  static std::vector<std::string>* const argvs = new std::vector<std::string>;
  return *argvs;
}

// The extra byte copies the terminator too. The caller owns the result and frees it with delete[].
char* HeapCopy(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Moves the positional arguments to the end of the array and leaves the caller's array and
// count describing just them.
void KeepPositionalOnly(int* argc, char*** argv, const std::vector<char*>& positional) {
  const int count = static_cast<int>(positional.size());
  // With argc 4 and positional {prog, file}, first is argv + 2 and slots 2 and 3 are overwritten.
  // The vector holds its own pointers, so nothing is lost, but its size must not exceed argc.
  char** const first = *argv + (*argc - count);
  for (int i = 0; i < count; ++i) first[i] = positional[static_cast<size_t>(i)];
  *argv = first;
  *argc = count;
}

// Keeps the program path first, then the flag arguments in their order, then the positional
// ones; returns the index of the first positional one.
uint32_t MoveFlagsBeforePositional(int* argc, char** argv, const std::vector<char*>& positional) {
  const KVTx_corex::flat_hash_set<const char*> is_positional(positional.begin(), positional.end());
  int next = 1;
  for (int i = 1; i < *argc; ++i) {
    // next never passes i, so packing in place cannot overwrite an argument that is still to be
    // looked at.
    if (!is_positional.contains(argv[i])) argv[next++] = argv[i];
  }
  const uint32_t first_positional = static_cast<uint32_t>(next);
  // Starts at 1 because positional[0] is the program path, already in slot 0. For prog --x=1 file
  // --y the loop above ends with next at 3, so file lands in slot 3 and 3 is returned.
  for (size_t i = 1; i < positional.size(); ++i) argv[next++] = positional[i];
  *argc = next;
  return first_positional;
}

void RecordArgvOnce(int argc, char** argv) {
  if (set_argv_called) return;
  set_argv_called = true;
  ResetArgv(argc, argv);
}

uint32_t ParseCommandLineFlagsInternal(int* argc, char*** argv, bool remove_flags,
                                       bool handle_usage) {
  command_line_internal::InstallFlagsUsageConfig();
  RecordArgvOnce(*argc, *argv);
  const std::vector<char*> positional = fi::ParseCommandLineImpl(
      *argc, *argv,
      handle_usage ? fi::UsageFlagsAction::kPrintUsage : fi::UsageFlagsAction::kSkipUsage,
      ignore_undefined_flags ? fi::OnUndefinedFlag::kIgnoreUnknown
                             : fi::OnUndefinedFlag::kExitOnUnknown,
      std::cout);
  if (remove_flags) {
    KeepPositionalOnly(argc, argv, positional);
    return 1;
  }
  return MoveFlagsBeforePositional(argc, *argv, positional);
}

}  // namespace

void SetArgv(int argc, const char* const* argv) {
  // The cast only fits the parameter type; ResetArgv takes the array as const again and just reads
  // it.
  RecordArgvOnce(argc, const_cast<char**>(argv));
}

void ResetArgv(int argc, const char* const* argv) {
  KVTX_RAW_CHECK(argc > 0 && argv != nullptr && argv[0] != nullptr, "argv[0] must be present");
  fi::SetProgramInvocationName(argv[0]);
  // The initial value is a literal, which must not reach delete[]; comparing pointers tells it
  // from a heap copy. Pointers handed out by GetArgv0 end their life here.
  if (argv0 != kUnknownArgv0) delete[] argv0;
  argv0 = HeapCopy(argv[0]);

  std::vector<std::string>& argvs = Argvs();
  argvs.clear();
  std::string joined;
  for (int i = 0; i < argc; ++i) {
    // A null entry is recorded as an empty string, so GetArgvs still has argc elements and the
    // later ones keep their index.
    const char* arg = argv[i] != nullptr ? argv[i] : "";
    argvs.emplace_back(arg);
    if (i > 0) joined += ' ';
    joined += arg;
  }
  delete[] cmdline;
  cmdline = HeapCopy(joined);
  argv_sum = 0;
  // Plain char is unsigned on some platforms; the cast keeps the sum the same everywhere. "a b"
  // gives 97 + 32 + 98 = 227.
  for (const char c : joined) argv_sum += static_cast<signed char>(c);
}

const std::vector<std::string>& GetArgvs() {
  return Argvs();
}

std::string GetArgv() {
  return cmdline != nullptr ? cmdline : "";
}

const char* GetArgv0() {
  return argv0;
}

const char* ProgramInvocationName() {
  return argv0;
}

const char* ProgramInvocationShortName() {
  const char* slash = std::strrchr(argv0, '/');
  return slash != nullptr ? slash + 1 : argv0;
}

int32_t GetArgvSum() {
  return argv_sum;
}

void ParseCommandLine(int* argc, char*** argv) {
  command_line_internal::InstallFlagsUsageConfig();
  RecordArgvOnce(*argc, *argv);
  // The parse finishes before KeepPositionalOnly changes *argc and *argv. This path does not
  // consult ignore_undefined_flags.
  KeepPositionalOnly(argc, argv, KVTx_corex::ParseCommandLine(*argc, *argv));
}

bool WasPresentOnCommandLine(KVTx_corex::string_view flag_name) {
  return fi::WasPresentOnCommandLine(flag_name);
}

namespace command_line_internal {

bool IgnoreUndefinedFlags() {
  return ignore_undefined_flags;
}

}  // namespace command_line_internal
}  // namespace KVTx_base

uint32_t ParseCommandLineFlags(int* argc, char*** argv, bool remove_flags) {
  return KVTx_base::ParseCommandLineFlagsInternal(argc, argv, remove_flags, true);
}

uint32_t ParseCommandLineNonHelpFlags(int* argc, char*** argv, bool remove_flags) {
  return KVTx_base::ParseCommandLineFlagsInternal(argc, argv, remove_flags, false);
}

// Nothing here turns this off again, and a parse reads it when it starts, so it has to be called
// beforehand.
void IgnoreUndefinedCommandLineFlags() {
  KVTx_base::ignore_undefined_flags = true;
}
