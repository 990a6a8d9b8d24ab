// PlacedSpriteRecord (ABI.md): a sprite placed on the map, the camera applied here, as the GL
// back end's placed sprite run computes it (Vector/markup/sprite_run.cc): the anchor's
// difference from the target (x the short way round the world, decided on the high halves),
// through the view and
// projection, snapped to the nearest pixel corner (halves away from zero) where the sprite
// stands square to the grid, then the corner, scaled to eye heights and turned to face the
// viewer unless the sprite lies flat. The run draws six vertices a quad without indices: the
// vertex's number names the quad and its corner, the order buffer the quad's slot (or none, for
// an empty quad, which draws nothing), whose record
// vertex buffer 0 holds and whose shape's corner the shapes buffer. Vertex buffer 1 holds the
// run's uniforms, not a matrix.
KVT_BUFFER(2, kvt_order_block, kvt_order)
KVT_BUFFER(3, kvt_shapes_block, kvt_shapes)

out vec2 kvt_texcoord;
out float kvt_alpha;

vec4 kvt_uniform4(uint i) {
  uint w = i * 4u;
  return vec4(KVT_FLOAT(kvt_transform, 1, w), KVT_FLOAT(kvt_transform, 1, w + 1u),
              KVT_FLOAT(kvt_transform, 1, w + 2u), KVT_FLOAT(kvt_transform, 1, w + 3u));
}

// The two signed 16-bit halves of a word, low one first, as floats (exact).
vec2 kvt_halves(uint word) {
  return vec2(float(int(word << 16) >> 16), float(int(word) >> 16));
}

void main() {
  uint quad = uint(gl_VertexID) / 6u;
  uint k = uint(gl_VertexID) - quad * 6u;
  // The triangles (0, 1, 2) and (2, 1, 3), as a sprite's own strip draws them.
  uint corner_index = k < 3u ? k : (k == 3u ? 2u : (k == 4u ? 1u : 3u));
  // A run of fewer than 65,535 slots keeps its order in 16-bit entries, two a word, the first
  // in the low half: a turn that reorders the whole run sends half the bytes.
  bool narrow = KVT_FLOAT(kvt_transform, 1, 26u) > 0.5;
  uint slot = narrow ? (KVT_WORD(kvt_order, 2, quad >> 1u) >> ((quad & 1u) * 16u)) & 0xFFFFu
                     : KVT_WORD(kvt_order, 2, quad);
  // An empty quad of the order (no slot): every corner at one point outside the clip volume.
  if (slot == (narrow ? 0xFFFFu : 0xFFFFFFFFu)) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    kvt_texcoord = vec2(0.0);
    kvt_alpha = 0.0;
    return;
  }
  uint v = slot * 8u;
  vec2 anchor_high = kvt_halves(KVT_WORD(kvt_vertices, 0, v));
  vec2 anchor_low = kvt_halves(KVT_WORD(kvt_vertices, 0, v + 1u));
  vec2 look = kvt_vertex_float2(v + 2u);
  float size = KVT_FLOAT(kvt_vertices, 0, v + 4u);
  vec2 turn = kvt_vertex_float2(v + 5u);
  uint q = KVT_WORD(kvt_vertices, 0, v + 7u) * 16u + corner_index * 4u;
  vec2 at = vec2(KVT_FLOAT(kvt_shapes, 3, q), KVT_FLOAT(kvt_shapes, 3, q + 1u));
  vec4 corner = vec4(vec2(at.x * turn.x - at.y * turn.y, at.x * turn.y + at.y * turn.x) * size,
                     KVT_FLOAT(kvt_shapes, 3, q + 2u), KVT_FLOAT(kvt_shapes, 3, q + 3u));
  float facing = look.y < 0.0 ? 1.0 : 0.0;
  float snapping = look.y >= 0.0 ? 2.0 : -1.0 - look.y;
  mat4 view_projection = kvt_model_view_projection();
  vec4 target = kvt_uniform4(4u);
  vec4 viewport = kvt_uniform4(5u);
  vec4 units = kvt_uniform4(6u);

  vec2 d = anchor_high - target.xy;
  if (d.x >= 8192.0) d.x -= 16384.0;
  if (d.x < -8192.0) d.x += 16384.0;
  d = d * 65536.0 + (anchor_low - target.zw);
  vec4 anchor = view_projection * vec4(d * units.x, 0.0, 1.0);
  float apart = abs(viewport.w - look.y);
  bool square = snapping == 1.0 || (snapping == 2.0 && (apart < 1e-6 || apart > 1.5707953));
  if (viewport.z > 0.5 && square) {
    vec2 mid = viewport.xy * 0.5;
    vec2 px = vec2(anchor.x, -anchor.y) / anchor.w * mid + mid;
    px = sign(px) * floor(abs(px) + 0.5);
    anchor.xy = vec2(px.x - mid.x, mid.y - px.y) / mid * anchor.w;
  }
  vec3 local = vec3(corner.xy * units.y, 0.0);
  if (facing > 0.5) {
    local = mat3(kvt_uniform4(7u).xyz, kvt_uniform4(8u).xyz, kvt_uniform4(9u).xyz) * local;
  }
  gl_Position = kvt_clip(anchor + view_projection * vec4(local, 0.0));
  kvt_texcoord = corner.zw;
  kvt_alpha = look.x;
}
