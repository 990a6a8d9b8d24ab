#pragma once

// What the panorama engine needs from its host: images, background tasks, the tile, icon, text
// and connectivity services, and a rendering device, all reached through one `PlatformContext`.
//
// Threads: the engine renders and runs photo callbacks on one thread (the main thread). It calls
// `SchedulingService::ScheduleTask` and `Service::Request` from that thread or its own tasks;
// the host may complete a request on any thread, now or later.
//
// Pairing: every pending request and task has a host-side container. Both share one mutex; the
// engine object withdraws (detaches the container under it) before any of its members dies, and
// the host completes a request only while, under that same mutex, the request is still
// attached. So an answer arriving after the engine withdrew its request is dropped by the host,
// never delivered to freed or dying memory.

#include "corelib/synchronization/mutex.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace geo_imagery_viewer::api {

// The largest side of an icon or label image the engine takes: no sprite or text needs more.
// The host decodes nothing larger for the icon and text services.
inline constexpr int32_t kMaxIconImageSide = 4096;

// RGBA, 4 bytes per pixel, rows top to bottom.
struct Image {
  virtual ~Image() = default;
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  // 1 device RGB, 2 sRGB.
  int32_t color_space = 1;
};

// The host's half of a request or task pair. `Detach` runs under the pair's shared mutex and
// must not take it again.
class Container {
 public:
  virtual void Detach() = 0;

 protected:
  ~Container() = default;
};

class Task {
 public:
  Task() : mutex(std::make_shared<KVTx_corex::Mutex>()) {}
  // Withdraws the task; too late for a derived class, whose members are gone by then (see
  // `Withdraw`).
  virtual ~Task();
  virtual void Run() = 0;

  // Detaches the task from its container under *mutex, waiting for a run in progress; the host
  // runs it no more afterwards. A derived class calls it first thing in its destructor, so that
  // no run lands in members being destroyed. Idempotent.
  void Withdraw();

  // Zero: the scheduler deletes the task after its run; otherwise the engine keeps it.
  int ownership = 0;
  // Under *mutex (the analysis cannot follow a mutex held by shared pointer).
  Container* container = nullptr;
  const std::shared_ptr<KVTx_corex::Mutex> mutex;
};

class SchedulingService {
 public:
  virtual ~SchedulingService() = default;
  // Runs the task later on another thread.
  virtual void ScheduleTask(Task* task) = 0;
};

// One pending engine request. The host calls `OnComplete` (owning the result; null is a
// failure) holding `*mutex` and only while `container` is still set.
template <typename Key, typename Result>
class Request {
 public:
  Request() : mutex(std::make_shared<KVTx_corex::Mutex>()) {}
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // Withdraws the request; too late for a derived class, whose members are gone by then (see
  // `Withdraw`).
  virtual ~Request() { Withdraw(); }

  // Detaches the request from its container under *mutex, waiting for an answer being handed
  // over; the host delivers none afterwards. A derived class calls it first thing in its
  // destructor, so that no answer lands in members being destroyed. Idempotent.
  void Withdraw() {
    KVTx_corex::MutexLock lock(mutex.get());
    if (container != nullptr) container->Detach();
    container = nullptr;
  }

  virtual void OnComplete(std::unique_ptr<Result> result) = 0;
  virtual Key RawRequest() const = 0;
  virtual void OnScheduled() {}

  // Under *mutex (the analysis cannot follow a mutex held by shared pointer).
  Container* container = nullptr;
  const std::shared_ptr<KVTx_corex::Mutex> mutex;
};

template <typename Key, typename Result>
class Service {
 public:
  virtual ~Service() = default;
  // The request stays the engine's; the host keeps only its container.
  virtual void Request(api::Request<Key, Result>* request) = 0;
  // Called once the engine has destroyed a request for `key` that it no longer wants: the host
  // may stop whatever still works on it.
  virtual void Cancel(const Key& key) = 0;
};

using TileService = Service<Tile, Image>;
using IconService = Service<IconSource, Image>;
using TextService = Service<Text, Image>;
using ConnectivityService = Service<AreaConnectivityRequest, AreaConnectivityResponse>;

// One textured vertex of a drawn mesh: model position in metres, texture coordinates.
struct MeshVertex {
  float x, y, z;
  float u, v;
};

// What the renderer draws through: the OpenGL and Metal devices implement it, tests record it.
// Used on the rendering thread only. Texture names are non-zero.
class RenderingDevice {
 public:
  virtual ~RenderingDevice() = default;
  virtual uint32_t CreateTexture(const Image& image) = 0;
  virtual void ReleaseTexture(uint32_t texture) = 0;
  // Clears the surface to black.
  virtual void BeginFrame(int width, int height) = 0;
  // Triangles (three vertices each) of one texture, blended over what is drawn with `opacity`.
  // `clip_from_model` is column-major. Wireframe draws the triangles' edges instead.
  virtual void DrawTriangles(uint32_t texture, std::span<const MeshVertex> vertices,
                             const std::array<float, 16>& clip_from_model, float opacity,
                             bool wireframe) = 0;
  // Whether the frame reached the surface: a surface with no free buffer within its wait (a
  // device running behind) drops the frame, and the renderer then asks for another.
  virtual bool EndFrame() = 0;
};

class PlatformContext {
 public:
  virtual ~PlatformContext() = default;
  virtual SchedulingService* GetSchedulingService() = 0;
  virtual TextService* GetTextService() = 0;
  virtual TileService* GetTileService() = 0;
  virtual IconService* GetIconService() = 0;
  virtual ConnectivityService* GetConnectivityService() = 0;
  // Null until the host's surface exists.
  virtual RenderingDevice* GetRenderingDevice() = 0;
};

// A created photo, by value.
struct PhotoHandle {
  PhotoId id;
  bool empty() const { return !id.has_id(); }
};

class Callback {
 public:
  virtual ~Callback() = default;
  // 0 success, 3 invalid description, 14 the photo's image could not be had.
  virtual void OnComplete(int status, const PhotoHandle& photo) = 0;
};

}  // namespace geo_imagery_viewer::api
