#pragma once
// The test seams of the whole-file writes (common/FileReplace.h), and of the
// opens of judged names (common/JudgedOpenSeam.h), as the writer, the reader
// and the lock read them.

#include "common/FileReplace.h"
#include "common/JudgedOpenSeam.h"

namespace r41 {

// The seam called with each temporary file's descriptor, or nullptr.
TemporaryFileSeam currentTemporaryFileSeam();

// The seam called after each step of a temporary file's commit, or nullptr.
CommitStepSeam currentCommitStepSeam();

// Whether every temporary file is to be a named one.
bool onlyNamedTemporaryFiles();

}  // namespace r41
