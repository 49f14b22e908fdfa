// Writes the sources of the delivered attribute-table modules (the sample
// classes, none with a parent) into a folder, as the jobber's generator
// writes them:
//
//   kqzavtsamples FOLDER
#include "kqzavtsamples.h"
#include "kqzlljbgen.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kqzavtsamples FOLDER\n");
        return 2;
    }
    for (const auto &c : kqz::avtsamples::kClasses) {
        kqz::lljb::GenClass g;
        g.module = c.module;
        g.own.classId = c.classId;
        g.own.table = kqz::lljb::AvtTableName(c.classId);
        for (int i = 0; i < c.count; ++i)
            g.own.attrs.push_back({c.attrs[i].id, c.attrs[i].type, c.attrs[i].maxLen, c.attrs[i].minLen});
        kqz::lljb::GenOutput out;
        if (const int32_t rc = kqz::lljb::GenerateModuleText(g, out)) {
            std::fprintf(stderr, "%s: generator code %d\n", c.module, static_cast<int>(rc));
            return 1;
        }
        std::ofstream f(std::string(argv[1]) + "/" + c.module + ".cpp", std::ios::binary | std::ios::trunc);
        f << out.source;
        if (!f) {
            std::fprintf(stderr, "%s: not written\n", c.module);
            return 1;
        }
    }
    return 0;
}
