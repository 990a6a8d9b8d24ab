/*
 * Copies a logging directive out of its message, so that the zoom test works on plain members and
 * no longer needs the message.
 */
#include "metrics/counterfactual/counterfactual_directive.h"

#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

std::shared_ptr<KVTCounterfactualDirective>
KVTCounterfactualDirective::counterfactualDirectiveWithProto(
    const KVTx_LQVCCounterfactualLoggingDirective* proto) {
  if (proto == nullptr) return nullptr;
  std::vector<int32_t> styles;
  const auto* array = proto->mapStyleArray();
  styles.reserve(array->count());
  for (uint64_t i = 0; i < array->count(); ++i) styles.push_back(array->valueAtIndex(i));
  return std::make_shared<KVTCounterfactualDirective>(
      proto->experimentId(), proto->hasMinZoom() ? proto->minZoom() : -1,
      proto->hasMaxZoom() ? proto->maxZoom() : -1, std::move(styles));
}

bool KVTCounterfactualDirective::holdsZoom(float zoom) const {
  // Both bounds are inclusive and the zoom is not rounded: a range of 10 to 12 holds 10.0 and
  // 12.0, but neither 9.5 nor 12.5.
  if (minZoom_ != -1 && zoom < static_cast<float>(minZoom_)) return false;
  if (maxZoom_ != -1 && zoom > static_cast<float>(maxZoom_)) return false;
  return true;
}
