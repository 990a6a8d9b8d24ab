// A point's fill disc and, around it, its stroke ring, each edge antialiased over one pixel.
// The offset is the fragment's distance from the centre in the style's units, so the width of
// one pixel in those units is the offset's screen derivative. Colours come premultiplied and
// faded from the vertex function; reads no buffer.
in vec2 kvt_point_offset;
flat in float kvt_point_radius;
flat in float kvt_point_outer_radius;
flat in vec4 kvt_point_fill;
flat in vec4 kvt_point_stroke;

void main() {
  float distance_from_centre = length(kvt_point_offset);
  float pixel = max(fwidth(distance_from_centre), 1e-6);
  float in_fill = clamp((kvt_point_radius - distance_from_centre) / pixel + 0.5, 0.0, 1.0);
  float in_outer = clamp((kvt_point_outer_radius - distance_from_centre) / pixel + 0.5, 0.0, 1.0);
  kvt_color = kvt_point_fill * in_fill + kvt_point_stroke * (in_outer - in_fill);
}
