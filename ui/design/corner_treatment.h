#pragma once

// Corner treatments: how a shape's corner is drawn (sharp, rounded, cut or curved), as a path
// generator in the corner's local frame. That frame's origin is the corner point, its +y axis
// runs back along the incoming edge and, for a right angle, its +x axis along the outgoing
// edge; for an interior angle θ the outgoing edge leaves in direction (sin θ, cos θ).
//
// Value types: 0 means the treatment's value is in points; 1 means it is a fraction of the
// height of the view the shape is made for. Any other value type is kept, and the rectangle
// shape generator then draws the corner sharp.
//
// Treatments are copyable values with equality and a hash. Thread safety: none (main thread).

#include "platform/coregraphics/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class KVTx_VKCPathGenerator;

// The base is the sharp corner.
class KVTx_VKCCornerTreatment {
 public:
  KVTx_VKCCornerTreatment() = default;
  virtual ~KVTx_VKCCornerTreatment() = default;

  // Factories (category CornerTypeInitalizer): the named treatment with value type 0, or the
  // given one.
  static std::shared_ptr<KVTx_VKCCornerTreatment> cornerWithRadius(double radius);
  static std::shared_ptr<KVTx_VKCCornerTreatment> cornerWithRadius(double radius,
                                                                   int64_t valueType);
  static std::shared_ptr<KVTx_VKCCornerTreatment> cornerWithCut(double cut);
  static std::shared_ptr<KVTx_VKCCornerTreatment> cornerWithCut(double cut, int64_t valueType);
  static std::shared_ptr<KVTx_VKCCornerTreatment>
  cornerWithCurve(platform::coregraphics::Size size);
  static std::shared_ptr<KVTx_VKCCornerTreatment> cornerWithCurve(platform::coregraphics::Size size,
                                                                  int64_t valueType);

  int64_t valueType() const { return valueType_; }
  void setValueType(int64_t valueType) { valueType_ = valueType; }

  // The generator for the interior angle, with the stored value as it is.
  virtual std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle) const;
  // The same with the stored value multiplied by the view's height.
  virtual std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle, platform::coregraphics::Size viewSize) const;

  virtual std::shared_ptr<KVTx_VKCCornerTreatment> copy() const;
  // Always equal to itself; otherwise the same class and value type (subclasses add their
  // value). Null is never equal.
  virtual bool isEqual(const KVTx_VKCCornerTreatment* other) const;
  virtual size_t hash() const { return static_cast<size_t>(valueType_); }

 private:
  int64_t valueType_ = 0;
};

class KVTx_VKCRoundedCornerTreatment : public KVTx_VKCCornerTreatment {
 public:
  static std::shared_ptr<KVTx_VKCRoundedCornerTreatment> initWithRadius(double radius);

  double radius() const { return radius_; }
  void setRadius(double radius) { radius_ = radius; }

  // From (0, r), one arc-to with tangent point (0, 0) to (r sin θ, r cos θ) of radius r.
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngleAndRadius(double angle, double radius) const;
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle) const override;
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle,
                                  platform::coregraphics::Size viewSize) const override;
  std::shared_ptr<KVTx_VKCCornerTreatment> copy() const override;
  bool isEqual(const KVTx_VKCCornerTreatment* other) const override;
  size_t hash() const override;

 private:
  double radius_ = 0;
};

class KVTx_VKCCutCornerTreatment : public KVTx_VKCCornerTreatment {
 public:
  static std::shared_ptr<KVTx_VKCCutCornerTreatment> initWithCut(double cut);

  // The distance from the corner at which the cut begins on each edge.
  double cut() const { return cut_; }
  void setCut(double cut) { cut_ = cut; }

  // From (0, c), one line to (c, 0); the angle plays no part.
  std::shared_ptr<KVTx_VKCPathGenerator> pathGeneratorForCornerWithAngleAndCut(double angle,
                                                                               double cut) const;
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle) const override;
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle,
                                  platform::coregraphics::Size viewSize) const override;
  std::shared_ptr<KVTx_VKCCornerTreatment> copy() const override;
  bool isEqual(const KVTx_VKCCornerTreatment* other) const override;
  size_t hash() const override;

 private:
  double cut_ = 0;
};

class KVTx_VKCCurvedCornerTreatment : public KVTx_VKCCornerTreatment {
 public:
  static std::shared_ptr<KVTx_VKCCurvedCornerTreatment>
  initWithSize(platform::coregraphics::Size size);

  // Width along the outgoing edge, height along the incoming one.
  platform::coregraphics::Size size() const { return size_; }
  void setSize(platform::coregraphics::Size size) { size_ = size; }

  // From (0, h), one quadratic curve with control (0, 0) to (w, 0); the angle plays no part.
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngleAndCurve(double angle, platform::coregraphics::Size curve) const;
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle) const override;
  std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorForCornerWithAngle(double angle,
                                  platform::coregraphics::Size viewSize) const override;
  std::shared_ptr<KVTx_VKCCornerTreatment> copy() const override;
  bool isEqual(const KVTx_VKCCornerTreatment* other) const override;
  size_t hash() const override;

 private:
  platform::coregraphics::Size size_;
};
