/*
 * Renders windows of the layer to PNG files, for a person to look at: the
 * test dialog with one of every control, and the two server logo windows.
 * Run it on a display (Xvfb for a headless machine):
 *
 *   kqzwinshot OUTPUT_DIR
 */
#include <unistd.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "shot.h"
#include "winimpl.h"

namespace {

using namespace kqz::win::shot;

using Entry = USHORT (*)(ULONG);

// Both the class main registers as TestPicture and the client of its menu frame run this
// procedure. The box and text positions come from the rectangle WinBeginPaint reports, so the
// picture scales with it; CS_SIZEREDRAW makes a resize repaint the whole window.
MRESULT PictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        GpiSetColor(hps, CLR_BLUE);
        // The corners leave the same margin on both sides: xRight and yTop are exclusive, so with
        // xRight = 100 the last column is 99 and the box ends at 95, four columns short of it, as
        // the left edge at 4 leaves columns 0 to 3 free.
        POINTL a{4, 4}, b{r.xRight - 5, r.yTop - 5}, t{12, r.yTop / 2};
        GpiMove(hps, &a);
        GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
        GpiCharStringAt(hps, &t, 7, "Drawing");
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// WM_INITDLG is filled in here and then still passed on to WinDefDlgProc with every other message,
// so the dialog keeps its default behaviour, including its end on the WM_COMMAND that ShootDialog
// posts.
MRESULT ControlsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        WinSetDlgItemText(hwnd, 202, "Quarterly report");
        WinSendDlgItemMsg(hwnd, 204, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinSendDlgItemMsg(hwnd, 205, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        // LIT_SORTASCENDING places each item by its text, so the list reads Contracts, Invoices,
        // Letters whatever the order here.
        for (const char *t : {"Invoices", "Contracts", "Letters"})
            WinSendDlgItemMsg(hwnd, 208, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The dialog with one of every control, filled as an application would fill it.
struct ShotRecord {
    // Must stay the first member: the container hands out and links MINIRECORDCORE pointers, which
    // are cast to ShotRecord and back, and column offsets count from the start of the record.
    MINIRECORDCORE core;
    char *name;
    char *kind;
    ULONG pages;
    CDATE date;
};

// Fills the controls of dialog 400 once, at WM_INITDLG. The order inside matters: records and
// columns are allocated, filled, inserted and only then given a view and emphasis, and a notebook
// page must exist before its tab, status line or window can be set.
MRESULT AllControlsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_INITDLG)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    // mp2 is the last argument of WinDlgBox, here the address of main's res. It stays valid
    // because ShootDialog joins the dialog's thread before main goes on.
    auto *hmod = static_cast<HMODULE *>(PVOIDFROMMP(mp2));
    WinSetDlgItemText(hwnd, 402, "Quarterly report");
    for (const char *t : {"Document", "Folder", "Note"})
        WinSendDlgItemMsg(hwnd, 404, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    WinSendDlgItemMsg(hwnd, 404, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    for (const char *t : {"Invoices", "Contracts", "Letters"})
        WinSendDlgItemMsg(hwnd, 408, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    // LIT_END keeps the order of insertion, so index 1 is Contracts; sorted, it would be Invoices.
    WinSendDlgItemMsg(hwnd, 408, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));
    WinSendDlgItemMsg(hwnd, 406, SPBM_SETCURRENTVALUE, MPFROMLONG(15), MPVOID);
    // The container: a details view with column titles.
    HWND cnr = WinWindowFromID(hwnd, 409);
    // Static because the records hold pointers into these arrays and the container reads them
    // whenever it paints, long after this message has returned.
    static char names[][24] = {"Invoice 2026-117", "Contract Miller", "Letter to bank", "Claim 4711"};
    static char kinds[][12] = {"Document", "Folder", "Document", "Folder"};
    // CM_ALLOCRECORD takes the bytes wanted beyond the MINIRECORDCORE, not the full record size,
    // and returns the first of four linked records. The count must match the rows of names and
    // kinds, which the loop below indexes once for each record.
    auto *rec = static_cast<ShotRecord *>(PVOIDFROMMP(
        WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(ShotRecord) - sizeof(MINIRECORDCORE)), MPFROMSHORT(4))));
    int i = 0;
    for (ShotRecord *r = rec; r; r = reinterpret_cast<ShotRecord *>(r->core.preccNextRecord), ++i) {
        r->core.pszIcon = r->name = names[i];
        r->core.hptrIcon = 1;
        r->kind = kinds[i];
        // Gives 3, 8, 13 and 18 pages; the dates beside them run from 10 to 13 December 2026, as
        // CDATE holds day, month, year.
        r->pages = static_cast<ULONG>(3 + 5 * i);
        r->date = CDATE{static_cast<uint8_t>(10 + i), 12, 2026};
    }
    // A null parent puts the records at the top level, after those already there. The last member
    // must be the length of the chain allocated above.
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, TRUE, CMZ_TOP, 4};
    WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
    static char titles[][8] = {"", "Name", "Kind", "Pages", "Date"};
    // Titles, kinds and offsets are parallel arrays, one entry for each column. The kind decides
    // how the bytes at the offset are read: CFA_STRING expects a char pointer there, not the
    // characters, while CFA_ULONG and CFA_DATE read the value itself.
    ULONG kindsOf[] = {CFA_BITMAPORICON, CFA_STRING, CFA_STRING, CFA_ULONG | CFA_RIGHT, CFA_DATE};
    ULONG offsets[] = {offsetof(MINIRECORDCORE, hptrIcon), offsetof(ShotRecord, name), offsetof(ShotRecord, kind),
                       offsetof(ShotRecord, pages), offsetof(ShotRecord, date)};
    auto *fi = static_cast<FIELDINFO *>(PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(5), MPVOID)));
    i = 0;
    for (FIELDINFO *f = fi; f; f = f->pNextFieldInfo, ++i) {
        f->flData = kindsOf[i];
        f->flTitle = CFA_FITITLEREADONLY | CFA_VCENTER;
        f->pTitleData = titles[i];
        f->offStruct = offsets[i];
    }
    FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 5};
    WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii));
    CNRINFO ci{};
    ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
    // Only the members named by the mask are taken from ci, so its zeroed rest changes nothing in
    // the container.
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED | CRA_CURSORED));
    WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec->core.preccNextRecord), MPFROM2SHORT(TRUE, CRA_INUSE));
    // The operator value set of a search template.
    const char *ops[] = {"=", ">", "<", ">=", "<=", "(X1,X2)", "*_", "_*", "*", "i< X >j", "AND", "OR", "NOT"};
    // Rows and columns of a value set count from 1, hence ops[r - 1]. The limit 13 is the length
    // of ops, and row 4, selected below, is ">=".
    for (USHORT r = 1; r <= 13; ++r)
        WinSendDlgItemMsg(hwnd, 410, VM_SETITEM, MPFROM2SHORT(r, 1), MPFROMP(ops[r - 1]));
    WinSendDlgItemMsg(hwnd, 410, VM_SELECTITEM, MPFROM2SHORT(4, 1), MPVOID);
    for (const char *t : {"Work basket A", "Work basket B", "Returned mail"})
        WinSendDlgItemMsg(hwnd, 411, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    WinSendDlgItemMsg(hwnd, 411, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
    WinSendDlgItemMsg(hwnd, 413, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSendDlgItemMsg(hwnd, 414, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    // The notebook: two pages with major tabs and status lines.
    HWND book = WinWindowFromID(hwnd, 416);
    const char *tabs[] = {"~Description", "~Options"};
    ULONG dialogs[] = {430, 440};
    for (int p = 0; p < 2; ++p) {
        // The id returned here is the key for the tab, status text and window messages that
        // follow. BKA_LAST appends, so the pages keep the order of tabs and dialogs.
        ULONG id = LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPVOID,
                                         MPFROM2SHORT(BKA_MAJOR | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE, BKA_LAST)));
        WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(tabs[p]));
        WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(p ? "Page 2 of 2" : "Page 1 of 2"));
        // The page is a dialog from the same module as the main one, with the notebook as parent
        // and owner. BKM_SETPAGEWINDOWHWND then ties it to its page, and BKA_AUTOPAGESIZE lets the
        // notebook size it.
        HWND page = WinLoadDlg(book, book, WinDefDlgProc, *hmod, dialogs[p], nullptr);
        WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
        if (p == 0)
            WinSetDlgItemText(page, 432, "Open claims of December");
    }
    // The multi-line edit takes CR-LF text.
    static char note[] = "The claim was checked on 17 December.\r\nThe invoice is attached.";
    // Names the buffer the next MLM_IMPORT reads from, so it has to come first. The import length
    // leaves out the terminating zero, which is not part of the text.
    WinSendDlgItemMsg(hwnd, 417, MLM_SETIMPORTEXPORT, MPFROMP(note), MPFROMLONG(sizeof note));
    IPT at = 0;
    WinSendDlgItemMsg(hwnd, 417, MLM_IMPORT, MPFROMP(&at), MPFROMLONG(sizeof note - 1));
    // A slider, and a read-only slider with a ribbon as a progress bar.
    WinSendDlgItemMsg(hwnd, 418, SLM_SETSCALETEXT, MPFROMSHORT(0), MPFROMP("Low"));
    WinSendDlgItemMsg(hwnd, 418, SLM_SETSCALETEXT, MPFROMSHORT(4), MPFROMP("High"));
    // SMA_INCREMENTVALUE counts scale steps instead of pixels: arm position 2 lies midway between
    // the labels at 0 and 4, and 62 on the other slider reads as 62%.
    WinSendDlgItemMsg(hwnd, 418, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMLONG(2));
    WinSendDlgItemMsg(hwnd, 419, SLM_SETSCALETEXT, MPFROMSHORT(0), MPFROMP("0%"));
    WinSendDlgItemMsg(hwnd, 419, SLM_SETSCALETEXT, MPFROMSHORT(100), MPFROMP("100%"));
    WinSendDlgItemMsg(hwnd, 419, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                      MPFROMLONG(62));
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A client with two containers: the icon view of a search container and the tree
// with lines of a search template's classes and views.
void AddShotRecords(HWND cnr, const std::vector<const char *> &names, PRECORDCORE parent, bool expand)
{
    // No extra bytes are asked for, as the plain MINIRECORDCORE is enough. The records keep the
    // pointers from names but not the vector, so callers must pass strings that outlive the
    // container, such as literals.
    auto *r = static_cast<MINIRECORDCORE *>(
        PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMSHORT(names.size()))));
    size_t i = 0;
    for (MINIRECORDCORE *p = r; p; p = p->preccNextRecord, ++i) {
        p->pszIcon = const_cast<char *>(names[i]);
        p->hptrIcon = 1;
        p->flRecordAttr = expand ? CRA_EXPANDED : 0;
    }
    // With a null parent the records become roots; otherwise they become children of a record
    // already inserted in the same container.
    RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(CMA_END), parent, TRUE,
                    CMZ_TOP,   static_cast<ULONG>(names.size())};
    WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri));
}

