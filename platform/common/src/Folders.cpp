/*
 * Reduces makeFolderPlace's result to whether the place it gives is valid.
 */
#include "common/Folders.h"

#include "FilePlace.h"

namespace r41 {

bool makeFolders(const std::filesystem::path& folder)
{
    return makeFolderPlace(folder).valid();
}

}  // namespace r41
