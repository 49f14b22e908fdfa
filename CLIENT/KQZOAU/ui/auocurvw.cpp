/*
 * The set-current-view dialog. A view picked but not yet saved is pending:
 * switching the class or closing the dialog asks whether to save it; a save
 * that fails keeps it pending, so the question comes again at the close. A
 * failed library call is logged and leaves the lists as far as they were
 * filled; the dialog stays open.
 */
#include "kqzaucurvw.h"

#include "kqzauwin.h"
#include "uicore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char *kSource = "..\\SRC\\auocurvw.c";
constexpr ULONG kDialog = 20500;
constexpr USHORT kClasses = 20510, kViews = 20511, kSet = 20520, kFirstView = 20521, kCancel = 20522, kHelp = 20523;
constexpr USHORT kHelpPanel = 52356, kKeysHelpPanel = 10542;
constexpr ULONG kMsgNoMemory = 5001;
constexpr ULONG kMsgWindowCall = 6511;
constexpr ULONG kMsgLibraryCall = 6506;
constexpr ULONG kMsgNoHelp = 6794;
constexpr ULONG kMsgSaveView = 4110;
constexpr ULONG kStrNoInserts = 20807;
constexpr ULONG kStrCallFailed = 20827;
constexpr ULONG kStrLibraryFailed = 20828;
constexpr USHORT kStrSwitchCaption = 20700, kStrCloseCaption = 20701;
constexpr ULONG kListWithAttributes = 1;
constexpr size_t kNameMax = 33;

struct Named {
    USHORT id;
    std::string name;
};

struct CurrentViewDialog {
    HWND owner = 0;
    SIMSESSION *session = nullptr;
    std::vector<Named> classes, views;
    std::string className, viewName;
    USHORT classId = 0, viewId = 0;
    bool pending = false;
    bool helped = false;
};

// The open dialog of the process, and its record.
HWND dialog = 0;
std::unique_ptr<CurrentViewDialog> record;

void LogCall(ULONG line, const char *call, ULONG code)
{
    const std::string text = std::to_string(code);
    DALogError(kSource, static_cast<USHORT>(line), kMsgLibraryCall, code, kStrLibraryFailed, call, text.c_str(),
               nullptr);
}

void Free(SIMSESSION *session, uintptr_t block)
{
    RCSTRUCT rc{};
    if (block)
        ZarUdiFree(session, reinterpret_cast<void *>(block), &rc);
}

std::vector<Named> Names(const RCSTRUCT &rc)
{
    std::vector<Named> out;
    auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
    for (uintptr_t i = 0; list && i < rc.ulParam2; ++i)
        out.push_back({list[i].usID, std::string(list[i].szName, strnlen(list[i].szName, kNameMax - 1))});
    return out;
}

std::string Selected(HWND dlg, USHORT list)
{
    auto at = static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    if (at < 0)
        return {};
    char text[kNameMax] = {};
    WinSendDlgItemMsg(dlg, list, LM_QUERYITEMTEXT, MPFROM2SHORT(at, sizeof text), MPFROMP(text));
    return text;
}

void Append(HWND dlg, USHORT list, const std::string &name)
{
    InsertListBoxItem(WinWindowFromID(dlg, list), name.c_str(), 0, LIT_END);
}

// Selects the first entry of the view list that begins with the name.
void SelectViewNamed(HWND dlg, const std::string &name)
{
    auto at = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(dlg, kViews, LM_SEARCHSTRING,
                                                                MPFROM2SHORT(LSS_PREFIX | LSS_CASESENSITIVE, LIT_FIRST),
                                                                MPFROMP(const_cast<char *>(name.c_str())))));
    if (at >= 0)
        WinSendDlgItemMsg(dlg, kViews, LM_SELECTITEM, MPFROMSHORT(at), MPFROMLONG(TRUE));
}

void FillViews(HWND dlg, CurrentViewDialog &d)
{
    WinSendDlgItemMsg(dlg, kViews, LM_DELETEALL, MPVOID, MPVOID);
    d.views.clear();
    RCSTRUCT rc{};
    auto code = static_cast<USHORT>(ZarUdiListClassViews(d.session, d.classId, nullptr, &rc));
    if (code != 0) {
        LogCall(__LINE__, "ZarUdiListClassViews", code);
        return;
    }
    d.views = Names(rc);
    Free(d.session, rc.ulParam1);
    for (const Named &v : d.views)
        Append(dlg, kViews, v.name);
}

void SelectCurrentView(HWND dlg, CurrentViewDialog &d)
{
    RCSTRUCT rc{};
    auto code = static_cast<USHORT>(ZarUdiGetIndexClassView(d.session, d.classId, nullptr, &rc));
    if (code != 0) {
        LogCall(__LINE__, "ZarUdiGetIndexClassView", code);
        return;
    }
    auto current = static_cast<USHORT>(rc.ulParam1);
    auto it = std::find_if(d.views.begin(), d.views.end(), [&](const Named &v) { return v.id == current; });
    if (it == d.views.end())
        return;
    d.viewName = it->name;
    d.viewId = it->id;
    SelectViewNamed(dlg, d.viewName);
}

void Save(HWND dlg, CurrentViewDialog &d)
{
    RCSTRUCT rc{};
    auto code = static_cast<USHORT>(ZarUdiSetIndexClassView(d.session, d.classId, d.viewId, nullptr, &rc));
    if (code != 0) {
        LogCall(__LINE__, "ZarUdiSetIndexClassView", code);
        return;
    }
    SelectViewNamed(dlg, d.viewName);
    d.pending = false;
}

