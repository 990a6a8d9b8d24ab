#pragma once

// Shape generators: a size in, a closed outline out. The rectangle shape generator is the
// core: a rectangle whose four corners may be moved by offsets and whose corners and edges
// carry treatments. The curved-rectangle, pill and slanted-rectangle generators wrap one.
//
// Positions: corners 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left (clockwise on
// screen); edges 0 top, 1 right, 2 bottom, 3 left, edge i running from corner i to corner i + 1.
// The position lookups answer none (null, or the zero offset) for other positions.
//
// Outlines start on the left edge just below the top-left corner and run clockwise on screen.
// A size that is negative or NaN gives an empty path. A returned path is new and never changed
// afterwards.
//
// Thread safety: none; generators are built and asked on the main thread.

#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <memory>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics

class KVTx_VKCCornerTreatment;
class KVTx_VKCEdgeTreatment;
class KVTx_VKCCurvedCornerTreatment;
class KVTx_VKCRoundedCornerTreatment;

// The shape-generating interface.
class KVTx_VKCShapeGenerating {
 public:
  virtual ~KVTx_VKCShapeGenerating() = default;
  virtual std::shared_ptr<const platform::coregraphics::Path>
  pathForSize(platform::coregraphics::Size size) = 0;
  virtual std::shared_ptr<KVTx_VKCShapeGenerating> copy() const = 0;
};

class KVTx_VKCRectangleShapeGenerator : public KVTx_VKCShapeGenerating {
 public:
  // Straight edges and sharp corners, each a copy of its own.
  KVTx_VKCRectangleShapeGenerator();
  static std::shared_ptr<KVTx_VKCRectangleShapeGenerator> init() {
    return std::make_shared<KVTx_VKCRectangleShapeGenerator>();
  }

  // A separate copy at top-left, top-right, bottom-right and bottom-left.
  void setCorners(const KVTx_VKCCornerTreatment& corner);
  // A separate copy at top, right, bottom and left.
  void setEdges(const KVTx_VKCEdgeTreatment& edge);

  // The setters store the given object itself: two positions may share one treatment.
  const std::shared_ptr<KVTx_VKCCornerTreatment>& topLeftCorner() const { return corners_[0]; }
  void setTopLeftCorner(std::shared_ptr<KVTx_VKCCornerTreatment> c) { corners_[0] = std::move(c); }
  const std::shared_ptr<KVTx_VKCCornerTreatment>& topRightCorner() const { return corners_[1]; }
  void setTopRightCorner(std::shared_ptr<KVTx_VKCCornerTreatment> c) { corners_[1] = std::move(c); }
  const std::shared_ptr<KVTx_VKCCornerTreatment>& bottomRightCorner() const { return corners_[2]; }
  void setBottomRightCorner(std::shared_ptr<KVTx_VKCCornerTreatment> c) {
    corners_[2] = std::move(c);
  }
  const std::shared_ptr<KVTx_VKCCornerTreatment>& bottomLeftCorner() const { return corners_[3]; }
  void setBottomLeftCorner(std::shared_ptr<KVTx_VKCCornerTreatment> c) {
    corners_[3] = std::move(c);
  }
  const std::shared_ptr<KVTx_VKCEdgeTreatment>& topEdge() const { return edges_[0]; }
  void setTopEdge(std::shared_ptr<KVTx_VKCEdgeTreatment> e) { edges_[0] = std::move(e); }
  const std::shared_ptr<KVTx_VKCEdgeTreatment>& rightEdge() const { return edges_[1]; }
  void setRightEdge(std::shared_ptr<KVTx_VKCEdgeTreatment> e) { edges_[1] = std::move(e); }
  const std::shared_ptr<KVTx_VKCEdgeTreatment>& bottomEdge() const { return edges_[2]; }
  void setBottomEdge(std::shared_ptr<KVTx_VKCEdgeTreatment> e) { edges_[2] = std::move(e); }
  const std::shared_ptr<KVTx_VKCEdgeTreatment>& leftEdge() const { return edges_[3]; }
  void setLeftEdge(std::shared_ptr<KVTx_VKCEdgeTreatment> e) { edges_[3] = std::move(e); }
  platform::coregraphics::Point topLeftCornerOffset() const { return offsets_[0]; }
  void setTopLeftCornerOffset(platform::coregraphics::Point p) { offsets_[0] = p; }
  platform::coregraphics::Point topRightCornerOffset() const { return offsets_[1]; }
  void setTopRightCornerOffset(platform::coregraphics::Point p) { offsets_[1] = p; }
  platform::coregraphics::Point bottomRightCornerOffset() const { return offsets_[2]; }
  void setBottomRightCornerOffset(platform::coregraphics::Point p) { offsets_[2] = p; }
  platform::coregraphics::Point bottomLeftCornerOffset() const { return offsets_[3]; }
  void setBottomLeftCornerOffset(platform::coregraphics::Point p) { offsets_[3] = p; }

