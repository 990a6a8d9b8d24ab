// ClipTexturedVertex: position x, y, z, w already through the model-view-projection matrix,
// texture coordinate u, v, fade (floats), 4 unused bytes; 32 bytes. Vertex buffer 1 is not
// read: each vertex carries its own entity's product and fade, so entities of one texture draw
// together.
out vec2 kvt_texcoord;
out float kvt_alpha;

void main() {
  uint v = uint(gl_VertexID) * 8u;
  kvt_texcoord = kvt_vertex_float2(v + 4u);
  kvt_alpha = KVT_FLOAT(kvt_vertices, 0, v + 6u);
  gl_Position = kvt_clip(vec4(kvt_vertex_float2(v), kvt_vertex_float2(v + 2u)));
}
