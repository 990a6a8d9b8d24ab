#pragma once

// How flags are described to a user: which source files count as the program's own for the
// help lists, how the version text is made and how a flag's defining file name is shown. The
// configuration is process-wide; an empty member stands for the default member.

#include "corelib/strings/string_view.h"

#include <functional>
#include <string>

namespace KVTx_corex {

struct FlagsUsageConfig {
  // Selects the source files whose flags the short help lists.
  std::function<bool(string_view)> helpshort_filter;
  // Selects the source files whose flags the plain help lists.
  std::function<bool(string_view)> help_filter;
  // Selects the source files whose flags the package help lists.
  std::function<bool(string_view)> helppackage_filter;
  // The text printed for a version request.
  std::function<std::string()> version_text;
  // The file name shown for a flag.
  std::function<std::string(string_view)> filename_normalizer;
};

// Installs `config`, its empty members replaced by the defaults. Each call replaces all five
// members.
void SetFlagsUsageConfig(FlagsUsageConfig config);

namespace flags_internal {

// The installed configuration, or the default one.
FlagsUsageConfig GetUsageConfig();

// Writes "ERROR: " + message and a line feed to standard error. When `is_fatal` it then calls
// KVTx_CorexInternalReportFatalUsageError; it never ends the process itself.
void ReportUsageError(string_view message, bool is_fatal);

// The defaults. A file counts as the program's own when its base name is the short program
// name followed by ".", "-main." or "_main.".
bool ContainsHelpshortFlags(string_view filename);
bool ContainsHelppackageFlags(string_view filename);
std::string VersionString();
// The name without its leading slashes and backslashes.
std::string NormalizeFilename(string_view filename);

}  // namespace flags_internal
}  // namespace KVTx_corex

// Called for fatal usage errors; the default does nothing. A stronger definition in the final
// link replaces it.
extern "C" void KVTx_CorexInternalReportFatalUsageError(KVTx_corex::string_view message);
