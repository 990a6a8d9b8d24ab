#include "corelib/flags/usage_config.h"

#include "corelib/base/thread_annotations.h"
#include "corelib/flags/internal/program_name.h"
#include "corelib/synchronization/mutex.h"

#include <cstdio>

extern "C" KVTX_ATTRIBUTE_WEAK void
KVTx_CorexInternalReportFatalUsageError(KVTx_corex::string_view) {}

namespace KVTx_corex {
namespace flags_internal {
namespace {

constinit Mutex custom_usage_config_mu;

Mutex* CustomUsageConfigMutex() LOCK_RETURNED(custom_usage_config_mu) {
  return &custom_usage_config_mu;
}

// Created on first use and never freed.
FlagsUsageConfig* custom_usage_config GUARDED_BY(custom_usage_config_mu) = nullptr;

string_view BaseName(string_view filename) {
  const size_t slash = filename.find_last_of("/\\");
  return slash == string_view::npos ? filename : filename.substr(slash + 1);
}

FlagsUsageConfig DefaultConfig() {
  FlagsUsageConfig config;
  config.helpshort_filter = &ContainsHelpshortFlags;
  config.help_filter = &ContainsHelppackageFlags;
  config.helppackage_filter = &ContainsHelppackageFlags;
  config.version_text = &VersionString;
  config.filename_normalizer = &NormalizeFilename;
  return config;
}

}  // namespace

bool ContainsHelpshortFlags(string_view filename) {
  const std::string program = ShortProgramInvocationName();
  string_view suffix = BaseName(filename);
  if (!suffix.starts_with(program)) return false;
  suffix.remove_prefix(program.size());
  if (suffix.starts_with(".")) return true;
  return suffix.size() >= 6 && (suffix.starts_with("-main.") || suffix.starts_with("_main."));
}

bool ContainsHelppackageFlags(string_view filename) {
  return ContainsHelpshortFlags(filename);
}

std::string VersionString() {
  return ShortProgramInvocationName() + "\n";
}

std::string NormalizeFilename(string_view filename) {
  const size_t start = filename.find_first_not_of("/\\");
  if (start == string_view::npos) return std::string();
  return std::string(filename.substr(start));
}

FlagsUsageConfig GetUsageConfig() {
  MutexLock lock(CustomUsageConfigMutex());
  return custom_usage_config != nullptr ? *custom_usage_config : DefaultConfig();
}

void ReportUsageError(string_view message, bool is_fatal) {
  std::fprintf(stderr, "ERROR: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  if (is_fatal) KVTx_CorexInternalReportFatalUsageError(message);
}

}  // namespace flags_internal

void SetFlagsUsageConfig(FlagsUsageConfig config) {
  const FlagsUsageConfig defaults = flags_internal::DefaultConfig();
  if (!config.helpshort_filter) config.helpshort_filter = defaults.helpshort_filter;
  if (!config.help_filter) config.help_filter = defaults.help_filter;
  if (!config.helppackage_filter) config.helppackage_filter = defaults.helppackage_filter;
  if (!config.version_text) config.version_text = defaults.version_text;
  if (!config.filename_normalizer) config.filename_normalizer = defaults.filename_normalizer;

  MutexLock lock(flags_internal::CustomUsageConfigMutex());
  if (flags_internal::custom_usage_config == nullptr) {
    flags_internal::custom_usage_config = new FlagsUsageConfig(std::move(config));
  } else {
    *flags_internal::custom_usage_config = std::move(config);
  }
}

}  // namespace KVTx_corex
