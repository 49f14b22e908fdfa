// The real services behind the module's outside calls: the library, the
// user's settings, the privilege string, the image services (found by name,
// as every client module finds them) and the print-thread side.
#include "pmprivate.h"

#include "kqzaucf.h"
#include "kqzautrace.h"
#include "kqzfmsettings.h"
#include "kqzfmtoc.h"
#include "kqzoar.h"
#include "kqzolg.h"

#include "kqz/alarm.h"
#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_prt.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "simentry.h"

#include <cstdlib>
#include <cstring>

namespace kqz::pm {

namespace {

// Each outside call gets a fresh block: zeroed, so nothing from an earlier call can be read as its
// result, and with ulStruct set to the structure's identifier.
RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

using kqz::imaging::EntryOf;

constexpr ULONG kRcNoService = 6506;

// Returns 0 with both handles filled, or a code. If a step fails after the copy was made, the copy
// is deleted and *copy set to 0, so the caller then has nothing to give back.
ULONG CopyOpenItem(ULONG ws, ULONG page, ULONG *copy, ULONG *copyPage)
{
    // Looked up on the first call and kept, even when the lookup fails. All four entries are
    // required before copying, so a copy that turns out useless can also be deleted.
    static const auto copyObj = EntryOf<PFNSIMWSCOPYOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSCOPYOBJ);
    static const auto queryObj = EntryOf<PFNSIMWSQUERYOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSQUERYOBJ);
    static const auto findObj = EntryOf<PFNSIMWSFINDOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSFINDOBJ);
    static const auto deleteObj = EntryOf<PFNSIMWSDELETEOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSDELETEOBJ);
    if (!copyObj || !queryObj || !findObj || !deleteObj)
        return kRcNoService;
    RCSTRUCT rc = Rc();
    if (const ULONG r = copyObj(ws, SIMWS_COPY_DEEP, SIMWS_WHERE_ALONE, 0, 0, copy, &rc); r != 0) {
        Log(__LINE__, kMsgCallFailed, r, "SimWsCopyObj");
        return r;
    }
    // The page's place in the viewer's document names the same page in the copy.
    SIMWSPOSITION pos{SIMWS_POSITION_SIZE, page, 0};
    rc = Rc();
    ULONG r = queryObj(ws, 1, SIMWS_Q_POSITION, &pos, &rc);
    if (r != 0) {
        // A set of documents: the page's place among all its pages, in order.
        ULONG found = 0;
        // The index counts from 0 and the walk ends at the first failing lookup. If the page was
        // not met by then, r still holds the query's code and the copy is dropped.
        for (ULONG at = 0; findObj(1, SIMWS_FIND_PAGE, ws, at, ws, &found, &(rc = Rc())) == 0; ++at)
            if (found == page) {
                // Positions count from 1, indexes from 0: a page met at index 1 gets position 2,
                // and the lookup in the copy goes back to index 1.
                pos.ulPosition = at + 1;
                r = 0;
                break;
            }
    }
    // Position 0 names no page, and taking 1 from it would wrap to the largest ULONG.
    if (r == 0 && pos.ulPosition == 0)
        r = kRcNoService;
    if (r == 0) {
        rc = Rc();
        r = findObj(1, SIMWS_FIND_PAGE, *copy, pos.ulPosition - 1, *copy, copyPage, &rc);
    }
    if (r != 0) {
        Log(__LINE__, kMsgCallFailed, r, "SimWsQueryObj");
        rc = Rc();
        // The delete's own result is not looked at: r keeps the code of the step that failed,
        // which is what the caller gets.
        deleteObj(*copy, SIMWS_DEL_OBJECT, &rc);
        *copy = 0;
    }
    return r;
}

} // namespace

