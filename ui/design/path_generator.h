#pragma once

// A small retained path builder. Corner and edge treatments describe their outline pieces as a
// path generator: commands in the treatment's own local frame, with a start and an end point;
// the shape generators place each generator with an affine transform and replay it onto one
// path. Nothing here draws.
//
// Points are in the view coordinate space (y grows downwards); angles are radians.
//
// Thread safety: none; generators are built and replayed on the thread that lays out the layers
// using them (the main thread).

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"

#include <memory>
#include <vector>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics

// One recorded command. The base replays nothing.
class KVTx_VKCPathCommand {
 public:
  virtual ~KVTx_VKCPathCommand() = default;
  // Replays the command onto `path` through `transform` (null: none).
  virtual void applyToCGPath(platform::coregraphics::Path& path,
                             const platform::coregraphics::AffineTransform* transform) const;
};

class KVTx_VKCPathLineCommand : public KVTx_VKCPathCommand {
 public:
  platform::coregraphics::Point point;
  void applyToCGPath(platform::coregraphics::Path& path,
                     const platform::coregraphics::AffineTransform* transform) const override;
};

class KVTx_VKCPathArcCommand : public KVTx_VKCPathCommand {
 public:
  platform::coregraphics::Point point;  // the centre
  double radius = 0;
  double startAngle = 0;
  double endAngle = 0;
  bool clockwise = false;
  void applyToCGPath(platform::coregraphics::Path& path,
                     const platform::coregraphics::AffineTransform* transform) const override;
};

class KVTx_VKCPathArcToCommand : public KVTx_VKCPathCommand {
 public:
  platform::coregraphics::Point start;  // the tangent point
  platform::coregraphics::Point end;
  double radius = 0;
  void applyToCGPath(platform::coregraphics::Path& path,
                     const platform::coregraphics::AffineTransform* transform) const override;
};

class KVTx_VKCPathCurveCommand : public KVTx_VKCPathCommand {
 public:
  platform::coregraphics::Point control1;
  platform::coregraphics::Point control2;
  platform::coregraphics::Point end;
  void applyToCGPath(platform::coregraphics::Path& path,
                     const platform::coregraphics::AffineTransform* transform) const override;
};

class KVTx_VKCPathQuadCurveCommand : public KVTx_VKCPathCommand {
 public:
  platform::coregraphics::Point control;
  platform::coregraphics::Point end;
  void applyToCGPath(platform::coregraphics::Path& path,
                     const platform::coregraphics::AffineTransform* transform) const override;
};

// Not copyable: treatments hand out a new generator for every request.
class KVTx_VKCPathGenerator {
 public:
  // A generator starting at (0, 0).
  static std::shared_ptr<KVTx_VKCPathGenerator> pathGenerator();
  static std::shared_ptr<KVTx_VKCPathGenerator>
  pathGeneratorWithStartPoint(platform::coregraphics::Point start);
  static std::shared_ptr<KVTx_VKCPathGenerator>
  initWithStartPoint(platform::coregraphics::Point start);
  explicit KVTx_VKCPathGenerator(platform::coregraphics::Point start)
      : startPoint_(start), endPoint_(start) {}
  KVTx_VKCPathGenerator(const KVTx_VKCPathGenerator&) = delete;
  KVTx_VKCPathGenerator& operator=(const KVTx_VKCPathGenerator&) = delete;

  platform::coregraphics::Point startPoint() const { return startPoint_; }
  // The current point after the last command; the start point while there is none.
  platform::coregraphics::Point endPoint() const { return endPoint_; }
  const std::vector<std::unique_ptr<KVTx_VKCPathCommand>>& operations() const {
    return operations_;
  }

  void addLineToPoint(platform::coregraphics::Point point);
  void addArcWithCenter(platform::coregraphics::Point center, double radius, double startAngle,
                        double endAngle, bool clockwise);
  void addArcWithTangentPoint(platform::coregraphics::Point tangent,
                              platform::coregraphics::Point toPoint, double radius);
  void addCurveWithControlPoint1(platform::coregraphics::Point control1,
                                 platform::coregraphics::Point control2,
                                 platform::coregraphics::Point toPoint);
  void addQuadCurveWithControlPoint(platform::coregraphics::Point control,
                                    platform::coregraphics::Point toPoint);

  // Replays every command in order. It does not move to the start point: the caller does that
  // for the first generator of a path.
  void appendToCGPath(platform::coregraphics::Path& path,
                      const platform::coregraphics::AffineTransform* transform) const;

 private:
  const platform::coregraphics::Point startPoint_;
  platform::coregraphics::Point endPoint_;
  std::vector<std::unique_ptr<KVTx_VKCPathCommand>> operations_;
};
