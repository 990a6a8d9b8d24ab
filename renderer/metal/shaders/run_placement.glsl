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

#if defined(KVT_RUN_SHARED_COLUMNS)
// Runs whose members share the first two columns of their matrices under one camera (fills:
// translations and the camera's scale) take them with each draw, at vertex buffer 5, so that a
// zoom or a turn leaves their records as they are.
KVT_BUFFER(5, kvt_run_shared_block, kvt_run_shared)

// Where `position`, in the member's plane, lands: the first two columns of the draw's shared
// words 0 to 7, the member's fourth at placement words `placement` to `placement` + 3.
vec4 kvt_run_place_shared(vec2 position, uint placement) {
  vec4 x = vec4(KVT_FLOAT(kvt_run_shared, 5, 0u), KVT_FLOAT(kvt_run_shared, 5, 1u),
                KVT_FLOAT(kvt_run_shared, 5, 2u), KVT_FLOAT(kvt_run_shared, 5, 3u));
  vec4 y = vec4(KVT_FLOAT(kvt_run_shared, 5, 4u), KVT_FLOAT(kvt_run_shared, 5, 5u),
                KVT_FLOAT(kvt_run_shared, 5, 6u), KVT_FLOAT(kvt_run_shared, 5, 7u));
  return x * position.x + y * position.y + kvt_run_translation(placement);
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
