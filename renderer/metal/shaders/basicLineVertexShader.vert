// The basic line vertex function (line_vertex.glsl).
#define KVT_LINE_DASHED 0
#define KVT_LINE_TEXTURED 0
#define KVT_LINE_MARKUP 0
#include "line_vertex.glsl"

void main() { kvt_line_main(14u); }
