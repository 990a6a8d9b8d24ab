/*
 * Records one frame's graphics calls, issues them again, and counts how many fragments its draws
 * write. On the GL side a table of wrappers is installed, which turns the capturing thread's calls
 * into closures that own their data and marks the frame refused when a call cannot be reissued.
 * CountShaded walks those closures, running a draw first into a float framebuffer where a written
 * fragment halves a pixel, then for real. The Metal side starts from a recorded command buffer:
 * for a draw it encodes the preceding commands again, then runs the draw in a pass whose 8-bit
 * counter is squared per fragment. Both sides hand their counts to ShadedFragments::Add.
 */
#include "tools/demo/bench/frame_floor.h"

#include "platform/gles/display.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/device.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/render_pipeline.h"
#include "platform/metal/texture.h"
#include "platform/metal/texture_descriptor.h"
#include "renderer/gl/gl_api.h"

#include <GLES3/gl3.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kvt_demo_bench {

namespace gl = kvtcore::renderer::gl;
using gl::GLApi;

// Lives as long as the GLFrameCapture, not just until Stop(), so the recorded calls can be
// replayed and counted after the table has been taken out.
struct GLFrameCapture::State {
  GLApi table{};
  const GLApi* previous = nullptr;
  // Atomic because a wrapper reads it on whichever thread makes a GL call, while the capture's
  // owner sets and clears it.
  std::atomic<bool> capturing = false;
  std::thread::id thread;  // whose calls are kept: other threads' GL work is not the frame's
  std::vector<std::function<void()>> calls;
  // Ascending, since a draw's index is noted just before its closure is appended. CountShaded
  // depends on that order to find the draws with a single cursor.
  std::vector<size_t> draw_calls;  // indices of the draws in `calls`
  // Empty while the frame can be replayed; otherwise the first call that could not be kept.
  std::string refused;
  size_t draws = 0;
};

namespace {

// The wrappers are plain static functions with no context argument, so they reach the capture
// through this pointer. It holds one state, so two captures must not be alive at the same time.
GLFrameCapture::State* g_state = nullptr;

// Where a wrapped call really goes: the table that was installed before the capture, or the
// system's when there was none. It dereferences g_state, which therefore has to be set before the
// wrapping table is installed.
const GLApi& Forward() {
  return g_state->previous != nullptr ? *g_state->previous : gl::SystemApi();
}

// Only the first reason is kept. The call itself is still forwarded and recording goes on, so the
// running frame is unaffected, but from here on Replay() and CountShaded() return false.
void Refuse(const char* call) {
  if (g_state->refused.empty()) g_state->refused = call;
}

template <typename T>
std::vector<T> Copy(const T* from, size_t count) {
  // Null gives an empty vector, which lets BufferData's closure tell an allocation without data
  // from an upload.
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
  // Pointers to members of different types cannot be compared, so the == is only compiled when the
  // types match. Members that share a signature, such as Uniform1fv and Uniform4fv, are then told
  // apart by value.
  return ([] {
    if constexpr (std::is_same_v<decltype(M), decltype(Ms)>) {
      return M == Ms;
    } else {
      return false;
    }
  }() || ...);
}

// Left undefined: only the specialisation for a function type R(A...) can be used, and it needs
// that form to unpack the arguments.
template <auto Member, typename Signature>
struct Wrap;

// Each wrapper keeps what the call needs to be issued again, then forwards it.
template <auto Member, typename R, typename... A>
struct Wrap<Member, R(A...)> {
  // Keeping comes before forwarding, so client memory is copied and buffer bindings are queried as
  // they stand when the call is made. The closures are appended without a lock, which works
  // because only the capturing thread gets as far as Keep.
  static R Call(A... a) {
    if (g_state->capturing && std::this_thread::get_id() == g_state->thread) Keep(a...);
    return (Forward().*Member)(a...);
  }

