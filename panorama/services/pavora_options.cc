#include "panorama/services/pavora_options.h"

void IVPavoraOptions::copyCommonOptionsFrom(const std::shared_ptr<const IVPavoraOptions>& other) {
  if (other == nullptr || other.get() == this) return;
  // The base part only: what a subclass adds stays as it is.
  IVPavoraOptions::operator=(*other);
}
