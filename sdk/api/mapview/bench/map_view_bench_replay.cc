// What a host's main thread pays for on a shown map view (GL, software rasteriser, 400 x 400):
// - the busy step against the GL calls of that same frame replayed with no kit work, so that
//   the rasteriser's own cost is the baseline's and the ratio shows the kit's share.

#include "sdk/api/mapview/bench/map_view_bench_util.h"

#include <doctest/doctest.h>

namespace kvt_map_view_bench {

// Every GL call made while it is installed is forwarded and kept, with copies of the memory
// its pointers name, so the calls can be made again later without the code that made them.
// Objects made or deleted while recording are not made or deleted again by a replay.
class FrameRecorder {
 public:
  // Starts recording at once: from here until Stop(), the table that gl::Api() answers is this
  // recorder's own, so a recorder is made just before the frame to be kept.
  FrameRecorder() {
    table_ = gl::Api();
    // Taken before SetApiForTesting() puts table_ in place. Taken after it, forward_ would point
    // at the recording table and each thunk would call itself without end.
    forward_ = &gl::Api();
    current_ = this;
    Install();
    gl::SetApiForTesting(&table_);
  }
  ~FrameRecorder() { Stop(); }

  // Ends the recording: GL calls go straight to GL again.
  void Stop() {
    // A second Stop() does nothing, so the destructor may follow an explicit Stop(), and a stopped
    // recorder that is destroyed late does not uninstall the one recording by then.
    if (current_ != this) return;
    // The table goes before current_ is cleared, because its thunks dereference current_ on each
    // call.
    gl::SetApiForTesting(nullptr);
    current_ = nullptr;
  }

  // Calls that reached into memory this recorder cannot copy (client-side arrays, mapped
  // buffers) or made objects: a replay of such a frame would not be the same work.
  int unreplayable() const { return unreplayable_; }
  // Counts the kept calls, queries and state changes included. Calls that make or delete objects,
  // or that hand over shader source, are forwarded without being kept and are not in it.
  size_t size() const { return calls_.size(); }
  int draws() const { return draws_; }

  // Makes the recorded calls again on the context they were made on.
  void Replay() const {
    // The caller's context is put back at the end, so a replay may run between steps of the live
    // map. The calls hold their arguments and copied memory by value, so the same recording can be
    // replayed many times.
    const auto previous = platform::gles::Context::currentContext();
    platform::gles::Context::setCurrentContext(context_);
    // Goes to the table found at construction rather than through gl::Api(), so a replay is not
    // itself recorded, whatever table is installed at the time.
    for (const auto& call : calls_) call(*forward_);
    platform::gles::Context::setCurrentContext(previous);
  }

