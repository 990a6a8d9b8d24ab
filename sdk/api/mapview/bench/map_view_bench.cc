// What a host's main thread pays for on a shown map view (GL, software rasteriser, 400 x 400):
// - adding 10,000 markers with titles against building the same 10,000 marker values with no
//   map;
// - a camera step with 10,000 markers in view, and one with 10,000 markers and 1,000 polylines
//   in view, each against the same camera step on the empty map (goal: at most 2x). A step
//   moves the camera, draws the frame and waits for GL to finish it, so the rasteriser's time
//   is in both; the empty map's step is the floor no busy map can go under. Each row also
//   prints the busy frame's statistics (draws, state changes, vertices and bytes uploaded), as
//   the renderer counts them: markers of one image draw as runs of up to 8,192 with one call
//   each, and the polylines (50 points each, one width) as runs of up to 128 lines a call;
// - the busy step against the GL calls of that same frame replayed with no kit work, so that
//   the rasteriser's own cost is the baseline's and the ratio shows the kit's share;
// - the busy scenes a host meets (busy_scene_test_util.h) with Mesa's no-op driver
//   (GALLIUM_NOOP=1: every GL call is accepted and checked, nothing is rasterised), each in a
//   child process of its own started with it set (Mesa reads it once; GALLIUM_THREAD=0, see
//   RunWithNoOpDriver), which first proves that its driver draws nothing. A row reports the CPU
//   of the whole process per step (against 4 ms, a turning step against the same scene's pan,
//   and a step with 100,000 markers against 12x the same step with 10,000), the draws of a step's
//   frame (at most 100), the bytes the step handed the driver as the back end's upload calls count
//   them (platform/gles/driver_uploads.h; a steady step hands none), the process's peak memory and
//   what stays resident once every overlay is removed and the memory warning has run, with the
//   heap's bytes in use beside each. The empty map's step is the floor: what is left is the kit's
//   own work and the driver's handling of its calls. Frames come at the display's 60 a second with
//   the session's task scheduler moving with the media clock, as a host's one clock would, so the
//   telemetry's windows close, and steps are timed once the log writer has written the additions'
//   telemetry, which it takes at its own pace; after the removal and again after the memory
//   warning a second of wall time passes at the display's pace before memory is read, and the
//   row checks that no telemetry was left unwritten. Memory floors (heaptrack): a marker holds its
//   host value and layer, its sticker and sprite (a GL sprite only once it draws alone), its bin
//   slot and walk entry, the pending telemetry of its addition and its record in the sprite run
//   (docs/BENCHMARKS.md gives the layout); after a removal, Mesa 22.3's no-op
//   driver keeps the storage of every buffer a draw read (about 10 MB for the mixed scene)
//   and the state its compiler made for the first shaders (about 7 MB), though the kit
//   deleted them;
// - the busy shapes (busy_shapes_test_util.h) and host tile overlays (busy_tiles_test_util.h)
//   on GL and on Metal, and the busy markers and lines again on Metal, with the no-op driver:
//   CPU a step (4 ms), draws at the driver (100), a pan's bytes (none), a shape's share of the
//   peak over the empty map of its back end (16 KB) and what stays once the shapes or layers
//   are removed and the memory warning has run (1.2x that empty map's peak);
//   docs/BENCHMARKS.md gives today's figures and what bounds them;
// - the same memory row on the plain software rasteriser (no worker threads), which frees a
//   deleted buffer's storage, against the empty map on that driver. It too keeps some of what
//   the kit deleted (the sprite run's and the last lines' buffers and the marker atlas's
//   texture, about 6 MB) and its compiler's state.

#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/gles/context.h"
#include "platform/gles/driver_uploads.h"
#include "platform/metal/device_fence.h"
#include "platform/metal/system_default_device.h"
#include "platform/uikit/application.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_shapes_test_util.h"
#include "sdk/api/mapview/busy_tiles_test_util.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "testing/bench_report.h"

#include <doctest/doctest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

extern char** environ;

namespace kvt_map_view_bench {

namespace gl = kvtcore::renderer::gl;

using kvt_map_view_testing::BuildBusyMarkers;
using kvt_map_view_testing::WallClockFollower;
constexpr int kMarkers = kvt_map_view_testing::kBusyMarkers;
constexpr int kPolylines = kvt_map_view_testing::kBusyPolylines;

// Whether this process draws through Mesa's no-op driver.
bool NoOpDriverRequested() {
  const char* value = std::getenv("GALLIUM_NOOP");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Runs this program's test case `name` (no commas: doctest splits filters on them) again in a
// child process with `variables` ("NAME=value") added to this one's environment in place of
// those of their names, and answers its exit status. The child's rows go where this run's go:
// it inherits KVT_BENCH_RESULTS.
int RunInChild(const std::string& name, std::vector<std::string> variables) {
  const size_t given = variables.size();
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry = *variable;
    const std::string_view named = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (size_t i = 0; i < given && !replaced; ++i) replaced = variables[i].starts_with(named);
    if (!replaced) variables.emplace_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // The program's own path: the rows name their folder after it.
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return -1;
  std::string filter = "--test-case=" + name;
  char* argv[] = {program.data(), filter.data(), nullptr};
  std::fflush(stdout);
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// RunInChild with GALLIUM_NOOP=1 set, and `extra` variables.
// Mesa 22.3's no-op driver, behind its threaded context, crashes in glBufferSubData on a
// buffer that glBufferData sized anew; without the threaded context it takes every call.
int RunWithNoOpDriver(const std::string& name, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> variables = {"GALLIUM_NOOP=1", "GALLIUM_THREAD=0"};
  variables.insert(variables.end(), extra.begin(), extra.end());
  return RunInChild(name, std::move(variables));
}

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the whole process (every thread: the kit's queues and the driver's) per call
// of `run`, the best of three rounds of at least `min_seconds` of wall time each.
template <typename F>
double CpuSecondsPerRun(F&& run, double min_seconds = 0.3) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const double start = ProcessCpuSeconds();
    int runs = 0;
    const double wall = kvt::bench::SecondsPerRun(
        [&] {
          run();
          ++runs;
        },
        min_seconds);
    kvt::bench::DoNotOptimize(&wall);
    best = std::min(best, (ProcessCpuSeconds() - start) / runs);
  }
  return best;
}

std::filesystem::path CoreResources() {
  return std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle";
}

// The kit's own shared resources: the tests' stand-in cache has no programs for shape lines,
// so a frame would leave the polylines out. GL unless `metal`.
std::shared_ptr<KVTVectorMapSharedResourceCache> KitResourceCache(bool metal = false) {
  return KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal);
}

