#pragma once

// The orderings of vector-map entities and the comparators that sorted render bins use:
//
//   ZOrdering            map features of tiles: sub-pass, zoom, plane, grade, sub-order and
//                        within-grade (the last two compared as unsigned)
//   PlaneGradeZOrdering  the key that groups features by z plane and grade while tiles are built
//   ScreenYOrdering      label entities by screen y, feature, label and layer
//   DrawOrdering         placed-label elements: order, run group, rank, screen y, label key,
//                        label, element, layer
//
// Each Compare(a, b) answers whether a draws before b: the fields in the order listed, then the
// entity addresses (as unsigned pointers), so that equal orderings still give a total order. A
// screen y that is NaN on either side makes the two orderings equal, so the addresses decide.
// Compare reads each entity's current ordering as its own kind without checking: a bin sorted
// by one comparator must hold only entities carrying that kind (or none).
//
// Thread safety: the orderings are immutable values; Compare reads the current orderings, so it
// runs where the bins sort (the rendering thread).

#include "renderer/entity_ordering.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class ZOrdering : public renderer::EntityOrdering {
 public:
  ZOrdering(int32_t sub_pass, int32_t zoom, int32_t plane, int32_t grade, uint32_t sub_order,
            uint32_t within_grade)
      : sub_pass(sub_pass), zoom(zoom), plane(plane), grade(grade), sub_order(sub_order),
        within_grade(within_grade) {}

  // An entity without an ordering compares with any other by address alone.
  static bool Compare(const KVTx_base::reffed_ptr<renderer::BaseEntity>& a,
                      const KVTx_base::reffed_ptr<renderer::BaseEntity>& b);
  // The same on the renderer's raw pointers: a bin's sort compares without taking references.
  static bool Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b);
  // "<ZOrdering: Z=%d p=%d g=%d s=%d w=%d>": the sub-pass is not shown, the sub-order and
  // within-grade show as signed.
  std::string StringValue() const override;
  // Lexicographic over the six fields; sub-order and within-grade as unsigned.
  friend bool operator<(const ZOrdering& a, const ZOrdering& b);
  friend bool operator==(const ZOrdering& a, const ZOrdering& b);

  // The tile's layer within its render pass (tiles of different types draw in turn).
  int32_t sub_pass;
  // The zoom at which the feature's style was found.
  int32_t zoom;
  int32_t plane;
  int32_t grade;
  // Orders the entities of one bin (0 for features; raised for what must follow the fills).
  uint32_t sub_order;
  uint32_t within_grade;
};

class PlaneGradeZOrdering : public renderer::EntityOrdering {
 public:
  PlaneGradeZOrdering(int32_t plane, int32_t grade) : plane(plane), grade(grade) {}

  // "<PlaneGradeZOrdering: p=%d g=%d}>" (the brace is part of the form readers expect).
  std::string StringValue() const override;
  friend bool operator<(const PlaneGradeZOrdering& a, const PlaneGradeZOrdering& b) {
    return a.plane != b.plane ? a.plane < b.plane : a.grade < b.grade;
  }
  friend bool operator==(const PlaneGradeZOrdering& a, const PlaneGradeZOrdering& b) {
    return a.plane == b.plane && a.grade == b.grade;
  }

  int32_t plane;
  int32_t grade;
};

class ScreenYOrdering : public renderer::EntityOrdering {
 public:
  ScreenYOrdering(float y, uint64_t f, int64_t g, int32_t l) : y(y), f(f), g(g), l(l) {}

  // An entity without an ordering draws before one with an ordering.
  static bool Compare(const KVTx_base::reffed_ptr<renderer::BaseEntity>& a,
                      const KVTx_base::reffed_ptr<renderer::BaseEntity>& b);
  // The same on the renderer's raw pointers: a bin's sort compares without taking references.
  static bool Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b);
  // "<ScreenYOrdering: y=%f f=%llu g=%lld l=%d>".
  std::string StringValue() const override;

  float y;
  uint64_t f;
  int64_t g;
  int32_t l;
};

class DrawOrdering : public renderer::EntityOrdering {
 public:
  // Compared as unsigned; the values are the label code's.
  enum Layer : uint32_t {};

  DrawOrdering(int32_t o, float y, uint64_t li, int32_t ei, Layer l, int32_t g = 0, int32_t r = 0,
               StableKey k = {})
      : o(o), g(g), r(r), y(y), li(li), ei(ei), l(l), k(k) {}

  // An entity without an ordering draws before one with an ordering. Compared in the order of
  // the fields; a NaN y ties with every y.
  static bool Compare(const KVTx_base::reffed_ptr<renderer::BaseEntity>& a,
                      const KVTx_base::reffed_ptr<renderer::BaseEntity>& b);
  // The same on the renderer's raw pointers: a bin's sort compares without taking references.
  static bool Compare(const renderer::BaseEntity* a, const renderer::BaseEntity* b);
  // "<DrawOrdering: o=%d g=%d r=%d y=%f li=%llu ei=%d l=%d>".
  std::string StringValue() const override;
  // The label's key with the element and layer, then the label's copy.
  StableKey StableOrder() const override;

  int32_t o;
  // The label's run group and the element's rank in it: labels of one group do not overlap, so
  // their elements may draw rank by rank (a run of each kind) instead of label by label.
  int32_t g;
  int32_t r;
  float y;
  uint64_t li;
  int32_t ei;
  Layer l;
  // The label's place among labels (PlacedLabel::stable_key): a digest of what it shows and
  // where, then which copy of it this is (one fading out while its replacement fades in), the
  // same in every run of the program. Compared before li, which counts labels in the order their
  // tiles came in, so that labels that tie before it (line labels, all at y 0) keep one order
  // whatever that order was.
  StableKey k;
};

}  // namespace kvtcore::vector
