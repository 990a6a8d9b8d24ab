#pragma once

// Describing the registered flags to a user: the usage requests a command line may carry
// (--help and its variants, --version, --only_check_args), the help mode they select, and the
// help text itself, as wrapped text or as an XML document, grouped by package and file.
//
// Text help of one flag starts at column 4, its continuation lines at column 6, and no line
// is longer than 80 characters unless a single word is. Stripped flags never appear, so in the
// kit, where no flag is registered, every listing says "No flags matched.".
//
// Threads: the help attributes are process-wide and guarded by their own lock; printing
// reads the registry and holds no lock while it writes.

#include "corelib/flags/commandlineflag.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace KVTx_corex {
namespace flags_internal {

enum class HelpMode : uint8_t {
  kNoHelp = 0,
  kHelpMain = 1,  // --help without a value
  kHelpShort = 2,
  kHelpAll = 3,
  kHelpPackage = 4,
  kHelpMatching = 5,
  kShowVersion = 6,
  kCheckArgsOnly = 7,
};

enum class HelpFormat : uint8_t {
  kText = 0,
  kXmlDocument = 1,
};

// The help attributes a parse collects. The match text reads as empty until set.
void SetFlagsHelpMode(HelpMode mode);
HelpMode GetFlagsHelpMode();
void SetFlagsHelpFormat(HelpFormat format);
HelpFormat GetFlagsHelpFormat();
void SetFlagsHelpMatchSubstr(string_view substr);
std::string GetFlagsHelpMatchSubstr();

// Recognises a usage request by its exact flag name, records what it asks for and returns
// true; any other name (including "helpx" or "Help") returns false and changes nothing.
bool DeduceUsageFlags(string_view name, string_view value);

// Prints what the current help mode asks for (nothing for kNoHelp and kCheckArgsOnly) and
// returns the mode.
HelpMode HandleUsageFlags(std::ostream& out, string_view program_usage_message);

// Returns for kNoHelp; otherwise exits the process: with status 0 for kShowVersion and
// kCheckArgsOnly, 1 for every other mode.
void MaybeExit(HelpMode mode);

// Selects flags by their (normalised) file name, or by the whole flag.
using FlagKindFilter = std::function<bool(string_view filename)>;
using FlagFilter = std::function<bool(const CommandLineFlag& flag)>;

// Help for the flags whose file name contains `filter` (every flag for an empty filter).
void FlagsHelp(std::ostream& out, string_view filter, HelpFormat format,
               string_view program_usage_message);
// Help for the flags whose file name the filter accepts; an empty filter accepts nothing.
void FlagsHelpImpl(std::ostream& out, const FlagKindFilter& filename_filter, HelpFormat format,
                   string_view program_usage_message);
// Help for the flags the filter accepts: a header, the flags by package, file and name, and a
// trailer; "No flags matched." when a filter was given and accepted none.
void FlagsHelpImpl(std::ostream& out, const FlagFilter& filter, HelpFormat format,
                   string_view program_usage_message);
// Help for one flag.
void FlagHelp(std::ostream& out, const CommandLineFlag& flag,
              HelpFormat format = HelpFormat::kText);

// "bool", "int32", "string" and the like for the built-in value types; the flag's own type
// name for any other.
std::string TypenameForHelp(const CommandLineFlag& flag);

}  // namespace flags_internal
}  // namespace KVTx_corex