  // The branches are tried in order and the order matters. Deletions and uniform uploads take
  // pointers, so they must be matched before the general pointer branch, which would refuse the
  // frame. CompileShader or AttachShader take none and must be matched before the last branch,
  // which would record them.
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
      // Inside this template the string spells out the template arguments, so the reason tells
      // which table member was called.
      Refuse(__PRETTY_FUNCTION__);
    } else if constexpr (OneOf<Member, &GLApi::Uniform1fv, &GLApi::Uniform4fv>()) {
      // The last argument is the number of floats in one element: a Uniform4fv with count 3 copies
      // 12 floats.
      KeepFloats(a..., OneOf<Member, &GLApi::Uniform1fv>() ? 1 : 4);
    } else if constexpr (OneOf<Member, &GLApi::UniformMatrix3fv, &GLApi::UniformMatrix4fv>()) {
      // A 3x3 matrix has 9 floats and a 4x4 has 16, so UniformMatrix4fv with count 2 copies 32.
      KeepMatrix(a..., OneOf<Member, &GLApi::UniformMatrix3fv>() ? 9 : 16);
    } else if constexpr (OneOf<Member, &GLApi::BufferData>()) {
      auto [target, size, data, usage] = std::tuple<A...>(a...);
      calls.push_back([target, size,
                       bytes = Copy(static_cast<const char*>(data), static_cast<size_t>(size)),
                       usage] {
        // No bytes means the frame passed null, or a size of zero. Passing null again allocates
        // the store without filling it, as the first call did.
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
      // With a buffer bound the pointer is an offset into it and can be kept by value. Without one
      // it is the address of client memory, whose size this call does not tell, so it cannot be
      // copied either.
      if (!BufferBound(GL_ARRAY_BUFFER_BINDING)) return Refuse("glVertexAttribPointer");
      calls.push_back([a...] { (gl::SystemApi().*Member)(a...); });
    } else if constexpr (OneOf<Member, &GLApi::DrawElements>()) {
      if (!BufferBound(GL_ELEMENT_ARRAY_BUFFER_BINDING)) return Refuse("glDrawElements");
      ++g_state->draws;
      // The size before the push is the index the draw is about to take in `calls`.
      g_state->draw_calls.push_back(calls.size());
      calls.push_back([a...] { (gl::SystemApi().*Member)(a...); });
    } else if constexpr ((std::is_pointer_v<A> || ...)) {
      // Texture uploads, mapped buffers, new shaders and objects, pixel reads.
      Refuse(__PRETTY_FUNCTION__);
    } else {
      // What is left has plain value arguments, so capturing them by copy is enough. DrawArrays is
      // the one draw among them and needs its index noted, as DrawElements does above.
      if constexpr (OneOf<Member, &GLApi::DrawArrays>()) {
        ++g_state->draws;
        g_state->draw_calls.push_back(calls.size());
      }
      calls.push_back([a...] { (gl::SystemApi().*Member)(a...); });
    }
  }

  // The values are copied because the caller may reuse or free its array once the call returns.
  // The count is widened before the multiplication, so the product is computed as size_t.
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
// Expands once per entry of KVT_GL_FUNCTIONS, pointing the table member at the wrapper
// instantiated for that member and its function type.
#define KVT_WRAP(name, type) state_->table.name = &Wrap<&GLApi::name, type>::Call;
  KVT_GL_FUNCTIONS(KVT_WRAP)
#undef KVT_WRAP
  g_state = state_.get();
  // Written before the atomic flag is raised: a thread that sees `capturing` true also sees the
  // final thread id.
  state_->thread = std::this_thread::get_id();
  state_->capturing = true;
  // Comes last, once g_state and the table are complete, because calls can arrive through the
  // table as soon as it is installed.
  state_->previous = gl::SetApiForTesting(&state_->table);
}

GLFrameCapture::~GLFrameCapture() {
  // Stops first, so that the wrapping table is no longer installed when g_state becomes null and
  // the table's memory is released. It does nothing if Stop() was called earlier.
  Stop();
  g_state = nullptr;
}

void GLFrameCapture::Stop() {
  // Makes a second Stop() harmless: without this the previous table would be installed again, over
  // whatever had been set since.
  if (!state_->capturing) return;
  // The table goes first: a call already inside it still finds the state.
  gl::SetApiForTesting(state_->previous);
  state_->capturing = false;
}

bool GLFrameCapture::Replay() const {
  if (!state_->refused.empty()) return false;
  // The closures call gl::SystemApi() directly rather than the wrapping table, so replaying does
  // not append to the list being walked. They start from the GL state current at this moment;
  // nothing is reset beforehand.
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

namespace {

// GL entry points the count needs beyond the kit's table.
struct CountingApi {
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
  PFNGLBLENDFUNCSEPARATEPROC BlendFuncSeparate;
  PFNGLBLENDEQUATIONSEPARATEPROC BlendEquationSeparate;
  PFNGLBLENDCOLORPROC BlendColor;
  PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC GetFramebufferAttachmentParameteriv;
};

const CountingApi& Counting() {
  // Loaded once, on the first call, and shared from then on.
  static const CountingApi api = [] {
    CountingApi loaded;
    // The cast's type is taken from the field being filled, so one lambda serves function pointers
    // of different types.
    const auto load = [](auto* function, const char* name) {
      *function = reinterpret_cast<std::remove_pointer_t<decltype(function)>>(
          platform::gles::GetProcAddress(name));
    };
    load(&loaded.BlitFramebuffer, "glBlitFramebuffer");
    load(&loaded.BlendFuncSeparate, "glBlendFuncSeparate");
    load(&loaded.BlendEquationSeparate, "glBlendEquationSeparate");
    load(&loaded.BlendColor, "glBlendColor");
    load(&loaded.GetFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv");
    return loaded;
  }();
  return api;
}

// The state the counting draw changes, read before it and put back after it, so the frame's
// own calls go on from the state they left.
struct SavedState {
  // Only what Make() and Count() change is listed here. The program, viewport, depth and stencil
  // tests and vertex state are left alone on purpose: the counting draw has to run with the
  // frame's own to cover the same fragments.
  GLint draw_framebuffer = 0, read_framebuffer = 0, renderbuffer = 0;
  GLint blend = 0, scissor = 0;
  GLint blend_functions[4] = {};  // source and destination, colour and alpha
  GLint blend_equations[2] = {};
  GLint colour_mask[4] = {};
  GLfloat blend_colour[4] = {};
  GLfloat clear_colour[4] = {};

  // Uses the system table, as the rest of the counting code does, so these queries do not pass
  // through the wrappers.
  void Read() {
    const GLApi& api = gl::SystemApi();
    api.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer);
    api.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    api.GetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    api.GetIntegerv(GL_BLEND, &blend);
    api.GetIntegerv(GL_SCISSOR_TEST, &scissor);
    api.GetIntegerv(GL_BLEND_SRC_RGB, &blend_functions[0]);
    api.GetIntegerv(GL_BLEND_DST_RGB, &blend_functions[1]);
    api.GetIntegerv(GL_BLEND_SRC_ALPHA, &blend_functions[2]);
    api.GetIntegerv(GL_BLEND_DST_ALPHA, &blend_functions[3]);
    api.GetIntegerv(GL_BLEND_EQUATION_RGB, &blend_equations[0]);
    api.GetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend_equations[1]);
    api.GetIntegerv(GL_COLOR_WRITEMASK, colour_mask);
    api.GetFloatv(GL_BLEND_COLOR, blend_colour);
    api.GetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
  }

  void Restore() const {
    const GLApi& api = gl::SystemApi();
    const CountingApi& counting = Counting();
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_framebuffer);
    api.BindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer);
    api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    blend ? api.Enable(GL_BLEND) : api.Disable(GL_BLEND);
    scissor ? api.Enable(GL_SCISSOR_TEST) : api.Disable(GL_SCISSOR_TEST);
    counting.BlendFuncSeparate(blend_functions[0], blend_functions[1], blend_functions[2],
                               blend_functions[3]);
    counting.BlendEquationSeparate(blend_equations[0], blend_equations[1]);
    api.ColorMask(colour_mask[0], colour_mask[1], colour_mask[2], colour_mask[3]);
    counting.BlendColor(blend_colour[0], blend_colour[1], blend_colour[2], blend_colour[3]);
    api.ClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
  }

