/*
 * The move-button control (see kqzmvbtn.h).
 *
 * The control is a window of its own with a system push button over its whole
 * face: the push button takes the clicks, the focus and the default state, the
 * control keeps the instance and decides whether a move makes sense. It learns
 * of the lists' changes through a subclass of each list box that announces
 * inserts, deletes and selections (and the keys and clicks that may change the
 * selection) to every move button of the dialog before the list handles them.
 */
#include "kqzmvbtn.h"

#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzoar.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Creation makes the inner push button and posts MVM_SETUP, which finds the two lists and
// subclasses them. From then on the lists' changes reach the button as posted messages, on which
// it reads counts and selections again and DecideState enables or disables it. A press comes back
// as WM_COMMAND, and Pressed moves the lines and sends the owner WM_ITEMMOVED for each. The state
// of a button lives in its window word, while the replaced window procedures are kept in two
// process-wide maps under one mutex.
constexpr const char *kSource = "movebtn.cpp";
constexpr ULONG kMsgWindowFailed = 6500;
constexpr ULONG kMsgNoMemory = 5001;
constexpr size_t kLineText = 64; // a moved line's text with its end

// Made in Create, owned by the window through its window word and deleted at WM_DESTROY. The list
// handles stay 0 until Setup has run. The selections and counts are a snapshot for DecideState;
// Pressed asks the lists again.
struct Instance {
    USHORT idSource = 0;
    HWND source = 0;
    USHORT idTarget = 0;
    HWND target = 0;
    SHORT sourceSel = LIT_NONE;
    SHORT targetSel = LIT_NONE;
    HWND child = 0;
    SHORT sourceCount = 0;
    SHORT targetCount = 0;
    ULONG handle = 0;
    USHORT action = 0;
    USHORT position = 0;
    bool multiple = false;
};

// Null until Create has succeeded and again after WM_DESTROY, so the message handlers test it
// before use.
Instance *Of(HWND hwnd)
{
    return static_cast<Instance *>(WinQueryWindowPtr(hwnd, 0));
}

void LogFailure(uint16_t line, ULONG msg, const char *call)
{
    DALogError(kSource, line, msg, 0, DA_TEXT_CALL_FAILED, call, "");
}

// The procedures the subclassed windows had before, by window. Lists are
// subclassed once, however many buttons of their dialog use them.
std::mutex g_procsMutex;
std::map<HWND, PFNWP> g_listProcs;
std::map<HWND, PFNWP> g_childProcs;

// Copies the pointer out and lets go of the lock before the caller runs the procedure. That
// procedure may send messages that lead back here, and a std::mutex cannot be taken twice by one
// thread.
PFNWP ProcOf(std::map<HWND, PFNWP> &procs, HWND hwnd)
{
    std::lock_guard lock(g_procsMutex);
    auto it = procs.find(hwnd);
    return it == procs.end() ? WinDefWindowProc : it->second;
}

bool IsMoveButton(HWND hwnd)
{
    char cls[32] = "";
    WinQueryClassName(hwnd, sizeof cls, cls);
    return std::strcmp(cls, WC_MOVEBUTTON) == 0;
}

// Posts msg (mp1 the list box) to every move button among the dialog's children.
void Announce(HWND dialog, ULONG msg, HWND list)
{
    HENUM e = WinBeginEnumWindows(dialog);
    for (HWND h = WinGetNextWindow(e); h; h = WinGetNextWindow(e))
        if (IsMoveButton(h))
            WinPostMsg(h, msg, MPFROMHWND(list), MPVOID);
    WinEndEnumWindows(e);
}

