// Writing a finished document to a file, as opening the file for writing
// would, and all or nothing wherever that cannot be told apart from it.
#pragma once

#include <functional>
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

// What a save asks of its caller. Either may be left empty.
struct SaveHooks {
    // Asked before a call that a signal interrupted (EINTR) is retried, and
    // after a write cut short: true stops the save there, with EINTR. The
    // caller runs its signal handlers here, and may end the thread (a forced
    // unwind passes through the save).
    std::function<bool()> interrupted;
    // Called once the folder is open and the name looked at, before anything
    // is made: tests swap the folder's path there, as an attacker would.
    std::function<void()> looked;
};

// Writes `content` to `path` as open(path, O_WRONLY | O_CREAT) and writing
// would, by the kernel's own path handling (the folder opened once, every
// later step relative to it, no link ever read in user space), and replaces
// by rename only where the result cannot be told from that:
//
// - A new name, or a regular file with that single name whose owner, group,
//   mode, ACL and extended attributes the process reproduces exactly, gets a
//   new file that no one can open before it is whole (O_TMPFILE, else a name
//   made 0600), given those before its first byte, then linked in: readers
//   see the old file or the whole new one. A new file gets the mode and ACL
//   any new file in that folder gets.
// - Anything else (a link, a device, a pipe, a file with other names or
//   metadata the process cannot reproduce, a folder that takes no new file)
//   is opened by its name and written through, so that the kernel follows
//   links and applies its protections as for open(). A regular file is
//   written in place with its new size reserved first (a full disk or a size
//   limit fail before any old byte changes) and its old bytes written back
//   if a later step fails; a crash mid-way may leave part of each.
// - What open() refuses (a file the process may not write, a folder) is
//   refused with open()'s errno.
// No folder is made, and there is no fsync: a crash of the machine may lose
// the new picture, but it can be drawn again.
//
// Throws SaveError; no temporary file is left by then.
void saveFile(const std::string& path, std::string_view content, const SaveHooks& hooks = {});

}  // namespace canvas