  // Asks the mask saved before the count, since the count sets its own. One enabled channel is
  // enough.
  bool WritesColour() const {
    return colour_mask[0] || colour_mask[1] || colour_mask[2] || colour_mask[3];
  }
};

// A framebuffer of the drawn one's size: a float colour buffer to count in, and a depth and
// stencil buffer of the drawn one's format to copy its tests' state into.
struct Counter {
  // These start at 0, and GL ignores 0 in deletions, so the destructor is also right for a counter
  // whose Make() gave up early.
  GLuint framebuffer = 0;
  GLuint renderbuffers[2] = {};
  GLint width = 0, height = 0;
  GLbitfield copied = 0;  // the buffers a blit copies from the drawn framebuffer
  std::vector<GLfloat> pixels;

  ~Counter() {
    const GLApi& api = gl::SystemApi();
    api.DeleteFramebuffers(1, &framebuffer);
    api.DeleteRenderbuffers(2, renderbuffers);
  }

  // Made for `drawn`, bound as the draw framebuffer; "" or why it cannot be.
  std::string Make(GLint drawn) {
    const GLApi& api = gl::SystemApi();
    const CountingApi& counting = Counting();
    GLint attached[3] = {};  // colour, depth, stencil renderbuffers
    const GLenum attachments[3] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT,
                                   GL_STENCIL_ATTACHMENT};
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, drawn);
    for (int i = 0; i < 3; ++i) {
      // Starts as GL_NONE, so a query that writes nothing counts as no attachment.
      GLint type = GL_NONE;
      counting.GetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachments[i],
                                                   GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
      if (type == GL_NONE) continue;
      if (type != GL_RENDERBUFFER) return "an attachment that is not a renderbuffer";
      counting.GetFramebufferAttachmentParameteriv(
          GL_DRAW_FRAMEBUFFER, attachments[i], GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached[i]);
    }
    if (attached[0] == 0) return "a framebuffer without colour";
    // The counter makes a single renderbuffer for depth and stencil and attaches it to both
    // points, which matches the drawn framebuffer only if that does the same.
    if (attached[1] != 0 && attached[2] != 0 && attached[1] != attached[2]) {
      return "depth and stencil in separate renderbuffers";
    }
    const GLint depth_stencil = attached[1] != 0 ? attached[1] : attached[2];
    const auto parameter = [&](GLint renderbuffer, GLenum name) {
      GLint value = 0;
      api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
      api.GetRenderbufferParameteriv(GL_RENDERBUFFER, name, &value);
      return value;
    };
    width = parameter(attached[0], GL_RENDERBUFFER_WIDTH);
    height = parameter(attached[0], GL_RENDERBUFFER_HEIGHT);
    // The counting framebuffer has one sample per pixel, and its pixels are read back directly,
    // which ReadPixels does not allow on a multisampled framebuffer.
    if (parameter(attached[0], GL_RENDERBUFFER_SAMPLES) != 0) return "a multisampled framebuffer";
    // The same format is needed because GL blits depth and stencil only between buffers whose
    // formats match.
    const GLint format =
        depth_stencil != 0 ? parameter(depth_stencil, GL_RENDERBUFFER_INTERNAL_FORMAT) : 0;
    // Names just the buffers that exist. With neither it is 0, and Count() skips the blit.
    copied = (attached[1] != 0 ? GL_DEPTH_BUFFER_BIT : 0) |
             (attached[2] != 0 ? GL_STENCIL_BUFFER_BIT : 0);

    api.GenFramebuffers(1, &framebuffer);
    api.GenRenderbuffers(2, renderbuffers);
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, width, height);
    api.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                renderbuffers[0]);
    if (depth_stencil != 0) {
      api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
      api.RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
      if (attached[1] != 0) {
        api.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                    renderbuffers[1]);
      }
      if (attached[2] != 0) {
        api.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    renderbuffers[1]);
      }
    }
    if (api.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      return "no complete counting framebuffer";
    }
    return "";
  }

  // The fragments `draw` writes into the drawn framebuffer (`saved` holds the frame's state);
  // pixels whose counter ran out (below the smallest float) are added to `saturated`.
  uint64_t Count(const SavedState& saved, const std::function<void()>& draw, uint64_t* saturated) {
    // Expects the frame's state to be current and puts it back before returning, so the caller can
    // then issue the same draw for real. Depth and stencil writes of the counting draw land in the
    // copy, leaving the drawn framebuffer's tests as they were for the real one.
    const GLApi& api = gl::SystemApi();
    const CountingApi& counting = Counting();
    api.BindFramebuffer(GL_READ_FRAMEBUFFER, saved.draw_framebuffer);
    api.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // Blits and clears obey the scissor; the count's own must cover the whole buffer.
    api.Disable(GL_SCISSOR_TEST);
    if (copied != 0) {
      counting.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, copied, GL_NEAREST);
    }
    // Clears obey the colour mask too, so it is opened first; a frame that has red masked off
    // would otherwise leave old counts in place. Each pixel starts at 1, meaning no fragments.
    api.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    api.ClearColor(1, 1, 1, 1);
    api.Clear(GL_COLOR_BUFFER_BIT);
    // Given back only now, after the blit and the clear, so that the draw is clipped as it is in
    // the frame.
    if (saved.scissor) api.Enable(GL_SCISSOR_TEST);
    // Every fragment written halves the red: destination times a constant one half.
    api.ColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
    api.Enable(GL_BLEND);
    counting.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // The source factor is zero, so the shader's output colour does not matter: red becomes 0 x
    // source + 0.5 x destination. Fragments that are discarded or fail the depth or stencil test
    // never reach the blend and are not counted.
    counting.BlendFuncSeparate(GL_ZERO, GL_CONSTANT_COLOR, GL_ZERO, GL_CONSTANT_COLOR);
    counting.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
    draw();
    api.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    pixels.resize(static_cast<size_t>(width) * height * 4);
    api.ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    uint64_t fragments = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      // Past 2^-149, the smallest float, the counter reads 0: at least 150 fragments.
      if (pixels[i] == 0) {
        fragments += 150;
        ++*saturated;
        continue;
      }
      // 2^-k is 0.5 x 2^(1-k): frexp's exponent is 1 - k.
      int exponent = 0;
      // An untouched pixel is 1 = 0.5 x 2^1, exponent 1, so 0 fragments. After three fragments it
      // is 0.125 = 0.5 x 2^-2, exponent -2, so 1 + 2 = 3.
      std::frexp(pixels[i], &exponent);
      fragments += static_cast<uint64_t>(1 - exponent);
    }
    saved.Restore();
    return fragments;
  }
};