TEST_CASE("adding 10,000 markers with titles to a shown map view") {
  if (NoOpDriverRequested()) return;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(KitResourceCache());
  auto view = f.shownView();
  view->setCamera(kvt_map_view_testing::BusyCamera());
  f.frames(2);

  using Clock = std::chrono::steady_clock;
  double best_add = 1e300, best_build = 1e300;
  for (int round = 0; round < 3; ++round) {
    WallClockFollower clock;
    auto start = Clock::now();
    auto built = BuildBusyMarkers(clock);
    best_build = std::min(best_build, std::chrono::duration<double>(Clock::now() - start).count());
    kvt::bench::DoNotOptimize(built.data());
    built.clear();

    start = Clock::now();
    auto markers = BuildBusyMarkers(clock);
    for (const auto& marker : markers) {
      marker->setMap(view);
      clock.Tick();
    }
    best_add = std::min(best_add, std::chrono::duration<double>(Clock::now() - start).count());
    f.frames(2);
    for (const auto& marker : markers) marker->setMap(nullptr);
    f.frames(2);
  }
  kvt::bench::Record("sdk_api_mapview: adding 10,000 markers with titles to a shown map view",
                     "building the same 10,000 marker values with no map",
                     kvt::bench::Goal::Within(3), best_add, best_build);
}

// Every GL call made while it is installed is forwarded and kept, with copies of the memory
// its pointers name, so the calls can be made again later without the code that made them.
// Objects made or deleted while recording are not made or deleted again by a replay.
class FrameRecorder {
 public:
  FrameRecorder() {
    table_ = gl::Api();
    forward_ = &gl::Api();
    current_ = this;
    Install();
    gl::SetApiForTesting(&table_);
  }
  ~FrameRecorder() { Stop(); }

  // Ends the recording: GL calls go straight to GL again.
  void Stop() {
    if (current_ != this) return;
    gl::SetApiForTesting(nullptr);
    current_ = nullptr;
  }

  // Calls that reached into memory this recorder cannot copy (client-side arrays, mapped
  // buffers) or made objects: a replay of such a frame would not be the same work.
  int unreplayable() const { return unreplayable_; }
  size_t size() const { return calls_.size(); }
  int draws() const { return draws_; }

  // Makes the recorded calls again on the context they were made on.
  void Replay() const {
    const auto previous = platform::gles::Context::currentContext();
    platform::gles::Context::setCurrentContext(context_);
    for (const auto& call : calls_) call(*forward_);
    platform::gles::Context::setCurrentContext(previous);
  }

  // For the recording thunks.
  using Call = std::function<void(const gl::GLApi&)>;
  static FrameRecorder& Current() { return *current_; }
  const gl::GLApi& forward() const { return *forward_; }
  void Add(Call call) {
    if (context_ == nullptr) {
      // The frame starts with the bindings the previous one left.
      context_ = platform::gles::Context::currentContext();
      QueryBufferBindings();
    }
    calls_.push_back(std::move(call));
  }
  void QueryBufferBindings() {
    GLint array = 0, element = 0;
    forward_->GetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    forward_->GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    array_buffer_ = static_cast<GLuint>(array);
    element_buffer_ = static_cast<GLuint>(element);
  }
  static std::shared_ptr<std::vector<uint8_t>> Copy(const void* data, size_t size) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(size);
    if (data != nullptr && size > 0) std::memcpy(bytes->data(), data, size);
    return bytes;
  }
  size_t ImageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type) const {
    size_t pixel = 4;
    if (type == GL_UNSIGNED_BYTE) {
      pixel = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
    } else {
      pixel = 2;  // the packed 16-bit types
    }
    const size_t row = (width * pixel + unpack_alignment_ - 1) / unpack_alignment_ *
                       static_cast<size_t>(unpack_alignment_);
    return row * static_cast<size_t>(height);
  }

 private:
  void Install();

  static inline FrameRecorder* current_ = nullptr;
  gl::GLApi table_;
  const gl::GLApi* forward_;
  std::shared_ptr<platform::gles::Context> context_;
  std::vector<Call> calls_;
  GLint unpack_alignment_ = 4;
  GLuint array_buffer_ = 0;
  GLuint element_buffer_ = 0;
  int unreplayable_ = 0;
  int draws_ = 0;
};

// The default: the call kept with its arguments as they are.
template <typename F>
struct Keep;
template <typename R, typename... A>
struct Keep<R(A...)> {
  template <R (*gl::GLApi::*kMember)(A...)>
  static R Thunk(A... arguments) {
    FrameRecorder::Current().Add([=](const gl::GLApi& api) { (void)(api.*kMember)(arguments...); });
    return (FrameRecorder::Current().forward().*kMember)(arguments...);
  }
};

void FrameRecorder::Install() {
#define KVT_KEEP(name, type) table_.name = &Keep<type>::template Thunk<&gl::GLApi::name>;
  KVT_GL_FUNCTIONS(KVT_KEEP)
#undef KVT_KEEP
  // Calls whose pointers name memory: the memory is copied.
  table_.BufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    auto bytes = data != nullptr ? Copy(data, size) : nullptr;
    Current().Add([=](const gl::GLApi& api) {
      api.BufferData(target, size, bytes != nullptr ? bytes->data() : nullptr, usage);
    });
    Current().forward_->BufferData(target, size, data, usage);
  };
  table_.BufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    auto bytes = Copy(data, size);
    Current().Add(
        [=](const gl::GLApi& api) { api.BufferSubData(target, offset, size, bytes->data()); });
    Current().forward_->BufferSubData(target, offset, size, data);
  };
  table_.TexImage2D = [](GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height,
                         GLint border, GLenum format, GLenum type, const void* data) {
    auto bytes =
        data != nullptr ? Copy(data, Current().ImageBytes(width, height, format, type)) : nullptr;
    Current().Add([=](const gl::GLApi& api) {
      api.TexImage2D(target, level, internal, width, height, border, format, type,
                     bytes != nullptr ? bytes->data() : nullptr);
    });
    Current().forward_->TexImage2D(target, level, internal, width, height, border, format, type,
                                   data);
  };
  table_.TexSubImage2D = [](GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                            GLsizei height, GLenum format, GLenum type, const void* data) {
    auto bytes = Copy(data, Current().ImageBytes(width, height, format, type));
    Current().Add([=](const gl::GLApi& api) {
      api.TexSubImage2D(target, level, x, y, width, height, format, type, bytes->data());
    });
    Current().forward_->TexSubImage2D(target, level, x, y, width, height, format, type, data);
  };
  table_.PixelStorei = [](GLenum name, GLint value) {
    if (name == GL_UNPACK_ALIGNMENT) Current().unpack_alignment_ = value;
    Current().Add([=](const gl::GLApi& api) { api.PixelStorei(name, value); });
    Current().forward_->PixelStorei(name, value);
  };
#define KVT_KEEP_VECTOR(name, floats)                                                              \
  table_.name = [](GLint location, GLsizei count, const GLfloat* v) {                              \
    auto bytes = Copy(v, sizeof(GLfloat) * (floats) * count);                                      \
    Current().Add([=](const gl::GLApi& api) {                                                      \
      api.name(location, count, reinterpret_cast<const GLfloat*>(bytes->data()));                  \
    });                                                                                            \
    Current().forward_->name(location, count, v);                                                  \
  };
  KVT_KEEP_VECTOR(Uniform1fv, 1)
  KVT_KEEP_VECTOR(Uniform4fv, 4)
