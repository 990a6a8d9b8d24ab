// Fragment buffer 0: the colour, bytes R, G, B, A (premultiplied).
KVT_BUFFER(16, kvt_uniform_color_block, kvt_uniform_color)

void main() {
  kvt_color = unpackUnorm4x8(KVT_WORD(kvt_uniform_color, 16, 0));
}
