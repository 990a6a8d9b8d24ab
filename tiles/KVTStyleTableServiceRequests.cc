/*
 * Builds the waiting-caller records and answers them. Each factory creates a shared record around
 * a handler, and each complete first moves that handler out of its slot, then calls it with the
 * result. A later complete finds the slot empty and does nothing. The table record posts the call
 * to a queue, while the others call straight through.
 */
#include "tiles/KVTStyleTableServiceRequests.h"

#include "model/style/KVTStyleTable.h"
#include "platform/dispatch/queue.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"

#include <utility>


std::shared_ptr<KVTSTSTableRequest>
KVTSTSTableRequest::initWithQueue(std::shared_ptr<platform::dispatch::Queue> queue,
                                  Handler handler) {
  // make_shared needs a public constructor, so the Private tag, which outside code cannot name,
  // steers callers to this factory.
  return std::make_shared<KVTSTSTableRequest>(Private{}, std::move(queue), std::move(handler));
}

KVTSTSTableRequest::KVTSTSTableRequest(Private, std::shared_ptr<platform::dispatch::Queue> queue,
                                       Handler handler)
    : queue_(std::move(queue)), handler_(std::move(handler)) {}

void KVTSTSTableRequest::complete(std::shared_ptr<KVTStyleTable> table) {
  Handler handler = handler_.take();
  // Empty either because an earlier completion took the handler or because the caller passed none;
  // both end here, before anything is queued.
  if (!handler) return;
  auto target =
      queue_ != nullptr
          ? queue_
          : platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility);
  // The block owns the handler and the table, so the record may be released before the queue gets
  // to it.
  target->async([handler = std::move(handler), table = std::move(table)] { handler(table); });
}

std::shared_ptr<KVTSTSEpochResourcesRequest>
KVTSTSEpochResourcesRequest::initWithHandler(Handler handler) {
  return std::make_shared<KVTSTSEpochResourcesRequest>(Private{}, std::move(handler));
}

KVTSTSEpochResourcesRequest::KVTSTSEpochResourcesRequest(Private, Handler handler)
    : handler_(std::move(handler)) {}

void KVTSTSEpochResourcesRequest::complete(ZRCRef<KVTx_LQVEpochResources> resources) {
  // take() has released its lock by the time the handler runs, so a handler that completes this
  // same record again finds it empty instead of deadlocking.
  if (Handler handler = handler_.take()) handler(std::move(resources));
}

std::shared_ptr<KVTSTSDataRequest> KVTSTSDataRequest::initWithFormat(int32_t format,
                                                                     Handler handler) {
  return std::make_shared<KVTSTSDataRequest>(Private{}, format, std::move(handler));
}

KVTSTSDataRequest::KVTSTSDataRequest(Private, int32_t format, Handler handler)
    : format_(format), handler_(std::move(handler)) {}

void KVTSTSDataRequest::complete(std::optional<std::string> data) {
  // format_ is const and needs no lock; it is passed on even when data is empty.
  if (Handler handler = handler_.take()) handler(std::move(data), format_);
}

std::shared_ptr<KVTSTSCommonStyleDataRequest>
KVTSTSCommonStyleDataRequest::initWithHandler(Handler handler) {
  return std::make_shared<KVTSTSCommonStyleDataRequest>(Private{}, std::move(handler));
}

KVTSTSCommonStyleDataRequest::KVTSTSCommonStyleDataRequest(Private, Handler handler)
    : handler_(std::move(handler)) {}

void KVTSTSCommonStyleDataRequest::complete(std::optional<std::string> data,
                                            std::optional<platform::foundation::Error> error) {
  if (Handler handler = handler_.take()) handler(std::move(data), std::move(error));
}
