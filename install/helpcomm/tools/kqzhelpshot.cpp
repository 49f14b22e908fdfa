/*
 * Renders a help window with helpcomm to a PNG file for scripts/screenshot: the
 * cover page placed by the object's options, a page with its push buttons, and
 * the note window its Note button opens, on one picture. Run on a display,
 * under a root of its own (KQZROOT), where it writes its help library.
 */
#include <sys/stat.h>

#include <QPixmap>
#include <QScreen>

#include <fstream>
#include <functional>
#include <string>

#include "kqz/kqzroot.h"
#include "shot.h"

namespace {

constexpr USHORT kCoverPanel = 700;
constexpr ULONG kNoteButton = 56;
constexpr ULONG kPageFrameId = 1; // the viewer's frame for the panels

const char *const kLibrary = "COMMOBJECT helpcomm OnlineInfoCommObject \"cpx=6 cpy=30 cpw=45 cph=55 NoteRes=56 "
                             "NoteTextFile=\"KQZHNOTE.TXT\"\"\n"
                             "PANEL 700 \"Installing a library server\"\n"
                             "The installation puts a library server on this machine step by step: the\n"
                             "language, the library database, its verification and the object server's\n"
                             "first storage.\n"
                             "\n"
                             "Choose Note to read what to keep at hand before you begin.\n"
                             "BUTTON 56 \"Note\"\n"
                             "BUTTON 300 \"Steps\"\n";

const char *const kNote = "Before you begin:\n"
                          "- the key files of the installation, readable by you only;\n"
                          "- the initial passwords of KQZ$PUBLIC and KQZADMIN in files of their own;\n"
                          "- a drive for the object server's volume and one for its staging area.\n";

void Pump(
    HAB hab, int ms, const std::function<bool()> &done = [] { return false; })
{
    QMSG q;
    for (int waited = 0; waited < ms; waited += 5) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        if (done())
            return;
        usleep(5000);
    }
}

bool Write(const std::string &path, const char *text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzhelpshot", dir))
        return 2;
    std::string root = KqzRootDir(), help = root + "/HELP";
    mkdir(help.c_str(), 0700);
    setenv("HELP", help.c_str(), 1);
    if (!Write(root + "/DLL/KQZHSHOT.HLP", kLibrary) || !Write(help + "/KQZHNOTE.TXT", kNote))
        return 1;
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    HWND app =
        WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Installation", 0, 0, 0, 10, 10, 0, HWND_TOP, 7, nullptr, nullptr);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.pszHelpWindowTitle = "Installation help";
    hi.pszHelpLibraryName = "KQZHSHOT.HLP";
    HWND inst = WinCreateHelpInstance(hab, &hi);
    if (!inst || hi.ulReturnCode || !WinAssociateHelpInstance(inst, app))
        return 1;
    WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(kCoverPanel), MPFROMSHORT(HM_RESOURCEID));
    HWND cover = HWNDFROMMP(WinSendMsg(inst, HM_QUERY, MPFROMSHORT(HMQW_COVERPAGE), MPVOID));
    Pump(hab, 500);
    HWND page = 0, button = 0, note = 0;
    if (!cover || WinDrvFindWindow(cover, "#1", kPageFrameId, nullptr, 0, 2000, &page) != NO_ERROR ||
        WinDrvControl(page, kNoteButton, &button) != NO_ERROR ||
        WinDrvClick(button, WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR)
        return 1;
    Pump(hab, 3000, [&] { return WinDrvFindWindow(HWND_DESKTOP, "#1", WDRV_ANY_ID, "Note", 0, 0, &note) == NO_ERROR; });
    if (!note)
        return 1;
    // The note beside the lower right of the help window, where a reader puts it.
    SWP c{};
    WinQueryWindowPos(cover, &c);
    WinSetWindowPos(note, HWND_TOP, c.x + c.cx * 2 / 3, c.y - 40, 0, 0, SWP_MOVE | SWP_ZORDER);
    Pump(hab, 800);
    bool ok = false;
    std::string path = dir + "/install-help.png";
    kqz::win::gui::CallOnGui([&] {
        QWidget *a = kqz::win::gui::WidgetOf(cover), *b = kqz::win::gui::WidgetOf(note);
        if (!a || !b || !a->screen())
            return;
        QRect r = a->window()->frameGeometry().united(b->window()->frameGeometry());
        ok = a->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(QString::fromStdString(path), "PNG");
    });
    printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    WinDestroyHelpInstance(inst);
    return ok ? 0 : 1;
}
