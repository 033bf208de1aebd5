#include "canvas/core/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>

namespace canvas {
namespace {

[[noreturn]] void fail(const char* step, const std::string& path, int error = errno) {
    throw SaveError(error, step, path);
}

// The folder a new file named `path` goes into, as the name spells it.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder, not the file, refused a new file in it.
bool folderRefused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

void writeAll(int descriptor, std::string_view content, const std::string& name) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write", name);
        }
        if (written == 0) fail("write", name, EIO);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A file descriptor that is closed unless close() was called.
class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_{descriptor} {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    int get() const { return descriptor_; }

    void close(const std::string& name) {
        const int descriptor = std::exchange(descriptor_, -1);
        if (::close(descriptor) != 0) fail("close", name);
    }

protected:
    int descriptor_;
};

// A new file beside `target` that is removed unless it was renamed over it;
// error() is the errno of its creation, or 0.
class TemporaryFile : public Descriptor {
public:
    explicit TemporaryFile(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        // Leave room in NAME_MAX for the dot and the suffix.
        const std::string base = target.substr(slash + 1).substr(0, NAME_MAX - 32);
        // Unique enough to rarely collide; O_EXCL settles the rest. The clock
        // (read without a system call) keeps processes, forked ones too, apart.
        static std::atomic<unsigned long long> counter = 0;  // saves may run in parallel
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const unsigned long long seed = (static_cast<unsigned long long>(now.tv_sec) * 1000000000 +
                                         static_cast<unsigned long long>(now.tv_nsec)) ^
                                        reinterpret_cast<std::uintptr_t>(this);
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned long long mixed = seed + ++counter * 0x9E3779B97F4A7C15ULL;
            mixed = (mixed ^ (mixed >> 31)) * 0xBF58476D1CE4E5B9ULL;
            mixed ^= mixed >> 29;
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", mixed & 0xFFFFFFFFFFFFULL);
            path_ = folder + "." + base + suffix;
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor_ >= 0) return;
            if (errno != EEXIST) break;
        }
        error_ = errno;
        path_.clear();
    }

    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int error() const { return error_; }

    // The errno of the rename, or 0.
    int renameTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
        path_.clear();
        return 0;
    }

private:
    std::string path_;
    int error_ = 0;
};

// The replaced file's owner and group where the process may give them (a file
// of someone else's becomes ours, as a copy would), then its permission bits:
// a change of owner clears the set-id bits.
void keepOwnerAndMode(int descriptor, const struct stat& old, const std::string& name) {
    if (::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) fail("fchown", name);
        if (::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) {
            fail("fchown", name);
        }
    }
    if (::fchmod(descriptor, old.st_mode & 07777) != 0) fail("fchmod", name);
}

// Saves `content` as `target` through a temporary file renamed over it. With
// `old` (the regular file `target` is), returns false, having changed
// nothing, when the folder or the file refuses (a locked folder, a read-only
// mount, an immutable file): writing the file in place may still be allowed,
// and otherwise open() refuses it as it would.
bool replace(const std::string& target, const std::string& name, std::string_view content,
             const struct stat* old) {
    auto refused = [&](const char* step, int error) {
        if (old != nullptr && folderRefused(error)) return false;
        fail(step, folderRefused(error) ? folderOf(target) : name, error);
    };
    TemporaryFile temporary{target};
    if (temporary.error() != 0) return refused("open", temporary.error());
    if (old != nullptr) keepOwnerAndMode(temporary.get(), *old, name);
    writeAll(temporary.get(), content, name);
    temporary.close(name);
    const int error = temporary.renameTo(target);
    return error == 0 || refused("rename", error);
}

// Writes `content` over the file `target` where it lies, as opening it for
// writing does. A regular file first gets room for the new content past its
// end, its size unchanged, so a full disk fails before the old content is
// touched; its old tail is cut last. Other files (devices, pipes) are written
// as they come.
void writeOver(const std::string& target, const std::string& name, std::string_view content,
               bool regular) {
    Descriptor file{
        ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (regular ? O_NOFOLLOW : O_TRUNC))};
    if (file.get() < 0) fail("open", name);
    if (regular && !content.empty() &&
        ::fallocate(file.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
        errno != EOPNOTSUPP) {  // a file system that cannot reserve: written unreserved
        fail("fallocate", name);
    }
    writeAll(file.get(), content, name);
    if (regular && ::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0) {
        fail("ftruncate", name);
    }
    file.close(name);
}

}  // namespace

void saveFile(const std::string& path, std::string_view content) {
    if (path.empty()) fail("open", path, ENOENT);
    if (path.back() == '/') fail("open", path, EISDIR);

    // One lstat tells a new file, a link, and what else the name holds.
    std::string target = path;
    struct stat status {};
    bool exists = ::lstat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) fail("stat", path);
    if (exists && S_ISLNK(status.st_mode)) {
        const std::unique_ptr<char, decltype(&std::free)> resolved{
            ::realpath(path.c_str(), nullptr), &std::free};
        if (resolved) {
            target = resolved.get();
            exists = ::lstat(target.c_str(), &status) == 0;
            if (!exists && errno != ENOENT) fail("stat", path);
        } else if (errno == ENOENT) {
            exists = false;  // a dangling link: replaced by the new file
        } else {
            fail("realpath", path);
        }
    }

    if (!exists) {
        replace(target, path, content, nullptr);
        return;
    }
    if (S_ISDIR(status.st_mode)) fail("open", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return writeOver(target, path, content, false);
    // Refused as open() would refuse it by mode or ACL. The owner's write bit
    // alone decides for the owner (no ACL narrows it), so only others ask the
    // kernel; a read-only mount or an immutable file refuses the replacement,
    // and then the writing in place.
    const bool ownerMayWrite = status.st_uid == ::geteuid() && (status.st_mode & S_IWUSR) != 0;
    if (!ownerMayWrite && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        fail("open", path);
    }
    // A file with other names stays one file: each name shows the new picture.
    if (status.st_nlink > 1 || !replace(target, path, content, &status)) {
        writeOver(target, path, content, true);
    }
}

}  // namespace canvas
