#pragma once

// Shape categories (one corner treatment per corner) and shape schemes (small, medium and
// large component categories): how a theme describes its components' shapes.
//
// Thread safety: none (main thread).

#include <cstddef>
#include <cstdint>
#include <memory>

class KVTx_VKCCornerTreatment;

// Corner families for building a category.
enum KVTx_VKCShapeCornerFamily : int64_t {
  VKCShapeCornerFamilyRounded = 0,
  VKCShapeCornerFamilyCut = 1,
};

class KVTx_VKCShapeCategory {
 public:
  // Rounded corners of size 0.
  KVTx_VKCShapeCategory();
  // One treatment (rounded radius or cut of `size`) shared by all four corners; another family
  // leaves the corners empty.
  static std::shared_ptr<KVTx_VKCShapeCategory> initCornersWithFamily(int64_t family, double size);

  // The setters store a copy of the treatment.
  const std::shared_ptr<KVTx_VKCCornerTreatment>& topLeftCorner() const { return corners_[0]; }
  void setTopLeftCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& corner);
  const std::shared_ptr<KVTx_VKCCornerTreatment>& topRightCorner() const { return corners_[1]; }
  void setTopRightCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& corner);
  const std::shared_ptr<KVTx_VKCCornerTreatment>& bottomLeftCorner() const { return corners_[2]; }
  void setBottomLeftCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& corner);
  const std::shared_ptr<KVTx_VKCCornerTreatment>& bottomRightCorner() const { return corners_[3]; }
  void setBottomRightCorner(const std::shared_ptr<KVTx_VKCCornerTreatment>& corner);

  // The same object, or one of the same class whose four corners are equal (an empty corner is
  // never equal to anything).
  bool isEqual(const KVTx_VKCShapeCategory* other) const;
  size_t hash() const;
  std::shared_ptr<KVTx_VKCShapeCategory> copy() const;

 private:
  struct Empty {};
  explicit KVTx_VKCShapeCategory(Empty) {}
  // Top-left, top-right, bottom-left, bottom-right.
  std::shared_ptr<KVTx_VKCCornerTreatment> corners_[4];
};

class KVTx_VKCShapeScheming {
 public:
  virtual ~KVTx_VKCShapeScheming() = default;
  virtual std::shared_ptr<KVTx_VKCShapeCategory> smallComponentShape() const = 0;
  virtual std::shared_ptr<KVTx_VKCShapeCategory> mediumComponentShape() const = 0;
  virtual std::shared_ptr<KVTx_VKCShapeCategory> largeComponentShape() const = 0;
};

class KVTx_VKCShapeScheme : public KVTx_VKCShapeScheming {
 public:
  // Defaults 0: small and medium rounded 4, large rounded 0; any other value: all empty.
  static std::shared_ptr<KVTx_VKCShapeScheme> initWithDefaults(int64_t defaults);
  static std::shared_ptr<KVTx_VKCShapeScheme> init() { return initWithDefaults(0); }

  std::shared_ptr<KVTx_VKCShapeCategory> smallComponentShape() const override { return small_; }
  void setSmallComponentShape(std::shared_ptr<KVTx_VKCShapeCategory> s) { small_ = std::move(s); }
  std::shared_ptr<KVTx_VKCShapeCategory> mediumComponentShape() const override { return medium_; }
  void setMediumComponentShape(std::shared_ptr<KVTx_VKCShapeCategory> s) { medium_ = std::move(s); }
  std::shared_ptr<KVTx_VKCShapeCategory> largeComponentShape() const override { return large_; }
  void setLargeComponentShape(std::shared_ptr<KVTx_VKCShapeCategory> s) { large_ = std::move(s); }

 private:
  std::shared_ptr<KVTx_VKCShapeCategory> small_, medium_, large_;
};
