// The real services behind the fax client's outside calls: the library
// session, the decomposition and snapshots of the text library, the image
// services (found by name, as every client module finds them), and the send
// records of the spool's dialog.
#include "faprivate.h"

#include "kqzapi.h"
#include "kqzfmsettings.h"
#include "kqzoar.h"

#include "kqz/dos_proc.h"
#include "kqz/faxrec.h"
#include "kqz/sim_ops.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "simentry.h"

#include <cstring>

namespace kqz::fa {

namespace {

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

using kqz::imaging::EntryOf;

constexpr ULONG kRcNoService = 6506;

ULONG StoreWorkingSet(ULONG ws, std::string *bytes)
{
    static const auto store = EntryOf<PFNSIMWSSTOREOBJ>(SIM_WS_MODULE, SIM_ENTRY_WSSTOREOBJ);
    static const auto freeMem = EntryOf<PFNSIMOPSFREEMEM>(SIM_ENV_MODULE, SIM_ENTRY_FREEMEM);
    if (!store || !freeMem)
        return kRcNoService;
    // Stored into memory and written by the fax client through the descriptor that made
    // the file: the image services make files only where none stands.
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 0, SIMWS_PART_MAX, nullptr};
    RCSTRUCT rc = Rc();
    if (const ULONG r = store(ws, kFaxStoreFormat, SIMWS_STORE_PAGES, SIMWS_STORE_MEMORY, &mem, 0, &rc); r != 0)
        return r;
    ULONG r = 0;
    try {
        bytes->assign(static_cast<const char *>(mem.pData), mem.ulLength);
    } catch (const std::bad_alloc &) {
        r = FAX_RC_NO_MEMORY;
    }
    rc = Rc();
    freeMem(mem.pData, &rc);
    return r;
}

ULONG SessionUser(SIMSESSION *h, UserInfo *user)
{
    RCSTRUCT rc = Rc();
    const LONG r = Qx3GetLibSessionInfo(h, nullptr, &rc);
    auto *info = reinterpret_cast<LIBSESSIONINFOSTRUCT *>(rc.ulParam1);
    if (r != 0 || !info) {
        if (info) {
            RCSTRUCT frc = Rc();
            ZarUdiFree(h, info, &frc);
        }
        return r != 0 ? static_cast<ULONG>(r) : kRcNoService;
    }
    user->userId = info->szUserIDSession;
    user->library = info->szDBName;
    user->application = info->szApplicationName;
    RCSTRUCT frc = Rc();
    ZarUdiFree(h, info, &frc);
    return 0;
}

} // namespace

std::vector<uint8_t> ItemRecords(const FADATA &fa, const UserInfo &user)
{
    std::vector<uint8_t> block;
    size_t i = 0;
    for (const OUTPUTITEM *p = fa.pItemList; p; p = p->pNext, ++i) {
        fax::SendRecord rec;
        rec.kind = fax::kKindItem;
        rec.name = i < fa.itemNames.size() ? fa.itemNames[i] : std::string();
        // The password field stays zero: no password leaves the user's logon.
        rec.user.userId = user.userId;
        rec.user.library = user.library;
        rec.user.application = user.application;
        rec.user.itemId = p->szItemID;
        if (!fax::EncodeRecord(rec, block))
            return {};
    }
    return block;
}

std::vector<uint8_t> FileRecord(const std::string &file)
{
    std::vector<uint8_t> block;
    fax::SendRecord rec;
    rec.kind = fax::kKindFile;
    rec.name = file;
    if (!fax::EncodeRecord(rec, block))
        return {};
    return block;
}

Ports RealPorts()
{
    Ports p;
    p.decompose = [](SIMSESSION *s, const char *ids, USHORT count, OUTPUTITEM **list, USHORT *listCount) {
        // Folders give their documents and are not kept; the fax side's privilege test
        // leaves out every document the user may not fax.
        return DecomposeList(s, nullptr, ids, count, list, listCount, 0, 1, PMTEXT_FOR_FAX);
    };
    p.itemName = [](SIMSESSION *s, const char *id, std::string *name) -> USHORT {
        ASCIISNAPSHOT *snap = nullptr;
        USHORT r = GetAsciiSnapshotClosed(s, nullptr, id, 0, &snap, PMTEXT_FOR_FAX);
        if (r == 0 && snap && snap->pszItemName)
            name->assign(snap->pszItemName);
        else if (r == 0)
            r = static_cast<USHORT>(kRcNoService);
        FreeAsciiSnapshot(s, nullptr, &snap);
        return r;
    };
    p.userInfo = SessionUser;
    p.storeWorkingSet = StoreWorkingSet;
    p.resources = [](HMODULE *h) { return GetResourceDLLHandle(h); };
    p.notify = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { WinPostMsg(hwnd, msg, mp1, mp2); };
    p.allocate = [](size_t) { return true; };
    return p;
}

Ports &P()
{
    static Ports p = RealPorts();
    return p;
}

} // namespace kqz::fa
