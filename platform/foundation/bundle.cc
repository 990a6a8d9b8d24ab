/*
 * Finds resources and localized strings in a directory tree, with one replaceable main bundle for
 * the process. A string look-up chooses a localization from the user's languages, loads that
 * localization's table through the resource look-up, and falls back to the unlocalized table and
 * then to the caller's text. Names are checked before they become paths, so that they cannot climb
 * out of the bundle by their spelling. The chosen localization and the parsed tables are cached
 * under the bundle's mutex, but files and directories are read with it released, so two threads
 * may do the same load at once.
 */
#include "platform/foundation/bundle.h"

#include "platform/foundation/locale.h"
#include "platform/oslog/system_log.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace platform::foundation {

constinit const ObjectClass Bundle::kClass{"Bundle", &Object::kClass};

namespace {

// A function-local static is built on first use, so the main bundle can be asked for even while
// other files' globals are being initialized.
std::mutex& MainMutex() {
  static std::mutex mutex;
  return mutex;
}

struct MainState {
  std::optional<Bundle::Path> path;
  std::shared_ptr<Bundle> bundle;
};

MainState& Main() {
  static MainState state;
  return state;
}

Bundle::Path ExecutableDirectory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the current directory stands in for the executable's.
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

// A relative path that stays inside its base: no root, no "..".
bool StaysInside(std::string_view text) {
  // System calls end a path at the first NUL, so the file opened would differ from the text
  // checked here.
  if (text.find('\0') != std::string_view::npos) return false;
  const std::filesystem::path path(text);
  if (path.has_root_path()) return false;
  for (const auto& part : path) {
    // Whole components are compared: "a..b" passes, while "a/../b" is refused although it would
    // end up inside.
    if (part == "..") return false;
  }
  return true;
}

bool IsRegularFile(const Bundle::Path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void ReportDamaged(const std::optional<Error>& error, const Bundle::Path& path) {
  platform::oslog::Log(platform::oslog::Level::kError,
                       "bundle: " + path.native() + ": " +
                           (error ? error->localizedDescription() : std::string()));
}

}  // namespace

Bundle::Bundle(Private, Path path) : path_(std::move(path)) {
  const Path info = path_ / "Info.strings";
  // A bundle without this file is normal and simply has no info entries; a file that cannot be
  // parsed is logged and leaves them empty too.
  if (!IsRegularFile(info)) return;
  std::optional<Error> error;
  if (auto table = ReadStringsFile(info, &error)) {
    info_ = std::move(*table);
  } else {
    ReportDamaged(error, info);
  }
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  std::lock_guard<std::mutex> lock(MainMutex());
  MainState& main = Main();
  if (main.bundle == nullptr) {
    main.bundle =
        std::make_shared<Bundle>(Private{}, main.path ? *main.path : ExecutableDirectory());
  }
  return main.bundle;
}

void Bundle::setMainBundlePath(Path path) {
  std::lock_guard<std::mutex> lock(MainMutex());
  Main().path = std::move(path);
  // Makes the next mainBundle() build one for the new path. Callers that hold the old bundle keep
  // it alive and unchanged.
  Main().bundle = nullptr;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const Path& path) {
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return nullptr;
  return std::make_shared<Bundle>(Private{}, path);
}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  const auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<Bundle::Path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                    std::string_view subdirectory,
                                                    std::string_view localization) const {
  // A slash is refused in the type alone, since the type is glued to the name: "a" with type "d/b"
  // would reach into a directory "a.d".
  if (name.empty() || !StaysInside(name) || !StaysInside(type) || !StaysInside(subdirectory) ||
      !StaysInside(localization) || type.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string file(name);
  if (!type.empty()) file += "." + std::string(type);
  Path directory = path_;
  // For example "icon", "png", "art" and "de" give de.lproj/art/icon.png under the bundle's path.
  if (!localization.empty()) directory /= std::string(localization) + ".lproj";
  if (!subdirectory.empty()) directory /= subdirectory;
  Path candidate = directory / file;
  if (IsRegularFile(candidate)) return candidate;
  return std::nullopt;
}

std::optional<Bundle::Path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                    std::string_view subdirectory) const {
  for (const std::string& localization : preferredLocalizations()) {
    if (auto path = pathForResource(name, type, subdirectory, localization)) return path;
  }
  return pathForResource(name, type, subdirectory, "");
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    const Path& entry = it->path();
    if (entry.extension() == ".lproj" && it->is_directory(ec)) {
      out.push_back(entry.stem().native());
    }
  }
  // Directory order is unspecified; sorting keeps the last-resort choice of the first localization
  // the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The best of `available` for `languages` (see preferredLocalizations()).
