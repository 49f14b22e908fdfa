// What a file-system volume of a server in the swapped byte order adds to
// that server's volume dialog: the machine's file systems to choose from,
// the device managers the volume's storage class may use (never those of
// the tape kind), the volume's path fields and its capacity. The path
// volume dialog does the rest, with its one count of replies owed, its
// completeness word and its working record; this one subclasses it and
// passes on what it does not take, often after doing its part.
#include "sasmsdlg1.h"
#include "sasmspath.h"

#include "kqz/win.h"

#include <cstring>
#include <new>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kFileSystem = 2231, kDirectory = 2232, kDescription = 2233, kStgClass = 2234, kDevMgr = 2235,
                kCapacity = 2236, kDevMgrLabel = 2245;
constexpr ULONG kOk = 152, kApply = 153, kReset = 154, kCancel = 156, kHelp = 157;
constexpr ULONG kReplyDevMgrs = WM_USER + 59, kReplyAssociated = WM_USER + 66;
constexpr ULONG kHelpPanel = 23560;
constexpr LONG kPathChars = sizeof(SMSVOLUME::szVolumeName) - 1, kDescChars = sizeof(SMSVOLUME::szText) - 1,
               kDevMgrChars = sizeof(SMSVOLUME::szText8) - 1, kClassChars = sizeof(SMSVOLUME::szStgClassName) - 1;
constexpr USHORT kKindFileSystem = 0;

// What the subclass keeps beside the dialog's own state: the description of
// each file system listed, the device managers of the tape kind, and
// whether the volume read was shown.
struct FileSystems {
    std::vector<std::pair<std::string, std::string>> systems; // path, description
    std::vector<std::string> excluded;
    bool shown = false;
};

FileSystems *StateOf(HWND dlg)
{
    return static_cast<FileSystems *>(WinQueryWindowPtr(WinWindowFromID(dlg, kDevMgr), QWL_USER));
}

MRESULT PassOn(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return SASmsSubclassedProc()(dlg, msg, mp1, mp2);
}

// The completeness word is the dialog's: its procedure makes the buttons follow it.
void SetBit(HWND dlg, uint32_t bit, bool on)
{
    SAPathVolumeSetBits(dlg, bit, on);
}

void Busy(HWND dlg, int delta)
{
    (void)SAPathVolumeBusy(dlg, delta);
}

void CloseWhenIdle(HWND dlg)
{
    if (SAPathVolumeBusy(dlg, 0) == 0)
        WinPostMsg(dlg, kSmsMsgCloseNow, MPVOID, MPVOID);
}

// A set-up failure: shown with the close flag; the dialog goes once nothing is outstanding.
void Failed(HWND dlg, ULONG kind, ULONG code)
{
    SASmsShowError(dlg, kCancel, kind, code);
    CloseWhenIdle(dlg);
}

void FreeReply(RCSTRUCT *rc)
{
    SASmsFreeReply(rc);
}

// The machine's file systems, each path once in ascending order with its description.
bool ListFileSystems(HWND dlg, FileSystems *fs)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    rc.ulApplData = SMS_ENTITY_VOLUME;
    Qx3SMSQueryDriveInfo(gSms.session, &rc);
    if (rc.ulRC != 0 && rc.ulRC != SMSA_RC_NO_NAME) {
        Failed(dlg, kSmsKindSms, rc.ulRC);
        return false;
    }
    const auto *systems = reinterpret_cast<const SMSVOLUME *>(rc.ulParam1);
    const uintptr_t count = rc.ulRC == 0 ? rc.ulParam2 : 0;
    if (count && !systems) {
        Failed(dlg, kSmsKindNoData, 0);
        return false;
    }
    const HWND list = WinWindowFromID(dlg, kFileSystem);
    bool ok = true;
    for (uintptr_t i = 0; ok && i < count; ++i) {
        const std::string path = SATrimmedField(systems[i].szVolumeName, kPathChars);
        fs->systems.emplace_back(path, SATrimmedField(systems[i].szText, kDescChars));
        ok = SAListInsertItem(list, LIT_SORTASCENDING, path, 0) >= 0;
    }
    if (systems) {
        RCSTRUCT freed{};
        Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_VOLUME, &freed);
    }
    if (!ok) {
        Failed(dlg, kSmsKindWindow, 0);
        return false;
    }
    if (const std::string shown = SASmsItemText(dlg, kFileSystem, kPathChars); !shown.empty())
        SAListSelectString(list, shown);
    return true;
}

