// The index form pane: creation, the error window, opening an object (on a
// thread of its own), the window procedure and closing.
#include "ifdata.h"

#include "kqzauattr.h"
#include "kqzaucf.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzaustr.h"
#include "kqzauwin.h"
#include "kqzfmitem.h"
#include "kqzoar.h"
#include "kqzomdi.h"

#include "kqz/dos_proc.h"
#include "kqz/win_mle.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace kqz::ifm {

namespace {

constexpr const char *kSource = "KQZOIF\\IF_PANE";
constexpr ULONG kThreadStack = 65536;
constexpr USHORT kFrameId = 6;
constexpr ULONG kErrFrameRes = 7;
constexpr USHORT kCallerWord = 10800;
constexpr ULONG kAccelForm = 5;
constexpr USHORT kFirstFormCmd = 10000, kLastFormCmd = 10020;
constexpr USHORT kMenuEdit = 10000;
constexpr ULONG kHelpClassField = 52316, kHelpOtherField = 52317;
// Marks g_defaultView as not read yet, so a configured value of 0 (no default view) can be told
// apart and cached as well.
constexpr USHORT kNoViewYet = 0xFFFF;
constexpr int16_t kNoChange = FM_NONE;
constexpr SHORT kMinSize = 10;
constexpr ULONG kComboDropDown = 2;
constexpr size_t kPromptSize = FM_LIST_ENTRY_SIZE;

// The process-wide default view of items without index values (0xFFFF: not read).
std::atomic<USHORT> g_defaultView{kNoViewYet};

MRESULT Ret(LONG v)
{
    return MRFROMLONG(v);
}

DM_MSG_RETURN *DmReturn(LONG code)
{
    return AllocDmMsgReturn(code, nullptr);
}

// The host pane learns the outcome of an open through this posted message; the open request itself
// returns before the outcome is known.
void PostOpenResult(IfData *d, LONG code)
{
    WinPostMsg(d->low, WM_DM_OPENRESULT, MPFROMP(DmReturn(code)), MPFROMLONG(LOW_PANE_INDEX));
}

// Zeroes the counts together with the pointers, because loops such as the one in GetFormValues are
// bounded by the counts alone.
void FreeFieldLists(IfData *d)
{
    DA_FREE(d->cls.pAttrs);
    DA_FREE(d->cls.pFields);
    d->cls.pAttrs = nullptr;
    d->cls.pFields = nullptr;
    d->cls.sAttrCount = d->cls.sFieldCount = 0;
}

void FreeSavedLists(IfData *d)
{
    DA_FREE(d->savedAttrs);
    DA_FREE(d->savedFields);
    d->savedAttrs = nullptr;
    d->savedFields = nullptr;
    d->savedAttrCount = d->savedFieldCount = 0;
}

HWND FormFrame(IfData *d)
{
    return d->form ? WinQueryWindow(d->form, QW_PARENT) : 0;
}

// The view comes back in the low 16 bits of ulParam1: 0x0001002A gives 0x002A, view 42. The return
// value means something only when *ok is true, which needs both the call's result and rc.ulRC to
// be 0.
USHORT ViewOfClass(IfData *d, USHORT cls, bool *ok)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetIndexClassView(d->session, cls, nullptr, &rc);
    *ok = r == 0 && rc.ulRC == 0;
    return static_cast<USHORT>(rc.ulParam1 & 0xFFFF);
}

// ---- the open ----

void SendOpenFailure(IfData *d)
{
    PostOpenResult(d, DM_OPEN_FAILED);
}

// closeFlag is 0 when the open failed before the old field lists were replaced, and 1 once they
// were. With 1, CancelIndexFormOpen also closes the object before it reports the failure.
void OpenFailed(IfData *d, ULONG closeFlag)
{
    WinPostMsg(d->self, WM_IFM_ASYNCOPENFAILED, MPFROMLONG(closeFlag), MPVOID);
}

