#pragma once

// Runs of GL overlay entities (markup strokes, colour-span polylines): neighbours in a bin that
// share their states but the shader's per-entity values draw with one call per page of their
// merged streams. A page holds at most 65,536 vertices (16-bit indices) and as many entities as
// the run program's matrix array (kMaxRunMatrices where the device allows it, fewer for a kind
// whose members have uniforms of their own besides); each entity keeps a range of a page's
// vertex buffer and a number there that picks its matrix (and its own uniforms), so a camera
// move changes only the matrices. An entity's vertices are written when it joins the
// run and again only when what they are made of changes (RunContents); a change of the run's
// members or order writes only the index stream's rooms of the members that joined or moved
// (renderer/run_index_rooms.h). One draw covers neighbouring entities of
// one page whose other uniforms are equal (GLRunKind::SameUniforms), so a run of more
// vertices than a page holds is drawn in several calls and nothing is dropped.
//
// A kind's run program computes what the entities' own program computes, with each entity's
// own matrix, and the entities' triangles keep their order: the picture is the one they draw
// one by one.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "renderer/base_entity.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kvtcore::renderer {
class Camera3D;
class EntityRenderer;
class GLState;
class RenderBin;
class ShaderProgram;
class ShaderState;
class VertexData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The most entities one draw of a run takes.
constexpr int kMaxRunMatrices = 128;
// The most vertices of a page (16-bit indices); an entity of more draws alone.
constexpr uint32_t kRunPageVertices = 65536;

// An entity that draws in runs: its geometry as the run takes it.
class GLRunEntity : public renderer::GLEntity {
 public:
  GLRunEntity();

  // A number no other run entity of the process has.
  uint64_t run_serial() const { return serial_; }
  // At most kRunPageVertices.
  virtual uint32_t RunVertexCount() const = 0;
  // Its triangles, indices below RunVertexCount().
  virtual const std::vector<uint16_t>& RunIndices() const = 0;
  // What its run vertices are made of at the bin's camera (its colours at the zoom); the run
  // writes them again when this changes.
  virtual const void* RunContents(const renderer::Camera3D* camera) const = 0;
  // Writes RunVertexCount() vertices of the kind's stride, each naming matrix `number`.
  virtual void WriteRunVertices(const void* contents, float number, uint8_t* out) const = 0;

  // The vertex data it draws `pass` with alone, held aside until it first does: an entity that
  // only ever draws in runs acquires no GL objects of its own (a vertex array object and its
  // buffers, some tens of kilobytes of driver state an entity). Null: MakeAloneVertexData
  // makes it then.
  void SetAloneVertexData(KVTx_base::reffed_ptr<renderer::VertexData> vertex_data,
                          renderer::KVTPassID pass);
  // Drawn as a GL entity, or, with vertex data held aside for `pass`, visible there.
  bool ShouldDraw(renderer::KVTPassID pass) const override;
  // Alone: takes its own programs (deferred until now) and the vertex data held aside for
  // `pass` first.
  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;

 protected:
  ~GLRunEntity() override;

  // The vertex data to draw alone with, made when the entity first does (SetAloneVertexData
  // without one); null: nothing to draw.
  virtual KVTx_base::reffed_ptr<renderer::VertexData> MakeAloneVertexData() { return nullptr; }

 private:
  const uint64_t serial_;
  KVTx_base::reffed_ptr<renderer::VertexData> alone_;
  renderer::KVTPassID alone_pass_ = 0;
  bool alone_pending_ = false;
};

// The fixed streams of a shape that draws in runs: its vertices and their 16-bit triangles.
template <typename Vertex>
struct GLRunMesh {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
};

// A run entity of a fixed mesh (a GLRunMesh): its run vertices are the mesh's, each followed by
// the entity's number (a float), written once when it joins the run.
template <typename Mesh>
class GLMeshRunEntity : public GLRunEntity {
 public:
  using Vertex = typename decltype(Mesh::vertices)::value_type;
  // A run vertex: the mesh's vertex, then the number.
  static constexpr size_t kRunStride = sizeof(Vertex) + sizeof(float);

