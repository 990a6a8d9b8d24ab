/*
 * Picks the carrier for an RPC and implements the DASH one. The registry gives out an HTTP
 * transport around its session fetcher service, or a DASH transport built from the connection and
 * id lookup set on it at that moment, so both must be set before a DASH transport is asked for.
 * The DASH transport checks a call, wraps it in a request and hands that to the connection.
 * Location overrides reach the two carriers by different paths: the attachment writes them into a
 * header for HTTP, while the DASH transport looks for the attachment among the options'
 * transformers.
 */
#include "network/dash/rpc/KVTRPCTransportRegistry.h"

#include "network/dash/KVTDASHConnectionImpl.h"
#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/rpc/KVTProtoOverHTTPRPCTransport.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/additions/string_encoding.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "sdk/errors/error_reporting.h"

using platform::foundation::Error;
using platform::foundation::MutexLock;

namespace kvt_rpc_transport_registry {

// Checks that fail before sending give only a code; 1505 also fills userInfo, with the error that
// came back from the request.
Error DASHRPCError(int64_t code, platform::foundation::Dictionary userInfo = {}) {
  return Error(kKVTRPCOverDASHErrorDomain, code, std::move(userInfo));
}

}  // namespace kvt_rpc_transport_registry

// ----- KVTXGeoHTTPHeaderAttachment

std::shared_ptr<KVTXGeoHTTPHeaderAttachment>
KVTXGeoHTTPHeaderAttachment::initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection) {
  // nullopt, not an empty map, means "no overrides": an attachment made with an empty map already
  // counts as having them.
  return std::make_shared<KVTXGeoHTTPHeaderAttachment>(std::move(connection), std::nullopt);
}

std::shared_ptr<KVTXGeoHTTPHeaderAttachment>
KVTXGeoHTTPHeaderAttachment::attachmentWithLocationDescriptorOverrides(
    const Overrides& overrides) const {
  // Reporting does not stop the call. With {1: a} held here and {2: b} passed in, the new
  // attachment holds just {2: b}.
  if (locationDescriptorOverridesByProducer_.has_value()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Creating a new attachment with overrides from an attachment that "
                           "already has overrides results in the existing overrides being ignored");
  }
  return std::make_shared<KVTXGeoHTTPHeaderAttachment>(DASHConnection_, overrides);
}

// Built anew on every call from the connection's current descriptors; the three arguments play no
// part.
std::optional<KVTRPCHeaderDictionary> KVTXGeoHTTPHeaderAttachment::HTTPHeadersForService(
    const KVTx_KVTRPCClient&, const KVTRPCServiceMethodDescription*, const KVTx_KVTRPCOptions&) {
  // The descriptors are read through the implementation class, so a null connection or another
  // kind of connection ends in no header.
  auto connection = std::dynamic_pointer_cast<KVTDASHConnectionImpl>(DASHConnection_);
  if (connection == nullptr) return std::nullopt;
  ZRCRef<KVTx_LOCULocationDescriptorSet> set = KVTx_LOCULocationDescriptorSet::create();
  for (const ZRCRef<KVTx_LOCULocationDescriptor>& descriptor : connection->locationDescriptors()) {
    if (descriptor == nullptr) continue;
    // A copy: the connection's own descriptors stay as they are.
    ZRCRef<KVTx_ZRCMessage> copy = descriptor->copy();
    if (locationDescriptorOverridesByProducer_.has_value()) {
      // Overrides only change descriptors that the connection has. With producers 1 and 2 on the
      // connection and overrides {2: x, 5: y}, x is merged into the second copy, y is not used,
      // and the set still has two entries.
      const auto found = locationDescriptorOverridesByProducer_->find(
          static_cast<int32_t>(descriptor->producer()));
      if (found != locationDescriptorOverridesByProducer_->end() && found->second != nullptr) {
        copy->mergeFrom(*found->second);
      }
    }
    set->descriptorsArray()->addObject(copy);
  }
  ZRCRef<ZRCBytes> bytes = set->data();
  // A set without descriptors serializes to zero bytes, so this is also where the "nothing to
  // send" case leaves.
  if (bytes == nullptr || bytes->view().empty()) return std::nullopt;
  // Serialized bytes can take values that a header line cannot carry, hence the text encoding.
  std::optional<std::string> encoded =
      KVTx_HBXStringEncoding::rfc4648Base64StringEncoding()->encode(
          *platform::foundation::Data::create(std::string(bytes->view())), nullptr);
  if (!encoded.has_value() || encoded->empty()) return std::nullopt;
  return KVTRPCHeaderDictionary{{"X-Geo-bin", std::move(*encoded)}};
}

// ----- KVTDASHRPCTransport

std::shared_ptr<KVTDASHRPCTransport>
KVTDASHRPCTransport::initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection,
                                            KVTRPCRequestIDLookup requestIDLookup) {
  // The registry passes its fields here unchecked, so this test is what turns a missing connection
  // or lookup into a null transport.
  if (connection == nullptr || requestIDLookup == nullptr) return nullptr;
  return std::make_shared<KVTDASHRPCTransport>(std::move(connection), requestIDLookup);
}

