#pragma once

// Installs the tiles folder's maker of the tile classes the kit's services ask for through
// sdk/interfaces/tiles.h: expiration tables, zoom-table quad trees, cache storage descriptors,
// the tile key and the server resource manager. The makers
// whose classes do not exist yet answer null and report it.

// Installs the provider (replacing any other); any thread.
void KVTInstallTilesProvider();
