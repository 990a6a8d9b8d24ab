/*
 * Checks the matcher in three steps: single sets, several sets combined, and extra attributes
 * joined to the feature's own. Set matching is reached through the public function, with a
 * predicate that holds just the one set under test.
 */
#include "Vector/labeling/feature_labeler/annotation_predicate.h"

#include <doctest/doctest.h>

#include <vector>

namespace annotation_predicate_test {

using kvtcore::vector::AttributesMatchAnnotationPredicate;
using kvtcore::vector::KVTAnnotationAttribute;
using kvtcore::vector::KVTAnnotationAttributeSetPredicate;
using kvtcore::vector::KVTAnnotationPredicate;

using Attributes = std::vector<KVTAnnotationAttribute>;
constexpr int32_t kAny = 1, kAll = 2;

TEST_CASE("attribute sets match by inclusion (all) or by a common attribute (any)") {
  const Attributes attributes = {{1, 5}, {1, 7}};
  struct Case {
    Attributes set;
    int32_t op;
    bool matches;
  };
  // The case with operator 3 would match under either known operator, so it shows that the
  // operator alone refuses it. The set {1,6},{2,5} falls between and after the attributes, so the
  // walk has to step through both lists.
  const Case cases[] = {
      {{{1, 5}}, kAll, true},
      {{{1, 7}, {2, 1}}, kAny, true},
      {{{1, 5}, {2, 1}}, kAll, false},
      {{}, kAll, false},
      {{}, kAny, false},
      {{{1, 5}}, 3, false},
      {{{1, 6}, {2, 5}}, kAny, false},
      {{{1, 5}, {1, 7}}, kAll, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.op);
    CAPTURE(c.set.size());
    const KVTAnnotationAttributeSetPredicate set{c.set, c.op};
    // With a single set, "any" and "all" must agree, so each case runs under both.
    for (int32_t op : {kAny, kAll}) {
      CHECK(AttributesMatchAnnotationPredicate(attributes, {{&set}, op}) == c.matches);
    }
    CHECK_FALSE(AttributesMatchAnnotationPredicate(Attributes{}, {{&set}, kAny}));
  }
}

TEST_CASE("a predicate combines its sets with any or all, and nothing matches without sets") {
  const Attributes attributes = {{1, 5}};
  const KVTAnnotationAttributeSetPredicate yes{{{1, 5}}, kAll};
  const KVTAnnotationAttributeSetPredicate no{{{2, 5}}, kAll};
  // The failing set comes first, so "any" must go on past it to succeed.
  CHECK(AttributesMatchAnnotationPredicate(attributes, {{&no, &yes}, kAny}));
  CHECK_FALSE(AttributesMatchAnnotationPredicate(attributes, {{&no, &yes}, kAll}));
  CHECK(AttributesMatchAnnotationPredicate(attributes, {{&yes, &yes}, kAll}));
  CHECK_FALSE(AttributesMatchAnnotationPredicate(attributes, {{}, kAny}));
  // Zero is the default of op, so a predicate whose operator was left unset matches nothing.
  CHECK_FALSE(AttributesMatchAnnotationPredicate(attributes, {{&yes}, 0}));
}

TEST_CASE("extra attributes join the feature's own, each taken once") {
  const KVTAnnotationAttributeSetPredicate both{{{1, 5}, {2, 1}}, kAll};
  const KVTAnnotationPredicate predicate{{&both}, kAll};
  const Attributes own = {{1, 5}};
  const Attributes extra = {{1, 5}, {2, 1}};
  // Neither a lone {1,5} nor a null extra list is enough: {2,1} has to come from the extra
  // attributes.
  CHECK(AttributesMatchAnnotationPredicate(own, &extra, predicate));
  CHECK_FALSE(AttributesMatchAnnotationPredicate(own, nullptr, predicate));
  CHECK(AttributesMatchAnnotationPredicate(Attributes{}, &extra, predicate));
  const Attributes none;
  // An empty extra list gives the same answer as a null one.
  CHECK_FALSE(AttributesMatchAnnotationPredicate(own, &none, predicate));
}

}  // namespace annotation_predicate_test
