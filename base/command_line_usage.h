#pragma once

// How the older command-line layer describes flags: its usage configuration (which files count
// as the program's own, the version text, how file names are shown) and its help reports.
//
// Threads: the configuration is meant to be set once, early, on one thread; the help reports
// may run on any thread.

#include "corelib/flags/usage_config.h"
#include "corelib/strings/string_view.h"

#include <string>

namespace KVTx_base {

// Keeps `config` for the next parse, which fills its empty members with this layer's
// defaults and installs it.
void SetCorexFlagsUsageConfig(KVTx_corex::FlagsUsageConfig config);

// Help on standard output. An empty usage text stands for the program's usage message.
// With a match text: the flags whose name, file or help contains it; without: the flags of the
// program's own packages.
void ReportCommandLineHelp(KVTx_corex::string_view match, KVTx_corex::string_view usage);
// The flags of the program's own files.
void ReportCommandLineShortHelp(KVTx_corex::string_view usage);
void ReportCommandLineFullHelp(KVTx_corex::string_view usage);
void ReportCommandLineHelpMatch(KVTx_corex::string_view match, KVTx_corex::string_view usage);

namespace command_line_internal {

// Installs the kept configuration, its empty members filled with the defaults below and the
// build description as the version text.
void InstallFlagsUsageConfig();

// The path after the last "/orbano3/", without leading slashes.
std::string CleanFileName(KVTx_corex::string_view path);

// Whether the file lies in a directory of the build target or of one of the program's own
// files (see corelib/flags: a file is the program's own when its base name is the program
// name followed by ".", "-main." or "_main."). The directories are collected once, at the
// first question.
bool ContainsHelppackageFlags(KVTx_corex::string_view filename);

}  // namespace command_line_internal
}  // namespace KVTx_base
