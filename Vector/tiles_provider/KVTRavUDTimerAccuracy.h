#pragma once

// A process-wide switch, off until turned on (there is no way back): with it on, the tiles
// provider's stability processing runs inside the tile updater's frame instead of when the
// frame's summary reaches the main queue, so the map's stability flags are current within the
// frame that produced them. Meant to be set once, before maps are created.

void KVTEnableRavUDTimerAccuracyImprovements();
bool KVTShouldEnableRavUDTimerAccuracyImprovements();
