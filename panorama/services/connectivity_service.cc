/*
 * Turns the engine's area requests into photo-service calls and the replies into engine messages.
 * Request wraps the engine's request in a container, builds the message with
 * ConnectivityRequestFromAreaRequest and leaves a handler with the photo service; when that
 * handler runs, it completes the container with either null or the result of
 * AreaConnectivityResponseFromConnectivity. The two conversions are free functions with no shared
 * state, so they can be called without a service.
 */
#include "panorama/services/connectivity_service.h"

#include "panorama/services/photo_metadata_conversion.h"
#include "panorama/services/request_container.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/mobile_photo_metadata.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "schemas/tactile_directions/shared/geometry.schema.platform.h"
#include "sdk/interfaces/panorama.h"

namespace geo_imagery_viewer::platform_ios {

namespace {

// The navigation channel the engine's swipe navigation walks.
constexpr int32_t kPavoraMapChannel = 2;

using AreaContainer =
    api::RequestContainer<api::AreaConnectivityRequest, api::AreaConnectivityResponse>;

// Corners are copied as they come, with no reordering or clamping. The mutable accessors create
// both corners, so a region left out of the reply still becomes one in the response, with zeros.
void SetRegion(const KVTx_ZJTTSHLatLngRectangle& from, api::LatLngRectangle* to) {
  to->mutable_lo()->set_latitude(from.lo()->lat());
  to->mutable_lo()->set_longitude(from.lo()->lng());
  to->mutable_hi()->set_latitude(from.hi()->lat());
  to->mutable_hi()->set_longitude(from.hi()->lng());
}

}  // namespace

ZRCRef<KVTx_RNVTactilePhotoRequestProto>
ConnectivityRequestFromAreaRequest(const api::AreaConnectivityRequest& request) {
  auto out = KVTx_RNVTactilePhotoRequestProto::create();
  out->setType(RNVTactilePhotoRequestType_ConnectivityMetadata);
  KVTx_RNVPhotoConnectivityInput* input = out->connectivityInput();
  // Both coordinates are written even without a point, so firstPoint is present in the message
  // either way.
  input->firstPoint()->setLat(request.has_point() ? request.point().latitude() : 0);
  input->firstPoint()->setLng(request.has_point() ? request.point().longitude() : 0);
  // Unlike the point, an absent token stays absent in the message.
  if (request.has_continuation_token()) input->setContinuationToken(request.continuation_token());
  out->photoOptions()->metadataOptions()->connectivityOptions()->navigationChannel()->setChannel(
      static_cast<RNVNavigationChannelKey_Channel>(kPavoraMapChannel));
  return out;
}

std::unique_ptr<api::AreaConnectivityResponse>
AreaConnectivityResponseFromConnectivity(const KVTx_RNVPhotoConnectivity& c) {
  auto response = std::make_unique<api::AreaConnectivityResponse>();
  ZRCObjectArray* vertices = c.graph()->vertexArray();
  // Every vertex is converted, in the order received, because connections are positions in this
  // list. With connections {1}, {0, 2}, {1}, leaving out vertex 0 would make the others point at
  // the wrong neighbours.
  for (uint64_t i = 0; i < vertices->count(); ++i) {
    const auto& vertex =
        *vertices->objectAtIndexAs<KVTx_RNVPhotoConnectivity_ConnectivityGraph_ConnectedVertex>(i);
    api::Vertex* out = response->add_vertices();
    const KVTx_RNVTarget& info = *vertex.imageInfo();
    *out->mutable_photo_id() = PhotoIDFromGPSImageKey(*GPSImageKeyFromServing(*info.imageKey()));
    const KVTx_RNVLocationInfo& location = *info.location();
    out->mutable_location()->set_latitude(location.latLng()->lat());
    out->mutable_location()->set_longitude(location.latLng()->lng());
    out->mutable_location()->set_altitude(location.elevation()->elevationMetersAboveEgm96());
    // Indexes as the service sends them; the engine checks them against the vertex count.
    const KVTx_ZRCUInt32Array& connections = *vertex.imageConnectionArray();
    for (uint64_t j = 0; j < connections.count(); ++j) {
      out->add_connections(connections.valueAtIndex(j));
    }
  }
  SetRegion(*c.region(), response->mutable_region());
  ZRCObjectArray* tokens = c.tokenArray();
  for (uint64_t i = 0; i < tokens->count(); ++i) {
    const auto& token = *tokens->objectAtIndexAs<KVTx_RNVPhotoConnectivity_ContinuationToken>(i);
    api::ContinuationToken* out = response->add_continuation_tokens();
    out->set_token(std::string(token.token()));
    SetRegion(*token.region(), out->mutable_region());
  }
  response->set_self_reference_token(std::string(c.selfReferenceToken()));
  response->set_index_of_first_external_vertex(c.indexOfFirstExternalVertex());
  return response;
}

JetloConnectivityService::JetloConnectivityService(
    std::shared_ptr<KVTMobileMapsPhotoService> photoService)
    : photoService_(std::move(photoService)) {}

JetloConnectivityService::~JetloConnectivityService() = default;

void JetloConnectivityService::Request(
    api::Request<api::AreaConnectivityRequest, api::AreaConnectivityResponse>* request) {
  // Shared with the reply handler; it detaches the request once the handler is released.
  auto container = std::make_shared<AreaContainer>(request);
  ZRCRef<KVTx_RNVTactilePhotoRequestProto> message =
      ConnectivityRequestFromAreaRequest(container->RawRequest());
  // Without a service the container is completed inside the Request call itself, not later through
  // a handler.
  if (photoService_ == nullptr) {
    container->OnComplete(nullptr);
    return;
  }
  // The handler captures the container by value and not this, so it does not need the service
  // object to outlive the call.
  photoService_->listEntityPhotosWithRequest(
      std::move(message), [container](ZRCRef<KVTx_RNVTactilePhotoResponseProto> reply,
                                      const std::optional<platform::foundation::Error>& error) {
        // The error is tested first, so a reply that comes with an error is dropped even if it
        // holds a graph. The null test must precede hasConnectivity, which dereferences the reply.
        // A section that is present but has no vertices counts as success and gives a non-null
        // response.
        if (error.has_value() || reply == nullptr || !reply->hasConnectivity()) {
          container->OnComplete(nullptr);
          return;
        }
        container->OnComplete(AreaConnectivityResponseFromConnectivity(*reply->connectivity()));
      });
}

}  // namespace geo_imagery_viewer::platform_ios
