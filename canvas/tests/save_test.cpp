/*
 * Checks how saveFile puts content on disk, using real files in a temporary folder made for each
 * test. Two ways of saving are told apart, mostly by inode number: an ordinary file is replaced by
 * a rename and gets a new inode, while symbolic links, hard-linked files, devices and files in an
 * unwritable folder are written in place. Other tests check that a failed save reports its errno
 * and path, leaves old content and no stray files, and that descriptors are closed when the thread
 * ends midway. Some steps depend on whether the tests run as root.
 */
#include "canvas/core/save.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CanvasSave : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique suffix over the X characters in this buffer, so folder_ can be
        // set from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "canvas-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Lists everything in the folder, so a temporary file left by a save would show up in the
    // comparison. The names are sorted because directory iteration has no specified order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{folder_}) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string read(const std::string& file) {
        std::ifstream in{file, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, {}};
    }

    // Opening truncates an existing file but keeps its inode, mode and owner.
    static void write(const std::string& file, const std::string& content) {
        std::ofstream{file, std::ios::binary} << content;
    }

    // The errno of the failing save, or 0.
    static int failure(const std::string& target, const std::string& content) {
        return refusal(target, content).first;
    }

    // The errno of the failing save and the path it names, or 0.
    static std::pair<int, std::string> refusal(const std::string& target,
                                               const std::string& content) {
        // Only SaveError becomes a result; an exception of another type leaves the helper and
        // fails the test.
        try {
            canvas::saveFile(target, content);
            return {0, ""};
        } catch (const canvas::SaveError& error) {
            return {error.code().value(), error.path};
        }
    }

    static struct stat status(const std::string& file) {
        struct stat status {};
        // ASSERT cannot be used in a function that returns a value, so a failed stat is recorded
        // and the test goes on.
        EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
        return status;
    }

    fs::path folder_;
};

TEST_F(CanvasSave, WritesANewFileWithTheModeOfAnyNewFile) {
    // A mask of 022 turns the usual 0666 into the 0644 expected below, whereas a file straight
    // from mkstemp would show 0600. The mask belongs to the whole process, so it is restored right
    // after the save.
    const mode_t previous = ::umask(022);
    canvas::saveFile(path("picture.svg"), "<svg/>");
    ::umask(previous);
    EXPECT_EQ(read(path("picture.svg")), "<svg/>");
    struct stat status {};
    ASSERT_EQ(::stat(path("picture.svg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.svg"});
}

TEST_F(CanvasSave, ReplacesAnExistingFileAndNoExtensionIsAdded) {
    write(path("picture"), "old");
    canvas::saveFile(path("picture"), "new");
    EXPECT_EQ(read(path("picture")), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"picture"});
}

TEST_F(CanvasSave, ARelativeNameIsSavedInTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    // The working folder is shared by the whole process, so it is put back before anything is
    // checked or torn down.
    fs::current_path(folder_);
    canvas::saveFile("here.svg", "x");
    fs::current_path(previous);
    EXPECT_EQ(read(path("here.svg")), "x");
}

TEST_F(CanvasSave, ALinkIsFollowedAsOpenFollowsIt) {
    fs::create_directory(path("real"));
    write(path("real/picture.svg"), "an older and longer picture");
    // An unchanged inode after the save shows that the file was rewritten, not replaced. The new
    // content is shorter, so the check of the text also shows that the old tail was cut off.
    const ino_t before = status(path("real/picture.svg")).st_ino;
    fs::create_symlink("real/picture.svg", path("link.svg"));
    canvas::saveFile(path("link.svg"), "new");
    EXPECT_TRUE(fs::is_symlink(path("link.svg")));
    EXPECT_EQ(read(path("real/picture.svg")), "new");
    EXPECT_EQ(status(path("real/picture.svg")).st_ino, before);
    EXPECT_EQ(
        fs::directory_iterator { path("real") } -> path().filename(), "picture.svg");
}