// Set-up: true when the dialog's own set-up may follow.
bool SetUp(HWND dlg)
{
    auto *fs = new (std::nothrow) FileSystems;
    if (!fs) {
        Failed(dlg, kSmsKindNoMemory, 0);
        return false;
    }
    WinSetWindowPtr(WinWindowFromID(dlg, kDevMgr), QWL_USER, fs);
    WinSendDlgItemMsg(dlg, kDirectory, EM_SETTEXTLIMIT, MPFROMSHORT(kPathChars), MPVOID);
    Busy(dlg, +1);
    bool ok = ListFileSystems(dlg, fs);
    if (ok) {
        auto *rc = new (std::nothrow) RCSTRUCT{};
        if (!rc) {
            Failed(dlg, kSmsKindNoMemory, 0);
            ok = false;
        } else {
            rc->ulStruct = RCSTRUCT_STRUCT;
            rc->ulApplData = SMS_ENTITY_DEVMGR;
            ASYNCCTLSTRUCT async = SAAsyncToWindow(dlg, kReplyDevMgrs);
            const LONG r =
                Qx3SMSQueryEntityInfo(gSms.session, SMS_ENTITY_DEVMGR, nullptr, SMSA_COUNT_ALL, 0, &async, rc);
            if (SAAsyncRefused(r)) {
                delete rc;
                Failed(dlg, kSmsKindSms, static_cast<ULONG>(r));
                ok = false;
            } else {
                Busy(dlg, +1);
            }
        }
    }
    if (ok && SAPathVolumeCreating(dlg)) {
        SASetDlgItemText(dlg, kCapacity, "0");
        SASmsEnableControl(dlg, kDevMgr, false);
        SASmsEnableControl(dlg, kDevMgrLabel, false);
    }
    Busy(dlg, -1);
    return ok;
}

// The device managers listed: those of the tape kind are kept out of the volume's choice.
void DevMgrsListed(HWND dlg, RCSTRUCT *rc)
{
    Busy(dlg, -1);
    if (SAPathVolumeClosing(dlg)) {
        FreeReply(rc);
        CloseWhenIdle(dlg);
        return;
    }
    FileSystems *fs = StateOf(dlg);
    if (!rc || !fs) {
        FreeReply(rc);
        Failed(dlg, kSmsKindNoData, 0);
        return;
    }
    if (rc->ulRC != 0 && rc->ulRC != SMSA_RC_NO_NAME) {
        const ULONG code = rc->ulRC;
        FreeReply(rc);
        Failed(dlg, kSmsKindSms, code);
        return;
    }
    const auto *mgrs = reinterpret_cast<const SMSDEVMGR *>(rc->ulParam1);
    const uintptr_t count = rc->ulRC == 0 && mgrs ? rc->ulParam2 : 0;
    for (uintptr_t i = 0; i < count; ++i)
        if (mgrs[i].usDigit == kDevMgrKindTape)
            fs->excluded.push_back(SATrimmedField(mgrs[i].szDevMgrName, kDevMgrChars));
    FreeReply(rc);
}

// The text shown in a combination box: its list's exact item selected, else the text itself.
void ShowIn(HWND dlg, ULONG box, const std::string &text)
{
    const HWND list = WinWindowFromID(dlg, box);
    if (SAListCount(list) == 0 || SAListSelectString(list, text) < 0)
        SASetDlgItemText(dlg, box, text);
}

// The volume read: the dialog's procedure takes the reply first (and frees
// it); once it holds the volume, this one shows the fields it owns.
MRESULT VolumeRead(HWND dlg, MPARAM mp1, MPARAM mp2)
{
    const MRESULT answer = PassOn(dlg, kSmsReplyRead, mp1, mp2);
    FileSystems *fs = StateOf(dlg);
    const SMSVOLUME *rec = SAPathVolumeRecord(dlg);
    // A reply held behind a box, or one the dialog let go, leaves the record unread.
    if (!fs || fs->shown || !rec || !rec->szVolumeName[0] || SAPathVolumeClosing(dlg))
        return answer;
    fs->shown = true;
    ShowIn(dlg, kFileSystem, SATrimmedField(rec->szVolumeName, kPathChars));
    SASetDlgItemText(dlg, kDirectory, SATrimmedField(rec->szVolumeBase, kPathChars));
    SASetDlgItemText(dlg, kDescription, SATrimmedField(rec->szText, kDescChars));
    ShowIn(dlg, kDevMgr, SATrimmedField(rec->szText8, kDevMgrChars));
    SASetDlgItemText(dlg, kCapacity, SmsCapacityText(rec->dSize));
    SetBit(dlg, kFsPathOk, !SASmsItemText(dlg, kFileSystem, kPathChars).empty());
    SetBit(dlg, kFsDevMgrOk, !SASmsItemText(dlg, kDevMgr, kDevMgrChars).empty());
    return answer;
}

