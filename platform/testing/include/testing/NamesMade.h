#pragma once
// The names made in a folder while a test watches it, as another user who
// watches a shared folder (inotify) sees them: every file made there or moved
// there, a writer's temporary file among them, however short its life.

#include "testing/FolderWatch.h"

namespace testing_support {

class NamesMade : public FolderWatch {
public:
    explicit NamesMade(const std::filesystem::path& folder) : FolderWatch(folder, IN_CREATE | IN_MOVED_TO) {}
};

}  // namespace testing_support
