// Writing a finished document to a file, as opening the file for writing
// would, and all or nothing wherever the file allows it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace canvas {

// A failed save: the errno and step that failed, and the path that refused,
// which is the file saved or, when a new file may not be made there, its folder.
struct SaveError : std::system_error {
    SaveError(int error, const char* step, std::string path)
        : std::system_error(error, std::generic_category(), step), path(std::move(path)) {}
    std::string path;
};

// Writes `content` to `path`, with the outcome writing it through open()
// would have, and the least a failure can spoil:
//
// - A new file, or an existing regular file the process may write with a
//   single name, is written to a temporary file in the same folder that is
//   then renamed over it: readers see the old file or the whole new one, and
//   a failure leaves the old file as it was. The new file has the mode of any
//   new file (0666 less the umask), or the replaced file's permission bits and,
//   where the process may give them, its owner and group.
// - An existing regular file that has other names (hard links), or whose
//   folder refuses the temporary file, is written over where it lies, so that
//   it stays the one file: room for the new content is reserved first, so a
//   full disk leaves the old content whole; no rename makes this atomic, so
//   readers may see it half written, and an I/O error or a crash mid-way may
//   leave part of each.
// - A regular file the process may not write is refused, as open() would.
// - A symbolic link is followed: the link stays and what it names is saved
//   as above. A link that names nothing is replaced by the new file (no file
//   is made where a dangling link points).
// - A file that is neither a regular file nor a folder (a device, a pipe) is
//   written straight through, as opening it would.
// No folder is made, and there is no fsync: a crash of the machine may lose
// the new picture, but it can be drawn again.
//
// Throws SaveError; the temporary file is gone by then.
void saveFile(const std::string& path, std::string_view content);

}  // namespace canvas
