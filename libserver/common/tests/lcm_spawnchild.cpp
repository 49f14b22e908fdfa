// Started by the tests of LLsSpawnChild: writes its other arguments, one a
// line, into the file its first argument names, then renames it into place
// so the test never reads a half-written file.
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string tmp = std::string(argv[1]) + ".tmp";
    std::FILE *f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 3;
    for (int i = 2; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return std::rename(tmp.c_str(), argv[1]) == 0 ? 0 : 4;
}