#undef KVT_KEEP_VECTOR
#define KVT_KEEP_MATRIX(name, floats)                                                              \
  table_.name = [](GLint location, GLsizei count, GLboolean transpose, const GLfloat* v) {         \
    auto bytes = Copy(v, sizeof(GLfloat) * (floats) * count);                                      \
    Current().Add([=](const gl::GLApi& api) {                                                      \
      api.name(location, count, transpose, reinterpret_cast<const GLfloat*>(bytes->data()));       \
    });                                                                                            \
    Current().forward_->name(location, count, transpose, v);                                       \
  };
  KVT_KEEP_MATRIX(UniformMatrix3fv, 9)
  KVT_KEEP_MATRIX(UniformMatrix4fv, 16)
#undef KVT_KEEP_MATRIX
  // Bindings are followed to tell buffer offsets from client memory.
  table_.BindBuffer = [](GLenum target, GLuint buffer) {
    if (target == GL_ARRAY_BUFFER) Current().array_buffer_ = buffer;
    if (target == GL_ELEMENT_ARRAY_BUFFER) Current().element_buffer_ = buffer;
    Current().Add([=](const gl::GLApi& api) { api.BindBuffer(target, buffer); });
    Current().forward_->BindBuffer(target, buffer);
  };
  // A vertex array object brings its own element buffer.
  table_.BindVertexArrayOES = [](GLuint array) {
    Current().Add([=](const gl::GLApi& api) { api.BindVertexArrayOES(array); });
    Current().forward_->BindVertexArrayOES(array);
    Current().QueryBufferBindings();
  };
  table_.VertexAttribPointer = [](GLuint index, GLint size, GLenum type, GLboolean normalized,
                                  GLsizei stride, const void* pointer) {
    if (Current().array_buffer_ == 0) ++Current().unreplayable_;
    Current().Add([=](const gl::GLApi& api) {
      api.VertexAttribPointer(index, size, type, normalized, stride, pointer);
    });
    Current().forward_->VertexAttribPointer(index, size, type, normalized, stride, pointer);
  };
  table_.DrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (Current().element_buffer_ == 0) ++Current().unreplayable_;
    ++Current().draws_;
    Current().Add([=](const gl::GLApi& api) { api.DrawElements(mode, count, type, indices); });
    Current().forward_->DrawElements(mode, count, type, indices);
  };
  table_.DrawArrays = [](GLenum mode, GLint first, GLsizei count) {
    ++Current().draws_;
    Current().Add([=](const gl::GLApi& api) { api.DrawArrays(mode, first, count); });
    Current().forward_->DrawArrays(mode, first, count);
  };
  // Answers go to scratch memory on a replay.
  table_.GetIntegerv = [](GLenum name, GLint* out) {
    Current().Add([=](const gl::GLApi& api) {
      GLint scratch[16];
      api.GetIntegerv(name, scratch);
    });
    Current().forward_->GetIntegerv(name, out);
  };
  table_.GetFloatv = [](GLenum name, GLfloat* out) {
    Current().Add([=](const gl::GLApi& api) {
      GLfloat scratch[16];
      api.GetFloatv(name, scratch);
    });
    Current().forward_->GetFloatv(name, out);
  };
  // Objects are made and deleted once, by the kit.
#define KVT_ONCE(name)                                                                             \
  table_.name = [](GLsizei n, GLuint* names) {                                                     \
    ++Current().unreplayable_;                                                                     \
    Current().forward_->name(n, names);                                                            \
  };
  KVT_ONCE(GenBuffers)
  KVT_ONCE(GenFramebuffers)
  KVT_ONCE(GenRenderbuffers)
  KVT_ONCE(GenTextures)
  KVT_ONCE(GenVertexArraysOES)
#undef KVT_ONCE
#define KVT_ONCE_DELETE(name)                                                                      \
  table_.name = [](GLsizei n, const GLuint* names) { Current().forward_->name(n, names); };
  KVT_ONCE_DELETE(DeleteBuffers)
  KVT_ONCE_DELETE(DeleteFramebuffers)
  KVT_ONCE_DELETE(DeleteRenderbuffers)
  KVT_ONCE_DELETE(DeleteTextures)
  KVT_ONCE_DELETE(DeleteVertexArraysOES)
#undef KVT_ONCE_DELETE
#define KVT_SCRATCH(name, first)                                                                   \
  table_.name = [](first a, GLenum b, auto* out) {                                                 \
    Current().Add([=](const gl::GLApi& api) {                                                      \
      std::remove_pointer_t<decltype(out)> scratch[16];                                            \
      api.name(a, b, scratch);                                                                     \
    });                                                                                            \
    Current().forward_->name(a, b, out);                                                           \
  };
  KVT_SCRATCH(GetProgramiv, GLuint)
  KVT_SCRATCH(GetShaderiv, GLuint)
  KVT_SCRATCH(GetRenderbufferParameteriv, GLenum)
#undef KVT_SCRATCH
  table_.GetUniformfv = [](GLuint program, GLint location, GLfloat* out) {
    Current().Add([=](const gl::GLApi& api) {
      GLfloat scratch[16];
      api.GetUniformfv(program, location, scratch);
    });
    Current().forward_->GetUniformfv(program, location, out);
  };
  table_.GetUniformLocation = [](GLuint program, const GLchar* name) -> GLint {
    const std::string kept = name;
    Current().Add([=](const gl::GLApi& api) { api.GetUniformLocation(program, kept.c_str()); });
    return Current().forward_->GetUniformLocation(program, name);
  };
  table_.ReadPixels = [](GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* out) {
    Current().Add([=](const gl::GLApi& api) {
      std::vector<uint8_t> scratch(static_cast<size_t>(width) * height * 4);
      api.ReadPixels(x, y, width, height, format, type, scratch.data());
    });
    Current().forward_->ReadPixels(x, y, width, height, format, type, out);
  };
  table_.DiscardFramebufferEXT = [](GLenum target, GLsizei count, const GLenum* attachments) {
    std::vector<GLenum> kept(attachments, attachments + count);
    Current().Add(
        [=](const gl::GLApi& api) { api.DiscardFramebufferEXT(target, count, kept.data()); });
    Current().forward_->DiscardFramebufferEXT(target, count, attachments);
  };
  // Shader building and its logs belong to start-up, never to a camera step.
  table_.ShaderSource = [](GLuint shader, GLsizei count, const GLchar* const* text,
                           const GLint* lengths) {
    ++Current().unreplayable_;
    Current().forward_->ShaderSource(shader, count, text, lengths);
  };
  table_.BindAttribLocation = [](GLuint program, GLuint index, const GLchar* name) {
    ++Current().unreplayable_;
    Current().forward_->BindAttribLocation(program, index, name);
  };
  table_.MapBufferOES = [](GLenum target, GLenum access) -> void* {
    ++Current().unreplayable_;
    return Current().forward_->MapBufferOES(target, access);
  };
}

// What a busy map holds beside its markers and lines, and the back end it draws with.
struct BusyExtras {
  bool metal = false;
  bool shapes = false;       // kvt_map_view_testing::AddBusyShapes
  bool tile_layers = false;  // kvt_map_view_testing::AddBusyTileLayers
};

