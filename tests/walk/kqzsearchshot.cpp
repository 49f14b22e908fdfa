// kqzsearchshot: the client's search and document windows on the sample
// library as PNG files, for scripts/screenshot, which runs it on a virtual
// display with a window manager under the kit's system with the sample
// loaded.
//
//   kqzsearchshot OUTPUT_DIR
//
// With KQZROOT naming the system's root, KQZ_INIT_ADMIN_PASSWORD the
// administrator's password and KQZ_SAMPLE_CLERK2_PASSWORD the second clerk's,
// starts the client program KQZOIMG on the display and drives it through the
// test driver as a person would: the query form with the invoices picked and
// the long invoice's number typed (client-query-form.png), its search options
// (client-search-options.png), the invoice found and shown on page 1
// (client-document-page1.png), page 3 zoomed in twice and turned with a note
// "checked" put on it (client-document-zoomed.png); the same invoice searched
// for again while the clerk holds it checked out (client-item-in-use.png); a
// search that finds nothing, the dialog shown while it runs
// (client-searching.png) and the one that says so (client-no-items.png).
// Then, in this process, the access-violation list of the library object
// window gathers three documents (client-access-violations.png). The display
// is grabbed by the program KQZ_GRAB_TOOL names (the windows with their
// title bars), else each window by the driver. Exit code 0 when every
// picture was written.
#include "clientrun.h"
#include "sample.h"

#include "kqzapi.h"
#include "kqzfmitem.h"
#include "kqzfmtrans.h"
#include "kqzofrmg.h"
#include "kqzolw.h"
#include "kqzosrqf.h"

#include "kqz/sim_dsp.h"
#include "kqz/win.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;

constexpr int kWaitMs = 30000;
constexpr ULONG kInvoiceNumberField = 2;
constexpr ULONG kSearchButton = FM_ID_BUTTON0 + QFM_BUTTON_SEARCH;
constexpr ULONG kOptionsButton = FM_ID_BUTTON0 + QFM_BUTTON_OPTIONS;
constexpr ULONG kSearchingDialog = 11300, kNoItemsDialog = 11310, kNoItemsOk = 11311;
constexpr ULONG kOptionsDialog = 11320, kOptionsCancel = 11332;
constexpr ULONG kInUseDialog = 15000;
constexpr ULONG kViolationsDialog = 15051;
constexpr ULONG kSaveQuestion = 4110;
// A search that finds nothing.
constexpr const char *kNothing = "INV-9*";
// Where the note goes on the page area, turned and zoomed as it is.
constexpr LONG kNoteX = 300, kNoteY = 450;
// The other two documents of the access-violation list, by their invoice numbers.
constexpr const char *kOtherInvoices[] = {"INV-0417", "INV-0502"};

std::string g_out;
bool g_ok = true;

// What the display shows of the window, or the window alone without a grab tool.
void Shoot(HWND h, const char *name)
{
    g_ok = ShootWindow(h, g_out + "/" + name) && g_ok;
}

// The window alone as the driver draws it, without waiting (a dialog that shows only for
// a moment), or when the display does not show the window's inside.
void GrabWindow(HWND h, const char *name)
{
    const std::string path = g_out + "/" + name;
    const bool ok = WinDrvGrab(h, path.c_str()) == NO_ERROR;
    std::printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    std::fflush(stdout);
    g_ok = g_ok && ok;
}

bool Fail(const std::string &what)
{
    std::fprintf(stderr, "kqzsearchshot: %s\n", what.c_str());
    return g_ok = false;
}

bool Click(HWND parent, ULONG id)
{
    return WinDrvClick(Control(parent, id), WDRV_CENTRE, WDRV_CENTRE, 0) == NO_ERROR;
}

// The frame of a library object window (its caption names the document).
HWND FrameOf(const DocumentView &doc)
{
    return Query(doc.window).hwndParent;
}

