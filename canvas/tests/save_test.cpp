#include "canvas/core/save.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CanvasSave : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "canvas-save-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{folder_}) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string read(const std::string& file) {
        std::ifstream in{file, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, {}};
    }

    static void write(const std::string& file, const std::string& content) {
        std::ofstream{file, std::ios::binary} << content;
    }

    // The errno of the failing save, or 0.
    static int failure(const std::string& target, const std::string& content) {
        try {
            canvas::saveAtomically(target, content);
            return 0;
        } catch (const std::system_error& error) {
            return error.code().value();
        }
    }

    fs::path folder_;
};

TEST_F(CanvasSave, WritesANewFileWithTheModeOfAnyNewFile) {
    const mode_t previous = ::umask(022);
    canvas::saveAtomically(path("picture.svg"), "<svg/>");
    ::umask(previous);
    EXPECT_EQ(read(path("picture.svg")), "<svg/>");
    struct stat status {};
    ASSERT_EQ(::stat(path("picture.svg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.svg"});
}

TEST_F(CanvasSave, ReplacesAnExistingFileAndNoExtensionIsAdded) {
    write(path("picture"), "old");
    canvas::saveAtomically(path("picture"), "new");
    EXPECT_EQ(read(path("picture")), "new");
    EXPECT_EQ(entries(), std::vector<std::string>{"picture"});
}

TEST_F(CanvasSave, ARelativeNameIsSavedInTheWorkingFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder_);
    canvas::saveAtomically("here.svg", "x");
    fs::current_path(previous);
    EXPECT_EQ(read(path("here.svg")), "x");
}

TEST_F(CanvasSave, ALinkStaysAndItsTargetIsReplaced) {
    fs::create_directory(path("real"));
    write(path("real/picture.svg"), "old");
    fs::create_symlink("real/picture.svg", path("link.svg"));
    canvas::saveAtomically(path("link.svg"), "new");
    EXPECT_TRUE(fs::is_symlink(path("link.svg")));
    EXPECT_EQ(read(path("real/picture.svg")), "new");
    EXPECT_EQ(
        fs::directory_iterator { path("real") } -> path().filename(), "picture.svg");
}

TEST_F(CanvasSave, ANameAsLongAsTheSystemAllowsStillGetsATemporaryFile) {
    const std::string name(255, 'n');
    canvas::saveAtomically(path(name), "x");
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
        EXPECT_EQ(failure(c.target, "content"), c.error) << c.target;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"file", "folder"}));
    EXPECT_TRUE(fs::is_empty(path("folder")));
    EXPECT_EQ(read(path("file")), "kept");
}

TEST_F(CanvasSave, AnUnwritableFolderRefusesTheTemporaryFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere; the Python tests drop privileges";
    fs::create_directory(path("locked"));
    write(path("locked/picture.svg"), "kept");
    fs::permissions(path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(failure(path("locked/picture.svg"), "new"), EACCES);
    fs::permissions(path("locked"), fs::perms::owner_all);
    EXPECT_EQ(read(path("locked/picture.svg")), "kept");
}

TEST_F(CanvasSave, AFailedWriteKeepsTheOldFile) {
    write(path("picture.svg"), "old");
    // A file size limit makes write fail half way, as a full disk would.
    auto saveOverTheLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(failure(path("picture.svg"), std::string(4096, 'x')));
    };
    EXPECT_EXIT(saveOverTheLimit(), testing::ExitedWithCode(EFBIG), "");
    EXPECT_EQ(read(path("picture.svg")), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"picture.svg"});
}

TEST_F(CanvasSave, DevicesAreWrittenThroughNotReplaced) {
    EXPECT_EQ(failure("/dev/null", "x"), 0);
    EXPECT_EQ(failure("/dev/full", "x"), ENOSPC);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

}  // namespace
