/*
 * A fresh root for the installer's action tests: KQZROOT names it, its drive
 * C is DRIVES/C, and it goes at the end of the test.
 */
#ifndef KQZ_TOOLINST_ACTIONROOT_H
#define KQZ_TOOLINST_ACTIONROOT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class ActionRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kqztoolact-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        drive = root + "/DRIVES/C";
        std::filesystem::create_directories(drive + "/ZYR");
        setenv("KQZROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string root, drive;
};

#endif
