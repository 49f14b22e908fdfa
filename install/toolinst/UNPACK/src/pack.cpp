// kqzpack: makes a packed file of the tool's package from files of the
// build.
//
//   kqzpack <packed file> <folder> <entry>...
//
// Each entry is a path below the folder, "/" between names, and is stored
// under that same path (a path below the drive it will be expanded on).

#include "kqz/packfile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kqzpack <packed file> <folder> <entry>...\n");
        return 2;
    }
    std::vector<kqz::pack::Entry> entries;
    for (int i = 3; i < argc; ++i) {
        const std::string from = std::string(argv[2]) + "/" + argv[i];
        std::ifstream in(from, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        struct stat st {};
        if (!in || ::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fprintf(stderr, "kqzpack: %s cannot be read\n", from.c_str());
            return 1;
        }
        kqz::pack::Entry e;
        e.name = argv[i];
        e.data = data.str();
        e.executable = (st.st_mode & S_IXUSR) != 0;
        entries.push_back(std::move(e));
    }
    std::string why;
    if (!kqz::pack::WritePackFile(argv[1], entries, why)) {
        std::fprintf(stderr, "kqzpack: %s %s\n", argv[1], why.c_str());
        return 1;
    }
    return 0;
}
