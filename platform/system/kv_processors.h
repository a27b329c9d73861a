#pragma once
// How many processors work may be spread over.

namespace kv {

// The processors this process may run on: fewer than the machine has when it
// is bound to some of them (a CPU set or affinity mask), so that work parted
// over threads does not start more busy threads than can run at once. At
// least 1.
int UsableProcessors();

} // namespace kv
