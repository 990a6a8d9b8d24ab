#pragma once

// Localized strings that depend on a number: a bundle's string table holds one entry per
// category of the number, under the base key with a suffix (".one", ".few", ".otherOrd", ...).
// The category comes from a fixed table of plural and ordinal rules per language, for
// non-negative integers, in the manner of the CLDR rules; where the table departs from CLDR
// (for example Croatian and Serbian count 5 as "many", French counts 0 as "other") the
// table holds, since the strings shipped with the kit were written for it.
//
// Thread safety: every function may be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

// Plural and ordinal categories.
enum WVICLDRPluralCategory : int {
  kWVICLDRPluralZero = 0,
  kWVICLDRPluralOne = 1,
  kWVICLDRPluralTwo = 2,
  kWVICLDRPluralFew = 3,
  kWVICLDRPluralMany = 4,
  kWVICLDRPluralOther = 5,
};

// The category of `value` in the language `language_code` ("en", "ru"): its ordinal rule when
// `ordinal`, else its plural rule; other for a language the table does not have.
int WVICLDRPluralRuleForValue(uint64_t value, std::string_view language_code, bool ordinal);

// The entry of `key` plus the category suffix of `quantity` in the current locale's language,
// from `table` of the bundle; falls back to the ".other" entry, then to the key itself. A
// quantity of 0 first tries an explicit ".zero" entry in every language.
std::string KVTx_wvi_localizedQuantityStringForKey(const platform::foundation::Bundle& bundle,
                                                   std::string_view key, uint64_t quantity,
                                                   std::string_view table);
// The same with the ordinal rules and suffixes (".oneOrd", ".otherOrd", ...).
std::string KVTx_wvi_localizedOrdinalStringForKey(const platform::foundation::Bundle& bundle,
                                                  std::string_view key, uint64_t ordinal,
                                                  std::string_view table);
std::string KVTx_wvi_localizedValueStringForKey(const platform::foundation::Bundle& bundle,
                                                std::string_view key, uint64_t value,
                                                std::string_view table, bool ordinal);
