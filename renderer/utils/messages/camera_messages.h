#pragma once

// The map camera to and from the shared geometry camera message: its location (target and
// eye altitude), rotation (heading and tilt in degrees), screen size in points, vertical field
// of view in degrees and look-ahead. The zoom travels as the altitude, so a camera sent and read
// back keeps its zoom only up to float rounding.
//
// Messages come from hosts and other surfaces: unset fields read as 0 and NaN passes into the
// camera, which has defined answers for both (an unset field of view, for one, leaves the
// camera with none); null messages and cameras have the answers stated below.
//
// Thread safety: the camera is the rendering thread's; the functions that only build or read
// messages are safe on any thread for messages no other thread changes. The messages returned
// are new and owned by the caller.

#include "model/geometry/kvt_coordinate.h"
#include "platform_messages/zrc_object.h"
#include "renderer/reffed_ptr.h"

class KVTx_ZJGEOMCamera;
class KVTx_ZJGEOMLocation;
class KVTx_ZJGEOMLookAhead;
class KVTx_ZJGEOMRotation;
class KVTx_ZJGEOMSize;

namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

// Width and height truncated (saturating; NaN gives 0).
ZRCRef<KVTx_ZJGEOMSize> KVTGeomSizeFromSize(double width, double height);

// The visible ground of a camera shown by the message on a screen of the message's size
// (one pixel per point): the bounding box of its frustum as a centre and spans.
// kKVTCoordinateRectangleInvalid for null.
KVTCoordinateRectangle KVTCoordinateRectangleFromCamera(const KVTx_ZJGEOMCamera* camera);

namespace kvtcore::utils {

// Moves the camera to the message's target, zoom (from the altitude), tilt and heading, with a
// 30-degree vertical field of view in the position and no target altitude, keeping its
// centre offset and look-ahead; then sets the camera's field of view to the message's. Nothing
// for a null camera.
void UpdateCameraWithZJGEOMCamera(const KVTx_ZJGEOMCamera& message,
                                  const KVTx_base::reffed_ptr<vector::Camera>& camera);
// The zoom at which a screen of the message's height shows the ground from the message's
// altitude at its latitude under its field of view; at least 2.
float KVTCameraZoomLevelFromZJGEOMCamera(const KVTx_ZJGEOMCamera& message);

// The whole camera and its parts; null for a null camera.
ZRCRef<KVTx_ZJGEOMCamera>
ZJGEOMCameraFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera);
// The target and the eye's altitude in metres.
ZRCRef<KVTx_ZJGEOMLocation>
ZJGEOMLocationFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera);
// The heading in [0, 360) and the tilt (0 when negative) in degrees, roll 0.
ZRCRef<KVTx_ZJGEOMRotation>
ZJGEOMRotationFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera);
// The render target's size in points, truncated.
ZRCRef<KVTx_ZJGEOMSize>
ZJGEOMScreenSizeFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera);
// x: the centre-offset ratio, y: the look-ahead.
ZRCRef<KVTx_ZJGEOMLookAhead>
ZJGEOMLookAheadFromCamera(const KVTx_base::reffed_ptr<vector::Camera>& camera);

ZRCRef<KVTx_ZJGEOMLocation> ZJGEOMLocationFromParts(double latitude, double longitude,
                                                    double altitude);
// Without altitude; null for an invalid coordinate.
ZRCRef<KVTx_ZJGEOMLocation> ZJGEOMLocationFromKVTCoordinate(KVTCoordinate c);
ZRCRef<KVTx_ZJGEOMRotation> ZJGEOMRotationFromParts(float heading, float tilt, float roll);

// The message location's latitude and longitude; kKVTCoordinateInvalid for null.
KVTCoordinate KVTCoordinateFromCamera(const KVTx_ZJGEOMCamera* message);

}  // namespace kvtcore::utils
