// What the privilege-set notebook and the privilege-bits dialog share: the
// asynchronous calls, their errors and the name of a copy; and the choice of
// the window a listed object opens in.
#include "saacl.h"
#include "sadefs.h"
#include "sadlg.h"
#include "saprivs.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

namespace kqz::sa {
namespace {

// Runs the library's asynchronous privilege-set calls on behalf of a window. SAStartPrivCall puts
// the caller's set into a heap reply block and starts the call; when the completion message
// arrives, the window gives that block to SAEndPrivCall, which frees the library's buffer, the
// block and, if asked, the set. A call that cannot start shows its error and frees everything
// itself, so a window expects a reply only after true. SAOpenSettings stands apart from this and
// picks a window from a record's type.
constexpr ULONG kStyleError = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;
constexpr ULONG kMsgWindowError = 8515, kMsgApiCode = 8517, kMsgNoReply = 8503, kMsgNoMemory = 8012;
constexpr ULONG kRcExists = 8403, kRcNoRoom = 8125;

} // namespace

void SAPrivSetError(HWND owner, ULONG code, ULONG value)
{
    switch (code) {
    case kPrivErrWindow:
        SAMessageBox(owner, kStyleError, kMsgWindowError, kMsgWindowError, {std::to_string(value)});
        break;
    case kPrivErrApi: SAMessageBox(owner, kStyleError, kMsgApiCode, kMsgApiCode, {std::to_string(value)}); break;
    case kPrivErrNoReply: SAMessageBox(owner, kStyleError, kMsgNoReply, kMsgNoReply, {}); break;
    case kPrivErrNoMemory: SAMessageBox(owner, kStyleError, kMsgNoMemory, kMsgNoMemory, {}); break;
    // Codes without a case are message numbers already: 8538 shows message 8538, and value is
    // dropped.
    default: SAMessageBox(owner, kStyleError, code, code, {}); break;
    }
}

void SAPrivCreateFailed(HWND owner, ULONG rc)
{
    // An rc of 8403 ends in the default case and shows message 8403; an rc of 9000 shows message
    // 8517 with "9000" as its insert.
    if (rc == kRcExists || rc == kRcNoRoom)
        SAPrivSetError(owner, rc, 0);
    else
        SAPrivSetError(owner, kPrivErrApi, rc);
}

bool SAStartPrivCall(HWND win, ULONG msg, PrivCall call, PRIVILEGESTRUCT *set, const char *name)
{
    // On the heap because the reply outlives this function and comes back with the completion.
    auto *rc = new (std::nothrow) RCSTRUCT{};
    if (!rc) {
        delete set;
        SAPrivSetError(win, kPrivErrNoMemory, 0);
        return false;
    }
    rc->ulStruct = RCSTRUCT_STRUCT;
    rc->pApplData = set;
    ASYNCCTLSTRUCT async = SAAsyncToWindow(win, msg);
    char nameBuf[FM_PRIVNAME_SIZE] = {};
    // Only kDelete uses the buffer. A longer name is cut to FM_PRIVNAME_SIZE - 1 characters, and a
    // null name leaves it empty.
    if (name)
        std::snprintf(nameBuf, sizeof nameBuf, "%s", name);
    LONG r = 0;
    switch (call) {
    case PrivCall::kList: r = Qx3ListPrivSet(g.session, nullptr, &async, rc); break;
    case PrivCall::kCreate: r = Qx3CreatePrivSet(g.session, set, &async, rc); break;
    case PrivCall::kModify: r = Qx3ModifyPrivSet(g.session, set, FM_MODPRIV_BOTH, &async, rc); break;
    case PrivCall::kDelete: r = Qx3DeletePrivSet(g.session, nameBuf, &async, rc); break;
    }
    // A refused call is taken to bring no completion, so set and reply are freed here. After true,
    // neither may be touched until the reply comes.
    if (SAAsyncRefused(r)) {
        SAPrivSetError(win, kPrivErrApi, static_cast<ULONG>(r));
        delete set;
        delete rc;
        return false;
    }
    return true;
}

PRIVILEGESTRUCT *SANewPrivSet(HWND win)
{
    auto *set = new (std::nothrow) PRIVILEGESTRUCT{};
    if (!set) {
        SAPrivSetError(win, kPrivErrNoMemory, 0);
        return nullptr;
    }
    set->ulStruct = PRIVILEGESTRUCT_STRUCT;
    return set;
}

bool SACreatePrivSet(HWND win, ULONG msg, PRIVILEGESTRUCT *set)
{
    // The exit gets szPrivilege itself, so it has to run before the set is sent. With no exit
    // installed the string goes out unchanged.
    if (g.exits.changeApplPriv)
        g.exits.changeApplPriv(g.session, g.user.c_str(), WinQueryWindow(win, QW_OWNER), win, 0, set->szPrivilege);
    return SAStartPrivCall(win, msg, PrivCall::kCreate, set, nullptr);
}

void SAEndPrivCall(RCSTRUCT *rc, bool freeSet)
{
    if (!rc)
        return;
    // pApplData may be null: Completed clears it once the notebook has taken over a copied set.
    if (freeSet)
        delete static_cast<PRIVILEGESTRUCT *>(rc->pApplData);
    // The library's buffer goes first, while rc still holds its address. Without usParam it is
    // left alone, even when ulParam1 is set.
    if (rc->ulParam1 && rc->usParam) {
        RCSTRUCT freed{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc->ulParam1), &freed);
    }
    delete rc;
}

