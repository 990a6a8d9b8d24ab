#include "ui/kits/viewkit/localized_quantities.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"

#include <array>

namespace {

using Rule = int (*)(uint64_t n);

int Other(uint64_t) {
  return kWVICLDRPluralOther;
}
int OneOther(uint64_t n) {
  return n == 1 ? kWVICLDRPluralOne : kWVICLDRPluralOther;
}

int PluralHrUkRu(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11) return kWVICLDRPluralOne;
  if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14)) return kWVICLDRPluralFew;
  return kWVICLDRPluralMany;
}

int PluralAr(uint64_t n) {
  if (n <= 2) return static_cast<int>(n);  // zero, one, two
  const uint64_t mod100 = n % 100;
  if (mod100 >= 3 && mod100 <= 10) return kWVICLDRPluralFew;
  if (mod100 >= 11) return kWVICLDRPluralMany;
  return kWVICLDRPluralOther;
}

int PluralPl(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (mod10 <= 1 || mod10 >= 5 || (mod100 >= 12 && mod100 <= 14)) return kWVICLDRPluralMany;
  return kWVICLDRPluralFew;
}

int PluralRo(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  const uint64_t mod100 = n % 100;
  if (n == 0 || (mod100 >= 1 && mod100 <= 19)) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int PluralCsSk(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  if (n >= 2 && n <= 4) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int PluralLt(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  const bool teen = mod100 >= 11 && mod100 <= 19;
  if (mod10 == 1 && !teen) return kWVICLDRPluralOne;
  if (mod10 >= 2 && !teen) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int PluralLv(uint64_t n) {
  if (n == 0) return kWVICLDRPluralZero;
  if (n % 10 == 1 && n % 100 != 11) return kWVICLDRPluralOne;
  return kWVICLDRPluralOther;
}

int PluralSl(uint64_t n) {
  switch (n % 100) {
  case 1:
    return kWVICLDRPluralOne;
  case 2:
    return kWVICLDRPluralTwo;
  case 3:
  case 4:
    return kWVICLDRPluralFew;
  default:
    return kWVICLDRPluralOther;
  }
}

int OrdinalEn(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11) return kWVICLDRPluralOne;
  if (mod10 == 2 && mod100 != 12) return kWVICLDRPluralTwo;
  if (mod10 == 3 && mod100 != 13) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int OrdinalIt(uint64_t n) {
  return n == 8 || n == 11 || n == 80 || n == 800 ? kWVICLDRPluralMany : kWVICLDRPluralOther;
}

int OrdinalCa(uint64_t n) {
  if (n == 1 || n == 3) return kWVICLDRPluralOne;
  if (n == 2) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int OrdinalGuHi(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  if (n == 2 || n == 3) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  if (n == 6) return kWVICLDRPluralMany;
  return kWVICLDRPluralOther;
}

int OrdinalSv(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  return (mod10 == 1 || mod10 == 2) && mod100 != 11 && mod100 != 12 ? kWVICLDRPluralOne
                                                                    : kWVICLDRPluralOther;
}

int OrdinalHu(uint64_t n) {
  return n == 1 || n == 5 ? kWVICLDRPluralOne : kWVICLDRPluralOther;
}

int OrdinalBn(uint64_t n) {
  if (n == 1 || n == 5 || n == 7 || n == 8 || n == 9 || n == 10) return kWVICLDRPluralOne;
  if (n == 2 || n == 3) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  if (n == 6) return kWVICLDRPluralMany;
  return kWVICLDRPluralOther;
}

int OrdinalKk(uint64_t n) {
  const uint64_t mod10 = n % 10;
  return mod10 == 6 || mod10 == 9 || (mod10 == 0 && n != 0) ? kWVICLDRPluralMany
                                                            : kWVICLDRPluralOther;
}

int OrdinalMr(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  if (n == 2 || n == 3) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

struct LanguageRules {
  std::string_view code;
  Rule plural;
  Rule ordinal;
};

// Searched in this order; the first entry of a code decides.
constexpr LanguageRules kLocaleMap[] = {
    {"en", OneOther, OrdinalEn},   {"ja", Other, Other},          {"fr", OneOther, OneOther},
    {"ru", PluralHrUkRu, Other},   {"de", OneOther, Other},       {"pt", OneOther, Other},
    {"es", OneOther, Other},       {"th", Other, Other},          {"it", OneOther, OrdinalIt},
    {"ar", PluralAr, Other},       {"zh", Other, Other},          {"tr", Other, Other},
    {"ca", OneOther, OrdinalCa},   {"hi", OneOther, OrdinalGuHi}, {"nl", OneOther, Other},
    {"id", Other, Other},          {"sv", OneOther, OrdinalSv},   {"ko", Other, Other},
    {"vi", Other, OneOther},       {"ms", Other, OneOther},       {"da", OneOther, Other},
    {"nb", OneOther, Other},       {"he", OneOther, Other},       {"pl", PluralPl, Other},
    {"fi", OneOther, Other},       {"ro", PluralRo, OneOther},    {"el", OneOther, Other},
    {"uk", PluralHrUkRu, Other},   {"hu", Other, OrdinalHu},      {"hr", PluralHrUkRu, Other},
    {"cs", PluralCsSk, Other},     {"sk", PluralCsSk, Other},     {"af", OneOther, Other},
    {"bg", OneOther, Other},       {"bn", OneOther, OrdinalBn},   {"et", OneOther, Other},
    {"eu", OneOther, Other},       {"fa", Other, Other},          {"gl", OneOther, Other},
    {"gu", OneOther, OrdinalGuHi}, {"is", OneOther, Other},       {"kk", OneOther, OrdinalKk},
    {"kn", Other, Other},          {"lt", PluralLt, Other},       {"lv", PluralLv, Other},
    {"ml", OneOther, Other},       {"mr", OneOther, OrdinalMr},   {"sl", PluralSl, Other},
    {"sr", PluralHrUkRu, Other},   {"sw", OneOther, Other},       {"ta", OneOther, Other},
    {"te", OneOther, Other},       {"ur", OneOther, Other},       {"zu", OneOther, Other},
};
static_assert(std::size(kLocaleMap) == 54);

constexpr std::array<std::string_view, 6> kQuantitySuffixes = {".zero", ".one",  ".two",
                                                               ".few",  ".many", ".other"};
constexpr std::array<std::string_view, 6> kOrdinalSuffixes = {".zeroOrd", ".oneOrd",  ".twoOrd",
                                                              ".fewOrd",  ".manyOrd", ".otherOrd"};

}  // namespace

int WVICLDRPluralRuleForValue(uint64_t value, std::string_view language_code, bool ordinal) {
  for (const LanguageRules& rules : kLocaleMap) {
    if (rules.code == language_code) return (ordinal ? rules.ordinal : rules.plural)(value);
  }
  return kWVICLDRPluralOther;
}

std::string KVTx_wvi_localizedQuantityStringForKey(const platform::foundation::Bundle& bundle,
                                                   std::string_view key, uint64_t quantity,
                                                   std::string_view table) {
  return KVTx_wvi_localizedValueStringForKey(bundle, key, quantity, table, false);
}

std::string KVTx_wvi_localizedOrdinalStringForKey(const platform::foundation::Bundle& bundle,
                                                  std::string_view key, uint64_t ordinal,
                                                  std::string_view table) {
  return KVTx_wvi_localizedValueStringForKey(bundle, key, ordinal, table, true);
}

std::string KVTx_wvi_localizedValueStringForKey(const platform::foundation::Bundle& bundle,
                                                std::string_view key, uint64_t value,
                                                std::string_view table, bool ordinal) {
  std::string suffixed(key);
  if (value == 0 && !ordinal) {
    suffixed += kQuantitySuffixes[kWVICLDRPluralZero];
    if (auto text = bundle.localizedStringIfPresent(suffixed, table)) return *std::move(text);
  }
  const auto& suffixes = ordinal ? kOrdinalSuffixes : kQuantitySuffixes;
  const int category = WVICLDRPluralRuleForValue(
      value, platform::foundation::Locale::currentLocale()->languageCode(), ordinal);
  suffixed.assign(key).append(suffixes[category]);
  if (auto text = bundle.localizedStringIfPresent(suffixed, table)) return *std::move(text);
  suffixed.assign(key).append(suffixes[kWVICLDRPluralOther]);
  return bundle.localizedStringForKey(suffixed, key, table);
}
