// The General page of the settings notebook, and the status query that
// fills its status field on the worker thread with the utility's recent
// runs, read back from the library.
#include "suprog.h"

#include "kqzsacore.h"

#include "kqzlcord.h"
#include "kqzlcpart.h"

#include "kqz/win.h"

#include <cstring>
#include <memory>
#include <new>

namespace kqz::su {
namespace {

constexpr const char *kSource = "SUWPGEN";
constexpr ULONG kStatusField = 1001, kUserId = 1002, kNodeName = 1003, kRefresh = 1004;
constexpr uint16_t kUsageQuery = 28;
constexpr int32_t kSmallInt = 500, kVarchar = 448;
constexpr ULONG kResponseWaitMs = 300000;
constexpr uint16_t kWorkBufferBytes = 200;
constexpr size_t kMessageBytes = 200;

struct GeneralPage {
    SuObject *obj = nullptr;
    StatusWord *status = nullptr;
};

bool Closing(const StatusWord *sw)
{
    return !sw || (sw->bits & kStatusClosing) || g.closing.load();
}

void Reload(HWND h, GeneralPage *gp)
{
    if (!gp->status || (gp->status->bits & kStatusClosing))
        return;
    gp->status->bits |= kStatusQuery;
    ++g.queries;
    if (!g.utilObj || !WinPostMsg(g.utilObj, kMsgQueryStatus, MPFROMP(gp->obj), MPFROMHWND(h))) {
        gp->status->bits &= ~kStatusQuery;
        --g.queries;
    } else {
        WinEnableWindow(WinWindowFromID(h, kStatusField), FALSE);
        WinEnableWindow(WinWindowFromID(h, kRefresh), FALSE);
    }
    const std::string owner = gp->obj && gp->obj->pSettings ? gp->obj->pSettings->owner : "";
    const OwnerParts parts = SplitOwner(owner);
    SUSetDlgItemText(h, kNodeName, parts.node);
    SUSetDlgItemText(h, kUserId, parts.user);
}

} // namespace

StatusWord *SUStatusWordOf(HWND field)
{
    return field ? static_cast<StatusWord *>(WinQueryWindowPtr(field, QWL_USER)) : nullptr;
}

MRESULT SUGeneralPageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *gp = static_cast<GeneralPage *>(WinQueryWindowPtr(h, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        gp = new (std::nothrow) GeneralPage{static_cast<SuObject *>(PVOIDFROMMP(mp2)), new (std::nothrow) StatusWord};
        WinSetWindowPtr(h, QWL_USER, gp);
        if (gp && gp->status)
            WinSetWindowPtr(WinWindowFromID(h, kStatusField), QWL_USER, gp->status);
        WinPostMsg(h, kMsgReload, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    case kMsgReload:
        if (gp)
            Reload(h, gp);
        return MRFROMLONG(0);
    case kMsgStatusDone:
        if (LONGFROMMP(mp1) != static_cast<LONG>(kMsgMark) || !gp)
            return MRFROMLONG(0);
        if (gp->status && (gp->status->bits & kStatusClosing)) {
            WinPostMsg(WinQueryWindow(h, QW_OWNER), WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        } else {
            WinEnableWindow(WinWindowFromID(h, kStatusField), TRUE);
            WinEnableWindow(WinWindowFromID(h, kRefresh), TRUE);
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (static_cast<LONG>(LONGFROMMP(mp2)) == SUNotebookMark()) {
            const HWND frame = WinQueryWindow(h, QW_OWNER);
            const bool query = gp && gp->status && (gp->status->bits & kStatusQuery);
            if (gp && gp->status)
                gp->status->bits |= kStatusClosing;
            if (query)
                WinShowWindow(frame, FALSE);
            if (SHORT1FROMMP(mp1) == DID_OK)
                return MRFROMLONG(1);
            if (!query)
                WinPostMsg(frame, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
            return MRFROMLONG(query ? 1 : 0);
        }
        switch (SHORT1FROMMP(mp1)) {
        case kRefresh:
            if (gp)
                Reload(h, gp);
            break;
        case DID_OK: SUPageEnter(h); break;
        default: break;
        }
        return MRFROMLONG(0);
    case WM_DESTROY:
        WinSetWindowPtr(WinWindowFromID(h, kStatusField), QWL_USER, nullptr);
        WinSetWindowPtr(h, QWL_USER, nullptr);
        if (gp) {
            delete gp->status;
            delete gp;
        }
        break;
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

LONG SUQueryStatus(HWND field, uint16_t usageCode, const std::string &server, uint32_t rowLimit)
{
    StatusWord *sw = SUStatusWordOf(field);
    LONG result = 0;
    LSTELEMHANDLE *response = nullptr;
    auto *lib = static_cast<PLIBSESSION>(g.libSession);
    if (sw && !Closing(sw) && lib) {
        sw->bits |= kStatusQuery;
        const LONG length = SignedResult(WinSendMsg(field, MLM_QUERYTEXTLENGTH, MPVOID, MPVOID));
        WinSendMsg(field, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(length));
        ATTRVALUELIST v[2]{};
        v[0].lAttrType = kSmallInt;
        v[0].sLength = 2;
        v[0].value.sValue = static_cast<int16_t>(usageCode);
        v[1].lAttrType = kVarchar;
        v[1].sLength = -1;
        v[1].value.pszValue = server.c_str();
        uint16_t rc = 0;
        ULONG request = 0;
        uint16_t cols = 0, rowLength = 0, rows = 0;
        const void *pCols = nullptr, *pRows = nullptr;
        int32_t libCode = 0, sqlCode = 0;
        char work[kWorkBufferBytes] = {};
        if (!Closing(sw)) {
            rc = LibStatQuery(lib, kUsageQuery, rowLimit, 0, 0, 2, v);
            if (rc == 0)
                rc = LibEndTransaction(lib, 0);
            if (rc == 0)
                rc = LibEndRequest(lib, 0, 0, 0, 0, 1, 0, 0, &request);
            if (rc == 0)
                rc = LibGetResponse(lib, request, kResponseWaitMs, &response);
            if (rc == 0)
                rc = LibGetQueryReplyInfo(response, 1, &libCode, &sqlCode, sizeof work, work, &cols, &pCols, &rowLength,
                                          &rows, &pRows);
            if (rc != 0) {
                SUShowMessage(field, rc, kSource, __LINE__);
                result = rc;
            }
        }
        if (rc == 0 && !Closing(sw) && pRows) {
            const std::vector<StatusRow> decoded = DecodeStatusRows(pRows, size_t{rows} * rowLength, rows, rowLength);
            for (auto it = decoded.rbegin(); it != decoded.rend() && !Closing(sw); ++it) {
                std::string text = sa::MessageText(it->message, it->inserts);
                if (text.size() > kMessageBytes - 1)
                    text.resize(kMessageBytes - 1);
                if (text.empty() || text.back() != '\n')
                    text += '\n';
                if (it->message == kRunOpens) {
                    WinSendMsg(field, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
                    WinSendMsg(field, MLM_INSERT, MPFROMP("\n"), MPVOID);
                    WinSendMsg(field, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
                    if (Closing(sw))
                        break;
                }
                if (!WinSendMsg(field, MLM_INSERT, MPFROMP(text.c_str()), MPVOID)) {
                    result = -1;
                    break;
                }
            }
        }
    }
    if (response && lib)
        (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, response);
    if (sw && !Closing(sw))
        WinSendMsg(field, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(0));
    if (sw)
        sw->bits &= ~kStatusQuery;
    --g.queries;
    return result;
}

} // namespace kqz::su
