// kqzclientwalk: the client's start and ordered end for a script, against a
// running system whose library holds the sample.
//
//   kqzclientwalk [LIBRARY]
//
// With KQZROOT naming the system's root and KQZ_INIT_ADMIN_PASSWORD the
// administrator's password, starts the client program KQZOIMG offscreen with
// its driver endpoint open and nobody but this program answering its boxes,
// and walks it as a person would: the logo goes by itself, a wrong password
// is refused with error 6733, the right one opens the main window; a search
// for the sample's long invoice opens it in its window on page 1, End shows
// its last page and the window is closed; the table-of-contents and
// auto-close options are changed and the main window is closed from its
// system menu. It prints what the person saw, and exits 0
// when every step went as it should (1, with the step on standard error,
// when one did not; 2 for a call without the settings). LIBRARY is the
// library server the dialog must offer (LIBSYS when not given).
#include "clientrun.h"
#include "sample.h"

#include "kqzofrmg.h"
#include "kqzosrqf.h"

#include "kqz/win.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kqz::walk;

constexpr int kWaitMs = 30000;
constexpr ULONG kRetryBox = 6733;
constexpr ULONG kConsoleToc = 8425, kPrinterToc = 8426, kAutoClose = 8427;
constexpr int kLogoMs = 500;
// The invoice number's field of the search form (the class's field is 0).
constexpr ULONG kInvoiceNumberField = 2;
constexpr ULONG kSearchButton = FM_ID_BUTTON0 + QFM_BUTTON_SEARCH;

int Failed(const std::string &step)
{
    std::fprintf(stderr, "kqzclientwalk: %s\n", step.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("KQZROOT");
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (argc > 2 || !root || !*root || !password || !*password) {
        std::fprintf(stderr, "usage: %s [LIBRARY], with KQZROOT and KQZ_INIT_ADMIN_PASSWORD set\n", argv[0]);
        return 2;
    }
    const std::string library = argc > 1 ? argv[1] : "LIBSYS";
    const std::string log = std::string(root) + "/LOG/DA_TERM.LOG";
    // The logo's time of a test profile; the boxes wait for this program.
    {
        std::ofstream profile(std::string(root) + "/ZYR.INI");
        profile << "[VO_VavirazEvavo]\nLogoDisplayTime=" << kLogoMs << "\n";
    }
    chmod((std::string(root) + "/ZYR.INI").c_str(), 0600);
    unsetenv("KQZBOXANSWERS");
    ClientProgram client(KQZOIMG_PROGRAM, {"QT_QPA_PLATFORM=offscreen"}, std::string(root) + "/LOG/KQZOIMG.err");
    if (client.pid() <= 0)
        return Failed("KQZOIMG did not start");
    HWND h = 0;
    if (WinDrvFindWindow(0, nullptr, kLogoDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &h) != NO_ERROR ||
        !Gone(kLogoDialog, kWaitMs))
        return Failed("the logo did not show and close by itself");
    HWND dlg = 0;
    if (WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR)
        return Failed("no logon dialog");
    if (LinesOnceFilled(Control(dlg, kServerBox), kWaitMs) != std::vector<std::string>{library})
        return Failed("the logon dialog does not offer " + library + " alone");

    Boxes boxes;
    WDRVBOX box{};
    if (TypeInField(dlg, kUserField, "KQZADMIN") != NO_ERROR ||
        TypeInField(dlg, kPasswordField, "WRONG", "{Enter}") != NO_ERROR || !boxes.WaitOpen(kRetryBox, kWaitMs, &box) ||
        WinDrvAnswerBox(box.hwnd, kBoxOk) != NO_ERROR)
        return Failed("a wrong password did not show error 6733");
    if (TypeInField(dlg, kPasswordField, password, "{Enter}") != NO_ERROR)
        return Failed("the password could not be typed");
    HWND frame = 0;
    if (WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, kWaitMs, &frame) != NO_ERROR)
        return Failed("no main window");
    const size_t objects = Lines(Control(frame, kMainContainer)).size();
    std::printf("client: logged on as KQZADMIN to %s; main window shows %zu objects\n", library.c_str(), objects);
    std::fflush(stdout);

    std::string why;
    const HWND form =
        FillSearchForm(frame, kqz::sample::kInvoiceClass, kInvoiceNumberField, kqz::sample::kLongInvoiceNumber, &why);
    if (!form)
        return Failed(why);
    const std::string grab = std::string(root) + "/WORK/kqzclientwalk-page.png";
    const std::string pages = std::to_string(kqz::sample::kLongInvoicePages);
    const auto pressed = std::chrono::steady_clock::now();
    DocumentView doc;
    if (WinDrvClick(Control(form, kSearchButton), WDRV_CENTRE, WDRV_CENTRE, 0) != NO_ERROR ||
        !WaitDocumentView(kWaitMs, &doc))
        return Failed("the search opened no document window");
    if (!WaitText(doc.indicator, "1 of " + pages, kWaitMs) || !WaitPageDrawn(doc.page, grab, kWaitMs))
        return Failed("the document's window does not show page 1 of " + pages);
    const auto shownMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed).count();
    std::printf("client: search found 1 document; page 1 of %s shown in %lld ms\n", pages.c_str(),
                static_cast<long long>(shownMs));
    std::fflush(stdout);
    const std::string first = std::string(root) + "/WORK/kqzclientwalk-page1.png";
    if (std::rename(grab.c_str(), first.c_str()) != 0 || WinDrvType(doc.page, "{End}") != NO_ERROR ||
        !WaitText(doc.indicator, pages + " of " + pages, kWaitMs) || !WaitPageDrawn(doc.page, grab, kWaitMs, first))
        return Failed("End does not show page " + pages);
    std::printf("client: page %s shown\n", pages.c_str());
    std::fflush(stdout);
    const APIRET docClosed = WinDrvChooseMenu(Query(doc.window).hwndParent, SC_CLOSE);
    if (docClosed != NO_ERROR || !WaitHidden(doc.window, kWaitMs))
        return Failed("the document's window did not close");

    for (ULONG cmd : {kPrinterToc, kConsoleToc, kAutoClose})
        if (WinDrvChooseMenu(frame, cmd) != NO_ERROR)
            return Failed("menu item " + std::to_string(cmd) + " could not be chosen");
    const size_t before = ReadFile(log).size();
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    if (closed != NO_ERROR && closed != WDRV_ENDED)
        return Failed("the system menu's Close could not be chosen");
    const int64_t code = client.Ended(kWaitMs);
    if (code != 0)
        return Failed("KQZOIMG ended with " + std::to_string(code));
    if (const std::string missing = MissingEndLine(ReadFile(log), before); !missing.empty())
        return Failed("DA_TERM.LOG lacks \"" + missing + "\"");
    std::printf("client: ended; DA_TERM.LOG written\n");
    return 0;
}
