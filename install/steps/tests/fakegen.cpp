// A stand-in for the network table generator: it writes the arguments it was
// given, one a line, and its KQZROOT into generated.args in its root, and
// ends with the full code that KQZ_FAKE_CODE names (0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    const char *root = std::getenv("KQZROOT");
    if (!root)
        return 1;
    if (FILE *f = std::fopen((std::string(root) + "/generated.args").c_str(), "w")) {
        for (int i = 1; i < argc; ++i)
            std::fprintf(f, "%s\n", argv[i]);
        std::fprintf(f, "KQZROOT=%s\n", root);
        std::fclose(f);
    }
    const char *code = std::getenv("KQZ_FAKE_CODE");
    return code ? std::atoi(code) : 0;
}
