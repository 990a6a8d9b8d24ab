// A run of styled texts drawn with one call, each text as styledTextVertexShader draws it alone.
// Vertex buffer 0: `StyledTextRunVertex` (24 bytes): position x, y, texture coordinate u, v
// (floats), the glyph's style index (uint16), unused (uint16), no-outline flag (uint32); texts
// of the same glyphs share them. Vertex buffer 1 is the texts' records here, not one
// matrix: 11 words each, the first two columns of the text's matrix (8 floats), its alpha, and
// its style table's first word in the tables and count of styles; vertex buffer 2 the tables,
// every text's style table (one word per style, bytes R, G, B, A, premultiplied); vertex buffer
// 3 the placements, the matrix's fourth column (4 floats each). A style past the text's table
// is zero, as it reads in the text's own draw. Vertex buffer 4 is the quads, drawn six
// vertices each without indices: for each a word, in its low 19 bits the glyph's quad in the
// vertices (its first vertex is four times that, its corners follow) and in its high 13 bits
// its text's number in the run, or all ones for a quad that draws nothing. The fragment function is
// textFragmentShader, as for one text.
#include "run_placement.glsl"
KVT_BUFFER(2, kvt_text_styles_block, kvt_text_styles)
KVT_BUFFER(4, kvt_quads_block, kvt_quads)

out vec2 kvt_texcoord;
out vec4 kvt_vertex_color;
flat out float kvt_no_outline;

// The corner each of a quad's six vertices takes: its two triangles.
const uint kQuadCorners[6] = uint[6](2u, 0u, 1u, 0u, 3u, 1u);

void main() {
  uint first = KVT_WORD(kvt_quads, 4, uint(gl_VertexID) / 6u);
  if (first == 0xFFFFFFFFu) {
    // Nobody's quad: one point, which covers nothing.
    kvt_texcoord = vec2(0.0);
    kvt_vertex_color = vec4(0.0);
    kvt_no_outline = 0.0;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  uint v = ((first & 0x7FFFFu) * 4u + kQuadCorners[uint(gl_VertexID) % 6u]) * 6u;
  uint text = first >> 19u;
  uint record = text * 11u;
  uint style = KVT_WORD(kvt_vertices, 0, v + 4u) & 0xFFFFu;
  uint color = style < KVT_WORD(kvt_transform, 1, record + 10u)
                   ? KVT_WORD(kvt_text_styles, 2, KVT_WORD(kvt_transform, 1, record + 9u) + style)
                   : 0u;
  kvt_texcoord = kvt_vertex_float2(v + 2u);
  kvt_vertex_color = unpackUnorm4x8(color) * KVT_FLOAT(kvt_transform, 1, record + 8u);
  kvt_no_outline = KVT_WORD(kvt_vertices, 0, v + 5u) != 0u ? 1.0 : 0.0;
  gl_Position = kvt_clip(kvt_run_place(kvt_vertex_float2(v), record, text * 4u));
}
