#pragma once

// The host's half of one engine request: it hands the request's key out and its result in
// while the engine still has the request, and drops them once the engine has withdrawn it.
// Construction attaches the container and tells the request it is scheduled; destruction
// detaches it. All of it runs under the request's own mutex, which the engine takes too when it
// destroys the request.

#include "geo/imagery/viewer/render/api/platform.h"

#include <memory>

namespace geo_imagery_viewer::api {

template <typename Key, typename Result>
class RequestContainer final : public Container {
 public:
  explicit RequestContainer(Request<Key, Result>* request)
      : request_(request), mutex_(request->mutex) {
    KVTx_corex::MutexLock lock(mutex_.get());
    request_->container = this;
    request_->OnScheduled();
  }
  ~RequestContainer() {
    KVTx_corex::MutexLock lock(mutex_.get());
    if (request_ != nullptr) request_->container = nullptr;
  }
  RequestContainer(const RequestContainer&) = delete;
  RequestContainer& operator=(const RequestContainer&) = delete;

  // The request's key, or an empty one once the engine has withdrawn it.
  Key RawRequest() const {
    KVTx_corex::MutexLock lock(mutex_.get());
    return request_ != nullptr ? request_->RawRequest() : Key();
  }
  // Hands the result over, or destroys it once the engine has withdrawn the request.
  void OnComplete(std::unique_ptr<Result> result) {
    KVTx_corex::MutexLock lock(mutex_.get());
    if (request_ != nullptr) request_->OnComplete(std::move(result));
  }
  // False once the engine has withdrawn the request.
  bool IsAttached() const {
    KVTx_corex::MutexLock lock(mutex_.get());
    return request_ != nullptr;
  }
  // From the request's destructor, under the shared mutex.
  void Detach() override { request_ = nullptr; }

 private:
  // Read and written only under *mutex_.
  Request<Key, Result>* request_;
  const std::shared_ptr<KVTx_corex::Mutex> mutex_;
};

}  // namespace geo_imagery_viewer::api
