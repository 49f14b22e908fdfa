// Users the window tests add beside the administrator: defined as the
// administrator is (its access list and servers), under a name, a password
// and a privilege set of the test's.
#ifndef KQZOLW_LOWUSERS_H
#define KQZOLW_LOWUSERS_H

#include "kqzapi.h"
#include "syskit.h"

#include <cstdio>
#include <cstring>

namespace kqz::syskit {

// The administrator's record with its blank padding taken off: false when it could not be listed.
inline bool AdminRecord(SIMSESSION *admin, USERINFOSTRUCT *out)
{
    RCSTRUCT rc{};
    char adminName[FM_USERNAME_SIZE];
    std::snprintf(adminName, sizeof adminName, "%s", kAdmin);
    if (Qx3ListUser(admin, adminName, nullptr, &rc) != 0 || rc.ulParam2 != 1 || !rc.ulParam1)
        return false;
    *out = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
    RCSTRUCT f{};
    ZarUdiFree(admin, reinterpret_cast<void *>(rc.ulParam1), &f);
    out->ulStruct = USERINFOSTRUCT_STRUCT;
    for (char *field : {out->szPrivSetName, out->szDfltACLItemID, out->szDfltObjServName, out->szDfltCollName})
        for (char *end = field + std::strlen(field); end > field && end[-1] == ' ';)
            *--end = '\0';
    return true;
}

// Adds the user (the administrator's privilege set when privSet is null) and logs it on: its
// session, null when either failed.
inline SIMSESSION *AddUserLikeAdmin(SIMSESSION *admin, const USERINFOSTRUCT &adminRecord, const char *name,
                                    const char *password, const char *privSet = nullptr)
{
    USERINFOSTRUCT u = adminRecord;
    std::snprintf(u.szUserName, sizeof u.szUserName, "%s", name);
    std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", password);
    std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", name);
    if (privSet)
        std::snprintf(u.szPrivSetName, sizeof u.szPrivSetName, "%s", privSet);
    RCSTRUCT rc{};
    if (Qx3AddUser(admin, &u, nullptr, &rc) != 0)
        return nullptr;
    rc = RCSTRUCT{};
    if (ZarUdiLogon(kLibrary, nullptr, name, password, nullptr, nullptr, nullptr, 0, nullptr, &rc) != 0)
        return nullptr;
    auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    RCSTRUCT f{};
    ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam2), &f);
    return s;
}

} // namespace kqz::syskit

#endif
