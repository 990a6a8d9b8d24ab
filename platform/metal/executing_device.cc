#include "platform/metal/executing_device.h"

#include "platform/foundation/process_exit.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/drawable.h"
#include "platform/metal/gl_command_runner.h"
#include "platform/metal/gl_objects.h"
#include "platform/metal/gl_thread.h"
#include "platform/oslog/system_log.h"

namespace platform::metal {
namespace {

std::unique_ptr<GLCommandRunner> MakeRunner(GLThread& thread) {
  std::unique_ptr<GLCommandRunner> runner;
  thread.Sync([&] { runner = std::make_unique<GLCommandRunner>(thread.extensions()); });
  return runner;
}

}  // namespace

std::shared_ptr<ExecutingDevice> ExecutingDevice::Shared() {
  // Never destroyed: resources queue the deletion of their GL objects on its thread whenever
  // they go, up to the end of the process.
  static const std::shared_ptr<ExecutingDevice>* const device = [] {
    std::string failure;
    std::unique_ptr<GLThread> thread = GLThread::Start(&failure);
    if (thread == nullptr) {
      // Once the exit hook has ended the driver calls, no context can be made: a first device
      // asked for while the process ends is none, and nothing a host must mend.
      if (!foundation::ProcessIsExiting()) {
        oslog::Log(oslog::Level::kError, "Metal: no executing device: " + failure);
      }
      return new std::shared_ptr<ExecutingDevice>();
    }
    return new std::shared_ptr<ExecutingDevice>(
        std::make_shared<ExecutingDevice>(Private{}, std::move(thread)));
  }();
  return *device;
}

ExecutingDevice::ExecutingDevice(Private, std::unique_ptr<GLThread> thread)
    : thread_(std::move(thread)), runner_(MakeRunner(*thread_)) {}

ExecutingDevice::~ExecutingDevice() = default;

std::shared_ptr<Buffer> ExecutingDevice::makeBuffer(uint64_t length, const void* bytes) {
  return std::make_shared<ExecutingBuffer>(shared_from_this(), length, bytes, *this);
}

std::shared_ptr<Texture> ExecutingDevice::makeTexture(const TextureDescriptor& descriptor,
                                                      uint32_t bytes_per_pixel) {
  return std::make_shared<ExecutingTexture>(shared_from_this(), descriptor, bytes_per_pixel, *this);
}

std::shared_ptr<RenderPipelineState>
ExecutingDevice::makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                         std::optional<foundation::Error>* error) {
  GLProgram* program = nullptr;
  std::string log;
  thread_->Sync([&] {
    program = runner_->Program(
        descriptor.vertexFunction->source(),
        descriptor.fragmentFunction != nullptr ? &descriptor.fragmentFunction->source() : nullptr,
        &log);
  });
  if (program == nullptr) {
    // At exit the GL thread stops taking work, and a pipeline asked for then is refused
    // unbuilt: the process is ending, not the shader failing.
    if (foundation::ProcessIsExiting()) return nullptr;
    oslog::Log(oslog::Level::kError,
               "Metal device: pipeline \"" + descriptor.label + "\" does not build: " + log);
    foundation::SetError(error, foundation::Error(kPipelineErrorDomain, kPipelineErrorCompile,
                                                  {{foundation::kLocalizedDescriptionKey,
                                                    foundation::Value(std::move(log))}}));
    return nullptr;
  }
  return std::make_shared<ExecutingPipelineState>(shared_from_this(), descriptor, program);
}

void ExecutingDevice::run(std::shared_ptr<CommandBuffer> command_buffer) {
  thread_->Async(
      [this, command_buffer = std::move(command_buffer)] { runner_->Run(*command_buffer); });
}

void ExecutingDevice::present(std::shared_ptr<Drawable> drawable) {
  thread_->Async([drawable = std::move(drawable)] { drawable->presentNow(); });
}

}  // namespace platform::metal
