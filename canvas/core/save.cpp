#include "canvas/core/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>

namespace canvas {
namespace {

[[noreturn]] void fail(const char* step, int error = errno) {
    throw std::system_error(error, std::generic_category(), step);
}

void writeAll(int descriptor, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        if (written == 0) fail("write", EIO);
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

// A file descriptor that is closed, and a temporary file that is removed,
// unless the save got through.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        // Leave room in NAME_MAX for the dot and the suffix.
        const std::string base = target.substr(slash + 1).substr(0, NAME_MAX - 32);
        // Unique enough to rarely collide; O_EXCL settles the rest.
        static std::atomic<unsigned long long> counter = 0;  // saves may run in parallel
        unsigned long long seed = static_cast<unsigned long long>(::getpid()) << 32 ^
                                  static_cast<unsigned long long>(std::time(nullptr)) ^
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
            if (errno != EEXIST) fail("open");
        }
        fail("open", EEXIST);
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int descriptor() const { return descriptor_; }

    void close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0) fail("close");
    }

    void renameTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("rename");
        path_.clear();
    }

private:
    std::string path_;
    int descriptor_ = -1;
};

void writeThrough(const std::string& path, std::string_view content) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) fail("open");
    try {
        writeAll(descriptor, content);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    if (::close(descriptor) != 0) fail("close");
}

}  // namespace

void saveAtomically(const std::string& path, std::string_view content) {
    if (path.empty()) fail("open", ENOENT);
    if (path.back() == '/') fail("open", EISDIR);

    std::string target = path;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) fail("open", EISDIR);
        if (!S_ISREG(status.st_mode)) return writeThrough(path, content);
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            const std::unique_ptr<char, decltype(&std::free)> resolved{
                ::realpath(path.c_str(), nullptr), &std::free};
            if (!resolved) fail("realpath");
            target = resolved.get();
        }
    } else if (errno != ENOENT) {
        fail("stat");
    }

    TemporaryFile temporary{target};
    writeAll(temporary.descriptor(), content);
    temporary.close();
    temporary.renameTo(target);
}

}  // namespace canvas