// The drawn framebuffer's colour, read back.
std::vector<uint8_t> ReadColour(GLint framebuffer, GLint width, GLint height) {
  const GLApi& api = gl::SystemApi();
  GLint read = 0;
  // The binding is saved and put back here, so reading does not disturb the replay that follows
  // the first read.
  api.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  api.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  api.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  api.BindFramebuffer(GL_READ_FRAMEBUFFER, read);
  return pixels;
}

}  // namespace

bool GLFrameCapture::CountShaded(ShadedFragments* shaded, std::string* why) const {
  *shaded = {};
  if (!state_->refused.empty()) {
    *why = "the frame cannot be replayed: " + state_->refused;
    return false;
  }
  // One counter per framebuffer, kept for the whole walk so its buffers are made once. try_emplace
  // builds it inside the map; a copied Counter would delete the same GL names twice.
  std::map<GLint, Counter> counters;  // by the drawn framebuffer
  GLint last_drawn = 0;
  size_t next_draw = 0;
  const auto& calls = state_->calls;
  for (size_t i = 0; i < calls.size(); ++i) {
    // The cursor moves only when the walk reaches the next noted draw, so the lookup costs one
    // comparison per call.
    if (next_draw < state_->draw_calls.size() && state_->draw_calls[next_draw] == i) {
      ++next_draw;
      SavedState saved;
      saved.Read();
      last_drawn = saved.draw_framebuffer;
      auto [counter, made] = counters.try_emplace(saved.draw_framebuffer);
      if (made) {
        *why = counter->second.Make(saved.draw_framebuffer);
        // Undoes the bindings Make() changed, on success and on failure alike. After a failure the
        // calls before this one have already been issued.
        saved.Restore();
        if (!why->empty()) return false;
      }
      const uint64_t fragments = counter->second.Count(saved, calls[i], &shaded->saturated_pixels);
      shaded->Add(fragments, saved.WritesColour(), saved.blend != 0);
    }
    // Issued for draws as well, after their count, so the following calls find the depth, stencil
    // and colour that the frame itself would have left.
    calls[i]();
  }
  // No draws leaves the totals at zero and nothing to compare.
  if (counters.empty()) return true;
  // The counting draws must have left the frame as the frame's calls alone leave it.
  const Counter& counter = counters.at(last_drawn);
  const std::vector<uint8_t> counted = ReadColour(last_drawn, counter.width, counter.height);
  // Cannot be refused here, since that was checked at the start. The second run begins on what the
  // first one left, so the comparison also requires that the frame's picture does not depend on
  // the earlier contents of its framebuffer.
  Replay();
  if (ReadColour(last_drawn, counter.width, counter.height) != counted) {
    *why = "counting changed the picture";
    return false;
  }
  return true;
}