bool AskToSave(HWND dlg, CurrentViewDialog &d, USHORT caption)
{
    return MsgDisplayMessage(dlg, caption, d.className.c_str(), kMsgSaveView, MB_OKCANCEL | MB_QUERY,
                             static_cast<USHORT>(kMsgSaveView), nullptr) == MBID_OK;
}

void ClassSelected(HWND dlg, CurrentViewDialog &d)
{
    const std::string name = Selected(dlg, kClasses);
    if (name == d.className)
        return;
    if (d.pending && AskToSave(dlg, d, kStrSwitchCaption))
        Save(dlg, d);
    d.pending = false;
    d.className = name;
    auto it = std::find_if(d.classes.begin(), d.classes.end(), [&](const Named &c) { return c.name == name; });
    d.classId = it == d.classes.end() ? 0 : it->id;
    d.viewName.clear();
    d.viewId = 0;
    FillViews(dlg, d);
    SelectCurrentView(dlg, d);
}

void ViewSelected(HWND dlg, CurrentViewDialog &d)
{
    const std::string name = Selected(dlg, kViews);
    if (name.empty() || name == d.viewName)
        return;
    d.viewName = name;
    auto it = std::find_if(d.views.begin(), d.views.end(), [&](const Named &v) { return v.name == name; });
    d.viewId = it == d.views.end() ? 0 : it->id;
    d.pending = true;
}

void EndDialog(HWND dlg)
{
    if (dlg != dialog || !record)
        return;
    if (record->helped)
        DestroyHelpInstance(dlg, 0);
    record.reset();
    dialog = 0;
    WinDestroyWindow(dlg);
}

void StartDialog(HWND dlg, CurrentViewDialog &d)
{
    WinSendDlgItemMsg(dlg, kClasses, LM_DELETEALL, MPVOID, MPVOID);
    RCSTRUCT rc{};
    auto code = static_cast<USHORT>(ZarUdiListClasses(d.session, kListWithAttributes, nullptr, &rc));
    if (code != 0) {
        LogCall(__LINE__, "ZarUdiListClasses", code);
    } else {
        for (Named &c : Names(rc))
            if (IsReservedClass(c.name.c_str()) == RESERVED_NONE) // the library's own are not the user's to change
                d.classes.push_back(std::move(c));
        Free(d.session, rc.ulParam1);
        for (const Named &c : d.classes)
            Append(dlg, kClasses, c.name);
        if (!d.classes.empty()) {
            WinSendDlgItemMsg(dlg, kClasses, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
            ClassSelected(dlg, d); // as the user's selection does, told or not
        }
    }
    d.helped = CreateHelpInstance(dlg, 0);
    if (d.helped)
        SetDefaultButton(dlg, kSet);
    else
        DALogError(kSource, __LINE__, kMsgNoHelp, 0, kStrNoInserts, nullptr);
}

MRESULT CurrentViewDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    CurrentViewDialog *d = dlg == dialog || msg == WM_INITDLG ? record.get() : nullptr;
    if (msg == WM_INITDLG && d) {
        dialog = dlg;
        StartDialog(dlg, *d);
        return MRFROMLONG(FALSE);
    }
    if (!d)
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    switch (msg) {
    case WM_CONTROL: {
        USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kClasses && code == LN_SELECT)
            ClassSelected(dlg, *d);
        else if (id == kViews && code == LN_SELECT)
            ViewSelected(dlg, *d);
        else
            SetDefaultButton(dlg, kSet);
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kSet:
            Save(dlg, *d);
            EndDialog(dlg);
            break;
        case kFirstView:
            WinSendDlgItemMsg(dlg, kViews, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
            ViewSelected(dlg, *d);
            if (!d->views.empty())
                d->pending = true;
            SetDefaultButton(dlg, kSet);
            break;
        case kCancel: EndDialog(dlg); break;
        case kHelp:
            WinSendMsg(WinQueryHelpInstance(dlg), HM_DISPLAY_HELP, MPFROMSHORT(kHelpPanel), MPFROMLONG(HM_RESOURCEID));
            break;
        case DID_CANCEL: // the title bar's close, or Escape
            if (d->pending && AskToSave(dlg, *d, kStrCloseCaption))
                Save(dlg, *d);
            EndDialog(dlg);
            break;
        default: break;
        }
        return MRFROMLONG(0);
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kKeysHelpPanel);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace

using kqz::au::Traced;

KQZ_BEGIN_C

USHORT StartSetCurrentViewDlg(SIMSESSION *hSession, HWND hwndOwner)
{
    Traced t("StartSetCurrentViewDlg");
    if (dialog) {
        WinSetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
        WinSetFocus(HWND_DESKTOP, dialog);
        return 0;
    }
    record.reset(new (std::nothrow) CurrentViewDialog);
    if (!record) {
        DALogError(kSource, __LINE__, kMsgNoMemory, 0, kStrNoInserts, nullptr);
        return kMsgNoMemory;
    }
    record->owner = hwndOwner;
    record->session = hSession;
    HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndOwner, CurrentViewDlgProc, DAQueryResourceModule(), kDialog, nullptr);
    if (!dlg) {
        record.reset();
        dialog = 0;
        DALogError(kSource, __LINE__, kMsgWindowCall, 0, kStrCallFailed, "WinLoadDlg", "0", nullptr);
        return kMsgWindowCall;
    }
    dialog = dlg;
    // Its template is not visible by itself: the person must see it open.
    WinSetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    return 0;
}

KQZ_END_C
