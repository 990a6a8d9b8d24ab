#pragma once

// What the panorama view computes from its camera without the engine: screen points of viewing
// directions and back, through a street-level camera sized like the view, and the query items
// of a problem report about the panorama shown.
//
// Angles the host sees are degrees; positions are radians (street_camera.h). Unreachable
// directions and points come back as a pair of NaNs.
//
// Threads: main thread (the preferred languages are read from the platform).

#include "panorama/street_camera.h"
#include "platform/coregraphics/geometry.h"

#include <map>
#include <string>
#include <utility>

namespace kvtcore::pavora {

// The view's street-level camera for `position` on a view of `width` x `height` points.
KVTx_base::reffed_ptr<Camera> ViewCamera(const CameraPosition& position, double width,
                                         double height);

}  // namespace kvtcore::pavora

// The point of the view where the direction (heading, pitch), in degrees, is seen; NaNs when it
// is behind the viewer or outside the depth range.
platform::coregraphics::Point
KVTPanoramaPointForOrientation(const kvtcore::pavora::CameraPosition& position, double width,
                               double height, std::pair<double, double> orientation);
// The (heading, pitch) seen at a point of the view, degrees; the heading is not wrapped.
std::pair<double, double>
KVTPanoramaOrientationForPoint(const kvtcore::pavora::CameraPosition& position, double width,
                               double height, platform::coregraphics::Point point);

// The query items of a problem report: client, output, panorama (or "INVALID_PANO_ID"), the
// camera as "1,heading,,log2(zoom),-pitch" in degrees, the language, and the annotation flag
// when set.
std::map<std::string, std::string> KVTReportProblemParamsForPanoramaID(const std::string* panoID,
                                                                       bool hasAnnotation,
                                                                       float yaw, float pitch,
                                                                       float zoom);
