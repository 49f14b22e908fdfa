// A scratch folder for one fuzzer run, removed (empty) when the run ends.
#ifndef KQZ_FUZZDIR_H
#define KQZ_FUZZDIR_H

#include <cstdlib>
#include <string>
#include <unistd.h>

struct FuzzDir {
    std::string path;
    FuzzDir()
    {
        char tmpl[] = "/tmp/kqzfuzz-XXXXXX";
        const char *d = mkdtemp(tmpl);
        path = d ? d : "/tmp";
    }
    ~FuzzDir() { rmdir(path.c_str()); }
};

#endif
