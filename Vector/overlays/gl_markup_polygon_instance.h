#pragma once

// kvtcore::vector::MakeGLMarkupFillEntities: a host polygon's fill on GL: `copies` entities of
// each piece of its triangles (markup_fill_run.h, drawn in runs with neighbouring fills) in the
// fill colour with the basic blend, sharing one colour state; each piece's copies follow one
// another, so that copies alternate in the list. None for a fully transparent colour or without
// triangles. A fill of several pieces (past 16-bit indices) draws alone. The entities make their
// meshes when they first draw alone, or at once `with_meshes`.
//
// Thread safety: rendering thread only; `with_meshes` off it too, with a pooled context current
// (RunWithPooledGLContext), so that a large fill's upload holds no frame.

#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/markup_instance.h"
#include "renderer/pass_id.h"

#include <functional>
#include <memory>
#include <vector>

class KVTVectorMapSharedResources;

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

namespace kvtcore::vector {

std::vector<KVTMarkupInstance::EntityPtr>
MakeGLMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                         const platform::uikit::Color& fill_color,
                         const KVTVectorMapSharedResources& shared, int copies,
                         renderer::KVTPassID pass, bool with_meshes = false);

// The same fill's entities from `kept`, entities MakeGLMarkupFillEntities made of `fill` in any
// colour and number of copies: `kept` itself when they draw in `fill_color`, `copies` of each
// piece; else new ones, each piece drawing alone from the mesh its entities in `kept` have, so
// that a new colour makes no mesh. Rendering thread only.
std::vector<KVTMarkupInstance::EntityPtr>
KeptGLMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                         const std::vector<KVTMarkupInstance::EntityPtr>& kept,
                         const platform::uikit::Color& fill_color,
                         const KVTVectorMapSharedResources& shared, int copies,
                         renderer::KVTPassID pass);

}  // namespace kvtcore::vector
