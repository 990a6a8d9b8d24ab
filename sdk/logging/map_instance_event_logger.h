#pragma once

// KVTMapInstanceEventLogger: where objects that belong to one map (its projection, indoor
// display, overlays, feature layers and their styles) record usage events, so that the events
// carry that map's identity. The map view implements it; holders keep it weakly and, once it is
// gone, log through the active services' logger instead.
//
// Threads: the main thread, like the map view.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <string_view>

class WZRPMapEventMetadata;

class KVTMapInstanceEventLogger {
 public:
  virtual ~KVTMapInstanceEventLogger() = default;

  virtual void reportMapInstanceEvent(int32_t eventType) = 0;
  // An event of one object on the map, named by its instance ID, with optional metadata (null
  // for none; the logger keeps its own reference).
  virtual void reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID,
                                      ZRCRef<WZRPMapEventMetadata> metadata) = 0;
};
