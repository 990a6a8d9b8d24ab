#version 320 es
// Part of every function of the kit's shader library (ABI.md).
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp sampler2DArray;
precision highp usamplerBuffer;

// Where each buffer binding's buffer is read from, in 4-byte words: bindings 0-15 are the
// vertex buffer arguments 0-15, bindings 16-31 the fragment buffer arguments 0-15.
uniform highp uint kvt_buffer_offset[32];

// A buffer argument at binding b, seen as 32-bit words through a buffer texture: the software
// rasteriser fetches texels for all of a batch's vertices or fragments at once, where it reads a
// storage buffer lane by lane. The device moves the sampler from unit b to its buffer units
// (64 + b) when it links the program, apart from the textures' units. `block` names nothing.
#define KVT_BUFFER(b, block, name) layout(binding = b) uniform highp usamplerBuffer name;
// Word i of the argument; 0 past the end of its buffer, so that no draw reads outside it. The
// read is clamped into the buffer and then zeroed, without a branch: a uniform in a condition is
// what a driver may compile a shader variant for, value by value, and the offsets change at
// nearly every draw.
#define KVT_WORD(name, b, i) kvt_word_if_in(name, kvt_buffer_offset[b] + uint(i))
uint kvt_word_if_in(highp usamplerBuffer words, uint at) {
  uint length = uint(textureSize(words));
  return texelFetch(words, int(min(at, max(length, 1u) - 1u))).x * uint(at < length);
}
#define KVT_FLOAT(name, b, i) uintBitsToFloat(KVT_WORD(name, b, i))
