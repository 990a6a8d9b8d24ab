#include "mapview/KVTVectorMapProviderMaker.h"

#include "platform/foundation/mutex.h"

namespace {

platform::foundation::Mutex& MakerMutex() {
  static platform::foundation::Mutex mutex;
  return mutex;
}

std::shared_ptr<KVTVectorMapProviderMaker>& MakerSlot() {
  static std::shared_ptr<KVTVectorMapProviderMaker> maker;
  return maker;
}

}  // namespace

std::shared_ptr<KVTVectorMapProviderMaker>
KVTSetVectorMapProviderMaker(std::shared_ptr<KVTVectorMapProviderMaker> maker) {
  platform::foundation::MutexLock lock(MakerMutex());
  std::swap(MakerSlot(), maker);
  return maker;
}

std::shared_ptr<KVTVectorMapProviderMaker> KVTInstalledVectorMapProviderMaker() {
  platform::foundation::MutexLock lock(MakerMutex());
  return MakerSlot();
}
