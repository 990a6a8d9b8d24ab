/*
 * Rewrites shader text by plain string substitution, first the matrix declaration and then each
 * multiplication by it.
 */
#include "Vector/base/run_vertex_source.h"

namespace kvtcore::vector {

std::string RunVertexSource(std::string source, int matrices) {
  const std::string single = "uniform mat4 uMVPMatrix;\n";
  source.replace(source.find(single), single.size(),
                 "uniform mat4 uMVPMatrices[" + std::to_string(matrices) +
                     "];\nattribute float aEntity;\n");
  const std::string use = "uMVPMatrix *";
  // The replacement does not contain the searched text, so resuming at the same offset cannot loop
  // forever.
  for (size_t at = source.find(use); at != std::string::npos; at = source.find(use, at)) {
    source.replace(at, use.size(), "uMVPMatrices[int(aEntity)] *");
  }
  return source;
}

}  // namespace kvtcore::vector