// A shown map view at zoom 9 over (51.5, -0.1), with `markers` markers and `polylines`
// polylines in view, all built and their images uploaded; step() moves the camera a little and
// draws the frame to its end.
class BusyMap {
 public:
  // How long a host's pause after a removal, and after the memory warning, lasts before the
  // process's memory is read.
  static constexpr double kPauseSeconds = 1;

  BusyMap(int markers, int polylines,
          kvt_map_view_testing::BusyLines lines = kvt_map_view_testing::BusyLines::kOneWidth,
          kvt_map_view_testing::BusyView where = kvt_map_view_testing::BusyView::kWhole,
          kvt_map_view_testing::BusyStep moves = kvt_map_view_testing::BusyStep::kPan,
          const BusyExtras& extras = {})
      : f_(KitResourceCache(extras.metal), extras.tile_layers), where_(where), moves_(moves),
        device_(extras.metal ? platform::metal::CreateSystemDefaultDevice() : nullptr) {
    if (extras.tile_layers) kvt_map_view_testing::ServeHostTileLayers(*f_.services);
    view_ = f_.shownView();
    view_->setCamera(kvt_map_view_testing::BusyCameraAt(where_, moves_, 0));
    f_.frames(2);
    WallClockFollower clock;
    markers_ = BuildBusyMarkers(clock, markers);
    for (const auto& marker : markers_) {
      marker->setMap(view_);
      clock.Tick();
    }
    lines_ = kvt_map_view_testing::AddBusyPolylines(view_, polylines, lines);
    if (extras.shapes) shapes_ = kvt_map_view_testing::AddBusyShapes(view_);
    if (extras.tile_layers) {
      layers_ = kvt_map_view_testing::AddBusyTileLayers(view_);
      REQUIRE(kvt_map_view_testing::FramesUntilDrawsSettle([&] { step(); }));
    }
    frames(20);
    for (int i = 0; i < 4; ++i) step();
    // The telemetry of the additions goes to the log writer at the writer's own pace, over a
    // second or so at 100,000 markers: once it is written, steps cost what a host's steady
    // camera steps cost.
    if (const auto writer = f_.logging.client->ravelogLogger()) writer->waitForPendingWrites();
  }

  // On Metal the step waits for the device to have run the frame, as GL's waits for GL.
  void step() {
    ++step_;
    view_->setCamera(kvt_map_view_testing::BusyCameraAt(where_, moves_, step_));
    frames(1);
    if (device_ != nullptr) {
      platform::metal::WaitUntilCommittedWorkCompleted(*device_);
    } else {
      gl::Api().Finish();
    }
  }

  // Takes every marker and line off the map and lets a host's pause pass (the telemetry of
  // the removals is written meanwhile), then the memory warning a host's application posts
  // runs, and another pause.
  void RemoveOverlays() {
    for (const auto& marker : markers_) marker->setMap(nullptr);
    for (const auto& line : lines_) line->setMap(nullptr);
    // The host lets go of its lists too: what stays is the kit's.
    std::vector<std::shared_ptr<KVTMarker>>().swap(markers_);
    std::vector<std::shared_ptr<KVTPolyline>>().swap(lines_);
    shapes_.Remove();
    kvt_map_view_testing::RemoveBusyTileLayers(layers_);
    Idle(kPauseSeconds);
    platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
    Idle(kPauseSeconds);
  }

  // Whether the telemetry of the additions and removals was all written by now: the log holds
  // some, and moving the clock on a second more writes nothing further.
  bool TelemetryWritten() {
    const size_t written = f_.logging.writtenEvents().size();
    f_.logging.advanceAndPump(1000);
    return written > 0 && f_.logging.writtenEvents().size() == written;
  }

  // Whether the driver puts pixels where it is asked to: a cleared pixel of the view's frame
  // reads back in the colour it was cleared with, twice in different colours. The next step
  // draws the frame anew.
  bool RasterisesPixels() {
    const float colours[2][3] = {{1, 0, 0}, {0, 1, 0}};
    for (const auto& colour : colours) {
      gl::Api().ClearColor(colour[0], colour[1], colour[2], 1);
      gl::Api().Clear(GL_COLOR_BUFFER_BIT);
      uint8_t pixel[4] = {};
      gl::Api().ReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
      if (pixel[0] != colour[0] * 255 || pixel[1] != colour[1] * 255 || pixel[2] != 0) {
        return false;
      }
    }
    return true;
  }

  // Frames as a host's display shows them: the media clock moves a refresh (1/60 s) a frame,
  // and the session's task scheduler, on whose clock the telemetry's gathering windows close,
  // moves with it, as a host's one clock would.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      f_.frames(1);
      ++frames_;
      const int64_t now_ms = frames_ * 1000 / 60;
      f_.logging.advanceAndPump(now_ms - scheduler_ms_);
      scheduler_ms_ = now_ms;
    }
  }

  // Frames at the display's pace for `seconds` of wall time, as a host showing a still map
  // spends them: the kit's queues and threads run in real time meanwhile.
  void Idle(double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const int count = static_cast<int>(seconds * 60);
    for (int i = 1; i <= count; ++i) {
      std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(i / 60.0)));
      frames(1);
    }
  }

  const kvtcore::renderer::FrameStats& last_frame_stats() const {
    return VectorMapOf(*view_)->entityRenderer()->last_frame_stats();
  }
  void PrintFrame(const char* what) const {
    const kvtcore::renderer::FrameStats& stats = last_frame_stats();
    std::printf("%s: %u draws, %u state changes, %llu vertices and %llu bytes uploaded\n", what,
                stats.draws, stats.state_changes,
                static_cast<unsigned long long>(stats.vertices_uploaded),
                static_cast<unsigned long long>(stats.bytes_uploaded));
  }

 private:
  kvt_map_view_testing::MapViewServices f_;
  std::shared_ptr<KVTMapView> view_;
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  std::vector<std::shared_ptr<KVTPolyline>> lines_;
  kvt_map_view_testing::BusyShapes shapes_;
  std::vector<std::shared_ptr<KVTTileLayer>> layers_;
  const kvt_map_view_testing::BusyView where_;
  const kvt_map_view_testing::BusyStep moves_;
  // The executing Metal device the map draws with; null on GL.
  const std::shared_ptr<platform::metal::Device> device_;
  int step_ = 0;
  int64_t frames_ = 0;
  int64_t scheduler_ms_ = 0;
};

struct BusyRow {
  const char* name;
  int markers;
  int polylines;
};