// Announcing before the list acts works because the announcement is posted: the buttons handle it
// after this call has returned, when the list already has its new count and selection.
MRESULT BroadcastLbMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Fetched before the switch, since WM_DESTROY removes the entry and the last message must
    // still reach the list's own procedure.
    PFNWP own = ProcOf(g_listProcs, hwnd);
    const HWND dialog = WinQueryWindow(hwnd, QW_PARENT);
    switch (msg) {
    case WM_CHAR: {
        const USHORT flags = SHORT1FROMMP(mp1), vkey = SHORT2FROMMP(mp2);
        // The list never sees Enter. The key going down becomes an LN_ENTER notice to the dialog,
        // and its release is swallowed so that one stroke gives one notice.
        if ((flags & KC_VIRTUALKEY) && (vkey == VK_NEWLINE || vkey == VK_ENTER)) {
            if (!(flags & KC_KEYUP))
                WinPostMsg(dialog, WM_CONTROL, MPFROM2SHORT(WinQueryWindowUShort(hwnd, QWS_ID), LN_ENTER),
                           MPFROMHWND(hwnd));
            return MRFROMLONG(TRUE);
        }
        Announce(dialog, MVM_SELECTION, hwnd);
        break;
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
    case LM_SELECTITEM: Announce(dialog, MVM_SELECTION, hwnd); break;
    case LM_INSERTITEM: Announce(dialog, MVM_LINEINSERTED, hwnd); break;
    case LM_DELETEITEM: Announce(dialog, MVM_LINEDELETED, hwnd); break;
    case WM_DESTROY: {
        // Without this, a later window that gets the same handle would count as already
        // subclassed.
        std::lock_guard lock(g_procsMutex);
        g_listProcs.erase(hwnd);
        break;
    }
    default: break;
    }
    return own(hwnd, msg, mp1, mp2);
}

void SubclassList(HWND list)
{
    if (!list)
        return;
    std::lock_guard lock(g_procsMutex);
    // Subclassing a list twice would store BroadcastLbMsg as its own predecessor, and every
    // message would then call itself without end.
    if (g_listProcs.count(list))
        return;
    if (PFNWP old = WinSubclassWindow(list, BroadcastLbMsg))
        g_listProcs[list] = old;
}

// The push button inside: taking the focus makes its control the default button.
MRESULT ChildProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP own = ProcOf(g_childProcs, hwnd);
    if (msg == WM_SETFOCUS) {
        const HWND control = WinQueryWindow(hwnd, QW_PARENT);
        const HWND dialog = WinQueryWindow(control, QW_PARENT);
        // A nonzero mp2 means the focus arrives. The id is the outer control's, because that
        // window, not the inner button, is the dialog's child.
        if (LONGFROMMP(mp2))
            MvSetDefaultButton(dialog, WinQueryWindowUShort(control, QWS_ID));
        else
            WinSendMsg(hwnd, BM_SETDEFAULT, MPFROMLONG(FALSE), MPVOID);
    } else if (msg == WM_DESTROY) {
        std::lock_guard lock(g_procsMutex);
        g_childProcs.erase(hwnd);
    }
    return own(hwnd, msg, mp1, mp2);
}

// Both windows change together: the inner one takes the clicks, the outer one is what the dialog
// sees.
void Enable(HWND hwnd, const Instance &in, bool on)
{
    WinEnableWindow(in.child, on);
    WinEnableWindow(hwnd, on);
}

// Whether the move would make sense now, from the two lists' selections and counts.
void DecideState(HWND hwnd, Instance &in)
{
    if (in.source == in.target) {
        if (in.position == MV_AFTER)
            Enable(hwnd, in, in.sourceSel != LIT_NONE && in.sourceSel < in.sourceCount - 1);
        else if (in.position == MV_BEFORE)
            Enable(hwnd, in, in.sourceSel != LIT_NONE && in.sourceSel > 0);
        return;
    }
    if (in.sourceSel == LIT_NONE) {
        Enable(hwnd, in, false);
        return;
    }
    const bool sorted = in.position == MV_SORTASCENDING || in.position == MV_SORTDESCENDING;
    // An unsorted target needs a selected line to place the new one by, unless it is empty. Sorted
    // positions find their own place, and a remove does not use the target at all.
    Enable(hwnd, in, in.targetSel != LIT_NONE || in.targetCount == 0 || sorted || in.action == MV_REMOVE);
}

// A missing list counts as one without a selection, so callers need no test of their own. The cast
// to SHORT restores the sign, which the comparisons with LIT_NONE rely on.
SHORT FirstSelection(HWND list)
{
    return list ? static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)))
                : static_cast<SHORT>(LIT_NONE);
}

SHORT Count(HWND list)
{
    return list ? static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID))) : 0;
}