// Someone who may write the folder swaps it for a link once the save has
// looked: the save goes on in the folder it opened, and the file the link
// leads to (root's, were this /etc) keeps its bytes, owner and mode.
TEST_F(CanvasSave, AFolderSwappedMidSaveLeavesWhatItNowLeadsToAlone) {
    // "passwd" exists in both folders, so that round replaces a file; "new.svg" exists only in the
    // secret folder, so that round creates one in the shared folder.
    for (const char* name : {"passwd", "new.svg"}) {
        fs::create_directories(path("secret"));
        write(path("secret/") + name, "secret");
        ASSERT_EQ(::chmod((path("secret/") + name).c_str(), 0600), 0);
        fs::create_directory(path("shared"));
        if (std::string{name} == "passwd") {
            write(path("shared/passwd"), "old");
            ASSERT_EQ(::chmod(path("shared/passwd").c_str(), 0666), 0);
            // Only root may give a file to another owner.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(path("shared/passwd").c_str(), 65534, 65534), 0);
            }
        }
        const struct stat before = status(path("secret/") + name);
        canvas::SaveHooks hooks;
        // Called from within saveFile. A rename does not disturb a folder that is already open,
        // but looking the path up again would now lead through the link into secret.
        hooks.looked = [&] {
            fs::rename(path("shared"), path("shared.old"));
            fs::create_directory_symlink("secret", path("shared"));
        };
        canvas::saveFile(path("shared/") + name, "new", hooks);
        const struct stat after = status(path("secret/") + name);
        EXPECT_EQ(read(path("secret/") + name), "secret") << name;
        // The inode is compared too, since a rename over the file could leave the same owner and
        // mode.
        EXPECT_EQ(std::tuple(after.st_ino, after.st_uid, after.st_mode),
                  std::tuple(before.st_ino, before.st_uid, before.st_mode))
            << name;
        EXPECT_EQ(read(path("shared.old/") + name), "new") << name;
        fs::remove_all(path("secret"));
        fs::remove(path("shared"));
        fs::remove_all(path("shared.old"));
    }
}

TEST_F(CanvasSave, ANameAsLongAsTheSystemAllowsStillGetsATemporaryFile) {
    // 255 bytes is the Linux limit for one name, so a temporary name made by adding to this one
    // would be too long.
    const std::string name(255, 'n');
    canvas::saveFile(path(name), "x");
    EXPECT_EQ(entries(), std::vector<std::string>{name});
}

TEST_F(CanvasSave, FailuresLeaveNothingBehind) {
    fs::create_directory(path("folder"));
    write(path("file"), "kept");
    struct Case {
        std::string target;
        int error;
    };
    for (const Case& c : {Case{path("missing/picture.svg"), ENOENT}, Case{path("folder"), EISDIR},
                          Case{path("folder/"), EISDIR}, Case{path("file/picture.svg"), ENOTDIR},
                          Case{"", ENOENT}}) {
        // The error carries the target exactly as the caller gave it, even when empty or ending in
        // a slash. For an unwritable folder, tested next, it names the folder instead.
        EXPECT_EQ(refusal(c.target, "content"), std::pair(c.error, c.target)) << c.target;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"file", "folder"}));
    EXPECT_TRUE(fs::is_empty(path("folder")));
    EXPECT_EQ(read(path("file")), "kept");
}

TEST_F(CanvasSave, AnUnwritableFolderRefusesANewFileAndTheFileIsWrittenInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere; the Python tests drop privileges";
    fs::create_directory(path("locked"));
    write(path("locked/picture.svg"), "old");
    const ino_t before = status(path("locked/picture.svg")).st_ino;
    // Without write permission no entry can be created or renamed in the folder, so a new file
    // fails with EACCES. The existing file can still be opened and is itself writable, which
    // leaves writing in place.
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(refusal(path("locked/new.svg"), "new"), std::pair(EACCES, path("locked")));
    EXPECT_EQ(failure(path("locked/picture.svg"), "new"), 0);
    // Write permission has to come back before TearDown can delete what is inside.
    fs::permissions(path("locked"), fs::perms::owner_all);
    EXPECT_EQ(read(path("locked/picture.svg")), "new");
    EXPECT_EQ(status(path("locked/picture.svg")).st_ino, before);
}