TEST_CASE("camera steps with 10,000 markers, and with 1,000 polylines too, against the empty map") {
  // A run with the no-op driver measures the no-op rows alone: these would time no pixels.
  if (NoOpDriverRequested()) return;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  // One map view at a time: each has its own services.
  double empty_step = 0;
  {
    BusyMap empty(0, 0);
    empty_step = kvt::bench::SecondsPerRun([&] { empty.step(); }, 0.5);
    empty.PrintFrame("empty map, camera step");
  }
  const BusyRow rows[] = {
      {"sdk_api_mapview: a camera step with 10,000 markers in view", kMarkers, 0},
      {"sdk_api_mapview: a camera step with 10,000 markers and 1,000 polylines in view", kMarkers,
       kPolylines},
  };
  // The rows' names for docs/BENCHMARKS.md, one a line (tools/bench_goals.py).
  // clang-format off
  // bench-goals: {row.name}=sdk_api_mapview: a camera step with 10,000 markers in view
  // bench-goals: {row.name}=sdk_api_mapview: a camera step with 10,000 markers and 1,000 polylines in view
  // clang-format on
  for (const BusyRow& row : rows) {
    BusyMap busy(row.markers, row.polylines);
    const double busy_step = kvt::bench::SecondsPerRun([&] { busy.step(); }, 0.5);
    busy.PrintFrame(row.name);
    kvt::bench::Record(row.name, "the same camera step on the empty map",
                       kvt::bench::Goal::Within(2), busy_step, empty_step);
  }
}

// One row of the no-op driver's table: a busy map, how its camera steps, and the row's goal
// against its baseline (the empty map's CPU, a budget, or another row of the table).
struct NoOpRow {
  const char* name;
  int markers;
  int polylines;
  kvt_map_view_testing::BusyLines lines;
  kvt_map_view_testing::BusyView view;
  kvt_map_view_testing::BusyStep step;
};
using kvt_map_view_testing::BusyLines;
using kvt_map_view_testing::BusyStep;
using kvt_map_view_testing::BusyView;
const NoOpRow kNoOpRows[] = {
    {"empty map", 0, 0, BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers", kMarkers, 0, BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers and 1,000 polylines", kMarkers, kPolylines, BusyLines::kOneWidth,
     BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers and 1,000 lines of five widths", kMarkers, kPolylines, BusyLines::kMixed,
     BusyView::kWhole, BusyStep::kPan},
    {"10,000 markers and 1,000 lines of five widths, turning and tilting", kMarkers, kPolylines,
     BusyLines::kMixed, BusyView::kWhole, BusyStep::kTurn},
    {"10,000 markers and 1,000 lines of five widths, a view that cuts them", kMarkers, kPolylines,
     BusyLines::kMixed, BusyView::kCut, BusyStep::kPan},
    {"100,000 markers", 10 * kMarkers, 0, BusyLines::kOneWidth, BusyView::kWhole, BusyStep::kPan},
    {"100,000 markers, turning and tilting", 10 * kMarkers, 0, BusyLines::kOneWidth,
     BusyView::kWhole, BusyStep::kTurn},
    {"10,000 markers, turning and tilting", kMarkers, 0, BusyLines::kOneWidth, BusyView::kWhole,
     BusyStep::kTurn},
};
constexpr size_t kNoOpRowCount = sizeof(kNoOpRows) / sizeof(kNoOpRows[0]);

// What a row measured, in its own child process.
struct NoOpMeasure {
  double cpu_seconds = 0;  // per step
  uint32_t draws = 0;      // in the last step's frame
  uint64_t driver_bytes = 0;
  uint64_t peak_bytes = 0;  // the process's peak resident memory
  uint64_t resident_after_removal = 0;
  // The allocator's bytes in use (the driver's among them) at the peak and after the removal.
  uint64_t heap_at_peak = 0;
  uint64_t heap_after_removal = 0;
};

// Writes a child's measure where its parent reads it.
void WriteMeasure(const NoOpMeasure& m) {
  const char* path = std::getenv("KVT_BUSY_ROW_FILE");
  REQUIRE(path != nullptr);
  FILE* out = std::fopen(path, "w");
  REQUIRE(out != nullptr);
  std::fprintf(out, "%.9f %u %llu %llu %llu %llu %llu\n", m.cpu_seconds, m.draws,
               static_cast<unsigned long long>(m.driver_bytes),
               static_cast<unsigned long long>(m.peak_bytes),
               static_cast<unsigned long long>(m.resident_after_removal),
               static_cast<unsigned long long>(m.heap_at_peak),
               static_cast<unsigned long long>(m.heap_after_removal));
  std::fclose(out);
}

// Runs test case `name` in a child with `variables` and KVT_BUSY_ROW_FILE added, and reads the
// measure it wrote.
NoOpMeasure MeasureInChild(const std::string& name, bool no_op_driver,
                           std::vector<std::string> variables) {
  static int children = 0;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("kvt_map_view_bench_" + std::to_string(getpid()) + "_" + std::to_string(++children));
  variables.push_back("KVT_BUSY_ROW_FILE=" + file.string());
  NoOpMeasure m;
  REQUIRE((no_op_driver ? RunWithNoOpDriver(name, variables) : RunInChild(name, variables)) == 0);
  FILE* in = std::fopen(file.c_str(), "r");
  REQUIRE(in != nullptr);
  unsigned long long bytes = 0, peak = 0, after = 0, heap_peak = 0, heap_after = 0;
  const int read = std::fscanf(in, "%lf %u %llu %llu %llu %llu %llu", &m.cpu_seconds, &m.draws,
                               &bytes, &peak, &after, &heap_peak, &heap_after);
  std::fclose(in);
  std::filesystem::remove(file);
  REQUIRE(read == 7);
  m.driver_bytes = bytes, m.peak_bytes = peak, m.resident_after_removal = after;
  m.heap_at_peak = heap_peak, m.heap_after_removal = heap_after;
  return m;
}

// The process's peak resident memory since it started its program: the kernel's high-water
// mark, which a new program starts afresh (the peak getrusage reports survives the exec, so a
// child would report its parent's).
uint64_t PeakResidentBytes() {
  uint64_t kilobytes = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned long long value = 0;
      if (std::sscanf(line, "VmHWM: %llu kB", &value) == 1) kilobytes = value;
    }
    std::fclose(status);
  }
  return kilobytes * 1024;
}

// What the allocator has handed out and not had back, in every arena and in mapped blocks.
uint64_t HeapInUseBytes() {
#if defined(__GLIBC__)
  const struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
#else
  return 0;
#endif
}

uint64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<uint64_t>(resident) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Notes the peak, takes every overlay off the map and notes what stays once the memory warning
// has run, checking that what stays is not telemetry waiting for its window to close.
void MeasureRemoval(BusyMap& busy, NoOpMeasure* m) {
  m->peak_bytes = PeakResidentBytes();
  m->heap_at_peak = HeapInUseBytes();
  busy.RemoveOverlays();
  m->resident_after_removal = ResidentBytes();
  m->heap_after_removal = HeapInUseBytes();
  REQUIRE(busy.TelemetryWritten());
}

