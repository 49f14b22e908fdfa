// What a log of the installation may be opened as: a regular file, made
// owner-only, never through a link, never waiting on a FIFO.
#include "fixture.h"

#include "kqz/instfile.h"
#include "kqz/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Read(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstallationOutput : public FreshRoot {};

TEST_F(InstallationOutput, IsARegularFileOfTheOwnersAndNoLinkOrFifo)
{
    const std::string log = root + "/LOG.TXT";
    const std::string other = root + "/OTHER.TXT";
    const mode_t umaskWas = ::umask(0);
    // The reader end of a FIFO at the log's name, so that only the kind of file refuses it.
    kqz::UniqueFd reader;
    const struct {
        const char *what;
        std::function<void()> make;
        int flags;
        int error;            // 0: opened
        const char *contents; // of the log afterwards, when it is a file
        mode_t mode;          // of the log afterwards: a file made here is the owner's alone
    } cases[] = {
        {"nothing there: made owner-only", [] {}, O_WRONLY | O_APPEND, 0, "new", 0600},
        {"a file, appended to, keeping its mode", [&] { std::ofstream(log) << "old "; }, O_WRONLY | O_APPEND, 0,
         "old new", 0666},
        {"a file, emptied", [&] { std::ofstream(log) << "old "; }, O_WRONLY | O_TRUNC, 0, "new", 0666},
        {"a link to another file", [&] { ASSERT_EQ(::symlink(other.c_str(), log.c_str()), 0); }, O_WRONLY, ELOOP,
         nullptr, 0},
        {"a FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, O_WRONLY, ENXIO, nullptr, 0},
        {"a FIFO with a reader",
         [&] {
             ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
             reader.Reset(::open(log.c_str(), O_RDONLY | O_NONBLOCK));
             ASSERT_TRUE(reader);
         },
         O_WRONLY | O_TRUNC, EINVAL, nullptr, 0},
        {"a folder", [&] { std::filesystem::create_directory(log); }, O_WRONLY, EISDIR, nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(log);
        std::ofstream(other) << "other";
        c.make();
        errno = 0;
        kqz::UniqueFd fd(kqz::OpenInstallationOutput(log.c_str(), c.flags | O_CLOEXEC));
        EXPECT_EQ(fd ? 0 : errno, c.error);
        if (fd) {
            EXPECT_EQ(::write(fd.Get(), "new", 3), 3);
            EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0) << "blocking again";
        }
        fd.Reset();
        reader.Reset();
        if (c.contents) {
            EXPECT_EQ(Read(log), c.contents);
            struct stat st {};
            ASSERT_EQ(::stat(log.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode);
        }
        EXPECT_EQ(Read(other), "other");
    }
    ::umask(umaskWas);
}

} // namespace