// The document's pages: page 1 as it opens; page 3 zoomed in twice and turned, with a
// note put on it; then the window closed without keeping the note. The item's id, ""
// when a step failed.
std::string DocumentShots(HWND form, const std::string &grab)
{
    DocumentView doc;
    if (!Click(form, kSearchButton) || !WaitDocumentView(kWaitMs, &doc))
        return Fail("the search opened no document window"), "";
    const std::string pages = std::to_string(sample::kLongInvoicePages);
    if (!WaitText(doc.indicator, "1 of " + pages, kWaitMs) || !WaitPageDrawn(doc.page, grab, kWaitMs))
        return Fail("the document does not show page 1"), "";
    const HWND frame = FrameOf(doc);
    // The caption is the item's id, then its type: the sample's views name no attribute.
    const std::string item = std::string(Query(frame).szText).substr(0, FM_ITEM_ID_SIZE - 1);
    Shoot(frame, "client-document-page1.png");
    HWND note = 0;
    const std::string turned = grab + ".turned.png";
    if (WinDrvType(doc.page, "{PageDown}{PageDown}") != NO_ERROR ||
        !WaitText(doc.indicator, "3 of " + pages, kWaitMs) || !Click(doc.display, SIMDSP_BTN_ZOOMIN) ||
        !Click(doc.display, SIMDSP_BTN_ZOOMIN) || !Click(doc.display, SIMDSP_BTN_ROTATE) ||
        !WaitPageDrawn(doc.page, turned, kWaitMs) || !Click(doc.display, SIMDSP_BTN_ADDNOTE) ||
        WinDrvControl(doc.display, SIMDSP_ID_NOTETEXT, &note) != NO_ERROR || WinDrvType(note, "checked") != NO_ERROR)
        return Fail("page 3 was not zoomed, turned and given a note"), "";
    // The note goes into the upper left part of what is shown.
    if (WinDrvClick(doc.page, kNoteX, kNoteY, 0) != NO_ERROR || !WaitPageDrawn(doc.page, grab, kWaitMs, turned))
        return Fail("the note was not put on page 3"), "";
    Shoot(frame, "client-document-zoomed.png");
    Boxes boxes;
    WDRVBOX box{};
    const APIRET closed = WinDrvChooseMenu(frame, SC_CLOSE);
    if (closed != NO_ERROR || !boxes.WaitOpen(kSaveQuestion, kWaitMs, &box) ||
        WinDrvAnswerBox(box.hwnd, MBID_NO) != NO_ERROR || !WaitHidden(doc.window, kWaitMs))
        return Fail("the document's window did not close without its note"), "";
    return item;
}

// The same document searched for while the clerk has it checked out: the item-in-use dialog.
bool InUseShot(HWND form, const std::string &item)
{
    const char *password = std::getenv("KQZ_SAMPLE_CLERK2_PASSWORD");
    SIMSESSION *clerk = password ? LogOnSession("LIBSYS", sample::kClerk2, password) : nullptr;
    if (!clerk)
        return Fail("no session of the clerk");
    std::string id = item;
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    bool ok = Qx3CheckOutItem(clerk, id.data(), nullptr, &rc) == 0 || Fail("the clerk could not check the invoice out");
    Boxes boxes;
    WDRVBOX box{};
    if (ok && (!Click(form, kSearchButton) || !boxes.WaitOpen(kInUseDialog, kWaitMs, &box)))
        ok = Fail("no item-in-use dialog");
    if (ok) {
        Shoot(box.hwnd, "client-item-in-use.png");
        WinDrvAnswerBox(box.hwnd, DID_CANCEL);
        Gone(kInUseDialog, kWaitMs);
    }
    rc = RCSTRUCT{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    Qx3CheckInItem(clerk, id.data(), nullptr, &rc);
    LogOffSession(clerk);
    return ok;
}

// A search that finds nothing: the searching dialog, grabbed by the client
// itself as it shows (it goes as soon as the search ends), and the no-items
// dialog after it.
bool NothingShots(HWND form)
{
    HWND number = Control(form, FM_ID_FIELD0 + kInvoiceNumberField);
    if (WinDrvType(number, (std::string("{Home}{Shift+End}{Delete}") + kNothing).c_str()) != NO_ERROR)
        return Fail("the pattern could not be typed");
    const std::string searching = g_out + "/client-searching.png";
    std::error_code ec;
    std::filesystem::remove(searching, ec);
    if (WinDrvGrabWhenShown(kSearchingDialog, searching.c_str()) != NO_ERROR)
        return Fail("the searching dialog's grab could not be armed");
    if (!Click(form, kSearchButton))
        return Fail("Search could not be pressed");
    HWND none = 0;
    if (WinDrvFindWindow(0, nullptr, kNoItemsDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &none) != NO_ERROR)
        return Fail("no no-items dialog");
    // The searching dialog showed, and was grabbed, before the search ended.
    const bool caught = std::filesystem::exists(searching, ec);
    if (caught)
        std::printf("%s: written\n", searching.c_str());
    Shoot(none, "client-no-items.png");
    Click(none, kNoItemsOk);
    Gone(kNoItemsDialog, kWaitMs);
    return caught || Fail("the searching dialog was not grabbed");
}

// The id of the invoice with this number, opened by a search and closed again; "" when
// it did not open.
std::string OpenAndClose(HWND form, const char *number)
{
    HWND field = Control(form, FM_ID_FIELD0 + kInvoiceNumberField);
    DocumentView doc;
    if (WinDrvType(field, (std::string("{Home}{Shift+End}{Delete}") + number).c_str()) != NO_ERROR ||
        !Click(form, kSearchButton) || !WaitDocumentView(kWaitMs, &doc))
        return Fail(std::string("invoice ") + number + " did not open"), "";
    const HWND frame = FrameOf(doc);
    const std::string item = std::string(Query(frame).szText).substr(0, FM_ITEM_ID_SIZE - 1);
    if (WinDrvChooseMenu(frame, SC_CLOSE) != NO_ERROR || !WaitHidden(doc.window, kWaitMs))
        return Fail(std::string("invoice ") + number + " did not close"), "";
    return item;
}

// The access-violation list gathering three documents, shown by a thread of its own
// until OK is pressed.
bool ViolationsShot(const std::vector<std::string> &items)
{
    SIMSESSION *s = LogOnSession("LIBSYS", "KQZADMIN", std::getenv("KQZ_INIT_ADMIN_PASSWORD"));
    if (!s)
        return Fail("no session for the access violations");
    // This thread's anchor block and queue come first, as a program's main thread has them.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    bool made = true;
    std::thread lister([&] {
        HAB listHab = WinInitialize(0);
        HMQ listHmq = WinCreateMsgQueue(listHab, 0);
        HWND list = 0;
        for (const std::string &item : items)
            made = LowAddAccessViol(s, HWND_DESKTOP, &list, item.c_str()) == 1 && made;
        // Shown as a modal dialog: the call returns when it is closed.
        if (list)
            LowShowAccessViol(&list, 1);
        WinDestroyMsgQueue(listHmq);
        WinTerminate(listHab);
    });
    HWND dlg = 0;
    if (WinDrvFindWindow(0, nullptr, kViolationsDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) == NO_ERROR) {
        // A window of this process: the display shows its frame but not what is inside.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        GrabWindow(dlg, "client-access-violations.png");
        Click(dlg, DID_OK);
    } else {
        Fail("the access-violation list did not show");
    }
    lister.join();
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    LogOffSession(s);
    return (made && items.size() == std::size(kOtherInvoices) + 1) || Fail("the list lacks a document");
}

} // namespace