TEST_CASE("camera steps with the no-op driver") {
  const char* only = std::getenv("KVT_BUSY_ROW");
  if (!NoOpDriverRequested()) {
    // Each row in its own process, so that its peak memory is its own.
    NoOpMeasure measures[kNoOpRowCount];
    for (size_t row = 0; row < kNoOpRowCount; ++row) {
      const NoOpMeasure& m = measures[row] = MeasureInChild(
          "camera steps with the no-op driver", true, {"KVT_BUSY_ROW=" + std::to_string(row)});
      std::printf("no-op driver: %s: %.3f ms of CPU a step, %u draws, %llu bytes to the driver a "
                  "step, peak %.1f MB (%.1f MB of heap in use), %.1f MB resident (%.1f MB of heap "
                  "in use) once every overlay is removed\n",
                  kNoOpRows[row].name, m.cpu_seconds * 1e3, m.draws,
                  static_cast<unsigned long long>(m.driver_bytes), m.peak_bytes / 1e6,
                  m.heap_at_peak / 1e6, m.resident_after_removal / 1e6, m.heap_after_removal / 1e6);
    }
    const NoOpMeasure& empty = measures[0];
    const NoOpMeasure& markers = measures[1];
    const NoOpMeasure& lines = measures[2];
    const NoOpMeasure& mixed = measures[3];
    const NoOpMeasure& turning = measures[4];
    const NoOpMeasure& cut = measures[5];
    const NoOpMeasure& many = measures[6];
    const NoOpMeasure& many_turning = measures[7];
    const NoOpMeasure& few_turning = measures[8];
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step on the empty map (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Information(),
                       empty.cpu_seconds, 0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step with 10,000 markers in view "
                       "(CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), markers.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step with 10,000 markers and "
                       "1,000 polylines in view (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), lines.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a pan step with 10,000 markers and 1,000 "
                       "lines of five widths (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), mixed.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts, 10,000 "
                       "markers and 1,000 lines of five widths (CPU)",
                       "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), turning.cpu_seconds,
                       0.004);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts (CPU)",
                       "the same scene's pan step", kvt::bench::Goal::Within(1.5),
                       turning.cpu_seconds, mixed.cpu_seconds);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a camera step with 100,000 markers in view "
                       "(CPU)",
                       "12x the step with 10,000", kvt::bench::Goal::Within(1), many.cpu_seconds,
                       12 * markers.cpu_seconds);
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts with "
                       "100,000 markers (CPU)",
                       "12x the same step with 10,000", kvt::bench::Goal::Within(1),
                       many_turning.cpu_seconds, 12 * few_turning.cpu_seconds);
    // A turning step re-sorts every marker, which a pan never does: against the pan with
    // 10,000 markers it shows what turning adds on top of the count, for information.
    kvt::bench::Record("sdk_api_mapview: no-op driver: a step that pans, turns and tilts with "
                       "100,000 markers, against the pan with 10,000 (CPU)",
                       "12x the pan step with 10,000", kvt::bench::Goal::Information(),
                       many_turning.cpu_seconds, 12 * markers.cpu_seconds);
    // Counts, not times: the rows' "times" are the counts, their baselines the goals'.
    kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a frame, 10,000 markers and "
                       "1,000 lines of five widths",
                       "100 draws", kvt::bench::Goal::Within(1), mixed.draws, 100);
    kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a frame, 1,000 lines of five "
                       "widths turning and tilting",
                       "100 draws", kvt::bench::Goal::Within(1), turning.draws, 100);
    kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a frame, a view that cuts 1,000 "
                       "lines of five widths",
                       "100 draws", kvt::bench::Goal::Within(1), cut.draws, 100);
    // A pan's bytes at the driver against one byte: a ratio of 0 is the goal met. Two steps
    // change what draws, shown for information: a step that turns the map re-sorts the
    // markers, whose draw order follows the bearing, and a pan of a view that cuts the scene
    // moves markers across its edges; either sends the markers' draw order again.
    // clang-format off
    // bench-goals: {kNoOpRows[row].name}=10,000 markers and 1,000 lines of five widths
    // bench-goals: {kNoOpRows[row].name}=100,000 markers
    // clang-format on
    for (const size_t row : {size_t{3}, size_t{6}}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: bytes to the driver a pan "
                                     "step, ") +
                             kNoOpRows[row].name,
                         "no byte", kvt::bench::Goal::Within(1),
                         static_cast<double>(measures[row].driver_bytes), 1);
    }
    // clang-format off
    // bench-goals: {kNoOpRows[row].name}=10,000 markers and 1,000 lines of five widths, turning and tilting
    // bench-goals: {kNoOpRows[row].name}=10,000 markers and 1,000 lines of five widths, a view that cuts them
    // bench-goals: {kNoOpRows[row].name}=100,000 markers, turning and tilting
    // clang-format on
    for (const size_t row : {size_t{4}, size_t{5}, size_t{7}}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: bytes to the driver a "
                                     "step, ") +
                             kNoOpRows[row].name,
                         "one byte", kvt::bench::Goal::Information(),
                         static_cast<double>(measures[row].driver_bytes), 1);
    }
    // Peak memory over the one-width scene's, and what a removal hands back.
    kvt::bench::Record("sdk_api_mapview: peak memory of 100,000 markers, 1 KB a marker over the "
                       "empty map",
                       "the empty map's peak and 100 MB", kvt::bench::Goal::Within(1),
                       static_cast<double>(many.peak_bytes),
                       static_cast<double>(empty.peak_bytes) + 1e8);
    // What each marker past the first 10,000 adds, without the fixed cost of drawing the first
    // (the driver's compiled programs, the atlas, the frame's buffers), for information.
    kvt::bench::Record("sdk_api_mapview: peak memory from 10,000 to 100,000 markers, 1 KB a "
                       "marker",
                       "90 MB over the peak of 10,000", kvt::bench::Goal::Information(),
                       static_cast<double>(many.peak_bytes),
                       static_cast<double>(markers.peak_bytes) + 9e7);
    kvt::bench::Record("sdk_api_mapview: resident memory once 10,000 markers and 1,000 lines are "
                       "removed and the memory warning has run",
                       "the empty map's peak", kvt::bench::Goal::Within(1.2),
                       static_cast<double>(mixed.resident_after_removal),
                       static_cast<double>(empty.peak_bytes));
    kvt::bench::Record("sdk_api_mapview: no-op driver: heap in use once 10,000 markers and 1,000 "
                       "lines are removed and the memory warning has run",
                       "the empty map's heap in use at its peak", kvt::bench::Goal::Information(),
                       static_cast<double>(mixed.heap_after_removal),
                       static_cast<double>(empty.heap_at_peak));
    return;
  }
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kNoOpRowCount);
  const NoOpRow& row = kNoOpRows[index];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(row.markers, row.polylines, row.lines, row.view, row.step);
    // Rows that claim the no-op driver must not be timing a rasteriser.
    REQUIRE_FALSE(busy.RasterisesPixels());
    m.cpu_seconds = CpuSecondsPerRun([&] { busy.step(); });
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    busy.step();
    m.driver_bytes = (platform::gles::DriverUploadsSoFar() - before).bytes;
    m.draws = busy.last_frame_stats().draws;
    MeasureRemoval(busy, &m);
  }
  WriteMeasure(m);
}

