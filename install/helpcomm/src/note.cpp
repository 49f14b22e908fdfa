/*
 * What the object adds to a help window: a note window that shows a text
 * file, a tutorial entry that starts the tutorial program the installation
 * names, and the text files (options and notes) both are read from.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helpcomm.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqzinstparse.h"

namespace kqz::helpcomm {

namespace {

constexpr USHORT kNoteDialog = 4096;
constexpr USHORT kNoteText = 4097;
constexpr USHORT kNoteSave = 4098, kNoteCancel = 4099, kNoteCut = 4100, kNoteCopy = 4101, kNotePaste = 4102;
constexpr size_t kPathMax = 259;
constexpr size_t kTextFileMax = 1 << 20;
constexpr size_t kImportPiece = 256;
constexpr const char *kAnimationFile = "animat.amt";
// The setting that names the tutorial program; without it there is no tutorial.
constexpr const char *kTutorialSetting = "KQZ_HELP_TUTORIAL";

// Directories of an environment variable (":" or ";" between them).
std::vector<std::string> DirsOf(const char *variable)
{
    std::vector<std::string> out;
    const char *v = getenv(variable);
    if (!v)
        return out;
    std::string s = v, dir;
    for (char c : s + ':') {
        if (c == ':' || c == ';') {
            if (!dir.empty())
                out.push_back(dir);
            dir.clear();
        } else {
            dir += c;
        }
    }
    return out;
}

bool IsRegularFile(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A bare file name in the current directory, then along the variable's directories.
bool FindAlong(const char *variable, const std::string &name, bool currentFirst, std::string &path)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::vector<std::string> dirs;
    if (currentFirst)
        dirs.emplace_back(".");
    for (auto &d : DirsOf(variable))
        dirs.push_back(d);
    for (auto &d : dirs) {
        std::string p = d + "/" + name;
        if (p.size() <= kPathMax && IsRegularFile(p)) {
            path = p;
            return true;
        }
    }
    return false;
}

struct NoteData {
    Instance *in;
    std::string text;
};

MRESULT NoteDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        auto *data = static_cast<NoteData *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, data);
        HWND mle = WinWindowFromID(hwnd, kNoteText);
        char buffer[kImportPiece];
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(buffer), MPFROMLONG(sizeof buffer));
        IPT at = 0;
        for (size_t i = 0; i < data->text.size(); i += kImportPiece) {
            size_t n = std::min(kImportPiece, data->text.size() - i);
            memcpy(buffer, data->text.data() + i, n);
            WinSendMsg(mle, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(n));
        }
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPVOID, MPVOID);
        // A note is read, not edited: what would take text out of it or put text in is off.
        WinSendMsg(mle, MLM_SETREADONLY, MPFROMSHORT(TRUE), MPVOID);
        WinEnableWindow(WinWindowFromID(hwnd, kNoteCut), FALSE);
        WinEnableWindow(WinWindowFromID(hwnd, kNotePaste), FALSE);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kNoteSave));
        return MRFROMLONG(TRUE);
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kNoteSave: // nothing to save in a text that cannot change
        case kNoteCancel: {
            auto *data = static_cast<NoteData *>(WinQueryWindowPtr(hwnd, QWL_USER));
            if (data)
                std::erase(data->in->notes, hwnd);
            delete data;
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            WinDestroyWindow(hwnd);
            return nullptr;
        }
        case kNoteCopy: WinSendDlgItemMsg(hwnd, kNoteText, MLM_COPY, MPVOID, MPVOID); return nullptr;
        default: return nullptr; // cut and paste, also from their keys
        }
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kNoteCancel), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return MRFROMLONG(1);
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kNoteCancel), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Inserts a separator and an item with text after position at (MIT_END: at the end).
void InsertItem(HWND submenu, SHORT at, USHORT id, const std::string &text)
{
    MENUITEM sep{at, MIS_SEPARATOR, 0, 0, 0, 0};
    WinSendMsg(submenu, MM_INSERTITEM, MPFROMP(&sep), MPFROMP(""));
    MENUITEM item{static_cast<SHORT>(at == MIT_END ? MIT_END : at + 1), MIS_TEXT, 0, id, 0, 0};
    WinSendMsg(submenu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text.c_str()));
}

HWND SubmenuOf(HWND bar, USHORT id)
{
    MENUITEM item{};
    if (!bar || !WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&item)))
        return 0;
    return item.hwndSubMenu;
}

bool TutorialProgram(std::string &program)
{
    const char *p = getenv(kTutorialSetting);
    if (!p || !*p)
        return false;
    program = p;
    if (program[0] != '/')
        return false; // the tutorial starts in another directory: only a full name stays the same
    std::string dir = program.substr(0, program.rfind('/') == std::string::npos ? 0 : program.rfind('/'));
    if (dir.empty())
        dir = ".";
    // A program of the installation's owner that nobody else could have changed.
    return IsRegularFile(program) && access(program.c_str(), X_OK) == 0 &&
           KqzModuleFileTrusted(dir.c_str(), program.c_str());
}

} // namespace

bool LoadTextFile(const std::string &name, std::string &out)
{
    std::string path;
    bool found = FindAlong("PATH", name, true, path) || FindAlong("HELP", name, false, path) ||
                 FindAlong("BOOKSHELF", name, false, path);
    if (!found) {
        char root[kPathMax + 1];
        if (name.find('/') != std::string::npos || KqzFindRootFile("DLL", name.c_str(), root, sizeof root) != 0)
            return false;
        path = root;
    }
    if (kqz::inst::ReadInstallText(path.c_str(), kTextFileMax, false, out) != kqz::inst::TextStatus::Ok)
        return false;
    // The file's last line end is no part of the text.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return true;
}

void AddNoteMenuItem(Instance &in)
{
    HWND submenu = SubmenuOf(WinWindowFromID(in.cover, FID_MENU), kMenuFile);
    if (!submenu)
        return;
    int n = LONGFROMMR(WinSendMsg(submenu, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (SHORT i = 0; i < n; ++i)
        if (SHORT1FROMMR(WinSendMsg(submenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID)) == kMenuAfterNote) {
            InsertItem(submenu, static_cast<SHORT>(i + 1), kCmdNote, in.opt.noteMenuText);
            return;
        }
}

void AddTutorialMenuItem(Instance &in)
{
    std::string animation, program;
    if (!FindAlong("HELP", kAnimationFile, false, animation) || !TutorialProgram(program))
        return;
    if (HWND submenu = SubmenuOf(WinWindowFromID(in.cover, FID_MENU), kMenuTutorialAt))
        InsertItem(submenu, MIT_END, kCmdTutorial, in.opt.tutMenuText);
}

void ShowNote(Instance &in)
{
    std::string text;
    if (!LoadTextFile(in.opt.noteFile, text))
        return;
    DebugPrintf("helpcomm: note %s shown\n", in.opt.noteFile.c_str());
    auto *data = new NoteData{&in, std::move(text)};
    HWND dlg = WinLoadDlg(HWND_DESKTOP, in.object, NoteDlgProc, in.hmod, kNoteDialog, data);
    if (!dlg) {
        delete data;
        return;
    }
    in.notes.push_back(dlg);
    WinShowWindow(dlg, TRUE);
}

void CloseNotes(Instance &in)
{
    // The note's procedure goes with this module, which the viewer may free next.
    while (!in.notes.empty()) {
        HWND dlg = in.notes.back();
        in.notes.pop_back();
        delete static_cast<NoteData *>(WinQueryWindowPtr(dlg, QWL_USER));
        WinSetWindowPtr(dlg, QWL_USER, nullptr);
        WinDestroyWindow(dlg);
    }
}

bool StartTutorial()
{
    std::string animation, program;
    if (!FindAlong("HELP", kAnimationFile, false, animation) || !TutorialProgram(program))
        return false;
    char here[4096];
    if (!getcwd(here, sizeof here))
        return false;
    std::string dir = animation.substr(0, animation.rfind('/'));
    if (chdir(dir.c_str()) != 0)
        return false;
    char fail[260];
    const char *argv[] = {nullptr};
    RESULTCODES rc{};
    APIRET started = DosExecPgm(fail, sizeof fail, EXEC_BACKGROUND, argv, nullptr, &rc, program.c_str());
    if (chdir(here) != 0)
        DebugPrintf("helpcomm: working directory %s not given back\n", here);
    return started == NO_ERROR;
}

} // namespace kqz::helpcomm
