// Two threads of one process running one REXX function at once: each call
// logs the texts of its own arguments, never the other thread's.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include "kqzowful.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the REXX entry from two threads against a fresh root folder, then reads back the log both
// wrote. Each thread passes arguments made of its own letter, so a text taken from the other
// thread shows up as a line of mixed letters. The log is examined only after both threads are
// joined and the log is closed.
extern "C" APIRET APIENTRY RXQHLREMOVEFOLDERITEM(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING);

namespace {

namespace fs = std::filesystem;

TEST(RexxFunctions, ConcurrentCallsLogTheirOwnTexts)
{
    // mkdtemp writes the final name into this array, so it can't be a string literal.
    char tmpl[] = "/tmp/kqzwfrxXXXXXX";
    const fs::path root = mkdtemp(tmpl);
    setenv("KQZROOT", root.c_str(), 1);
    unsetenv("KQZOWFINIFILE");
    KqzWfReloadIni();
    constexpr int kCalls = 200;
    auto run = [](char tag) {
        for (int i = 0; i < kCalls; ++i) {
            // A 15-character item id: refused by the function itself, before any request.
            std::string item(15, tag), folder(16, tag);
            RXSTRING args[2];
            args[0].strptr = item.data();
            args[0].strlength = item.size();
            args[1].strptr = folder.data();
            args[1].strlength = folder.size();
            char buf[RXAUTOBUFLEN];
            RXSTRING ret;
            ret.strptr = buf;
            // Set anew for each call, since the check below reads the result's length from this
            // same field.
            ret.strlength = sizeof buf;
            RXQHLREMOVEFOLDERITEM("RXQHLREMOVEFOLDERITEM", 2, args, "SESSION", &ret);
            EXPECT_EQ(std::string(ret.strptr, ret.strlength), "907");
        }
    };
    std::thread a(run, 'A'), b(run, 'B');
    a.join();
    b.join();
    CLOSELOG();
    std::string log;
    for (auto &e : fs::directory_iterator(root / "LOG")) {
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        log += ss.str();
    }
    std::istringstream lines(log);
    int entries = 0, exits = 0;
    for (std::string l; std::getline(lines, l);) {
        const size_t at = l.find("RXQHLREMOVEFOLDERITEM();");
        if (at == std::string::npos)
            continue;
        // 24 is the length of the search text, so text starts right behind the semicolon.
        const std::string text = l.substr(at + 24);
        if (text.rfind("Entry, Args = ", 0) == 0) {
            const char tag = text[14];
            EXPECT_EQ(text, "Entry, Args = " + std::string(15, tag) + ", " + std::string(16, tag)) << l;
            ++entries;
        } else {
            // The prefix up to the bracket is 28 characters, so index 28 is the id's first letter;
            // a shorter line gets '?' and fails the comparison.
            const char tag = text.size() > 28 ? text[28] : '?';
            EXPECT_EQ(text, "Exit, invalid input ItemID [" + std::string(15, tag) + "].") << l;
            ++exits;
        }
    }
    // Two threads of 200 calls make 400 lines of each kind, so a lost line fails too.
    EXPECT_EQ(entries, 2 * kCalls);
    EXPECT_EQ(exits, 2 * kCalls);
    fs::remove_all(root);
}

} // namespace
