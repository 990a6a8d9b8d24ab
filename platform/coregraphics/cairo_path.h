#pragma once

// Replaying a path into a cairo context: shared by hit testing (Path::containsPoint) and by
// filling, stroking and clipping in bitmap contexts, so both see the same outline.

// The same declaration as cairo's own header, so that this header needs none of cairo's.
typedef struct _cairo cairo_t;

namespace platform::coregraphics {

class Path;

// Appends the path's elements to `cr`'s current path. cairo draws cubics only, so a quadratic
// becomes the cubic with controls 2/3 of the way to its control point.
void TracePathInCairo(cairo_t* cr, const Path& path);

}  // namespace platform::coregraphics