// Runs on the thread started by OpenIndexFormObject. It finds the item's class and view, then
// either refills the present fields or builds new ones, and ends by posting success or failure to
// the pane. The pane's thread finishes the work in CompleteIndexFormOpen or CancelIndexFormOpen
// and clears kOpening there.
void OpenThread(void *arg)
{
    IfData *d = static_cast<IfData *>(arg);
    d->state |= kOpening;
    USHORT cls = d->openClass;
    const USHORT fourth = d->cls.ausSysClass[3], third = d->cls.ausSysClass[2], second = d->cls.ausSysClass[1];
    // The caller may already know the class; 0 means it must be read from the item.
    if (cls == 0) {
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetItemInfo(d->session, d->item, 0, nullptr, &rc);
        if (r != 0 || !rc.ulParam1) {
            Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r), kStrClassRead);
            OpenFailed(d, 0);
            return;
        }
        // The class is copied out before the block is released, since the pointer leads into
        // library memory.
        cls = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
        FreeLib(d->session, rc.ulParam1);
    }
    // An item in the fourth system class is opened as one of the third. That is a change the user
    // has yet to save, so modified is set and ReqCloseIndex will answer "unsaved" even if no field
    // is touched.
    if (cls == fourth) {
        cls = third;
        d->classChanged = 1;
        d->modified = 1;
    }
    if (cls == second)
        d->noIndex = 1;
    bool ok = false;
    const USHORT view = ViewOfClass(d, cls, &ok);
    if (!ok) {
        Log(__LINE__, kMsgLibCall, 0, kStrClassRead);
        OpenFailed(d, 0);
        return;
    }
    // A view ID from an earlier open means a form may be reusable, but not if the right to change
    // the class now differs, because field 0 was set up from the old right. A failed privilege
    // read counts as a difference.
    if (d->cls.usViewID) {
        bool pok = false;
        const std::string priv = ViewPrivileges(d, view, &pok);
        if (!pok || LowCheckAccessControl(priv.c_str(), kPrivChangeClass) != d->mayChangeClass)
            d->rebuild = 1;
    }
    ULONG reused = 0;
    // The fields are reused only for the same view with rebuild clear. OpenIndexFormObject sets
    // rebuild when the update mode changes, so a form built for viewing is not reused for editing.
    if (d->cls.usViewID && d->cls.usViewID == view && !d->rebuild) {
        bool filled = false;
        // Field values and status words belong to the form shown on the pane's thread, so they are
        // changed there. OnPane returns after the work is done, which is why filled can be
        // captured by reference and tested next.
        OnPane(d, [&] {
            filled = d->noIndex && d->indexClass != second ? SetFormDefaultValues(d) : GetFormValues(d);
            for (SHORT i = 1; i < d->cls.sFieldCount; ++i)
                if (d->cls.pFields[i].pulStatus)
                    *d->cls.pFields[i].pulStatus &= ~FMS_ERROR;
        });
        if (!filled) {
            Log(__LINE__, kMsgStep);
            OpenFailed(d, 0);
            return;
        }
        reused = 1;
    } else {
        bool built = false;
        OnPane(d, [&] {
            // The saved lists must go before InitForm runs: it works out the update and
            // class-change rights afresh only when savedAttrs is null. The view must be set before
            // it too, as InitForm asks for the privileges of usViewID.
            FreeSavedLists(d);
            FreeFieldLists(d);
            d->cls.usViewID = view;
            d->indexClass = cls;
            // InitForm reads the field list, so it runs only after a successful build.
            built = FrmBuildFields(d->session, &d->cls, 0) == 1 && InitForm(d, 0);
        });
        if (!built) {
            Log(__LINE__, kMsgStep);
            OpenFailed(d, 1);
            return;
        }
    }
    // Tells the pane whether the old fields were kept; if so, CompleteIndexFormOpen skips the
    // session and value steps.
    WinPostMsg(d->self, WM_IFM_ASYNCOPENSUCCESS, MPFROMLONG(reused), MPVOID);
}

void CloseIndexFormObject(IfData *d, bool destroy, bool release);

void CancelIndexFormOpen(IfData *d, ULONG closeFlag)
{
    if (closeFlag)
        CloseIndexFormObject(d, false, true);
    SendOpenFailure(d);
}

// Second half of an open, on the pane's thread. Returns false when the form session or the values
// fail; the caller then cancels the open. Failing to set the caption is logged but does not fail
// the open.
bool CompleteIndexFormOpen(IfData *d, bool reused)
{
    if (!reused) {
        uint16_t r;
        // The first open creates the form window. Later ones rebuild the session in the existing
        // window, so d->form stays the same.
        if (!d->form) {
            HWND form = 0;
            r = EnableSession(d->formDef, nullptr, d->cls.pFields, &form, nullptr);
            if (r == 0)
                d->form = form;
        } else {
            r = RebuildSession(d->form, d->formDef, nullptr, d->cls.pFields, nullptr);
        }
        if (r != 0) {
            Log(__LINE__, kMsgForm, r);
            return false;
        }
        const bool filled =
            d->noIndex && d->indexClass != d->cls.ausSysClass[1] ? SetFormDefaultValues(d) : GetFormValues(d);
        if (!filled) {
            Log(__LINE__, kMsgStep);
            return false;
        }
    }
    SendData(d->form, kNoChange, kNoChange, nullptr);
    if (!SetIndexFormCaption(d))
        Log(__LINE__, kMsgStep);
    if (d->cls.pFields && d->cls.pFields[0].pulStatus)
        *d->cls.pFields[0].pulStatus &= ~FMS_MODIFIED;
    // Cleared only after the values were sent to the form. While busy is set, ProcessFormMgrMsg
    // ignores edit events, so filling the form is not taken for typing by the user.
    d->busy = 0;
    d->rebuild = 0;
    SaveOrigFolderKey(d);
    // storedClass is the class the item has on the server side of the open: the second system
    // class when the item came from there but the form shows another class, otherwise the form's
    // own class.
    const USHORT second = d->cls.ausSysClass[1];
    d->storedClass = d->noIndex && d->indexClass != second ? second : d->indexClass;
    d->prevClass = d->storedClass;
    d->prevView = d->cls.usViewID;
    // An item of the third system class is moved to the configured default view, if the user may
    // change classes. This happens before the result is posted, so the host sees the final form.
    if (d->storedClass == d->cls.ausSysClass[2] && d->mayChangeClass) {
        if (g_defaultView == kNoViewYet) {
            USHORT v = 0;
            // A failed read is cached as 0, so it is not tried again for later items in this
            // process.
            if (!ReadConfig(d->session, AUCF_GROUP_USER, kCnfDefaultView, 0, &v, sizeof v)) {
                v = 0;
            }
            g_defaultView = v;
        }
        const USHORT v = g_defaultView;
        // Nothing changes when no default is configured (0), when it equals the third system
        // class, or when the form already shows that view.
        if (v != 0 && v != d->cls.ausSysClass[2] && v != d->cls.usViewID) {
            ChangeDocClass(d, v);
            ChangeItemName(d, 0);
        }
    }
    PostOpenResult(d, DM_OPEN_OK);
    return true;
}