  std::shared_ptr<KVTx_VKCCornerTreatment> cornerTreatmentForPosition(uint64_t position) const;
  std::shared_ptr<KVTx_VKCEdgeTreatment> edgeTreatmentForPosition(uint64_t position) const;
  platform::coregraphics::Point cornerOffsetForPosition(uint64_t position) const;
  // The corner of the size's rectangle plus that corner's offset.
  platform::coregraphics::Point
  cornerCoordsForPosition(uint64_t position, platform::coregraphics::Size viewSize) const;
  // The interior angle at a corner, in [0, 2π).
  double angleOfCorner(uint64_t position, platform::coregraphics::Size viewSize) const;
  // The direction of an edge: 0, π/2, π and −π/2 for an unmoved rectangle.
  double angleOfEdge(uint64_t position, platform::coregraphics::Size viewSize) const;

  std::shared_ptr<const platform::coregraphics::Path>
  pathForSize(platform::coregraphics::Size size) override;
  // Copies of the treatments, and the offsets.
  std::shared_ptr<KVTx_VKCShapeGenerating> copy() const override;

 private:
  std::shared_ptr<KVTx_VKCCornerTreatment> corners_[4];
  std::shared_ptr<KVTx_VKCEdgeTreatment> edges_[4];
  platform::coregraphics::Point offsets_[4];
};

// Every corner spans the size's width along its horizontal edge and its height along the
// vertical one.
class KVTx_VKCCurvedRectShapeGenerator : public KVTx_VKCShapeGenerating {
 public:
  KVTx_VKCCurvedRectShapeGenerator();
  static std::shared_ptr<KVTx_VKCCurvedRectShapeGenerator> init() {
    return std::make_shared<KVTx_VKCCurvedRectShapeGenerator>();
  }
  static std::shared_ptr<KVTx_VKCCurvedRectShapeGenerator>
  initWithCornerSize(platform::coregraphics::Size size);

  platform::coregraphics::Size cornerSize() const { return cornerSize_; }
  void setCornerSize(platform::coregraphics::Size size);
  const std::shared_ptr<KVTx_VKCRectangleShapeGenerator>& rectGenerator() const {
    return rectGenerator_;
  }

  std::shared_ptr<const platform::coregraphics::Path>
  pathForSize(platform::coregraphics::Size size) override;
  std::shared_ptr<KVTx_VKCShapeGenerating> copy() const override;

 private:
  std::shared_ptr<KVTx_VKCRectangleShapeGenerator> rectGenerator_;
  std::shared_ptr<KVTx_VKCCurvedCornerTreatment> widthHeightCorner_;
  std::shared_ptr<KVTx_VKCCurvedCornerTreatment> heightWidthCorner_;
  platform::coregraphics::Size cornerSize_;
};

// Corners of half the shorter side. For a size whose shorter side is 0 the corners set by the
// previous call stay in force.
class KVTx_VKCPillShapeGenerator : public KVTx_VKCShapeGenerating {
 public:
  KVTx_VKCPillShapeGenerator();
  static std::shared_ptr<KVTx_VKCPillShapeGenerator> init() {
    return std::make_shared<KVTx_VKCPillShapeGenerator>();
  }
  const std::shared_ptr<KVTx_VKCRectangleShapeGenerator>& rectangleGenerator() const {
    return rectangleGenerator_;
  }

  std::shared_ptr<const platform::coregraphics::Path>
  pathForSize(platform::coregraphics::Size size) override;
  std::shared_ptr<KVTx_VKCShapeGenerating> copy() const override;

 private:
  std::shared_ptr<KVTx_VKCRectangleShapeGenerator> rectangleGenerator_;
  std::shared_ptr<KVTx_VKCRoundedCornerTreatment> cornerShape_;
};

// A parallelogram: the top edge moved right and the bottom edge left by the slant.
class KVTx_VKCSlantedRectShapeGenerator : public KVTx_VKCShapeGenerating {
 public:
  KVTx_VKCSlantedRectShapeGenerator();
  static std::shared_ptr<KVTx_VKCSlantedRectShapeGenerator> init() {
    return std::make_shared<KVTx_VKCSlantedRectShapeGenerator>();
  }
  double slant() const { return slant_; }
  void setSlant(double slant);
  const std::shared_ptr<KVTx_VKCRectangleShapeGenerator>& rectangleGenerator() const {
    return rectangleGenerator_;
  }

  std::shared_ptr<const platform::coregraphics::Path>
  pathForSize(platform::coregraphics::Size size) override;
  std::shared_ptr<KVTx_VKCShapeGenerating> copy() const override;

 private:
  std::shared_ptr<KVTx_VKCRectangleShapeGenerator> rectangleGenerator_;
  double slant_ = 0;
};
