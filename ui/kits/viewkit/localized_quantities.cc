#include "ui/kits/viewkit/localized_quantities.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"

#include <array>

namespace {

using Rule = int (*)(uint64_t n);

int Plural_other(uint64_t) {
  return kWVICLDRPluralOther;
}
int Plural_one_other(uint64_t n) {
  return n == 1 ? kWVICLDRPluralOne : kWVICLDRPluralOther;
}
// Ordinals that follow a plural rule.
constexpr Rule Ordinal_other = Plural_other;
constexpr Rule Ordinal_one_other = Plural_one_other;

int Plural_hr_uk_ru(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11) return kWVICLDRPluralOne;
  if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14)) return kWVICLDRPluralFew;
  return kWVICLDRPluralMany;
}

int Plural_ar(uint64_t n) {
  if (n <= 2) return static_cast<int>(n);  // zero, one, two
  const uint64_t mod100 = n % 100;
  if (mod100 >= 3 && mod100 <= 10) return kWVICLDRPluralFew;
  if (mod100 >= 11) return kWVICLDRPluralMany;
  return kWVICLDRPluralOther;
}

int Plural_pl(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (mod10 <= 1 || mod10 >= 5 || (mod100 >= 12 && mod100 <= 14)) return kWVICLDRPluralMany;
  return kWVICLDRPluralFew;
}

int Plural_ro(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  const uint64_t mod100 = n % 100;
  if (n == 0 || (mod100 >= 1 && mod100 <= 19)) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int Plural_cs_sk(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  if (n >= 2 && n <= 4) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int Plural_lt(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  const bool teen = mod100 >= 11 && mod100 <= 19;
  if (mod10 == 1 && !teen) return kWVICLDRPluralOne;
  if (mod10 >= 2 && !teen) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int Plural_lv(uint64_t n) {
  if (n == 0) return kWVICLDRPluralZero;
  if (n % 10 == 1 && n % 100 != 11) return kWVICLDRPluralOne;
  return kWVICLDRPluralOther;
}

int Plural_sl(uint64_t n) {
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

int Ordinal_en(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11) return kWVICLDRPluralOne;
  if (mod10 == 2 && mod100 != 12) return kWVICLDRPluralTwo;
  if (mod10 == 3 && mod100 != 13) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int Ordinal_it(uint64_t n) {
  return n == 8 || n == 11 || n == 80 || n == 800 ? kWVICLDRPluralMany : kWVICLDRPluralOther;
}

int Ordinal_ca(uint64_t n) {
  if (n == 1 || n == 3) return kWVICLDRPluralOne;
  if (n == 2) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  return kWVICLDRPluralOther;
}

int Ordinal_gu_hi(uint64_t n) {
  if (n == 1) return kWVICLDRPluralOne;
  if (n == 2 || n == 3) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  if (n == 6) return kWVICLDRPluralMany;
  return kWVICLDRPluralOther;
}

int Ordinal_sv(uint64_t n) {
  const uint64_t mod10 = n % 10, mod100 = n % 100;
  return (mod10 == 1 || mod10 == 2) && mod100 != 11 && mod100 != 12 ? kWVICLDRPluralOne
                                                                    : kWVICLDRPluralOther;
}

int Ordinal_hu(uint64_t n) {
  return n == 1 || n == 5 ? kWVICLDRPluralOne : kWVICLDRPluralOther;
}

int Ordinal_bn(uint64_t n) {
  if (n == 1 || n == 5 || n == 7 || n == 8 || n == 9 || n == 10) return kWVICLDRPluralOne;
  if (n == 2 || n == 3) return kWVICLDRPluralTwo;
  if (n == 4) return kWVICLDRPluralFew;
  if (n == 6) return kWVICLDRPluralMany;
  return kWVICLDRPluralOther;
}

int Ordinal_kk(uint64_t n) {
  const uint64_t mod10 = n % 10;
  return mod10 == 6 || mod10 == 9 || (mod10 == 0 && n != 0) ? kWVICLDRPluralMany
                                                            : kWVICLDRPluralOther;
}

int Ordinal_mr(uint64_t n) {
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
    {"en", Plural_one_other, Ordinal_en},
    {"ja", Plural_other, Ordinal_other},
    {"fr", Plural_one_other, Ordinal_one_other},
    {"ru", Plural_hr_uk_ru, Ordinal_other},
    {"de", Plural_one_other, Ordinal_other},
    {"pt", Plural_one_other, Ordinal_other},
    {"es", Plural_one_other, Ordinal_other},
    {"th", Plural_other, Ordinal_other},
    {"it", Plural_one_other, Ordinal_it},
    {"ar", Plural_ar, Ordinal_other},
    {"zh", Plural_other, Ordinal_other},
    {"tr", Plural_other, Ordinal_other},
    {"ca", Plural_one_other, Ordinal_ca},
    {"hi", Plural_one_other, Ordinal_gu_hi},
    {"nl", Plural_one_other, Ordinal_other},
    {"id", Plural_other, Ordinal_other},
    {"sv", Plural_one_other, Ordinal_sv},
    {"ko", Plural_other, Ordinal_other},
    {"vi", Plural_other, Ordinal_one_other},
    {"ms", Plural_other, Ordinal_one_other},
    {"da", Plural_one_other, Ordinal_other},
    {"nb", Plural_one_other, Ordinal_other},
    {"he", Plural_one_other, Ordinal_other},
    {"pl", Plural_pl, Ordinal_other},
    {"fi", Plural_one_other, Ordinal_other},
    {"ro", Plural_ro, Ordinal_one_other},
    {"el", Plural_one_other, Ordinal_other},
    {"uk", Plural_hr_uk_ru, Ordinal_other},
    {"hu", Plural_other, Ordinal_hu},
    {"hr", Plural_hr_uk_ru, Ordinal_other},
    {"cs", Plural_cs_sk, Ordinal_other},
    {"sk", Plural_cs_sk, Ordinal_other},
    {"af", Plural_one_other, Ordinal_other},
    {"bg", Plural_one_other, Ordinal_other},
    {"bn", Plural_one_other, Ordinal_bn},
    {"et", Plural_one_other, Ordinal_other},
    {"eu", Plural_one_other, Ordinal_other},
    {"fa", Plural_other, Ordinal_other},
    {"gl", Plural_one_other, Ordinal_other},
    {"gu", Plural_one_other, Ordinal_gu_hi},
    {"is", Plural_one_other, Ordinal_other},
    {"kk", Plural_one_other, Ordinal_kk},
    {"kn", Plural_other, Ordinal_other},
    {"lt", Plural_lt, Ordinal_other},
    {"lv", Plural_lv, Ordinal_other},
    {"ml", Plural_one_other, Ordinal_other},
    {"mr", Plural_one_other, Ordinal_mr},
    {"sl", Plural_sl, Ordinal_other},
    {"sr", Plural_hr_uk_ru, Ordinal_other},
    {"sw", Plural_one_other, Ordinal_other},
    {"ta", Plural_one_other, Ordinal_other},
    {"te", Plural_one_other, Ordinal_other},
    {"ur", Plural_one_other, Ordinal_other},
    {"zu", Plural_one_other, Ordinal_other},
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
