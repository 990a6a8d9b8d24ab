#pragma once

// The road of each map tile to the screen, as moments a listener may watch: the kit reports,
// per tile, when it was asked of the map-data service, when the service's answer for it was in
// hand, when a model tile was decoded from bytes (served or cached), when its render tile had
// its entities and when a frame holding them was first drawn. A host or a tool sets one
// listener to lay these out on a timeline; nothing else in the kit depends on them.
//
// Stages of one tile, in the order they happen to it:
//   kRequested   the tile joined a batch for the map-data service (not for memory or disk hits)
//   kReceived    the service's answer carried bytes for the tile
//   kDecoded     a model tile was made from bytes, the service's or the on-disk cache's
//   kBuilt       its render tile has its renderer entities (it can be drawn)
//   kFirstDrawn  a frame holding the render tile's entities was drawn for the first time
// A tile that fails stops at the stage it reached; a tile answered from the memory cache
// reports from kBuilt on. Reports name the tile by coordinates alone: every stage is reported
// for tiles of all types, and a listener that watches several layers sees them merged.
//
// Cost: without a listener a report is one relaxed atomic load, so the calls stay in the hot
// paths. Threads: reports come from the tile services' queues, the overlays' build queues and
// the rendering thread, so the listener must be thread-safe; it is called on the reporting
// thread, outside every lock of the kit's, and must not set or clear the listener itself.
// Setting a listener is safe at any time; a report racing with a change may reach the old one.

#include <chrono>
#include <functional>

class KVTTileCoords;

enum class KVTTileTimelineStage {
  kRequested,
  kReceived,
  kDecoded,
  kBuilt,
  kFirstDrawn,
};

// "requested", "received", "decoded", "built", "first drawn".
const char* KVTTileTimelineStageName(KVTTileTimelineStage stage);

struct KVTTileTimelineEvent {
  KVTTileTimelineStage stage;
  const KVTTileCoords* coords;  // valid during the call only
  // Wall time: a timeline merges these with other processes' logs.
  std::chrono::system_clock::time_point at;
};

using KVTTileTimelineListener = std::function<void(const KVTTileTimelineEvent& event)>;

// Replaces the listener; an empty function stops reporting.
void KVTSetTileTimelineListener(KVTTileTimelineListener listener);

// Whether a listener is set: callers that must gather something to report check first.
bool KVTTileTimelineIsListening();

// Reports `stage` of the tile at `coords` now (at `at`, when the moment has passed).
void KVTReportTileTimeline(KVTTileTimelineStage stage, const KVTTileCoords& coords);
void KVTReportTileTimeline(KVTTileTimelineStage stage, const KVTTileCoords& coords,
                           std::chrono::system_clock::time_point at);
