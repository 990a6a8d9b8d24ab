// One stamp of a breadcrumb line per instance, drawn from the unit quad (breadcrumb_vertex.glsl).
#define KVT_BREADCRUMB_RUN 0
#include "breadcrumb_vertex.glsl"

void main() {
  uint v = uint(gl_VertexID) * 4u;
  kvt_breadcrumb_main(kvt_vertex_float2(v), kvt_vertex_float2(v + 2u));
}
