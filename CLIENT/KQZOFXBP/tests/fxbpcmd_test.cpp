// The fax background program's options and the password that /P names.
#include "fxbpcmd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kqz::fxbp;

TEST(FaxProgramOptions, WhichCommandLinesLogOnWithoutTheDialog)
{
    // One character more than fits: the next test shows that kValueField - 1 is still accepted.
    const std::string longValue(kValueField, 'x');
    // The number of arguments decides between two faults. User and library alone are two arguments
    // and give TooFew; with /D there are three, enough to be looked at, and the absent /P then
    // gives Incomplete.
    const struct {
        const char *what;
        std::vector<std::string> args;
        CommandFault fault;
    } cases[] = {
        {"all three", {"/U:clerk", "/P:/run/pw", "/L:libsrv1"}, CommandFault::None},
        {"equals signs and lower-case letters", {"/u=clerk", "/p=-", "/l=libsrv1"}, CommandFault::None},
        {"with the trace", {"/D", "/U:clerk", "/P:-", "/L:libsrv1"}, CommandFault::None},
        {"two of three", {"/U:clerk", "/L:libsrv1"}, CommandFault::TooFew},
        {"two of three and the trace", {"/D", "/U:clerk", "/L:libsrv1"}, CommandFault::Incomplete},
        {"an unknown letter", {"/U:clerk", "/P:-", "/L:libsrv1", "/X:1"}, CommandFault::UnknownOption},
        {"an unknown letter among three", {"/U:clerk", "/Q:-", "/L:libsrv1"}, CommandFault::UnknownOption},
        {"no separator", {"/Uclerk", "/P:-", "/L:libsrv1"}, CommandFault::UnknownOption},
        {"no slash", {"U:clerk", "/P:-", "/L:libsrv1"}, CommandFault::UnknownOption},
        {"a letter without its value", {"/U", "/P:-", "/L:libsrv1"}, CommandFault::UnknownOption},
        {"an empty user", {"/U:", "/P:-", "/L:libsrv1"}, CommandFault::Incomplete},
        {"a value longer than its field", {"/U:clerk", "/P:-", "/L:" + longValue}, CommandFault::TooLong},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseCommandLine(c.args).fault, c.fault);
    }
}

TEST(FaxProgramOptions, ValuesAreUpperCasedAndThePasswordIsNeverAValue)
{
    const CommandLine line = ParseCommandLine({"/d", "/u:clerk", "/p:/home/fax/pw", "/l:libsrv1"});
    EXPECT_EQ(line.fault, CommandFault::None);
    EXPECT_TRUE(line.trace);
    EXPECT_EQ(line.userId, "CLERK");
    EXPECT_EQ(line.library, "LIBSRV1");
    EXPECT_EQ(line.passwordFrom, "/home/fax/pw"); // a file name keeps its case
    EXPECT_FALSE(ParseCommandLine({"/U:a", "/P:-", "/L:b"}).trace);
    const std::string justFits(kValueField - 1, 'x');
    // The longest library name that is accepted, and it must come back uncut.
    EXPECT_EQ(ParseCommandLine({"/U:a", "/P:-", "/L:" + justFits}).library.size(), kValueField - 1);
}

class PasswordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/kqzfxbp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string &name, const std::string &text, mode_t mode)
    {
        const std::string path = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the mode changes. Setting the mode afterwards also allows 0400, which could not
        // be opened for writing, and keeps the umask out of it.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string dir;
};

TEST_F(PasswordFile, WhatAPasswordFileMustBe)
{
    // The limit lies between the rows: pw8chars with eight characters passes, ninechars with nine
    // is refused and not cut short. The line end does not count.
    const struct {
        const char *what;
        std::string text;
        mode_t mode;
        PasswordFault fault;
        const char *password;
    } cases[] = {
        {"owner-only, first line", "secret\nnext line\n", 0600, PasswordFault::None, "SECRET"},
        {"owner-only without a line end", "pw8chars", 0400, PasswordFault::None, "PW8CHARS"},
        {"readable by the group", "secret\n", 0640, PasswordFault::NotPrivate, ""},
        {"readable by everyone", "secret\n", 0644, PasswordFault::NotPrivate, ""},
        {"empty", "", 0600, PasswordFault::Empty, ""},
        {"longer than a password", "ninechars\n", 0600, PasswordFault::TooLong, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("pw", c.text, c.mode);
        // Filled beforehand, so the rows with a fault show that ReadPassword clears the string and
        // leaves no old value in it.
        std::string password = "left over";
        EXPECT_EQ(ReadPassword(path, nullptr, password), c.fault);
        EXPECT_EQ(password, c.password);
        // The next row uses the same name, and a file left at 0400 could not be opened for writing
        // again by an ordinary user.
        std::filesystem::remove(path);
    }
}

TEST_F(PasswordFile, AValueThatIsNeitherAFileNorADashIsRefused)
{
    std::string password;
    // A bare word is taken as a file name that does not exist, never as the password itself. The
    // folder exists but is no regular file, so it gets the same answer.
    for (const std::string &from : std::vector<std::string>{"SECRET", "", dir, dir + "/missing"}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(ReadPassword(from, nullptr, password), PasswordFault::NotAFile);
        EXPECT_TRUE(password.empty());
    }
}

TEST_F(PasswordFile, StandardInputGivesItsFirstLine)
{
    const struct {
        const char *text;
        PasswordFault fault;
        const char *password;
    } cases[] = {
        {"clerkpw\nrest", PasswordFault::None, "CLERKPW"},
        {"", PasswordFault::Empty, ""},
        {"muchtoolongpassword\n", PasswordFault::TooLong, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Takes the place of standard input, which ReadPassword receives as a parameter and reads
        // only for the dash.
        std::FILE *in = std::tmpfile();
        ASSERT_NE(in, nullptr);
        std::fputs(c.text, in);
        // Needed between writing and reading on the same stream; it also brings the position back
        // to the first line.
        std::rewind(in);
        std::string password;
        EXPECT_EQ(ReadPassword("-", in, password), c.fault);
        // As with a file, the value comes back in upper case, stops at the line end, and is empty
        // after a fault.
        EXPECT_EQ(password, c.password);
        std::fclose(in);
    }
}

} // namespace
