/*
 * KQZOWFSV's module entries, the routines every caller needs
 * (GETQMUSERIDSRV, FREESHAREDMEMSRV), and the table of services: the broker
 * runs only what Service_FindRoutine finds there.
 */
#include "svframe.h"
#include "svroutines.h"

#include "kqz/dos_mem.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace kqz::wfsv {
namespace {

const Service kServices[] = {
    {"ADDFOLDERITEMSRV", ADDFOLDERITEMSRV},
    {"CREATEFOLDERADDITEMSRV", CREATEFOLDERADDITEMSRV},
    {"CREATEFOLDERSRV", CREATEFOLDERSRV},
    {"FREESHAREDMEMSRV", FREESHAREDMEMSRV},
    {"GETQMUSERIDSRV", GETQMUSERIDSRV},
    {"REMOVEFOLDERITEMSRV", REMOVEFOLDERITEMSRV},
    // Items, their files and their index.
    {"DELETEITEMSRV", DELETEITEMSRV},
    {"CHECKINITEMSRV", CHECKINITEMSRV},
    {"CHECKOUTITEMSRV", CHECKOUTITEMSRV},
    {"EXPORTDOCSRV", EXPORTDOCSRV},
    {"IMPORTDOCSRV", IMPORTDOCSRV},
    {"CHANGEITEMINDEXSRV", CHANGEITEMINDEXSRV},
    {"COPYDOCSRV", COPYDOCSRV},
    {"ADMINITEMNOTELOGSRV", ADMINITEMNOTELOGSRV},
    // The broker's windows.
    {"DISPLAYDOCSRV", DISPLAYDOCSRV},
    {"DISPLAYQMITEMSRV", DISPLAYQMITEMSRV},
    {"SCANDOCSRV", SCANDOCSRV},
    // clang-format off
    // Lists and searches.
    {"LISTCCINFOSRV", LISTCCINFOSRV},
    {"LISTFOLDERITEMATTRSRV", LISTFOLDERITEMATTRSRV},
    {"LISTFOLDERTOCSRV", LISTFOLDERTOCSRV},
    {"LISTFOLDERXREFITEMSRV", LISTFOLDERXREFITEMSRV},
    {"LISTINDEXCLASSATTRSRV", LISTINDEXCLASSATTRSRV},
    {"LISTINDEXCLASSINFOSRV", LISTINDEXCLASSINFOSRV},
    {"LISTITEMCCSRV", LISTITEMCCSRV},
    {"LISTITEMINFOSRV", LISTITEMINFOSRV},
    {"LISTWBITEMSRV", LISTWBITEMSRV},
    {"LISTWORKBASKETSRV", LISTWORKBASKETSRV},
    {"SEARCHADVSRV", SEARCHADVSRV},
    {"SEARCHITEMSRV", SEARCHITEMSRV},
    // clang-format on
};

// Reply blocks this process handed to callers: the broker's own mapping of
// each, dropped by FREESHAREDMEMSRV.
std::mutex g_blocksLock;
std::map<ULONG, void *> g_blocks;

} // namespace

APIRET GiveReplyBlock(size_t size, PID, void **ppb, ULONG *pulId)
{
    APIRET rc = DosAllocIdMem(ppb, static_cast<ULONG>(size), pulId);
    if (rc != NO_ERROR)
        return rc;
    {
        std::lock_guard lk(g_blocksLock);
        g_blocks[*pulId] = *ppb;
    }
    return NO_ERROR;
}

void DropReplyBlock(ULONG id)
{
    void *pb = nullptr;
    {
        std::lock_guard lk(g_blocksLock);
        if (auto it = g_blocks.find(id); it != g_blocks.end()) {
            pb = it->second;
            g_blocks.erase(it);
        }
    }
    if (pb)
        DosFreeMem(pb);
}

APIRET HandOverReplyBlock(void *pb, PID caller)
{
    return DosGiveSharedMem(pb, caller, 0);
}

} // namespace kqz::wfsv

using namespace kqz;
using namespace kqz::wfsv;

extern "C" {

ULONG Service_GetDllVersion(void)
{
    return WF_DLL_VERSION;
}

ULONG Service_CheckBroker(BRKVERSIONSTRUCT *p)
{
    return p && p->pszName && std::strcmp(p->pszName, SBM_BROKER_NAME) == 0 && p->ulVersion == BRK_VERSION ? 0u : 1u;
}

ULONG Service_Init(SRVINITSTRUCT *p)
{
    if (!p || p->cb != SRVINITSTRUCT_STRUCT)
        return WF_RC_FAILED;
    auto *inst = static_cast<INSTANCSTRUCT *>(std::calloc(1, sizeof(INSTANCSTRUCT)));
    if (!inst) {
        STORELOG(WF_RC_NO_MEMORY, 0, WF_LOG_ABRT, 0, "", "", "", "Service_Init", "malloc",
                 "Couldn't allocate INSTANCSTRUCT.");
        return WF_RC_NO_MEMORY;
    }
    if (p->pszService)
        std::memcpy(inst->szService, p->pszService, strnlen(p->pszService, WF_NAME_SIZE - 1));
    if (p->pszBroker)
        std::memcpy(inst->szBroker, p->pszBroker, strnlen(p->pszBroker, WF_NAME_SIZE - 1));
    p->pInstance = inst;
    STORELOG(0, 0, WF_LOG_STRT, 0, "", "", "", "Service_Init", "", "ZIVOV Service initialization complete.");
    return 0;
}

ULONG Service_Exit(EXITSTRUCT *p)
{
    STORELOG(0, 0, WF_LOG_STOP, 0, "", "", "", "Service_Exit", "", "ZIVOV Service terminating.");
    if (p && p->pInstance) {
        std::free(p->pInstance);
        p->pInstance = nullptr;
    }
    return 0;
}

PFNSERVICE Service_FindRoutine(const char *pszName)
{
    if (!pszName)
        return nullptr;
    for (const Service &s : kServices)
        if (std::strcmp(s.name, pszName) == 0)
            return s.routine;
    return nullptr;
}

ULONG GETQMUSERIDSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG)
{
    const char *user = pCall->pSession->logon.szUserID;
    size_t n = strnlen(user, LOGON_USERID_SIZE - 1);
    std::memcpy(pData, user, n);
    static_cast<char *>(pData)[n] = '\0';
    *pcbData = static_cast<ULONG>(n + 1);
    return 0;
}

ULONG FREESHAREDMEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "FREESHAREDMEMSRV");
    f.Misc("Entry");
    if (f.input() < 8) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    const ULONG id = GetLe32(f.in() + 4);
    void *pb = nullptr;
    {
        std::lock_guard lk(g_blocksLock);
        if (auto it = g_blocks.find(id); it != g_blocks.end()) {
            pb = it->second;
            g_blocks.erase(it);
        }
    }
    APIRET rc = pb ? DosFreeMem(pb) : ERROR_INVALID_BLOCK;
    if (rc != NO_ERROR) {
        f.Misc("Exit, DosFreeMem failure", static_cast<long>(rc));
        return rc;
    }
    f.Misc("Exit");
    return 0;
}

} // extern "C"
