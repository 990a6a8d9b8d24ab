#pragma once

// Bundles: a directory of resources with a description of itself.
//
//   <bundle>/Info.strings               the info dictionary ("BundleIdentifier" = "...";)
//   <bundle>/<subdir>/<name>.<type>     resources
//   <bundle>/<lang>.lproj/...           localized resources and "<table>.strings" tables
//
// Localized look-ups try the bundle's preferred localizations (the best match of the user's
// preferred languages, see Locale) before the bundle's root.
//
// Resource names come from callers that may pass on outside input: a name, type,
// subdirectory or localization that is absolute or has a ".." component finds nothing, so a
// look-up never leaves the bundle's directory. Strings files are read as strings_file.h
// says; a damaged one is reported to the system log and reads as empty.
//
// Thread safety: every member may be called from any thread. Strings tables are read on
// first use and kept. The bundle's localizations are listed once per set of preferred
// languages: look-ups keep using that choice until the user's languages change (a ".lproj"
// directory added meanwhile counts from the next change on; `localizations()` always lists).

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform/foundation/strings_file.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Info dictionary key of the bundle's identifier.
inline constexpr char kBundleIdentifierKey[] = "BundleIdentifier";
// Info dictionary key of the localization to use when none matches the user's languages.
inline constexpr char kBundleDevelopmentRegionKey[] = "DevelopmentRegion";

class Bundle final : public Object {
  struct Private {};

 public:
  using Path = std::filesystem::path;

  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  // The program's own bundle: the directory set with setMainBundlePath, or else the directory
  // of the executable. Made on first use and kept.
  static std::shared_ptr<Bundle> mainBundle();
  // Takes effect for the next mainBundle() call.
  static void setMainBundlePath(Path path);
  // Null when `path` is not a directory.
  static std::shared_ptr<Bundle> bundleWithPath(const Path& path);

  Bundle(Private, Path path);

  const Path& bundlePath() const { return path_; }
  const StringsTable& infoDictionary() const { return info_; }
  std::optional<std::string> objectForInfoDictionaryKey(std::string_view key) const;
  std::optional<std::string> bundleIdentifier() const {
    return objectForInfoDictionaryKey(kBundleIdentifierKey);
  }

  // An existing resource file. `type` may be empty (the name is the whole file name);
  // with a `localization` only that ".lproj" directory is searched.
  std::optional<Path> pathForResource(std::string_view name, std::string_view type,
                                      std::string_view subdirectory = {}) const;
  std::optional<Path> pathForResource(std::string_view name, std::string_view type,
                                      std::string_view subdirectory,
                                      std::string_view localization) const;

  // The languages of the ".lproj" directories, sorted.
  std::vector<std::string> localizations() const;
  // The localizations to use, best first: the first of the user's preferred languages that
  // the bundle has (exactly, else by language alone), else the development region, else
  // "en", else the first localization. Empty for a bundle without localizations. The
  // directory is listed again only when the user's languages differ from the last call's.
  std::vector<std::string> preferredLocalizations() const;

  // The localized string for `key` from "<table>.strings" ("Localizable" when `table` is
  // empty); when the key is missing, `value` unless it is empty, else the key itself.
  std::string localizedStringForKey(std::string_view key, std::string_view value,
                                    std::string_view table) const;
  // The same look-up with no fallback: absent when no localization's table has the key.
  std::optional<std::string> localizedStringIfPresent(std::string_view key,
                                                      std::string_view table) const;

  std::string description() const override;

 private:
  const StringsTable& table(const std::string& localization, std::string_view table) const;

  const Path path_;
  StringsTable info_;
  mutable Mutex mutex_;
  // Keyed by "<localization>/<table>"; entries are never removed, so references stay valid.
  mutable std::map<std::string, StringsTable, std::less<>> tables_ GUARDED_BY(mutex_);
  // The languages the cached answer was chosen for, and the answer.
  mutable std::optional<std::vector<std::string>> preferredFor_ GUARDED_BY(mutex_);
  mutable std::vector<std::string> preferred_ GUARDED_BY(mutex_);
};

}  // namespace platform::foundation