// Copies what the open needs out of the block and resets the change flags before the thread
// starts, because OpenThread reads these members at once. The attribute handle is kept as a
// pointer, not copied.
void OpenIndexFormObject(IfData *d, const DMOPENBLOCK *open, ULONG flags)
{
    const ULONG mode = flags & DM_OPEN_UPDATE ? 1 : 0;
    // A rebuild already pending is kept. Example: updateMode 0 and an update request give mode 1,
    // so rebuild becomes 1; equal modes leave it as it was.
    d->rebuild = mode != d->updateMode ? 1 : d->rebuild;
    d->hAttr = open ? reinterpret_cast<ITEM *>(open->hAttr) : nullptr;
    if (open)
        std::memcpy(d->item, open->uid, UID_LENGTH);
    d->modified = d->classChangedAtSave = d->viewChanged = d->classChanged = d->noIndex = 0;
    d->updateMode = mode;
    d->openClass = open ? open->usIndexClass : 0;
    // With no thread there is nobody to post the asynchronous failure, so the host is told
    // directly. kOpening was not set, as the thread itself sets it.
    if (PlixStartAsync(OpenThread, kThreadStack, d) < 0) {
        Log(__LINE__, kMsgNoThread);
        SendOpenFailure(d);
    }
}

// The order of the tests decides the answer: a pane with no object loaded (busy) may close, a
// running save or open comes next, then changes recorded in modified, and last the form's own
// count of modified fields.
MSG_RETURN *ReqCloseIndex(IfData *d)
{
    LONG code;
    if (d->busy)
        code = DM_CLOSE_MAY;
    else if (d->state & (kSaving | kOpening))
        code = DM_CLOSE_BUSY;
    else if (d->modified)
        code = DM_CLOSE_UNSAVED;
    else {
        const uint16_t q = d->form ? QueryModFlags(d->form, nullptr) : FM_NO_FIELD;
        code = q != FM_NO_FIELD && q > 0 ? DM_CLOSE_UNSAVED : DM_CLOSE_MAY;
    }
    return AllocMsgReturn(code);
}

// Destroying the pane sends WM_DESTROY, whose handler deletes d. The error window is therefore
// taken down first, and nothing may use d after this returns.
void DestroyIndexFormWin(IfData *d)
{
    if (d->errClient) {
        CloseIndexErrObject(d->errClient);
        WinDestroyWindow(WinQueryWindow(d->errClient, QW_PARENT));
        d->errClient = 0;
    }
    WinDestroyWindow(d->self);
}

// The first part runs once per opened object, guarded by busy. release also drops the stored key.
// destroy ends the form session and the windows, after which d no longer exists; without it the
// form is kept for the next open.
void CloseIndexFormObject(IfData *d, bool destroy, bool release)
{
    if (!d->busy) {
        d->busy = 1;
        if (d->form)
            ClearFields(d, 0);
        RemoveOptMenu(WinQueryWindow(d->low, QW_PARENT), kMenuEdit);
        StoreIndexFormSize(d);
        // When the pane is being destroyed, DestroyIndexFormWin closes the error window itself.
        if (!destroy)
            CloseIndexErrObject(d->errClient);
        ChangeSMS(d);
    }
    if (release) {
        DA_FREE(d->storedKey);
        d->storedKey = nullptr;
    }
    if (destroy) {
        d->hAttr = nullptr;
        d->modified = 0;
        ResetIndexForm(d);
        DestroyIndexFormWin(d);
    }
}

// ---- the error window ----

