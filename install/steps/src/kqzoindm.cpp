/*
 * KQZOINDM: registers another device manager with an object server. The
 * administrator picks the device manager's module (a shared library, "*.so")
 * in the file dialog and describes it in the registration dialog 2000; the
 * program copies the module owner-only into the root's DLL folder under its
 * module name (1 to 8 letters, digits or "_", the name the mounter loads)
 * and stores one row in the object server's device-manager table
 * BASE_DEVMGR: its number (one more than the highest), the module name, the
 * mask of the drives it serves (bit n for drive "A" + n; only drives the
 * kernel layer's drive table offers from C to Z are listed), "Y" or "N",
 * the description and the parameters, upper-cased. The values are bound
 * parameters of the insert, and the row is committed.
 *
 * The program is always attended; it takes its root from KQZROOT. The file
 * dialog names its field "Device manager module" and has help of its own
 * (its Help button, F1 and F2). After a registration (or a cancel) the file
 * dialog opens again at the last file; the registration dialog's close
 * command ends the program.
 *
 * Exit codes: 0; 1 when the window system cannot start; 8962 after a beep
 * when the resource module "KQZOINRS" cannot be loaded.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqz/win.h"
#include "kqz/win_help.h"
#include "kqzinstep.h"
#include "kqzlbdb.h"

namespace {

namespace step = kqz::instep;
namespace sql = kqz::sql;

constexpr int kExitOk = 0;
constexpr int kExitNoWindows = 1;

constexpr ULONG kDlgRegister = 2000;
constexpr ULONG kIdModule = 2001;
constexpr ULONG kIdText = 2002;
constexpr ULONG kIdDrives = 2003;
constexpr ULONG kIdParameters = 2004;
constexpr ULONG kIdUseDrives = 2005;
constexpr ULONG kIdDatabase = 2007;
constexpr ULONG kIdRegister = 127;
constexpr ULONG kIdCancel = 121;
constexpr ULONG kIdHelp = 7099;
constexpr ULONG kIdExtHelp = 7100;
constexpr ULONG kHelpTable = 2000;

constexpr ULONG kStrCaption = 7001;
constexpr ULONG kStrHelpCaption = 7005;
constexpr ULONG kStrHelpTitle = 7006;
constexpr ULONG kStrRegistered = 7027;
constexpr ULONG kStrNotRegistered = 7028;
constexpr ULONG kStrTitleTail = 7029;
constexpr ULONG kStrFieldsMissing = 7030;
constexpr ULONG kStrSelect = 7031;
constexpr ULONG kStrModuleLabel = 7032;
constexpr ULONG kFileHelpTable = 256;
constexpr ULONG kPanelFiles = 10107;

constexpr ULONG kPanelDialog = 10108;
constexpr USHORT kVkF2 = VK_F1 + 1;
constexpr ULONG kAssociateHelp = WM_USER + 1;

constexpr size_t kDatabaseWidth = 8;
constexpr size_t kModuleFieldWidth = 258;
constexpr size_t kModuleNameWidth = 8; // the row's and the mounter's module name
constexpr size_t kTextWidth = 80;
constexpr size_t kParametersWidth = 128;

// The database's codes that count as success of a step.
constexpr int16_t kManagerStarted = -1026;
constexpr int16_t kWarningOnly = -1098;
// The registration's own codes: a module name the mounter could not load by, a copy that failed.
constexpr int32_t kRcBadModuleName = 8975;
constexpr int32_t kRcCopyFailed = 8962;

constexpr const char *kStartPattern = "*.so";
constexpr const char *kBindFile = "BIND/KQZOINDM.BND";

const sql::StatementText kNextNumber("SELECT COALESCE(MAX(DEV_DEVMGRID), 0) + 1 FROM BASE_DEVMGR");
const sql::StatementText kInsertRow("INSERT INTO BASE_DEVMGR VALUES (?, ?, ?, ?, ?, ?)");

struct Row {
    std::string database, module, text, parameters;
    uint32_t drives = 0;
    bool useDrives = false;
};

// The file dialog's help instance, made when the dialog opens.
struct FileState {
    const step::StepFrame *frame = nullptr;
    HWND help = 0;
};

struct State {
    const step::StepFrame *frame = nullptr;
    std::string file; // the chosen module's path
    std::string title;
    HWND help = 0;
};

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Field(HWND dlg, ULONG id, size_t width)
{
    std::string buf(width + 1, '\0');
    WinQueryDlgItemText(dlg, id, static_cast<LONG>(buf.size()), buf.data());
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// The help key of the steps' dialogs, pressed.
bool IsF2(MPARAM mp1, MPARAM mp2)
{
    return (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) && !(SHORT1FROMMP(mp1) & KC_KEYUP) && SHORT2FROMMP(mp2) == kVkF2;
}

bool ModuleName(const std::string &name)
{
    if (name.empty() || name.size() > kModuleNameWidth)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

std::string RootDir()
{
    return KqzRootDir();
}

// The database steps in their order; the first that fails gives its code.
int32_t StoreRow(const Row &r)
{
    int16_t rc = LbsStartDBM();
    if (rc != 0 && rc != kManagerStarted)
        return rc;
    std::string bind = RootDir() + "/" + kBindFile;
    rc = LbsBindDB(r.database.c_str(), bind.c_str(), nullptr);
    if (rc != 0 && rc != kWarningOnly)
        return rc;
    rc = LbsStartUsingDB(r.database.c_str(), nullptr, nullptr);
    if (rc != 0 && rc != kWarningOnly)
        return rc;
    int16_t number = 0;
    sql::Query next(kNextNumber);
    int32_t code = next.SelectOne();
    if (code == 0)
        code = next.GetSmall(0, number);
    if (code == 0) {
        sql::Query insert(kInsertRow);
        insert.BindInt(1, number);
        insert.BindChar(2, r.module, kModuleNameWidth);
        insert.BindInt(3, r.drives);
        insert.BindChar(4, r.useDrives ? "Y" : "N", 1);
        insert.BindVarchar(5, r.text);
        insert.BindVarchar(6, r.parameters.empty() ? " " : r.parameters);
        code = insert.Execute();
    }
    // The row stays only once it is committed.
    code = code == 0 ? sql::Commit() : (sql::Rollback(), code);
    LbsStopUsingDB();
    return code;
}

// Copies the module into the root's DLL folder under its module name,
// owner-only: written beside the target and put in its place in one step. A
// hard error of the copy goes before the user as the system shows them.
int32_t CopyModule(HWND owner, const std::string &from, const std::string &name)
{
    // The kernel layer's names lie under the root; the host's, for the writing.
    std::string leaf = std::string(KQZ_COPY_TEMP_PREFIX) + std::to_string(getpid()) + ".0";
    std::string dll = RootDir() + "/DLL", tmp = dll + "/" + leaf;
    if (KqzMakeOwnerFolder(dll.c_str()) != 0)
        return kRcCopyFailed;
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in < 0)
            (void)WinHardError(owner, from.c_str(), errno);
        if (in >= 0)
            close(in);
        return kRcCopyFailed;
    }
    int out = kqz::OpenInstallationOutput(tmp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = out >= 0;
    if (!ok)
        (void)WinHardError(owner, tmp.c_str(), errno);
    char buf[1 << 16];
    for (ssize_t n; ok && (n = read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            (void)WinHardError(owner, from.c_str(), errno);
            ok = false;
        } else if (write(out, buf, static_cast<size_t>(n)) != n) {
            (void)WinHardError(owner, tmp.c_str(), errno);
            ok = false;
        }
    }
    close(in);
    ok = out >= 0 && close(out) == 0 && ok &&
         KqzCommitCopy(("DLL/" + leaf).c_str(), ("DLL/" + name + ".so").c_str()) == NO_ERROR;
    if (!ok)
        unlink(tmp.c_str());
    return ok ? 0 : kRcCopyFailed;
}

void Box(const State &st, HWND owner, const std::string &text, ULONG id)
{
    std::string caption = step::LoadResourceString(*st.frame, kStrCaption);
    WinMessageBox(HWND_DESKTOP, owner, text.c_str(), caption.c_str(), id, MB_OK | MB_MOVEABLE);
}

void Register(HWND hwnd, State &st)
{
    Row r;
    r.database = Upper(Field(hwnd, kIdDatabase, kDatabaseWidth));
    r.module = Upper(Field(hwnd, kIdModule, kModuleFieldWidth));
    r.text = Upper(Field(hwnd, kIdText, kTextWidth));
    ULONG empty = 0;
    for (auto [id, value] : {std::pair{kIdDatabase, &r.database}, {kIdModule, &r.module}, {kIdText, &r.text}})
        if (value->empty())
            empty = id;
    if (empty) {
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, empty));
        Box(st, hwnd, step::LoadResourceString(*st.frame, kStrFieldsMissing), kStrFieldsMissing);
        return;
    }
    r.parameters = Upper(Field(hwnd, kIdParameters, kParametersWidth));
    r.useDrives = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, kIdUseDrives, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
    for (SHORT at = LIT_FIRST;;) {
        at = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, kIdDrives, LM_QUERYSELECTION, MPFROMSHORT(at), MPVOID));
        if (at < 0)
            break;
        char letter[2] = "";
        WinSendDlgItemMsg(hwnd, kIdDrives, LM_QUERYITEMTEXT, MPFROM2SHORT(at, sizeof letter), MPFROMP(letter));
        if (letter[0] >= 'A' && letter[0] <= 'Z')
            r.drives |= 1u << (letter[0] - 'A');
    }
    // The system's hard-error pop-ups are on while the module is copied, and only then.
    int32_t rc = kRcBadModuleName;
    if (ModuleName(r.module)) {
        (void)WinSetHardErrors(FERR_ENABLEHARDERR);
        rc = CopyModule(hwnd, st.file, r.module);
        (void)WinSetHardErrors(FERR_DISABLEHARDERR);
    }
    if (rc == 0)
        rc = StoreRow(r);
    std::string text;
    if (rc == 0) {
        text = step::LoadResourceString(*st.frame, kStrRegistered);
    } else {
        char line[512];
        std::snprintf(line, sizeof line, "%s - RC is %d",
                      step::LoadResourceString(*st.frame, kStrNotRegistered).c_str(), static_cast<int>(rc));
        text = line;
    }
    Box(st, hwnd, text, rc == 0 ? kStrRegistered : kStrNotRegistered);
    step::EndStepHelp(hwnd, st.help);
    WinDismissDlg(hwnd, 1);
}

void FillDrives(HWND hwnd)
{
    ULONG current = 0, drives = 0;
    DosQueryCurrentDisk(&current, &drives);
    // Drives A and B are never a device manager's.
    for (char l = 'C'; l <= 'Z'; ++l)
        if (drives & (1u << (l - 'A'))) {
            char text[2] = {l, '\0'};
            WinSendDlgItemMsg(hwnd, kIdDrives, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(text));
        }
}

MRESULT RegisterDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<State *>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (MRESULT answer = nullptr;
        st && step::StepHelpMessage(*st->frame, hwnd, st->help, msg, mp1, kStrHelpCaption, &answer))
        return answer;
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<State *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, st);
        // The module's name: the file's name without its folder and extension.
        std::string name = st->file.substr(st->file.find_last_of('/') + 1);
        if (size_t dot = name.find_last_of('.'); dot != std::string::npos)
            name.erase(dot);
        WinSetDlgItemText(hwnd, kIdModule, name.c_str());
        st->title = st->file + step::LoadResourceString(*st->frame, kStrTitleTail);
        WinSetWindowText(hwnd, st->title.c_str());
        for (auto [id, width] : {std::pair{kIdDatabase, kDatabaseWidth},
                                 {kIdModule, kModuleFieldWidth},
                                 {kIdText, kTextWidth},
                                 {kIdParameters, kParametersWidth}})
            WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, MPFROMSHORT(width), MPVOID);
        FillDrives(hwnd);
        st->help = step::CreateStepHelp(*st->frame, hwnd, kHelpTable, kStrHelpTitle);
        WinPostMsg(hwnd, kAssociateHelp, MPVOID, MPVOID);
        break;
    }
    case kAssociateHelp:
        if (st->help)
            WinAssociateHelpInstance(st->help, hwnd);
        return nullptr;
    case WM_CHAR:
        if (IsF2(mp1, mp2)) {
            step::ShowStepHelp(st->help, kPanelDialog);
            return MRFROMLONG(TRUE);
        }
        break;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
        case kIdRegister: Register(hwnd, *st); return nullptr;
        case DID_CANCEL:
        case kIdCancel:
            step::EndStepHelp(hwnd, st->help);
            WinDismissDlg(hwnd, 1);
            return nullptr;
        case kIdHelp: step::ShowStepHelp(st->help, kPanelDialog); return nullptr;
        case kIdExtHelp:
            if (st->help)
                WinSendMsg(st->help, HM_EXT_HELP, MPVOID, MPVOID);
            step::ShowStepHelp(st->help, kPanelDialog);
            return nullptr;
        default: return nullptr;
        }
    case WM_CLOSE:
        step::EndStepHelp(hwnd, st->help);
        WinDismissDlg(hwnd, 0);
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

FileState g_files;

// The file dialog's procedure: its field's label, and its help.
MRESULT FileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT answer = nullptr;
        g_files.frame && step::StepHelpMessage(*g_files.frame, hwnd, g_files.help, msg, mp1, kStrHelpCaption, &answer))
        return answer;
    switch (msg) {
    case WM_INITDLG:
        WinSetDlgItemText(hwnd, DID_FILENAME_TXT, step::LoadResourceString(*g_files.frame, kStrModuleLabel).c_str());
        g_files.help = step::CreateStepHelp(*g_files.frame, hwnd, kFileHelpTable, kStrHelpTitle);
        return nullptr;
    case WM_HELP: step::ShowStepHelp(g_files.help, kPanelFiles); return nullptr;
    case WM_CHAR:
        if (IsF2(mp1, mp2)) {
            step::ShowStepHelp(g_files.help, kPanelFiles);
            return MRFROMLONG(TRUE);
        }
        return nullptr;
    default: return nullptr;
    }
}

} // namespace

int main()
{
    step::StartOptions options;
    options.alwaysWindows = true;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        return frame.resources ? kExitNoWindows : static_cast<int>(rc);
    std::string caption = step::LoadResourceString(frame, kStrCaption);
    std::string select = step::LoadResourceString(frame, kStrSelect);
    std::string pattern = kStartPattern;
    for (;;) {
        FILEDLG fd{};
        fd.cbSize = sizeof fd;
        fd.fl = FDS_OPEN_DIALOG | FDS_CENTER | FDS_HELPBUTTON;
        fd.pszTitle = caption.c_str();
        fd.pszOKButton = select.c_str();
        fd.pfnDlgProc = FileDlgProc;
        std::snprintf(fd.szFullFile, sizeof fd.szFullFile, "%s", pattern.c_str());
        g_files.frame = &frame;
        // A dialog that cannot be shown would not show the next time either.
        const HWND shown = WinFileDlg(HWND_DESKTOP, frame.owner, &fd);
        step::EndStepHelp(shown, g_files.help);
        if (!shown || fd.lReturn != DID_OK)
            break;
        pattern = fd.szFullFile; // the next dialog opens at this file
        State st;
        st.frame = &frame;
        st.file = fd.szFullFile;
        if (WinDlgBox(HWND_DESKTOP, frame.owner, RegisterDlgProc, frame.resources, kDlgRegister, &st) == 0)
            break;
    }
    return kExitOk;
}
