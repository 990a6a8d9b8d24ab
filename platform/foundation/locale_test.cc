#include "platform/foundation/locale.h"

#include <doctest/doctest.h>

namespace platform::foundation {
namespace {

TEST_CASE("locale identifiers split into language and country") {
  struct Case {
    const char* input;
    const char* identifier;
    const char* language;
    std::optional<std::string> country;
  };
  const Case cases[] = {
      {"en_US", "en_US", "en", "US"},    {"de_DE.UTF-8@euro", "de_DE", "de", "DE"},
      {"pt-BR", "pt_BR", "pt", "BR"},    {"zh_Hant_TW", "zh_Hant_TW", "zh", "TW"},
      {"es_419", "es_419", "es", "419"}, {"nb", "nb", "nb", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto locale = Locale::localeWithIdentifier(c.input);
    CAPTURE(c.input);
    CHECK(locale->localeIdentifier() == c.identifier);
    CHECK(locale->languageCode() == c.language);
    CHECK(locale->countryCode() == c.country);
  }
  Locale::setCurrentLocaleIdentifier("fr_CH");
  CHECK(Locale::currentLocale()->isEqual(Locale::localeWithIdentifier("fr-CH").get()));
  Locale::setCurrentLocaleIdentifier("");
}

}  // namespace
}  // namespace platform::foundation
