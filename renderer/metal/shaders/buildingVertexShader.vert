// MetalBuildingVertex, 48 bytes (12 words): 0-3 position x, y, z, 0 (floats); 4-7 normal x, y,
// z, unused; 8 colour R, G, B, A (premultiplied bytes); 9 diffuse factor; 10 ambient factor;
// 11 light colour R, G, B, A (premultiplied bytes).
// Vertex buffer 1: the building uniforms, 160 bytes: words 0-15 the matrix; 16-27 three light
// directions (x, y, z, 0); 28-30 front intensities; 31-33 back intensities; 34 lit weight;
// 35 unlit weight; 36 alpha factor; 37 fade start, 38 fade end (device z / w).
//
// Lit here, per vertex, so that the fragment stage reads no buffer: brightness = ambient +
// diffuse × s, with s the sum over the lights of d·n times the front intensity (facing) or -d·n
// times the back one. The colour is premultiplied, so a channel is capped at its alpha, which
// is where a straight channel of 1 ends up. The result is lit × lit weight + vertex colour ×
// unlit weight, then scaled by the alpha factor and by the depth fade of the GL fading shader.
out vec4 kvt_vertex_color;

void main() {
  uint v = uint(gl_VertexID) * 12u;
  vec3 position = vec3(kvt_vertex_float2(v), KVT_FLOAT(kvt_vertices, 0, v + 2u));
  vec3 normal = vec3(kvt_vertex_float2(v + 4u), KVT_FLOAT(kvt_vertices, 0, v + 6u));
  vec4 color = unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 8u));
  float diffuse = KVT_FLOAT(kvt_vertices, 0, v + 9u);
  float ambient = KVT_FLOAT(kvt_vertices, 0, v + 10u);
  vec3 light = unpackUnorm4x8(KVT_WORD(kvt_vertices, 0, v + 11u)).rgb;

  float s = 0.0;
  for (uint i = 0u; i < 3u; ++i) {
    vec3 direction = vec3(KVT_FLOAT(kvt_transform, 1, 16u + 4u * i),
                          KVT_FLOAT(kvt_transform, 1, 17u + 4u * i),
                          KVT_FLOAT(kvt_transform, 1, 18u + 4u * i));
    float facing = dot(direction, normal);
    s += max(facing, 0.0) * KVT_FLOAT(kvt_transform, 1, 28u + i) +
         max(-facing, 0.0) * KVT_FLOAT(kvt_transform, 1, 31u + i);
  }
  float brightness = ambient + diffuse * s;
  vec4 lit = vec4(min(color.rgb * light * brightness, vec3(color.a)), color.a);
  vec4 shaded = lit * KVT_FLOAT(kvt_transform, 1, 34) + color * KVT_FLOAT(kvt_transform, 1, 35);

  vec4 clip = kvt_model_view_projection() * vec4(position, 1.0);
  float fade_start = KVT_FLOAT(kvt_transform, 1, 37);
  float fade_end = KVT_FLOAT(kvt_transform, 1, 38);
  // smoothstep with equal edges is undefined; equal edges mean no fading before them.
  float t = clamp((clip.z / clip.w - fade_start) / max(fade_end - fade_start, 1e-6), 0.0, 1.0);
  float fade = 1.0 - t * t * (3.0 - 2.0 * t);
  kvt_vertex_color = shaded * (KVT_FLOAT(kvt_transform, 1, 36) * fade);
  gl_Position = kvt_clip(clip);
}
