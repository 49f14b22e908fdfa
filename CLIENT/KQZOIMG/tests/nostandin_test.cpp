/*
 * No stand-in is left: the folder that held them is gone, no module of the
 * client's DLL folder exports the stand-in mark, so the main program and
 * every client module load only real modules, and the README names no
 * client component as unavailable. A later stand-in cannot come back
 * unnoticed.
 */
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(NoStandIn, TheStandInFolderIsGone)
{
    EXPECT_FALSE(fs::exists(fs::path(KQZ_SOURCE_DIR) / "CLIENT" / "STANDIN"));
}

TEST(NoStandIn, NoClientModuleCarriesTheMark)
{
    const fs::path dll = fs::path(KqzBuildRootDir()) / "DLL";
    std::vector<std::string> modules;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dll, ec)) {
        const std::string name = e.path().stem().string();
        if (e.path().extension() == ".so" && name.rfind("KQZO", 0) == 0)
            modules.push_back(name);
    }
    // The mail and export managers and the main program's partners are there.
    for (const char *needed : {"KQZOMM", "KQZOEM", "KQZOIM", "KQZOLW", "KQZOPM", "KQZOPMCM", "KQZOFACL"})
        EXPECT_NE(std::find(modules.begin(), modules.end(), needed), modules.end()) << needed;
    for (const std::string &m : modules) {
        char fail[64] = {};
        HMODULE h = 0;
        if (DosLoadModule(fail, sizeof fail, m.c_str(), &h) != NO_ERROR)
            continue; // a module of another kind (a resource module, a tool's)
        PFN mark = nullptr;
        EXPECT_NE(DosQueryProcAddr(h, 0, "KqzStandIn", &mark), NO_ERROR) << m << " is a stand-in";
        DosFreeModule(h);
    }
}

TEST(NoStandIn, TheReadmeNamesNoComponentAsUnavailable)
{
    std::ifstream in(fs::path(KQZ_SOURCE_DIR) / "README.md");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    std::string lower = text.str();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char *phrase : {"not yet available", "answers as a stand-in", "components not yet"})
        EXPECT_EQ(lower.find(phrase), std::string::npos) << phrase;
}

} // namespace