// What stays resident after the removal, measured on the plain software rasteriser (no worker
// threads), which frees a deleted buffer's storage where the no-op driver keeps it: the same
// two scenes as the no-op driver's memory row, each in a child process of its own.
TEST_CASE("memory given back after a removal on the software rasteriser") {
  if (NoOpDriverRequested()) return;
  const char* only = std::getenv("KVT_MEMORY_ROW");
  if (only == nullptr) {
    const NoOpMeasure empty =
        MeasureInChild("memory given back after a removal on the software rasteriser", false,
                       {"GALLIUM_DRIVER=softpipe", "GALLIUM_THREAD=0", "KVT_MEMORY_ROW=0"});
    const NoOpMeasure mixed =
        MeasureInChild("memory given back after a removal on the software rasteriser", false,
                       {"GALLIUM_DRIVER=softpipe", "GALLIUM_THREAD=0", "KVT_MEMORY_ROW=3"});
    for (const auto& [name, m] :
         {std::pair{kNoOpRows[0].name, &empty}, std::pair{kNoOpRows[3].name, &mixed}}) {
      std::printf("software rasteriser: %s: peak %.1f MB (%.1f MB of heap in use), %.1f MB "
                  "resident (%.1f MB of heap in use) once every overlay is removed\n",
                  name, m->peak_bytes / 1e6, m->heap_at_peak / 1e6, m->resident_after_removal / 1e6,
                  m->heap_after_removal / 1e6);
    }
    kvt::bench::Record("sdk_api_mapview: software rasteriser: resident memory once 10,000 "
                       "markers and 1,000 lines are removed and the memory warning has run",
                       "the empty map's peak", kvt::bench::Goal::Within(1.2),
                       static_cast<double>(mixed.resident_after_removal),
                       static_cast<double>(empty.peak_bytes));
    kvt::bench::Record("sdk_api_mapview: software rasteriser: heap in use once 10,000 markers "
                       "and 1,000 lines are removed and the memory warning has run",
                       "the empty map's heap in use at its peak", kvt::bench::Goal::Information(),
                       static_cast<double>(mixed.heap_after_removal),
                       static_cast<double>(empty.heap_at_peak));
    return;
  }
  const NoOpRow& row = kNoOpRows[static_cast<size_t>(std::atoi(only)) % kNoOpRowCount];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(row.markers, row.polylines, row.lines, row.view, row.step);
    REQUIRE(busy.RasterisesPixels());
    busy.step();
    MeasureRemoval(busy, &m);
  }
  WriteMeasure(m);
}

// The pinch table: the busy scene of lines of five widths (markers and lines all in view)
// pinched, its zoom swinging through fractions every step (BusyStep::kPinch), against the same
// scene panned, on GL and on the executing Metal device, each row in a no-op-driver child of its
// own. A row's CPU is the whole process's per step (the Metal device's thread among it); its
// draws and bytes are the driver's counts (platform/gles/driver_uploads.h) over one swing out
// and back (eight steps), per step.
struct PinchRow {
  const char* name;
  bool metal;
  kvt_map_view_testing::BusyStep step;
};
const PinchRow kPinchRows[] = {
    {"GL, panning", false, BusyStep::kPan},
    {"GL, pinching", false, BusyStep::kPinch},
    {"Metal, panning", true, BusyStep::kPan},
    {"Metal, pinching", true, BusyStep::kPinch},
};
constexpr size_t kPinchRowCount = sizeof(kPinchRows) / sizeof(kPinchRows[0]);

TEST_CASE("pinch steps with the no-op driver") {
  constexpr int kSwing = 8;
  const char* only = std::getenv("KVT_PINCH_ROW");
  if (!NoOpDriverRequested()) {
    NoOpMeasure measures[kPinchRowCount];
    for (size_t row = 0; row < kPinchRowCount; ++row) {
      std::vector<std::string> variables = {"KVT_PINCH_ROW=" + std::to_string(row)};
      if (kPinchRows[row].metal) variables.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
      const NoOpMeasure& m = measures[row] =
          MeasureInChild("pinch steps with the no-op driver", true, variables);
      std::printf("no-op driver: 10,000 markers and 1,000 lines of five widths, %s: %.3f ms of "
                  "CPU a step, %u draws and %llu bytes to the driver a step\n",
                  kPinchRows[row].name, m.cpu_seconds * 1e3, m.draws,
                  static_cast<unsigned long long>(m.driver_bytes));
    }
    // clang-format off
    // bench-goals: {back_end}=GL
    // bench-goals: {back_end}=Metal
    // clang-format on
    for (const bool metal : {false, true}) {
      const std::string back_end = metal ? "Metal" : "GL";
      const NoOpMeasure& pan = measures[metal ? 2 : 0];
      const NoOpMeasure& pinch = measures[metal ? 3 : 1];
      kvt::bench::Record("sdk_api_mapview: no-op driver: a pinch step, 10,000 markers and 1,000 "
                         "lines of five widths, " +
                             back_end + " (CPU)",
                         "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1), pinch.cpu_seconds,
                         0.004);
      kvt::bench::Record("sdk_api_mapview: no-op driver: a pinch step against a pan of the same "
                         "scene, " +
                             back_end + " (CPU)",
                         "the same scene's pan step", kvt::bench::Goal::Within(1.5),
                         pinch.cpu_seconds, pan.cpu_seconds);
      kvt::bench::Record("sdk_api_mapview: no-op driver: draws of a pinch step's frame, " +
                             back_end,
                         "100 draws", kvt::bench::Goal::Within(1), pinch.draws, 100);
      kvt::bench::Record(
          "sdk_api_mapview: no-op driver: bytes to the driver a pinch step, " + back_end, "no byte",
          kvt::bench::Goal::Within(1), static_cast<double>(pinch.driver_bytes), 1);
    }
    return;
  }
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kPinchRowCount);
  const PinchRow& row = kPinchRows[index];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(kMarkers, kPolylines, BusyLines::kMixed, BusyView::kWhole, row.step, {row.metal});
    // The GL context shows whether the driver draws; the Metal device runs on the same one.
    if (!row.metal) REQUIRE_FALSE(busy.RasterisesPixels());
    m.cpu_seconds = CpuSecondsPerRun([&] { busy.step(); });
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    for (int i = 0; i < kSwing; ++i) busy.step();
    const platform::gles::DriverUploads sent = platform::gles::DriverUploadsSoFar() - before;
    m.driver_bytes = sent.bytes / kSwing;
    m.draws = static_cast<uint32_t>(sent.draws / kSwing);
  }
  WriteMeasure(m);
}

TEST_CASE("a camera step with 10,000 markers and 1,000 polylines in view") {
  if (NoOpDriverRequested()) return;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  BusyMap busy(kMarkers, kPolylines);
  auto camera_step = [&] { busy.step(); };

  // One more step, recorded; a frame that made objects is not the steady state: record again.
  std::unique_ptr<FrameRecorder> frame;
  for (int attempt = 0; attempt < 5; ++attempt) {
    frame.reset();
    frame = std::make_unique<FrameRecorder>();
    camera_step();
    frame->Stop();
    if (frame->unreplayable() == 0 && frame->size() > 0) break;
  }
  REQUIRE(frame->unreplayable() == 0);
  REQUIRE(frame->size() > 0);
  // Markers and polylines draw in runs: a busy frame is a few dozen draws.
  REQUIRE(frame->draws() > 0);
  CHECK(frame->draws() <= 100);
  busy.PrintFrame("camera step, recorded");
  std::printf("camera step: %zu GL calls recorded, %d of them draws\n", frame->size(),
              frame->draws());

  kvt::bench::Compare(
      "sdk_api_mapview: a camera step with 10,000 markers and 1,000 polylines (frame drawn, "
      "glFinish)",
      "the same frame's GL calls replayed", kvt::bench::Goal::Within(1.5), camera_step,
      [&] {
        frame->Replay();
        gl::Api().Finish();
      },
      3);
}