MRESULT IndexErrWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: MDIChildInit(hwnd, FALSE, nullptr); break;
    case WM_SIZE: {
        const HWND list = WinWindowFromID(hwnd, IF_ID_ERRLIST);
        // The list is made one border larger on each side so that its own border falls outside the
        // client area. With a border of 4 and a client of 300 by 100, it sits at (-4, -4) and
        // measures 308 by 108.
        const LONG b = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
        const LONG cx = SHORT1FROMMP(mp2), cy = SHORT2FROMMP(mp2);
        if (list)
            WinSetWindowPos(list, 0, -b, -b, cx + 2 * b, cy + 2 * b, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        return Ret(0);
    }
    case WM_ACTIVATE:
        MDIActivate(hwnd, SHORT1FROMMP(mp1), 0);
        // Posted rather than done here, so the focus moves to the list after the activation has
        // finished.
        if (SHORT1FROMMP(mp1))
            WinPostMsg(hwnd, WM_IFM_ERRFOCUS, MPVOID, MPVOID);
        return Ret(0);
    case WM_IFM_ERRFOCUS: WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, IF_ID_ERRLIST)); return Ret(0);
    case WM_PAINT: {
        RECTL r{};
        const HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(ps, &r, CLR_BACKGROUND);
        WinEndPaint(ps);
        return Ret(0);
    }
    // Closing hides and empties the window but keeps it for later errors. Returning here also
    // keeps the default procedure from posting WM_QUIT.
    case WM_CLOSE: CloseIndexErrObject(hwnd); return Ret(0);
    case WM_DESTROY: MDIDestroy(hwnd, nullptr); break;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND CreateIndexErrWin(IfData *d)
{
    const std::string title = LoadText(d, kStrErrTitle);
    if (title.empty()) {
        Log(__LINE__, kMsgConfig, kStrErrTitle);
        return 0;
    }
    // FCF_ICON and FCF_ACCELTABLE make the frame load both from the resource module under the ID
    // kErrFrameRes; creation depends on them being there. The frame is created without WS_VISIBLE
    // and appears when SizeErrWindow shows it.
    ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON | FCF_ACCELTABLE;
    HWND client = 0;
    const HWND frame =
        WinCreateStdWindow(d->low, 0, &fl, IF_CLASS_ERRORS, title.c_str(), 0, d->resources, kErrFrameRes, &client);
    if (!frame || !client) {
        Log(__LINE__, kMsgWindowCall);
        return 0;
    }
    // Created with no size; the WM_SIZE handler of the client gives it its place.
    const HWND list =
        WinCreateWindow(client, WC_MLE, "", MLS_READONLY | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL | MLS_IGNORETAB, 0, 0,
                        0, 0, client, HWND_TOP, IF_ID_ERRLIST, nullptr, nullptr);
    if (!list) {
        Log(__LINE__, kMsgWindowCall);
        WinDestroyWindow(frame);
        return 0;
    }
    return client;
}

// ---- the window procedure ----

MRESULT ProcessFormMgrMsg(IfData *d, MPARAM mp1)
{
    const USHORT event = SHORT1FROMMP(mp1);
    switch (event) {
    case EV_ACTIVATE:
        if (FormFrame(d) && WinIsWindowVisible(FormFrame(d)))
            AddAccelTable(FormFrame(d), kAccelForm);
        break;
    case EV_DEACTIVATE:
        if (FormFrame(d))
            DelAccelTable(FormFrame(d), kFirstFormCmd, kLastFormCmd);
        break;
    // Edits are ignored while no object is loaded and while a save is running.
    case EV_EDIT:
        if (!d->busy && !(d->state & kSaving))
            ModifyField(d, static_cast<ULONG>(reinterpret_cast<uintptr_t>(mp1)));
        break;
    case EV_CLOSE:
        if (!(d->state & kSaving))
            WinPostMsg(d->low, WM_DM_CLOSE, MPFROMLONG(LOW_PANE_INDEX), MPVOID);
        break;
    default: break;
    }
    return Ret(0);
}

// In update mode the cursor goes to the first empty index field. Field 0 is the class, so the
// search starts at 1: values "Invoice", "A", "", "" select field 2. If none is empty, or the form
// is for viewing, it goes to field 1, or to 0 when there is no other.
void SetFocusOne(IfData *d)
{
    SHORT field = -1;
    if (d->updateMode)
        for (SHORT i = 1; i < d->cls.sFieldCount; ++i)
            if (d->cls.pFields[i].pszValue && !d->cls.pFields[i].pszValue[0]) {
                field = i;
                break;
            }
    if (field < 0)
        field = d->cls.sFieldCount >= 2 ? 1 : 0;
    if (d->form)
        SendData(d->form, field, kNoChange, nullptr);
}

