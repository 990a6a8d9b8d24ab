#pragma once

// Installs the map view folder's maker of what the kit's services ask of it through
// sdk/interfaces/mapview.h: the display link, camera positions and the map-ID registry. The
// my-location provider does not exist yet; its maker answers null and reports it.

// Installs the provider (replacing any other); any thread.
void KVTInstallMapViewProvider();
