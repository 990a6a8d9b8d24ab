// The colour of coloredAreaVertexShader, premultiplied; reads no buffer.
in vec4 kvt_vertex_color;

void main() {
  kvt_color = kvt_vertex_color;
}
