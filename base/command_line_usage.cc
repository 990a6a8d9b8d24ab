/*
 * Tells the flag library which files belong to this program and how to show them, and prints help
 * on request. InstallFlagsUsageConfig runs ahead of each parse in this layer and fills the gaps in
 * the kept configuration with the filters defined here. The help reports share ReportHelp, which
 * switches the library's global help mode on for a single report. The package filter works from a
 * list of directories that is built once and then kept.
 */
#include "base/command_line_usage.h"

#include "base/version_string.h"
#include "corelib/build/build_data.h"
#include "corelib/flags/flag_registry.h"
#include "corelib/flags/flags_help.h"
#include "corelib/flags/usage.h"

#include <iostream>
#include <vector>

namespace KVTx_base {
namespace {

namespace fi = KVTx_corex::flags_internal;

// Written during start-up on one thread, like the argument record.
KVTx_corex::FlagsUsageConfig& UserConfig() {
  // Never destroyed, so it can still be used while other static objects are being torn down.
  static KVTx_corex::FlagsUsageConfig* const config = new KVTx_corex::FlagsUsageConfig;
  return *config;
}

// The directory part of a path, separator included; empty without one.
KVTx_corex::string_view DirectoryOf(KVTx_corex::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == KVTx_corex::string_view::npos ? KVTx_corex::string_view()
                                                : path.substr(0, slash + 1);
}

std::vector<std::string> GetCandidatePackageDirs() {
  std::vector<std::string> dirs;
  const std::string_view target = KVTx_BuildData::TargetName();
  const size_t colon = target.find(':');
  if (target.starts_with("//") && colon != std::string_view::npos) {
    // A target such as //tiles:cache gives "tiles/": the leading slashes and everything from the
    // colon on are dropped.
    dirs.push_back(std::string(target.substr(2, colon - 2)) + "/");
  }
  std::vector<KVTx_corex::CommandLineFlag*> flags;
  fi::ForEachFlag([&flags](KVTx_corex::CommandLineFlag& flag) {
    if (!flag.IsRetired()) flags.push_back(&flag);
  });
  for (const KVTx_corex::CommandLineFlag* flag : flags) {
    const std::string filename = flag->Filename();
    // The short-help filter decides which files are the program's own; their directories then
    // widen the package.
    if (fi::ContainsHelpshortFlags(filename)) dirs.emplace_back(DirectoryOf(filename));
  }
  return dirs;
}

void ReportHelp(fi::HelpMode mode, KVTx_corex::string_view match, KVTx_corex::string_view usage) {
  fi::SetFlagsHelpMode(mode);
  if (mode == fi::HelpMode::kHelpMatching) fi::SetFlagsHelpMatchSubstr(match);
  fi::HandleUsageFlags(std::cout, usage.empty() ? KVTx_corex::ProgramUsageMessage() : usage);
  // The mode is global. Left on, it would look like a pending help request to the next
  // ReadFlagsFromString, which would end the process. Here the result of HandleUsageFlags is not
  // acted on, so the program carries on.
  fi::SetFlagsHelpMode(fi::HelpMode::kNoHelp);
}

}  // namespace

void SetCorexFlagsUsageConfig(KVTx_corex::FlagsUsageConfig config) {
  UserConfig() = std::move(config);
}

void ReportCommandLineHelp(KVTx_corex::string_view match, KVTx_corex::string_view usage) {
  ReportHelp(match.empty() ? fi::HelpMode::kHelpPackage : fi::HelpMode::kHelpMatching, match,
             usage);
}

void ReportCommandLineShortHelp(KVTx_corex::string_view usage) {
  ReportHelp(fi::HelpMode::kHelpShort, "", usage);
}

void ReportCommandLineFullHelp(KVTx_corex::string_view usage) {
  ReportHelp(fi::HelpMode::kHelpAll, "", usage);
}

void ReportCommandLineHelpMatch(KVTx_corex::string_view match, KVTx_corex::string_view usage) {
  // Stays in matching mode even for an empty match, unlike ReportCommandLineHelp, which then turns
  // to the package's flags.
  ReportHelp(fi::HelpMode::kHelpMatching, match, usage);
}

namespace command_line_internal {

void InstallFlagsUsageConfig() {
  // Works on a copy, so the kept configuration retains its empty members and can be installed
  // again at every parse.
  KVTx_corex::FlagsUsageConfig config = UserConfig();
  if (!config.helpshort_filter) config.helpshort_filter = &fi::ContainsHelpshortFlags;
  if (!config.help_filter) config.help_filter = &ContainsHelppackageFlags;
  if (!config.helppackage_filter) config.helppackage_filter = &ContainsHelppackageFlags;
  if (!config.version_text) config.version_text = &VersionString;
  if (!config.filename_normalizer) config.filename_normalizer = &CleanFileName;
  KVTx_corex::SetFlagsUsageConfig(std::move(config));
}

std::string CleanFileName(KVTx_corex::string_view path) {
  constexpr KVTx_corex::string_view kRootDir = "/orbano3/";
  // The search is for the last occurrence with both slashes, so /a/orbano3/b/orbano3/c.cc becomes
  // c.cc.
  const size_t root = path.rfind(kRootDir);
  if (root != KVTx_corex::string_view::npos) path.remove_prefix(root + kRootDir.size());
  const size_t start = path.find_first_not_of('/');
  return start == KVTx_corex::string_view::npos ? std::string() : std::string(path.substr(start));
}

bool ContainsHelppackageFlags(KVTx_corex::string_view filename) {
  // Initialising a function-local static is thread-safe, which matters because help may be
  // reported from any thread. Flags registered after the first call do not add directories.
  static const std::vector<std::string>* const kCandidatePackageDirs =
      new std::vector<std::string>(GetCandidatePackageDirs());
  const KVTx_corex::string_view directory = DirectoryOf(filename);
  for (const std::string& candidate : *kCandidatePackageDirs) {
    // A prefix match, so subdirectories count as well. The candidate's closing slash keeps
    // "tiles/" from matching "tiles2/".
    if (directory.starts_with(candidate)) return true;
  }
  return false;
}

}  // namespace command_line_internal
}  // namespace KVTx_base
