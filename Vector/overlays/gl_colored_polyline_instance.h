#pragma once

// kvtcore::vector::GLColoredPolylineEntities: what a colored polyline instance draws with on GL.
// Its entities (colored_polyline_run.h) draw the line's mesh through the gradient shader, with
// the line's texture across its width and the basic blend. The texture is made once, from the
// host's image (RGB565, clamped at its edges), or is the shared white texture without one.
//
// ColoredPolylineData: a mesh of colour pairs placed for one zoom, as GL vertex data. The
// instance's mesh (ColoredPolylineInstance::PolylineVertexData) and its antialiased width are
// made here too: the mesh is the GL entities' run mesh, the width their gradient shader's.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/overlays/colored_polyline_instance.h"
#include "Vector/overlays/markup_instance.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <vector>

class KVTVectorMapSharedResources;

namespace platform::uikit {
class Image;
}  // namespace platform::uikit
namespace kvtcore::renderer {
class TextureState;
class VertexData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

struct ColoredPolylineMesh;

class GLColoredPolylineEntities {
 public:
  GLColoredPolylineEntities();
  ~GLColoredPolylineEntities();
  GLColoredPolylineEntities(const GLColoredPolylineEntities&) = delete;
  GLColoredPolylineEntities& operator=(const GLColoredPolylineEntities&) = delete;

  // `copies` entities of `mesh`, the antialiased width `aa_width` pixels, sharing one gradient
  // state; `texture_image` (may be null) is read only the first time.
  std::vector<KVTMarkupInstance::EntityPtr>
  Make(const std::shared_ptr<const ColoredPolylineMesh>& mesh,
       const platform::uikit::Image* texture_image, float aa_width,
       const KVTVectorMapSharedResources& shared, int copies, renderer::KVTPassID pass);
  // The bytes an entity of `mesh` sends the driver as it joins its run.
  static size_t RunBytes(const ColoredPolylineMesh& mesh);

 private:
  KVTx_base::reffed_ptr<renderer::TextureState> texture_state_;
};

// The placed mesh as GL vertex data ("ColoredPolylineData"; the GL context must be current).
KVTx_base::reffed_ptr<renderer::VertexData>
ColoredPolylineData(const std::vector<ColorPairPoint>& points, float width_px,
                    float model_per_pixel);

}  // namespace kvtcore::vector