  // For the recording thunks.
  using Call = std::function<void(const gl::GLApi&)>;
  // The thunks are plain function pointers with no room for a `this`, so they find their recorder
  // here. Valid between construction and Stop(); outside that, current_ is null.
  static FrameRecorder& Current() { return *current_; }
  const gl::GLApi& forward() const { return *forward_; }
  void Add(Call call) {
    // A null context_ marks the first kept call. The context is read here rather than in the
    // constructor because the frame may make its own context current after the recorder is
    // installed.
    if (context_ == nullptr) {
      // The frame starts with the bindings the previous one left.
      context_ = platform::gles::Context::currentContext();
      QueryBufferBindings();
    }
    // Order of arrival is the order of replay, so each thunk adds its call exactly where the frame
    // made it.
    calls_.push_back(std::move(call));
  }
  void QueryBufferBindings() {
    GLint array = 0, element = 0;
    // Asked through forward_, so the recorder's own queries do not end up among the frame's calls.
    forward_->GetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    forward_->GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
    array_buffer_ = static_cast<GLuint>(array);
    element_buffer_ = static_cast<GLuint>(element);
  }
  // The bytes are shared because std::function copies what it holds: copying a Call then copies a
  // pointer, not a whole texture. Null data gives `size` zero bytes rather than a null pointer, so
  // callers for which null has a meaning of its own test for it first.
  static std::shared_ptr<std::vector<uint8_t>> Copy(const void* data, size_t size) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(size);
    if (data != nullptr && size > 0) std::memcpy(bytes->data(), data, size);
    return bytes;
  }
  // The size of an image in client memory, its rows padded to the unpack alignment as GL reads
  // them. An RGB image 3 pixels wide has 9 bytes a row; with an alignment of 4 that is (9 + 3) / 4
  // * 4 = 12.
  size_t ImageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type) const {
    size_t pixel = 4;
    if (type == GL_UNSIGNED_BYTE) {
      // A format not named here counts one byte a pixel, which fits GL_ALPHA and GL_LUMINANCE.
      // Another format with several channels needs a case of its own, or its copy is too short for
      // the replay.
      pixel = format == GL_RGBA ? 4 : format == GL_RGB ? 3 : format == GL_LUMINANCE_ALPHA ? 2 : 1;
    } else {
      // Holds for 565, 4444 and 5551, where one 16-bit value is a whole pixel whatever the format.
      // A wider type would need its own branch.
      pixel = 2;  // the packed 16-bit types
    }
    const size_t row = (width * pixel + unpack_alignment_ - 1) / unpack_alignment_ *
                       static_cast<size_t>(unpack_alignment_);
    return row * static_cast<size_t>(height);
  }

 private:
  void Install();

  // One for the whole program, so one recorder records at a time.
  static inline FrameRecorder* current_ = nullptr;
  // GL is called through this member while recording, so it has to stay where it is until Stop();
  // the destructor calls Stop() before the member goes.
  gl::GLApi table_;
  const gl::GLApi* forward_;
  // Shared ownership keeps the frame's context alive for replays made after the frame.
  std::shared_ptr<platform::gles::Context> context_;
  std::vector<Call> calls_;
  GLint unpack_alignment_ = 4;
  // Zero in either of these means no buffer is bound, and a pointer given to GL then is an address
  // in client memory.
  GLuint array_buffer_ = 0;
  GLuint element_buffer_ = 0;
  int unreplayable_ = 0;
  int draws_ = 0;
};

// The default: the call kept with its arguments as they are.
template <typename F>
struct Keep;
// Takes the return and argument types apart from a function type, so that one template serves
// every signature.
template <typename R, typename... A>
struct Keep<R(A...)> {
  // The table entry is a template argument, not a captured value: two GL functions of the same
  // signature still get thunks of their own, and each thunk converts to the plain function pointer
  // the table holds.
  template <R (*gl::GLApi::*kMember)(A...)>
  static R Thunk(A... arguments) {
    // Pointers are kept as addresses, which is right for buffer offsets but not for memory the
    // caller may free or reuse; Install() replaces the entries of such calls. A replay drops the
    // result, while the frame gets its real one from the line below.
    FrameRecorder::Current().Add([=](const gl::GLApi& api) { (void)(api.*kMember)(arguments...); });
    return (FrameRecorder::Current().forward().*kMember)(arguments...);
  }
};

// Fills the whole table with the default thunk first, then overwrites the entries that need more.
// The order matters: run last, the default would undo the special cases. A function added to
// KVT_GL_FUNCTIONS whose pointer names memory needs an entry of its own below.
void FrameRecorder::Install() {
#define KVT_KEEP(name, type) table_.name = &Keep<type>::template Thunk<&gl::GLApi::name>;
  KVT_GL_FUNCTIONS(KVT_KEEP)
#undef KVT_KEEP
  // Calls whose pointers name memory: the memory is copied.
  table_.BufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    // Null asks GL for storage without contents. It stays null on the replay, so the replay
    // uploads nothing the frame did not upload.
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
    // The size depends on the unpack alignment in force at this call, so it is worked out now and
    // not at the replay. Null, as for BufferData, stays null.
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
    // Noted for ImageBytes() and also kept as a call, so that a replay reads the copied rows with
    // the padding they were copied with.
    if (name == GL_UNPACK_ALIGNMENT) Current().unpack_alignment_ = value;
    Current().Add([=](const gl::GLApi& api) { api.PixelStorei(name, value); });
    Current().forward_->PixelStorei(name, value);
  };
