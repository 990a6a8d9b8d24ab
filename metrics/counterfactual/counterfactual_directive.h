#pragma once

// A tile's instruction to log an experiment as counterfactually exposed while the camera's zoom
// lies in the directive's range (an absent bound, -1, leaves that side open) on the listed map
// styles. Immutable; may be shared between threads.

#include <cstdint>
#include <memory>
#include <vector>

class KVTx_LQVCCounterfactualLoggingDirective;

class KVTCounterfactualDirective final {
 public:
  // Nothing for a null message.
  static std::shared_ptr<KVTCounterfactualDirective>
  counterfactualDirectiveWithProto(const KVTx_LQVCCounterfactualLoggingDirective* proto);

  int32_t experimentId() const { return experimentId_; }
  int32_t minZoom() const { return minZoom_; }
  int32_t maxZoom() const { return maxZoom_; }
  const std::vector<int32_t>& mapStyles() const { return mapStyles_; }

  // Whether `zoom` lies within the bounds the directive has.
  bool holdsZoom(float zoom) const;

  KVTCounterfactualDirective(int32_t experimentId, int32_t minZoom, int32_t maxZoom,
                             std::vector<int32_t> mapStyles)
      : experimentId_(experimentId), minZoom_(minZoom), maxZoom_(maxZoom),
        mapStyles_(std::move(mapStyles)) {}

 private:
  const int32_t experimentId_;
  const int32_t minZoom_;
  const int32_t maxZoom_;
  const std::vector<int32_t> mapStyles_;
};
