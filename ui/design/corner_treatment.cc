/*
 * Builds the path for one corner of a shape and gives the treatments their copy, equality and
 * hash. The base class's factories create a rounded, cut or curved subclass, set its value type
 * and return it as a base pointer. Each subclass has one helper that draws from explicit
 * measurements; its two angle overloads feed that helper either the stored value or the value
 * times the view's height. Neither overload looks at the value type, so the caller must pick the
 * one that matches it. Copies, equality and hashes do include the value type.
 */
#include "ui/design/corner_treatment.h"

#include "ui/design/path_generator.h"

#include <cmath>
#include <functional>
#include <typeinfo>

namespace {

// std::hash gives equal numbers equal hashes, 0.0 and -0.0 included, which keeps the hashes in
// step with the == used by isEqual.
size_t HashOfNumber(double value) {
  return std::hash<double>{}(value);
}

}  // namespace

std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCCornerTreatment::cornerWithRadius(double radius) {
  return cornerWithRadius(radius, 0);
}

std::shared_ptr<KVTx_VKCCornerTreatment>
KVTx_VKCCornerTreatment::cornerWithRadius(double radius, int64_t valueType) {
  auto corner = KVTx_VKCRoundedCornerTreatment::initWithRadius(radius);
  corner->setValueType(valueType);
  return corner;
}

std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCCornerTreatment::cornerWithCut(double cut) {
  return cornerWithCut(cut, 0);
}

std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCCornerTreatment::cornerWithCut(double cut,
                                                                                int64_t valueType) {
  auto corner = KVTx_VKCCutCornerTreatment::initWithCut(cut);
  corner->setValueType(valueType);
  return corner;
}

std::shared_ptr<KVTx_VKCCornerTreatment>
KVTx_VKCCornerTreatment::cornerWithCurve(platform::coregraphics::Size size) {
  return cornerWithCurve(size, 0);
}

