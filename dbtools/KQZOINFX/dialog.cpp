/*
 * Dialog 2230 (see dialog.h). The help instance lives as long as the dialog;
 * when help cannot start the dialog works without it.
 */
#include "dialog.h"

#include "kqz/ascii.h"
#include "kqzlbdb.h"

namespace kqz::infx {
namespace {

// Asks for a database name and a direction in a modal dialog and hands both back only when it was
// confirmed. AskDatabase keeps a DialogState on its stack and passes it through WinDlgBox; the
// dialog procedure stores the pointer in the window's QWL_USER word at WM_INITDLG and reads it
// back on later messages. The buttons fill that state and dismiss with DID_OK or DID_CANCEL, and
// this result decides whether the state is copied out.
constexpr ULONG kDlgMigrate = 2230;
constexpr ULONG kIdName = 2232;
constexpr ULONG kIdForward = 2233;
constexpr ULONG kIdCancel = 2234;
constexpr ULONG kIdHelp = 2235;
constexpr ULONG kIdBackward = 2236;
// Strings of the program.
constexpr ULONG kStrTitle = 0;
constexpr ULONG kStrHelpFailed = 5;
constexpr ULONG kStrHelpTitle = 7;
// One number serves as the string, the message box's id and the help panel, so WM_HELP can tell
// this box by its id and show the panel of the same number. It must change in all three places
// together.
constexpr ULONG kStrNoName = 8948;
// Help.
constexpr ULONG kHelpTable = 2230;
constexpr ULONG kPanelDialog = 11160;
constexpr ULONG kPanelKeys = 999;
constexpr const char *kHelpLibrary = "kqzoinfx.hlp";
constexpr const char *kCaption = "Object Server Database Migration";
// The database name: at most 8 characters.
constexpr std::size_t kNameWidth = LBS_DBNAME_LEN;

struct DialogState {
    HWND help = 0;
    bool backward = false;
    char name[kNameWidth + 1] = "";
};

MRESULT MigrateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null for a message that comes before WM_INITDLG has stored the pointer, which is why WM_HELP
    // and WM_DESTROY test it first.
    auto *st = static_cast<DialogState *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<DialogState *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, st);
        HAB hab = WinQueryAnchorBlock(hwnd);
        char title[256] = "";
        WinLoadString(hab, 0, kStrHelpTitle, sizeof title, title);
        HELPINIT hi{};
        hi.cb = sizeof hi;
        hi.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
        hi.pszHelpWindowTitle = title;
        hi.pszHelpLibraryName = kHelpLibrary;
        st->help = WinCreateHelpInstance(hab, &hi);
        if (!st->help || hi.ulReturnCode) {
            char text[256] = "";
            WinLoadString(hab, 0, kStrHelpFailed, sizeof text, text);
            WinMessageBox(HWND_DESKTOP, hwnd, text, kCaption, kStrHelpFailed, MB_OK | MB_ERROR);
            WinDestroyHelpInstance(st->help);
            st->help = 0;
        }
        WinLoadString(hab, 0, kStrTitle, sizeof title, title);
        WinSetWindowText(hwnd, title);
        if (st->help)
            WinAssociateHelpInstance(st->help, hwnd);
        WinSendDlgItemMsg(hwnd, kIdName, EM_SETTEXTLIMIT, MPFROMSHORT(kNameWidth), MPVOID);
        break;
    }
    case WM_COMMAND:
        // Every path out of this switch returns instead of breaking: the default dialog procedure
        // answers WM_COMMAND by dismissing the dialog, so a break would close it on Help or an
        // unknown id.
        switch (SHORT1FROMMP(mp1)) {
        case kIdBackward:
            // The choice stays, also when the dialog stays open for want of a name.
            st->backward = true;
            [[fallthrough]];
        case kIdForward:
        case DID_OK: {
            WinQueryDlgItemText(hwnd, kIdName, sizeof st->name, st->name);
            // Only emptiness is checked here; the characters of the name are judged later, when it
            // is resolved to a database. Returning without a dismissal keeps the dialog open for
            // another try.
            if (!st->name[0]) {
                WinAlarm(HWND_DESKTOP, 0);
                HAB hab = WinQueryAnchorBlock(hwnd);
                char text[256] = "", caption[256] = "";
                WinLoadString(hab, 0, kStrNoName, sizeof text, text);
                WinLoadString(hab, 0, kStrTitle, sizeof caption, caption);
                WinMessageBox(HWND_DESKTOP, hwnd, text, caption, kStrNoName, MB_OK | MB_HELP | MB_ERROR);
                return nullptr;
            }
            WinDismissDlg(hwnd, DID_OK);
            return nullptr;
        }
        case kIdHelp:
            if (st->help)
                WinSendMsg(st->help, HM_DISPLAY_HELP, MPFROMSHORT(kPanelDialog), MPFROMSHORT(HM_RESOURCEID));
            return nullptr;
        case kIdCancel:
        case DID_CANCEL: WinDismissDlg(hwnd, DID_CANCEL); return nullptr;
        default: return nullptr;
        }
    case WM_HELP:
        // The empty-name message's help button.
        if (st && st->help && SHORT1FROMMP(mp1) == kStrNoName) {
            WinSendMsg(st->help, HM_DISPLAY_HELP, MPFROMSHORT(kStrNoName), MPFROMSHORT(HM_RESOURCEID));
            return nullptr;
        }
        break;
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelKeys);
    case WM_CLOSE: WinDismissDlg(hwnd, DID_CANCEL); return nullptr;
    case WM_DESTROY:
        // The window is detached from the help instance before the instance goes. With help at 0,
        // because it never started, there is nothing to undo.
        if (st && st->help) {
            WinAssociateHelpInstance(0, hwnd);
            WinDestroyHelpInstance(st->help);
            st->help = 0;
        }
        break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

bool AskDatabase(HWND owner, std::string &name, Direction &direction)
{
    DialogState st;
    // The call returns only after the dialog is dismissed, so the state on this stack outlives its
    // use by the procedure. Any result but DID_OK leaves name and direction as the caller had
    // them.
    if (WinDlgBox(HWND_DESKTOP, owner, MigrateDlgProc, 0, kDlgMigrate, &st) != DID_OK)
        return false;
    name = kqz::AsciiUpper(st.name);
    direction = st.backward ? Direction::kBackward : Direction::kForward;
    return true;
}

} // namespace kqz::infx