// The colour mask is tested first: a draw that writes no colour is counted as a mask even if
// blending is enabled. Each draw falls in exactly one group, so masks, blended and opaque add up
// to the total.
void ShadedFragments::Add(uint64_t fragments, bool writes_colour, bool blends) {
  total += fragments;
  if (!writes_colour) {
    masks += fragments;
    ++mask_draws;
  } else if (blends) {
    blended += fragments;
    ++blended_draws;
  } else {
    opaque += fragments;
    ++opaque_draws;
  }
}

namespace {

namespace metal = platform::metal;

bool IsDraw(const metal::Command& c) {
  return c.kind == metal::CommandKind::kDrawPrimitives ||
         c.kind == metal::CommandKind::kDrawIndexedPrimitives;
}

// Issues one recorded command of a pass (a state or a draw) into `encoder`.
void EncodeInPass(const metal::CommandBuffer& done, const metal::Command& c,
                  metal::RenderCommandEncoder& encoder) {
  using K = metal::CommandKind;
  const auto bytes = [&] { return done.bytes(c.a, c.b).data(); };
  // A command's operand fields mean different things for different kinds, so a case has to read
  // them the way the recording filled them. There is no default: a kind without a case here would
  // be dropped silently.
  switch (c.kind) {
  case K::kSetRenderPipelineState:
    // The command holds its object under a common type. The cast gives null when the object is
    // null or of another type, and that null is passed on.
    encoder.setRenderPipelineState(std::dynamic_pointer_cast<metal::RenderPipelineState>(c.object));
    break;
  case K::kSetVertexBuffer:
    encoder.setVertexBuffer(std::dynamic_pointer_cast<metal::Buffer>(c.object), c.a, c.index);
    break;
  case K::kSetVertexBufferOffset:
    encoder.setVertexBufferOffset(c.a, c.index);
    break;
  case K::kSetVertexBytes:
    encoder.setVertexBytes(bytes(), c.b, c.index);
    break;
  case K::kSetFragmentBuffer:
    encoder.setFragmentBuffer(std::dynamic_pointer_cast<metal::Buffer>(c.object), c.a, c.index);
    break;
  case K::kSetFragmentBufferOffset:
    encoder.setFragmentBufferOffset(c.a, c.index);
    break;
  case K::kSetFragmentBytes:
    encoder.setFragmentBytes(bytes(), c.b, c.index);
    break;
  case K::kSetVertexTexture:
    encoder.setVertexTexture(std::dynamic_pointer_cast<metal::Texture>(c.object), c.index);
    break;
  case K::kSetFragmentTexture:
    encoder.setFragmentTexture(std::dynamic_pointer_cast<metal::Texture>(c.object), c.index);
    break;
  case K::kSetCullMode:
    encoder.setCullMode(static_cast<metal::CullMode>(c.a));
    break;
  case K::kSetFrontFacingWinding:
    encoder.setFrontFacingWinding(static_cast<metal::Winding>(c.a));
    break;
  case K::kSetDepthStencilState:
    encoder.setDepthStencilState(std::dynamic_pointer_cast<metal::DepthStencilState>(c.object));
    break;
  case K::kSetDepthBias:
    encoder.setDepthBias(c.f[0], c.f[1], c.f[2]);
    break;
  case K::kSetDepthClipMode:
    encoder.setDepthClipMode(static_cast<metal::DepthClipMode>(c.a));
    break;
  case K::kSetStencilReferenceValues:
    encoder.setStencilFrontReferenceValue(static_cast<uint32_t>(c.a), static_cast<uint32_t>(c.b));
    break;
  case K::kDrawPrimitives:
    encoder.drawPrimitives(static_cast<metal::PrimitiveType>(c.a), c.b, c.c, c.d);
    break;
  case K::kDrawIndexedPrimitives:
    encoder.drawIndexedPrimitives(static_cast<metal::PrimitiveType>(c.a), c.b,
                                  static_cast<metal::IndexType>(c.index),
                                  std::dynamic_pointer_cast<metal::Buffer>(c.object), c.c, c.d);
    break;
  // Beginning and ending passes is left to the callers, which own the encoder.
  case K::kBeginRenderPass:
  case K::kEndEncoding:
  case K::kPresentDrawable:
    break;
  }
}

// Encodes `done`'s commands before `end` into `buffer`, the last pass left open; `storing`
// makes every pass keep its depth and stencil. Returns the open encoder (null with `why` when
// the commands cannot be encoded) and the index of its pass's beginning.
std::shared_ptr<metal::RenderCommandEncoder> EncodeCommands(const metal::CommandBuffer& done,
                                                            size_t end, bool storing,
                                                            metal::CommandBuffer& buffer,
                                                            size_t* pass_begin, std::string* why) {
  // Null between passes. A null result alone is therefore not a failure, as the commands may
  // simply stop after an ended pass. `why` is written only on failure, so callers clear it first
  // and test it afterwards.
  std::shared_ptr<metal::RenderCommandEncoder> encoder;
  const auto& commands = done.commands();
  for (size_t i = 0; i < end; ++i) {
    const metal::Command& c = commands[i];
    using K = metal::CommandKind;
    // A replay renders without presenting.
    if (c.kind == K::kPresentDrawable) continue;
    if (c.kind == K::kBeginRenderPass) {
      // A copy, so changing the store actions does not touch the recorded pass.
      metal::RenderPassDescriptor pass = done.passDescriptor(c.a);
      // Counting ends the pass early and loads its depth and stencil into another one. A pass that
      // discards them at its end would leave that load undefined contents.
      if (storing) {
        pass.depthAttachment.storeAction = metal::StoreAction::kStore;
        pass.stencilAttachment.storeAction = metal::StoreAction::kStore;
      }
      encoder = buffer.renderCommandEncoderWithDescriptor(pass);
      if (encoder == nullptr) {
        *why = "a pass could not begin again";
        return nullptr;
      }
      *pass_begin = i;
      continue;
    }
    if (encoder == nullptr) {
      *why = "a command outside a pass";
      return nullptr;
    }
    if (c.kind == K::kEndEncoding) {
      encoder->endEncoding();
      encoder = nullptr;
      continue;
    }
    EncodeInPass(done, c, *encoder);
  }
  return encoder;
}

// The counter starts at kCounterStart/255 and squares once per fragment.
constexpr int kCounterStart = 254;

// Fragments of one draw by the counter's 8-bit value: the blend rounds v x v / 255 to the
// nearest, so after k fragments the counter reads the k-th value of that sequence. 0 means the
// sequence ran out (saturated, kCounterSaturated fragments or more); -1 a value no count gives.
constexpr int kCounterSaturated = 11;
const std::array<int, 256>& FragmentsByCounter() {
  // The start is 254 because 255 stands for 1, whose square is 1, and would never move. The values
  // run 254, 253, 251, 247, 239, 224, 197, 152, 91, 32, 4, 0, so reading 247 means 3 fragments.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> fragments;
    fragments.fill(-1);
    int k = 0;
    // Adding 127 before the division rounds to the nearest: 254 x 254 = 64516, plus 127 is 64643,
    // and divided by 255 gives 253. The loop stops at 0, which would repeat for ever.
    for (int v = kCounterStart; v > 0; v = (v * v + 127) / 255) fragments[v] = k++;
    // k is 11 here, one more than the count for the value 4, and has to equal kCounterSaturated.
    // Changing the start value changes both.
    fragments[0] = k;
    return fragments;
  }();
  return table;
}

}  // namespace

