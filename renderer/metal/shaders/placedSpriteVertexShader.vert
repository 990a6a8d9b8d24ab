// PlacedSpriteVertex (ABI.md): a sprite placed on the map, the camera applied here, as the GL
// back end's placed sprite run computes it (Vector/markup/sprite_run.cc): the anchor's
// difference from the target (x the short way round the world), through the view and
// projection, snapped to the nearest pixel corner (halves away from zero) where the sprite
// stands square to the grid, then the corner, scaled to eye heights and turned to face the
// viewer unless the sprite lies flat. Vertex buffer 1 holds the run's uniforms, not a matrix.
out vec2 kvt_texcoord;
out float kvt_alpha;

vec4 kvt_uniform4(uint i) {
  uint w = i * 4u;
  return vec4(KVT_FLOAT(kvt_transform, 1, w), KVT_FLOAT(kvt_transform, 1, w + 1u),
              KVT_FLOAT(kvt_transform, 1, w + 2u), KVT_FLOAT(kvt_transform, 1, w + 3u));
}

void main() {
  uint v = uint(gl_VertexID) * 10u;
  vec2 anchor_high = kvt_vertex_float2(v);
  vec2 packed_low = kvt_vertex_float2(v + 2u);  // the low bits, then the corner's x
  vec4 corner = vec4(packed_low.y, kvt_vertex_float2(v + 4u), KVT_FLOAT(kvt_vertices, 0, v + 6u));
  vec3 look = vec3(kvt_vertex_float2(v + 7u), KVT_FLOAT(kvt_vertices, 0, v + 9u));
  float low_y = floor(packed_low.x / 4096.0);
  vec2 low = vec2(packed_low.x - low_y * 4096.0, low_y);
  float snapping = floor(look.y / 2.0);
  float facing = look.y - snapping * 2.0;
  mat4 view_projection = kvt_model_view_projection();
  vec4 target = kvt_uniform4(4u);
  vec4 viewport = kvt_uniform4(5u);
  vec4 units = kvt_uniform4(6u);

  vec2 d = anchor_high - target.xy;
  if (d.x >= 536870912.0) d.x -= 1073741824.0;
  if (d.x < -536870912.0) d.x += 1073741824.0;
  d += low - target.zw;
  vec4 anchor = view_projection * vec4(d * units.x, 0.0, 1.0);
  float apart = abs(viewport.w - look.z);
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
