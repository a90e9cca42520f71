#pragma once
// The test seams of the whole-file writes (common/FileReplace.h), as the
// writer reads them.

#include "common/FileReplace.h"

namespace r41 {

// The seam called with each temporary file's descriptor, or nullptr.
TemporaryFileSeam currentTemporaryFileSeam();

// Whether every temporary file is to be a named one.
bool onlyNamedTemporaryFiles();

}  // namespace r41