// Runs from a posted message, so that list boxes created after the button in the same dialog exist
// by now.
void Setup(HWND hwnd, Instance &in)
{
    const HWND dialog = WinQueryWindow(hwnd, QW_PARENT);
    in.source = WinWindowFromID(dialog, in.idSource);
    in.target = WinWindowFromID(dialog, in.idTarget);
    in.sourceCount = Count(in.source);
    in.targetCount = Count(in.target);
    in.multiple = in.source && (WinQueryWindowULong(in.source, QWL_STYLE) & LS_MULTIPLESEL);
    SubclassList(in.source);
    if (in.target != in.source)
        SubclassList(in.target);
    in.sourceSel = FirstSelection(in.source);
    in.targetSel = FirstSelection(in.target);
    // Sent to itself so that the usual path decides the first state. A list that was not found is
    // ignored there.
    WinSendMsg(hwnd, MVM_SELECTION, MPFROMHWND(in.source), MPVOID);
    WinSendMsg(hwnd, MVM_SELECTION, MPFROMHWND(in.target), MPVOID);
}

// Where a line goes in the target: the list box's own insert codes for sorted
// positions, else an index from the target's selection now.
SHORT TargetIndex(const Instance &in)
{
    // Asked anew for each line, because every insert selects the line it added and so shifts the
    // next position.
    const SHORT sel = FirstSelection(in.target);
    switch (in.position) {
    case MV_BEFORE: return static_cast<SHORT>(sel - 1);
    case MV_AFTER: return static_cast<SHORT>(sel + 1);
    case MV_AT: return sel;
    case MV_SORTASCENDING: return LIT_SORTASCENDING;
    case MV_SORTDESCENDING: return LIT_SORTDESCENDING;
    default: return LIT_END;
    }
}

// Moves one line; its new index in the target, or -1 after a remove or a failed insert.
SHORT MoveButtonItem(HWND owner, HWND source, HWND target, SHORT line, USHORT action, SHORT at)
{
    char text[kLineText] = "";
    ULONG handle = 0;
    const bool inserts = action == MV_COPY || action == MV_MOVE;
    // Text and handle must be read before the delete below, which takes them out of the source.
    if (inserts) {
        // Read whole, then cut on a character boundary: the list box cuts bytes.
        const auto length =
            static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(source, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(line), MPVOID)));
        // One byte more than the length, for the end: a text of 70 bytes is read into 71 and then
        // cut to at most 63 and its end.
        std::string whole(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
        WinSendMsg(source, LM_QUERYITEMTEXT, MPFROM2SHORT(line, whole.size()), MPFROMP(whole.data()));
        StrCopy(text, whole.c_str(), sizeof text);
        handle = LONGFROMMR(WinSendMsg(source, LM_QUERYITEMHANDLE, MPFROMSHORT(line), MPVOID));
    }
    if (action == MV_REMOVE || action == MV_MOVE)
        WinSendMsg(source, LM_DELETEITEM, MPFROMSHORT(line), MPVOID);
    if (!inserts || !target)
        return -1;
    const auto index =
        static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(target, LM_INSERTITEM, MPFROMSHORT(at), MPFROMP(text))));
    // Lack of memory is shown to the user, any other failed insert is only logged; both answer -1.
    if (index == LIT_MEMERROR) {
        MsgDisplayError(owner, 0, nullptr, static_cast<uint16_t>(kMsgNoMemory), 0, static_cast<uint16_t>(kMsgNoMemory),
                        nullptr);
        return -1;
    }
    if (index < 0) {
        LogFailure(__LINE__, kMsgWindowFailed, "LM_INSERTITEM");
        return -1;
    }
    // The handle ties the line to its owner's data, so it has to travel with the text.
    WinSendMsg(target, LM_SETITEMHANDLE, MPFROMSHORT(index), MPFROMLONG(handle));
    // Selecting the new line lets repeated presses carry the same line on. In a single-selection
    // target with MV_AFTER, it also makes several lines follow each other in their old order.
    WinSendMsg(target, LM_SELECTITEM, MPFROMSHORT(index), MPFROMLONG(TRUE));
    return index;
}

