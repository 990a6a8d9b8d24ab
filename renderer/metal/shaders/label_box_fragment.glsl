// Shared by the label box fragment functions. A label's box: a rounded rectangle filled, with an
// outline centred on its edge, an optional caret (a triangle joined to the box and outlined
// with it) and an optional drop shadow under both; every edge antialiased over one pixel. Reads
// no buffer: the vertex function hands the block on (ABI.md).
//
// With KVT_NO_SHADOW_OR_CARET defined first, the caret and the shadow are left out: the
// software rasteriser runs both branches for every fragment, even for boxes that have neither.
in vec2 kvt_box_offset;
flat in vec4 kvt_box_shape;
flat in vec4 kvt_box_shadow;
flat in vec4 kvt_box_fill;
flat in vec4 kvt_box_outline;
flat in vec4 kvt_box_shadow_color;
flat in vec4 kvt_box_caret_ab;
flat in vec2 kvt_box_caret_c;
flat in float kvt_box_has_caret;

// Signed distance from p to the rounded rectangle of half size h and corner radius r.
float kvt_rounded_box(vec2 p, vec2 h, float r) {
  r = clamp(r, 0.0, min(h.x, h.y));
  vec2 q = abs(p) - (h - r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// Signed distance from p to the triangle a, b, c (either winding).
float kvt_triangle(vec2 p, vec2 a, vec2 b, vec2 c) {
  vec2 e0 = b - a, e1 = c - b, e2 = a - c;
  vec2 v0 = p - a, v1 = p - b, v2 = p - c;
  vec2 d0 = v0 - e0 * clamp(dot(v0, e0) / max(dot(e0, e0), 1e-12), 0.0, 1.0);
  vec2 d1 = v1 - e1 * clamp(dot(v1, e1) / max(dot(e1, e1), 1e-12), 0.0, 1.0);
  vec2 d2 = v2 - e2 * clamp(dot(v2, e2) / max(dot(e2, e2), 1e-12), 0.0, 1.0);
  float s = sign(e0.x * e2.y - e0.y * e2.x);
  vec2 d = min(min(vec2(dot(d0, d0), s * (v0.x * e0.y - v0.y * e0.x)),
                   vec2(dot(d1, d1), s * (v1.x * e1.y - v1.y * e1.x))),
               vec2(dot(d2, d2), s * (v2.x * e2.y - v2.y * e2.x)));
  return -sqrt(d.x) * sign(d.y);
}

float kvt_shape(vec2 p) {
  float d = kvt_rounded_box(p, kvt_box_shape.xy, kvt_box_shape.z);
#ifndef KVT_NO_SHADOW_OR_CARET
  if (kvt_box_has_caret != 0.0) {
    d = min(d, kvt_triangle(p, kvt_box_caret_ab.xy, kvt_box_caret_ab.zw, kvt_box_caret_c));
  }
#endif
  return d;
}

void main() {
  float d = kvt_shape(kvt_box_offset);
  float pixel = max(fwidth(kvt_box_offset.x), 1e-4);
  float w = kvt_box_shape.w;
  float outer = clamp((w - d) / pixel + 0.5, 0.0, 1.0);
  float inner = clamp((-w - d) / pixel + 0.5, 0.0, 1.0);
  vec4 color = kvt_box_fill * inner + kvt_box_outline * (outer - inner);
#ifndef KVT_NO_SHADOW_OR_CARET
  if (kvt_box_shadow_color.a > 0.0) {
    float sd = kvt_shape(kvt_box_offset - kvt_box_shadow.xy);
    float blur = max(kvt_box_shadow.z, pixel * 0.5);
    float shadow = 1.0 - smoothstep(-blur, blur, sd - w);
    color += kvt_box_shadow_color * shadow * (1.0 - color.a);
  }
#endif
  kvt_color = color * kvt_box_shadow.w;
}
