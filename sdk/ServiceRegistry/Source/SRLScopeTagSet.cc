/*
 * Builds, reads, compares, hashes and narrows tag sets. The code relies on tags being packed from
 * slot 0, so the first empty slot ends a set. A failed build or narrowing reports and returns the
 * empty set, which is also the valid set of the app scope, so the result alone does not reveal a
 * failure. Equality and hashing both go by tag value and position and must change together, since
 * hash tables use them as a pair.
 */
#include "sdk/ServiceRegistry/Source/SRLScopeTagSet.h"

#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

#include <bit>

using platform::foundation::Object;

namespace {

// One null tag discards the whole set, because skipping it would shift later tags onto the wrong
// scope bits. The size is not checked: the callers pass one to four tags, which fit the capacity.
SRLScopeTagSet FromTags(std::initializer_list<const Object*> tags) {
  SRLScopeTagSet set;
  size_t i = 0;
  for (const Object* tag : tags) {
    if (tag == nullptr) {
      SRL_REPORT("Scope tag must not be nil!");
      return SRLScopeTagSet{};
    }
    set.tags[i++] = tag;
  }
  return set;
}

}  // namespace

SRLScopeTagSet KVTx_SRLScopeTagSetCreateWithZeroTags() {
  return SRLScopeTagSet{};
}

SRLScopeTagSet KVTx_SRLScopeTagSetCreateWithOneTag(const Object* a) {
  return FromTags({a});
}

SRLScopeTagSet SRLScopeTagSetCreateWithTwoTags(const Object* a, const Object* b) {
  return FromTags({a, b});
}

SRLScopeTagSet SRLScopeTagSetCreateWithThreeTags(const Object* a, const Object* b,
                                                 const Object* c) {
  return FromTags({a, b, c});
}

SRLScopeTagSet SRLScopeTagSetCreateWithFourTags(const Object* a, const Object* b, const Object* c,
                                                const Object* d) {
  return FromTags({a, b, c, d});
}

SRLScopeTagSet SRLScopeTagSetCreateWithTags(std::span<const std::shared_ptr<Object>> tags) {
  if (tags.size() > kSRLScopeTagSetCapacity) {
    SRL_REPORT("SRLScopeTagSet only supports up to %@ tags, but received %@.",
               uint64_t{kSRLScopeTagSetCapacity}, uint64_t{tags.size()});
    return SRLScopeTagSet{};
  }
  SRLScopeTagSet set;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == nullptr) {
      SRL_REPORT("Scope tag must not be nil!");
      return SRLScopeTagSet{};
    }
    set.tags[i] = tags[i].get();
  }
  return set;
}

// The capacity test comes first so that a full set stops at 4 without reading past the array.
size_t SRLScopeTagSetGetCount(const SRLScopeTagSet& set) {
  size_t n = 0;
  while (n < kSRLScopeTagSetCapacity && set.tags[n] != nullptr) ++n;
  return n;
}

const Object* SRLScopeTagSetCFRefTypeForIndex(const SRLScopeTagSet& set, size_t index) {
  // The bound is tested before the slot is read. The report prints the index and the capacity, not
  // the number of tags held.
  if (index >= kSRLScopeTagSetCapacity || set.tags[index] == nullptr) {
    SRL_REPORT("Tags' index out of bounds or nil (%@ >= %@).", uint64_t{index},
               uint64_t{kSRLScopeTagSetCapacity});
    return nullptr;
  }
  return set.tags[index];
}

const Object* KVTx_SRLScopeTagSetTagForIndex(const SRLScopeTagSet& set, size_t index) {
  return SRLScopeTagSetCFRefTypeForIndex(set, index);
}

bool SRLScopeTagSetContainsTag(const SRLScopeTagSet& set, const Object* tag) {
  for (const Object* t : set.tags) {
    // Empty slots are skipped, so a null tag is not matched against one.
    if (t != nullptr && platform::foundation::ObjectsEqual(t, tag)) return true;
  }
  return false;
}

bool SRLScopeTagSetIsEqual(const SRLScopeTagSet& a, const SRLScopeTagSet& b) {
  for (size_t i = 0; i < kSRLScopeTagSetCapacity; ++i) {
    const Object* x = a.tags[i];
    const Object* y = b.tags[i];
    // Both sets end at the same slot with equal tags before it. Order counts: the same two tags
    // swapped are unequal.
    if (x == nullptr && y == nullptr) return true;
    if (x == nullptr || y == nullptr) return false;
    if (x != y && !x->isEqual(y)) return false;
  }
  return true;
}

// Position matters, as each step multiplies by 41 first; unsigned overflow simply wraps. The empty
// set hashes to the seed, 2147483647.
size_t SRLScopeTagSetHash(const SRLScopeTagSet& set) {
  size_t hash = 2147483647;
  for (const Object* tag : set.tags) {
    if (tag == nullptr) break;
    hash = tag->hash() + hash * 41;
  }
  return hash;
}

SRLScopeTagSetRefs SRLScopeTagSetRetainRefs(const SRLScopeTagSet& set) {
  SRLScopeTagSetRefs refs;
  for (size_t i = 0; i < kSRLScopeTagSetCapacity && set.tags[i] != nullptr; ++i) {
    // lock gives null for a tag that no shared_ptr owns, which would leave it unretained.
    refs[i] = set.tags[i]->weak_from_this().lock();
  }
  return refs;
}

std::vector<std::shared_ptr<Object>> SRLScopeTagSetMakeArray(const SRLScopeTagSet& set) {
  std::vector<std::shared_ptr<Object>> out;
  for (size_t i = 0; i < kSRLScopeTagSetCapacity && set.tags[i] != nullptr; ++i) {
    out.push_back(std::const_pointer_cast<Object>(set.tags[i]->weak_from_this().lock()));
  }
  return out;
}

SRLScopeTagSet SRLScopeTagSetMaskingWithScopes(const SRLScopeTagSet& set, SRLScopeType apiScope,
                                               SRLScopeType implScope) {
  if (SRLScopeTagSetGetCount(set) != static_cast<size_t>(std::popcount(apiScope))) {
    SRL_REPORT("The tag set must contain all API scope tags.");
    return SRLScopeTagSet{};
  }
  // Placed after the count check, so a set of the wrong size is reported even when nothing needs
  // narrowing.
  if (implScope == apiScope) return set;
  // A bit the API lacks has no tag, and the index computed below would pick another bit's tag.
  if ((implScope & ~apiScope) != 0) {
    SRL_REPORT("The API scope must be a superset of the implementation's scope");
    return SRLScopeTagSet{};
  }
  SRLScopeTagSet narrowed;
  size_t out = 0;
  // Takes the lowest set bit each round, then clears it. The count of API bits below it is its
  // slot: with API bits 0 and 18 and implementation bit 18, one bit lies below, so slot 1 is
  // copied to slot 0. An app-scoped implementation skips the loop and gets the empty set.
  for (SRLScopeType bits = implScope; bits != 0; bits &= bits - 1) {
    const SRLScopeType bit = bits & (~bits + 1);
    const size_t index = static_cast<size_t>(std::popcount(apiScope & (bit - 1)));
    narrowed.tags[out++] = set.tags[index];
  }
  return narrowed;
}

bool SRLReportNilParameter(const char* typeName, const char* functionName) {
  SRL_REPORT("Parameter of type '%@' provided to '%@' function must not be nil!",
             std::string_view(typeName), std::string_view(functionName));
  return false;
}