// The chosen storage class's device managers, less the tape kind, offered for the volume.
void ClassChanged(HWND dlg)
{
    const std::string cls = SASmsItemText(dlg, kStgClass, kClassChars);
    FileSystems *fs = StateOf(dlg);
    if (cls.empty() || !fs)
        return;
    // A name typed letter by letter passes through texts that are no class
    // ("S", "SC" on the way to "SC2"): once the box lists the classes, only
    // one of them changes what is offered, so that the device manager chosen
    // is not lost on the way. (A volume's class may come before the list.)
    const HWND classes = WinWindowFromID(dlg, kStgClass);
    const LONG known = SAListCount(classes);
    bool listed = known <= 0;
    for (LONG i = 0; i < known && !listed; ++i)
        listed = SAListItemText(classes, i) == cls;
    if (!listed)
        return;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    Qx3SMSQueryAssociatedEntityInfo(gSms.session, SMS_ENTITY_STGCLASS, cls.c_str(), SMS_ENTITY_DEVMGR, SMSA_COUNT_ALL,
                                    nullptr, &rc);
    if (rc.ulRC != 0 && rc.ulRC != SMSA_RC_NO_NAME && rc.ulRC != SMSA_RC_NONE_ASSOCIATED) {
        SASmsShowError(dlg, kCancel, kSmsKindSms, rc.ulRC);
        return;
    }
    std::vector<std::string> associated;
    const auto *names = reinterpret_cast<const char *>(rc.ulParam1);
    const uintptr_t count = rc.ulRC == 0 ? rc.ulParam2 : 0;
    if (count && !names) {
        SASmsShowError(dlg, kCancel, kSmsKindNoData, 0);
        return;
    }
    for (uintptr_t i = 0; i < count; ++i)
        associated.push_back(SATrimmedField(names + i * SMS_ASSOC_NAME_SIZE, kDevMgrChars));
    if (names) {
        RCSTRUCT freed{};
        Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_DEVMGR, &freed);
    }
    const HWND list = WinWindowFromID(dlg, kDevMgr);
    const std::string shown = SASmsItemText(dlg, kDevMgr, kDevMgrChars);
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    for (const std::string &name : SmsOfferedDevMgrs(associated, fs->excluded))
        if (SAListInsertItem(list, LIT_SORTASCENDING, name, 0) < 0) {
            SASmsShowError(dlg, kCancel, kSmsKindWindow, 0);
            return;
        }
    // What was shown stays only when the class offers it, found exactly.
    if (shown.empty() || SAListSelectString(list, shown) < 0)
        SASetDlgItemText(dlg, kDevMgr, "");
    SASmsEnableControl(dlg, kDevMgr, true);
    SASmsEnableControl(dlg, kDevMgrLabel, true);
    SetBit(dlg, kFsDevMgrOk, !SASmsItemText(dlg, kDevMgr, kDevMgrChars).empty());
}

void FileSystemChanged(HWND dlg)
{
    const std::string path = SASmsItemText(dlg, kFileSystem, kPathChars);
    SetBit(dlg, kFsPathOk, !path.empty());
    if (path.empty())
        return;
    SASetDlgItemText(dlg, kDirectory, path);
    if (const FileSystems *fs = StateOf(dlg)) {
        std::string chosen;
        if (SAListQuerySelection(WinWindowFromID(dlg, kFileSystem), &chosen, nullptr) >= 0)
            for (const auto &[system, description] : fs->systems)
                if (system == chosen)
                    SASetDlgItemText(dlg, kDescription, description);
    }
}

// The volume's own fields written into the dialog's record: false when they cannot be.
bool WriteFields(HWND dlg)
{
    SMSVOLUME *rec = SAPathVolumeRecord(dlg);
    if (!rec)
        return false;
    SAPutField(rec->szVolumeName, SASmsItemText(dlg, kFileSystem, kPathChars));
    SAPutField(rec->szVolumeBase, SASmsItemText(dlg, kDirectory, kPathChars));
    SAPutField(rec->szText, SASmsItemText(dlg, kDescription, kDescChars));
    SAPutField(rec->szText8, SASmsItemText(dlg, kDevMgr, kDevMgrChars));
    rec->usMediaType = kKindFileSystem;
    return true;
}