// The containers are created at a token size and get their real place at WM_SIZE, found again by
// their ids 1 and 2.
MRESULT CnrClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        HWND icons = WinCreateWindow(hwnd, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE, 0, 0, 10, 10, hwnd,
                                     HWND_TOP, 1, nullptr, nullptr);
        HWND tree = WinCreateWindow(hwnd, WC_CONTAINER, "", WS_VISIBLE | CCS_MINIRECORDCORE, 0, 0, 10, 10, hwnd,
                                    HWND_TOP, 2, nullptr, nullptr);
        AddShotRecords(icons, {"Basic Search", "New Adv Search", "Open claims", "Letters of 2026", "My folders"},
                       nullptr, false);
        CNRINFO ci{};
        ci.flWindowAttr = CV_ICON | CA_DRAWICON;
        WinSendMsg(icons, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
        // AddShotRecords returns no pointers, so the records needed for emphasis or as parents are
        // fetched back from the container.
        PRECORDCORE first = static_cast<PRECORDCORE>(
            PVOIDFROMMP(WinSendMsg(icons, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        WinSendMsg(icons, CM_SETRECORDEMPHASIS, MPFROMP(first), MPFROM2SHORT(TRUE, CRA_SELECTED));
        AddShotRecords(tree, {"Claims", "Correspondence"}, nullptr, true);
        auto *claims = static_cast<PRECORDCORE>(
            PVOIDFROMMP(WinSendMsg(tree, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        auto *mail = static_cast<PRECORDCORE>(
            PVOIDFROMMP(WinSendMsg(tree, CM_QUERYRECORD, MPFROMP(claims), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        AddShotRecords(tree, {"Open claims", "Closed claims"}, claims, false);
        AddShotRecords(tree, {"Incoming letters", "Outgoing letters", "Faxes"}, mail, false);
        char title[] = "Classes and views";
        // The flags are assigned, not added, so the icon view set for the other container does not
        // carry over.
        ci.flWindowAttr = CV_TREE | CA_TREELINE | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
        ci.pszCnrTitle = title;
        WinSendMsg(tree, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR | CMA_CNRTITLE));
        WinSendMsg(tree, CM_SETRECORDEMPHASIS, MPFROMP(claims), MPFROM2SHORT(TRUE, CRA_INUSE));
        return nullptr;
    }
    if (msg == WM_SIZE) {
        LONG cx = SHORT1FROMMP(mp2), cy = SHORT2FROMMP(mp2);
        // Leaves gaps of 4 all round: for cx = 400 both are 194 wide, the first from 4 to 198, the
        // second from 202 to 396.
        WinSetWindowPos(WinWindowFromID(hwnd, 1), 0, 4, 4, cx / 2 - 6, cy - 8, SWP_MOVE | SWP_SIZE);
        WinSetWindowPos(WinWindowFromID(hwnd, 2), 0, cx / 2 + 2, 4, cx / 2 - 6, cy - 8, SWP_MOVE | SWP_SIZE);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Runs fn on a thread with its own queue, shoots dialog id, then ends the dialog.
bool ShootDialog(ULONG id, const std::string &path, const std::function<void()> &fn)
{
    // fn blocks in the dialog's own message loop, so it needs a thread while the caller waits and
    // shoots. Capturing by reference is sound because the join below comes before the return.
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        fn();
        WinDestroyMsgQueue(hmq);
    });
    HWND dlg = WaitVisible(id);
    bool ok = dlg && Shoot(dlg, path);
    if (dlg)
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    t.join();
    return ok;
}

} // namespace

// Returns 0 when every picture was written, 1 when one failed, 2 for a wrong command line. A
// failure is recorded in ok with &=, which still runs the next shot.
int main(int argc, char **argv)
{
    std::string dir;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzwinshot", dir))
        return 2;
    bool ok = true;
    char fail[64];
    HMODULE res = 0;
    if (DosLoadModule(fail, sizeof fail, "kqzwt_res", &res) == NO_ERROR) {
        ok &= ShootDialog(200, dir + "/controls-dialog.png", [&] {
            // The class has to exist before the dialog is loaded, and the frame further down uses
            // it again as its client class.
            WinRegisterClass(WinInitialize(0), "TestPicture", PictureProc, CS_SIZEREDRAW, 0);
            WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ControlsProc, res, 200, nullptr);
        });
        ok &= ShootDialog(400, dir + "/all-controls-dialog.png",
                          [&] { WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, AllControlsProc, res, 400, &res); });
        // A standard frame with a menu bar from the same module and a client that draws.
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MENU;
        HWND client = 0;
        // With FCF_MENU, 300 is both the frame's id and the id of the menu resource in res.
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TestPicture", "Documents", 0, res, 300, &client);
        WinSetWindowPos(frame, 0, 100, 100, 420, 240, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        QMSG q;
        // This thread owns the frame, so nobody else dispatches its messages, and Shoot only
        // sleeps. About half a second of pumping (100 rounds of 5 ms) lets it paint first;
        // WinPeekMsg does not block on an empty queue.
        for (int i = 0; i < 100; ++i) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            usleep(5000);
        }
        ok &= Shoot(frame, dir + "/frame-with-menu.png");
        WinDestroyWindow(frame);
        // Containers in the icon view and in the tree view.
        WinRegisterClass(hab, "ShotContainers", CnrClientProc, CS_SIZEREDRAW, 0);
        flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ShotContainers", "Search", 0, 0, 1, &client);
        WinSetWindowPos(frame, 0, 100, 100, 560, 260, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        for (int i = 0; i < 100; ++i) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            usleep(5000);
        }
        ok &= Shoot(frame, dir + "/containers.png");
        WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        // Comes after the dialogs have ended and the frames are destroyed, so nothing still draws
        // on the module's resources.
        DosFreeModule(res);
    } else {
        fprintf(stderr, "kqzwinshot: the test resource module kqzwt_res is not built\n");
        ok = false;
    }
    // Needs no resource module, so it runs even when the load above failed. 4711 is passed as the
    // box's window id, by which ShootDialog finds it.
    ok &= ShootDialog(4711, dir + "/message-box.png", [] {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      "The item is in use by another user.\nDo you want to open it to read only?", "Open Item", 4711,
                      MB_YESNO | MB_DEFBUTTON2 | MB_WARNING | MB_HELP | MB_MOVEABLE);
    });
    for (auto [mod, entry, file] : {std::tuple{"KQZOLLLO", "LLsDisplayLogo", "logo-library-server.png"},
                                    std::tuple{"KQZOLBLO", "LbsDisplayLogo", "logo-object-server.png"}}) {
        HMODULE h = 0;
        PFN pfn = nullptr;
        // The entry point is looked up only once the module has loaded; a failure skips this logo
        // and goes on to the next.
        if (DosLoadModule(fail, sizeof fail, mod, &h) != NO_ERROR || DosQueryProcAddr(h, 0, entry, &pfn) != NO_ERROR) {
            fprintf(stderr, "kqzwinshot: cannot load %s\n", mod);
            ok = false;
            continue;
        }
        auto display = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(pfn));
        ok &= ShootDialog(112, dir + "/" + file, [&] { display(1); });
        // ShootDialog has joined its thread by now, so display has returned and no code of the
        // module is running.
        DosFreeModule(h);
    }
    return ok ? 0 : 1;
}
