/*
 * Checks the category function against ICU and the string lookups against small string tables
 * written to a temporary directory. The two category cases gather their queries in one list, send
 * it as a single batch to a Python child process, and compare the answers by position. The lookup
 * case sets the locale to English and then to Russian through static setters, and clears it at the
 * end. The ICU cases need the system Python with its icu module; the lookup case needs neither.
 */
#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"
#include "ui/kits/viewkit/localized_quantities.h"

#include <doctest/doctest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Indexed directly by the int that WVICLDRPluralRuleForValue returns, so the order must follow the
// enum values: 0 is "zero", 5 is "other".
constexpr const char* kCategoryNames[] = {"zero", "one", "two", "few", "many", "other"};

// One question to both sides, and one input line of the script. The language is only a view; the
// queries here point at string literals, which outlive the child process run.
struct Query {
  std::string_view language;
  uint64_t n;
  bool ordinal;
};

// The categories ICU gives, through its Python binding (the system interpreter, where the
// Debian package installs it).
std::vector<std::string> IcuCategories(const std::vector<Query>& queries) {
  // Each branch of the message prints its own category name, so the formatted text is the category
  // itself: "en 21 1" selects the ordinal rules and prints "one". ICU needs the "other" branch in
  // every such message.
  static constexpr char kScript[] = R"(
import sys, icu
for line in sys.stdin:
    language, n, ordinal = line.split()
    kind = 'selectordinal' if ordinal == '1' else 'plural'
    f = icu.MessageFormat('{0,' + kind + ',zero{zero}one{one}two{two}few{few}many{many}other{other}}',
                          icu.Locale(language))
    print(f.format([icu.Formattable(int(n))]))
)";
  // The stream writes a bool as 1 or 0 by default, which is what the script compares with;
  // std::boolalpha here would turn every ordinal query into a plural one.
  std::ostringstream input;
  for (const Query& q : queries) input << q.language << ' ' << q.n << ' ' << q.ordinal << '\n';
  const kvt_testing::ChildResult result =
      kvt_testing::RunProgram({"/usr/bin/python3", "-c", kScript}, {}, input.str());
  // A child that did not exit normally has no meaningful exit code, so that is checked first. Both
  // messages carry the child's error output, which shows for example a failed import of icu.
  REQUIRE_MESSAGE(result.exited, result.err);
  REQUIRE_MESSAGE(result.exit_code == 0, result.err);
  std::vector<std::string> categories;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) categories.push_back(line);
  // The callers pair answers with queries by index, so a missing or extra line must stop the case
  // here rather than shift the later comparisons.
  REQUIRE(categories.size() == queries.size());
  return categories;
}

}  // namespace

TEST_CASE("plural and ordinal categories agree with ICU on the documented examples") {
  const std::vector<Query> queries = {
      {"en", 1, false},   {"en", 0, false},   {"en", 21, false},  {"en", 1, true},
      {"en", 2, true},    {"en", 3, true},    {"en", 11, true},   {"en", 12, true},
      {"en", 13, true},   {"en", 21, true},   {"en", 22, true},   {"en", 23, true},
      {"ru", 1, false},   {"ru", 21, false},  {"ru", 2, false},   {"ru", 24, false},
      {"ru", 5, false},   {"ru", 11, false},  {"ru", 12, false},  {"ru", 14, false},
      {"ru", 25, false},  {"pl", 1, false},   {"pl", 2, false},   {"pl", 22, false},
      {"pl", 12, false},  {"pl", 15, false},  {"pl", 21, false},  {"pl", 0, false},
      {"ar", 0, false},   {"ar", 1, false},   {"ar", 2, false},   {"ar", 3, false},
      {"ar", 110, false}, {"ar", 11, false},  {"ar", 99, false},  {"ar", 100, false},
      {"ar", 102, false}, {"it", 11, true},   {"it", 800, true},  {"ca", 3, true},
      {"hi", 6, true},    {"sv", 22, true},   {"sv", 12, true},   {"hu", 5, true},
      {"bn", 10, true},   {"kk", 20, true},   {"mr", 3, true},    {"lt", 11, false},
      {"lt", 22, false},  {"sl", 102, false}, {"sl", 204, false}, {"cs", 4, false},
      {"ro", 119, false}, {"ro", 120, false}, {"lv", 21, false},  {"ja", 1, false},
  };
  const std::vector<std::string> icu = IcuCategories(queries);
  for (size_t i = 0; i < queries.size(); ++i) {
    const Query& q = queries[i];
    CAPTURE(q.language);
    CAPTURE(q.n);
    CAPTURE(q.ordinal);
    CHECK(kCategoryNames[WVICLDRPluralRuleForValue(q.n, q.language, q.ordinal)] == icu[i]);
  }
  // A language the table lacks is always other.
  CHECK(WVICLDRPluralRuleForValue(1, "xx", false) == kWVICLDRPluralOther);
  CHECK(WVICLDRPluralRuleForValue(2, "xx", true) == kWVICLDRPluralOther);
}

