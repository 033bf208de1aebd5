#include "canvas/core/save.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace canvas {
namespace {

[[noreturn]] void fail(const char* step, const std::string& path, int error = errno) {
    throw SaveError(error, step, path);
}

// A file descriptor, closed when it goes (AT_FDCWD is not closed).
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_{descriptor} {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    int get() const { return descriptor_; }
    void reset(int descriptor) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = descriptor;
    }

    // Linux has let the descriptor go even when close fails with EINTR, so
    // only the other errors (a write the file system deferred) are failures.
    int close() {
        const int result = ::close(std::exchange(descriptor_, -1));
        return result != 0 && errno != EINTR ? errno : 0;
    }

private:
    int descriptor_;
};

// The kernel's name of what a descriptor holds, which it resolves itself.
struct ProcName {
    explicit ProcName(int descriptor) {
        std::snprintf(text, sizeof text, "/proc/self/fd/%d", descriptor);
    }
    char text[32];
};

// The folder, not the file, refused a new file in it.
bool folderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Errors of a new file in the folder after which writing the name itself may
// still get through, as open() would.
bool noNewFile(int error) {
    return folderRefused(error) || error == ENOSPC || error == EDQUOT || error == EMLINK;
}

// A name beside `name` for a file on its way in, unique enough to rarely
// collide (O_EXCL and linkat's EEXIST settle the rest): the clock, read
// without a system call, keeps processes apart, forked ones too.
std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned long long> counter = 0;  // saves may run in parallel
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long mixed = (static_cast<unsigned long long>(now.tv_sec) * 1000000000 +
                                static_cast<unsigned long long>(now.tv_nsec)) +
                               ++counter * 0x9E3779B97F4A7C15ULL;
    mixed = (mixed ^ (mixed >> 31)) * 0xBF58476D1CE4E5B9ULL;
    mixed ^= mixed >> 29;
    // 48 bits of it as 12 hexadecimal digits, written here: snprintf would
    // cost a save some 1 k instructions.
    char suffix[] = ".000000000000.tmp";
    for (std::size_t digit = 12; digit > 0; --digit, mixed >>= 4) {
        suffix[digit] = "0123456789abcdef"[mixed & 0xF];
    }
    // Room in NAME_MAX for the dot and the suffix.
    std::string temporary{"."};
    temporary.append(name, 0, NAME_MAX - 32).append(suffix);
    return temporary;
}

struct Attribute {
    std::string name;
    std::string value;
};

// An extended attribute list or value, read by `get(buffer, size)` (a
// listxattr or getxattr): false with errno where it cannot be read.
template <class Get>
bool readAttribute(Get get, std::string& into) {
    char first[256];  // most lists are empty, most values short: one call
    ssize_t size = get(first, sizeof first);
    if (size >= 0) {
        into.assign(first, static_cast<std::size_t>(size));
        return true;
    }
    while (errno == ERANGE) {
        size = get(nullptr, 0);
        if (size < 0) return false;
        into.resize(static_cast<std::size_t>(size) + 1);
        size = get(into.data(), into.size());
        if (size >= 0) {
            into.resize(static_cast<std::size_t>(size));
            return true;
        }
    }
    return false;
}

// Each name of a NUL-separated list.
template <class Each>
void eachName(const std::string& list, Each each) {
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = list.find('\0', start);
        each(list.substr(start, end - start));
        start = end == std::string::npos ? list.size() : end + 1;
    }
}

// The metadata a file that replaces the old one must carry.
struct Likeness {
    struct stat status {};
    std::vector<Attribute> attributes;  // ACLs among them
};

class Save {
public:
    Save(const std::string& path, std::string_view content, const SaveHooks& hooks)
        : path_{path}, content_{content}, hooks_{hooks} {
        const std::size_t slash = path.rfind('/');
        folderPath_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        name_ = path.substr(slash + 1);
    }

