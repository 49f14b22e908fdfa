/*
 * No stand-in is left: the list of stand-ins names no module, and no module
 * of the client's DLL folder exports the stand-in mark, so KQZOIMG and every
 * client module load only real modules.
 */
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(NoStandIn, TheListNamesNoModule)
{
    std::ifstream list(KQZ_STANDINS_FILE);
    ASSERT_TRUE(list.good());
    for (std::string line; std::getline(list, line);)
        EXPECT_TRUE(line.empty() || line[0] == '#') << line;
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
    for (const char *needed : {"KQZOMM", "KQZOEM", "KQZOIM", "KQZOLW"})
        EXPECT_NE(std::find(modules.begin(), modules.end(), needed), modules.end()) << needed;
    for (const std::string &m : modules) {
        char fail[64] = {};
        HMODULE h = 0;
        if (DosLoadModule(fail, sizeof fail, m.c_str(), &h) != NO_ERROR)
            continue; // a module of another kind (a resource module, a tool's)
        PFN mark = nullptr;
        EXPECT_NE(DosQueryProcAddr(h, 0, "KqzStandIn", &mark), NO_ERROR) << m << " is a stand-in";
    }
}

} // namespace
