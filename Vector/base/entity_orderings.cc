/*
 * Decides which of two entities draws first, and turns orderings into text. The reference-counted
 * overloads unwrap to the raw-pointer ones, so each rule stands in one place. Z orderings compare
 * as tuples of fields; the two label orderings pass a three-way field comparison to a shared
 * template, which settles missing orderings first and sends a result of 0 on to the addresses.
 * Nothing is kept between calls: a comparison reads what the entities carry at that moment, so
 * orderings must not change while a sort is running.
 */
#include "Vector/base/entity_orderings.h"

#include "model/geometry/string_printf.h"
#include "renderer/base_entity.h"

#include <cstdint>
#include <tuple>

namespace kvtcore::vector {
namespace entity_orderings_internal {

using KVTx_base::reffed_ptr;
using utils::kvtutils::StringPrintf;

// The integers make the order well defined: C++ leaves < between pointers to unrelated objects
// unspecified. An entity compared with itself gives false, as a sort requires.
bool AddressLess(const renderer::BaseEntity* a, const renderer::BaseEntity* b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// -1, 0 or 1; NaN on either side counts as equal, which hands the decision to the addresses.
int CompareFloat(float a, float b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

// The signedness of T decides the order: -1 as int32_t comes before 0, while the same bits as
// uint32_t come last.
template <typename T>
int CompareValue(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// For the two label comparators: an entity without an ordering draws first.
template <typename O, typename F>
bool CompareWithMissingFirst(const renderer::BaseEntity* a, const renderer::BaseEntity* b,
                             F compare_fields) {
  const auto* oa = static_cast<const O*>(a->Ordering());
  const auto* ob = static_cast<const O*>(b->Ordering());
  if (oa == nullptr || ob == nullptr) {
    // With neither ordering present the addresses decide. With just one missing, the answer is
    // whether it is a's, so swapping the arguments flips the result.
    if (oa == nullptr && ob == nullptr) return AddressLess(a, b);
    return oa == nullptr;
  }
  const int order = compare_fields(*oa, *ob);
  return order != 0 ? order < 0 : AddressLess(a, b);
}

}  // namespace entity_orderings_internal
using namespace entity_orderings_internal;

bool ZOrdering::Compare(const reffed_ptr<renderer::BaseEntity>& a,
                        const reffed_ptr<renderer::BaseEntity>& b) {
  return Compare(a.get(), b.get());
}

bool ZOrdering::Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b) {
  const auto* oa = static_cast<const ZOrdering*>(a->Ordering());
  const auto* ob = static_cast<const ZOrdering*>(b->Ordering());
  if (oa == nullptr || ob == nullptr) return AddressLess(a, b);
  // Two one-way tests: when neither ordering is less, all six fields are equal and the addresses
  // settle it.
  if (*oa < *ob) return true;
  if (*ob < *oa) return false;
  return AddressLess(a, b);
}

// The tuples hold references, so nothing is copied, and the first differing field decides. Plane
// 1, grade 9 comes before plane 2, grade 5, because the grades are not reached. Keep the field
// list the same as in operator==, or "neither is less" stops meaning "equal".
bool operator<(const ZOrdering& a, const ZOrdering& b) {
  return std::tie(a.sub_pass, a.zoom, a.plane, a.grade, a.sub_order, a.within_grade) <
         std::tie(b.sub_pass, b.zoom, b.plane, b.grade, b.sub_order, b.within_grade);
}

bool operator==(const ZOrdering& a, const ZOrdering& b) {
  return std::tie(a.sub_pass, a.zoom, a.plane, a.grade, a.sub_order, a.within_grade) ==
         std::tie(b.sub_pass, b.zoom, b.plane, b.grade, b.sub_order, b.within_grade);
}

std::string ZOrdering::StringValue() const {
  return StringPrintf("<%s: Z=%d p=%d g=%d s=%d w=%d>", "ZOrdering", zoom, plane, grade,
                      static_cast<int32_t>(sub_order), static_cast<int32_t>(within_grade));
}

std::string PlaneGradeZOrdering::StringValue() const {
  return StringPrintf("<%s: p=%d g=%d}>", "PlaneGradeZOrdering", plane, grade);
}

bool ScreenYOrdering::Compare(const reffed_ptr<renderer::BaseEntity>& a,
                              const reffed_ptr<renderer::BaseEntity>& b) {
  return Compare(a.get(), b.get());
}

bool ScreenYOrdering::Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b) {
  return CompareWithMissingFirst<ScreenYOrdering>(
      a, b, [](const ScreenYOrdering& x, const ScreenYOrdering& y) {
        // A value unequal to itself is NaN. CompareFloat alone would return 0 and let f, g and l
        // decide; returning here skips them.
        if (x.y != x.y || y.y != y.y) return 0;
        if (int c = CompareFloat(x.y, y.y)) return c;
        if (int c = CompareValue(x.f, y.f)) return c;
        if (int c = CompareValue(x.g, y.g)) return c;
        return CompareValue(x.l, y.l);
      });
}

std::string ScreenYOrdering::StringValue() const {
  return StringPrintf("<%s: y=%f f=%llu g=%lld l=%d>", "ScreenYOrdering", y,
                      static_cast<unsigned long long>(f), static_cast<long long>(g), l);
}

bool DrawOrdering::Compare(const reffed_ptr<renderer::BaseEntity>& a,
                           const reffed_ptr<renderer::BaseEntity>& b) {
  return Compare(a.get(), b.get());
}

bool DrawOrdering::Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b) {
  return CompareWithMissingFirst<DrawOrdering>(
      a, b, [](const DrawOrdering& x, const DrawOrdering& y) {
        if (int c = CompareValue(x.o, y.o)) return c;
        if (int c = CompareValue(x.g, y.g)) return c;
        if (int c = CompareValue(x.r, y.r)) return c;
        // Tested after o, g and r, so a NaN y ties only orderings that agree on those three.
        if (x.y != x.y || y.y != y.y) return 0;
        if (int c = CompareFloat(x.y, y.y)) return c;
        if (int c = CompareValue(x.k.key, y.k.key)) return c;
        if (int c = CompareValue(x.k.copy, y.k.copy)) return c;
        if (int c = CompareValue(x.li, y.li)) return c;
        if (int c = CompareValue(x.ei, y.ei)) return c;
        return CompareValue(static_cast<uint32_t>(x.l), static_cast<uint32_t>(y.l));
      });
}

// The element passes through uint32_t so that a negative one is not sign-extended. Multiplying by
// an odd constant modulo 2^64 keeps different elements different. The layer lands in the top 16
// bits, so only its low 16 bits count. Key 5 with element 1 and layer 2 gives 0x9E3579B97F4A7C10.
DrawOrdering::StableKey DrawOrdering::StableOrder() const {
  // A digest: members of a run whose three fields differ and share it fall back on the copy.
  return {k.key ^ (static_cast<uint64_t>(static_cast<uint32_t>(ei)) * 0x9E3779B97F4A7C15ull) ^
              (static_cast<uint64_t>(l) << 48),
          k.copy};
}

std::string DrawOrdering::StringValue() const {
  // The stable key is not printed, so two orderings with the same text may still compare as
  // different.
  return StringPrintf("<%s: o=%d g=%d r=%d y=%f li=%llu ei=%d l=%d>", "DrawOrdering", o, g, r, y,
                      static_cast<unsigned long long>(li), ei, static_cast<int>(l));
}

}  // namespace kvtcore::vector
