#pragma once

// The older flag layer: plain global variables registered as flags by name, queried and set by
// name. A registered variable becomes a flag like any other (the registry, savers, help and the
// command-line parser of corelib/flags treat it alike); the layer reads and writes the
// caller's two variables, the current and the default value, under a lock of its own per flag.
//
//   int32_t FLAGS_tiles = 8, FLAGS_tiles_default = 8;
//   FlagRegisterer tiles_registerer("tiles", "int32", "Tiles to keep", __FILE__, &FLAGS_tiles,
//                                   &FLAGS_tiles_default);
//   SetCommandLineOption("tiles", "12");  // "tiles set to 12\n"
//
// Value types, by the type name given at registration: "bool", "int32" (int), "int64"
// (long long), "uint64" (unsigned long long), "double" and "string" (std::string); a qualified
// name counts by its last part ("std::string"). Any other type name registers a flag whose
// value can never be set.
//
// Nothing in the kit registers such a flag, so in the kit every query by name finds nothing.
//
// Threads: every function may be called from any thread. Code that assigns a registered
// variable directly does so without the lock; the layer notices such a change the next time it
// compares the variable with its default.
//
// Bad input: a value text that does not parse, or that a validator refuses, leaves the flag
// unchanged and is reported.

#include "corelib/base/source_location.h"
#include "corelib/flags/commandlineflag.h"
#include "corelib/strings/string_view.h"

#include <string>
#include <vector>

// What the layer tells about one flag.
struct CommandLineFlagInfo {
  std::string name;
  std::string type;  // the layer's type name; left as it was for other flags
  std::string description;
  std::string current_value;
  std::string default_value;
  std::string filename;
  bool has_validator_fn = false;
  bool is_default = true;  // never modified
  // The current variable of a flag of this layer; null for other flags.
  const void* flag_ptr = nullptr;
};

// Registers the variables: `current_storage` holds the value, `defvalue_storage` the default,
// both of the type `type` names. All texts must live as long as the process; a null help
// counts as empty.
class FlagRegisterer {
 public:
  FlagRegisterer(const char* name, const char* type, const char* help, const char* filename,
                 void* current_storage, void* defvalue_storage);
};

// Attaches a validator to the flag whose current variable is at `flag`; every later value must
// pass it. False when no flag has that variable, or when it has another validator already.
// A null validator removes the present one.
bool RegisterFlagValidator(
    const bool* flag, bool (*validate_fn)(const char*, bool),
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
bool RegisterFlagValidator(
    const int* flag, bool (*validate_fn)(const char*, int),
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
bool RegisterFlagValidator(
    const long long* flag, bool (*validate_fn)(const char*, long long),
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
bool RegisterFlagValidator(
    const unsigned long long* flag, bool (*validate_fn)(const char*, unsigned long long),
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
bool RegisterFlagValidator(
    const double* flag, bool (*validate_fn)(const char*, double),
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());
bool RegisterFlagValidator(
    const std::string* flag, bool (*validate_fn)(const char*, const std::string&),
    KVTx_corex::SourceLocation location = KVTx_corex::SourceLocation::current());

// The current value's text; false for a null output and for a missing or retired flag.
bool GetCommandLineOption(const char* name, std::string* output);

// Sets the flag as `mode` says. Returns "<name> set to <new value>\n", or "" for a missing or
// retired flag, and "" after printing "ERROR: " and the reason when the value is refused.
std::string KVTx_SetCommandLineOptionWithMode(const char* name, const char* value,
                                              KVTx_corex::flags_internal::FlagSettingMode mode);
std::string SetCommandLineOption(const char* name, const char* value);

// False for a null output and for a missing or retired flag.
bool GetCommandLineFlagInfo(const char* name, CommandLineFlagInfo* output);
// Fatal when the flag cannot be described.
CommandLineFlagInfo GetCommandLineFlagInfoOrDie(const char* name);
void FillCommandLineFlagInfo(KVTx_corex::CommandLineFlag* flag, CommandLineFlagInfo* output);

// Every registered flag that is not retired, by file name and then by name.
void GetAllFlags(std::vector<CommandLineFlagInfo>* output);
// "--<name>=<value>\n" for each flag of GetAllFlags.
std::string CommandlineFlagsIntoString();

namespace KVTx_base {

// False for flags of this layer.
bool IsCorexFlag(const KVTx_corex::CommandLineFlag& flag);
bool FlagHasValidatorFn(const KVTx_corex::CommandLineFlag& flag);
// Whether the value would be accepted; false for a missing flag, true for a retired one.
bool IsValidFlagValue(KVTx_corex::string_view name, KVTx_corex::string_view value);

}  // namespace KVTx_base
