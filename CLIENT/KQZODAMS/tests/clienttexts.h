/*
 * For the tests that check a client module's texts: whether a message
 * number is in KQZOUTMS.MSG and a help panel in KQZODAMS.HLP, as the
 * installation's root (or the build's) holds them.
 */
#ifndef KQZ_CLIENTTEXTS_H
#define KQZ_CLIENTTEXTS_H

#include "kqz/dos_nls.h"
#include "kqz/kqzroot.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kqz::clienttexts {

inline bool HasMessage(ULONG number)
{
    char buf[512];
    ULONG cb = 0;
    return DosGetMessage(nullptr, 0, buf, sizeof buf, number, "KQZOUTMS.MSG", &cb) == NO_ERROR;
}

inline std::set<ULONG> HelpPanels()
{
    std::set<ULONG> panels;
    char path[1024];
    if (KqzFindRootFile("DLL", "KQZODAMS.HLP", path, sizeof path) != NO_ERROR)
        return panels;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        ULONG id = 0;
        if (words >> word && word == "PANEL" && words >> id)
            panels.insert(id);
    }
    return panels;
}

} // namespace kqz::clienttexts

#endif