void Reset(HWND dlg)
{
    for (ULONG id : {kFileSystem, kDirectory, kDescription, kDevMgr})
        SASetDlgItemText(dlg, id, "");
    for (ULONG box : {kFileSystem, kDevMgr})
        WinSendDlgItemMsg(dlg, box, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
    WinSendDlgItemMsg(dlg, kDevMgr, LM_DELETEALL, MPVOID, MPVOID);
    SASmsEnableControl(dlg, kDevMgr, false);
    SASmsEnableControl(dlg, kDevMgrLabel, false);
    SASetDlgItemText(dlg, kCapacity, "0");
    SetBit(dlg, kFsPathOk | kFsDevMgrOk, false);
}

MRESULT Command(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const ULONG cmd = SHORT1FROMMP(mp1);
    if (SAPathVolumeBusy(dlg, 0) > 0 || SAPathVolumeClosing(dlg))
        return MRFROMLONG(0);
    switch (cmd) {
    case kOk:
    case kApply:
        if (cmd == kApply)
            WinSetWindowULong(WinWindowFromID(dlg, kApply), QWL_USER, 1);
        if (SAPathVolumeCreating(dlg) && !WriteFields(dlg)) {
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
            return MRFROMLONG(0);
        }
        return PassOn(dlg, msg, mp1, mp2);
    case kReset: {
        const HWND focus = WinQueryFocus(HWND_DESKTOP);
        Reset(dlg);
        const MRESULT r = PassOn(dlg, msg, mp1, mp2);
        if (focus == WinWindowFromID(dlg, kCancel) || focus == WinWindowFromID(dlg, kReset))
            SASmsTurnToPageControl(dlg, kFileSystem, 0);
        return r;
    }
    case kHelp: SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(kHelpPanel), MPFROMSHORT(HM_RESOURCEID)); return MRFROMLONG(0);
    default: return PassOn(dlg, msg, mp1, mp2);
    }
}

} // namespace

MRESULT SAFileSystemDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinSendDlgItemMsg(dlg, kDirectory, EM_SETTEXTLIMIT, MPFROMSHORT(kPathChars), MPVOID);
        return PassOn(dlg, msg, mp1, mp2);
    case kSmsMsgSetUp: return SetUp(dlg) ? PassOn(dlg, msg, mp1, mp2) : MRFROMLONG(0);
    case kReplyDevMgrs:
        if (!SAHoldReply(dlg, msg, mp1, mp2))
            DevMgrsListed(dlg, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    // The dialog's procedure makes the new volume's record from the volume
    // written (a file system's kind), inserts it, and focuses the file
    // system when the server refused it.
    case kSmsReplyRead: return VolumeRead(dlg, mp1, mp2);
    case kReplyAssociated:
        // Updating, the record takes the fields just before the dialog's procedure writes it.
        if (SHORT1FROMMP(mp1) == 0 && !WinWindowFromID(dlg, kApply) && !WriteFields(dlg))
            SASmsShowError(dlg, 0, kSmsKindWindow, 0);
        return PassOn(dlg, msg, mp1, mp2);
    case WM_CONTROL: {
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kStgClass) {
            const MRESULT r = PassOn(dlg, msg, mp1, mp2);
            if (code == CBN_EFCHANGE || code == CBN_LBSELECT)
                ClassChanged(dlg);
            return r;
        }
        if (id == kFileSystem && (code == CBN_EFCHANGE || code == CBN_LBSELECT))
            FileSystemChanged(dlg);
        else if (id == kDirectory && code == EN_CHANGE)
            SetBit(dlg, kFsPathOk, !SASmsItemText(dlg, kDirectory, kPathChars).empty());
        else if (id == kDevMgr && (code == CBN_EFCHANGE || code == CBN_LBSELECT))
            SetBit(dlg, kFsDevMgrOk, !SASmsItemText(dlg, kDevMgr, kDevMgrChars).empty());
        else
            return PassOn(dlg, msg, mp1, mp2);
        return MRFROMLONG(0);
    }
    case WM_COMMAND: return Command(dlg, msg, mp1, mp2);
    case WM_DESTROY:
        delete StateOf(dlg);
        WinSetWindowPtr(WinWindowFromID(dlg, kDevMgr), QWL_USER, nullptr);
        return PassOn(dlg, msg, mp1, mp2);
    default: return PassOn(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::sa