int main(int argc, char **argv)
{
    const char *root = std::getenv("KQZROOT");
    const char *password = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (argc != 2 || !root || !password || !*password) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR, with KQZROOT and KQZ_INIT_ADMIN_PASSWORD set\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    unsetenv("KQZBOXANSWERS"); // the windows wait for the shots
    // The logo of a test profile goes by itself after half a second.
    {
        const std::string profile = std::string(root) + "/ZYR.INI";
        if (FILE *f = std::fopen(profile.c_str(), "w")) {
            std::fputs("[VO_VavirazEvavo]\nLogoDisplayTime=500\n", f);
            std::fclose(f);
        }
        chmod(profile.c_str(), 0600);
    }
    const std::string grab = std::string(root) + "/WORK/kqzsearchshot-page.png";
    std::vector<std::string> items;
    {
        ClientProgram client(KQZOIMG_PROGRAM, {}, std::string(root) + "/LOG/KQZOIMG.search.err");
        HWND dlg = 0, frame = 0;
        if (WinDrvFindWindow(0, nullptr, kLogonDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg) != NO_ERROR)
            return Fail("no logon dialog"), 1;
        TypeInField(dlg, kUserField, "KQZADMIN");
        TypeInField(dlg, kPasswordField, password, "{Enter}");
        if (WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, kMainTitle, WDRV_VISIBLE_ONLY, kWaitMs, &frame) !=
            NO_ERROR)
            return Fail("no main window"), 1;
        std::string why;
        const HWND form =
            FillSearchForm(frame, sample::kInvoiceClass, kInvoiceNumberField, sample::kLongInvoiceNumber, &why);
        if (!form)
            return Fail(why), 1;
        Shoot(form, "client-query-form.png");
        Boxes boxes;
        WDRVBOX box{};
        if (Click(form, kOptionsButton) && boxes.WaitOpen(kOptionsDialog, kWaitMs, &box)) {
            Shoot(box.hwnd, "client-search-options.png");
            Click(box.hwnd, kOptionsCancel);
            Gone(kOptionsDialog, kWaitMs);
        } else {
            Fail("no search options dialog");
        }
        const std::string item = DocumentShots(form, grab);
        if (!item.empty()) {
            items.push_back(item);
            InUseShot(form, item);
        }
        for (const char *number : kOtherInvoices)
            if (std::string id = OpenAndClose(form, number); !id.empty())
                items.push_back(id);
        NothingShots(form);
        WinDrvChooseMenu(frame, SC_CLOSE);
        if (client.Ended(kWaitMs) != 0)
            Fail("the program did not end in order");
    }
    ViolationsShot(items);
    return g_ok ? 0 : 1;
}
