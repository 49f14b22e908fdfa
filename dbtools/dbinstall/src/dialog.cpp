/*
 * The parameter dialog of an attended install: the two database names, the
 * drive, the comment and the four widths. Each name is checked as it would
 * be unattended, so a name that cannot be a file or schema name never
 * reaches the worker.
 */
#include <string>

#include "dbinstall.h"
#include "kqz/win_help.h"
#include "kqz/alarm.h"
#include "kqz/win_input.h"
#include "kqzvarpool.h"

namespace kqz::dbinst {
namespace {

namespace step = kqz::instep;

constexpr ULONG kIdLibrary = 264;
constexpr ULONG kIdDrive = 265;
constexpr ULONG kIdComment = 266;
constexpr ULONG kIdObject = 267;
constexpr ULONG kIdCreate = 263;
constexpr ULONG kIdHelp = 99;
constexpr ULONG kPanelParameters = 10102;
constexpr ULONG kPanelKeys = 999;
constexpr USHORT kVkF2 = VK_F1 + 1;
constexpr uint32_t kBeepHz = 1380;
constexpr uint32_t kBeepMs = 100;

struct Spin {
    ULONG id;
    Range range;
    SHORT digits;
};
constexpr Spin kSpins[] = {
    {275, kLabelRange, 2}, {276, kValueRange, 3}, {277, kNameRange, 2}, {278, kDirectoryRange, 3}};

struct DialogState {
    Session *s = nullptr;
};

std::string Field(HWND dlg, ULONG id)
{
    char buf[64] = "";
    WinQueryDlgItemText(dlg, id, sizeof buf, buf);
    return buf;
}

// Create only while both the library name and the drive hold text; else Cancel is the default.
void UpdateCreate(HWND dlg)
{
    const bool ready = !Field(dlg, kIdLibrary).empty() && !Field(dlg, kIdDrive).empty();
    HWND create = WinWindowFromID(dlg, kIdCreate);
    HWND cancel = WinWindowFromID(dlg, DID_CANCEL);
    const bool hadFocus = WinQueryFocus(HWND_DESKTOP) == create;
    INGreyButton(create, !ready);
    WinSendMsg(create, BM_SETDEFAULT, MPFROMSHORT(ready), MPVOID);
    WinSendMsg(cancel, BM_SETDEFAULT, MPFROMSHORT(!ready), MPVOID);
    ULONG style = WinQueryWindowULong(cancel, QWL_STYLE);
    WinSetWindowULong(cancel, QWL_STYLE, ready ? style : style | WS_TABSTOP);
    if (!ready && hadFocus)
        WinSetFocus(HWND_DESKTOP, cancel);
}

LONG SpinValue(HWND dlg, ULONG id)
{
    LONG v = 0;
    WinSendDlgItemMsg(dlg, id, SPBM_QUERYVALUE, MPFROMP(&v), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    return v;
}

const Spin *SpinOf(ULONG id)
{
    for (const auto &sp : kSpins)
        if (sp.id == id)
            return &sp;
    return nullptr;
}

// A spin field outside its limits sounds the alarm and takes the focus back:
// true when one does. Asked when a field loses the focus and again before
// Create or Cancel acts, which wait until every field is within its limits.
bool RefuseSpin(HWND dlg, ULONG only = 0)
{
    for (const auto &sp : kSpins) {
        if (only && sp.id != only)
            continue;
        if (!sp.range.Holds(SpinValue(dlg, sp.id))) {
            WinAlarm(HWND_DESKTOP, WA_WARNING);
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, sp.id));
            return true;
        }
    }
    return false;
}

void Error(DialogState &d, HWND dlg, uint32_t message)
{
    step::Beep(kBeepHz, kBeepMs);
    step::ShowMessage(*d.s->frame, dlg, message, kStrErrorTitle, MB_CANCEL | MB_HELP | MB_ERROR);
}

void Create(DialogState &d, HWND dlg)
{
    const step::StepFrame &frame = *d.s->frame;
    const std::string first = step::LoadResourceString(frame, kStrFirstChars);
    const std::string rest = step::LoadResourceString(frame, kStrNameChars);
    InstallParams &p = d.s->params;
    std::string library = UpperName(Field(dlg, kIdLibrary));
    if (!ValidDatabaseName(library, first, rest))
        return Error(d, dlg, kMsgBadLibraryName);
    putvar("KQZLDBNAME", library.c_str());
    std::string object = UpperName(Field(dlg, kIdObject));
    if (!ValidDatabaseName(object, first, rest))
        return Error(d, dlg, kMsgBadObjectName);
    if (object == library)
        return Error(d, dlg, kMsgSameNames);
    putvar("KQZODBNAME", object.c_str());
    std::string drive = Field(dlg, kIdDrive);
    if (drive.empty() || !UsableDrive(drive[0]))
        return Error(d, dlg, kMsgBadDrive);
    p.libraryDb = library;
    p.objectDb = object;
    p.drive = static_cast<char>(drive[0] & ~0x20);
    p.comment = Field(dlg, kIdComment);
    p.labelLength = SpinValue(dlg, kSpins[0].id);
    p.valueLength = SpinValue(dlg, kSpins[1].id);
    p.nameLength = SpinValue(dlg, kSpins[2].id);
    p.directoryLength = SpinValue(dlg, kSpins[3].id);
    WinDismissDlg(dlg, DID_OK);
}

MRESULT ParametersProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *d = static_cast<DialogState *>(WinQueryWindowPtr(dlg, QWL_USER));
    auto showHelp = [&](ULONG panel) {
        if (d && d->s->help)
            WinSendMsg(d->s->help, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
    };
    switch (msg) {
    case WM_INITDLG: {
        d = static_cast<DialogState *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(dlg, QWL_USER, d);
        const Session &s = *d->s;
        const step::StepFrame &frame = *s.frame;
        WinSendDlgItemMsg(dlg, kIdLibrary, EM_SETTEXTLIMIT, MPFROMSHORT(kMaxDatabaseName), MPVOID);
        WinSendDlgItemMsg(dlg, kIdObject, EM_SETTEXTLIMIT, MPFROMSHORT(kMaxDatabaseName), MPVOID);
        WinSendDlgItemMsg(dlg, kIdDrive, EM_SETTEXTLIMIT, MPFROMSHORT(1), MPVOID);
        WinSendDlgItemMsg(dlg, kIdComment, EM_SETTEXTLIMIT, MPFROMSHORT(kMaxComment), MPVOID);
        std::string drive = !s.poolDrive.empty() ? s.poolDrive.substr(0, 1)
                            : !s.fileDir.empty() ? s.fileDir.substr(0, 1)
                                                 : step::LoadResourceString(frame, kStrDefaultDrive);
        WinSetDlgItemText(
            dlg, kIdLibrary,
            (s.poolLibrary.empty() ? step::LoadResourceString(frame, kStrDefaultLibrary) : s.poolLibrary).c_str());
        WinSetDlgItemText(
            dlg, kIdObject,
            (s.poolObject.empty() ? step::LoadResourceString(frame, kStrDefaultObject) : s.poolObject).c_str());
        WinSetDlgItemText(dlg, kIdDrive, drive.c_str());
        WinSetDlgItemText(dlg, kIdComment,
                          (s.poolComment.empty() ? step::LoadResourceString(frame, kStrDefaultComment) : s.poolComment)
                              .substr(0, kMaxComment)
                              .c_str());
        for (const auto &sp : kSpins) {
            WinSendDlgItemMsg(dlg, sp.id, SPBM_SETLIMITS, MPFROMLONG(sp.range.high), MPFROMLONG(sp.range.low));
            WinSendDlgItemMsg(dlg, sp.id, SPBM_SETTEXTLIMIT, MPFROMSHORT(sp.digits), MPVOID);
            WinSendDlgItemMsg(dlg, sp.id, SPBM_SETCURRENTVALUE, MPFROMLONG(sp.range.high), MPVOID);
        }
        if (s.help)
            WinAssociateHelpInstance(s.help, dlg);
        UpdateCreate(dlg);
        break;
    }
    case WM_CONTROL: {
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if ((id == kIdLibrary || id == kIdDrive) && code == EN_CHANGE) {
            UpdateCreate(dlg);
            return nullptr;
        }
        if (SpinOf(id) && code == SPBN_KILLFOCUS) {
            RefuseSpin(dlg, id);
            return nullptr;
        }
        break;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kIdCreate:
            if (!WinIsWindowEnabled(WinWindowFromID(dlg, kIdCreate)) || RefuseSpin(dlg))
                return nullptr;
            Create(*d, dlg);
            return nullptr;
        case DID_CANCEL:
            if (RefuseSpin(dlg))
                return nullptr;
            putvar("KQZLDBACTION", "NO");
            WinDismissDlg(dlg, DID_CANCEL);
            return nullptr;
        case kIdHelp:
            if (d->s->help)
                WinSendMsg(d->s->help, HM_EXT_HELP, MPVOID, MPVOID);
            return nullptr;
        default: return nullptr;
        }
    case WM_CHAR: {
        USHORT flags = SHORT1FROMMP(mp1);
        if ((flags & KC_VIRTUALKEY) && !(flags & (KC_SHIFT | KC_CTRL | KC_ALT | KC_KEYUP)) &&
            SHORT2FROMMP(mp2) == kVkF2) {
            showHelp(kPanelParameters);
            return MRFROMSHORT(TRUE);
        }
        break;
    }
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelKeys);
    case WM_CLOSE:
        if (d && RefuseSpin(dlg))
            return nullptr;
        putvar("KQZLDBACTION", "NO");
        WinDismissDlg(dlg, DID_CANCEL);
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

} // namespace

bool AskParameters(Session &s)
{
    DialogState d;
    d.s = &s;
    return WinDlgBox(HWND_DESKTOP, s.frame->owner, ParametersProc, s.frame->resources, kDlgParameters, &d) == DID_OK;
}

} // namespace kqz::dbinst
