#pragma once

// kvtcore::renderer::VertexData: anything a GL entity can draw. Its GPU objects follow the
// resource's use count; the entity brackets each draw with PreDraw and PostDraw.
//
// Thread safety: rendering thread only, with the context current.

#include "renderer/resource.h"

#include <string>

namespace kvtcore {
namespace renderer {

class EntityRenderer;
class RenderBin;

class VertexData : public Resource {
 public:
  virtual void PreDraw(EntityRenderer* renderer, RenderBin* bin) = 0;
  virtual void Draw(EntityRenderer* renderer) = 0;
  virtual void PostDraw(EntityRenderer* renderer) = 0;
  // "<VertexData (subclass)>".
  virtual std::string StringValue() const;

 protected:
  ~VertexData() override = default;
};

}  // namespace renderer
}  // namespace kvtcore
