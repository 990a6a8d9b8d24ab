#pragma once

// Two measures the stroke builders take of a line.
//
// GetMasterStrokeForLine: the stroke that stands for the line's style: at the first zoom of
// [min_zoom, max_zoom] with a style, the first stroke that has a width or a colour, else the
// first stroke. Null for an empty zoom range (nothing is looked up), a style found at no zoom,
// or a style without strokes. The answer shares ownership of its style, so it stays valid
// whatever the style table does.
//
// GetLineExtrusionDistanceWorldUnits: half a stroke width in world units, with
// `world_units_scale` world units per 256 width units, in single precision.
//
// Thread safety: style tables may be read from any thread; nothing else is shared.

#include <cstdint>
#include <memory>

class KVTLine;
class KVTStyleTableProtocol;

namespace kvtcore::model {
class Stroke;
}  // namespace kvtcore::model

namespace kvtcore::vector {

std::shared_ptr<const model::Stroke> GetMasterStrokeForLine(const KVTLine& line,
                                                            const KVTStyleTableProtocol& style_table,
                                                            int min_zoom, int max_zoom);

float GetLineExtrusionDistanceWorldUnits(float width, int world_units_scale);

}  // namespace kvtcore::vector
