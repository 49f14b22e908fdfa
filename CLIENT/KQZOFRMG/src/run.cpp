// Running a form: its window procedures, the audit step when the user leaves
// a field, the fix/ignore dialog, keys, buttons and mnemonics, and the calls
// an owner drives its form with.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include <kqz/alarm.h>
#include <mutex>
#include <new>

#include "forminst.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzauwin.h"
#include "kqzomdi.h"

namespace kqz::fm {
namespace {

constexpr const char *kControlApp = "VO_VavirazEvavo";
constexpr const char *kBeepKey = "Beep";
constexpr USHORT kHelpCommand = 15107;
constexpr ULONG kHelpPanel = 51337;
constexpr ULONG kFocusId = 6;

std::mutex g_frameMutex;
std::map<HWND, PFNWP> g_frameProcs;
std::atomic<uint32_t> g_beeps{0};

void Log(uint16_t line, uint32_t msg, const char *what)
{
    DALogError("kqzofrmg.cpp", line, msg, 0, DA_TEXT_NO_INSERTS, what, nullptr);
}

int16_t FieldOf(const Instance *inst, HWND h)
{
    for (size_t i = 0; i < inst->entries.size(); ++i)
        if (inst->entries[i] == h || inst->edits[i] == h)
            return static_cast<int16_t>(i);
    return -1;
}

int16_t ButtonOf(const Instance *inst, HWND h)
{
    for (size_t i = 0; i < inst->buttons.size(); ++i)
        if (inst->buttons[i] == h)
            return static_cast<int16_t>(i);
    return -1;
}

void Notify(const Instance *inst, USHORT event, int16_t index)
{
    WinPostMsg(inst->owner, WM_FM_NOTIFY, MPFROM2SHORT(event, index), MPFROMHWND(inst->client));
}

// Sent and waited for: the owner's reply vetoes the action when nonzero.
bool NotifyEditSync(const Instance *inst, int16_t index)
{
    MRESULT r = WinSendMsg(inst->owner, WM_FM_NOTIFY, MPFROM2SHORT(EV_EDIT, index), MPFROMHWND(inst->client));
    return SHORT1FROMMR(r) == 0;
}

void SetMarkerAll(Instance *inst, int16_t field, const char *text)
{
    for (Instance *i : Sharing(inst))
        if (static_cast<size_t>(field) < i->markers.size())
            WinSetWindowText(i->markers[static_cast<size_t>(field)], text);
}

void SelectComboItem(Instance *inst, int16_t field)
{
    const FMFIELDSTRUCT &f = inst->fields[static_cast<size_t>(field)];
    if (!f.ulComboStyle)
        return;
    HWND combo = inst->entries[static_cast<size_t>(field)];
    const MRESULT at =
        WinSendMsg(combo, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(f.pszValue));
    const LONG item = static_cast<LONG>(static_cast<int16_t>(SHORT1FROMMR(at)));
    if (item >= 0)
        WinSendMsg(combo, LM_SELECTITEM, MPFROMSHORT(item), MPFROMLONG(TRUE));
}

void SetFocusField(Instance *inst, int16_t field)
{
    inst->current = field;
    WinSetFocus(HWND_DESKTOP, inst->entries[static_cast<size_t>(field)]);
}

void ScrollTo(Instance *inst, int16_t field)
{
    const int16_t visible = VisibleRows(inst);
    if (field < inst->top)
        inst->top = field;
    else if (field >= inst->top + visible)
        inst->top = static_cast<int16_t>(field - visible + 1);
    DisplayListBox(inst);
}

bool BeepOn()
{
    return PrfQueryProfileInt(HINI_PROFILE, kControlApp, kBeepKey, 1) != 0;
}

// Takes the entry window's text into the value buffer, as after typing.
void TakeText(Instance *inst, int16_t field)
{
    FMFIELDSTRUCT &f = inst->fields[static_cast<size_t>(field)];
    HWND edit = inst->edits[static_cast<size_t>(field)];
    if (f.usFlags & FMF_READONLY) {
        char now[FM_LIST_ENTRY_SIZE * 8] = {};
        WinQueryWindowText(edit, sizeof now, now);
        if (std::strcmp(now, f.pszValue) != 0)
            WinSetWindowText(edit, f.pszValue);
        Beep();
        return;
    }
    *f.pulStatus |= FMS_MODIFIED;
    WinQueryWindowText(edit, f.sTextLimit + 1, f.pszValue);
    for (Instance *other : Sharing(inst))
        if (other != inst && static_cast<size_t>(field) < other->edits.size())
            WinSetWindowText(other->edits[static_cast<size_t>(field)], f.pszValue);
}

struct FixIgnore {
    Instance *inst;
    int16_t field;
    const char *text;
};

MRESULT DlgProcFixIgnore(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        auto *fi = static_cast<FixIgnore *>(PVOIDFROMMP(mp2));
        WinSetDlgItemText(hwnd, FM_DID_ERRTEXT, fi ? fi->text : "");
        InsertDlgIcon(hwnd, FM_DID_ICON, SPTR_ICONWARNING);
        if (BeepOn())
            Beep();
        WinCenterWindow(hwnd);
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND: {
        const USHORT id = SHORT1FROMMP(mp1);
        if (id == FM_DID_FIX || id == FM_DID_IGNORE) {
            WinDismissDlg(hwnd, id);
            return MPVOID;
        }
        return MPVOID;
    }
    case WM_CLOSE: WinDismissDlg(hwnd, FM_DID_IGNORE); return MPVOID;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

ULONG DoFixIgnoreDlg(Instance *inst, int16_t field, const char *text)
{
    inst->dialogActive = true;
    FixIgnore fi{inst, field, text};
    ULONG answer = WinDlgBox(HWND_DESKTOP, inst->client, DlgProcFixIgnore, ResourceModule(), FM_DLG_FIXIGNORE, &fi);
    if (answer != FM_DID_FIX)
        answer = FM_DID_IGNORE;
    FMFIELDSTRUCT &f = inst->fields[static_cast<size_t>(field)];
    if (answer == FM_DID_FIX) {
        SetFocusField(inst, field);
    } else {
        if (f.usFlags & FMF_NOTIFY)
            Notify(inst, EV_EDIT, field);
        *f.pulStatus &= ~FMS_MODIFIED;
    }
    inst->dialogActive = false;
    return answer;
}

bool InOurForm(const Instance *inst, HWND h)
{
    for (; h && h != HWND_DESKTOP; h = WinQueryWindow(h, QW_PARENT))
        if (h == inst->frame)
            return true;
    return false;
}

void ChangeButtonDefault(Instance *inst, int16_t button)
{
    if (button < 0 || button >= inst->buttonCount || button == inst->defaultButton)
        return;
    if (inst->defaultButton >= 0 && inst->defaultButton < inst->buttonCount)
        WinSendMsg(inst->buttons[static_cast<size_t>(inst->defaultButton)], BM_SETDEFAULT, MPFROMLONG(FALSE), MPVOID);
    WinSendMsg(inst->buttons[static_cast<size_t>(button)], BM_SETDEFAULT, MPFROMLONG(TRUE), MPVOID);
    inst->defaultButton = button;
}

// A button pressed as by button 1: the cancel button forgets the current
// field's change; any other runs its audit first and is not pressed on failure.
void PressButton(Instance *inst, int16_t button)
{
    if (button < 0 || button >= inst->buttonCount)
        return;
    FMFIELDSTRUCT &cur = inst->fields[static_cast<size_t>(inst->current)];
    if (button == inst->cancelButton) {
        *cur.pulStatus &= ~FMS_MODIFIED;
    } else {
        char err[FM_ERRTEXT_SIZE] = {};
        if (AuditStep(inst, inst->current, true, err, sizeof err) != 0)
            return;
    }
    ChangeButtonDefault(inst, button);
    Notify(inst, EV_BUTTON, button);
}

// A mnemonic typed: a rejected value does not stop it, only the owner's veto.
bool Mnemonic(Instance *inst, USHORT ch)
{
    if (!ch || inst->buttonCount == 0)
        return false;
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const size_t at = inst->mnemonics.find(up);
    if (at == std::string::npos || up == ' ')
        return false;
    const auto button = static_cast<int16_t>(at);
    if (button == inst->cancelButton) {
        *inst->fields[static_cast<size_t>(inst->current)].pulStatus &= ~FMS_MODIFIED;
    } else {
        char err[FM_ERRTEXT_SIZE] = {};
        if (AuditStep(inst, inst->current, true, err, sizeof err) == FM_RC_VETOED)
            return true;
    }
    ChangeButtonDefault(inst, button);
    Notify(inst, EV_BUTTON, button);
    return true;
}

void ProcessAudit(Instance *inst, int16_t field, HWND entry)
{
    char err[FM_ERRTEXT_SIZE] = {};
    const uint16_t rc = AuditStep(inst, field, false, err, sizeof err);
    if (rc == 0)
        SelectComboItem(inst, field);
    else if (rc == FM_RC_REJECTED) {
        inst->pendingError = err;
        WinPostMsg(entry, WM_FM_FIXIGNORE, MPFROMP(inst), MPFROMSHORT(field));
    } else if (rc != FM_RC_VETOED)
        Log(__LINE__, rc, "ProcessAudit");
}

// Tab, Backtab and the paging keys leave the field through its audit: a
// rejected value asks at once and only Ignore lets the key go on.
bool LeaveByKey(Instance *inst, int16_t field)
{
    char err[FM_ERRTEXT_SIZE] = {};
    const uint16_t rc = AuditStep(inst, field, false, err, sizeof err);
    if (rc == FM_RC_REJECTED)
        return DoFixIgnoreDlg(inst, field, err) == FM_DID_IGNORE;
    if (rc != 0) {
        Log(__LINE__, rc, "LeaveByKey");
        return false;
    }
    SelectComboItem(inst, field);
    return true;
}

void FieldKey(Instance *inst, int16_t field, USHORT fs, USHORT ch, USHORT vk)
{
    inst->current = field;
    if ((fs & KC_ALT) && ch && !(fs & KC_VIRTUALKEY)) {
        Mnemonic(inst, ch);
        return;
    }
    const int16_t last = static_cast<int16_t>(inst->fieldCount - 1);
    switch (vk) {
    case VK_TAB:
    case VK_BACKTAB:
    case VK_PAGEUP:
    case VK_PAGEDOWN: {
        if (!LeaveByKey(inst, field))
            return;
        if (vk == VK_TAB) {
            if (field < last) {
                ScrollTo(inst, static_cast<int16_t>(field + 1));
                SetFocusField(inst, static_cast<int16_t>(field + 1));
            } else if (inst->buttonCount > 0) {
                WinSetFocus(HWND_DESKTOP, inst->buttons[static_cast<size_t>(
                                              std::clamp<int16_t>(inst->defaultButton, 0, inst->buttonCount - 1))]);
            } else {
                inst->top = 0;
                DisplayListBox(inst);
                SetFocusField(inst, 0);
            }
        } else if (vk == VK_BACKTAB) {
            if (field > 0) {
                ScrollTo(inst, static_cast<int16_t>(field - 1));
                SetFocusField(inst, static_cast<int16_t>(field - 1));
            } else if (inst->buttonCount > 0) {
                WinSetFocus(HWND_DESKTOP, inst->buttons[static_cast<size_t>(
                                              std::clamp<int16_t>(inst->defaultButton, 0, inst->buttonCount - 1))]);
            } else {
                ScrollTo(inst, last);
                SetFocusField(inst, last);
            }
        } else {
            const int16_t visible = VisibleRows(inst);
            const int16_t to =
                static_cast<int16_t>(std::clamp<int>(field + (vk == VK_PAGEDOWN ? visible : -visible), 0, last));
            inst->top = static_cast<int16_t>(
                std::clamp<int>(inst->top + (vk == VK_PAGEDOWN ? visible : -visible), 0, std::max<int>(0, last)));
            ScrollTo(inst, to);
            SetFocusField(inst, to);
        }
        return;
    }
    case VK_NEWLINE:
    case VK_ENTER:
        if (inst->buttonCount > 0)
            PressButton(inst, inst->defaultButton);
        return;
    case VK_ESC:
        if (inst->buttonCount > 0 && inst->cancelButton != FM_NONE)
            PressButton(inst, inst->cancelButton);
        return;
    case VK_F1:
        if (inst->buttonCount > 0 && inst->helpButton != FM_NONE)
            PressButton(inst, inst->helpButton);
        return;
    default: return;
    }
}

void ButtonKey(Instance *inst, int16_t button, USHORT fs, USHORT ch, USHORT vk)
{
    if (ch && (!(fs & KC_VIRTUALKEY) || (fs & KC_ALT)) && Mnemonic(inst, ch))
        return;
    const int16_t last = static_cast<int16_t>(inst->fieldCount - 1);
    switch (vk) {
    case VK_TAB:
        inst->top = 0;
        DisplayListBox(inst);
        SetFocusField(inst, 0);
        return;
    case VK_BACKTAB:
        ScrollTo(inst, last);
        SetFocusField(inst, last);
        return;
    case VK_NEWLINE:
    case VK_ENTER:
    case VK_SPACE: PressButton(inst, button); return;
    case VK_LEFT:
    case VK_RIGHT: {
        const int16_t n = inst->buttonCount;
        const auto to = static_cast<int16_t>((button + (vk == VK_RIGHT ? 1 : n - 1)) % n);
        ChangeButtonDefault(inst, to);
        WinSetFocus(HWND_DESKTOP, inst->buttons[static_cast<size_t>(to)]);
        return;
    }
    case VK_ESC:
        if (inst->cancelButton != FM_NONE)
            PressButton(inst, inst->cancelButton);
        return;
    case VK_F1:
        if (inst->helpButton != FM_NONE)
            PressButton(inst, inst->helpButton);
        return;
    default: return;
    }
}

// A key command of the frame's table, handed to the window with the focus.
void KeyCommandFor(Instance *inst, USHORT index)
{
    const KeyCommand &k = KeyCommands()[index];
    const USHORT fs = static_cast<USHORT>((k.vk ? KC_VIRTUALKEY : 0) | (k.ch ? KC_CHAR : 0) | k.kc |
                                          ((k.fs & AF_SHIFT) ? KC_SHIFT : 0));
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    const int16_t field = FieldOf(inst, focus);
    if (field >= 0) {
        FieldKey(inst, field, fs, k.ch, k.vk);
        return;
    }
    const int16_t button = ButtonOf(inst, focus);
    if (button >= 0) {
        ButtonKey(inst, button, fs, k.ch, k.vk);
        return;
    }
    if (k.ch && (fs & KC_ALT))
        Mnemonic(inst, k.ch);
}

MRESULT Previous(PFNWP proc, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return proc ? proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Memory that runs out inside a procedure or call is told once and ends that
// message or call; no exception leaves the form manager.
template <class F, class G>
auto Guarded(F body, G fallback) -> decltype(body())
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        MemAllocError();
        return fallback();
    }
}

} // namespace

uint32_t BeepCount()
{
    return g_beeps.load();
}

void Beep()
{
    if (!BeepOn())
        return;
    ++g_beeps;
    WinAlarm(HWND_DESKTOP, WA_ERROR);
}

void KeepFrameProc(HWND frame, PFNWP proc)
{
    std::lock_guard lock(g_frameMutex);
    g_frameProcs[frame] = proc;
}

PFNWP PreviousFrameProc(HWND frame)
{
    std::lock_guard lock(g_frameMutex);
    auto it = g_frameProcs.find(frame);
    return it == g_frameProcs.end() ? nullptr : it->second;
}

uint16_t AuditStep(Instance *inst, int16_t field, bool sync, char *err, size_t errSize)
{
    if (field < 0 || field >= inst->fieldCount)
        return 0;
    FMFIELDSTRUCT &f = inst->fields[static_cast<size_t>(field)];
    if (!(*f.pulStatus & FMS_MODIFIED))
        return 0;
    switch (f.sType) {
    case FMT_VARCHAR:
    case FMT_SMALLINT:
    case FMT_DECIMAL:
    case FMT_DATE:
    case FMT_TIME:
    case FMT_TIMESTAMP: PlixStripBlanks(f.pszValue); break;
    default: break;
    }
    if (!(f.usFlags & FMF_AUDIT)) {
        if (f.usFlags & FMF_NOTIFY) {
            *f.pulStatus &= ~FMS_MODIFIED;
            if (sync) {
                if (!NotifyEditSync(inst, field))
                    return FM_RC_VETOED;
            } else {
                Notify(inst, EV_EDIT, field);
            }
        }
        return 0;
    }
    if (!(f.usFlags & FMF_REQUIRED) && !f.pszValue[0]) {
        if (*f.pulStatus & FMS_ERROR) {
            SetMarkerAll(inst, field, " ");
            *f.pulStatus &= ~FMS_ERROR;
        }
        if (f.usFlags & FMF_NOTIFY)
            Notify(inst, EV_EDIT, field);
        *f.pulStatus &= ~FMS_MODIFIED;
        return 0;
    }
    const auto size = static_cast<uint16_t>(std::min<size_t>(errSize, 0xFFFF));
    uint16_t rc = 0;
    if (f.pfnAudit) {
        rc = f.pfnAudit(&f, size, err, inst->wildCards, nullptr);
        if (rc == FM_RC_REWRITTEN) {
            for (Instance *i : Sharing(inst))
                WinSetWindowText(i->edits[static_cast<size_t>(field)], f.pszValue);
            rc = 0;
        }
    }
    if (rc == 0 && f.pfnExtraAudit)
        rc = f.pfnExtraAudit(&f, size, err, inst->wildCards, nullptr);
    if (rc == FM_RC_INTERNAL) {
        Log(__LINE__, rc, "Audit");
        return rc;
    }
    if (rc == FM_RC_REWRITTEN)
        rc = 0;
    if (rc == 0) {
        if (f.usFlags & FMF_NOTIFY) {
            if (sync) {
                if (!NotifyEditSync(inst, field)) {
                    *f.pulStatus &= ~FMS_MODIFIED;
                    return FM_RC_VETOED;
                }
            } else {
                Notify(inst, EV_EDIT, field);
            }
        }
        *f.pulStatus &= ~FMS_MODIFIED;
    }
    const bool inError = (*f.pulStatus & FMS_ERROR) != 0;
    if ((rc == 0 && !inError) || (rc == FM_RC_REJECTED && inError))
        return rc;
    if (rc != 0)
        *f.pulStatus |= FMS_ERROR;
    else
        *f.pulStatus &= ~FMS_ERROR;
    SetMarkerAll(inst, field, rc == FM_RC_REJECTED ? ErrorMarker().c_str() : " ");
    return rc;
}

MRESULT WinProcFormBody(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Busy busy;
    Instance *inst = FindForm(hwnd);
    switch (msg) {
    case WM_CREATE: {
        HWND frame = WinQueryWindow(hwnd, QW_PARENT);
        if (WinQueryWindow(frame, QW_PARENT) != HWND_DESKTOP && !MDIChildInit(hwnd, FALSE, nullptr))
            return MRFROMLONG(TRUE);
        return MPVOID;
    }
    case WM_DESTROY: {
        HWND frame = WinQueryWindow(hwnd, QW_PARENT);
        if (WinQueryWindow(frame, QW_PARENT) != HWND_DESKTOP)
            MDIDestroy(hwnd, nullptr);
        return MPVOID;
    }
    case WM_SIZE:
        if (inst) {
            DisplayListBox(inst);
            // A current field the new size hides is left as the user would leave it.
            const int16_t visible = VisibleRows(inst);
            if (inst->current >= inst->top + visible && !inst->dialogActive) {
                char err[FM_ERRTEXT_SIZE] = {};
                const uint16_t rc = AuditStep(inst, inst->current, false, err, sizeof err);
                if (rc == FM_RC_REJECTED) {
                    ScrollTo(inst, inst->current);
                } else if (rc == 0) {
                    const auto last = static_cast<int16_t>(inst->top + visible - 1);
                    SetFocusField(inst, last);
                }
            }
        }
        return MPVOID;
    case WM_ACTIVATE:
        if (inst) {
            const bool active = LONGFROMMP(mp1) != 0;
            Notify(inst, active ? EV_ACTIVATE : EV_DEACTIVATE, 0);
            if (WinQueryWindow(inst->frame, QW_PARENT) != HWND_DESKTOP)
                MDIActivate(hwnd, active, 0);
            if (active)
                WinPostMsg(hwnd, WM_FM_SETFOCUS, MPVOID, MPVOID);
        }
        return MPVOID;
    case WM_FM_SETFOCUS:
        if (inst) {
            const HWND focus = WinQueryFocus(HWND_DESKTOP);
            const ULONG id = focus ? WinQueryWindowUShort(focus, QWS_ID) : 0;
            if (id == kFocusId || id == FID_CLIENT)
                SetFocusField(inst, 0);
        }
        return MPVOID;
    case WM_COMMAND: {
        const USHORT cmd = SHORT1FROMMP(mp1);
        if (inst && cmd >= kKeyCommandBase && cmd < kKeyCommandBase + KeyCommands().size()) {
            KeyCommandFor(inst, static_cast<USHORT>(cmd - kKeyCommandBase));
            return MPVOID;
        }
        if (inst && SHORT1FROMMP(mp2) == CMDSRC_PUSHBUTTON && cmd >= FM_ID_BUTTON0 &&
            cmd < FM_ID_BUTTON0 + inst->buttonCount) {
            PressButton(inst, static_cast<int16_t>(cmd - FM_ID_BUTTON0));
            return MPVOID;
        }
        if (cmd == kHelpCommand) {
            if (HWND help = WinQueryHelpInstance(inst ? inst->frame : WinQueryWindow(hwnd, QW_PARENT)))
                WinSendMsg(help, HM_DISPLAY_HELP, MPFROMLONG(kHelpPanel), MPFROMSHORT(HM_RESOURCEID));
            return MPVOID;
        }
        if (inst)
            WinSendMsg(WinQueryWindow(inst->frame, QW_PARENT), msg, mp1, mp2);
        return MPVOID;
    }
    case WM_INITMENU:
        if (inst)
            WinSendMsg(WinQueryWindow(inst->frame, QW_PARENT), msg, mp1, mp2);
        return MPVOID;
    case WM_HELP:
        if (inst)
            WinSendMsg(inst->owner, msg, mp1, mp2);
        return MPVOID;
    case WM_CLOSE:
        if (inst)
            Notify(inst, EV_CLOSE, 0);
        return MPVOID;
    case WM_PAINT: {
        RECTL rcl{};
        HPS hps = WinBeginPaint(hwnd, 0, &rcl);
        WinFillRect(hps, &rcl, CLR_BACKGROUND);
        WinEndPaint(hps);
        return MPVOID;
    }
    case WM_FM_NOTIFY:
        if (inst)
            WinPostMsg(inst->owner, msg, mp1, mp2);
        return MPVOID;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT WinProcListBoxBody(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Busy busy;
    Instance *inst = FormOf(hwnd);
    switch (msg) {
    case WM_HELP:
        if (inst)
            WinSendMsg(inst->owner, msg, mp1, mp2);
        return MPVOID;
    case WM_CONTROL: {
        if (!inst)
            return MPVOID;
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        const int field = static_cast<int>(id) - FM_ID_FIELD0;
        if (field < 0 || field >= inst->fieldCount)
            return MPVOID;
        const bool combo = inst->fields[static_cast<size_t>(field)].ulComboStyle != 0;
        if ((!combo && code == EN_CHANGE) || (combo && code == CBN_EFCHANGE))
            TakeText(inst, static_cast<int16_t>(field));
        else if (combo && code == CBN_ENTER &&
                 LONGFROMMR(WinSendMsg(HWNDFROMMP(mp2), CBM_ISLISTSHOWING, MPVOID, MPVOID)))
            WinPostMsg(hwnd, WM_FM_COMBOTAB, mp2, MPVOID);
        else if (combo && code == CBN_SHOWLIST) {
            SelectComboItem(inst, static_cast<int16_t>(field));
            if (!inst->dialogActive && (*inst->fields[static_cast<size_t>(field)].pulStatus & FMS_MODIFIED))
                WinPostMsg(inst->entries[static_cast<size_t>(field)], WM_FM_AUDITFIELD, MPFROMSHORT(field), MPVOID);
        }
        return MPVOID;
    }
    case WM_PAINT: {
        RECTL rcl{};
        HPS hps = WinBeginPaint(hwnd, 0, &rcl);
        if (!inst || !inst->erased)
            WinFillRect(hps, &rcl, CLR_BACKGROUND);
        if (inst)
            inst->erased = false;
        WinEndPaint(hps);
        return MPVOID;
    }
    case WM_FM_COMBOTAB:
        if (inst) {
            const int16_t field = FieldOf(inst, HWNDFROMMP(mp1));
            if (field >= 0)
                FieldKey(inst, field, KC_VIRTUALKEY, 0, VK_TAB);
        }
        return MPVOID;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT WinProcEditBody(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Busy busy;
    Instance *inst = FormOf(hwnd);
    const int16_t field = inst ? FieldOf(inst, hwnd) : -1;
    PFNWP prev = nullptr;
    if (field >= 0)
        prev = inst->entries[static_cast<size_t>(field)] == hwnd ? inst->entryProcs[static_cast<size_t>(field)]
                                                                 : inst->editProcs[static_cast<size_t>(field)];
    if (field < 0)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_SETFOCUS: {
        MRESULT r = Previous(prev, hwnd, msg, mp1, mp2);
        if (LONGFROMMP(mp2)) {
            inst->current = field;
        } else if (!inst->dialogActive && !inst->building &&
                   (*inst->fields[static_cast<size_t>(field)].pulStatus & FMS_MODIFIED)) {
            const bool listOpen =
                inst->fields[static_cast<size_t>(field)].ulComboStyle &&
                LONGFROMMR(WinSendMsg(inst->entries[static_cast<size_t>(field)], CBM_ISLISTSHOWING, MPVOID, MPVOID));
            if (!listOpen)
                ProcessAudit(inst, field, hwnd);
        }
        return r;
    }
    case WM_FM_FIXIGNORE: {
        const HWND focus = WinQueryFocus(HWND_DESKTOP);
        FMFIELDSTRUCT &f = inst->fields[static_cast<size_t>(field)];
        if (InOurForm(inst, focus)) {
            const std::string err = inst->pendingError;
            if (DoFixIgnoreDlg(inst, field, err.c_str()) == FM_DID_IGNORE) {
                const int16_t button = ButtonOf(inst, focus);
                if (button >= 0)
                    PressButton(inst, button);
            }
        } else {
            if (f.usFlags & FMF_NOTIFY)
                Notify(inst, EV_EDIT, field);
            *f.pulStatus &= ~FMS_MODIFIED;
        }
        return MPVOID;
    }
    case WM_FM_AUDITFIELD: ProcessAudit(inst, field, hwnd); return MPVOID;
    case WM_FM_REPAINT: WinInvalidateRect(hwnd, nullptr, TRUE); return MPVOID;
    case WM_CHAR: {
        const USHORT fs = SHORT1FROMMP(mp1);
        if (fs & KC_KEYUP)
            return Previous(prev, hwnd, msg, mp1, mp2);
        const USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
        if ((fs & KC_ALT) && ch && !(fs & KC_VIRTUALKEY) && Mnemonic(inst, ch))
            return MRFROMLONG(TRUE);
        MRESULT r = Previous(prev, hwnd, msg, mp1, mp2);
        if ((fs & KC_CHAR) && !(fs & (KC_ALT | KC_CTRL)) && ch >= 0x20) {
            TakeText(inst, field);
            return r;
        }
        if (fs & KC_VIRTUALKEY) {
            if (vk == VK_BACKSPACE || vk == VK_SPACE || vk == VK_INSERT || vk == VK_DELETE)
                TakeText(inst, field);
            else
                FieldKey(inst, field, fs, ch, vk);
        }
        return MRFROMLONG(TRUE);
    }
    default: return Previous(prev, hwnd, msg, mp1, mp2);
    }
}

MRESULT WinProcButtonBody(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Busy busy;
    Instance *inst = FormOf(hwnd);
    const int16_t button = inst ? ButtonOf(inst, hwnd) : -1;
    if (button < 0)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    PFNWP prev = inst->buttonProcs[static_cast<size_t>(button)];
    switch (msg) {
    case WM_CHAR: {
        const USHORT fs = SHORT1FROMMP(mp1);
        if (fs & KC_KEYUP)
            return Previous(prev, hwnd, msg, mp1, mp2);
        ButtonKey(inst, button, fs, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return MRFROMLONG(TRUE);
    }
    default: return Previous(prev, hwnd, msg, mp1, mp2);
    }
}

MRESULT WinProcForm(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return Guarded([&] { return WinProcFormBody(hwnd, msg, mp1, mp2); },
                   [&] { return WinDefWindowProc(hwnd, msg, mp1, mp2); });
}

MRESULT WinProcListBox(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return Guarded([&] { return WinProcListBoxBody(hwnd, msg, mp1, mp2); },
                   [&] { return WinDefWindowProc(hwnd, msg, mp1, mp2); });
}

MRESULT WinProcEdit(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return Guarded([&] { return WinProcEditBody(hwnd, msg, mp1, mp2); },
                   [&] { return WinDefWindowProc(hwnd, msg, mp1, mp2); });
}

MRESULT WinProcButton(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return Guarded([&] { return WinProcButtonBody(hwnd, msg, mp1, mp2); },
                   [&] { return WinDefWindowProc(hwnd, msg, mp1, mp2); });
}

MRESULT WinProcFormFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP prev = PreviousFrameProc(hwnd);
    if (msg == WM_DESTROY) {
        MRESULT r = Previous(prev, hwnd, msg, mp1, mp2);
        std::lock_guard lock(g_frameMutex);
        g_frameProcs.erase(hwnd);
        return r;
    }
    return Previous(prev, hwnd, msg, mp1, mp2);
}

} // namespace kqz::fm

using namespace kqz::fm;

KQZ_BEGIN_C

static uint16_t SendDataBody(HWND hwndForm, int16_t sFocusField, int16_t sDefaultButton, void *)
{
    Busy busy;
    Instance *inst = FindForm(hwndForm);
    if (!inst) {
        Log(__LINE__, FM_RC_NOTFORM, "SendData");
        return 0;
    }
    for (Instance *i : Sharing(inst)) {
        for (size_t f = 0; f < i->fields.size(); ++f) {
            WinSetWindowText(i->edits[f], i->fields[f].pszValue);
            SelectComboItem(i, static_cast<int16_t>(f));
        }
        SetMarkers(i);
    }
    if (sFocusField != FM_NONE) {
        if (sFocusField < 0 || sFocusField >= inst->fieldCount)
            sFocusField = 0;
        if (sFocusField != inst->current) {
            char err[FM_ERRTEXT_SIZE] = {};
            if (AuditStep(inst, inst->current, false, err, sizeof err) != 0)
                return FM_RC_FIELDFAILED;
        }
        ScrollTo(inst, sFocusField);
        SetFocusField(inst, sFocusField);
    }
    if (sDefaultButton != FM_NONE && sDefaultButton >= 0 && sDefaultButton < inst->buttonCount)
        ChangeButtonDefault(inst, sDefaultButton);
    return 0;
}

static uint16_t SendFlagsBody(HWND hwndForm, const FMFIELDSTRUCT *pFields, void *)
{
    Busy busy;
    Instance *inst = FindForm(hwndForm);
    if (!inst || !pFields) {
        Log(__LINE__, FM_RC_NOTFORM, "SendFlags");
        return 0;
    }
    for (Instance *i : Sharing(inst))
        for (size_t f = 0; f < i->fields.size(); ++f)
            i->fields[f].usFlags = pFields[f].usFlags;
    return 0;
}

uint16_t QueryModFlags(HWND hwndForm, void *)
{
    Instance *inst = FindForm(hwndForm);
    if (!inst) {
        Log(__LINE__, FM_RC_NOTFORM, "QueryModFlags");
        return FM_RC_NOTFORM;
    }
    for (size_t f = 0; f < inst->fields.size(); ++f)
        if (*inst->fields[f].pulStatus & (FMS_MODIFIED | FMS_ERROR))
            return static_cast<uint16_t>(f);
    return FM_NO_FIELD;
}

uint16_t ResetErrFlags(HWND hwndForm, int16_t sField, void *)
{
    Instance *inst = FindForm(hwndForm);
    if (!inst) {
        Log(__LINE__, FM_RC_NOTFORM, "ResetErrFlags");
        return FM_RC_NOTFORM;
    }
    if (sField >= 0 && sField < inst->fieldCount)
        *inst->fields[static_cast<size_t>(sField)].pulStatus &= ~(FMS_MODIFIED | FMS_ERROR);
    return 0;
}

char *QueryMarkedText(HWND hwndForm, void *)
{
    // The window layer's entry fields keep no selection a program can read.
    if (!FindForm(hwndForm))
        Log(__LINE__, FM_RC_NOTFORM, "QueryMarkedText");
    return nullptr;
}

uint32_t DeleteMarkedText(HWND hwndForm, void *)
{
    if (!FindForm(hwndForm))
        Log(__LINE__, FM_RC_NOTFORM, "DeleteMarkedText");
    return 0;
}

static uint32_t InsertTextBody(HWND hwndForm, void *)
{
    Busy busy;
    Instance *inst = FindForm(hwndForm);
    if (!inst) {
        Log(__LINE__, FM_RC_NOTFORM, "InsertText");
        return 0;
    }
    const HAB hab = WinQueryAnchorBlock(hwndForm);
    if (!WinOpenClipbrd(hab))
        return 0;
    std::string paste;
    if (uintptr_t p = WinQueryClipbrdData(hab, CF_TEXT))
        paste = reinterpret_cast<const char *>(p);
    WinCloseClipbrd(hab);
    if (paste.empty())
        return 0;
    const size_t field = static_cast<size_t>(inst->current);
    char now[FM_LIST_ENTRY_SIZE * 8] = {};
    WinQueryWindowText(inst->edits[field], sizeof now, now);
    std::string text = std::string(now) + paste;
    const size_t limit = static_cast<size_t>(std::max<int16_t>(inst->fields[field].sTextLimit, 0));
    if (text.size() > limit)
        text.resize(limit);
    WinSetWindowText(inst->edits[field], text.c_str());
    TakeText(inst, inst->current);
    return 1;
}

uint16_t SendData(HWND hwndForm, int16_t sFocusField, int16_t sDefaultButton, void *pErrCtx)
{
    return Guarded([&] { return SendDataBody(hwndForm, sFocusField, sDefaultButton, pErrCtx); },
                   [] { return uint16_t(FM_RC_NOMEMORY); });
}

uint16_t SendFlags(HWND hwndForm, const FMFIELDSTRUCT *pFields, void *pErrCtx)
{
    return Guarded([&] { return SendFlagsBody(hwndForm, pFields, pErrCtx); }, [] { return uint16_t(FM_RC_NOMEMORY); });
}

uint32_t InsertText(HWND hwndForm, void *pErrCtx)
{
    return Guarded([&] { return InsertTextBody(hwndForm, pErrCtx); }, [] { return uint32_t(0); });
}

KQZ_END_C
