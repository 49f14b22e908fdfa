// What the object server's process tests share: reading a file a child wrote
// and waiting, in short steps, until a condition holds.
#ifndef KQZ_LBWAIT_H
#define KQZ_LBWAIT_H

#include "kqz/dos_proc.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True as soon as done() holds; false when it still does not after ms.
inline bool WaitFor(const std::function<bool()> &done, int ms = 20000)
{
    for (int i = 0; i < ms / 20; ++i) {
        if (done())
            return true;
        DosSleep(20);
    }
    return done();
}

#endif
