/*
 * For tests that reach SANE: they see its test backend alone. scripts/test
 * sets SANE_CONFIG_DIR so; a run without it gets a folder of its own, with a
 * dll.conf naming the test backend and a copy of the system's test.conf,
 * removed when the run ends.
 */
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kqz::scan::testing {

struct SaneTestConfig {
    std::string made;
    bool ok = false;
    SaneTestConfig()
    {
        if (std::getenv("SANE_CONFIG_DIR")) {
            ok = true;
            return;
        }
        char dir[] = "/tmp/kqzsane-XXXXXX";
        if (!mkdtemp(dir))
            return;
        made = dir;
        std::ofstream(made + "/dll.conf") << "test\n";
        std::ifstream in("/etc/sane.d/test.conf");
        std::ofstream(made + "/test.conf") << in.rdbuf();
        ok = setenv("SANE_CONFIG_DIR", dir, 1) == 0;
    }
    ~SaneTestConfig()
    {
        if (!made.empty())
            std::filesystem::remove_all(made);
    }
    SaneTestConfig(const SaneTestConfig &) = delete;
    SaneTestConfig &operator=(const SaneTestConfig &) = delete;
};

} // namespace kqz::scan::testing
