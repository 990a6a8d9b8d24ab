#include "tools/demo/bench/frame_floor.h"

#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/render_pipeline.h"
#include "platform/metal/texture.h"
#include "renderer/gl/gl_api.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kvt_demo_bench {

namespace gl = kvtcore::renderer::gl;
using gl::GLApi;

struct GLFrameCapture::State {
  GLApi table{};
  const GLApi* previous = nullptr;
  std::atomic<bool> capturing = false;
  std::thread::id thread;  // whose calls are kept: other threads' GL work is not the frame's
  std::vector<std::function<void()>> calls;
  std::string refused;
  size_t draws = 0;
};

namespace {

GLFrameCapture::State* g_state = nullptr;

const GLApi& Forward() {
  return g_state->previous != nullptr ? *g_state->previous : gl::SystemApi();
}

void Refuse(const char* call) {
  if (g_state->refused.empty()) g_state->refused = call;
}

template <typename T>
std::vector<T> Copy(const T* from, size_t count) {
  return from == nullptr ? std::vector<T>() : std::vector<T>(from, from + count);
}

// Whether the call's pointer argument is an offset into a bound buffer (`binding`), as the
// replay needs it: an address of client memory would be gone by then.
bool BufferBound(GLenum binding) {
  GLint name = 0;
  Forward().GetIntegerv(binding, &name);
  return name != 0;
}

// Whether the table member M is one of Ms (members of other types never are).
template <auto M, auto... Ms>
constexpr bool OneOf() {
  return ([] {
    if constexpr (std::is_same_v<decltype(M), decltype(Ms)>) {
      return M == Ms;
    } else {
      return false;
    }
  }() || ...);
}

template <auto Member, typename Signature>
struct Wrap;

// Each wrapper keeps what the call needs to be issued again, then forwards it.
template <auto Member, typename R, typename... A>
struct Wrap<Member, R(A...)> {
  static R Call(A... a) {
    if (g_state->capturing && std::this_thread::get_id() == g_state->thread) Keep(a...);
    return (Forward().*Member)(a...);
  }

