// Writing a finished document to a file, all or nothing.
#pragma once

#include <string>
#include <string_view>

namespace canvas {

// Writes `content` to `path` through a temporary file in the same folder
// (created exclusively, mode 0666 less the umask, like any new file) that is
// then renamed over `path`: readers see the old file or the whole new one.
// No fsync: a crash of the machine may lose the new picture, but a failure
// of this process never leaves a partial one, and the picture can be drawn
// again. A symbolic link to a regular file is followed, so the link stays
// and its target is replaced. A target that exists but is neither a regular
// file nor a folder (a device, a pipe) cannot be replaced and is written
// straight through, as opening it would. No folder is made.
//
// Throws std::system_error carrying the errno of the failing step; the
// temporary file is gone by then and an existing file is unchanged.
void saveAtomically(const std::string& path, std::string_view content);

}  // namespace canvas
