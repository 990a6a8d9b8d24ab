#pragma once

// kvtcore::vector::MakeMetalMarkupFillEntities: a host polygon's fill on Metal: `copies`
// entities (metal_markup_fill_entity.h, drawn in runs with neighbouring fills) of each piece of
// its triangles, a piece's copies sharing its Metal buffers and following one another, so that
// copies alternate in the list; all share one colour uniform, through the simple uniform-colour
// blend pipeline. None for a fully transparent colour, without that pipeline or without
// triangles. A fill of several pieces (past 16-bit indices) draws alone; its buffers are made
// when it first does, or at once `with_meshes`.
//
// Thread safety: rendering thread only; `with_meshes` off it too, so that a large fill's upload
// holds no frame.

#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/markup_instance.h"
#include "renderer/pass_id.h"

#include <memory>
#include <vector>

class KVTVectorMapSharedResources;

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

namespace kvtcore::vector {

std::vector<KVTMarkupInstance::EntityPtr>
MakeMetalMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                            const platform::uikit::Color& fill_color,
                            const KVTVectorMapSharedResources& shared, int copies,
                            renderer::KVTPassID pass, bool with_meshes = false);

// The same fill's entities from `kept`, entities MakeMetalMarkupFillEntities made of `fill` in
// any colour and number of copies: `kept` itself when they draw in `fill_color`, `copies` of
// each piece; else new ones, each piece drawing alone from the buffers its entities in `kept`
// have, so that a new colour makes none. Rendering thread only.
std::vector<KVTMarkupInstance::EntityPtr>
KeptMetalMarkupFillEntities(const std::shared_ptr<const KVTPolygon2D::FillTriangles>& fill,
                            const std::vector<KVTMarkupInstance::EntityPtr>& kept,
                            const platform::uikit::Color& fill_color,
                            const KVTVectorMapSharedResources& shared, int copies,
                            renderer::KVTPassID pass);

}  // namespace kvtcore::vector
