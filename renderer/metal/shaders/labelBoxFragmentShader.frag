// A label's box, with its caret and shadow if it has them (label_box_fragment.glsl).
#include "label_box_fragment.glsl"
