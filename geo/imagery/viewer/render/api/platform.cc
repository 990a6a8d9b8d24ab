/*
 * Ends a task's link to its container under the mutex both share.
 */
#include "geo/imagery/viewer/render/api/platform.h"

namespace geo_imagery_viewer::api {

Task::~Task() {
  Withdraw();
}

void Task::Withdraw() {
  KVTx_corex::MutexLock lock(mutex.get());
  if (container != nullptr) container->Detach();
  // Makes a repeated call, such as the destructor's, do nothing.
  container = nullptr;
}

}  // namespace geo_imagery_viewer::api