// GL reads a uniform's values during the call, so the caller's array may be gone by the replay.
// `floats` is the number in one element: Uniform4fv with a count of 3 copies 4 * 4 * 3 = 48 bytes.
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
    // Asked after the bind has been forwarded: the element buffer binding is part of the vertex
    // array object, so an earlier query would answer for the previous one.
    Current().QueryBufferBindings();
  };
  table_.VertexAttribPointer = [](GLuint index, GLint size, GLenum type, GLboolean normalized,
                                  GLsizei stride, const void* pointer) {
    // With a buffer bound, `pointer` is an offset and can be kept as it is. Without one it is an
    // address, and how much is read from it is known only at the draw, so the call is counted
    // instead of copied.
    if (Current().array_buffer_ == 0) ++Current().unreplayable_;
    Current().Add([=](const gl::GLApi& api) {
      api.VertexAttribPointer(index, size, type, normalized, stride, pointer);
    });
    Current().forward_->VertexAttribPointer(index, size, type, normalized, stride, pointer);
  };
  table_.DrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
    // The same rule for indices, which go by the element buffer and not the array buffer.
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
    // `out` is left out of the kept call, since it may point into a stack frame that has ended by
    // the replay.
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
  // These are counted but not added: a replay would make fresh names that none of the kept calls
  // refer to. The count is what makes the test case below record another frame.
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
      // Sixteen floats hold the largest float uniform, a 4 x 4 matrix.
      GLfloat scratch[16];
      api.GetUniformfv(program, location, scratch);
    });
    Current().forward_->GetUniformfv(program, location, out);
  };
  table_.GetUniformLocation = [](GLuint program, const GLchar* name) -> GLint {
    // A string of its own, as the caller's characters need not outlive the call. The location
    // returned to the kit comes from the real call; the replay's is dropped.
    const std::string kept = name;
    Current().Add([=](const gl::GLApi& api) { api.GetUniformLocation(program, kept.c_str()); });
    return Current().forward_->GetUniformLocation(program, name);
  };
  table_.ReadPixels = [](GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                         GLenum type, void* out) {
    Current().Add([=](const gl::GLApi& api) {
      // Four bytes a pixel, enough for GL_RGBA with GL_UNSIGNED_BYTE. The cast comes first so that
      // the product is computed in size_t and not in int.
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
    // What the kit writes through the mapped pointer passes through no GL call, so it cannot be
    // seen here, let alone repeated.
    ++Current().unreplayable_;
    return Current().forward_->MapBufferOES(target, access);
  };
}


TEST_CASE("a camera step with 10,000 markers and 1,000 polylines in view") {
  // The baseline is the cost of rasterising the frame, which a run with the no-op driver does not
  // have.
  if (NoOpDriverRequested()) return;
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  // The constructor has already drawn frames and taken four steps, so the uploads of the markers'
  // images are over before anything is recorded.
  BusyMap busy(kMarkers, kPolylines);
  auto camera_step = [&] { busy.step(); };

  // One more step, recorded; a frame that made objects is not the steady state: record again.
  std::unique_ptr<FrameRecorder> frame;
  // Leaves at the first frame that can be replayed. If none of the five can, `frame` holds the
  // last one and the checks after the loop end the test case.
  for (int attempt = 0; attempt < 5; ++attempt) {
    frame.reset();
    frame = std::make_unique<FrameRecorder>();
    camera_step();
    // Before the comparison: the timed steps would otherwise pay for the recording and add their
    // own calls to the frame.
    frame->Stop();
    if (frame->unreplayable() == 0 && frame->size() > 0) break;
  }
  REQUIRE(frame->unreplayable() == 0);
  REQUIRE(frame->size() > 0);
  // Markers and polylines draw in runs: a busy frame is a few dozen draws.
  REQUIRE(frame->draws() > 0);
  // A CHECK, unlike the REQUIREs above it: too many draws fail the test case, but the times are
  // still measured and reported.
  CHECK(frame->draws() <= 100);
  busy.PrintFrame("camera step, recorded");
  std::printf("camera step: %zu GL calls recorded, %d of them draws\n", frame->size(),
              frame->draws());

  // The goal is a ratio: if the replay takes 10 ms, a step may take up to 15 ms.
  kvt::bench::Compare(
      "sdk_api_mapview: a camera step with 10,000 markers and 1,000 polylines (frame drawn, "
      "glFinish)",
      "the same frame's GL calls replayed", kvt::bench::Goal::Within(1.5), camera_step,
      [&] {
        frame->Replay();
        // GL may return before its work is done. The step ends in a glFinish as well, so both
        // sides are timed to the last pixel.
        gl::Api().Finish();
      },
      3);
}

}  // namespace kvt_map_view_bench
