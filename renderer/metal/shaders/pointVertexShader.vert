// PointVertex: position x, y (floats, tile units), corner (uint16, 0-3) and style index
// (uint16), minimum and maximum zoom in quarter levels (bytes), 2 unused; 16 bytes. Vertex
// buffer 1 holds the PointStyle records, 23 per style (zooms 0 to 22), 24 bytes each: radius and
// stroke width (floats, tile units at the tile zoom), fill and stroke colours (bytes R, G, B, A,
// premultiplied), fill and stroke visibility (floats). Vertex buffer 2 holds the point uniforms
// (128 bytes): the matrix (16 floats), the camera rotation (three columns of 3 floats, each
// padded to 4), zoom, tile_zoom_scale, zoom_fraction (floats), floor_zoom and ceil_zoom (int16).
// Fragment buffer 0 is the group's alpha.
//
// The quad grows from its centre by (radius + stroke width) x tile_zoom_scale, so the dot keeps
// its size on screen, and is turned by the camera rotation to face the camera. A point outside
// its zoom range, or without a style at the camera's zoom level, collapses to nothing. Styles
// and alpha are read here and handed on, so that the fragment function reads no buffer.
KVT_BUFFER(2, kvt_point_uniforms_block, kvt_point_uniforms)
KVT_BUFFER(16, kvt_alpha_block, kvt_alpha_word)
out vec2 kvt_point_offset;
flat out float kvt_point_radius;
flat out float kvt_point_outer_radius;
flat out vec4 kvt_point_fill;
flat out vec4 kvt_point_stroke;

void main() {
  uint v = uint(gl_VertexID) * 4u;
  uint corner_and_style = KVT_WORD(kvt_vertices, 0, v + 2u);
  uint corner = corner_and_style & 3u;
  uint style = corner_and_style >> 16;
  uint zoom_range = KVT_WORD(kvt_vertices, 0, v + 3u);
  float min_quarters = float(zoom_range & 0xFFu);
  float max_quarters = float((zoom_range >> 8) & 0xFFu);

  float zoom = KVT_FLOAT(kvt_point_uniforms, 2, 28);
  float tile_zoom_scale = KVT_FLOAT(kvt_point_uniforms, 2, 29);
  int floor_zoom = int(KVT_WORD(kvt_point_uniforms, 2, 31) << 16) >> 16;
  uint record = (style * 23u + uint(clamp(floor_zoom, 0, 22))) * 6u;
  // Buffer 1 is the styles here, not a matrix.
  float radius = KVT_FLOAT(kvt_transform, 1, record);
  float stroke_width = KVT_FLOAT(kvt_transform, 1, record + 1u);
  float alpha = KVT_FLOAT(kvt_alpha_word, 16, 0);
  kvt_point_fill = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, record + 2u)) *
                   (KVT_FLOAT(kvt_transform, 1, record + 4u) * alpha);
  kvt_point_stroke = unpackUnorm4x8(KVT_WORD(kvt_transform, 1, record + 3u)) *
                     (KVT_FLOAT(kvt_transform, 1, record + 5u) * alpha);
  kvt_point_radius = radius;
  kvt_point_outer_radius = radius + stroke_width;

  float quarters = 4.0 * zoom;
  if (radius <= 0.0 || quarters < min_quarters || quarters >= max_quarters) {
    // Every corner at one point outside the clip volume: the quad is dropped.
    kvt_point_offset = vec2(0.0);
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    return;
  }

  mat4 m;
  mat3 rotation;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      m[column][row] = KVT_FLOAT(kvt_point_uniforms, 2, column * 4 + row);
    }
  }
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      rotation[column][row] = KVT_FLOAT(kvt_point_uniforms, 2, 16 + column * 4 + row);
    }
  }
  // Corners 0-3: (-1, -1), (1, -1), (-1, 1), (1, 1), the order of the quad's two triangles.
  vec2 unit = vec2(float(corner & 1u), float(corner >> 1)) * 2.0 - 1.0;
  kvt_point_offset = unit * kvt_point_outer_radius;
  vec3 offset = rotation * vec3(kvt_point_offset * tile_zoom_scale, 0.0);
  vec2 centre = kvt_vertex_float2(v);
  gl_Position = kvt_clip(m * vec4(centre + offset.xy, offset.z, 1.0));
}
