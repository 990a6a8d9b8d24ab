#include "sdk/logging/fetcher_log_transport.h"

#include "metrics/ravelog/ravelog_uploader.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/url_components.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/network.h"
#include "sdk/logging/ravelog_upload_scheduling.h"

#include <condition_variable>
#include <mutex>

KVTFetcherLogTransport::KVTFetcherLogTransport(
    std::function<std::optional<std::string>()> serverURL)
    : serverURL_(std::move(serverURL)),
      queue_(platform::dispatch::Queue::createSerial("com.orbano.maps.LogTransport")) {}

std::optional<std::string> KVTFetcherLogTransport::OriginOf(std::string_view url) {
  std::optional<platform::foundation::URLComponents> components =
      platform::foundation::URLComponents::create(url);
  if (!components.has_value() || !components->scheme().has_value() ||
      !components->percentEncodedHost().has_value() || components->percentEncodedHost()->empty()) {
    return std::nullopt;
  }
  std::string origin = *components->scheme() + "://" + *components->percentEncodedHost();
  if (components->port().has_value()) origin += ":" + *components->port();
  return origin;
}

LogTransport::Reply KVTFetcherLogTransport::post(std::string_view path,
                                                 const std::map<std::string, std::string>& headers,
                                                 std::string_view body) {
  const std::optional<std::string> server = serverURL_ != nullptr ? serverURL_() : std::nullopt;
  const std::optional<std::string> origin = server.has_value() ? OriginOf(*server) : std::nullopt;
  if (!origin.has_value()) return {};
  auto request = platform::foundation::URLRequest::withURLString(*origin + std::string(path));
  if (!request.url().has_value()) return {};
  request.setHTTPMethod("POST");
  for (const auto& [name, value] : headers) request.setValueForHTTPHeaderField(value, name);
  // The service answers a log upload with a few bytes.
  request.setMaximumBodyBytes(KVT_LOG_REPLY_MAX_BYTES);

  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithRequest(std::move(request));
  fetcher->setBodyData(platform::foundation::Data::create(body.data(), body.size()));
  fetcher->setCallbackQueue(queue_);
  fetcher->setSessionDelegateQueue(queue_);
  fetcher->setComment("log upload");

  struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    Reply reply;
  };
  auto outcome = std::make_shared<Outcome>();
  fetcher->beginFetchWithCompletionHandler(
      [outcome, fetcher](std::shared_ptr<platform::foundation::Data> data,
                         std::optional<platform::foundation::Error> error) {
        Reply reply;
        reply.status = fetcher->statusCode();
        if (data != nullptr) reply.body.assign(data->view());
        if (error.has_value() && data == nullptr) {
          // A status error carries the body in its user info.
          if (const auto* value = error->userInfoValue(KVTx_kHBXSessionFetcherStatusDataKey)) {
            if (const auto* bytes = value->getIf<std::shared_ptr<platform::foundation::Data>>()) {
              reply.body.assign((*bytes)->view());
            }
          }
        }
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->reply = std::move(reply);
        outcome->done = true;
        outcome->ended.notify_all();
      });
  std::unique_lock<std::mutex> lock(outcome->mutex);
  outcome->ended.wait(lock, [&] { return outcome->done; });
  return std::move(outcome->reply);
}

void KVTInstallLogUploadTransport(KVTx_RVQRavelogUploader& uploader) {
  uploader.setTransport(
      std::make_shared<KVTFetcherLogTransport>([]() -> std::optional<std::string> {
        auto configuration = InjectKVTDASHConnectionServerConfiguration(KVTMapSessionIDMake());
        return configuration != nullptr ? configuration->serverURL() : std::nullopt;
      }));
  uploader.setScheduling(KVTRavelogUploadScheduling::followingRegistry());
}
