#pragma once

// KVTMapInstanceEventLogger: where objects that belong to one map (its projection, indoor
// display, overlays) record usage events, so that the events carry that map's identity. The
// map view implements it; holders keep it weakly and, once it is gone, log through the active
// services' logger instead.
//
// Threads: the main thread, like the map view.

#include <cstdint>

class KVTMapInstanceEventLogger {
 public:
  virtual ~KVTMapInstanceEventLogger() = default;

  virtual void reportMapInstanceEvent(int32_t eventType) = 0;
};
