/*
 * Turns a failed write's error into a reason for the user; an EACCES that findWritablePlace
 * reports as planted is named as another user's entry in a shared folder.
 */
#include "common/WriteFailure.h"

#include "FilePlace.h"

#include <cerrno>
#include <cstring>

namespace r41 {

std::string writeFailureReason(const std::filesystem::path& path, int error)
{
    if (error == EACCES) {
        // Saved and restored so that looking at the path leaves the caller's errno as it was.
        const int saved = errno;
        bool planted = false;
        findWritablePlace(path, &planted);
        errno = saved;
        if (planted)
            return "Another user's file, link, pipe or device in a shared folder";
    }
    // An error of 0 reads as "Unknown error", not as strerror's text for success.
    return error != 0 ? std::strerror(error) : "Unknown error";
}

}  // namespace r41
