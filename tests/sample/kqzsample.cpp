// kqzsample: loads the sample library into a library that a running
// system's root (KQZROOT) serves.
//
//   kqzsample [LIBRARY]
//
// LIBRARY is the library server (LIBSYS, the test kit's, when not given).
// The administrator's password comes from KQZ_INIT_ADMIN_PASSWORD, the
// clerks' from KQZ_SAMPLE_CLERK1_PASSWORD and KQZ_SAMPLE_CLERK2_PASSWORD;
// none is printed or written anywhere. Exit code 0 when the sample was
// loaded, 1 when a step failed (named on standard error), 2 for a call
// without the settings.
#include "sample.h"

#include "kqz/kqzroot.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    kqz::sample::Options o;
    o.library = argc > 1 ? argv[1] : "LIBSYS";
    const char *admin = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    const char *c1 = std::getenv("KQZ_SAMPLE_CLERK1_PASSWORD");
    const char *c2 = std::getenv("KQZ_SAMPLE_CLERK2_PASSWORD");
    if (argc > 2 || !admin || !*admin || !c1 || !*c1 || !c2 || !*c2) {
        std::fprintf(stderr,
                     "usage: %s [LIBRARY], with KQZROOT, KQZ_INIT_ADMIN_PASSWORD, KQZ_SAMPLE_CLERK1_PASSWORD and "
                     "KQZ_SAMPLE_CLERK2_PASSWORD set\n",
                     argv[0]);
        return 2;
    }
    o.adminPassword = admin;
    o.clerk1Password = c1;
    o.clerk2Password = c2;
    o.workDir = std::string(KqzRootDir()) + "/WORK";
    std::string why;
    if (!kqz::sample::Load(o, &why)) {
        std::fprintf(stderr, "kqzsample: the sample was not loaded: %s\n", why.c_str());
        return 1;
    }
    std::printf("kqzsample: the sample library is loaded into %s\n", o.library.c_str());
    return 0;
}
