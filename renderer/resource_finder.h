#pragma once

// kvtcore::renderer::ResourceFinder: how engine code turns a resource name into a file path,
// without knowing where the kit keeps its resources.
//
// The kit's own resources (its resource bundle) are found through a maker of finders that
// whoever starts the kit installs once (SetKitResourceFinderMaker): the renderer knows only
// this interface, never the layer that owns the bundle. Each caller makes a finder of its own,
// since a finder serves one thread at a time.
//
// Thread safety: a finder, as the implementation says (one thread at a time for the kit's);
// the maker may be installed and used from any thread.

#include <memory>

namespace kvtcore {
namespace renderer {

class ResourceFinder {
 public:
  virtual ~ResourceFinder() = default;
  // The path of resource `name` of type `type` ("png"), or null when there is none. The text
  // stays valid until the finder is next asked.
  virtual const char* PathForResourceName(const char* name, const char* type) = 0;
};

// Makes a finder of the kit's resources; null when it cannot.
using ResourceFinderMaker = std::unique_ptr<ResourceFinder> (*)();

// Installs the maker (null: none); the last one installed is used.
void SetKitResourceFinderMaker(ResourceFinderMaker maker);
// A new finder of the kit's resources, or null when no maker is installed (the kit has not
// been started).
std::unique_ptr<ResourceFinder> MakeKitResourceFinder();

}  // namespace renderer
}  // namespace kvtcore
