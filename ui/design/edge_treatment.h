#pragma once

// Edge treatments: how a shape's edge is drawn, as a path generator in the edge's local frame
// (origin where the edge starts, +x along the edge, +y into the shape). Copyable; no equality.
//
// Thread safety: none (main thread).

#include <cstdint>
#include <memory>

class KVTx_VKCPathGenerator;

// The base is the straight edge: from (0, 0) one line to (L, 0).
class KVTx_VKCEdgeTreatment {
 public:
  virtual ~KVTx_VKCEdgeTreatment() = default;
  virtual std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForEdgeWithLength(double length) const;
  virtual std::shared_ptr<KVTx_VKCEdgeTreatment> copy() const;
};

// A triangle of half-width and depth `size` in the middle of the edge: style 0 points it out of
// the shape, style 1 cuts it in.
class KVTx_VKCTriangleEdgeTreatment : public KVTx_VKCEdgeTreatment {
 public:
  static std::shared_ptr<KVTx_VKCTriangleEdgeTreatment> initWithSize(double size, uint64_t style);

  double size() const { return size_; }
  uint64_t style() const { return style_; }

  // Four lines: to (L/2 − s, 0), to the apex, to (L/2 + s, 0) and to (L, 0), in that order even
  // when s exceeds L/2 and the points run backwards.
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForEdgeWithLength(double length) const override;
  std::shared_ptr<KVTx_VKCEdgeTreatment> copy() const override;

 private:
  double size_ = 0;
  uint64_t style_ = 0;
};
