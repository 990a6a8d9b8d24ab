// The markup line fragment function (line_fragment.glsl).
#define KVT_LINE_DASHED 1
#define KVT_LINE_TEXTURED 1
#define KVT_LINE_MARKUP 1
#include "line_fragment.glsl"
