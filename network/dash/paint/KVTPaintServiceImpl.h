#pragma once

// KVTPaintServiceImpl: the direct path of tile batches to the paint server. The base URL comes
// from the client parameters' paint parameters, at creation and on every
// "kKVTClientParametersUpdated"; a new base URL gets a new paint RPC service, and a request
// whose answer arrives after the base URL changed completes as cancelled (its tiles belong to
// a server the kit no longer uses).
//
// A service request completes exactly once, on the main queue, after its one paint RPC
// completed. A batch (`sendRequest`) ends with exactly one handleServerResponse on the tile
// service: early errors (no paint request: 1 "Request is empty"; nothing could be sent: 2
// "Failed to create batch request") on the calling thread, every other answer on the tile
// service's work queue, with the elapsed milliseconds of the timing clock.
//
// Threads: any thread. The base URL and the RPC service are read and replaced under the
// service's monitor; a service request's response under the request's own.

#include "corelib/base/thread_annotations.h"
#include "network/dash/paint/KVTPaintRPCService.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVTx_LQVPaintRequest;

// One paint request under way.
class KVTPaintServiceRequest final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTPaintServiceRequest();
  ~KVTPaintServiceRequest() override;

  // Never set by the paint service itself.
  std::optional<platform::foundation::Error> requestError() const;
  void setRequestError(std::optional<platform::foundation::Error> error);
  std::shared_ptr<KVTCancellablePaintRPC> request() const;
  void setRequest(std::shared_ptr<KVTCancellablePaintRPC> request);
  // Error 3 of the service's class domain until the RPC answers.
  std::shared_ptr<KVTPaintRPCServiceResponse> response() const;
  void setResponse(std::shared_ptr<KVTPaintRPCServiceResponse> response);

 private:
  mutable platform::foundation::Mutex monitor_;
  std::optional<platform::foundation::Error> requestError_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTCancellablePaintRPC> request_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTPaintRPCServiceResponse> response_ GUARDED_BY(monitor_);
};

// What a paint request's completion gets: cancelled (no response), or the RPC's answer.
class KVTPaintServiceResponse final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  KVTPaintServiceResponse(bool cancelled, std::shared_ptr<KVTPaintRPCServiceResponse> response)
      : cancelled_(cancelled), response_(std::move(response)) {}
  bool cancelled() const { return cancelled_; }
  const std::shared_ptr<KVTPaintRPCServiceResponse>& response() const { return response_; }

 private:
  const bool cancelled_;
  const std::shared_ptr<KVTPaintRPCServiceResponse> response_;
};

class KVTPaintServiceImpl final : public KVTPaintService {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Completion = std::function<void(std::shared_ptr<KVTPaintServiceResponse>)>;

  static std::shared_ptr<KVTPaintServiceImpl>
  initWithFetcherService(std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                         std::shared_ptr<KVTTimingClock> timingClock,
                         std::shared_ptr<KVTCoreClientParameters> clientParameters);
  KVTPaintServiceImpl(Private, std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                      std::shared_ptr<KVTTimingClock> timingClock,
                      std::shared_ptr<KVTCoreClientParameters> clientParameters);
  ~KVTPaintServiceImpl() override;

  // Takes a new base URL from the client parameters when they hold one unlike the current.
  void clientParametersNotification(const platform::foundation::Notification& notification);

  // Null, without a call, when there is no completion, no request or no base URL yet.
  std::shared_ptr<KVTPaintServiceRequest>
  requestTile(ZRCRef<KVTx_LQVPaintRequest> request,
              const KVTPaintRPCService::Headers& extraRequestHeaders, Completion completionHandler);

  void sendRequest(const std::shared_ptr<KVTDASHBatchedTileRequest>& request, int32_t tileType,
                   const std::shared_ptr<KVTPaintTileServing>& tileService) override;

  std::optional<platform::foundation::URL> baseURL() const;
  std::shared_ptr<KVTPaintRPCService> paintRPCService() const;

 private:
  void updateBaseURL(bool atCreation);

  const std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  platform::foundation::NotificationCenter::Token observer_;
  mutable platform::foundation::Mutex monitor_;
  std::shared_ptr<KVTPaintRPCService> paintRPCService_ GUARDED_BY(monitor_);
  std::optional<platform::foundation::URL> baseURL_ GUARDED_BY(monitor_);
};
