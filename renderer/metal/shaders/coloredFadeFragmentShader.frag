// Fragment buffer 0: the fade, a float.
KVT_BUFFER(16, kvt_fade_block, kvt_fade)
in vec4 kvt_vertex_color;

void main() {
  kvt_color = kvt_vertex_color * KVT_FLOAT(kvt_fade, 16, 0);
}
