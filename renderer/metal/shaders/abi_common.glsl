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
// Word i of the argument; 0 past the end of its buffer, so that no draw reads outside it. The
// read is clamped into the buffer and then zeroed, without a branch: a uniform in a condition is
// what a driver may compile a shader variant for, value by value, and the offsets change at
// nearly every draw.
#define KVT_WORD(name, b, i) \
  kvt_word_if_in(name[min(kvt_buffer_offset[b] + uint(i), max(uint(name.length()), 1u) - 1u)], \
                 kvt_buffer_offset[b] + uint(i), uint(name.length()))
uint kvt_word_if_in(uint word, uint at, uint length) { return word * uint(at < length); }
#define KVT_FLOAT(name, b, i) uintBitsToFloat(KVT_WORD(name, b, i))