std::shared_ptr<KVTx_VKCCornerTreatment>
KVTx_VKCCornerTreatment::cornerWithCurve(platform::coregraphics::Size size, int64_t valueType) {
  auto corner = KVTx_VKCCurvedCornerTreatment::initWithSize(size);
  corner->setValueType(valueType);
  return corner;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCornerTreatment::pathGeneratorForCornerWithAngle(double) const {
  return KVTx_VKCPathGenerator::pathGenerator();
}

// A sharp corner has no measurement to scale, so the view size is ignored as well as the angle.
std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCornerTreatment::pathGeneratorForCornerWithAngle(double,
                                                         platform::coregraphics::Size) const {
  return KVTx_VKCPathGenerator::pathGenerator();
}

// Creates a plain base object. A subclass must override this, or its copies would lose both their
// class and their value.
std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCCornerTreatment::copy() const {
  auto copy = std::make_shared<KVTx_VKCCornerTreatment>();
  copy->setValueType(valueType_);
  return copy;
}

bool KVTx_VKCCornerTreatment::isEqual(const KVTx_VKCCornerTreatment* other) const {
  if (other == this) return true;
  // Null is tested first because typeid on a dereferenced null pointer throws. Comparing exact
  // dynamic types keeps equality symmetric and makes the static_cast in each subclass's isEqual
  // valid.
  if (other == nullptr || typeid(*other) != typeid(*this)) return false;
  return other->valueType_ == valueType_;
}

// --- Rounded ---

std::shared_ptr<KVTx_VKCRoundedCornerTreatment>
KVTx_VKCRoundedCornerTreatment::initWithRadius(double radius) {
  auto corner = std::make_shared<KVTx_VKCRoundedCornerTreatment>();
  corner->radius_ = radius;
  return corner;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCRoundedCornerTreatment::pathGeneratorForCornerWithAngleAndRadius(double angle,
                                                                         double radius) const {
  auto generator = KVTx_VKCPathGenerator::pathGeneratorWithStartPoint({0, radius});
  // At a right angle with radius 8, the arc-to runs from (0, 8) towards (8, 0), bending at the
  // corner point (0, 0).
  generator->addArcWithTangentPoint({0, 0}, {radius * std::sin(angle), radius * std::cos(angle)},
                                    radius);
  return generator;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCRoundedCornerTreatment::pathGeneratorForCornerWithAngle(double angle) const {
  return pathGeneratorForCornerWithAngleAndRadius(angle, radius_);
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCRoundedCornerTreatment::pathGeneratorForCornerWithAngle(
    double angle, platform::coregraphics::Size viewSize) const {
  // The width plays no part: a radius of 0.5 in a 100 × 40 view becomes 20.
  return pathGeneratorForCornerWithAngleAndRadius(angle, radius_ * viewSize.height);
}

std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCRoundedCornerTreatment::copy() const {
  auto copy = initWithRadius(radius_);
  // initWithRadius leaves the value type at 0, so it has to be carried over separately.
  copy->setValueType(valueType());
  return copy;
}

bool KVTx_VKCRoundedCornerTreatment::isEqual(const KVTx_VKCCornerTreatment* other) const {
  if (other == this) return true;
  // The base check must come before the cast, as it rejects null and other classes. A NaN radius
  // equals itself through the identity test above but not another object's NaN.
  if (!KVTx_VKCCornerTreatment::isEqual(other)) return false;
  return static_cast<const KVTx_VKCRoundedCornerTreatment*>(other)->radius_ == radius_;
}

// Built from the same two values isEqual compares, so equal treatments hash alike. Changing the
// radius or value type changes the hash, so don't modify a treatment while it is a key in a hashed
// container.
size_t KVTx_VKCRoundedCornerTreatment::hash() const {
  return HashOfNumber(radius_) ^ static_cast<size_t>(valueType());
}

// --- Cut ---

std::shared_ptr<KVTx_VKCCutCornerTreatment> KVTx_VKCCutCornerTreatment::initWithCut(double cut) {
  auto corner = std::make_shared<KVTx_VKCCutCornerTreatment>();
  corner->cut_ = cut;
  return corner;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCutCornerTreatment::pathGeneratorForCornerWithAngleAndCut(double, double cut) const {
  auto generator = KVTx_VKCPathGenerator::pathGeneratorWithStartPoint({0, cut});
  // With a cut of 8 this joins (0, 8) to (8, 0), taking the same distance off both edges.
  generator->addLineToPoint({cut, 0});
  return generator;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCutCornerTreatment::pathGeneratorForCornerWithAngle(double angle) const {
  return pathGeneratorForCornerWithAngleAndCut(angle, cut_);
}

std::shared_ptr<KVTx_VKCPathGenerator> KVTx_VKCCutCornerTreatment::pathGeneratorForCornerWithAngle(
    double angle, platform::coregraphics::Size viewSize) const {
  // Scaled by height alone: a cut of 0.25 in a view 40 high becomes 10.
  return pathGeneratorForCornerWithAngleAndCut(angle, cut_ * viewSize.height);
}

std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCCutCornerTreatment::copy() const {
  auto copy = initWithCut(cut_);
  copy->setValueType(valueType());
  return copy;
}

bool KVTx_VKCCutCornerTreatment::isEqual(const KVTx_VKCCornerTreatment* other) const {
  if (other == this) return true;
  if (!KVTx_VKCCornerTreatment::isEqual(other)) return false;
  return static_cast<const KVTx_VKCCutCornerTreatment*>(other)->cut_ == cut_;
}

// A cut and a rounded corner with the same number and value type hash alike; isEqual tells them
// apart by class.
size_t KVTx_VKCCutCornerTreatment::hash() const {
  return HashOfNumber(cut_) ^ static_cast<size_t>(valueType());
}

// --- Curved ---

std::shared_ptr<KVTx_VKCCurvedCornerTreatment>
KVTx_VKCCurvedCornerTreatment::initWithSize(platform::coregraphics::Size size) {
  auto corner = std::make_shared<KVTx_VKCCurvedCornerTreatment>();
  corner->size_ = size;
  return corner;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCurvedCornerTreatment::pathGeneratorForCornerWithAngleAndCurve(
    double, platform::coregraphics::Size curve) const {
  auto generator = KVTx_VKCPathGenerator::pathGeneratorWithStartPoint({0, curve.height});
  // The control point on the corner pulls the curve towards it without touching it. For a 10 × 6
  // curve from (0, 6) to (10, 0), the halfway point is (2.5, 1.5).
  generator->addQuadCurveWithControlPoint({0, 0}, {curve.width, 0});
  return generator;
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCurvedCornerTreatment::pathGeneratorForCornerWithAngle(double angle) const {
  return pathGeneratorForCornerWithAngleAndCurve(angle, size_);
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCCurvedCornerTreatment::pathGeneratorForCornerWithAngle(
    double angle, platform::coregraphics::Size viewSize) const {
  // Both dimensions are multiplied by the view's height, which keeps the curve's proportions in a
  // view of any width. A size of 0.5 × 0.25 in a view 40 high becomes 20 × 10.
  return pathGeneratorForCornerWithAngleAndCurve(
      angle, {size_.width * viewSize.height, size_.height * viewSize.height});
}

std::shared_ptr<KVTx_VKCCornerTreatment> KVTx_VKCCurvedCornerTreatment::copy() const {
  auto copy = initWithSize(size_);
  copy->setValueType(valueType());
  return copy;
}

bool KVTx_VKCCurvedCornerTreatment::isEqual(const KVTx_VKCCornerTreatment* other) const {
  if (other == this) return true;
  if (!KVTx_VKCCornerTreatment::isEqual(other)) return false;
  return static_cast<const KVTx_VKCCurvedCornerTreatment*>(other)->size_ == size_;
}

// XOR ignores order, so 10 × 6 and 6 × 10 share a hash and rely on isEqual to be told apart.
size_t KVTx_VKCCurvedCornerTreatment::hash() const {
  return HashOfNumber(size_.height) ^ HashOfNumber(size_.width) ^ static_cast<size_t>(valueType());
}
