/*
 * Decides whether a feature's attributes satisfy a predicate. SetMatches answers for one set, and
 * the first public function combines those answers; the overload with extra attributes merges the
 * two lists and hands the result to it. Nothing here sorts or checks the lists, so callers must
 * pass them in order.
 */
#include "Vector/labeling/feature_labeler/annotation_predicate.h"

#include <algorithm>
#include <iterator>

namespace kvtcore::vector {

namespace {

constexpr int32_t kAny = 1;
constexpr int32_t kAll = 2;

bool SetMatches(const std::vector<KVTAnnotationAttribute>& attributes,
                const KVTAnnotationAttributeSetPredicate& set) {
  // std::includes finds an empty set in any list, so without this test an empty "all" set would
  // match everything.
  if (set.attributes.empty() || attributes.empty()) return false;
  if (set.op == kAll) {
    return std::includes(attributes.begin(), attributes.end(), set.attributes.begin(),
                         set.attributes.end());
  }
  if (set.op != kAny) return false;
  auto a = attributes.begin();
  auto s = set.attributes.begin();
  while (a != attributes.end() && s != set.attributes.end()) {
    // The smaller head cannot occur later in the other list, so it is skipped. With {1,5},{1,7}
    // against {1,6},{2,5}, the walk drops {1,5}, {1,6} and {1,7}, then ends without a match.
    if (*a < *s) {
      ++a;
    } else if (*s < *a) {
      ++s;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

bool AttributesMatchAnnotationPredicate(const std::vector<KVTAnnotationAttribute>& attributes,
                                        const KVTAnnotationPredicate& predicate) {
  // std::all_of is true for no elements, so a predicate without sets has to be refused here.
  if (attributes.empty() || predicate.sets.empty()) return false;
  auto matches = [&](const KVTAnnotationAttributeSetPredicate* set) {
    // A null set counts as unmatched: it fails an "all" predicate and is passed over by an "any"
    // one.
    return set != nullptr && SetMatches(attributes, *set);
  };
  if (predicate.op == kAll)
    return std::all_of(predicate.sets.begin(), predicate.sets.end(), matches);
  if (predicate.op == kAny)
    return std::any_of(predicate.sets.begin(), predicate.sets.end(), matches);
  return false;
}

bool AttributesMatchAnnotationPredicate(const std::vector<KVTAnnotationAttribute>& attributes,
                                        const std::vector<KVTAnnotationAttribute>* extra_attributes,
                                        const KVTAnnotationPredicate& predicate) {
  if (extra_attributes == nullptr || extra_attributes->empty()) {
    return AttributesMatchAnnotationPredicate(attributes, predicate);
  }
  if (attributes.empty()) return AttributesMatchAnnotationPredicate(*extra_attributes, predicate);
  std::vector<KVTAnnotationAttribute> both;
  both.reserve(attributes.size() + extra_attributes->size());
  // The union stays sorted and keeps a shared attribute once, as SetMatches needs: {1,5} with
  // {1,5},{2,1} gives {1,5},{2,1}.
  std::set_union(attributes.begin(), attributes.end(), extra_attributes->begin(),
                 extra_attributes->end(), std::back_inserter(both));
  return AttributesMatchAnnotationPredicate(both, predicate);
}

}  // namespace kvtcore::vector
