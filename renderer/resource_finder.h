#pragma once

// kvtcore::renderer::ResourceFinder: how engine code turns a resource name into a file path,
// without knowing where the kit keeps its resources.
//
// Thread safety: as the implementation says.

namespace kvtcore {
namespace renderer {

class ResourceFinder {
 public:
  virtual ~ResourceFinder() = default;
  // The path of resource `name` of type `type` ("png"), or null when there is none. The text
  // stays valid until the finder is next asked.
  virtual const char* PathForResourceName(const char* name, const char* type) = 0;
};

}  // namespace renderer
}  // namespace kvtcore
