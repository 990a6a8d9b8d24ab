/*
 * Records path segments as command objects and replays them later onto a path. Each add method
 * fills in one command, hands it to operations_, which owns it, and updates endPoint_, so callers
 * can ask for the end without building a path. appendToCGPath then walks the list, and virtual
 * dispatch turns each command into the matching path call. Segments don't store where they begin:
 * they continue from the path's current point, so the order of the add calls shapes the outline.
 */
#include "ui/design/path_generator.h"

#include "platform/coregraphics/path.h"

#include <cmath>

// Not pure virtual, so a new command class that forgets to override it compiles and silently adds
// nothing.
void KVTx_VKCPathCommand::applyToCGPath(platform::coregraphics::Path&,
                                        const platform::coregraphics::AffineTransform*) const {}

void KVTx_VKCPathLineCommand::applyToCGPath(
    platform::coregraphics::Path& path,
    const platform::coregraphics::AffineTransform* transform) const {
  path.addLineToPoint(transform, point);
}

void KVTx_VKCPathArcCommand::applyToCGPath(
    platform::coregraphics::Path& path,
    const platform::coregraphics::AffineTransform* transform) const {
  // On a path that already has a current point, adding an arc first draws a straight line from
  // there to the arc's start.
  path.addArc(transform, point, radius, startAngle, endAngle, clockwise);
}

void KVTx_VKCPathArcToCommand::applyToCGPath(
    platform::coregraphics::Path& path,
    const platform::coregraphics::AffineTransform* transform) const {
  // The arc touches the line from the current point to start and the line from start to end, so
  // its shape also depends on the command replayed before it.
  path.addArcToPoint(transform, start, end, radius);
}

void KVTx_VKCPathCurveCommand::applyToCGPath(
    platform::coregraphics::Path& path,
    const platform::coregraphics::AffineTransform* transform) const {
  path.addCurveToPoint(transform, control1, control2, end);
}

void KVTx_VKCPathQuadCurveCommand::applyToCGPath(
    platform::coregraphics::Path& path,
    const platform::coregraphics::AffineTransform* transform) const {
  path.addQuadCurveToPoint(transform, control, end);
}

std::shared_ptr<KVTx_VKCPathGenerator> KVTx_VKCPathGenerator::pathGenerator() {
  return pathGeneratorWithStartPoint({0, 0});
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCPathGenerator::pathGeneratorWithStartPoint(platform::coregraphics::Point start) {
  return initWithStartPoint(start);
}

std::shared_ptr<KVTx_VKCPathGenerator>
KVTx_VKCPathGenerator::initWithStartPoint(platform::coregraphics::Point start) {
  // The start point is kept only in the generator and is not recorded as a command; it is const,
  // so it can't be moved later.
  return std::make_shared<KVTx_VKCPathGenerator>(start);
}

void KVTx_VKCPathGenerator::addLineToPoint(platform::coregraphics::Point point) {
  auto command = std::make_unique<KVTx_VKCPathLineCommand>();
  command->point = point;
  operations_.push_back(std::move(command));
  // Read from the parameter, because command is null after the move above.
  endPoint_ = point;
}

void KVTx_VKCPathGenerator::addArcWithCenter(platform::coregraphics::Point center, double radius,
                                             double startAngle, double endAngle, bool clockwise) {
  auto command = std::make_unique<KVTx_VKCPathArcCommand>();
  command->point = center;
  command->radius = radius;
  command->startAngle = startAngle;
  command->endAngle = endAngle;
  command->clockwise = clockwise;
  operations_.push_back(std::move(command));
  // The end depends only on the centre, radius and end angle, not on the direction or start angle.
  // With centre (10, 10), radius 10 and end angle pi/2 it is (10, 20), below the centre because y
  // grows downwards.
  endPoint_ = {center.x + radius * std::cos(endAngle), center.y + radius * std::sin(endAngle)};
}

void KVTx_VKCPathGenerator::addArcWithTangentPoint(platform::coregraphics::Point tangent,
                                                   platform::coregraphics::Point toPoint,
                                                   double radius) {
  auto command = std::make_unique<KVTx_VKCPathArcToCommand>();
  command->start = tangent;
  command->end = toPoint;
  command->radius = radius;
  operations_.push_back(std::move(command));
  endPoint_ = toPoint;
}

void KVTx_VKCPathGenerator::addCurveWithControlPoint1(platform::coregraphics::Point control1,
                                                      platform::coregraphics::Point control2,
                                                      platform::coregraphics::Point toPoint) {
  auto command = std::make_unique<KVTx_VKCPathCurveCommand>();
  command->control1 = control1;
  command->control2 = control2;
  command->end = toPoint;
  operations_.push_back(std::move(command));
  endPoint_ = toPoint;
}

void KVTx_VKCPathGenerator::addQuadCurveWithControlPoint(platform::coregraphics::Point control,
                                                         platform::coregraphics::Point toPoint) {
  auto command = std::make_unique<KVTx_VKCPathQuadCurveCommand>();
  command->control = control;
  command->end = toPoint;
  operations_.push_back(std::move(command));
  endPoint_ = toPoint;
}

void KVTx_VKCPathGenerator::appendToCGPath(
    platform::coregraphics::Path& path,
    const platform::coregraphics::AffineTransform* transform) const {
  // The transform applies only to what is written to the path; startPoint_ and endPoint_ stay in
  // the local frame. Replaying changes nothing in the generator, so it can be repeated with other
  // transforms. With no commands, the path is left as it was.
  for (const auto& command : operations_) command->applyToCGPath(path, transform);
}