    void run() {
        // The working folder is one the process holds already.
        if (path_.find('/') == std::string::npos) {
            folder_.reset(AT_FDCWD);
        } else {
            folder_.reset(call("open", [&] {
                return ::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            }));
            if (folder_.get() < 0) fail("open", path_);
        }
        // A name someone else makes meanwhile is looked at once more.
        for (int look = 0; look < 2; ++look) {
            Likeness likeness;
            const int looked = call("stat", [&] {
                return ::fstatat(folder_.get(), name_.c_str(), &likeness.status,
                                 AT_SYMLINK_NOFOLLOW);
            });
            if (looked != 0 && errno != ENOENT) fail("open", path_);
            if (hooks_.looked) hooks_.looked();
            if (looked != 0) {
                if (createNew()) return;
                continue;
            }
            if (replaceable(likeness) && replace(likeness)) return;
            return writeInPlace(true);
        }
        writeInPlace(true);
    }

private:
    // `function()`, retried while a signal interrupts it and the caller lets
    // the save go on.
    template <class Function>
    auto call(const char* step, Function function) -> decltype(function()) {
        for (;;) {
            const auto result = function();
            if (result != -1 || errno != EINTR) return result;
            if (hooks_.interrupted && hooks_.interrupted()) fail(step, path_, EINTR);
        }
    }

    void writeAll(int descriptor) {
        for (std::string_view rest = content_; !rest.empty();) {
            const ssize_t written =
                call("write", [&] { return ::write(descriptor, rest.data(), rest.size()); });
            if (written < 0) fail("write", path_);
            if (written == 0) fail("write", path_, EIO);
            rest.remove_prefix(static_cast<std::size_t>(written));
            // A write a signal cut short returns what it wrote: its handler
            // runs before the next one blocks again.
            if (!rest.empty() && hooks_.interrupted && hooks_.interrupted()) {
                fail("write", path_, EINTR);
            }
        }
    }

    // A new name: a file no one sees until it is whole, made with mode 0666
    // so that the umask or the folder's default ACL apply as for any new
    // file, then linked under the name. False when the name was taken
    // meanwhile.
    bool createNew() {
        Descriptor file{call("open", [&] {
            return ::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        })};
        if (file.get() < 0) {
            if (!noNewFile(errno) && errno != EOPNOTSUPP && errno != EISDIR) fail("open", path_);
            writeInPlace(false);  // open() tells the refusal, or gets through
            return true;
        }
        writeAll(file.get());
        if (link(file.get(), name_) != 0) {
            if (errno == EEXIST) return false;
            if (!noNewFile(errno) && errno != ENOENT) fail("link", path_);
            writeInPlace(false);  // no /proc, or the folder went
            return true;
        }
        if (const int error = file.close()) fail("close", path_, error);
        return true;
    }

    // Links the unnamed `file` under `name` in the folder: by its descriptor
    // where the kernel lets the file's maker do so (newer Linux, or with
    // CAP_DAC_READ_SEARCH), else by its /proc name, which needs no privilege.
    int link(int file, const std::string& name) {
        if (call("link", [&] {
                return ::linkat(file, "", folder_.get(), name.c_str(), AT_EMPTY_PATH);
            }) == 0) {
            return 0;
        }
        if (errno != ENOENT && errno != EPERM) return -1;
        const ProcName source{file};
        return call("link", [&] {
            return ::linkat(AT_FDCWD, source.text, folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW);
        });
    }