void KVTDASHRPCTransport::sendRequest(ZRCRef<KVTx_ZRCMessage> request,
                                      const KVTRPCServiceMethodDescription* method,
                                      const std::shared_ptr<KVTx_KVTRPCClient>&,
                                      std::shared_ptr<const KVTx_KVTRPCOptions> options,
                                      std::shared_ptr<KVTx_KVTRPCTransportContext> transportContext,
                                      KVTRPCCompletion completion) {
  using kvt_rpc_transport_registry::DASHRPCError;
  // The order of the checks matters: the lookup is called only once both it and the method are
  // known to be non-null, and the response class is resolved only for a method that has an id. The
  // first failure decides the code, so a null method gives 1501 even when the lookup is null too.
  std::optional<Error> invalid;
  int32_t requestID = 0;
  const ZRCClass* responseClass = nullptr;
  if (method == nullptr) {
    invalid = DASHRPCError(1501);
  } else if (requestIDLookup_ == nullptr) {
    invalid = DASHRPCError(1503);
  } else if ((requestID = requestIDLookup_(method)) == 0) {
    invalid = DASHRPCError(1504);
  } else {
    // Both the descriptor function and its result may be null; either way the class stays null and
    // the call ends with 1502, since the request below needs a class for its response.
    const KVTx_ZRCDescriptor* descriptor =
        method->responseDescriptor != nullptr ? method->responseDescriptor() : nullptr;
    responseClass = descriptor != nullptr ? descriptor->messageClass() : nullptr;
    if (responseClass == nullptr) invalid = DASHRPCError(1502);
  }
  if (invalid.has_value()) {
    // Failures found here go through the scheduler rather than a direct call of the completion,
    // and nothing reaches the connection.
    KVTRPCScheduleCompletion(options.get(), completion, nullptr, std::move(invalid));
    return;
  }
  // request and transportContext are moved away here and must not be used further down; options is
  // still needed for the transformers.
  auto dashRequest = KVTDASHProtobufferRequestImpl::requestWithID(
      requestID, std::move(request), responseClass, std::move(transportContext),
      options != nullptr ? options->callbackQueue : nullptr,
      [completion](ZRCRef<KVTx_ZRCMessage> response, const std::optional<Error>& error) {
        if (completion == nullptr) return;
        std::optional<Error> wrapped;
        // The caller sees one error domain for the whole transport, with the original error kept
        // underneath. On success wrapped stays empty, and the response is passed on in both cases.
        if (error.has_value()) {
          wrapped = DASHRPCError(1505, {{platform::foundation::kUnderlyingErrorKey,
                                         platform::foundation::ErrorAsValue(*error)}});
        }
        completion(std::move(response), wrapped);
      });
  if (options != nullptr) {
    for (const auto& transformer : options->URLRequestTransformers) {
      auto attachment = std::dynamic_pointer_cast<KVTXGeoHTTPHeaderAttachment>(transformer);
      // Transformers of other types are passed over and have no effect on a DASH request.
      if (attachment == nullptr) continue;
      if (const auto& overrides = attachment->locationDescriptorOverridesByProducer()) {
        for (const auto& [producer, descriptor] : *overrides)
          dashRequest->addLocationDescriptorOverride(descriptor);
      }
      // The first geo attachment settles it, even if it has no overrides: for [A without, B with]
      // none are added.
      break;
    }
  }
  // Gives up the request, so the overrides have to be added before this call.
  DASHConnection_->sendRequest(std::move(dashRequest));
}

// ----- KVTRPCTransportRegistry

std::shared_ptr<KVTRPCTransportRegistry> KVTRPCTransportRegistry::init() {
  return initWithSessionFetcherService(std::make_shared<KVTx_HBXSessionFetcherService>());
}

std::shared_ptr<KVTRPCTransportRegistry> KVTRPCTransportRegistry::initWithSessionFetcherService(
    std::shared_ptr<KVTx_HBXSessionFetcherService> service) {
  return std::make_shared<KVTRPCTransportRegistry>(std::move(service));
}

bool KVTRPCTransportRegistry::shouldUseProtoOverHTTPForRPCServiceMethodWithDescription(
    const KVTRPCServiceMethodDescription*, const std::shared_ptr<KVTx_KVTRPCClient>&,
    const KVTx_KVTRPCOptions* options) const {
  // HTTP is the default: null options and every option value other than the forced DASH one lead
  // to it.
  return options == nullptr || options->transportOption != KVTx_KVTForceDASHTransportOption;
}

std::shared_ptr<KVTx_KVTRPCTransport>
KVTRPCTransportRegistry::transportForRPCServiceMethodWithDescription(
    const KVTRPCServiceMethodDescription* method, const std::shared_ptr<KVTx_KVTRPCClient>& client,
    const KVTx_KVTRPCOptions* options) {
  if (shouldUseProtoOverHTTPForRPCServiceMethodWithDescription(method, client, options)) {
    // The service is const and set at construction, so this path takes no lock.
    if (sessionFetcherService_ == nullptr) return nullptr;
    return KVTx_KVTProtoOverHTTPRPCTransport::initWithSessionFetcherService(sessionFetcherService_);
  }
  // The transport gets its own copies of both fields. Setter calls made later affect only
  // transports asked for afterwards.
  MutexLock lock(mutex_);
  return KVTDASHRPCTransport::initWithDASHConnection(DASHConnection_, requestIDLookup_);
}

KVTRPCRequestIDLookup KVTRPCTransportRegistry::requestIDLookup() const {
  MutexLock lock(mutex_);
  return requestIDLookup_;
}

// While the lookup is null, a call that forces DASH gets a null transport; HTTP calls are
// unaffected.
void KVTRPCTransportRegistry::setRequestIDLookup(KVTRPCRequestIDLookup lookup) {
  MutexLock lock(mutex_);
  requestIDLookup_ = lookup;
}

std::shared_ptr<KVTDASHConnection> KVTRPCTransportRegistry::DASHConnection() const {
  MutexLock lock(mutex_);
  return DASHConnection_;
}

// Transports handed out earlier share ownership of the previous connection and go on using it.
void KVTRPCTransportRegistry::setDASHConnection(std::shared_ptr<KVTDASHConnection> connection) {
  MutexLock lock(mutex_);
  DASHConnection_ = std::move(connection);
}
