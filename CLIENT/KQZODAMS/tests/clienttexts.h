/*
 * For the tests that check a module's texts: whether a message number is in
 * its message file (the client's KQZOUTMS.MSG unless named) and which help
 * panels its help library holds (the client's KQZODAMS.HLP unless named), as
 * the installation's root (or the build's) holds them.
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

inline bool HasMessage(ULONG number, const char *messageFile = "KQZOUTMS.MSG")
{
    char buf[512];
    ULONG cb = 0;
    return DosGetMessage(nullptr, 0, buf, sizeof buf, number, messageFile, &cb) == NO_ERROR;
}

inline std::set<ULONG> HelpPanels(const char *helpLibrary = "KQZODAMS.HLP")
{
    std::set<ULONG> panels;
    char path[1024];
    if (KqzFindRootFile("DLL", helpLibrary, path, sizeof path) != NO_ERROR)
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
