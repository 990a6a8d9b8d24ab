#include "panorama/IVGLView.h"
