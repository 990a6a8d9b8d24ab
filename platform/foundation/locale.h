#pragma once

// Locales: a language with an optional country, named by identifiers such as "en_US" or
// "pt_BR". The current locale and the user's preferred languages come from the process
// environment (LC_ALL, LC_MESSAGES, LANG; LANGUAGE for the preference order) unless the host
// sets them; "C", "POSIX" and an empty environment read as "en_US".
//
// Thread safety: every function may be called from any thread.

#include "platform/foundation/object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class Locale final : public Object {
  struct Private {};

 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<Locale> currentLocale();
  // Accepts POSIX names too: "de_DE.UTF-8@euro" is "de_DE", "en-GB" is "en_GB".
  static std::shared_ptr<Locale> localeWithIdentifier(std::string_view identifier);
  // Languages in order of preference as language tags ("en-US", "fr").
  static std::vector<std::string> preferredLanguages();

  // What the host chooses; an empty value returns to the environment.
  static void setCurrentLocaleIdentifier(std::string identifier);
  static void setPreferredLanguages(std::vector<std::string> languages);

  Locale(Private, std::string identifier);

  const std::string& localeIdentifier() const { return identifier_; }
  // "en" of "en_US".
  std::string languageCode() const;
  // "US" of "en_US"; null without a country.
  std::optional<std::string> countryCode() const;

  bool isEqual(const Object* other) const override;
  size_t hash() const override;
  std::string description() const override { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace platform::foundation
