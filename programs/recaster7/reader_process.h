#pragma once
// Runs a document reader in a helper process, so that a document which makes
// a reader crash, run out of memory or never finish costs one failed file and
// not the whole batch. The helper is a fork of this process that runs the
// reader and sends its text back through a pipe; it is stopped when it takes
// longer than the time limit. Where no helper can be started, the reader runs
// in this process.
#include "document_limits.h"

#include <functional>

namespace kv {

// The helper's address space is capped at this many bytes.
inline constexpr int64_t kReaderProcessMemory = int64_t(4) << 30;

DocumentText readInHelperProcess(const std::function<DocumentText()>& reader, int timeoutMs);

} // namespace kv
