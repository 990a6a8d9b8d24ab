/*
 * Replaces text in place and computes bounding rectangles, keeping no state between calls.
 */
#include "sdk/utils/kvtutils.h"

#include <algorithm>

namespace kvtcore::utils::kvtutils {

int ReplaceAll(std::string* text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position and the loop would never end.
  if (from.empty()) return 0;
  int count = 0;
  size_t position = 0;
  while ((position = text->find(from, position)) != std::string::npos) {
    text->replace(position, from.size(), to);
    position += to.size();
    ++count;
  }
  return count;
}

KVTRect BoundingBoxForPoints(const std::vector<KVTPoint>& points) {
  if (points.empty()) return KVTRectNull;
  // Starting from the first point keeps the origin out: (2, 3) and (5, 7) give origin (2, 3), size
  // 3 x 4.
  double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (const KVTPoint& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return {{minX, minY}, {maxX - minX, maxY - minY}};
}

}  // namespace kvtcore::utils::kvtutils
