// A run of breadcrumb lines drawn with one call, each stamp as breadcrumbVertexShader draws it
// (breadcrumb_vertex.glsl; ABI.md, Runs).
#define KVT_BREADCRUMB_RUN 1
#include "breadcrumb_vertex.glsl"

// The unit quad's corners, as the shared resources make it: x, y at +-sqrt(1/2), v = 0 above.
const float kUnit = 0.70710677;

void main() {
  uint stamp = uint(gl_VertexID) / 4u;
  uint corner = uint(gl_VertexID) % 4u;
  kvt_breadcrumb_stamp = stamp * 6u;
  kvt_breadcrumb_record = KVT_WORD(kvt_vertices, 0, stamp * 6u + 5u) * kRunRecordWords;
  vec2 unit = vec2((corner & 1u) != 0u ? kUnit : -kUnit, (corner & 2u) != 0u ? kUnit : -kUnit);
  vec2 uv = vec2((corner & 1u) != 0u ? 1.0 : 0.0, (corner & 2u) != 0u ? 0.0 : 1.0);
  kvt_breadcrumb_main(unit, uv);
}
