// The scheduler's command line as a shell starts it: a password never
// comes on the line itself, and what "P:" names is refused, with a line on
// standard error and the usage code, unless it is an owner-only file.
#include "kqzsucore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

namespace {

class SchedulerCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/suclXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The exit status and what the program wrote on standard error.
    std::pair<int, std::string> Run(const std::vector<std::string> &args)
    {
        const std::string err = dir_ + "/err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char *> argv{const_cast<char *>(KQZOSAUT_PROGRAM)};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, KQZOSAUT_PROGRAM, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            return {-1, ""};
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream in(err);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    }
    std::string dir_;
};

TEST_F(SchedulerCommandLine, APasswordThatIsNoOwnerOnlyFileIsRefused)
{
    const std::string shared = dir_ + "/shared", longer = dir_ + "/long";
    std::ofstream(shared) << "secret\n";
    chmod(shared.c_str(), 0644);
    std::ofstream(longer) << "ninechars\n";
    chmod(longer.c_str(), 0600);
    const int usage = static_cast<unsigned char>(kqz::su::kExitUsage);
    struct Case {
        std::string arg;
        const char *says;
    };
    const Case cases[] = {
        {"-P:", "P: names a file"},
        {"-P:" + dir_ + "/missing", "cannot be read"},
        {"/P:" + shared, "readable by nobody else"},
        {"-P:" + longer, "1 to 8 characters"},
        {"-P:" + dir_, "cannot be read"}, // a folder
        {"-P:-", "1 to 8 characters"},    // standard input holds nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        const auto [code, err] = Run({"-U:KQZADMIN", c.arg});
        EXPECT_EQ(code, usage);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Whatever was refused, the password itself is never echoed.
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
        EXPECT_EQ(err.find("ninechars"), std::string::npos) << err;
    }
}

} // namespace
