// What the run functions of members placed by their matrices share (ABI.md, Runs): a member's
// record starts with the first two columns of its matrix, and its placement (vertex buffer 3,
// four words a member) is the fourth column, the part a pan changes. The third column would
// multiply z, which these members' vertices do not have (a markup line's run keeps it in its
// record, and reads its placement alone).
KVT_BUFFER(3, kvt_placements_block, kvt_placements)

// The fourth column of a member's matrix, at placement words `placement` to `placement` + 3.
vec4 kvt_run_translation(uint placement) {
  return vec4(KVT_FLOAT(kvt_placements, 3, placement), KVT_FLOAT(kvt_placements, 3, placement + 1u),
              KVT_FLOAT(kvt_placements, 3, placement + 2u),
              KVT_FLOAT(kvt_placements, 3, placement + 3u));
}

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
