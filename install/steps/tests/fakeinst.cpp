// Stands where the launcher looks for the installer, for the launcher's
// tests: writes its arguments, one a line, and the pool's language values to
// "started.txt" beside itself, and ends.
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "kqzvarpool.h"

int main(int argc, char **argv)
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    std::string path(self, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/')) + "/started.txt";
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return 3;
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "arg %s\n", argv[i]);
    for (const char *name : {"KQZLANGUAGE", "KQZLANGINST", "PREVINST", "QJVIFILEDIR"}) {
        char buf[512];
        uint32_t cb = sizeof buf;
        if (getvar(name, buf, &cb) == QJV_VAR_IN_POOL)
            std::fprintf(f, "pool %s=%s\n", name, buf);
    }
    std::fclose(f);
    return 0;
}
