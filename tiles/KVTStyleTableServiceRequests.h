#pragma once

// The callers a style-table service keeps waiting while a table, its bytes, its common style
// data or an epoch's resources are being fetched. Each record completes at most once: completing
// takes the handler out and drops it, so a caller that was answered by a clearing of the caches
// is not answered a second time by the fetch that was running.
//
// Threads: a record may be completed from any thread; its handler runs outside every lock of the
// record. A table request's handler runs asynchronously on the caller's queue (a utility global
// queue when none was given); the others run on the completing thread.

#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class KVTStyleTable;
class KVTx_LQVEpochResources;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace kvt_style_table_service_requests {

// The handler of one record, taken out once: whoever takes it first runs it.
template <typename Handler>
class OnceHandler {
 public:
  explicit OnceHandler(Handler handler) : handler_(std::move(handler)) {}
  Handler take() {
    platform::foundation::MutexLock lock(mutex_);
    return std::exchange(handler_, nullptr);
  }

 private:
  platform::foundation::Mutex mutex_;
  Handler handler_ GUARDED_BY(mutex_);
};

}  // namespace kvt_style_table_service_requests

class KVTSTSTableRequest {
  struct Private {};

 public:
  using Handler = std::function<void(std::shared_ptr<KVTStyleTable>)>;

  static std::shared_ptr<KVTSTSTableRequest>
  initWithQueue(std::shared_ptr<platform::dispatch::Queue> queue, Handler handler);
  KVTSTSTableRequest(Private, std::shared_ptr<platform::dispatch::Queue> queue, Handler handler);

  void complete(std::shared_ptr<KVTStyleTable> table);

 private:
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  kvt_style_table_service_requests::OnceHandler<Handler> handler_;
};

class KVTSTSEpochResourcesRequest {
  struct Private {};

 public:
  using Handler = std::function<void(ZRCRef<KVTx_LQVEpochResources>)>;

  static std::shared_ptr<KVTSTSEpochResourcesRequest> initWithHandler(Handler handler);
  KVTSTSEpochResourcesRequest(Private, Handler handler);

  void complete(ZRCRef<KVTx_LQVEpochResources> resources);

 private:
  kvt_style_table_service_requests::OnceHandler<Handler> handler_;
};

class KVTSTSDataRequest {
  struct Private {};

 public:
  using Handler = std::function<void(std::optional<std::string> data, int32_t format)>;

  static std::shared_ptr<KVTSTSDataRequest> initWithFormat(int32_t format, Handler handler);
  KVTSTSDataRequest(Private, int32_t format, Handler handler);

  // The table format the caller asked for; handed back with the bytes.
  int32_t format() const { return format_; }
  void complete(std::optional<std::string> data);

 private:
  const int32_t format_;
  kvt_style_table_service_requests::OnceHandler<Handler> handler_;
};

class KVTSTSCommonStyleDataRequest {
  struct Private {};

 public:
  using Handler = std::function<void(std::optional<std::string> data,
                                     std::optional<platform::foundation::Error> error)>;

  static std::shared_ptr<KVTSTSCommonStyleDataRequest> initWithHandler(Handler handler);
  KVTSTSCommonStyleDataRequest(Private, Handler handler);

  void complete(std::optional<std::string> data, std::optional<platform::foundation::Error> error);

 private:
  kvt_style_table_service_requests::OnceHandler<Handler> handler_;
};