MRESULT ProcessUserMsg(IfData *d, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    // Runs a function handed over by OnPane. The sender waits for the reply, so the function
    // object is still alive.
    case WM_IF_RUN: (*static_cast<const std::function<void()> *>(PVOIDFROMMP(mp1)))(); return Ret(1);
    case WM_FM_NOTIFY: return ProcessFormMgrMsg(d, mp1);
    case WM_DM_OPENOBJECT:
        OpenIndexFormObject(d, static_cast<const DMOPENBLOCK *>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
        return Ret(1);
    // kOpening is cleared last on both outcomes. Cancelling passes destroy as false, so d still
    // exists at that point.
    case WM_IFM_ASYNCOPENSUCCESS:
        if (!CompleteIndexFormOpen(d, LONGFROMMP(mp1) != 0))
            CancelIndexFormOpen(d, 1);
        d->state &= static_cast<USHORT>(~kOpening);
        return Ret(0);
    case WM_IFM_ASYNCOPENFAILED:
        CancelIndexFormOpen(d, LONGFROMMP(mp1));
        d->state &= static_cast<USHORT>(~kOpening);
        return Ret(0);
    case WM_DM_SAVEOBJECT:
        if (!(d->state & kSaving))
            StartSave(d);
        return Ret(1);
    case WM_IFM_SAVEDONE: SaveDone(d); return Ret(0);
    case WM_DM_REQUESTCLOSEOBJECT: return static_cast<MRESULT>(ReqCloseIndex(d));
    case WM_DM_CLOSEOBJECT: {
        // With the destroy flag set, d is gone after this call; the reply is built without it.
        CloseIndexFormObject(d, SHORT1FROMMP(mp1) != 0, SHORT1FROMMP(mp2) != 0);
        return static_cast<MRESULT>(AllocMsgReturn(0));
    }
    case WM_DM_QUERYFORMWINDOW: return MRFROMLONG(d->form);
    case WM_DM_QUERYSOURCE: return WinSendMsg(d->low, msg, mp1, mp2);
    case WM_DM_QUERYUSEREXIT: {
        auto **record = static_cast<UXITEMSTRUCT **>(PVOIDFROMMP(mp1));
        if (!record)
            return Ret(0);
        ULONG error = 0;
        // On success the record passes to the sender. On failure, whatever was built so far is
        // freed and the sender's pointer is cleared.
        if (BuildUserExitStruct(d, record, &error) && SetUserExitFields(d, true, true, record))
            return Ret(1);
        DA_FREE(*record);
        *record = nullptr;
        return Ret(0);
    }
    case WM_IFM_SETFOCUSONE: SetFocusOne(d); return Ret(0);
    case WM_IFM_QUERYVIEW: return Ret(d->cls.usViewID);
    case WM_IFM_QUERYCLASS: return Ret(d->indexClass);
    case WM_IFM_NEWFOLDERWIN:
        ProcNewFolderCreate(d, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return Ret(0);
    case WM_IFM_NEWFOLDEROPEN:
        ProcNewFolderOpen(d, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return Ret(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Messages that arrive before IFCreateIndexFormWin stores the data pointer, or after WM_DESTROY
// clears it, get default handling.
MRESULT IndexFormWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    IfData *d = DataOf(hwnd);
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_CLOSE: WinPostMsg(d->low, WM_DM_CLOSE, MPFROMLONG(LOW_PANE_INDEX), MPVOID); return Ret(0);
    case WM_COMMAND: ProcIndexFormCmd(d, msg, mp1, mp2); return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_INITMENU:
        ProcessInitMenu(d, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_HELP: {
        const HWND help = WinQueryHelpInstance(WinQueryWindow(FormFrame(d), QW_PARENT));
        char cls[16] = {};
        const HWND focus = WinQueryFocus(HWND_DESKTOP);
        // The parent of the focus window is checked because the focus of a combo box lies in its
        // entry field. "#2" is the name Presentation Manager gives its combo box class, the kind
        // of field used for the class.
        WinQueryClassName(WinQueryWindow(focus, QW_PARENT), sizeof cls, cls);
        const ULONG panel = std::strcmp(cls, "#2") == 0 ? kHelpClassField : kHelpOtherField;
        if (help)
            WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
        return Ret(0);
    }
    // The form session ends before the memory it refers to is freed. The window pointer is cleared
    // before d is deleted, so a late message finds null in DataOf instead of a freed block.
    case WM_DESTROY: {
        ResetIndexForm(d);
        DA_FREE(d->prompts);
        DA_FREE(d->cls.pClassTable);
        DA_FREE(d->storedKey);
        WinSetWindowPtr(hwnd, 0, nullptr);
        delete d;
        return Ret(0);
    }
    default: break;
    }
    if (msg > WM_USER)
        return ProcessUserMsg(d, hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

// ---- shared helpers ----

IfData *DataOf(HWND pane)
{
    return static_cast<IfData *>(WinQueryWindowPtr(pane, 0));
}

void Log(unsigned line, ULONG msg, ULONG rc, USHORT text)
{
    DALogError(kSource, static_cast<uint16_t>(line), msg, rc, text ? text : DA_TEXT_NO_INSERTS, nullptr);
}

// Accepts 0, so callers can pass ulParam1 on without checking whether the call delivered a block.
void FreeLib(SIMSESSION *h, uintptr_t block)
{
    if (!block)
        return;
    RCSTRUCT rc{};
    ZarUdiFree(h, reinterpret_cast<void *>(block), &rc);
}

// Runs fn directly when already on the pane's thread, or when the owner cannot be found; otherwise
// sends it to the pane. WinSendMsg returns after fn has run, so fn may capture the caller's locals
// by reference.
void OnPane(IfData *d, const std::function<void()> &fn)
{
    TID owner = 0;
    if (!WinQueryWindowProcess(d->self, nullptr, &owner) || owner == DosQueryTid())
        fn();
    else
        WinSendMsg(d->self, WM_IF_RUN, MPFROMP(&fn), MPVOID);
}

std::string LoadText(IfData *d, USHORT id)
{
    char buf[DA_MESSAGE_SIZE] = {};
    if (WinLoadString(0, d->resources, id, sizeof buf, buf) <= 0)
        return {};
    return buf;
}

FRMATTRENTRY *AttrOf(IfData *d, USHORT attrId)
{
    for (SHORT i = 0; d->cls.pAttrs && i < d->cls.sAttrCount; ++i)
        if (d->cls.pAttrs[i].usAttrId == attrId)
            return &d->cls.pAttrs[i];
    return nullptr;
}

// Position 0 is the class field, so an attribute counts as shown only from 1 up. An unknown
// attribute gives -1 in *pos.
bool FieldOfAttr(IfData *d, USHORT attrId, SHORT *pos)
{
    const FRMATTRENTRY *a = AttrOf(d, attrId);
    *pos = a ? a->sFieldPos : -1;
    return *pos > 0;
}

const char *FieldValue(IfData *d, SHORT pos)
{
    if (pos < 0 || pos >= d->cls.sFieldCount || !d->cls.pFields[pos].pszValue)
        return "";
    return d->cls.pFields[pos].pszValue;
}

const DOCCLASSENTRY *CurrentEntry(IfData *d)
{
    for (SHORT i = 0; i < d->cls.sClassCount; ++i)
        if (d->cls.pClassTable[i].usViewID == d->cls.usViewID)
            return &d->cls.pClassTable[i];
    return nullptr;
}

std::string ClassText(IfData *d)
{
    const DOCCLASSENTRY *e = CurrentEntry(d);
    if (!e)
        return {};
    char text[FRM_TEXT_SIZE];
    ConcatNameMne(text, e->szViewName, e->szMnemonic);
    return text;
}

// The pane gets a help instance of its own while the message box is up. The previous one is
// remembered first and associated again afterwards, or help in the pane would stay detached.
USHORT ShowOwnHelp(IfData *d, bool error, USHORT title, ULONG msg, ULONG style, USHORT help, const char *insert,
                   const char *insert2)
{
    const HWND before = WinQueryHelpInstance(d->self);
    CreateHelpInstance(d->self, 0);
    const USHORT r = error ? MsgDisplayError(d->self, title, nullptr, static_cast<uint16_t>(msg),
                                             static_cast<uint16_t>(style), help, insert, insert2, nullptr)
                           : MsgDisplayMessage(d->self, title, nullptr, msg, style, help, insert, insert2, nullptr);
    DestroyHelpInstance(d->self, 0);
    if (before)
        WinAssociateHelpInstance(before, d->self);
    return r;
}

HWND ErrList(HWND errClient)
{
    return errClient ? WinWindowFromID(errClient, IF_ID_ERRLIST) : 0;
}

void CloseIndexErrObject(HWND errClient)
{
    if (!errClient)
        return;
    const HWND frame = WinQueryWindow(errClient, QW_PARENT);
    // A visible frame is brought back from minimized or maximized before it is hidden, so the next
    // SizeErrWindow starts from a normal frame. The window menu entry is removed only here,
    // matching the one SizeErrWindow adds.
    if (WinIsWindowVisible(frame)) {
        SWP now{};
        if (WinQueryWindowPos(frame, &now) && (now.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)))
            WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE | SWP_ACTIVATE);
        WinShowWindow(frame, FALSE);
        MDIRemFromWindowMenu(errClient, 0);
        WinPostMsg(WinQueryWindow(frame, QW_PARENT), WM_DM_SETFOCUS, MPVOID, MPFROMLONG(1));
    }
    WinSetWindowText(ErrList(errClient), "");
}

// Fits the frame to the text, limits it to the parent and centres it. With 5 lines of height 16, a
// widest line of 300, a border of 4 and a title bar of 20, bar is 32, cy is 80+16+20+32 = 148 and
// cx is 300+16+32 = 348. In a parent of 1000 by 600 the frame lands at (326, 226); in one 320
// wide, cx becomes 320 and x 0.
void SizeErrWindow(HWND errClient, LONG lines, LONG widest)
{
    const HWND frame = WinQueryWindow(errClient, QW_PARENT);
    const HWND parent = WinQueryWindow(frame, QW_PARENT);
    const LONG sb = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    const LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    // The list's scroll bars take about a line's height each way.
    const LONG bar = 2 * QueryCharacterHeight();
    LONG cy = lines * QueryCharacterHeight() + 4 * sb + title + bar;
    LONG cx = widest + 4 * sb + bar;
    SWP ps{};
    WinQueryWindowPos(parent, &ps);
    if (ps.cx > 0 && cx > ps.cx)
        cx = ps.cx;
    if (ps.cy > 0 && cy > ps.cy)
        cy = ps.cy;
    const LONG x = std::max<LONG>(0, (ps.cx - cx) / 2), y = std::max<LONG>(0, (ps.cy - cy) / 2);
    WinSetWindowPos(frame, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE);
    MDIAddToWindowMenu(errClient, 0);
}

bool ReadConfig(SIMSESSION *h, USHORT group, USHORT item, USHORT key, void *buf, LONG len, USHORT *rcOut)
{
    RCSTRUCT rc{};
    const USHORT r = AuCnfGetVal(h, group, item, key ? &key : nullptr, nullptr, buf, len, &rc);
    if (rcOut)
        *rcOut = r;
    return r == 0;
}

// Copies the privilege string before its block is freed, reading at most LOW_PRIVSTRING_SIZE - 1
// characters in case no terminator is found. An empty string is reported as not ok.
std::string ViewPrivileges(IfData *d, USHORT view, bool *ok)
{
    RCSTRUCT rc{};
    const LONG r = Qx3QueryClassPriv(d->session, FM_CLASSTYPE_VIEW, view, nullptr, &rc);
    std::string out;
    if (r == 0 && rc.ulParam1)
        out.assign(reinterpret_cast<const char *>(rc.ulParam1),
                   strnlen(reinterpret_cast<const char *>(rc.ulParam1), LOW_PRIVSTRING_SIZE - 1));
    FreeLib(d->session, rc.ulParam1);
    if (ok)
        *ok = r == 0 && !out.empty();
    return out;
}

bool InitForm(IfData *d, SHORT initial)
{
    FMFORMSTRUCT &f = d->formDef;
    f = FMFORMSTRUCT{};
    f.hab = d->hab;
    f.idFrame = kFrameId;
    f.hmodResources = d->resources;
    f.hwndOwner = d->self;
    f.hwndParent = d->low;
    f.sFieldCount = d->cls.sFieldCount;
    f.x = static_cast<int16_t>(d->pos.x);
    f.y = static_cast<int16_t>(d->pos.y);
    f.cx = static_cast<int16_t>(d->pos.cx ? d->pos.cx : kMinSize);
    f.cy = static_cast<int16_t>(d->pos.cy ? d->pos.cy : kMinSize);
    f.sInitialField = initial;
    f.sDefaultButton = 0;
    f.sHelpButton = kNoChange;
    f.sCancelButton = kNoChange;
    // The rights are worked out only when no saved lists exist; otherwise those already in d are
    // kept.
    if (!d->savedAttrs) {
        if (!d->updateMode) {
            d->mayChangeClass = 0;
        } else {
            const ULONG flags = LowQueryDisableFlag(d->low);
            // 0x40 forces viewing, 0x20 allows updates but fixes the class. 0x40 is tested first,
            // so 0x60 means viewing. As updateMode drops to 0 here, the next update request
            // differs from it and forces a rebuild.
            if (flags & 0x40) {
                d->mayChangeClass = 0;
                d->updateMode = 0;
            } else if (flags & 0x20) {
                d->mayChangeClass = 0;
                d->updateMode = 1;
            } else {
                bool ok = false;
                const std::string priv = ViewPrivileges(d, d->cls.usViewID, &ok);
                if (!ok)
                    return false;
                d->mayChangeClass = LowCheckAccessControl(priv.c_str(), kPrivChangeClass) == 1 ? 1 : 0;
                d->updateMode = 1;
            }
        }
    }
    if (d->cls.sFieldCount < 1 || !d->cls.pFields)
        return false;
    FMFIELDSTRUCT &c = d->cls.pFields[0];
    c.usFlags = static_cast<uint16_t>(c.usFlags | FMF_NOTIFY);
    c.pfnExtraAudit = nullptr;
    // Frees the list of the previous form. The new one must live as long as the form uses it,
    // since pListEntries points into it.
    DA_FREE(d->prompts);
    d->prompts = nullptr;
    if (!d->mayChangeClass) {
        c.usFlags = static_cast<uint16_t>(c.usFlags | FMF_READONLY);
        c.ulComboStyle = 0;
        c.sListCount = 0;
        c.pListEntries = nullptr;
    } else {
        if (d->cls.sClassCount <= 0)
            return false;
        d->prompts = static_cast<char *>(DA_ALLOC(static_cast<uint32_t>(d->cls.sClassCount * kPromptSize)));
        if (!d->prompts)
            return false;
        USHORT lastClass = 0, lastView = 0;
        bool asked = false;
        for (SHORT i = 0; i < d->cls.sClassCount; ++i) {
            const DOCCLASSENTRY &e = d->cls.pClassTable[i];
            if (!e.fPriv155)
                continue;
            // Neighbouring entries of one class share a single library call: classes 7, 7, 9 cost
            // two calls. asked covers the first entry, whose class could equal the initial 0.
            if (!asked || e.usClassID != lastClass) {
                bool ok = false;
                lastView = ViewOfClass(d, e.usClassID, &ok);
                if (!ok)
                    lastView = 0;
                lastClass = e.usClassID;
                asked = true;
            }
            // Only the index view of a class gets a text. Slot i belongs to table entry i, and
            // skipped entries keep their slot, so list positions and table indexes agree.
            if (e.usViewID == lastView)
                ConcatNameMne(d->prompts + i * kPromptSize, e.szViewName, e.szMnemonic);
        }
        c.usFlags = static_cast<uint16_t>(c.usFlags & ~FMF_READONLY);
        c.ulComboStyle = kComboDropDown;
        c.sListCount = d->cls.sClassCount;
        c.pListEntries = d->prompts;
    }
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_VIEW, d->cls.usViewID, nullptr, &rc);
    const auto *ci = r == 0 ? reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1) : nullptr;
    if (!ci)
        Log(__LINE__, kMsgStep, static_cast<ULONG>(r));
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        if (a.sFieldPos <= 0 || a.sFieldPos >= d->cls.sFieldCount)
            continue;
        FMFIELDSTRUCT &fd = d->cls.pFields[a.sFieldPos];
        uint16_t flags = static_cast<uint16_t>(fd.usFlags | FMF_NOTIFY | FMF_AUDIT);
        // Both flags are cleared and derived again, so nothing from an earlier mode or class
        // remains. Read-only then follows from view mode or from an attribute access of 2, even in
        // update mode.
        flags = static_cast<uint16_t>(flags & ~(FMF_READONLY | FMF_REQUIRED));
        if (!d->updateMode)
            flags |= FMF_READONLY;
        for (USHORT k = 0; ci && ci->pClassAttrStruct && k < ci->usNbrAttrIds; ++k)
            if (ci->pClassAttrStruct[k].usAttrId == a.usAttrId && ci->pClassAttrStruct[k].fAttrAccess == 2)
                flags |= FMF_READONLY;
        if (a.fFlags)
            flags |= FMF_REQUIRED;
        fd.usFlags = flags;
        fd.pfnAudit = nullptr;
        fd.pfnExtraAudit = nullptr;
        fd.ulComboStyle = 0;
    }
    // ci points into this block, so it is released after the last field has been checked.
    FreeLib(d->session, rc.ulParam1);
    return true;
}

bool GetFormValues(IfData *d)
{
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        if (a.sFieldPos < 0 || a.sFieldPos >= d->cls.sFieldCount)
            continue;
        FMFIELDSTRUCT &f = d->cls.pFields[a.sFieldPos];
        if (!f.pszValue)
            continue;
        f.pszValue[0] = 0;
        // The size passed includes the terminator: a text limit of 20 gives 21. An attribute
        // missing from the item's class is no error and leaves the field empty, as it was blanked
        // just before.
        const uint16_t r = ReadAttr(d->session, d->hAttr, a.usAttrId, a.usAttrType, f.pszValue,
                                    static_cast<uint16_t>(f.sTextLimit + 1), nullptr);
        if (r != 0 && r != kRcAttrNotInClass) {
            Log(__LINE__, kMsgValue, r);
            return false;
        }
        if (f.sType == FMT_DECIMAL)
            PlixStripLeadingZeros(f.pszValue);
        else
            PlixStripBlanks(f.pszValue);
    }
    // The class text is written last, from the table entry matching usViewID, and replaces
    // anything an attribute put into field 0.
    if (d->cls.pFields && d->cls.pFields[0].pszValue)
        StrCopy(d->cls.pFields[0].pszValue, ClassText(d).c_str(),
                static_cast<uint16_t>(d->cls.pFields[0].sTextLimit + 1));
    return true;
}

