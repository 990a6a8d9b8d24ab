#pragma once

// Scopes of the service registry and the tag sets that name them.
//
// A scope type is a bit mask: each set bit is one dimension a service depends on, and its
// tag says which one (for the map-session bit, the map session identifier). Mask 0 is the app
// scope, one instance per process.
//
// A tag set is a value of four slots holding tags (objects with value equality and hashing:
// isEqual and hash), packed from slot 0, in ascending order of their scope bits. The set does
// not own its tags: whoever keeps a set beyond a call keeps the tags alive with
// SRLScopeTagSetRetainRefs. Tags must be owned by std::shared_ptr for that to work.
//
// Thread safety: pure value operations.

#include "platform/foundation/object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

using SRLScopeType = uint32_t;

inline constexpr SRLScopeType kSRLScopeApp = 0;
inline constexpr SRLScopeType kSRLScopeAccount = 1u << 0;
inline constexpr SRLScopeType kSRLScopeMapSession = 1u << 18;
inline constexpr SRLScopeType kSRLScopeNavigationServices = 1u << 19;

inline constexpr size_t kSRLScopeTagSetCapacity = 4;

struct SRLScopeTagSet {
  std::array<const platform::foundation::Object*, kSRLScopeTagSetCapacity> tags{};
};

SRLScopeTagSet KVTx_SRLScopeTagSetCreateWithZeroTags();
// A nil tag reports "Scope tag must not be nil!" and gives the empty set.
SRLScopeTagSet KVTx_SRLScopeTagSetCreateWithOneTag(const platform::foundation::Object* a);
SRLScopeTagSet SRLScopeTagSetCreateWithTwoTags(const platform::foundation::Object* a,
                                               const platform::foundation::Object* b);
SRLScopeTagSet SRLScopeTagSetCreateWithThreeTags(const platform::foundation::Object* a,
                                                 const platform::foundation::Object* b,
                                                 const platform::foundation::Object* c);
SRLScopeTagSet SRLScopeTagSetCreateWithFourTags(const platform::foundation::Object* a,
                                                const platform::foundation::Object* b,
                                                const platform::foundation::Object* c,
                                                const platform::foundation::Object* d);
// More than four tags report and give the empty set.
SRLScopeTagSet
SRLScopeTagSetCreateWithTags(std::span<const std::shared_ptr<platform::foundation::Object>> tags);

size_t SRLScopeTagSetGetCount(const SRLScopeTagSet& set);
// The tag at `index`; an index past 3 or an empty slot reports and gives null.
const platform::foundation::Object* SRLScopeTagSetCFRefTypeForIndex(const SRLScopeTagSet& set,
                                                                    size_t index);
const platform::foundation::Object* KVTx_SRLScopeTagSetTagForIndex(const SRLScopeTagSet& set,
                                                                   size_t index);
bool SRLScopeTagSetContainsTag(const SRLScopeTagSet& set, const platform::foundation::Object* tag);
bool SRLScopeTagSetIsEqual(const SRLScopeTagSet& a, const SRLScopeTagSet& b);
size_t SRLScopeTagSetHash(const SRLScopeTagSet& set);

// Keeps the tags of a set alive while it lives.
using SRLScopeTagSetRefs =
    std::array<std::shared_ptr<const platform::foundation::Object>, kSRLScopeTagSetCapacity>;
SRLScopeTagSetRefs SRLScopeTagSetRetainRefs(const SRLScopeTagSet& set);
inline void SRLScopeTagSetReleaseRefs(SRLScopeTagSetRefs& refs) {
  refs = {};
}

std::vector<std::shared_ptr<platform::foundation::Object>>
SRLScopeTagSetMakeArray(const SRLScopeTagSet& set);

// The set narrowed to an implementation's scope: for each bit of `implScope`, lowest first,
// the tag of that bit among the API's tags. Reports and gives the empty set when the set does
// not have one tag per API scope bit, or when `implScope` has a bit `apiScope` lacks.
SRLScopeTagSet SRLScopeTagSetMaskingWithScopes(const SRLScopeTagSet& set, SRLScopeType apiScope,
                                               SRLScopeType implScope);

// Reports "Parameter of type '<type>' provided to '<function>' function must not be nil!";
// false.
bool SRLReportNilParameter(const char* typeName, const char* functionName);
// False, with that report, for a null value. Every injection checks its tags, so the check is
// inline and only the report is called.
inline bool KVTx_SRLAssertParameterIsNotNil(const void* value, const char* typeName,
                                            const char* functionName) {
  return value != nullptr || SRLReportNilParameter(typeName, functionName);
}

// Hashing and equality of tag sets by tag value, for hash tables keyed by them.
struct SRLScopeTagSetHasher {
  size_t operator()(const SRLScopeTagSet& set) const { return SRLScopeTagSetHash(set); }
};
struct SRLScopeTagSetEq {
  bool operator()(const SRLScopeTagSet& a, const SRLScopeTagSet& b) const {
    // Sets of the very same tags, the usual hit, are equal without asking the tags.
    return a.tags == b.tags || SRLScopeTagSetIsEqual(a, b);
  }
};