// The push button was pressed: every selected line of a multiple-selection source
// in turn, else the one selected line. Lines a move puts back into the source are
// never walked again: at most as many moves as lines were selected.
void Pressed(HWND hwnd, Instance &in)
{
    if (!in.source)
        return;
    const HWND owner = WinQueryWindow(hwnd, QW_OWNER);
    int left = 1;
    if (in.multiple) {
        left = 0;
        // LM_QUERYSELECTION given a line answers the next selected one after it, so this walk
        // counts the selected lines.
        for (SHORT i = FirstSelection(in.source); i != LIT_NONE;
             i = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(in.source, LM_QUERYSELECTION, MPFROMSHORT(i), MPVOID))))
            ++left;
    }
    const bool leaves = in.action == MV_REMOVE || in.action == MV_MOVE;
    for (SHORT line = FirstSelection(in.source); line != LIT_NONE && left > 0; --left) {
        const SHORT at = TargetIndex(in);
        const SHORT to = MoveButtonItem(owner, in.source, in.target, line, in.action, at);
        // Sent, not posted, so the owner has dealt with this line before the next one is taken.
        // The line number is the one from before the delete, and a failed insert is reported too,
        // with -1.
        WinSendMsg(owner, WM_ITEMMOVED, MPFROM2SHORT(in.idSource, line), MPFROM2SHORT(in.idTarget, to));
        if (!in.multiple)
            break;
        // After a delete the later lines have moved up, so the search starts from the top again; a
        // copy leaves the source in place and goes on behind the current line.
        line =
            leaves
                ? FirstSelection(in.source)
                : static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(in.source, LM_QUERYSELECTION, MPFROMSHORT(line), MPVOID)));
    }
    // Returning the focus also makes this the default button again, through ChildProc.
    WinSetFocus(HWND_DESKTOP, in.child);
}

MRESULT Create(HWND hwnd, const MOVEBTNCDATA *data)
{
    HMODULE res = 0;
    // TRUE as the answer to WM_CREATE stops the window's creation. The pointer is tested before
    // cb, and cb before the fields, so that data shorter than the structure is not read.
    if (GetResourceDLLHandle(&res) != NO_ERROR || !data || data->cb < sizeof(MOVEBTNCDATA)) {
        LogFailure(__LINE__, kMsgWindowFailed, "MoveButtonCreate");
        return MRFROMLONG(TRUE);
    }
    auto in = std::make_unique<Instance>();
    in->action = data->usAction;
    in->position = data->usPosition;
    in->idSource = data->idSource;
    in->idTarget = data->idTarget;
    WinPostMsg(hwnd, MVM_SETUP, MPVOID, MPVOID);
    char text[128] = "";
    WinQueryWindowText(hwnd, sizeof text, text);
    SWP swp{};
    WinQueryWindowPos(hwnd, &swp);
    const ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    // The inner button is owned by the control, so its WM_COMMAND arrives here, and it takes over
    // the default style of the template.
    in->child = WinCreateWindow(hwnd, WC_BUTTON, text, WS_VISIBLE | BS_PUSHBUTTON | (style & BS_DEFAULT), 0, 0, swp.cx,
                                swp.cy, hwnd, HWND_TOP, WinQueryWindowUShort(hwnd, QWS_ID), nullptr, nullptr);
    if (!in->child) {
        LogFailure(__LINE__, kMsgWindowFailed, "WinCreateWindow");
        return MRFROMLONG(TRUE);
    }
    // Disabled until Setup knows the lists; a press before that would have no source.
    Enable(hwnd, *in, false);
    {
        std::lock_guard lock(g_procsMutex);
        if (PFNWP old = WinSubclassWindow(in->child, ChildProc))
            g_childProcs[in->child] = old;
    }
    // From here the window owns the instance. Until this point the unique_ptr frees it on a failed
    // return.
    WinSetWindowPtr(hwnd, 0, in.release());
    return MRFROMLONG(FALSE);
}

} // namespace

