#pragma once

// kvtcore::vector::MakeGLMultiZoomLinesBackEnd: the GL part of a multi-zoom lines instance
// (MultiZoomLinesBackEnd). Stroke images go into the texture atlases' stroke cache. A breadcrumb
// line is extruded on the CPU into one textured mesh per polyline (breadcrumb_line_run.h), drawn
// with the draw style's texture state whole, or with its stroke cache image's atlas rectangle.
// The strokes' and breadcrumbs' distances go to their DistanceConsumedShaderStates.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/overlays/markup_multi_zoom_lines_instance.h"

#include <functional>
#include <memory>

namespace kvtcore::vector {

std::unique_ptr<MultiZoomLinesBackEnd> MakeGLMultiZoomLinesBackEnd();

// Runs `work` with a context of the kit's pool current (any thread but the rendering thread):
// GL objects it makes, such as a large line's stroke layers built in the background, serve the
// map's context, whose sharegroup the pool's contexts share.
void RunWithPooledGLContext(const std::function<void()>& work);

}  // namespace kvtcore::vector
