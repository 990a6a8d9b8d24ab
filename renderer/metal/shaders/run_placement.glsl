// What the run functions of members placed by their matrices share (ABI.md, Runs): a member's
// record starts with the first two columns of its matrix (or the draw's shared words do, for a
// function that defines KVT_RUN_SHARED_COLUMNS), and its placement (vertex buffer 3, four words a
// member) is the fourth column, the part a pan changes. The third column would multiply z,
// which these members' vertices do not have (a markup line's run keeps it with its shared
// words, and reads its placement alone).
KVT_BUFFER(3, kvt_placements_block, kvt_placements)

// The fourth column of a member's matrix, at placement words `placement` to `placement` + 3.
vec4 kvt_run_translation(uint placement) {
  return vec4(KVT_FLOAT(kvt_placements, 3, placement), KVT_FLOAT(kvt_placements, 3, placement + 1u),
              KVT_FLOAT(kvt_placements, 3, placement + 2u),
              KVT_FLOAT(kvt_placements, 3, placement + 3u));
}

// The fourth column of a member's matrix whose first two columns are `x` and `y`. A member the
// draw says is `anchored` (MetalRunAnchorShared) is placed from its anchor, placement words 0
// and 1 (integer world units), and the draw's `target` and `camera_column`: the translation is
// the camera's less the anchor's difference from the target along the columns (which hold the
// camera's scale), the difference taken in integers, so a camera move leaves the placement as
// it is and the point is the one its matrix places. Any other member's placement is the column.
vec4 kvt_run_anchored_translation(vec4 x, vec4 y, vec4 camera_column, uvec2 target,
                                  uint anchored, uint placement) {
  uvec2 anchor = uvec2(KVT_WORD(kvt_placements, 3, placement),
                       KVT_WORD(kvt_placements, 3, placement + 1u));
  // Wraps as 32-bit words do: exact while the two lie within 2^31 units of each other.
  ivec2 d = ivec2(target - anchor);
  vec4 from_anchor = camera_column - x * float(d.x) - y * float(d.y);
  return anchored != 0u ? from_anchor : kvt_run_translation(placement);
}

#if defined(KVT_RUN_SHARED_COLUMNS)
// Runs whose members share the first two columns of their matrices under one camera (fills:
// translations and the camera's scale) take them with each draw, at vertex buffer 5, so that a
// zoom or a turn leaves their records as they are.
KVT_BUFFER(5, kvt_run_shared_block, kvt_run_shared)

// Where `position`, in the member's plane, lands: the first two columns of the draw's shared
// words 0 to 7, the member's fourth from its placement at words `placement` to `placement` + 3
// and the shared words 8 to 15 (kvt_run_anchored_translation).
vec4 kvt_run_place_shared(vec2 position, uint placement) {
  vec4 x = vec4(KVT_FLOAT(kvt_run_shared, 5, 0u), KVT_FLOAT(kvt_run_shared, 5, 1u),
                KVT_FLOAT(kvt_run_shared, 5, 2u), KVT_FLOAT(kvt_run_shared, 5, 3u));
  vec4 y = vec4(KVT_FLOAT(kvt_run_shared, 5, 4u), KVT_FLOAT(kvt_run_shared, 5, 5u),
                KVT_FLOAT(kvt_run_shared, 5, 6u), KVT_FLOAT(kvt_run_shared, 5, 7u));
  vec4 camera_column =
      vec4(KVT_FLOAT(kvt_run_shared, 5, 8u), KVT_FLOAT(kvt_run_shared, 5, 9u),
           KVT_FLOAT(kvt_run_shared, 5, 10u), KVT_FLOAT(kvt_run_shared, 5, 11u));
  uvec2 target = uvec2(KVT_WORD(kvt_run_shared, 5, 12u), KVT_WORD(kvt_run_shared, 5, 13u));
  return x * position.x + y * position.y +
         kvt_run_anchored_translation(x, y, camera_column, target,
                                      KVT_WORD(kvt_run_shared, 5, 14u), placement);
}
#endif

// Where `position`, in the member's plane, lands: the member's matrix applied, its first two
// columns at record words `record` to `record` + 7, its fourth at placement words `placement` to
// `placement` + 3.
vec4 kvt_run_place(vec2 position, uint record, uint placement) {
  vec4 x = vec4(KVT_FLOAT(kvt_transform, 1, record), KVT_FLOAT(kvt_transform, 1, record + 1u),
                KVT_FLOAT(kvt_transform, 1, record + 2u), KVT_FLOAT(kvt_transform, 1, record + 3u));
  vec4 y = vec4(KVT_FLOAT(kvt_transform, 1, record + 4u), KVT_FLOAT(kvt_transform, 1, record + 5u),
                KVT_FLOAT(kvt_transform, 1, record + 6u), KVT_FLOAT(kvt_transform, 1, record + 7u));
  return x * position.x + y * position.y + kvt_run_translation(placement);
}
