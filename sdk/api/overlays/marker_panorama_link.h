#pragma once

// How a marker tells the panorama view it names about a change. Panorama views live in a library
// above the markers', which the markers' library does not link: the views' library installs the
// call when it makes a view, so it is there before any marker can name one.
//
// Threads: main thread only, as markers and panorama views are; the installed call may be read
// from any thread.

#include <memory>

class KVTMarker;
class KVTPanoramaView;

// Tells `view` that `marker` changed (the view's updateMarker).
using KVTPanoramaViewMarkerUpdate = void (*)(KVTPanoramaView& view,
                                             const std::shared_ptr<KVTMarker>& marker);

// Installs the call; installing it again replaces it.
void KVTSetPanoramaViewMarkerUpdate(KVTPanoramaViewMarkerUpdate update);
// The installed call; nothing while none is (no view exists yet).
void KVTPanoramaViewUpdateMarker(KVTPanoramaView& view, const std::shared_ptr<KVTMarker>& marker);