std::vector<std::string> ChooseLocalizations(const std::vector<std::string>& available,
                                             std::vector<std::string> languages,
                                             const std::optional<std::string>& region) {
  if (available.empty()) return {};
  auto has = [&](const std::string& name) {
    return std::find(available.begin(), available.end(), name) != available.end();
  };
  for (std::string& language : languages) {
    std::replace(language.begin(), language.end(), '-', '_');
    if (has(language)) return {language};
    // "pt-BR" is tried as "pt_BR" and then as "pt". Both come before the user's next language, so
    // a base match for the first language beats an exact match for the second.
    const std::string base = language.substr(0, language.find('_'));
    if (has(base)) return {base};
  }
  if (region && has(*region)) return {*region};
  if (has("en")) return {"en"};
  return {available.front()};
}

}  // namespace

std::vector<std::string> Bundle::preferredLocalizations() const {
  std::vector<std::string> languages = Locale::preferredLanguages();
  {
    MutexLock lock(mutex_);
    // The cached choice counts only for the language list it was made from, so a changed
    // preference leads to a new choice.
    if (preferredFor_ == languages) return preferred_;
  }
  // Listed outside the lock: a directory read must not hold up look-ups of other threads.
  std::vector<std::string> preferred = ChooseLocalizations(
      localizations(), languages, objectForInfoDictionaryKey(kBundleDevelopmentRegionKey));
  MutexLock lock(mutex_);
  preferredFor_ = std::move(languages);
  preferred_ = preferred;
  return preferred;
}

// The returned reference is used after the mutex is released, so an entry must not be removed or
// replaced once it is in the cache.
const StringsTable& Bundle::table(const std::string& localization, std::string_view table) const {
  const std::string key = localization + "/" + std::string(table);
  {
    MutexLock lock(mutex_);
    if (auto it = tables_.find(key); it != tables_.end()) return it->second;
  }
  // Stays empty when the file is missing or damaged, and is cached like that, so later look-ups
  // neither read nor report the file again.
  StringsTable loaded;
  if (auto path = pathForResource(table, "strings", "", localization)) {
    std::optional<Error> error;
    if (auto parsed = ReadStringsFile(*path, &error)) {
      loaded = std::move(*parsed);
    } else {
      ReportDamaged(error, *path);
    }
  }
  MutexLock lock(mutex_);
  // If another thread stored this table meanwhile, its entry stays and this copy is dropped, which
  // keeps references already handed out valid.
  return tables_.try_emplace(key, std::move(loaded)).first->second;
}

std::optional<std::string> Bundle::localizedStringIfPresent(std::string_view key,
                                                            std::string_view table_name) const {
  if (table_name.empty()) table_name = "Localizable";
  // Refused before table(), which would otherwise cache an empty table for each bad name.
  if (!StaysInside(table_name)) return std::nullopt;
  for (const std::string& localization : preferredLocalizations()) {
    const StringsTable& strings = table(localization, table_name);
    if (auto it = strings.find(key); it != strings.end()) return it->second;
  }
  // Also reached when the localized table exists but lacks this key, so a partial translation
  // falls back key by key.
  const StringsTable& strings = table("", table_name);
  if (auto it = strings.find(key); it != strings.end()) return it->second;
  return std::nullopt;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table_name) const {
  if (std::optional<std::string> found = localizedStringIfPresent(key, table_name)) {
    return *std::move(found);
  }
  // An empty value counts as none given, and the key itself is then shown.
  return std::string(value.empty() ? key : value);
}

std::string Bundle::description() const {
  return "<Bundle: " + PointerString(this) + "> (" + path_.native() + ")";
}

}  // namespace platform::foundation
