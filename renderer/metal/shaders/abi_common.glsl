#version 320 es
// Part of every function of the kit's shader library (ABI.md).
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp sampler2DArray;

// Where each storage binding's buffer is read from, in 4-byte words: bindings 0-15 are the
// vertex buffer arguments 0-15, bindings 16-31 the fragment buffer arguments 0-15.
uniform highp uint kvt_buffer_offset[32];

// A buffer argument at storage binding b, seen as 32-bit words (GLSL ES pastes no tokens, so
// the block is named apart).
#define KVT_BUFFER(b, block, name) \
  layout(std430, binding = b) readonly buffer block { uint name[]; };
// Word i of the argument; 0 past the end of its buffer, so that no draw reads outside it.
#define KVT_WORD(name, b, i) \
  ((kvt_buffer_offset[b] + uint(i)) < uint(name.length()) ? name[kvt_buffer_offset[b] + uint(i)] : 0u)
#define KVT_FLOAT(name, b, i) uintBitsToFloat(KVT_WORD(name, b, i))