  static void Keep(A... a) {
    auto& calls = g_state->calls;
    // Queries and deletions change nothing that is drawn.
    if constexpr (OneOf<Member, &GLApi::GetError, &GLApi::GetFloatv, &GLApi::GetIntegerv,
                        &GLApi::GetProgramInfoLog, &GLApi::GetProgramiv, &GLApi::GetShaderInfoLog,
                        &GLApi::GetShaderiv, &GLApi::GetString, &GLApi::GetUniformLocation,
                        &GLApi::GetUniformfv, &GLApi::GetRenderbufferParameteriv, &GLApi::IsProgram,
                        &GLApi::IsShader, &GLApi::IsTexture, &GLApi::CheckFramebufferStatus,
                        &GLApi::DeleteBuffers, &GLApi::DeleteTextures, &GLApi::DeleteFramebuffers,
                        &GLApi::DeleteRenderbuffers, &GLApi::DeleteProgram, &GLApi::DeleteShader,
                        &GLApi::DeleteVertexArraysOES, &GLApi::Finish>()) {
      (void)calls;
      ((void)a, ...);
    } else if constexpr (OneOf<Member, &GLApi::CreateProgram, &GLApi::CreateShader,
                               &GLApi::CompileShader, &GLApi::LinkProgram, &GLApi::AttachShader,
                               &GLApi::DetachShader, &GLApi::MapBufferOES,
                               &GLApi::UnmapBufferOES>()) {
      // New programs and mapped writes: the replay could not write what the kit wrote.
      ((void)a, ...);
      Refuse(__PRETTY_FUNCTION__);
    } else if constexpr (OneOf<Member, &GLApi::Uniform1fv, &GLApi::Uniform4fv>()) {
      KeepFloats(a..., OneOf<Member, &GLApi::Uniform1fv>() ? 1 : 4);
    } else if constexpr (OneOf<Member, &GLApi::UniformMatrix3fv, &GLApi::UniformMatrix4fv>()) {
      KeepMatrix(a..., OneOf<Member, &GLApi::UniformMatrix3fv>() ? 9 : 16);
    } else if constexpr (OneOf<Member, &GLApi::BufferData>()) {
      auto [target, size, data, usage] = std::tuple<A...>(a...);
      calls.push_back([target, size,
                       bytes = Copy(static_cast<const char*>(data), static_cast<size_t>(size)),
                       usage] {
        gl::SystemApi().BufferData(target, size, bytes.empty() ? nullptr : bytes.data(), usage);
      });
    } else if constexpr (OneOf<Member, &GLApi::BufferSubData>()) {
      auto [target, offset, size, data] = std::tuple<A...>(a...);
      calls.push_back([target, offset, size,
                       bytes = Copy(static_cast<const char*>(data), static_cast<size_t>(size))] {
        gl::SystemApi().BufferSubData(target, offset, size, bytes.data());
      });
    } else if constexpr (OneOf<Member, &GLApi::DiscardFramebufferEXT>()) {
      auto [target, count, attachments] = std::tuple<A...>(a...);
      calls.push_back([target, count, list = Copy(attachments, static_cast<size_t>(count))] {
        gl::SystemApi().DiscardFramebufferEXT(target, count, list.data());
      });
    } else if constexpr (OneOf<Member, &GLApi::VertexAttribPointer>()) {
      if (!BufferBound(GL_ARRAY_BUFFER_BINDING)) return Refuse("glVertexAttribPointer");
      calls.push_back([a...] { (gl::SystemApi().*Member)(a...); });
    } else if constexpr (OneOf<Member, &GLApi::DrawElements>()) {
      if (!BufferBound(GL_ELEMENT_ARRAY_BUFFER_BINDING)) return Refuse("glDrawElements");
      ++g_state->draws;
      calls.push_back([a...] { (gl::SystemApi().*Member)(a...); });
    } else if constexpr ((std::is_pointer_v<A> || ...)) {
      // Texture uploads, mapped buffers, new shaders and objects, pixel reads.
      Refuse(__PRETTY_FUNCTION__);
    } else {
      if constexpr (OneOf<Member, &GLApi::DrawArrays>()) ++g_state->draws;
      calls.push_back([a...] { (gl::SystemApi().*Member)(a...); });
    }
  }

  static void KeepFloats(GLint location, GLsizei count, const GLfloat* v, int per) {
    g_state->calls.push_back([location, count, values = Copy(v, static_cast<size_t>(count) * per)] {
      (gl::SystemApi().*Member)(location, count, values.data());
    });
  }
  static void KeepMatrix(GLint location, GLsizei count, GLboolean transpose, const GLfloat* v,
                         int per) {
    g_state->calls.push_back(
        [location, count, transpose, values = Copy(v, static_cast<size_t>(count) * per)] {
          (gl::SystemApi().*Member)(location, count, transpose, values.data());
        });
  }
};

}  // namespace

GLFrameCapture::GLFrameCapture() : state_(std::make_unique<State>()) {
#define KVT_WRAP(name, type) state_->table.name = &Wrap<&GLApi::name, type>::Call;
  KVT_GL_FUNCTIONS(KVT_WRAP)
#undef KVT_WRAP
  g_state = state_.get();
  state_->thread = std::this_thread::get_id();
  state_->capturing = true;
  state_->previous = gl::SetApiForTesting(&state_->table);
}

GLFrameCapture::~GLFrameCapture() {
  Stop();
  g_state = nullptr;
}

void GLFrameCapture::Stop() {
  if (!state_->capturing) return;
  // The table goes first: a call already inside it still finds the state.
  gl::SetApiForTesting(state_->previous);
  state_->capturing = false;
}

bool GLFrameCapture::Replay() const {
  if (!state_->refused.empty()) return false;
  for (const auto& call : state_->calls) call();
  return true;
}

const std::string& GLFrameCapture::refused() const {
  return state_->refused;
}

size_t GLFrameCapture::calls() const {
  return state_->calls.size();
}

size_t GLFrameCapture::draws() const {
  return state_->draws;
}

