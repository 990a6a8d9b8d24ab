#pragma once

// The vertex stage of a GL run program (Vector/lines/gl_entity_run.h), made from that of the
// program its entities draw with alone: uMVPMatrix becomes uMVPMatrices, an array of
// `matrices` picked by the vertex's entity number (attribute aEntity), and everything else
// stays, so that each entity of a run draws as it would alone.

#include <string>

namespace kvtcore::vector {

std::string RunVertexSource(std::string source, int matrices);

}  // namespace kvtcore::vector