Ports RealPorts()
{
    Ports p;
    p.itemType = [](SIMSESSION *s, const char *uid, LONG *type) -> ULONG {
        // The id is copied by length, so the caller's bytes need no terminator. The last byte of
        // the buffer stays zero and ends the string.
        char id[PM_UID_SIZE] = {};
        std::memcpy(id, uid, PM_UID_SIZE - 1);
        RCSTRUCT rc = Rc();
        ZarUdiGetItemType(s, id, nullptr, &rc);
        if (rc.ulRC != 0)
            return rc.ulRC;
        *type = static_cast<LONG>(rc.ulParam1);
        return 0;
    };
    p.privileges = [](char *priv) { return GetPrivString(priv) != 0 && priv[0] != '\0'; };
    p.granted = [](const char *priv, USHORT code) {
        RCSTRUCT rc = Rc();
        // Two conditions: the query itself must succeed and its answer must be 1. A failed query
        // therefore counts as not granted.
        return Qx3QueryPrivBuffer(priv, code, &rc) == 0 && rc.usParam == 1;
    };
    p.codePage = [] { return static_cast<ULONG>(aulCpList[0]); };
    p.cfgGet = [](SIMSESSION *s, USHORT item, const USHORT *key, void *buf, LONG len, ULONG *got) -> USHORT {
        RCSTRUCT rc = Rc();
        const USHORT r = AuCnfGetVal(s, AUCF_GROUP_USER, item, key, nullptr, buf, len, &rc);
        *got = r == 0 ? static_cast<ULONG>(rc.ulParam1) : 0;
        return r;
    };
    p.cfgPut = [](SIMSESSION *s, USHORT item, const USHORT *key, const void *buf, LONG len) -> USHORT {
        RCSTRUCT rc = Rc();
        return AuCnfPutVal(s, AUCF_GROUP_USER, item, key, nullptr, buf, len, &rc);
    };
    p.queryProfiles = [](ULONG *count, void **list) -> ULONG {
        static const auto query = EntryOf<PFNSIMPRTQUERYPOP>(SIM_PRT_MODULE, SIM_ENTRY_PRTQUERYPOP);
        if (!query)
            return kRcNoService;
        RCSTRUCT rc = Rc();
        return query(count, list, 0, &rc);
    };
    p.freeMem = [](void *block) {
        static const auto freeMem = EntryOf<PFNSIMOPSFREEMEM>(SIM_ENV_MODULE, SIM_ENTRY_FREEMEM);
        if (freeMem && block) {
            RCSTRUCT rc = Rc();
            freeMem(block, &rc);
        }
    };
    p.adjustProfile = [](const char *name, char **answered) -> ULONG {
        static const auto adjust = EntryOf<PFNSIMPRTADJUSTPOP>(SIM_PRT_MODULE, SIM_ENTRY_PRTADJUSTPOP);
        if (!adjust)
            return kRcNoService;
        RCSTRUCT rc = Rc();
        return adjust(name, answered, 0, &rc);
    };
    p.copyOpenItem = CopyOpenItem;
    p.deleteWorkingSet = [](ULONG ws) {
        static const auto deleteObj = EntryOf<PFNSIMWSDELETEOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSDELETEOBJ);
        // A request without a working set passes 0 and nothing is called. A failed delete is only
        // logged, since the caller gets no code.
        if (deleteObj && ws) {
            RCSTRUCT rc = Rc();
            if (const ULONG r = deleteObj(ws, SIMWS_DEL_OBJECT, &rc); r != 0)
                Log(__LINE__, kMsgCallFailed, r, "SimWsDeleteObj");
        }
    };
    p.resources = [](HMODULE *h) { return GetResourceDLLHandle(h); };
    p.startPrintThread = [](PMDATA *pm) { return StartPrintThread(pm); };
    p.createProgressWindow = [](PMDATA *pm) { return CreateProgressWindow(pm); };
    p.allocate = [](size_t) { return true; };
    p.alarm = [] { WinAlarm(HWND_DESKTOP, WA_ERROR); };
    p.dialogShown = [](HWND) {};
    return p;
}

Ports &P()
{
    // Built on the first call and handed out by reference, so a test can assign a whole table or
    // replace a single entry.
    static Ports p = RealPorts();
    return p;
}

} // namespace kqz::pm