// Each row pins both sides, our category and ICU's. The case therefore also fails when ICU itself
// starts to give another answer, and the row no longer describes a departure as written.
TEST_CASE("where the rule table departs from CLDR, the table holds") {
  struct Departure {
    Query query;
    int ours;
    const char* cldr;
  };
  const Departure departures[] = {
      {{"hr", 5, false}, kWVICLDRPluralMany, "other"},
      {{"sr", 25, false}, kWVICLDRPluralMany, "other"},
      {{"lv", 10, false}, kWVICLDRPluralOther, "zero"},
      {{"lv", 11, false}, kWVICLDRPluralOther, "zero"},
      {{"fr", 0, false}, kWVICLDRPluralOther, "one"},
      {{"pt", 0, false}, kWVICLDRPluralOther, "one"},
      {{"hi", 0, false}, kWVICLDRPluralOther, "one"},
      {{"fr", 1000000, false}, kWVICLDRPluralOther, "many"},
      {{"tr", 1, false}, kWVICLDRPluralOther, "one"},
      {{"hu", 1, false}, kWVICLDRPluralOther, "one"},
      {{"is", 21, false}, kWVICLDRPluralOther, "one"},
      {{"uk", 3, true}, kWVICLDRPluralOther, "few"},
  };
  std::vector<Query> queries;
  for (const Departure& d : departures) queries.push_back(d.query);
  const std::vector<std::string> icu = IcuCategories(queries);
  for (size_t i = 0; i < queries.size(); ++i) {
    const Query& q = queries[i];
    CAPTURE(q.language);
    CAPTURE(q.n);
    CHECK(WVICLDRPluralRuleForValue(q.n, q.language, q.ordinal) == departures[i].ours);
    CHECK(icu[i] == departures[i].cldr);
  }
}

TEST_CASE("quantity strings fall back from the category to other, then to the key") {
  kvt_testing::TempDirectory dir;
  // An ofstream does not create directories, so both must exist before the tables are written;
  // otherwise the writes would fail without an error here.
  std::filesystem::create_directories(dir.path() / "en.lproj");
  std::filesystem::create_directories(dir.path() / "ru.lproj");
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before the bundle is opened below.
  std::ofstream(dir.path() / "en.lproj" / "Counts.strings") << R"(
"Hours.zero" = "no hours";
"Hours.one" = "%d hour";
"Hours.other" = "%d hours";
"Place.oneOrd" = "%dst";
"Place.twoOrd" = "%dnd";
"Place.otherOrd" = "%dth";
"Only.one" = "just one";
)";
  std::ofstream(dir.path() / "ru.lproj" / "Counts.strings") << R"(
"Hours.one" = "one";
"Hours.many" = "many";
"Hours.other" = "other";
)";
  const auto bundle = platform::foundation::Bundle::bundleWithPath(dir.path());
  REQUIRE(bundle != nullptr);

  // The locale identifier and the preferred languages change together, because the results below
  // need the rules and the string table of the same language.
  platform::foundation::Locale::setCurrentLocaleIdentifier("en_US");
  platform::foundation::Locale::setPreferredLanguages({"en"});
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Hours", 1, "Counts") == "%d hour");
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Hours", 0, "Counts") == "no hours");
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Hours", 21, "Counts") == "%d hours");
  // In English 22 is "two" as an ordinal, hence ".twoOrd". The lookup returns the stored format
  // with "%d" still in it; the number only picks the entry.
  CHECK(KVTx_wvi_localizedOrdinalStringForKey(*bundle, "Place", 22, "Counts") == "%dnd");
  // No ".fewOrd" entry: the other form.
  CHECK(KVTx_wvi_localizedOrdinalStringForKey(*bundle, "Place", 23, "Counts") == "%dth");
  // No ".other" entry either: the key itself.
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Only", 2, "Counts") == "Only");

  platform::foundation::Locale::setCurrentLocaleIdentifier("ru_RU");
  platform::foundation::Locale::setPreferredLanguages({"ru"});
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Hours", 5, "Counts") == "many");
  // Russian few (2) has no entry here: the other form; 0 without ".zero" is many.
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Hours", 2, "Counts") == "other");
  // The Russian table has no "Hours.zero", so the explicit zero attempt finds nothing and the
  // plural rule decides.
  CHECK(KVTx_wvi_localizedQuantityStringForKey(*bundle, "Hours", 0, "Counts") == "many");
  // These settings are static and outlast the case. The only REQUIRE stands before the first
  // setter, so a failed CHECK above cannot skip this reset.
  platform::foundation::Locale::setCurrentLocaleIdentifier("");
  platform::foundation::Locale::setPreferredLanguages({});
}