// The busy scenes of shapes (busy_shapes_test_util.h) and of host tile overlays
// (busy_tiles_test_util.h), and the busy markers and lines again on Metal, with the no-op
// driver on both back ends, each row in a child
// process of its own as in the no-op table above. Draws are the driver's (driver_uploads.h): on
// Metal, the executing device's calls. A shape's bytes are its scene's peak over the empty
// map's on the same back end, shared among the 1,500 shapes.
struct ShapeRow {
  const char* name;
  bool metal;
  int markers;
  int polylines;
  bool shapes;
  kvt_map_view_testing::BusyStep step;
  bool tile_layers = false;
};
const ShapeRow kShapeRows[] = {
    {"GL: empty map", false, 0, 0, false, BusyStep::kPan},
    {"Metal: empty map", true, 0, 0, false, BusyStep::kPan},
    {"GL: 1,000 polygons with holes and 500 circles", false, 0, 0, true, BusyStep::kPan},
    {"GL: 1,000 polygons with holes and 500 circles, turning and tilting", false, 0, 0, true,
     BusyStep::kTurn},
    {"Metal: 1,000 polygons with holes and 500 circles", true, 0, 0, true, BusyStep::kPan},
    {"Metal: 1,000 polygons with holes and 500 circles, turning and tilting", true, 0, 0, true,
     BusyStep::kTurn},
    {"Metal: 10,000 markers and 1,000 lines of five widths", true, kMarkers, kPolylines, false,
     BusyStep::kPan},
    {"GL: two host tile overlays", false, 0, 0, false, BusyStep::kPan, true},
    {"Metal: two host tile overlays", true, 0, 0, false, BusyStep::kPan, true},
};
constexpr size_t kShapeRowCount = sizeof(kShapeRows) / sizeof(kShapeRows[0]);

TEST_CASE("shapes and tile overlays with the no-op driver") {
  constexpr char kName[] = "shapes and tile overlays with the no-op driver";
  if (!NoOpDriverRequested()) {
    NoOpMeasure measures[kShapeRowCount];
    for (size_t row = 0; row < kShapeRowCount; ++row) {
      std::vector<std::string> variables = {"KVT_SHAPES_ROW=" + std::to_string(row)};
      if (kShapeRows[row].metal) variables.push_back(kvt_map_view_testing::kMetalDeviceEnvironment);
      const NoOpMeasure& m = measures[row] = MeasureInChild(kName, true, variables);
      std::printf("no-op driver: %s: %.3f ms of CPU a step, %u draws at the driver, %llu bytes "
                  "to the driver a step, peak %.1f MB (%.1f MB of heap in use), %.1f MB resident "
                  "(%.1f MB of heap in use) once every overlay is removed\n",
                  kShapeRows[row].name, m.cpu_seconds * 1e3, m.draws,
                  static_cast<unsigned long long>(m.driver_bytes), m.peak_bytes / 1e6,
                  m.heap_at_peak / 1e6, m.resident_after_removal / 1e6, m.heap_after_removal / 1e6);
    }
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 3, 4, 5, 7, 8}) {
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: a camera step, ") +
                             kShapeRows[row].name + " (CPU)",
                         "a budget of 4 ms of CPU", kvt::bench::Goal::Within(1),
                         measures[row].cpu_seconds, 0.004);
    }
    // Counts, not times: the rows' "times" are the counts, their baselines the goals'.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles, turning and tilting
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 3, 4, 5, 7, 8}) {
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: draws at the driver of a frame, ") +
              kShapeRows[row].name,
          "100 draws", kvt::bench::Goal::Within(1), measures[row].draws, 100);
    }
    // A pan's bytes at the driver against one byte: a ratio of 0 is the goal met.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 4, 7, 8}) {
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: bytes to the driver a pan step, ") +
              kShapeRows[row].name,
          "no byte", kvt::bench::Goal::Within(1), static_cast<double>(measures[row].driver_bytes),
          1);
    }
    // A shape's share of its scene's peak over the empty map's on the same back end.
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // clang-format on
    for (const size_t row : {2, 4}) {
      const NoOpMeasure& empty = measures[kShapeRows[row].metal ? 1 : 0];
      const double shapes =
          kvt_map_view_testing::kBusyPolygons + kvt_map_view_testing::kBusyCircles;
      kvt::bench::Record(
          std::string("sdk_api_mapview: no-op driver: peak memory a shape, ") +
              kShapeRows[row].name,
          "16 KB a shape", kvt::bench::Goal::Within(1),
          (static_cast<double>(measures[row].peak_bytes) - static_cast<double>(empty.peak_bytes)) /
              shapes,
          16384);
    }
    // clang-format off
    // bench-goals: {kShapeRows[row].name}=GL: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 1,000 polygons with holes and 500 circles
    // bench-goals: {kShapeRows[row].name}=Metal: 10,000 markers and 1,000 lines of five widths
    // bench-goals: {kShapeRows[row].name}=GL: two host tile overlays
    // bench-goals: {kShapeRows[row].name}=Metal: two host tile overlays
    // clang-format on
    for (const size_t row : {2, 4, 6, 7, 8}) {
      const NoOpMeasure& empty = measures[kShapeRows[row].metal ? 1 : 0];
      kvt::bench::Record(std::string("sdk_api_mapview: no-op driver: resident memory once removed "
                                     "and the memory warning has run, ") +
                             kShapeRows[row].name,
                         "the empty map's peak on the same back end", kvt::bench::Goal::Within(1.2),
                         static_cast<double>(measures[row].resident_after_removal),
                         static_cast<double>(empty.peak_bytes));
    }
    return;
  }
  const char* only = std::getenv("KVT_SHAPES_ROW");
  if (only == nullptr) return;
  const size_t index = static_cast<size_t>(std::atoi(only));
  REQUIRE(index < kShapeRowCount);
  const ShapeRow& row = kShapeRows[index];
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  NoOpMeasure m;
  {
    BusyMap busy(row.markers, row.polylines, BusyLines::kMixed, BusyView::kWhole, row.step,
                 {row.metal, row.shapes, row.tile_layers});
    if (!row.metal) REQUIRE_FALSE(busy.RasterisesPixels());
    m.cpu_seconds = CpuSecondsPerRun([&] { busy.step(); });
    // The executing Metal device draws a frame on its own thread, after the step that made it:
    // a step's draws and bytes are those of eight steps shared out.
    constexpr int kSteps = 8;
    const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
    for (int i = 0; i < kSteps; ++i) busy.step();
    const platform::gles::DriverUploads steps = platform::gles::DriverUploadsSoFar() - before;
    m.driver_bytes = steps.bytes / kSteps;
    m.draws = static_cast<uint32_t>(steps.draws / kSteps);
    MeasureRemoval(busy, &m);
  }
  WriteMeasure(m);
}

}  // namespace kvt_map_view_bench