    // Whether a file made anew would be the old one's like: a plain regular
    // file with one name, that the process may write, outside another's
    // sticky folder, whose attributes it can read. Refuses, with open()'s
    // errno, what open() would refuse.
    bool replaceable(Likeness& likeness) {
        struct stat& status = likeness.status;
        if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return false;
        // The owner's write bit decides for the owner (no ACL narrows it);
        // a read-only mount or an immutable file refuse the rename later.
        const bool owner = status.st_uid == ::geteuid();
        if ((!owner || (status.st_mode & S_IWUSR) == 0) &&
            ::faccessat(folder_.get(), name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
                0) {
            if (errno == ENOENT) return false;  // gone since: open() decides
            fail("open", path_);
        }
        if (!owner) {
            // Another's file in a sticky folder: the kernel's rules for
            // opening it there (fs.protected_regular) must decide.
            struct stat folder {};
            if (::fstatat(folder_.get(), "", &folder, AT_EMPTY_PATH) != 0) fail("stat", path_);
            if ((folder.st_mode & S_ISVTX) != 0 && status.st_uid != folder.st_uid) return false;
        }
        // The file itself, for its attributes (an O_PATH descriptor has none
        // to give, and its /proc name costs a path walk): only the regular
        // file looked at is opened, without blocking or taking a terminal; one
        // the process may not read, or that is no longer that file, is left
        // to the writing in place.
        const Descriptor old{call("open", [&] {
            return ::openat(folder_.get(), name_.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        })};
        struct stat opened {};
        if (old.get() < 0 || ::fstat(old.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
            opened.st_ino != status.st_ino) {
            return false;
        }
        status = opened;
        std::string names;
        if (!readAttribute(
                [&](char* into, std::size_t size) { return ::flistxattr(old.get(), into, size); },
                names)) {
            return errno == ENOTSUP;
        }
        bool readable = true;
        eachName(names, [&](std::string name) {
            std::string value;
            readable = readable && readAttribute(
                                       [&](char* into, std::size_t size) {
                                           return ::fgetxattr(old.get(), name.c_str(), into, size);
                                       },
                                       value);
            likeness.attributes.push_back({std::move(name), std::move(value)});
        });
        return readable;
    }

    // Gives `file` the old file's owner, group, attributes and mode: false
    // where the kernel will not, or not exactly.
    bool liken(int file, const Likeness& likeness) {
        const struct stat& old = likeness.status;
        // What the folder gave the new file (a default ACL, say) that the old
        // one lacked goes first.
        std::string inherited;
        if (!readAttribute(
                [&](char* into, std::size_t size) { return ::flistxattr(file, into, size); },
                inherited) &&
            errno != ENOTSUP) {
            return false;
        }
        bool alike = true;
        eachName(inherited, [&](const std::string& name) {
            const bool kept = std::any_of(likeness.attributes.begin(), likeness.attributes.end(),
                                          [&](const Attribute& a) { return a.name == name; });
            alike = alike && (kept || ::fremovexattr(file, name.c_str()) == 0);
        });
        for (const Attribute& a : likeness.attributes) {
            alike = alike &&
                    call("fsetxattr", [&] {
                        return ::fsetxattr(file, a.name.c_str(), a.value.data(), a.value.size(), 0);
                    }) == 0;
        }
        if (!alike) return false;
        // Most new files are born alike (the process's own, made with the
        // old mode): the calls that would change nothing are left out.
        struct stat now {};
        if (::fstat(file, &now) != 0) fail("stat", path_);
        if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
            if (call("fchown", [&] { return ::fchown(file, old.st_uid, old.st_gid); }) != 0) {
                if (errno == EPERM || errno == EINVAL) return false;
                fail("fchown", path_);
            }
            now.st_mode = 0;  // a change of owner clears the set-id bits
        }
        if ((now.st_mode & 07777) == (old.st_mode & 07777)) return true;
        if (call("fchmod", [&] { return ::fchmod(file, old.st_mode & 07777); }) != 0) {
            if (errno == EPERM) return false;
            fail("fchmod", path_);
        }
        // The kernel drops set-group-id, silently, for a group the process
        // is not in, and an ACL sets the mode bits.
        if ((old.st_mode & S_ISGID) == 0 && likeness.attributes.empty()) return true;
        if (::fstat(file, &now) != 0) fail("stat", path_);
        return now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
               (now.st_mode & 07777) == (old.st_mode & 07777);
    }

    // A temporary name in the folder, removed unless it was renamed away.
    class TemporaryLink {
    public:
        explicit TemporaryLink(int folder) : folder_{folder} {}
        TemporaryLink(const TemporaryLink&) = delete;
        TemporaryLink& operator=(const TemporaryLink&) = delete;
        ~TemporaryLink() {
            if (!name.empty()) ::unlinkat(folder_, name.c_str(), 0);
        }
        std::string name;

    private:
        int folder_;
    };

    // The old file replaced by a new one like it, renamed over it: false,
    // having changed nothing, where the folder takes no new file or the
    // old one may not be renamed over (a mount point, an append-only or
    // immutable file) or made alike.
    bool replace(const Likeness& likeness) {
        TemporaryLink temporary{folder_.get()};
        Descriptor file{call("open", [&] {
            // No one can open a file with no name: it may have the old mode.
            return ::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                            likeness.status.st_mode & 0777);
        })};
        const bool unnamed = file.get() >= 0;
        if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR)) {
            // No O_TMPFILE here: a name no one else may open.
            for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
                temporary.name = temporaryName(name_);
                file.reset(call("open", [&] {
                    return ::openat(folder_.get(), temporary.name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                }));
                if (file.get() < 0) {
                    const int error = errno;
                    temporary.name.clear();
                    if (error != EEXIST) {
                        errno = error;
                        break;
                    }
                }
            }
        }
        if (file.get() < 0) {
            if (noNewFile(errno)) return false;
            fail("open", path_);
        }
        if (!liken(file.get(), likeness)) return false;
        writeAll(file.get());
        if (unnamed) {
            for (int attempt = 0; attempt < 100 && temporary.name.empty(); ++attempt) {
                temporary.name = temporaryName(name_);
                if (link(file.get(), temporary.name) != 0) {
                    const int error = errno;
                    temporary.name.clear();
                    if (error == EEXIST) continue;
                    if (noNewFile(error) || error == ENOENT) return false;  // ENOENT: no /proc
                    fail("link", path_, error);
                }
            }
            if (temporary.name.empty()) fail("link", path_, EEXIST);
        }
        if (const int error = file.close()) fail("close", path_, error);
        if (call("rename", [&] {
                return ::renameat(folder_.get(), temporary.name.c_str(), folder_.get(),
                                  name_.c_str());
            }) != 0) {
            if (folderRefused(errno) || errno == EBUSY || errno == EXDEV) return false;
            fail("rename", path_);
        }
        temporary.name.clear();
        return true;
    }

    // The old bytes of a file written in place, put back unless the save
    // got through: the picture is then old or new, never part of each.
    class OldBytes {
    public:
        OldBytes(int file, off_t size) : file_{file}, size_{size} {}
        OldBytes(const OldBytes&) = delete;
        OldBytes& operator=(const OldBytes&) = delete;
        ~OldBytes() {
            if (kept_) return;
            // No signal check here: this runs while the save unwinds.
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t written = ::pwrite(file_, bytes.data() + done, bytes.size() - done,
                                                 static_cast<off_t>(done));
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                done += static_cast<std::size_t>(written);
            }
            while (::ftruncate(file_, size_) != 0 && errno == EINTR) {
            }
        }
        void keep() { kept_ = true; }
        std::string bytes;

    private:
        int file_;
        off_t size_;
        bool kept_ = false;
    };

    // The file a save made under a free name, removed unless kept, and
    // only while the name still holds it: a failed save leaves no part of
    // a new picture.
    class MadeName {
    public:
        MadeName(int folder, const std::string* name, const struct stat& made)
            : folder_{folder}, name_{name}, made_{made} {}
        MadeName(const MadeName&) = delete;
        MadeName& operator=(const MadeName&) = delete;
        ~MadeName() {
            struct stat now {};
            if (name_ != nullptr &&
                ::fstatat(folder_, name_->c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_dev == made_.st_dev && now.st_ino == made_.st_ino) {
                ::unlinkat(folder_, name_->c_str(), 0);
            }
        }
        void keep() { name_ = nullptr; }

    private:
        int folder_;
        const std::string* name_;
        struct stat made_;
    };

    // Writes the name itself, opened as open() opens it: the kernel follows
    // a link and applies its protections. A regular file gets its new size
    // reserved before any old byte changes, and its old bytes back if a
    // later step fails; a pipe with no reader is ENXIO, not a hang.
    void writeInPlace(bool existed) {
        const auto open = [&](int flags) {
            return call("open", [&] {
                return ::openat(folder_.get(), name_.c_str(),
                                O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | flags,
                                0666);
            });
        };
        // A name that was free is made here, to be taken back if the save fails.
        Descriptor file{existed ? -1 : open(O_EXCL)};
        const bool made = file.get() >= 0;
        if (!made && (existed || errno == EEXIST)) file.reset(open(0));
        if (file.get() < 0) fail("open", !existed && folderRefused(errno) ? folderPath_ : path_);
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) fail("stat", path_);
        MadeName madeName{folder_.get(), made ? &name_ : nullptr, status};
        if (!S_ISREG(status.st_mode)) {
            // Blocking again, or a write past a pipe's buffer is EAGAIN.
            if (call("fcntl", [&] { return ::fcntl(file.get(), F_SETFL, 0); }) != 0) {
                fail("fcntl", path_);
            }
            writeAll(file.get());
            if (const int error = file.close()) fail("close", path_, error);
            return;
        }
        const auto size = static_cast<off_t>(content_.size());
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            static_cast<rlim_t>(size) > limit.rlim_cur) {
            fail("write", path_, EFBIG);
        }
        OldBytes old{file.get(), status.st_size};
        reserve(file.get(), status.st_size, size);
        keepOldBytes(file.get(), std::min(status.st_size, size), old.bytes);
        writeAll(file.get());
        if (size < status.st_size &&
            call("ftruncate", [&] { return ::ftruncate(file.get(), size); }) != 0) {
            fail("ftruncate", path_);
        }
        old.keep();
        madeName.keep();
        if (const int error = file.close()) fail("close", path_, error);
    }

    // The first `size` bytes of the file, read through a descriptor of its
    // own; nothing where the process may not read it.
    void keepOldBytes(int file, off_t size, std::string& bytes) {
        if (size == 0) return;
        const ProcName name{file};
        const Descriptor reader{
            call("open", [&] { return ::open(name.text, O_RDONLY | O_NOCTTY | O_CLOEXEC); })};
        if (reader.get() < 0) return;
        bytes.resize(static_cast<std::size_t>(size));
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t read = call("read", [&] {
                return ::pread(reader.get(), bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(done));
            });
            if (read <= 0) {
                bytes.resize(done);  // what there is of it
                return;
            }
            done += static_cast<std::size_t>(read);
        }
    }

    // Room for `size` bytes, so that a full disk fails before the write.
    // Where the file system cannot reserve past the end, posix_fallocate
    // grows the file, and a failure cuts it back.
    void reserve(int file, off_t oldSize, off_t size) {
        if (size == 0) return;
        if (call("fallocate", [&] { return ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, size); }) ==
            0) {
            return;
        }
        if (errno != EOPNOTSUPP) fail("fallocate", path_);
        if (size <= oldSize) return;  // the old blocks hold it
        const int error = call("fallocate", [&] {
            const int result = ::posix_fallocate(file, oldSize, size - oldSize);
            errno = result;
            return result == 0 ? 0 : -1;
        });
        if (error != 0) fail("fallocate", path_);  // the file is cut back as it unwinds
    }

    const std::string& path_;
    std::string_view content_;
    const SaveHooks& hooks_;
    std::string folderPath_;  // as the path spells it, for errors naming the folder
    std::string name_;
    Descriptor folder_;
};

}  // namespace

void saveFile(const std::string& path, std::string_view content, const SaveHooks& hooks) {
    if (path.empty()) fail("open", path, ENOENT);
    if (path.back() == '/') fail("open", path, EISDIR);
    Save{path, content, hooks}.run();
}

}  // namespace canvas
