#pragma once

// KVTVectorMapSharedResources: the process-wide resources every vector-map entity shares. So far
// it holds the Metal side that label text draws with: asked for Metal, it makes the Metal shared
// resources and keeps them only when they have a device (the map then draws with GL), and its
// completion builds them and the Metal vector resources from them.
//
// Thread safety: completeInitialization runs once, on whichever thread asks first (it takes the
// object's lock); the accessors read what it wrote, after it.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <memory>

class KVTMetalSharedResources;
class KVTMetalSharedVectorResources;

class KVTVectorMapSharedResources {
  struct Private {};

 public:
  static std::shared_ptr<KVTVectorMapSharedResources> initWithMetalActive(bool metal_active);
  KVTVectorMapSharedResources(Private, bool metal_active);
  ~KVTVectorMapSharedResources();
  KVTVectorMapSharedResources(const KVTVectorMapSharedResources&) = delete;
  KVTVectorMapSharedResources& operator=(const KVTVectorMapSharedResources&) = delete;

  // Builds the Metal shared resources and the Metal vector resources, once; nothing on GL.
  void completeInitialization();

  // Null on GL.
  const std::shared_ptr<KVTMetalSharedResources>& metalResources() const { return metal_; }
  // Null on GL and before completion.
  std::shared_ptr<KVTMetalSharedVectorResources> metalVectorResources() const;

 private:
  std::shared_ptr<KVTMetalSharedResources> metal_;
  mutable KVTx_corex::Mutex mutex_;
  bool completed_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTMetalSharedVectorResources> metal_vector_ GUARDED_BY(mutex_);
};
