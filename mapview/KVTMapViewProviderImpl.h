#pragma once

// Installs the map view folder's maker of what the kit's services ask of it through
// sdk/interfaces/mapview.h: the display link and camera positions. The map-ID registry and the
// my-location provider do not exist yet; their makers answer null and report it.

// Installs the provider (replacing any other); any thread.
void KVTInstallMapViewProvider();
