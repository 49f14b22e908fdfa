// Files of the mail tests: a file's bytes, and the host path a path of the
// root's file calls stands for.
#ifndef KQZ_MMTESTFILES_H
#define KQZ_MMTESTFILES_H

#include "kqz/kqzroot.h"
#include "kqz/dos_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kqz::mmtest {

inline std::string Slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Host(const std::string &path)
{
    char host[4096] = {};
    EXPECT_EQ(KqzQueryHostPath(path.c_str(), host, sizeof host), NO_ERROR) << path;
    return host;
}

} // namespace kqz::mmtest

#endif