TEST_F(CanvasSave, AReplacedFileKeepsItsModeAndWhereAllowedItsOwner) {
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0751, 0444}) {
        if (mode == 0444 && !root) continue;  // not ours to write
        write(path("picture.svg"), "an older and longer picture");
        ASSERT_EQ(::chmod(path("picture.svg").c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(::chown(path("picture.svg").c_str(), 65534, 65534), 0);
        }
        const struct stat before = status(path("picture.svg"));
        canvas::saveFile(path("picture.svg"), "new");
        const struct stat after = status(path("picture.svg"));
        EXPECT_EQ(read(path("picture.svg")), "new");
        // The mask 07777 takes in the setuid, setgid and sticky bits as well as the permissions.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename";
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.svg"});
}

TEST_F(CanvasSave, AHardLinkedFileStaysOneFile) {
    write(path("picture.svg"), "an older and longer picture");
    fs::create_hard_link(path("picture.svg"), path("other.svg"));
    fs::create_symlink("other.svg", path("link.svg"));
    // Saves once under a hard link's own name and once through a symbolic link to the other. A
    // rename would split the pair: one name would show the new text, the other the old, and the
    // link count would drop to 1. The name doubles as content, so each round writes a different
    // text.
    for (const char* name : {"picture.svg", "link.svg"}) {
        canvas::saveFile(path(name), name);
        for (const char* shown : {"picture.svg", "other.svg", "link.svg"}) {
            EXPECT_EQ(read(path(shown)), name) << shown;
        }
        EXPECT_EQ(status(path("picture.svg")).st_nlink, 2u);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.svg", "other.svg", "picture.svg"}));
}

TEST_F(CanvasSave, AFailedWriteKeepsTheOldFile) {
    write(path("picture.svg"), "old");
    // A file size limit makes write fail half way, as a full disk would.
    auto saveOverTheLimit = [&] {
        // By default this signal ends the process when a write passes the limit; ignored, it lets
        // the write fail with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only 16 of the 4096 bytes fit. Lowering the hard limit as well cannot be undone without
        // privilege, which does no harm because EXPECT_EXIT runs this in a child process.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The errno becomes the exit status the parent checks. _Exit leaves without running
        // destructors or exit handlers in the child.
        std::_Exit(failure(path("picture.svg"), std::string(4096, 'x')));
    };
    EXPECT_EXIT(saveOverTheLimit(), testing::ExitedWithCode(EFBIG), "");
    EXPECT_EQ(read(path("picture.svg")), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.svg"});
}

TEST_F(CanvasSave, DevicesAreWrittenThroughNotReplaced) {
    EXPECT_EQ(failure("/dev/null", "x"), 0);
    // /dev/full answers every write with ENOSPC. Had a save put a regular file in a device's
    // place, the checks below would fail.
    EXPECT_EQ(failure("/dev/full", "x"), ENOSPC);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A signal cuts a write to a pipe no one reads short; the caller's hook ends
// the thread there, as the interpreter does at its exit: the save unwinds
// through, closing what it opened.
TEST_F(CanvasSave, AThreadEndedInTheInterruptHookUnwindsThroughTheSave) {
    // Listing the folder opens a descriptor itself, but it is in both counts and cancels out.
    const auto open = [] { return std::distance(fs::directory_iterator{"/proc/self/fd"}, {}); };
    const auto before = open();
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // A non-blocking open for reading succeeds without a writer, and having a reader lets the save
    // open the pipe for writing without waiting.
    const int reader = ::open(path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // SIGUSR2 would end the process by default, so a handler that does nothing is installed before
    // any signal is sent.
    struct sigaction nothing {};
    nothing.sa_handler = [](int) {};  // no SA_RESTART: the write returns
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &nothing, &previous), 0);
    std::atomic<bool> asked = false;
    pthread_t saver{};
    // It captures nothing, so that it converts to the plain function pointer pthread_create takes;
    // the target and the flag come through the argument, which outlives the thread because of the
    // join below.
    auto save = [](void* argument) -> void* {
        auto& [target, asked] = *static_cast<std::pair<std::string, std::atomic<bool>*>*>(argument);
        canvas::SaveHooks hooks;
        // With glibc, pthread_exit unwinds the stack and runs destructors on the way, and a
        // catch-all that does not rethrow would abort the program. The return after it is not
        // reached and only gives the lambda its bool result.
        hooks.interrupted = [flag = asked] {
            *flag = true;
            ::pthread_exit(nullptr);
            return false;
        };
        // 1 MiB is more than a Linux pipe holds by default (64 KiB), so with no one reading the
        // write blocks once the pipe is full.
        canvas::saveFile(target, std::string(1 << 20, 'x'), hooks);
        return nullptr;
    };
    std::pair<std::string, std::atomic<bool>*> argument{path("pipe"), &asked};
    ASSERT_EQ(::pthread_create(&saver, nullptr, save, &argument), 0);
    // A signal that arrives before the write has blocked may have no effect, so it is sent again
    // until the hook has run, at most 2000 times 5 ms, or about 10 seconds.
    for (int i = 0; i < 2000 && !asked; ++i) {
        ::pthread_kill(saver, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::pthread_join(saver, nullptr);
    ::sigaction(SIGUSR2, &previous, nullptr);
    ::close(reader);
    EXPECT_TRUE(asked);
    // The test's own reader is closed by now, so a higher count would mean a descriptor the save
    // left open.
    EXPECT_EQ(open(), before);
}

}  // namespace