  uint32_t RunVertexCount() const override { return static_cast<uint32_t>(mesh_->vertices.size()); }
  const std::vector<uint16_t>& RunIndices() const override { return mesh_->indices; }
  // The mesh: it never changes.
  const void* RunContents(const renderer::Camera3D* camera) const override { return mesh_.get(); }
  void WriteRunVertices(const void* contents, float number, uint8_t* out) const override {
    for (const Vertex& vertex : static_cast<const Mesh*>(contents)->vertices) {
      std::memcpy(out, &vertex, sizeof(Vertex));
      std::memcpy(out + sizeof(Vertex), &number, sizeof(float));
      out += kRunStride;
    }
  }

 protected:
  GLMeshRunEntity(std::shared_ptr<const Mesh> mesh, renderer::KVTPassID pass)
      : mesh_(std::move(mesh)), pass_(pass) {}
  ~GLMeshRunEntity() override = default;

  renderer::KVTPassID pass() const { return pass_; }
  const Mesh& mesh() const { return *mesh_; }

  // Whether the entity may join a run of `pass`: its own pass, drawn in the map's plane, its
  // mesh indexed and within a page.
  bool MayRunIn(renderer::KVTPassID pass) const {
    return pass == pass_ && !DrawsInScreenPlane() && !mesh_->indices.empty() &&
           mesh_->vertices.size() <= kRunPageVertices;
  }

 private:
  const std::shared_ptr<const Mesh> mesh_;
  const renderer::KVTPassID pass_;
};

// What a kind of run draws with; one object per kind, living as long as the process.
class GLRunKind {
 public:
  virtual ~GLRunKind() = default;
  virtual size_t stride() const = 0;
  // Enables and points the program's attributes into the bound vertex buffer.
  virtual void SetAttributes(renderer::GLState* state) const = 0;
  // The run program's state with a matrix array of `matrices`.
  virtual KVTx_base::reffed_ptr<renderer::ShaderState> MakeShaderState(int matrices) const = 0;
  // Whether two entities' shaders send the same uniforms besides the matrix.
  virtual bool SameUniforms(const GLRunEntity& a, const GLRunEntity& b,
                            renderer::KVTPassID pass) const = 0;
  // Sends `first`'s uniforms besides the matrix to the (current) run program.
  virtual void SendUniforms(const GLRunEntity& first, renderer::ShaderProgram* program,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) const = 0;
  virtual void SetMatrices(renderer::ShaderProgram* program, const float* columns,
                           int count) const = 0;
  // The vec4 uniforms a member has of its own beside its matrix (a fill's colour), which its
  // vertices then need not carry; none by default.
  virtual size_t MemberVectors() const { return 0; }
  // Writes MemberVectors() vec4s of `entity` at the bin's `camera`.
  virtual void WriteMemberVectors(const GLRunEntity& entity, const renderer::Camera3D* camera,
                                  float* out) const {}
  // Sends `count` members' vectors, by their numbers in the page, to the (current) run program.
  virtual void SetMemberVectors(renderer::ShaderProgram* program, const float* vectors,
                                int count) const {}
};

// The run key of an entity whose only states for the pass are a shader of exactly
// `shader_type`, a texture in unit 0 and a blend (the key's first and second): runs of `kind`
// share those two states. No key for any other state.
renderer::RunKey RunKeyOfStates(const renderer::GLEntity& entity, renderer::KVTPassID pass,
                                const void* kind, const std::type_info& shader_type);

// One attribute of a kind's run vertex.
struct RunAttribute {
  unsigned location;
  int size;
  unsigned type;
  bool normalized;
  size_t offset;
};
// Enables and points `attributes` into the bound vertex buffer, vertices `stride` apart.
void SetRunAttributes(renderer::GLState* state, std::span<const RunAttribute> attributes,
                      size_t stride);

// Draws `count` entities of `kind` (all GLRunEntity, with equal run keys) in order, keeping
// the run's streams in `*streams`; one by one when the run program cannot be had.
void DrawGLEntityRun(const GLRunKind& kind, renderer::EntityRenderer* renderer,
                     renderer::RenderBin* bin, renderer::KVTPassID pass,
                     renderer::BaseEntity* const* run, size_t count,
                     std::unique_ptr<renderer::RunStreams>* streams);

}  // namespace kvtcore::vector
