// Stands in, in the tests, for the programs the database install starts: the
// bind command, the bind program and the import's command program, named by
// the file it is copied to. Each records its arguments in LOG/<name>.ran under
// the root; the command program (after KQZTEST_SLEEP_MS) writes its result file (the text of
// KQZTEST_RESULT, "OK" without it) into its working folder; each ends with the
// code KQZTEST_<name>_CODE names (0 without it).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::string self = argv[0];
    self = self.substr(self.rfind('/') + 1);
    const char *root = std::getenv("KQZROOT");
    std::ofstream ran(std::string(root ? root : ".") + "/LOG/" + self + ".ran");
    for (int i = 1; i < argc; ++i)
        ran << argv[i] << '\n';
    if (self.find(".CMD") != std::string::npos) {
        // A command that takes a while, for a walk to watch the window meanwhile.
        if (const char *ms = std::getenv("KQZTEST_SLEEP_MS"))
            usleep(static_cast<useconds_t>(std::atoi(ms)) * 1000);
        const char *result = std::getenv("KQZTEST_RESULT");
        std::ofstream("KQZOINIM.TMP") << (result ? result : "OK") << '\n';
    }
    std::string var = "KQZTEST_" + self.substr(0, self.find('.')) + "_CODE";
    const char *code = std::getenv(var.c_str());
    return code ? std::atoi(code) : 0;
}