void SAFreePrivReply(RCSTRUCT *rc)
{
    SAEndPrivCall(rc, true);
}

void SAPrivSetWindowClosed(SaCnrRecord *rec, HWND win)
{
    WinSetWindowPtr(WinWindowFromID(win, kPrivRecordHolder), QWL_USER, nullptr);
    if (!rec)
        return;
    rec->openMode = 0;
    SASettingsClosed(rec, rec->owningCnr);
}

bool SAAskNameText(HWND owner, char name[FM_PRIVNAME_SIZE], char text[FM_PRIVDESC_SIZE])
{
    NameRequest req{FM_PRIVNAME_SIZE, nullptr, name, FM_PRIVDESC_SIZE, text};
    // Any result but 1 counts as cancelled, a dialog that could not be loaded included.
    if (WinDlgBox(HWND_DESKTOP, owner, SANameTextDlgProc, g.res, kDlgNameAndText, &req) != 1)
        return false;
    std::snprintf(name, FM_PRIVNAME_SIZE, "%s", SAPrivSetName(name, FM_PRIVNAME_SIZE - 1).c_str());
    return true;
}

std::string SAPrivSetName(const std::string &typed, size_t max)
{
    // The cut comes before the trim, so leading blanks count towards max: " abc" with a max of 3
    // becomes "AB".
    std::string n = StripBlanks(typed.substr(0, std::min(typed.size(), max)));
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return n;
}

LONG SAOpenSettings(SaCnrRecord *rec, HWND client)
{
    if (rec && (rec->type == kTypeUser || rec->type == kTypeNewUser))
        return SAOpenUserDialog(rec, client);
    if (rec && rec->type == kTypeAccessLists)
        return SAOpenAccessLists(rec, client);
    if (rec && (rec->type == kTypeGroup || rec->type == kTypeNewGroup))
        return SAOpenGroupDialog(rec, client);
    if (rec && rec->type == kTypePrivSets)
        return rec->openMode == kOpenBitsMode ? SAOpenPrivBits(rec, client) : SAOpenPrivSetNotebook(rec, client);
    if (rec &&
        (rec->type == kTypeContentClass || rec->type == kTypeSystemContentClass || rec->type == kTypeNewContentClass))
        return SAOpenContentClass(rec, client);
    // Types not tested above go through the table of SATypeSettings; a null record or a type
    // without an entry gives 0.
    if (rec)
        if (const TypeSettings open = SATypeSettings(rec->type))
            return open(rec, client);
    return 0;
}

} // namespace kqz::sa
