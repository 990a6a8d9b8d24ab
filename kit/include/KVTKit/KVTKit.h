#pragma once

// The kit's public face in one header: what a host needs to start the kit, show a map view and
// a panorama view in a window of its own, add markers, shapes and tile layers, hear taps, pump
// the main run loop and capture what a view shows.
//
//   #include <KVTKit/KVTKit.h>
//
// works the same against the installed package (find_package(KVTKit), target KVTKit::kit) and
// inside this tree (any target linking kvt_kit). Everything here runs on the main thread, which
// the host pumps (platform::foundation::RunLoop::main()); misuse of the public interface throws
// KVTException. docs/HOST.md walks through the face by task, with the header each part lives in.
//
// The kit is built with clang's libc++ and its default ABI: a host compiles with the same
// standard library and nothing else in common.

#include <version>

#if !defined(_LIBCPP_VERSION)
#error "KVTKit is built with libc++: compile the host with clang and -stdlib=libc++ (docs/HOST.md)"
#endif

// Start-up: the one call that installs the kit's providers, then the services and the API key.
#include "kit/KVTKitProviders.h"
#include "sdk/startup/KVTServices.h"

// The map view, its camera and its settings.
#include "mapview/KVTMapStability.h"
#include "sdk/api/mapview/KVTIndoorDisplay.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"

// Values the map view takes and answers.
#include "sdk/api/values/KVTAddress.h"
#include "sdk/api/values/KVTCameraUpdate.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTGeocoder.h"
#include "sdk/api/values/KVTGeometryUtils.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapPoint.h"
#include "sdk/api/values/KVTMapStyle.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/api/values/KVTStrokeStyle.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "sdk/api/values/KVTVisibleRegion.h"

// Overlays: markers, shapes, ground overlays and data-driven feature styles.
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/KVTFeature.h"
#include "sdk/api/overlays/KVTFeatureLayer.h"
#include "sdk/api/overlays/KVTFeatureStyle.h"
#include "sdk/api/overlays/KVTGroundOverlay.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTOverlay.h"
#include "sdk/api/overlays/KVTPinImage.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"

// The panorama view and the panorama service.
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/KVTPanoramaView.h"
#include "panorama/services/KVTPanorama.h"
#include "panorama/services/KVTPanoramaService.h"

// The platform a host drives: the main run loop and clocks, errors, windows and views, the
// touches a host with input of its own injects into a window (timed by the media clock), the
// screen, bitmaps to capture a view into and write as PNG, the Metal-shaped layer and the
// fence a capture of a Metal frame waits on, the window surface a host's own window shows the
// map in, and the system log, which a host may take into its own.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/gles/display.h"
#include "platform/gles/window_surface.h"
#include "platform/metal/device_fence.h"
#include "platform/metal/layer.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
