/*
 * Works out the current locale and preferred languages from values set by the host, falling back
 * to environment variables and then to "en_US". The set values live in one process-wide Settings
 * behind a mutex, and an empty value there means not set. Locale objects copy their identifier
 * when made, so a later setter call affects only later lookups. Identifiers use underscores, while
 * languages derived here use hyphens.
 */
#include "platform/foundation/locale.h"

#include <cstdlib>
#include <functional>
#include <mutex>

namespace platform::foundation {

constinit const ObjectClass Locale::kClass{"Locale", &Object::kClass};

namespace {

struct Settings {
  std::mutex mutex;
  std::string current;
  std::vector<std::string> languages;
};

Settings& TheSettings() {
  static Settings settings;
  return settings;
}

// "de_DE.UTF-8@euro" -> "de_DE"; "en-GB" -> "en_GB"; "C", "POSIX" and "" -> "".
std::string Normalise(std::string_view name) {
  // Cutting the suffix first lets "C.UTF-8" match "C" below.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return std::string();
  std::string out(name);
  for (char& c : out) {
    if (c == '-') c = '_';
  }
  return out;
}

std::string FromEnvironment() {
  // The first variable that is not empty decides, even when it normalises to nothing: LC_ALL=C
  // with LANG=de_DE gives "", and the caller then uses "en_US".
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') {
      return Normalise(value);
    }
  }
  return std::string();
}

std::string CurrentIdentifier() {
  Settings& settings = TheSettings();
  {
    std::lock_guard<std::mutex> lock(settings.mutex);
    // The returned copy is made before the lock is released.
    if (!settings.current.empty()) return settings.current;
  }
  std::string identifier = FromEnvironment();
  return identifier.empty() ? "en_US" : identifier;
}

}  // namespace

Locale::Locale(Private, std::string identifier) : identifier_(std::move(identifier)) {}

std::shared_ptr<Locale> Locale::currentLocale() {
  return std::make_shared<Locale>(Private{}, CurrentIdentifier());
}

std::shared_ptr<Locale> Locale::localeWithIdentifier(std::string_view identifier) {
  // No fallback applies here: "C" gives a locale with an empty identifier.
  return std::make_shared<Locale>(Private{}, Normalise(identifier));
}

// A list set by the host is returned exactly as given; only the fallbacks are normalised. The
// result has at least one entry.
std::vector<std::string> Locale::preferredLanguages() {
  Settings& settings = TheSettings();
  {
    std::lock_guard<std::mutex> lock(settings.mutex);
    if (!settings.languages.empty()) return settings.languages;
  }
  std::vector<std::string> languages;
  // LANGUAGE is a colon-separated preference list ("fr_CA:fr:en").
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr) {
    std::string_view rest(list);
    // "fr_CA:fr:en" gives "fr-CA", "fr", "en"; empty parts, as in "fr::en", are skipped.
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      std::string language = Normalise(rest.substr(0, colon));
      for (char& c : language) {
        if (c == '_') c = '-';
      }
      if (!language.empty()) languages.push_back(std::move(language));
      // Without the npos check, colon + 1 would wrap to 0 and the loop would never end.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  if (languages.empty()) {
    // This call locks the same non-recursive mutex, so the lock above must already be released.
    std::string language = CurrentIdentifier();
    for (char& c : language) {
      if (c == '_') c = '-';
    }
    languages.push_back(std::move(language));
  }
  return languages;
}

void Locale::setCurrentLocaleIdentifier(std::string identifier) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  // "" or "C" normalises to empty and so brings the environment back.
  settings.current = Normalise(identifier);
}

void Locale::setPreferredLanguages(std::vector<std::string> languages) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  settings.languages = std::move(languages);
}

std::string Locale::languageCode() const {
  // Without an underscore the whole identifier is the language.
  return identifier_.substr(0, identifier_.find('_'));
}

std::optional<std::string> Locale::countryCode() const {
  const size_t underscore = identifier_.find('_');
  if (underscore == std::string::npos) return std::nullopt;
  // "zh_Hant_TW": the country is the last upper-case component of two letters or three digits.
  std::string_view rest = std::string_view(identifier_).substr(underscore + 1);
  std::optional<std::string> country;
  // Later matches replace earlier ones: "Hant" is passed over, then "TW" is kept. "es_419" gives
  // "419".
  while (!rest.empty()) {
    const size_t next = rest.find('_');
    const std::string_view part = rest.substr(0, next);
    if ((part.size() == 2 && part[0] >= 'A' && part[0] <= 'Z') ||
        (part.size() == 3 && part[0] >= '0' && part[0] <= '9')) {
      country = std::string(part);
    }
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  return country;
}

bool Locale::isEqual(const Object* other) const {
  const auto* locale = dynamic_cast<const Locale*>(other);
  // The cast gives null for a null or a different class, so both compare unequal.
  return locale != nullptr && locale->identifier_ == identifier_;
}

size_t Locale::hash() const {
  // Uses the same field as isEqual, so equal locales hash alike.
  return std::hash<std::string>()(identifier_);
}

}  // namespace platform::foundation
