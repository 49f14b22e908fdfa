// The library object window of the process window's tests: it answers with
// the items a test selects, names the object a test says it shows, and
// records the changes it is sent; and what the tests do around it.
#ifndef KQZ_WPOWNER_H
#define KQZ_WPOWNER_H

#include "kqzaumem.h"
#include "kqzfmitem.h"
#include "kqzfmtoc.h"
#include "kqzoar.h"
#include "kqzolw.h"
#include "syskit.h"

#include "kqz/win.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {

// The test's library object window.
struct Owner {
    std::vector<std::string> items;
    std::vector<std::string> privs;
    std::string own; // the object it shows; empty for none
    ULONG kind = LOW_OBJ_FOLDER;
    std::vector<std::vector<TOCENTRYSTRUCT>> refreshes;
};
inline Owner owner;
inline std::mutex ownerLock;

inline MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_DM_QUERYUIDS: {
        auto *l = static_cast<DMUIDLIST *>(PVOIDFROMMP(mp1));
        const USHORT n = static_cast<USHORT>(owner.items.size());
        l->usCount = n;
        l->ulSet = 1;
        if (n) {
            l->pUids = static_cast<UID *>(DA_ALLOC(n * sizeof(UID)));
            l->pPrivStrings = static_cast<char(*)[LOW_PRIVSTRING_SIZE]>(DA_ALLOC(n * LOW_PRIVSTRING_SIZE));
            l->pusTypes = static_cast<USHORT *>(DA_ALLOC(n * sizeof(USHORT)));
            for (USHORT i = 0; i < n; ++i) {
                std::memcpy(l->pUids[i], owner.items[i].c_str(), owner.items[i].size());
                std::memcpy(l->pPrivStrings[i], owner.privs[i].c_str(), owner.privs[i].size());
                l->pusTypes[i] = LOW_OBJ_DOCUMENT;
            }
        }
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WM_DM_QUERYUID: {
        auto *info = static_cast<DMUIDINFO *>(PVOIDFROMMP(mp1));
        std::memset(info->uid, '0', UID_LENGTH - 1);
        info->uid[UID_LENGTH - 1] = '\0';
        std::memcpy(info->uid, owner.own.c_str(), owner.own.size());
        return MRFROMLONG(0);
    }
    case WM_DM_QUERYTYPE: return MRFROMLONG(owner.kind);
    case WM_DM_QUERYWB: return nullptr;
    case WM_DM_QUERYSELUID: return MRFROMLONG(0);
    case WM_DM_QUERYUSEREXIT: return MRFROMLONG(0);
    case WM_DM_REFRESH: {
        auto *r = static_cast<TOCENTRYSTRUCT *>(PVOIDFROMMP(mp1));
        std::lock_guard lk(ownerLock);
        if (r)
            owner.refreshes.emplace_back(r, r + LONGFROMMP(mp2));
        DA_FREE(r);
        return MRFROMLONG(1);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The owner's frame on this thread's message queue, with the client's menu
// bar that holds the process menu.
inline bool OpenOwner(ULONG frameFlags, HAB *hab, HWND *frame, HWND *low, HWND *menu)
{
    static const HAB anchor = WinInitialize(0);
    static const HMQ queue = WinCreateMsgQueue(anchor, 0);
    (void)queue;
    *hab = anchor;
    constexpr ULONG kProcessMenuBar = 4;
    WinRegisterClass(anchor, "WpOwner", OwnerProc, 0, 0);
    ULONG fl = frameFlags;
    *frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "WpOwner", "Items", 0, 0, 0, low);
    if (!*low)
        return false;
    HMODULE res = 0;
    GetResourceDLLHandle(&res);
    *menu = WinLoadMenu(*frame, res, kProcessMenuBar);
    return *menu != 0;
}

// A new document (or item of the type) of the kit's class with the title as its first attribute.
inline std::string NewItem(SIMSESSION *s, const IndexClass &ic, const char *title, USHORT type = FM_ITEMTYPE_DOCUMENT)
{
    ATTRLISTSTRUCT a{ATTRLISTSTRUCT_STRUCT, const_cast<char *>(title), 0, static_cast<USHORT>(ic.attrs[0]), 0};
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiCreateItem(s, type, static_cast<USHORT>(ic.id), 1, &a, 0, nullptr, &rc), 0);
    std::string id;
    if (rc.ulParam1) {
        id = reinterpret_cast<const char *>(rc.ulParam1);
        RCSTRUCT f{};
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    return id;
}

// Serves the thread's messages for a while.
inline void PumpFor(HAB hab, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QMSG q{};
    while (std::chrono::steady_clock::now() < until) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline size_t Occurrences(const std::string &all, const std::string &what)
{
    size_t n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1))
        ++n;
    return n;
}

} // namespace kqz::syskit

#endif