MRESULT MoveButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Handled ahead of the lookup, since there is no instance yet.
    if (msg == WM_CREATE)
        return Create(hwnd, static_cast<const MOVEBTNCDATA *>(PVOIDFROMMP(mp1)));
    Instance *in = Of(hwnd);
    switch (msg) {
    case MVM_SETUP:
        if (in)
            Setup(hwnd, *in);
        return MPVOID;
    case MVM_LINEINSERTED:
    case MVM_LINEDELETED:
    case MVM_SELECTION: {
        const HWND list = HWNDFROMMP(mp1);
        // Announcements go to all move buttons of the dialog, so each drops those about lists it
        // does not use.
        if (!in || !list || (list != in->source && list != in->target))
            return MPVOID;
        // A selection message cannot change the number of lines, but an insert or delete can shift
        // the selection; so counts are read only for those two and selections every time.
        if (msg != MVM_SELECTION) {
            if (list == in->source)
                in->sourceCount = Count(list);
            if (list == in->target)
                in->targetCount = Count(list);
        }
        // Two separate tests, because source and target may be the same list and then both fields
        // need the new value.
        if (list == in->source)
            in->sourceSel = FirstSelection(list);
        if (list == in->target)
            in->targetSel = FirstSelection(list);
        DecideState(hwnd, *in);
        return MPVOID;
    }
    case WM_COMMAND:
        if (in)
            Pressed(hwnd, *in);
        return MPVOID;
    // Passed to the inner button, so that a dialog asking for or changing the default state can
    // treat the control as an ordinary push button.
    case BM_SETDEFAULT:
    case WM_QUERYDLGCODE:
        if (in && in->child)
            return WinSendMsg(in->child, msg, mp1, mp2);
        break;
    case WM_CHAR:
        if (in && in->child && (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE)
            return WinSendMsg(in->child, msg, mp1, mp2);
        break;
    case WM_SETFOCUS:
        // Posted because the focus should not be moved on while the change that brought it here is
        // still under way.
        if (LONGFROMMP(mp2))
            WinPostMsg(hwnd, MVM_TAKEFOCUS, MPVOID, MPVOID);
        return MPVOID;
    case MVM_TAKEFOCUS:
        if (in && in->child)
            WinSetFocus(HWND_DESKTOP, in->child);
        return MPVOID;
    case WM_ENABLE: WinInvalidateRect(hwnd, nullptr, TRUE); return MPVOID;
    case SM_SETHANDLE:
        if (in)
            in->handle = LONGFROMMP(mp1);
        WinInvalidateRect(hwnd, nullptr, TRUE);
        return MRFROMLONG(TRUE);
    case WM_DESTROY:
        // Clearing the window word after the delete makes any later message find null instead of
        // freed memory.
        delete in;
        WinSetWindowPtr(hwnd, 0, nullptr);
        return MPVOID;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

BOOL RegisterMoveButtonClass(HAB hab, ULONG *pulError)
{
    // The result of the first try is kept for the process: after a failure each later call logs
    // and answers FALSE without trying again.
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [hab] {
        // The extra window bytes hold the Instance pointer that Create stores at offset 0.
        registered = WinRegisterClass(hab, WC_MOVEBUTTON, MoveButtonWndProc, CS_SIZEREDRAW, sizeof(void *));
    });
    if (!registered) {
        LogFailure(__LINE__, kMsgWindowFailed, "WinRegisterClass");
        if (pulError)
            *pulError = kMsgWindowFailed;
        return FALSE;
    }
    return TRUE;
}

void MvSetDefaultButton(HWND hwndDlg, USHORT id)
{
    const HWND wanted = WinWindowFromID(hwndDlg, id);
    HENUM e = WinBeginEnumWindows(hwndDlg);
    for (HWND h = WinGetNextWindow(e); h; h = WinGetNextWindow(e)) {
        char cls[32] = "";
        WinQueryClassName(h, sizeof cls, cls);
        // "#3" is the system's button class. Other windows are passed over, as are the push
        // buttons inside move buttons, which are not children of the dialog.
        if (std::strcmp(cls, "#3") != 0 && std::strcmp(cls, WC_MOVEBUTTON) != 0)
            continue;
        // The old default is cleared before the new one is set, so that two buttons do not show as
        // default; the search ends at the first one found.
        if (LONGFROMMR(WinSendMsg(h, WM_QUERYDLGCODE, MPVOID, MPVOID)) & DLGC_DEFAULT) {
            if (h != wanted)
                WinSendMsg(h, BM_SETDEFAULT, MPFROMLONG(FALSE), MPVOID);
            break;
        }
    }
    WinEndEnumWindows(e);
    WinSendMsg(wanted, BM_SETDEFAULT, MPFROMLONG(TRUE), MPVOID);
}

void MvSelectionChanged(HWND hwndDlg, HWND hwndList)
{
    // A list that no button uses does no harm here, as each button compares the handle with its
    // own two lists.
    Announce(hwndDlg, MVM_SELECTION, hwndList);
}