bool ReplayMetalCommands(const metal::CommandBuffer& done, std::string* why) {
  const auto& queue = done.commandQueue();
  auto buffer = queue != nullptr ? queue->commandBuffer() : nullptr;
  if (buffer == nullptr) {
    *why = "no command buffer from the frame's queue";
    return false;
  }
  size_t pass_begin = 0;
  why->clear();
  auto encoder =
      EncodeCommands(done, done.commands().size(), /*storing=*/false, *buffer, &pass_begin, why);
  if (!why->empty()) return false;
  // Only needed when the recording stops inside a pass; an open encoder must be ended before the
  // commit.
  if (encoder != nullptr) encoder->endEncoding();
  buffer->commit();
  // Returning after completion means that the caller can read the results or time the whole
  // replay.
  buffer->waitUntilCompleted();
  return true;
}

bool CountMetalShaded(const metal::CommandBuffer& done, ShadedFragments* shaded, std::string* why) {
  *shaded = {};
  const auto& queue = done.commandQueue();
  if (queue == nullptr) {
    *why = "no queue";
    return false;
  }
  // Keyed by the frame's pipeline, so each one gets its counting variant built once. The recorded
  // commands keep those pipelines alive during the call, so the addresses stay unique.
  std::map<const metal::RenderPipelineState*, std::shared_ptr<metal::RenderPipelineState>>
      counting_pipelines;
  std::shared_ptr<metal::Texture> counter;
  std::vector<uint8_t> pixels;
  const auto& commands = done.commands();
  std::shared_ptr<metal::RenderPipelineState> pipeline;
  for (size_t d = 0; d < commands.size(); ++d) {
    if (commands[d].kind == metal::CommandKind::kSetRenderPipelineState) {
      // Remembers the most recently set pipeline, whose counting variant and colour settings are
      // needed at the next draw.
      pipeline = std::dynamic_pointer_cast<metal::RenderPipelineState>(commands[d].object);
    }
    if (!IsDraw(commands[d])) continue;
    auto buffer = queue->commandBuffer();
    size_t pass_begin = 0;
    why->clear();
    // Each draw encodes everything before it again, to rebuild the depth and stencil it met. The
    // work grows with the square of the draw count: 100 draws encode 0 + 1 + ... + 99 = 4950
    // earlier draws besides the 100 counted.
    auto encoder = EncodeCommands(done, d, /*storing=*/true, *buffer, &pass_begin, why);
    if (!why->empty()) return false;
    if (encoder == nullptr || pipeline == nullptr) {
      *why = "a draw outside a pass or without a pipeline";
      return false;
    }
    // Metal allows one open encoder per command buffer, and the pass's stores take effect at its
    // end, so it must be closed before the counting pass loads from it.
    encoder->endEncoding();

    const metal::RenderPassDescriptor& pass = done.passDescriptor(commands[pass_begin].a);
    // A pass that draws only depth has no colour texture, so its size comes from the depth one.
    const auto& sized = pass.colorAttachments[0].texture != nullptr
                            ? pass.colorAttachments[0].texture
                            : pass.depthAttachment.texture;
    if (sized == nullptr) {
      *why = "a pass without attachments";
      return false;
    }
    // Reused from draw to draw and made again only when the size changes; the counting pass clears
    // it each time.
    if (counter == nullptr || counter->width() != sized->width() ||
        counter->height() != sized->height()) {
      auto descriptor = metal::TextureDescriptor::texture2DDescriptor(
          metal::PixelFormat::kRGBA8Unorm, sized->width(), sized->height(), false);
      descriptor.usage = metal::kTextureUsageRenderTarget | metal::kTextureUsageShaderRead;
      counter = pipeline->device()->newTextureWithDescriptor(descriptor);
      if (counter == nullptr) {
        *why = "no counting texture";
        return false;
      }
    }
    auto& counting = counting_pipelines[pipeline.get()];
    if (counting == nullptr) {
      // A copy of the frame's descriptor, so the shaders and the depth and stencil formats stay
      // the same and the variant covers the same fragments. Only the first colour attachment is
      // changed.
      metal::RenderPipelineDescriptor descriptor = pipeline->descriptor();
      descriptor.label += " (counting)";
      auto& colour = descriptor.colorAttachments[0];
      colour.pixelFormat = metal::PixelFormat::kRGBA8Unorm;
      colour.writeMask = metal::kColorWriteMaskAll;
      colour.blendingEnabled = true;
      colour.rgbBlendOperation = colour.alphaBlendOperation = metal::BlendOperation::kAdd;
      // With a zero source and the destination as its own factor, the result is destination x
      // destination, whatever the shader returns.
      colour.sourceRGBBlendFactor = colour.sourceAlphaBlendFactor = metal::BlendFactor::kZero;
      colour.destinationRGBBlendFactor = metal::BlendFactor::kDestinationColor;
      colour.destinationAlphaBlendFactor = metal::BlendFactor::kDestinationAlpha;
      std::optional<platform::foundation::Error> error;
      counting = pipeline->device()->newRenderPipelineStateWithDescriptor(descriptor, &error);
      if (counting == nullptr) {
        *why = "no counting variant of pipeline " + pipeline->descriptor().label;
        return false;
      }
    }

    metal::RenderPassDescriptor count_pass;
    count_pass.colorAttachments[0].texture = counter;
    count_pass.colorAttachments[0].loadAction = metal::LoadAction::kClear;
    const double start = kCounterStart / 255.0;
    // 254/255 is stored as exactly 254 in an 8-bit normalised channel, the first value of the
    // table.
    count_pass.colorAttachments[0].clearColor = {start, start, start, start};
    count_pass.depthAttachment.texture = pass.depthAttachment.texture;
    // Loads what the pass encoded just above stored, so the draw is tested against the same depth
    // and stencil as in the frame.
    count_pass.depthAttachment.loadAction = metal::LoadAction::kLoad;
    count_pass.stencilAttachment.texture = pass.stencilAttachment.texture;
    count_pass.stencilAttachment.loadAction = metal::LoadAction::kLoad;
    encoder = buffer->renderCommandEncoderWithDescriptor(count_pass);
    if (encoder == nullptr) {
      *why = "the counting pass could not begin";
      return false;
    }
    // The pass's state as the draw found it, then the counting variant of its pipeline.
    for (size_t i = pass_begin + 1; i < d; ++i) {
      // A new encoder starts with default state, so the states set since the pass began are issued
      // again. The draws between them are skipped, as their fragments would be counted too.
      if (!IsDraw(commands[i])) EncodeInPass(done, commands[i], *encoder);
    }
    // Has to follow the loop, which sets the frame's own pipelines again and would override it.
    encoder->setRenderPipelineState(counting);
    EncodeInPass(done, commands[d], *encoder);
    encoder->endEncoding();
    buffer->commit();
    // The CPU reads the texture next, so the GPU must have finished writing it.
    buffer->waitUntilCompleted();

    const uint64_t width = counter->width(), height = counter->height();
    pixels.resize(width * height * 4);
    if (!counter->getBytes(pixels.data(), pixels.size(), width * 4, 0,
                           metal::Region::Make2D(0, 0, width, height), 0, 0)) {
      *why = "the counter could not be read";
      return false;
    }
    uint64_t fragments = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      // Only red is looked at, though the four channels change together. A value outside the
      // sequence, such as 255 or 250, gives -1 and stops the count rather than adding a guess.
      const int k = FragmentsByCounter()[pixels[i]];
      if (k < 0) {
        *why = "the counter read " + std::to_string(pixels[i]) + ", which no count leaves";
        return false;
      }
      fragments += static_cast<uint64_t>(k);
      // A saturated pixel has added 11 to the sum, so the total is a lower bound whenever this is
      // above zero.
      shaded->saturated_pixels += k == kCounterSaturated;
    }
    // Sorted by the frame's own pipeline; the counting variant always blends and writes colour.
    const auto& colour = pipeline->descriptor().colorAttachments[0];
    shaded->Add(fragments, colour.writeMask != metal::kColorWriteMaskNone, colour.blendingEnabled);
  }
  return true;
}

}  // namespace kvt_demo_bench
