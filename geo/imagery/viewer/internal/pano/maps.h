#pragma once

// Point queries on a photo's per-pixel maps: the planar depth map (which scene plane a pixel
// sees), the click-to-go map (which neighbouring photo a click leads to) and the semantic map
// (what kind of object a pixel shows). Query points are normalised image coordinates, returned
// geometry photo model coordinates. The maps come from the photo service, so every size and
// index in them is hostile: a lookup that would fall outside the data answers 0 (no plane, no
// neighbour) and never reads past it. Built once with their photo and read-only afterwards;
// any thread may query.

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/pano/projection.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <memory>
#include <string>

template <typename T, int C>
class WImageBufferC;

namespace geo_imagery_viewer::pano {

class MapUtil {
 public:
  // No data, or a zero width or height.
  static bool IsEmpty(const api::Map& map);
  // The entry of the cell holding `nic`: columns past the right edge wrap round, rows clamp;
  // 0 for anything the size, entry width or data cannot answer.
  static unsigned GetIndex(const api::Map& map, const math::Vector2d& nic);
};

struct DepthMapOptions {
  double min_depth = 0.1;
  double max_depth = 500;
  // The depth of every point of a map without planes.
  double constant_depth = 250;
};

struct PointAndNormal {
  math::Vector3d point;
  math::Vector3d normal;  // faces the camera; zero where no plane was hit
};

class DepthMap {
 public:
  DepthMap() = default;
  explicit DepthMap(const DepthMapOptions& options) : options_(options) {}
  DepthMap(const api::PlanarDepthMap& map, const DepthMapOptions& options)
      : map_(map), options_(options) {}
  virtual ~DepthMap() = default;

  virtual double GetDepth(const math::Vector2d& nic) const;
  virtual PointAndNormal GetPointAndNormalPmc(const math::Vector2d& nic) const;
  // Fewer than two planes, or no bitmap: every point lies at the constant depth.
  virtual bool IsConstant() const;
  bool IsDepthDefined(const math::Vector2d& nic) const;

 private:
  // The plane index of the cell holding `nic`, half a cell towards the top-left.
  unsigned PlaneIndex(const math::Vector2d& nic) const;

  api::PlanarDepthMap map_;
  SphericalProjection projection_;
  DepthMapOptions options_;
};

class PanoMap {
 public:
  explicit PanoMap(const api::ClickToGoMap& map) : map_(map) {}
  virtual ~PanoMap() = default;

  bool IsEmpty() const;
  // The target under `nic`; an empty id for no neighbour or an index with no target.
  api::PhotoId Query(const math::Vector2d& nic) const;

 private:
  api::ClickToGoMap map_;
};

class SemanticMap {
 public:
  // Decodes the WebP label image; bytes that are not one leave the map without an image.
  explicit SemanticMap(const api::PanoSemanticMap& map);
  virtual ~SemanticMap();

  bool has_image() const { return image_ != nullptr; }
  // The label name of the pixel holding `nic`, "unknown" without an image or for numbers the
  // table lacks.
  virtual std::string GetSemanticLabel(const math::Vector2d& nic) const;

 private:
  std::unique_ptr<WImageBufferC<unsigned char, 3>> image_;
};

}  // namespace geo_imagery_viewer::pano
