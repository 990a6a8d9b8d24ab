#include "panorama/services/pavora_options.h"

void IVPavoraOptions::copyCommonOptionsFrom(const std::shared_ptr<const IVPavoraOptions>& other) {
  if (other == nullptr || other.get() == this) return;
  // Field by field: assigning the base part would also be a copy of the common options, but
  // naming them keeps a later subclass field from slipping in.
  metricsDelegate = other->metricsDelegate;
  delegate = other->delegate;
  latitude = other->latitude;
  longitude = other->longitude;
  headingRadians = other->headingRadians;
  tiltRadians = other->tiltRadians;
  FOVYRadians = other->FOVYRadians;
  horizontalPanOnly = other->horizontalPanOnly;
  enableViewConstraining = other->enableViewConstraining;
  annotationMode = other->annotationMode;
  enableClosedBusinessAnnotations = other->enableClosedBusinessAnnotations;
  enableTapToGoFeedback = other->enableTapToGoFeedback;
  initialMetadataRequestUserInfo = other->initialMetadataRequestUserInfo;
  stringsProvider = other->stringsProvider;
  disableInitialPanoLoad = other->disableInitialPanoLoad;
  renderPhotosAsWireframes = other->renderPhotosAsWireframes;
}
