// A label's box that has neither caret nor shadow (a clear shadow colour): what
// labelBoxFragmentShader draws for it (label_box_fragment.glsl).
#define KVT_NO_SHADOW_OR_CARET
#include "label_box_fragment.glsl"
