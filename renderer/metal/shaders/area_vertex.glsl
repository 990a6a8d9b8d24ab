// What the two area vertex functions share (coloredAreaVertexShader, texturedAreaVertexShader).
//
// AreaVertex (16 bytes): position x, y (floats, tile units), style index (uint16), minimum and
// maximum zoom in quarter levels (bytes), 4 unused. Vertex buffer 1 holds the style records of
// the fill's kind, 23 per style (zooms 0 to 22). Vertex bytes 2 are the area uniforms (112
// bytes): the matrix (16 floats), zoom, zoom_fraction, zoom_fraction_exp2, late_zoom_blend,
// tile_pixel_scale (floats), 4 unused, tile_x, tile_y (int32), floor_zoom and ceil_zoom (int16).
// Fragment bytes 0 (binding 16, which the vertex stage sees too): alpha, 4 unused, the
// atlas's inverse size (two floats); read here so that the fragment functions read no buffer.
KVT_BUFFER(2, kvt_area_uniforms_block, kvt_area_uniforms)
KVT_BUFFER(16, kvt_area_fragment_block, kvt_area_fragment)

struct KvtArea {
  vec2 position;
  uint style;
  // Record numbers of the style at the floor and ceiling zoom levels.
  uint floor_record;
  uint ceil_record;
  float late_zoom_blend;
  float tile_pixel_scale;
  float alpha;
  bool in_range;
};

KvtArea kvt_read_area() {
  KvtArea area;
  uint v = uint(gl_VertexID) * 4u;
  area.position = kvt_vertex_float2(v);
  uint word = KVT_WORD(kvt_vertices, 0, v + 2u);
  area.style = word & 0xFFFFu;
  float min_quarters = float((word >> 16) & 0xFFu);
  float max_quarters = float(word >> 24);
  float zoom = KVT_FLOAT(kvt_area_uniforms, 2, 16);
  area.late_zoom_blend = KVT_FLOAT(kvt_area_uniforms, 2, 19);
  area.tile_pixel_scale = KVT_FLOAT(kvt_area_uniforms, 2, 20);
  uint zooms = KVT_WORD(kvt_area_uniforms, 2, 24);
  int floor_zoom = clamp(int(zooms << 16) >> 16, 0, 22);
  int ceil_zoom = clamp(int(zooms) >> 16, 0, 22);
  area.floor_record = area.style * 23u + uint(floor_zoom);
  area.ceil_record = area.style * 23u + uint(ceil_zoom);
  area.alpha = KVT_FLOAT(kvt_area_fragment, 16, 0);
  float quarters = 4.0 * zoom;
  area.in_range = quarters >= min_quarters && quarters < max_quarters;
  return area;
}

// The vertex through the matrix of the uniforms; outside the clip volume when the area is out
// of its zoom range, so that its triangles are dropped.
vec4 kvt_area_position(KvtArea area) {
  if (!area.in_range) return vec4(2.0, 2.0, 2.0, 1.0);
  mat4 m;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_area_uniforms, 2, column * 4 + row);
    }
  }
  return kvt_clip(m * vec4(area.position, 0.0, 1.0));
}