// The size is stored while the form window still exists, and the field lists are freed after the
// session that used them has ended. Both pointers and counts are reset, so WM_DESTROY can call
// this again after CloseIndexFormObject did.
void ResetIndexForm(IfData *d)
{
    if (d->form) {
        StoreIndexFormSize(d);
        if (DisableSession(d->form, nullptr) != 0)
            Log(__LINE__, kMsgForm);
        d->form = 0;
    }
    FreeFieldLists(d);
    DA_FREE(d->storedKey);
    d->storedKey = nullptr;
}

} // namespace kqz::ifm

using namespace kqz::ifm;

KQZ_BEGIN_C

HWND IFCreateIndexFormWin(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID, void *)
{
    const HAB hab = WinInitialize(0);
    HMODULE res = 0;
    if (GetResourceDLLHandle(&res) != 0)
        return 0;
    if (!WinRegisterClass(hab, IF_CLASS_PANE, IndexFormWinProc, 0, sizeof(void *))) {
        Log(__LINE__, kMsgRegister, 0, kStrRegister);
        return 0;
    }
    auto owned = std::make_unique<IfData>();
    IfData *d = owned.get();
    if (!WinRegisterClass(hab, IF_CLASS_ERRORS, IndexErrWinProc, CS_SIZEREDRAW, sizeof(void *))) {
        Log(__LINE__, kMsgRegister, 0, kStrRegister);
        return 0;
    }
    const HWND pane =
        WinCreateWindow(hwndLow, IF_CLASS_PANE, "", 0, 0, 0, 0, 0, hwndLow, HWND_BOTTOM, 0, nullptr, nullptr);
    if (!pane) {
        Log(__LINE__, kMsgRegister, 0, kStrRegister);
        return 0;
    }
    // Until this succeeds, owned still holds the data, and destroying the pane frees nothing of
    // it. From here on the WM_DESTROY handler deletes it, so owned must let go.
    if (!WinSetWindowPtr(pane, 0, d)) {
        Log(__LINE__, kMsgWindowCall);
        WinDestroyWindow(pane);
        return 0;
    }
    owned.release();
    d->self = pane;
    d->low = hwndLow;
    d->hab = hab;
    d->resources = res;
    // A new pane counts as having no object, which lets it close freely until an open completes.
    d->busy = 1;
    d->pos = swp;
    d->session = hSession;
    ClearUid(d->newFolder);
    ClearUid(d->item);
    d->cls.usCallerWord = kCallerWord;
    // The caller's pointer is kept here and in pszOwnerData besides the copy in userId, so the
    // caller's string must outlive the pane.
    d->userIdAddr = pszUserID;
    d->cls.pszOwnerData = pszUserID;
    StrCopy(d->userId, pszUserID ? pszUserID : "", sizeof d->userId);
    if (FrmInitDocClasses(hSession, &d->cls, 0) != 1) {
        Log(__LINE__, kMsgCreate, 0, kStrRegister);
        // Destroying the pane also frees d through WM_DESTROY.
        WinDestroyWindow(pane);
        return 0;
    }
    d->errClient = CreateIndexErrWin(d);
    if (!d->errClient) {
        Log(__LINE__, kMsgCreate, 0, kStrRegister);
        DestroyIndexFormWin(d);
        return 0;
    }
    return pane;
}

KQZ_END_C
