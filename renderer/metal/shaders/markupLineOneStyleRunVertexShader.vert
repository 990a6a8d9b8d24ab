// A run of markup lines whose vertices each name one style, drawn with one call, each line as
// markupLineVertexShader draws it alone: markupLineRunVertexShader with the style in the line's
// record and a vertex of 6 words (line_vertex.glsl, KVT_LINE_ONE_STYLE; ABI.md, Runs).
#define KVT_LINE_DASHED 1
#define KVT_LINE_TEXTURED 1
#define KVT_LINE_MARKUP 1
#define KVT_LINE_RUN 1
#define KVT_LINE_ONE_STYLE 1
#include "run_placement.glsl"
#include "line_vertex.glsl"

void main() { kvt_line_main(6u); }
