#pragma once

// Tags that say whether an operation takes over the references of its source (which is an
// rvalue and is left empty) or adds references of its own (the source is only read).

namespace KVTx_plenko {

struct PassOwnership {};
struct ShareOwnership {};

}  // namespace KVTx_plenko
