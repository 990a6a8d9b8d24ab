#pragma once

// For benchmarks that hold building GL geometry against uploading its bytes: records which
// buffers a piece of work uploads (target and size), and uploads buffers of the same targets
// and sizes with plain glBufferData, each from bytes of its own, or fills them by mapping
// storage made once (what writing the bytes alone costs).
//
// A buffer filled by mapping is made at a capacity its owner may not fill (the stroke layers
// size their geometry by budgets, which allow for more vertices than most lines make): only
// the bytes written count. Each mapping is first filled with a marker byte; at unmapping, the
// last byte that differs from it ends what was written (a written tail that happens to repeat
// the marker is missed, a few bytes at most).
//
// Threads: the thread whose GL context is current; one recording at a time.

#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/gl_api.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvt_gl_upload_bench {

namespace gl = kvtcore::renderer::gl;

// (target, bytes) of each buffer, in upload order.
using Uploads = std::vector<std::pair<GLenum, GLsizeiptr>>;

namespace internal {

inline Uploads* g_uploads = nullptr;
inline std::unordered_map<GLuint, size_t> g_upload_of_buffer;
struct Mapping {
  size_t upload;
  const uint8_t* bytes;
};
inline std::unordered_map<GLenum, Mapping> g_mapping_of_target;
constexpr uint8_t kUnwritten = 0xA5;

inline GLuint BoundBuffer(GLenum target) {
  GLint name = 0;
  gl::SystemApi().GetIntegerv(
      target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &name);
  return static_cast<GLuint>(name);
}

inline void RecordingBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  if (g_uploads != nullptr) {
    g_upload_of_buffer[BoundBuffer(target)] = g_uploads->size();
    g_uploads->emplace_back(target, size);
  }
  gl::SystemApi().BufferData(target, size, data, usage);
}

inline void* RecordingMapBuffer(GLenum target, GLenum access) {
  void* mapped = gl::SystemApi().MapBufferOES(target, access);
  const auto upload = g_upload_of_buffer.find(BoundBuffer(target));
  if (g_uploads != nullptr && mapped != nullptr && upload != g_upload_of_buffer.end()) {
    std::memset(mapped, kUnwritten, static_cast<size_t>((*g_uploads)[upload->second].second));
    g_mapping_of_target[target] = {upload->second, static_cast<const uint8_t*>(mapped)};
  }
  return mapped;
}

inline GLboolean RecordingUnmapBuffer(GLenum target) {
  if (const auto mapping = g_mapping_of_target.find(target); mapping != g_mapping_of_target.end()) {
    GLsizeiptr& size = (*g_uploads)[mapping->second.upload].second;
    while (size > 0 && mapping->second.bytes[size - 1] == kUnwritten) --size;
    g_mapping_of_target.erase(mapping);
  }
  return gl::SystemApi().UnmapBufferOES(target);
}

}  // namespace internal

// Runs `work` once, starting with an empty buffer storage pool so that every buffer it makes
// is made with glBufferData, and answers the buffers it uploaded.
template <typename Work>
Uploads RecordUploads(Work&& work) {
  Uploads uploads;
  if (const std::vector<unsigned> stored = kvtcore::renderer::BufferStoragePool::Shared().TakeAll();
      !stored.empty()) {
    gl::Api().DeleteBuffers(static_cast<GLsizei>(stored.size()), stored.data());
  }
  gl::GLApi recording = gl::SystemApi();
  recording.BufferData = &internal::RecordingBufferData;
  recording.MapBufferOES = &internal::RecordingMapBuffer;
  recording.UnmapBufferOES = &internal::RecordingUnmapBuffer;
  internal::g_uploads = &uploads;
  const gl::GLApi* previous = gl::SetApiForTesting(&recording);
  work();
  gl::SetApiForTesting(previous);
  internal::g_uploads = nullptr;
  internal::g_upload_of_buffer.clear();
  return uploads;
}

inline int64_t TotalBytes(const Uploads& uploads) {
  int64_t total = 0;
  for (const auto& [target, size] : uploads) total += size;
  return total;
}

// The reference: the same buffers uploaded by hand into fresh buffer objects. Each buffer's
// bytes are in memory of their own, as the built groups' buffers are: one small block reused
// for every upload would stay in the cache and flatter the reference.
class ByHandUploads {
 public:
  explicit ByHandUploads(Uploads uploads) : uploads_(std::move(uploads)) {
    sources_.reserve(uploads_.size());
    for (size_t i = 0; i < uploads_.size(); ++i) {
      sources_.emplace_back(static_cast<size_t>(uploads_[i].second), static_cast<uint8_t>(i));
    }
  }

  void operator()() const {
    const gl::GLApi& api = gl::SystemApi();
    std::vector<GLuint> names(uploads_.size());
    api.GenBuffers(static_cast<GLsizei>(names.size()), names.data());
    for (size_t i = 0; i < uploads_.size(); ++i) {
      api.BindBuffer(uploads_[i].first, names[i]);
      api.BufferData(uploads_[i].first, uploads_[i].second, sources_[i].data(), GL_STATIC_DRAW);
    }
    api.Flush();
    api.DeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
  }

 private:
  Uploads uploads_;
  std::vector<std::vector<uint8_t>> sources_;
};

// The least a build that writes these buffers by mapping them can cost: the same buffers,
// given their storage once, then each call mapped, filled with a constant for as many bytes
// as the build writes, and unmapped. No geometry is computed, so the difference between this
// and a build is the build's own work. The buffers are made and deleted in the context current
// at construction and destruction.
class MappedWrites {
 public:
  explicit MappedWrites(Uploads uploads) : uploads_(std::move(uploads)), names_(uploads_.size()) {
    const gl::GLApi& api = gl::SystemApi();
    api.GenBuffers(static_cast<GLsizei>(names_.size()), names_.data());
    for (size_t i = 0; i < uploads_.size(); ++i) {
      api.BindBuffer(uploads_[i].first, names_[i]);
      api.BufferData(uploads_[i].first, uploads_[i].second, nullptr, GL_STATIC_DRAW);
    }
  }
  MappedWrites(const MappedWrites&) = delete;
  MappedWrites& operator=(const MappedWrites&) = delete;
  ~MappedWrites() {
    gl::SystemApi().DeleteBuffers(static_cast<GLsizei>(names_.size()), names_.data());
  }

  void operator()() const {
    const gl::GLApi& api = gl::SystemApi();
    for (size_t i = 0; i < uploads_.size(); ++i) {
      const auto [target, bytes] = uploads_[i];
      api.BindBuffer(target, names_[i]);
      void* mapped = api.MapBufferOES(target, GL_WRITE_ONLY_OES);
      if (mapped == nullptr) continue;
      std::memset(mapped, static_cast<int>(i), static_cast<size_t>(bytes));
      api.UnmapBufferOES(target);
    }
    api.Flush();
  }

 private:
  Uploads uploads_;
  std::vector<GLuint> names_;
};

}  // namespace kvt_gl_upload_bench
