// The colour the run's vertex function unpacked from the fill's record, the colour
// simpleUniformColorFragmentShader unpacks from its buffer.
flat in vec4 kvt_run_color;

void main() {
  kvt_color = kvt_run_color;
}
