// The markup line vertex function (line_vertex.glsl).
#define KVT_LINE_DASHED 1
#define KVT_LINE_TEXTURED 1
#define KVT_LINE_MARKUP 1
#include "line_vertex.glsl"

void main() { kvt_line_main(16u); }
