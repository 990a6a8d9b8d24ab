// A run of markup lines drawn with one call, each line as markupLineVertexShader draws it alone
// (line_vertex.glsl, KVT_LINE_RUN; ABI.md, Runs).
#define KVT_LINE_DASHED 1
#define KVT_LINE_TEXTURED 1
#define KVT_LINE_MARKUP 1
#define KVT_LINE_RUN 1
#include "run_placement.glsl"
#include "line_vertex.glsl"

void main() { kvt_line_main(13u); }