bool ReplayMetalCommands(const platform::metal::CommandBuffer& done, std::string* why) {
  namespace metal = platform::metal;
  const auto& queue = done.commandQueue();
  auto buffer = queue != nullptr ? queue->commandBuffer() : nullptr;
  if (buffer == nullptr) {
    *why = "no command buffer from the frame's queue";
    return false;
  }
  std::shared_ptr<metal::RenderCommandEncoder> encoder;
  const auto bytes = [&](const metal::Command& c) { return done.bytes(c.a, c.b).data(); };
  for (const metal::Command& c : done.commands()) {
    using K = metal::CommandKind;
    if (c.kind != K::kBeginRenderPass && c.kind != K::kPresentDrawable && encoder == nullptr) {
      *why = "a command outside a pass";
      return false;
    }
    switch (c.kind) {
    case K::kBeginRenderPass:
      encoder = buffer->renderCommandEncoderWithDescriptor(done.passDescriptor(c.a));
      if (encoder == nullptr) {
        *why = "a pass could not begin again";
        return false;
      }
      break;
    case K::kSetRenderPipelineState:
      encoder->setRenderPipelineState(
          std::dynamic_pointer_cast<metal::RenderPipelineState>(c.object));
      break;
    case K::kSetVertexBuffer:
      encoder->setVertexBuffer(std::dynamic_pointer_cast<metal::Buffer>(c.object), c.a, c.index);
      break;
    case K::kSetVertexBufferOffset:
      encoder->setVertexBufferOffset(c.a, c.index);
      break;
    case K::kSetVertexBytes:
      encoder->setVertexBytes(bytes(c), c.b, c.index);
      break;
    case K::kSetFragmentBuffer:
      encoder->setFragmentBuffer(std::dynamic_pointer_cast<metal::Buffer>(c.object), c.a, c.index);
      break;
    case K::kSetFragmentBufferOffset:
      encoder->setFragmentBufferOffset(c.a, c.index);
      break;
    case K::kSetFragmentBytes:
      encoder->setFragmentBytes(bytes(c), c.b, c.index);
      break;
    case K::kSetVertexTexture:
      encoder->setVertexTexture(std::dynamic_pointer_cast<metal::Texture>(c.object), c.index);
      break;
    case K::kSetFragmentTexture:
      encoder->setFragmentTexture(std::dynamic_pointer_cast<metal::Texture>(c.object), c.index);
      break;
    case K::kSetCullMode:
      encoder->setCullMode(static_cast<metal::CullMode>(c.a));
      break;
    case K::kSetFrontFacingWinding:
      encoder->setFrontFacingWinding(static_cast<metal::Winding>(c.a));
      break;
    case K::kSetDepthStencilState:
      encoder->setDepthStencilState(std::dynamic_pointer_cast<metal::DepthStencilState>(c.object));
      break;
    case K::kSetDepthBias:
      encoder->setDepthBias(c.f[0], c.f[1], c.f[2]);
      break;
    case K::kSetDepthClipMode:
      encoder->setDepthClipMode(static_cast<metal::DepthClipMode>(c.a));
      break;
    case K::kSetStencilReferenceValues:
      encoder->setStencilFrontReferenceValue(static_cast<uint32_t>(c.a),
                                             static_cast<uint32_t>(c.b));
      break;
    case K::kDrawPrimitives:
      encoder->drawPrimitives(static_cast<metal::PrimitiveType>(c.a), c.b, c.c, c.d);
      break;
    case K::kDrawIndexedPrimitives:
      encoder->drawIndexedPrimitives(static_cast<metal::PrimitiveType>(c.a), c.b,
                                     static_cast<metal::IndexType>(c.index),
                                     std::dynamic_pointer_cast<metal::Buffer>(c.object), c.c, c.d);
      break;
    case K::kEndEncoding:
      encoder->endEncoding();
      encoder = nullptr;
      break;
    case K::kPresentDrawable:
      break;
    }
  }
  buffer->commit();
  buffer->waitUntilCompleted();
  return true;
}

}  // namespace kvt_demo_bench
