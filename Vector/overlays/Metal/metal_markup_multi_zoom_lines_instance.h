#pragma once

// kvtcore::vector::MakeMetalMultiZoomLinesBackEnd: the Metal part of a multi-zoom lines instance
// (MultiZoomLinesBackEnd). Stroke images go into the Metal stroke texture cache as colour
// elements. A breadcrumb line draws one instanced entity per polyline
// (metal_breadcrumb_line_entity.h). The distances go to the strokes' MetalLineUniformStates,
// scaled to each layer's distance units, and to the breadcrumbs' MetalBreadcrumbUniformStates.
//
// Thread safety: rendering thread only.

#include "Vector/overlays/markup_multi_zoom_lines_instance.h"

#include <memory>

namespace kvtcore::vector {

std::unique_ptr<MultiZoomLinesBackEnd> MakeMetalMultiZoomLinesBackEnd();

}  // namespace kvtcore::vector
