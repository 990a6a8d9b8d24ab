#pragma once

// kvtcore::vector::MetalTextureAtlas: what an element and its users ask of the Metal atlas that
// made it: elements by key and the texture's size and padding.

#include <memory>
#include <string>

namespace kvtcore::vector {

class MetalTextureAtlasElement;

class MetalTextureAtlas {
 public:
  virtual ~MetalTextureAtlas() = default;
  // Empty when the key has no element.
  virtual std::shared_ptr<MetalTextureAtlasElement> ElementForKey(const std::string& key) = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int padding() const = 0;
};

}  // namespace kvtcore::vector
