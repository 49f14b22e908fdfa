/*
 * The walk from a customer's folder to a document's index values: a person
 * logs on, searches the customer folders for "Customer 17" and sees the
 * folder open with its classes and the items of the first; sorts them by
 * date and chooses their columns, which the next logon finds kept; opens an
 * invoice from the list into its document window, where the index form shows the
 * invoice's values; types an amount with a comma, is asked to fix it and
 * does; leaves a required value empty and is told so before anything is
 * stored; fills it and saves, and a second session of the library reads
 * what was typed. Gives the invoice a customer number no folder holds and
 * has the folder made and shown; moves the invoice to the customer's
 * archive, whose parts are kept apart; files two invoices into a project
 * folder and takes them out again; steps through three documents in the
 * viewer ring; opens a work basket as a work queue; and closes the folder
 * with the documents opened from it.
 *
 * The program runs as a program of its own on a copy of the sample library,
 * with no one answering its boxes but the walk. With KQZ_WALK_STEPS=1,3,4
 * only those steps run (scripts/run), and each step that ends well says so
 * on standard output; with KQZ_WALK_SHOTS naming a folder, the folder's
 * contents and its sort and columns dialogs are pictured there
 * (scripts/screenshot; KQZ_WALK_QPA gives the client another display
 * platform than offscreen).
 */
#include "clientrun.h"
#include "samplewalk.h"
#include "walksteps.h"
#include "sample.h"
#include "syskit.h"

#include "kqzaucf.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"
#include "kqzfmwf.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzofrmg.h"
#include "kqzoif.h"
#include "kqzolw.h"
#include "kqzosrqf.h"
#include "kqzotc.h"

#include "kqz/sim_dsp.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;

constexpr int kWaitMs = 30000;
// The customer folders' search form: the class, then the customer number
// and the customer's name.
constexpr ULONG kClassField = 0, kFolderNameField = 2;
// The customer invoice's form: the class, then its view's attributes in order.
constexpr ULONG kCustomerField = 1, kInvoiceNoField = 2, kAmountField = 3, kBillingDateField = 4;
constexpr const char *kInvoiceNoAttr = "Customer invoice no";
constexpr const char *kAmountAttr = "Amount due";
constexpr const char *kBillingDateAttr = "Billing date";
// The document window's save command, and the box a finished save may show.
constexpr ULONG kSaveCommand = 15123, kSavedBox = 2534;
// The error window's line: the field's label, then the problem (strings 10002 and 10005).
constexpr const char *kRequiredText = "A value is required.";
// The customer's classes as the folder's class list names them, sorted.
constexpr const char *kCustomerClasses[] = {sample::kCustomerInvoiceClass, sample::kCustomerLetterClass,
                                            sample::kCustomerNoteClass};
// The kinds of item a search finds.
constexpr USHORT kDocuments = 1, kFolders = 2;
// The folder window's add-to-folder command, the embedded query form's title
// (string 11102), the projects' name field, and the select-folder dialog
// with its lists and its select button.
constexpr ULONG kDeselectAllCommand = 15128;
constexpr ULONG kAddToFolderCommand = 15125, kEmbeddedFormCaption = 11102, kProjectField = 1;
constexpr ULONG kSelectFolderDialog = 3500, kSelectClassList = 3501, kSelectItemList = 3502, kSelectButton = 3520;
// The folder window's open-into-the-ring command and the ring manager's
// command; the manager's frame with its remove command and the texts of its
// states (strings 23033 and 23034); the class of the ring buttons.
constexpr ULONG kOpenRingCommand = 15147, kRingManagerCommand = 15150, kShowContentsCommand = 15037;
constexpr ULONG kRingManager = 23002, kRingRemoveCommand = 23011, kRingReady = 23033, kRingCurrent = 23034;
constexpr const char *kRingButtonClass = "MDV Button";
constexpr HWND kButtonHandleSpan = 64;
constexpr size_t kRingMembers = 3;
// A work queue as a program of its own opens it: the columns dialog's
// work-basket layout box, and its filters
// command with the filters dialog, the boxes of its item-type group and its
// Cancel.
constexpr ULONG kWorkBasketLayoutBox = 6489;
constexpr ULONG kFiltersCommand = 15032, kFiltersDialog = 16609, kFiltersCancel = 16619;
constexpr ULONG kItemTypeBoxes[] = {16610, 16611};
// The main window's command that closes the documents opened from a folder
// with the folder (setting 3008).
constexpr ULONG kAutoCloseCommand = 8427;
// The customer number no folder holds before the walk gives it to the
// invoice, and the customer folders' name, which a new folder is made without.
constexpr const char *kNewCustomer = "99";
constexpr const char *kCustomerNameAttr = "Customer name";
// The archive's form: the class, the two values it shares with the
// invoice, then its own. The document window's close command.
constexpr ULONG kArchiveBoxField = 3;
constexpr ULONG kCloseCommand = 15133;
// The select-folder dialog's box that opens the chosen folders, the folder
// window's remove-from-folder command and the question it asks first.
constexpr ULONG kOpenFoldersBox = 3503, kRemoveFromFolderCommand = 15131, kRemoveQuestion = 4116;
// The library's cross references of an item: the folders that hold it.
constexpr USHORT kXrefFolders = 2;
// The contents pane's sort and columns commands, the sort dialog with its
// list and its descending button, and the columns dialog with its two lists,
// its move buttons and OK.
constexpr ULONG kSortCommand = 15028, kColumnsCommand = 15029;
constexpr ULONG kSortDialog = 16604, kSortList = 16605, kSortDescending = 16607;
constexpr ULONG kColumnsDialog = 6343, kShownColumns = 6345, kAvailableColumns = 6346, kColumnsOk = 6488;
constexpr ULONG kMoveUp = 6490, kAddAfter = 6492, kRemoveColumn = 6494;
// The column the walk takes out, and the one it puts first instead (the
// pane's priority column, which a document outside a work basket shows as 0).
constexpr const char *kDroppedColumn = sample::kCustomerNumberAttr;
constexpr const char *kPriorityColumn = "Priority";
constexpr const char *kNoPriority = "0";
constexpr USHORT kPriorityCode = 0xEFFF;
// The sort order "descending" as the settings keep it.
constexpr USHORT kSortedDescending = 2;

class Walk : public SampleWalk {
protected:
    USHORT AttrId(const char *name)
    {
        if (attrs_.empty()) {
            RCSTRUCT rc{};
            if (ZarUdiListAttrs(rc) && rc.ulParam1) {
                for (ULONG i = 0; i < rc.ulParam2; ++i) {
                    const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
                    attrs_[Trimmed(std::string(n.szName, strnlen(n.szName, sizeof n.szName)))] = n.usID;
                }
                RCSTRUCT f{};
                ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
            }
        }
        const auto at = attrs_.find(name);
        return at == attrs_.end() ? 0 : at->second;
    }
    bool ZarUdiListAttrs(RCSTRUCT &rc) { return Library() && Qx3ListAttrs(Library(), nullptr, &rc) == 0; }
    // One value of an item as the second session reads it, without trailing blanks.
    std::string Stored(const std::string &item, const char *attr)
    {
        RCSTRUCT orc{};
        if (!Library() || ZarUdiOpenItemAttr(Library(), item.c_str(), 0, 0, nullptr, &orc) != 0)
            return "(not opened)";
        auto *open = reinterpret_cast<ITEM *>(orc.ulParam1);
        RCSTRUCT vrc{};
        std::string out = "(none)";
        if (ZarUdiReadAttr(Library(), open, AttrId(attr), nullptr, &vrc) == 0 && vrc.ulParam1) {
            out = reinterpret_cast<const char *>(vrc.ulParam1);
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            RCSTRUCT f{};
            ZarUdiFree(Library(), reinterpret_cast<void *>(vrc.ulParam1), &f);
        }
        RCSTRUCT crc{};
        ZarUdiCloseAttr(Library(), open, 1, nullptr, &crc);
        return out;
    }
    // The index form's field n: the form is a child of the document window beside its pane.
    HWND Field(ULONG n)
    {
        HWND f = 0;
        Until([&] { return WinDrvControl(document_, FM_ID_FIELD0 + n, &f) == NO_ERROR && f; });
        return f;
    }
    static std::string Trimmed(std::string s)
    {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // A value as the form shows it and as the library holds it: a date the
    // library keeps as YYYY-MM-DD is shown in the workstation's order.
    static bool SameValue(const std::string &shown, const std::string &stored)
    {
        if (shown == stored)
            return true;
        // Decimals come back with the library's sign and leading zeros.
        char *end = nullptr, *storedEnd = nullptr;
        const double a = std::strtod(shown.c_str(), &end), b = std::strtod(stored.c_str(), &storedEnd);
        if (!shown.empty() && !stored.empty() && *end == '\0' && *storedEnd == '\0')
            return a == b;
        if (stored.size() != 10 || stored[4] != '-' || shown.size() != 10)
            return false;
        const std::string y = stored.substr(0, 4), m = stored.substr(5, 2), d = stored.substr(8, 2);
        for (const std::string &form :
             {m + "-" + d + "-" + y, d + "-" + m + "-" + y, m + "/" + d + "/" + y, d + "." + m + "." + y})
            if (shown == form)
                return true;
        return false;
    }
    USHORT ClassId(const char *name)
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        if (!Library() || ZarUdiListClasses(Library(), 0, nullptr, &rc) != 0)
            return 0;
        USHORT id = 0;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
            if (Trimmed(std::string(n.szName, strnlen(n.szName, sizeof n.szName))) == name)
                id = n.usID;
        }
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // The id of the one item of the class whose attribute holds the value ("" none).
    std::string ItemWith(const char *cls, const char *attr, const std::string &value, USHORT type = kDocuments)
    {
        std::string quoted;
        for (char c : value)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        std::string criteria = "A" + std::to_string(AttrId(attr)) + " EQ \"" + quoted + "\"";
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.pszSearchString = criteria.data();
        c.usViewID = ClassId(cls);
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        if (ZarUdiSearch(Library(), nullptr, nullptr, 1, type, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR, nullptr,
                         &rc) != 0)
            return "(search " + criteria + " failed)";
        const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        std::string out;
        if (snaps && rc.ulParam2 != 1)
            out = "(" + std::to_string(rc.ulParam2) + " found by " + criteria + ")";
        if (snaps && rc.ulParam2 == 1)
            out.assign(snaps[0].szItemID, strnlen(snaps[0].szItemID, FM_ITEMID_SIZE - 1));
        RCSTRUCT f{};
        if (rc.ulParam1)
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }
    std::string FieldText(ULONG n) { return Query(Field(n)).szText; }
    // The lines of the error window that shows ("(none)" when none shows):
    // every index form of the client has one, the folder's too.
    std::string Errors(bool *shown = nullptr)
    {
        HWND list = 0;
        const bool found =
            WinDrvFindWindow(0, nullptr, IF_ID_ERRLIST, nullptr, WDRV_VISIBLE_ONLY, 0, &list) == NO_ERROR;
        if (shown)
            *shown = found;
        return found ? Query(list).szText : "(none)";
    }
    void Save() { ASSERT_EQ(WinDrvChooseMenu(Query(document_).hwndParent, kSaveCommand), NO_ERROR) << SeenBoxes(); }
    // With KQZ_WALK_SHOTS naming a folder (scripts/screenshot), a picture of
    // the window there under the name.
    static void Shot(HWND h, const char *name)
    {
        if (const char *dir = std::getenv("KQZ_WALK_SHOTS"); dir && *dir)
            ShootWindow(h, std::string(dir) + "/" + name);
    }

    // The number of items a folder holds, as the second session's table of contents lists them.
    int FolderCount(const std::string &folder)
    {
        std::string id = folder;
        RCSTRUCT rc{};
        if (!Library() || ZarUdiGetTOC(Library(), id.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr,
                                       nullptr, nullptr, &rc) != 0)
            return -1;
        const int n = rc.usParam;
        RCSTRUCT c{};
        Qx3CloseTOC(Library(), reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2), nullptr, &c);
        return n;
    }
    // The ids of the items a folder holds, from the second session's table of contents.
    std::vector<std::string> FolderItems(const std::string &folder)
    {
        std::string id = folder;
        RCSTRUCT rc{};
        std::vector<std::string> out;
        if (!Library() || ZarUdiGetTOC(Library(), id.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr,
                                       nullptr, nullptr, &rc) != 0)
            return out;
        auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
        for (ULONG i = 0; toc && i < toc->ulNumOfTOCEntries; ++i)
            out.emplace_back(toc->pTOCEntry[i].szItemID, strnlen(toc->pTOCEntry[i].szItemID, FM_ITEMID_SIZE - 1));
        RCSTRUCT c{};
        Qx3CloseTOC(Library(), toc, nullptr, &c);
        return out;
    }
    // The folders that hold an item, as the library's cross references list them.
    std::vector<std::string> FoldersOf(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<std::string> out;
        if (!Library() || ZarUdiGetItemXREF(Library(), id.data(), kXrefFolders, nullptr, &rc) != 0)
            return out;
        const char *slots = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; slots && rc.usParam && i < rc.ulParam2; ++i)
            out.emplace_back(slots + i * FM_ITEMID_SIZE, strnlen(slots + i * FM_ITEMID_SIZE, FM_ITEMID_SIZE - 1));
        if (rc.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        return out;
    }
    static bool Holds(const std::vector<std::string> &ids, const std::string &id)
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // The folders that hold the item, as the second session's cross references list them, sorted.
    std::vector<std::string> HoldingFolders(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<std::string> out;
        if (!Library() || ZarUdiGetItemXREF(Library(), id.data(), FM_XREF_FOLDERS, nullptr, &rc) != 0)
            return {"(cross references not read)"};
        const auto *slots = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; slots && i < rc.ulParam2; ++i)
            out.emplace_back(slots + i * FM_ITEMID_SIZE, strnlen(slots + i * FM_ITEMID_SIZE, FM_ITEMID_SIZE - 1));
        RCSTRUCT f{};
        if (slots)
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The index class of an item as the second session reads it (0 when it cannot).
    USHORT ItemClass(const std::string &item)
    {
        RCSTRUCT rc{};
        if (!Library() || ZarUdiGetItemInfo(Library(), item.c_str(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return 0;
        const USHORT cls = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return cls;
    }
    // Answers the box a finished save shows, when one is open.
    void DismissSaved()
    {
        WDRVBOX saved{};
        if (boxes_.WaitOpen(kSavedBox, 0, &saved) && saved.fOpen)
            WinDrvAnswerBox(saved.hwnd, kBoxOk);
    }
    // The frame of the window that shows a folder without a name, once its
    // contents pane is there (0 while none shows): its title names it by its id.
    HWND FolderWindow(const std::string &folder)
    {
        HWND frame = 0, items = 0;
        if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, (folder + " ").c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 0,
                             &frame) != NO_ERROR ||
            WinDrvControl(frame, SM_ID_ITEM, &items) != NO_ERROR || !items)
            return 0;
        return frame;
    }

    // The collection a part of the item is kept in, as the second session's query of it says.
    std::string PartCollection(const std::string &item, ULONG part)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
        RCSTRUCT rc{};
        if (!Library() || ZarUdiQueryObject(Library(), &o, nullptr, &rc) != 0 || !rc.ulParam1)
            return "(not queried)";
        const auto *info = reinterpret_cast<const OBJINFOSTRUCT *>(rc.ulParam1);
        const std::string out = Trimmed(
            std::string(info->szCollectionName, strnlen(info->szCollectionName, sizeof info->szCollectionName)));
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }

public:
    void FolderOpensWithItsClasses();
    void SortedAndLaidOut();
    void TwoItemsAddedToAProject();
    void DocumentOpensWithItsValues();
    void BadValuesCaughtThenSaved();
    void ThreeDocumentsInTheRing();
    void BasketAsAWorkQueue();
    void FolderClosesItsDocuments();
    void QueueShown(HWND low, const std::vector<std::string> &expected);
    void NewKeyFolderMadeAndShown();
    void ClassChangedAndPartsMoved();

protected:
    void StartAndLogOn();
    void OpenCustomerFolder();
    // The customer's invoices as the library holds them: number, amount and billing date.
    struct Invoice {
        std::string number, amount, date;
    };
    std::vector<Invoice> CustomerInvoices();
    // Whether the item list's drawn lines show the invoices in the columns
    // priority, number, amount and billing date, newest first; why not in *why.
    bool NewestFirstWithPriority(const std::vector<Invoice> &invoices, std::string *why);
    void Press(HWND dlg, ULONG id) { ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR); }
    // Clicks a move button of a dialog once it is enabled, on the push button it shows.
    void Move(HWND dlg, ULONG id)
    {
        const HWND button = Control(dlg, id);
        ASSERT_NE(button, 0u) << id;
        ASSERT_TRUE(Until([&] { return Query(button).fEnabled != FALSE; })) << "move button " << id;
        HWND face = 0;
        ASSERT_EQ(WinDrvFindWindow(button, nullptr, WDRV_ANY_ID, nullptr, 0, 0, &face), NO_ERROR);
        ASSERT_EQ(WinDrvClick(face, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    // Clicks the line of a dialog's list that reads text.
    void ClickLineReading(HWND list, const std::string &text)
    {
        std::vector<std::string> lines;
        ASSERT_TRUE(Until([&] {
            lines = Lines(list);
            return std::find(lines.begin(), lines.end(), text) != lines.end();
        })) << text;
        const auto at = std::find(lines.begin(), lines.end(), text) - lines.begin();
        ASSERT_EQ(WinDrvClick(list, 0, static_cast<LONG>(at), WDRV_CLICK_LINE), NO_ERROR);
    }

    std::map<std::string, USHORT> attrs_;
    HWND frame_ = 0, folder_ = 0, classList_ = 0, itemList_ = 0, document_ = 0;
    HWND newFolder_ = 0; // the frame of the window that shows the new key folder
    std::string item_;

    // The folder window's commands: its menu bar is the window's while it is active.
    APIRET ChooseInFolder(ULONG command)
    {
        APIRET chosen = WDRV_NOT_FOUND;
        for (HWND h = folder_; h && chosen != NO_ERROR; h = Query(h).hwndParent)
            chosen = WinDrvChooseMenu(h, command);
        return chosen;
    }
    // The ring member that shows: the frame whose ring buttons are visible (0 none).
    static HWND ShownRingFrame()
    {
        HWND next = 0;
        if (WinDrvFindWindow(0, kRingButtonClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 0, &next) != NO_ERROR)
            return 0;
        return Query(next).hwndParent;
    }
    // A frame's two ring buttons, next and previous. Both carry one id: the
    // next button is made first, the previous one right after it, so it is
    // the frame's first button of a later handle.
    static std::pair<HWND, HWND> RingButtons(HWND frame)
    {
        HWND next = 0;
        if (WinDrvFindWindow(frame, kRingButtonClass, WDRV_ANY_ID, nullptr, 0, 0, &next) != NO_ERROR)
            return {0, 0};
        for (HWND h = next + 1; h < next + kButtonHandleSpan; ++h) {
            const WDRVINFO i = Query(h);
            if (i.hwndParent == frame && std::string(i.szClass) == kRingButtonClass)
                return {next, h};
        }
        return {next, 0};
    }
    // The library object window of a page viewer that shows, when it is not the folder's (0 none).
    HWND ShownDocument()
    {
        HWND display = 0;
        if (WinDrvFindWindow(0, SIMDSP_CLIENT_CLASS, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 0, &display) != NO_ERROR)
            return 0;
        for (HWND h = Query(display).hwndParent; h; h = Query(h).hwndParent)
            if (std::string(Query(h).szClass) == kObjectWindowClass)
                return h == folder_ ? 0 : h;
        return 0;
    }
    // The id of the work basket of that name ("" none).
    std::string BasketId(const char *name)
    {
        RCSTRUCT rc{};
        if (!Library() || Qx3ListWorkBaskets(Library(), nullptr, &rc) != 0)
            return "(baskets not listed)";
        std::string id;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &b = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1)[i];
            if (Trimmed(std::string(b.szWorkFlowName, strnlen(b.szWorkFlowName, sizeof b.szWorkFlowName))) == name)
                id.assign(b.itemidWF, strnlen(b.itemidWF, FM_ITEMID_SIZE - 1));
        }
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return id;
    }
    // A basket's items in the order of its work queue's work-basket layout,
    // from the library's work-flow records: the highest priority first, then
    // the earliest into the basket.
    std::vector<std::string> QueueOrder(const std::string &basket)
    {
        struct Waiting {
            USHORT priority;
            std::string entered, id;
        };
        std::vector<Waiting> waiting;
        std::string id = basket;
        RCSTRUCT rc{};
        if (!Library() || ZarUdiGetTOC(Library(), id.data(), FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr,
                                       nullptr, nullptr, &rc) != 0)
            return {};
        auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
        for (ULONG i = 0; toc && i < toc->ulNumOfTOCEntries; ++i) {
            std::string item(toc->pTOCEntry[i].szItemID, strnlen(toc->pTOCEntry[i].szItemID, FM_ITEMID_SIZE - 1));
            RCSTRUCT src{};
            if (ZarUdiGetItemSnapshot(Library(), item.data(), FM_SNAP_WORKFLOW, nullptr, &src) != 0 || !src.ulParam1)
                continue;
            const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(src.ulParam1);
            if (const WMSNAPSHOTSTRUCT *wf = snap->pWmSnapshot)
                waiting.push_back(
                    {wf->usPriority, std::string(wf->tsEnteredWB, strnlen(wf->tsEnteredWB, FM_TS_SIZE)), item});
            RCSTRUCT f{};
            ZarUdiFree(Library(), reinterpret_cast<void *>(src.ulParam1), &f);
        }
        RCSTRUCT c{};
        Qx3CloseTOC(Library(), toc, nullptr, &c);
        std::sort(waiting.begin(), waiting.end(), [](const Waiting &a, const Waiting &b) {
            return a.priority != b.priority ? a.priority > b.priority : a.entered < b.entered;
        });
        std::vector<std::string> out;
        for (const Waiting &w : waiting)
            out.push_back(w.id);
        return out;
    }
    // The one item selected in the contents pane of a window of this process ("" when not one).
    static std::string SelectedItem(HWND low)
    {
        DMUIDLIST selection{};
        auto *answer = static_cast<MSG_RETURN *>(
            static_cast<void *>(WinSendMsg(low, WM_DM_QUERYUIDS, MPFROMP(&selection), MPVOID)));
        std::string out;
        if (answer && answer->lRc == 0 && selection.usCount == 1 && selection.pUids)
            out.assign(selection.pUids[0], strnlen(selection.pUids[0], UID_LENGTH - 1));
        for (void *block : {static_cast<void *>(selection.pUids), static_cast<void *>(selection.pPrivStrings),
                            static_cast<void *>(selection.pusTypes), static_cast<void *>(answer)})
            if (block)
                DA_FREE(block);
        return out;
    }
    // The ring manager's lines below its column titles: name, class and state of each member.
    static std::vector<std::vector<std::string>> RingLines(HWND cnr)
    {
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> lines = Lines(cnr);
        for (size_t i = 1; i < lines.size(); ++i) {
            std::vector<std::string> cells;
            size_t from = 0;
            for (size_t tab; (tab = lines[i].find('\t', from)) != std::string::npos; from = tab + 1)
                cells.push_back(lines[i].substr(from, tab - from));
            cells.push_back(lines[i].substr(from));
            out.push_back(cells);
        }
        return out;
    }
};

// 1. The customer folders searched for "Customer 17" with the query form: the
// folder opens in a window of its own whose contents pane shows its three
// classes sorted by name and the first class's twenty invoices; the pane's
// title counts all forty items.
// The client started and the administrator logged on: its main window in frame_.
void Walk::StartAndLogOn()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
}

// The customer's folder searched with the query form and opened: its window
// in folder_, its contents pane's lists in classList_ and itemList_.
void Walk::OpenCustomerFolder()
{
    std::string why;
    const HWND form =
        FillSearchForm(frame_, sample::kCustomerFolderClass, kFolderNameField, sample::kCustomerFolderName, &why);
    ASSERT_NE(form, 0u) << why << "\n" << SeenBoxes();
    ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &folder_),
              NO_ERROR)
        << SeenBoxes();
    ASSERT_TRUE(Until([&] { return WinDrvControl(folder_, SM_ID_CLASS, &classList_) == NO_ERROR && classList_; }))
        << "the folder's window holds a contents pane\n"
        << SeenBoxes();
    ASSERT_EQ(WinDrvControl(folder_, SM_ID_ITEM, &itemList_), NO_ERROR);
}

void Walk::FolderOpensWithItsClasses()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    ASSERT_NO_FATAL_FAILURE(OpenCustomerFolder());
    // The pane takes its classes in one by one.
    const std::vector<std::string> expected(std::begin(kCustomerClasses), std::end(kCustomerClasses));
    EXPECT_TRUE(Until([&] { return Lines(classList_) == expected; }))
        << ::testing::PrintToString(Lines(classList_)) << "\n"
        << SeenBoxes();
    // The pane's frame shows once the pane has answered its open, which may
    // come after its lists are filled.
    EXPECT_TRUE(Until([&] { return Query(classList_).fVisible != FALSE; })) << "three classes show the class list";
    std::vector<std::string> items;
    EXPECT_TRUE(Until([&] { return (items = Lines(itemList_)).size() == size_t{sample::kCustomerInvoices}; }))
        << items.size() << " lines of the first class's items";
    HWND header = 0;
    ASSERT_EQ(WinDrvControl(folder_, SM_ID_ITEMHEADER, &header), NO_ERROR);
    EXPECT_TRUE(Until([&] { return Query(header).fVisible != FALSE; })) << "the item list's columns are headed";
    HWND label = 0;
    ASSERT_EQ(WinDrvControl(folder_, SM_ID_LABEL, &label), NO_ERROR);
    EXPECT_NE(std::string(Query(label).szText).find(kCustomerClasses[0]), std::string::npos) << Query(label).szText;
    // The pane's frame counts every item of the folder.
    const HWND paneFrame = Query(Query(classList_).hwndParent).hwndParent;
    const std::string total = std::to_string(sample::kCustomerItems);
    bool counted = false;
    for (HWND h = paneFrame; h && !counted; h = Query(h).hwndParent)
        counted = std::string(Query(h).szText).find(total) != std::string::npos;
    EXPECT_TRUE(counted) << Query(paneFrame).szText;
    Shot(Query(folder_).hwndParent, "client-folder-contents.png");
    if (!HasFailure())
        Tell("client: folder " + std::string(sample::kCustomerFolderName) + " lists " + total + " items in " +
             std::to_string(expected.size()) + " classes");
}

// The folder's invoices, read by the second session.
std::vector<Walk::Invoice> Walk::CustomerInvoices()
{
    std::vector<Invoice> out;
    std::string criteria = "A" + std::to_string(AttrId(sample::kCustomerNumberAttr)) + " EQ \"" +
                           std::string(sample::kCustomerNumber) + "\"";
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = criteria.data();
    c.usViewID = ClassId(sample::kCustomerInvoiceClass);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    if (!Library() || ZarUdiSearch(Library(), nullptr, nullptr, 1, kDocuments, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR,
                                   nullptr, &rc) != 0)
        return out;
    const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    std::vector<std::string> ids;
    for (ULONG i = 0; snaps && i < rc.ulParam2; ++i)
        ids.emplace_back(snaps[i].szItemID, strnlen(snaps[i].szItemID, FM_ITEMID_SIZE - 1));
    RCSTRUCT f{};
    if (rc.ulParam1)
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
    for (const std::string &id : ids)
        out.push_back({Stored(id, kInvoiceNoAttr), Stored(id, kAmountAttr), Stored(id, kBillingDateAttr)});
    return out;
}

bool Walk::NewestFirstWithPriority(const std::vector<Invoice> &invoices, std::string *why)
{
    std::map<std::string, const Invoice *> byNumber;
    for (const Invoice &i : invoices)
        byNumber[i.number] = &i;
    const std::vector<std::string> lines = Lines(itemList_);
    std::string last, first;
    size_t read = 0;
    for (const std::string &line : lines) {
        // Lines still out of view are not drawn yet, and read blank.
        if (line.find('\t') == std::string::npos)
            break;
        std::vector<std::string> cols;
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            cols.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        const auto found = cols.size() == 4 ? byNumber.find(cols[1]) : byNumber.end();
        if (found == byNumber.end() || cols[0] != kNoPriority || !SameValue(cols[2], found->second->amount) ||
            !SameValue(cols[3], found->second->date)) {
            *why = "line " + std::to_string(read) + " reads \"" + line + "\"";
            return false;
        }
        if (!last.empty() && found->second->date > last) {
            *why = "line " + std::to_string(read) + " (" + line + ") is newer than the one above it";
            return false;
        }
        last = found->second->date;
        if (!read)
            first = last;
        ++read;
    }
    // The newest invoice heads the list.
    std::string newest;
    for (const Invoice &i : invoices)
        newest = std::max(newest, i.date);
    if (read < 2 || first != newest) {
        *why = std::to_string(read) + " lines read, the first of " + first + ", the newest invoice of " + newest;
        return false;
    }
    return true;
}

// 2. The invoices sorted by their billing date, newest first, in the sort
// dialog: the lines follow the library's dates. In the columns dialog the
// customer number taken out and the priority column added and moved first
// with the move buttons: the lines show the columns in that order. The
// client's end stores the layout, which a second session reads from the
// configuration server, and the folder opened again after the next logon
// shows the invoices so once more.
void Walk::SortedAndLaidOut()
{
    const std::vector<Invoice> invoices = CustomerInvoices();
    ASSERT_EQ(invoices.size(), size_t{sample::kCustomerInvoices});
    const HWND folderFrame = Query(folder_).hwndParent;

    ASSERT_EQ(WinDrvChooseMenu(folderFrame, kSortCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kSortDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(ClickLineReading(Control(dlg, kSortList), kBillingDateAttr));
    ASSERT_NO_FATAL_FAILURE(Press(dlg, kSortDescending));
    Shot(dlg, "client-sort.png");
    ASSERT_NO_FATAL_FAILURE(Press(dlg, DID_OK));
    EXPECT_TRUE(Gone(kSortDialog, kWaitMs));

    ASSERT_EQ(WinDrvChooseMenu(folderFrame, kColumnsCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kColumnsDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    const HWND shown = Control(dlg, kShownColumns), available = Control(dlg, kAvailableColumns);
    const std::vector<std::string> all = {sample::kCustomerNumberAttr, kInvoiceNoAttr, kAmountAttr, kBillingDateAttr};
    EXPECT_EQ(LinesOnceFilled(shown, kWaitMs), all) << "a view without a column order shows all its attributes";
    ASSERT_NO_FATAL_FAILURE(ClickLineReading(shown, kDroppedColumn));
    ASSERT_NO_FATAL_FAILURE(Move(dlg, kRemoveColumn));
    std::vector<std::string> offered;
    EXPECT_TRUE(Until([&] {
        offered = Lines(available);
        return std::count(offered.begin(), offered.end(), kDroppedColumn) == 1;
    })) << "the column taken out is offered once";
    ASSERT_NO_FATAL_FAILURE(ClickLineReading(available, kPriorityColumn));
    ASSERT_NO_FATAL_FAILURE(Move(dlg, kAddAfter));
    // Up until the priority column heads the list: the button goes off there.
    for (int moves = 0; moves < 4 && !Lines(shown).empty() && Lines(shown).front() != kPriorityColumn; ++moves) {
        const std::vector<std::string> was = Lines(shown);
        ASSERT_NO_FATAL_FAILURE(Move(dlg, kMoveUp));
        ASSERT_TRUE(Until([&] { return Lines(shown) != was; })) << "up moved nothing";
    }
    const std::vector<std::string> chosen = {kPriorityColumn, kInvoiceNoAttr, kAmountAttr, kBillingDateAttr};
    ASSERT_EQ(Lines(shown), chosen);
    EXPECT_TRUE(Until([&] { return !Query(Control(dlg, kMoveUp)).fEnabled; })) << "up is off on the first line";
    Shot(dlg, "client-columns.png");
    ASSERT_NO_FATAL_FAILURE(Press(dlg, kColumnsOk));
    EXPECT_TRUE(Gone(kColumnsDialog, kWaitMs));
    std::string why;
    EXPECT_TRUE(Until([&] { return NewestFirstWithPriority(invoices, &why); })) << why;

    // The client's end writes the settings back; a second session reads them.
    const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    ASSERT_EQ(client_->Ended(kWaitMs), 0) << SeenBoxes();
    client_.reset();
    ASSERT_NE(Library(), nullptr);
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiGetIndexClassView(Library(), ClassId(sample::kCustomerInvoiceClass), nullptr, &rc), 0);
    const USHORT view = static_cast<USHORT>(rc.ulParam1);
    ASSERT_TRUE(SettingsOpen(Library(), 0));
    char layout[256] = {};
    USHORT sortColumn = 0, sortOrder = 0;
    RCSTRUCT lr{}, cr{}, orc{};
    EXPECT_EQ(
        AuCnfGetVal(Library(), AUCF_GROUP_USER, AUCF_VIEW_LIST_LAYOUT, &view, nullptr, layout, sizeof layout - 1, &lr),
        0);
    EXPECT_EQ(AuCnfGetVal(Library(), AUCF_GROUP_USER, AUCF_VIEW_SORT_FIELD, &view, nullptr, &sortColumn,
                          sizeof sortColumn, &cr),
              0);
    EXPECT_EQ(
        AuCnfGetVal(Library(), AUCF_GROUP_USER, AUCF_VIEW_SORT_DIR, &view, nullptr, &sortOrder, sizeof sortOrder, &orc),
        0);
    const std::string stored = std::to_string(kPriorityCode) + "," + std::to_string(AttrId(kInvoiceNoAttr)) + "," +
                               std::to_string(AttrId(kAmountAttr)) + "," + std::to_string(AttrId(kBillingDateAttr));
    EXPECT_EQ(std::string(layout), stored);
    EXPECT_EQ(sortColumn, AttrId(kBillingDateAttr));
    EXPECT_EQ(sortOrder, kSortedDescending);

    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    ASSERT_NO_FATAL_FAILURE(OpenCustomerFolder());
    EXPECT_TRUE(Until([&] { return NewestFirstWithPriority(invoices, &why); })) << "after the next logon: " << why;
}

// 3. A double click on the first invoice: its document window opens with the
// page viewer and the index form, whose fields show the values the library
// holds for it.
void Walk::DocumentOpensWithItsValues()
{
    ASSERT_EQ(WinDrvClick(itemList_, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    // The page viewer that shows is the new document window's.
    ASSERT_TRUE(Until([&] { return (document_ = ShownDocument()) != 0; })) << "a document window with the page viewer\n"
                                                                           << SeenBoxes();
    ASSERT_NE(document_, folder_);
    ASSERT_NE(Field(kAmountField), 0u) << "the index form shows\n" << SeenBoxes();
    // The customer's items are named by an attribute, not by their ids: the
    // second session finds the invoice by the number its form shows.
    std::string number;
    ASSERT_TRUE(Until([&] { return !(number = Trimmed(FieldText(kInvoiceNoField))).empty(); }));
    item_ = ItemWith(sample::kCustomerInvoiceClass, kInvoiceNoAttr, number);
    ASSERT_EQ(item_.size(), FM_ITEM_ID_SIZE - 1) << number << ": " << item_;
    const std::pair<ULONG, const char *> fields[] = {{kCustomerField, sample::kCustomerNumberAttr},
                                                     {kInvoiceNoField, kInvoiceNoAttr},
                                                     {kAmountField, kAmountAttr},
                                                     {kBillingDateField, kBillingDateAttr}};
    for (const auto &[field, attr] : fields) {
        SCOPED_TRACE(attr);
        const std::string stored = Stored(item_, attr);
        EXPECT_NE(stored, "(none)");
        std::string shown;
        EXPECT_TRUE(Until([&] { return SameValue(shown = Trimmed(FieldText(field)), stored); }))
            << shown << " shown, " << stored << " stored";
    }
}

// 4. "12,34" typed into the amount and left: the form asks to fix or ignore
// it; fixed to "1234.50". The required invoice number emptied and saved: one
// line in the error window names the field and the problem, and the library
// keeps its values. Filled and saved: the second session reads both.
void Walk::BadValuesCaughtThenSaved()
{
    const std::string amountWas = Stored(item_, kAmountAttr), numberWas = Stored(item_, kInvoiceNoAttr);
    const HWND amount = Field(kAmountField), number = Field(kInvoiceNoField);
    ASSERT_NE(amount, 0u);
    ASSERT_NE(number, 0u);
    ASSERT_EQ(WinDrvType(amount, "{Home}{Shift+End}{Delete}12,34{Tab}"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(FM_DLG_FIXIGNORE, FM_DID_FIX));
    EXPECT_TRUE(Gone(FM_DLG_FIXIGNORE, kWaitMs));
    ASSERT_EQ(WinDrvType(amount, "{Home}{Shift+End}{Delete}1234.50{Tab}"), NO_ERROR);
    // Leaving the required field empty asks at once; the value is let stand
    // for the save to refuse, as a person must answer before saving.
    ASSERT_EQ(WinDrvType(number, "{Home}{Shift+End}{Delete}{Tab}"), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(FM_DLG_FIXIGNORE, FM_DID_IGNORE));
    EXPECT_TRUE(Gone(FM_DLG_FIXIGNORE, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Save());
    bool shown = false;
    std::string errors;
    EXPECT_TRUE(Until([&] { return (errors = Errors(&shown)).find(kRequiredText) != std::string::npos && shown; }))
        << errors << "\n"
        << SeenBoxes();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind(std::string(kInvoiceNoAttr), 0), 0u) << "the line names the field: " << errors;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Stored(item_, kAmountAttr), amountWas) << "nothing is stored while a value is rejected";
    EXPECT_EQ(Stored(item_, kInvoiceNoAttr), numberWas);

    const std::string renumbered = numberWas + "B";
    ASSERT_EQ(WinDrvType(number, ("{Home}{Shift+End}{Delete}" + renumbered + "{Tab}").c_str()), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_TRUE(Until([&] {
        WDRVBOX box{};
        if (boxes_.WaitOpen(kSavedBox, 0, &box) && box.fOpen)
            WinDrvAnswerBox(box.hwnd, kBoxOk);
        return Stored(item_, kInvoiceNoAttr) == renumbered;
    })) << Stored(item_, kInvoiceNoAttr)
        << "\n"
        << SeenBoxes();
    EXPECT_TRUE(SameValue("1234.50", Stored(item_, kAmountAttr))) << Stored(item_, kAmountAttr);
    Errors(&shown);
    EXPECT_FALSE(shown) << "a save that went through empties the error window";
    if (!HasFailure())
        Tell("client: index values saved for " + item_);
}

// 5. The invoice's customer number changed from 17 to 99, a key no folder
// holds, and saved: the form asks what to do with the document; the walk has
// a folder made and shown, and chooses a new window for it over the open
// customer's. The invoice is then filed in a new customer folder, whose key
// and shared values came from it, which its window lists, and no longer in
// "Customer 17".
void Walk::NewKeyFolderMadeAndShown()
{
    const std::string customer17 =
        ItemWith(sample::kCustomerFolderClass, kCustomerNameAttr, sample::kCustomerFolderName, kFolders);
    ASSERT_EQ(customer17.size(), FM_ITEM_ID_SIZE - 1) << customer17;
    ASSERT_EQ(HoldingFolders(item_), std::vector<std::string>{customer17});
    // The save before may have left its box open.
    DismissSaved();
    const HWND customer = Field(kCustomerField);
    ASSERT_NE(customer, 0u);
    ASSERT_EQ(WinDrvType(customer, (std::string("{Home}{Shift+End}{Delete}") + kNewCustomer + "{Tab}").c_str()),
              NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Save());
    // No folder holds the key: make one and show it.
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(IF_DLG_NOMATCH, kWaitMs, &box)) << SeenBoxes();
    ASSERT_EQ(WinDrvClick(Control(box.hwnd, IF_DID_CREATE_SHOW), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Until([&] { return Query(Control(box.hwnd, IF_DID_CREATE_SHOW)).fChecked != FALSE; }));
    ASSERT_EQ(WinDrvClick(Control(box.hwnd, DID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // The customer's folder is open in a window of its own: the folder could
    // show there, or in a new window.
    WDRVBOX choice{};
    ASSERT_TRUE(boxes_.WaitOpen(IF_DLG_SELECTLOW, kWaitMs, &choice)) << SeenBoxes();
    const std::vector<std::string> windows = LinesOnceFilled(Control(choice.hwnd, IF_DID_WINDOW_LIST), kWaitMs);
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [](const std::string &w) {
        return w.find(sample::kCustomerFolderName) == 0;
    })) << "the customer's window is offered";
    ASSERT_EQ(WinDrvClick(Control(choice.hwnd, IF_DID_NEW_WINDOW), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);

    std::string folder;
    EXPECT_TRUE(Until([&] {
        DismissSaved();
        const std::vector<std::string> in = HoldingFolders(item_);
        folder = in.size() == 1 && in[0] != customer17 ? in[0] : "";
        return !folder.empty();
    })) << "the invoice is in one folder, not in "
        << customer17 << "\n"
        << SeenBoxes();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(Stored(item_, sample::kCustomerNumberAttr), kNewCustomer);
    EXPECT_EQ(ItemClass(folder), ClassId(sample::kCustomerFolderClass));
    EXPECT_EQ(Stored(folder, sample::kCustomerNumberAttr), kNewCustomer) << "the key came from the invoice";
    EXPECT_EQ(ItemWith(sample::kCustomerFolderClass, sample::kCustomerNumberAttr, kNewCustomer, kFolders), folder);
    EXPECT_EQ(FolderCount(customer17), sample::kCustomerItems - 1);

    // The new folder's window lists the invoice, alone.
    HWND shown = 0;
    EXPECT_TRUE(Until([&] { return (shown = FolderWindow(folder)) != 0; })) << "a window shows the new folder\n"
                                                                            << SeenBoxes();
    if (shown) {
        HWND items = 0;
        ASSERT_EQ(WinDrvControl(shown, SM_ID_ITEM, &items), NO_ERROR);
        std::vector<std::string> lines;
        EXPECT_TRUE(Until([&] { return (lines = Lines(items)).size() == 1; })) << lines.size() << " lines";
        newFolder_ = shown;
    }
}

// 6. The invoice's class changed in the class field to the customer's
// archive: the form is rebuilt for it, with the values the two classes share
// kept and the archive's own empty. Saved, the item is of the archive's
// class in the library with the values it kept; closed, its part is kept in
// the archive's collection.
void Walk::ClassChangedAndPartsMoved()
{
    const USHORT archive = ClassId(sample::kCustomerArchiveClass);
    ASSERT_NE(archive, 0);
    // The saved invoice's window, where the walk left it.
    ASSERT_NE(document_, 0u);
    DismissSaved();
    ASSERT_TRUE(Until([&] { return Trimmed(FieldText(kCustomerField)) == kNewCustomer; })) << FieldText(kCustomerField);
    const std::string number = Trimmed(FieldText(kInvoiceNoField));
    ASSERT_FALSE(number.empty());
    const std::string collectionWas = PartCollection(item_, 1);
    ASSERT_NE(collectionWas, sample::kArchiveCollection);
    ASSERT_NE(collectionWas, "(not queried)");
    const HWND cls = Field(kClassField);
    ASSERT_NE(cls, 0u);
    // The archive picked with the arrow keys from the class field's list,
    // which names each class's view with its class, and the field left.
    const std::vector<std::string> offered = Lines(cls);
    const auto archiveLine = std::find_if(offered.begin(), offered.end(), [](const std::string &l) {
        return l.rfind(std::string(sample::kCustomerArchiveClass) + " (", 0) == 0;
    });
    const auto currentLine = std::find(offered.begin(), offered.end(), Trimmed(FieldText(kClassField)));
    ASSERT_NE(archiveLine, offered.end()) << "the class field offers the archive";
    ASSERT_NE(currentLine, offered.end()) << FieldText(kClassField);
    std::string keys;
    for (auto at = currentLine; at != archiveLine; at += archiveLine < currentLine ? -1 : 1)
        keys += archiveLine < currentLine ? "{Up}" : "{Down}";
    ASSERT_EQ(WinDrvType(cls, (keys + "{Tab}").c_str()), NO_ERROR);
    // The invoice's billing date has no field on the archive's form.
    auto rebuilt = [&] {
        HWND date = 0;
        return Trimmed(FieldText(kClassField)) == *archiveLine &&
               (WinDrvControl(document_, FM_ID_FIELD0 + kBillingDateField, &date) != NO_ERROR || !date ||
                !Query(date).fVisible);
    };
    EXPECT_TRUE(Until(rebuilt)) << Trimmed(FieldText(kClassField));
    EXPECT_EQ(Trimmed(FieldText(kCustomerField)), kNewCustomer) << "a shared value stays";
    EXPECT_EQ(Trimmed(FieldText(kInvoiceNoField)), number) << "a shared value stays";
    EXPECT_EQ(Trimmed(FieldText(kArchiveBoxField)), "") << "the archive's own value takes its default";
    ASSERT_NO_FATAL_FAILURE(Save());
    EXPECT_TRUE(Until([&] {
        DismissSaved();
        return ItemClass(item_) == archive;
    })) << ItemClass(item_)
        << "\n"
        << SeenBoxes();
    EXPECT_EQ(Stored(item_, sample::kCustomerNumberAttr), kNewCustomer);
    EXPECT_EQ(Stored(item_, kInvoiceNoAttr), number);
    EXPECT_EQ(PartCollection(item_, 1), collectionWas) << "the part moves only when the window closes";

    ASSERT_EQ(WinDrvChooseMenu(Query(document_).hwndParent, kCloseCommand), NO_ERROR) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return PartCollection(item_, 1) == sample::kArchiveCollection; }))
        << PartCollection(item_, 1) << "\n"
        << SeenBoxes();
    EXPECT_TRUE(WaitHidden(document_, kWaitMs)) << "the document window closes";
    document_ = 0;
}

// 7. Two invoices selected in the folder window and added to a folder: the
// embedded query form searches the projects for "Project*", the select-folder
// dialog lists both project folders without a class list, and "Project A"
// chosen, and opened, holds both invoices, which the library cross-references
// to it beside their customer's folder. Both selected in its window and
// removed from it: the library unlinks them and its list empties.
void Walk::TwoItemsAddedToAProject()
{
    const std::string projectA = ItemWith(sample::kProjectClass, "Project", sample::kProjectFolders[0], kFolders);
    ASSERT_EQ(projectA.size(), FM_ITEM_ID_SIZE - 1) << projectA;
    const std::string customer =
        ItemWith(sample::kCustomerFolderClass, "Customer name", sample::kCustomerFolderName, kFolders);
    ASSERT_EQ(customer.size(), FM_ITEM_ID_SIZE - 1) << customer;
    const std::vector<std::string> before = FolderItems(projectA);
    // A click adds a line to the selection or takes it out: the invoice
    // opened before is still selected, so the selection starts afresh.
    ASSERT_EQ(WinDrvChooseMenu(Query(folder_).hwndParent, kDeselectAllCommand), NO_ERROR);
    for (LONG line : {0, 1})
        ASSERT_EQ(WinDrvClick(itemList_, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    // The folder window's own command: its menu bar is the window's while it is active.
    APIRET chosen = WDRV_NOT_FOUND;
    std::string tried;
    for (HWND h = folder_; h && chosen != NO_ERROR; h = Query(h).hwndParent) {
        chosen = WinDrvChooseMenu(h, kAddToFolderCommand);
        tried += std::string(Query(h).szClass) + " " + std::to_string(chosen) + "; ";
    }
    ASSERT_EQ(chosen, NO_ERROR) << tried << "\n" << SeenBoxes();
    HWND form = 0, classField = 0, dlg = 0;
    // The form's frame: its title begins with what the main window's Search button reads.
    ASSERT_EQ(WinDrvFindWindow(0, "#1", WDRV_ANY_ID, ResourceText(kEmbeddedFormCaption).c_str(),
                               WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, kWaitMs, &form),
              NO_ERROR)
        << SeenBoxes();
    ASSERT_TRUE(Until([&] { return WinDrvControl(form, FM_ID_FIELD0, &classField) == NO_ERROR && classField; }))
        << "the embedded form's class field: " << Query(form).szClass << " " << Query(form).szText;
    ASSERT_FALSE(LinesOnceFilled(classField, kWaitMs).empty());
    ASSERT_EQ(
        WinDrvType(classField, (std::string("{Home}{Shift+End}{Delete}") + sample::kProjectClass + "{Tab}").c_str()),
        NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(TypeKept(form, FM_ID_FIELD0 + kProjectField, "Project*", kWaitMs));
    ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kSelectFolderDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    const HWND folders = Control(dlg, kSelectItemList);
    ASSERT_NE(folders, 0u);
    EXPECT_EQ(LinesOnceFilled(folders, kWaitMs).size(), std::size(sample::kProjectFolders));
    EXPECT_FALSE(Query(Control(dlg, kSelectClassList)).fVisible) << "one class shows no class list";
    Shot(dlg, "client-select-folder.png");
    ASSERT_EQ(WinDrvClick(folders, 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kOpenFoldersBox), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kSelectButton), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::vector<std::string> filed;
    EXPECT_TRUE(Until([&] { return (filed = FolderItems(projectA)).size() == before.size() + 2; }))
        << filed.size() << " items in Project A, " << before.size() << " before\n"
        << SeenBoxes();
    std::vector<std::string> added;
    for (const std::string &item : filed)
        if (!Holds(before, item))
            added.push_back(item);
    ASSERT_EQ(added.size(), 2u);
    for (const std::string &item : added) {
        SCOPED_TRACE(item);
        const std::vector<std::string> in = FoldersOf(item);
        EXPECT_TRUE(Holds(in, projectA)) << in.size() << " folders";
        EXPECT_TRUE(Holds(in, customer)) << "the invoice stays in its customer's folder";
    }

    // Project A's own window, opened by the dialog: its list shows both.
    HWND projectFrame = 0, projectItems = 0;
    ASSERT_EQ(WinDrvFindWindow(0, kMainFrameClass, WDRV_ANY_ID, sample::kProjectFolders[0],
                               WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, kWaitMs, &projectFrame),
              NO_ERROR)
        << Query(Query(folder_).hwndParent).szText << "\n"
        << SeenBoxes();
    ASSERT_TRUE(
        Until([&] { return WinDrvControl(projectFrame, SM_ID_ITEM, &projectItems) == NO_ERROR && projectItems; }));
    EXPECT_TRUE(Until([&] { return Lines(projectItems).size() == filed.size(); })) << Lines(projectItems).size();
    // Only the two filed here are taken out again (the sample's projects start empty).
    ASSERT_TRUE(before.empty());
    for (LONG line = 0; line < static_cast<LONG>(filed.size()); ++line)
        ASSERT_EQ(WinDrvClick(projectItems, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(projectFrame, kRemoveFromFolderCommand), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kRemoveQuestion, MBID_YES));
    EXPECT_TRUE(Until([&] { return FolderItems(projectA) == before; })) << FolderItems(projectA).size() << " left";
    for (const std::string &item : added)
        EXPECT_FALSE(Holds(FoldersOf(item), projectA)) << item;
    EXPECT_TRUE(Until([&] { return Lines(projectItems).size() == before.size(); }))
        << Lines(projectItems).size() << " lines after the removal";
    const APIRET closed = WinDrvChooseMenu(projectFrame, SC_CLOSE);
    EXPECT_TRUE(closed == NO_ERROR || closed == WDRV_ENDED) << closed;
    EXPECT_TRUE(WaitHidden(projectFrame, kWaitMs));
}

// 8. Three invoices selected and opened into the viewer ring: one window
// place shows the first, its frame with the ring's next and previous
// buttons; next steps through all three and back to the first, previous
// from the first to the last. The ring manager lists the three with their
// names, class and state; one removed there leaves two.
void Walk::ThreeDocumentsInTheRing()
{
    ASSERT_EQ(ChooseInFolder(kShowContentsCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(ChooseInFolder(kDeselectAllCommand), NO_ERROR) << SeenBoxes();
    // The first line is left: the invoice opened from it may still be open for update.
    for (LONG line = 1; line <= static_cast<LONG>(kRingMembers); ++line)
        ASSERT_EQ(WinDrvClick(itemList_, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(ChooseInFolder(kOpenRingCommand), NO_ERROR) << SeenBoxes();

    // The manager shows with the ring's first member; its lines once all three joined.
    HWND manager = 0, cnr = 0;
    if (WinDrvFindWindow(0, nullptr, kRingManager, nullptr, WDRV_VISIBLE_ONLY, kWaitMs / 3, &manager) != NO_ERROR) {
        ASSERT_EQ(ChooseInFolder(kRingManagerCommand), NO_ERROR) << SeenBoxes();
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, kRingManager, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &manager), NO_ERROR)
            << SeenBoxes();
    }
    ASSERT_EQ(WinDrvControl(manager, FID_CLIENT, &cnr), NO_ERROR);
    const std::string ready = ResourceText(kRingReady), current = ResourceText(kRingCurrent);
    std::vector<std::vector<std::string>> members;
    const auto settled = [&] {
        members = RingLines(cnr);
        if (members.size() != kRingMembers)
            return false;
        for (const auto &m : members)
            if (m.size() < 3 || (m.back() != ready && m.back() != current))
                return false;
        return true;
    };
    EXPECT_TRUE(Until(settled)) << Lines(cnr).size() << " lines in the ring manager\n" << SeenBoxes();
    ASSERT_EQ(members.size(), kRingMembers);
    std::vector<std::string> names;
    for (const auto &m : members) {
        const std::string &name = m[m.size() - 3], &cls = m[m.size() - 2];
        EXPECT_FALSE(Trimmed(name).empty());
        EXPECT_EQ(Trimmed(cls), sample::kCustomerInvoiceClass) << name;
        names.push_back(name);
    }
    EXPECT_EQ(std::count_if(members.begin(), members.end(), [&](const auto &m) { return m.back() == current; }), 1)
        << "one member is the current one";

    // One place shows one member at a time, the first to join first.
    HWND shown = 0;
    ASSERT_TRUE(Until([&] { return (shown = ShownRingFrame()) != 0; })) << SeenBoxes();
    std::vector<HWND> frames{shown};
    const auto showsName = [&](HWND frame, const std::string &name) {
        return std::string(Query(frame).szText).find(Trimmed(name)) != std::string::npos;
    };
    EXPECT_TRUE(showsName(shown, names[0])) << Query(shown).szText << " shows, " << names[0] << " joined first";
    const auto step = [&](bool next) {
        const HWND from = ShownRingFrame();
        const auto [forward, back] = RingButtons(from);
        EXPECT_NE(forward, 0u) << Query(from).szText;
        EXPECT_NE(back, 0u) << Query(from).szText;
        const HWND button = next ? forward : back;
        if (!button)
            return HWND{0};
        EXPECT_TRUE(Until([&] { return Query(button).fEnabled != FALSE; })) << "the ring buttons are usable";
        EXPECT_EQ(WinDrvClick(button, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        HWND to = 0;
        EXPECT_TRUE(Until([&] { return (to = ShownRingFrame()) != 0 && to != from; }))
            << Query(from).szText << " still shows";
        // The ring shows the next member before it hides the one it leaves,
        // so that the place never stands empty.
        EXPECT_TRUE(Until([&] { return !Query(from).fVisible; })) << "one member shows at a time";
        return to;
    };
    for (size_t i = 1; i < kRingMembers; ++i) {
        const HWND to = step(true);
        ASSERT_NE(to, 0u);
        EXPECT_EQ(std::find(frames.begin(), frames.end(), to), frames.end()) << "a member not shown before";
        frames.push_back(to);
    }
    EXPECT_EQ(step(true), frames[0]) << "next from the last wraps to the first";
    EXPECT_EQ(step(false), frames.back()) << "previous from the first wraps to the last";
    EXPECT_EQ(step(true), frames[0]);

    // A member that does not show, removed in the manager.
    LONG line = 0;
    while (line < static_cast<LONG>(members.size()) && members[line].back() == current)
        ++line;
    ASSERT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(manager, kRingRemoveCommand), NO_ERROR) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return RingLines(cnr).size() == kRingMembers - 1; }))
        << RingLines(cnr).size() << " members after one was removed\n"
        << SeenBoxes();
    for (const auto &m : RingLines(cnr))
        EXPECT_NE(m[m.size() - 3], members[line][members[line].size() - 3]) << "the removed member is gone";
}

// 9. The basket "Customer requests" opened as a work queue by a program of
// its own, through the library object window's interface: in the work-basket
// layout its items are listed by priority, the highest first, then oldest
// first (as the library's work-flow records have them). In the filters
// dialog, a group with none of its boxes checked keeps OK disabled.
void Walk::BasketAsAWorkQueue()
{
    const std::string basket = BasketId(sample::kCustomerBasket);
    ASSERT_EQ(basket.size(), FM_ITEM_ID_SIZE - 1) << basket;
    const std::vector<std::string> expected = QueueOrder(basket);
    ASSERT_EQ(expected.size(), std::size(sample::kCustomerBasketPriorities));

    OwnWindow w;
    w.session = LogOnSession(kLibrary, kAdmin, system_.adminPassword());
    ASSERT_NE(w.session, nullptr);
    ASSERT_TRUE(SettingsOpen(w.session, 0));
    OpenOwnWindow(w, kAdmin, LOW_OBJ_WORKQ, basket);
    if (!HasFailure())
        QueueShown(w.low, expected);
    CloseOwnWindow(w);
}

// What the work queue's window shows, driven as a person would: the
// work-basket layout chosen in the columns dialog, the items' order read
// off the lines selected one after the other, and the filters dialog.
void Walk::QueueShown(HWND low, const std::vector<std::string> &expected)
{
    const HWND frame = WinQueryWindow(low, QW_PARENT);
    HWND items = 0;
    ASSERT_TRUE(Until([&] { return WinDrvControl(frame, SM_ID_ITEM, &items) == NO_ERROR && items; })) << SeenBoxes();
    ASSERT_EQ(WinDrvChooseMenu(frame, kColumnsCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kColumnsDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    const HWND layout = Control(dlg, kWorkBasketLayoutBox);
    ASSERT_TRUE(Query(layout).fVisible) << "a work queue's columns dialog offers its layout";
    if (!Query(layout).fChecked) {
        ASSERT_EQ(WinDrvClick(layout, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    EXPECT_TRUE(Query(layout).fChecked);
    ASSERT_EQ(WinDrvClick(Control(dlg, kColumnsOk), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Gone(kColumnsDialog, kWaitMs));

    std::vector<std::string> lines;
    EXPECT_TRUE(Until([&] { return (lines = Lines(items)).size() == expected.size(); }))
        << lines.size() << " lines of " << expected.size() << " items\n"
        << SeenBoxes();
    // Each line selected alone, the pane tells which item it is.
    std::vector<std::string> shown;
    for (LONG line = 0; line < static_cast<LONG>(lines.size()); ++line) {
        ASSERT_EQ(WinDrvClick(items, 0, line, WDRV_CLICK_LINE), NO_ERROR);
        shown.push_back(SelectedItem(low));
        ASSERT_EQ(WinDrvClick(items, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    }
    EXPECT_EQ(shown, expected) << "priority first, then the oldest";
    Shot(frame, "client-work-queue.png");

    ASSERT_EQ(WinDrvChooseMenu(frame, kFiltersCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kFiltersDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    const HWND ok = Control(dlg, DID_OK);
    EXPECT_TRUE(Query(ok).fEnabled) << "every group has a box checked";
    for (ULONG box : kItemTypeBoxes)
        if (Query(Control(dlg, box)).fChecked) {
            ASSERT_EQ(WinDrvClick(Control(dlg, box), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        }
    EXPECT_TRUE(Until([&] { return !Query(ok).fEnabled; })) << "no item type checked, OK disabled";
    WinDrvClick(ok, WDRV_CENTRE, WDRV_CENTRE, 0);
    EXPECT_TRUE(Query(dlg).fVisible) << "a click on the disabled OK leaves the dialog up";
    ASSERT_EQ(WinDrvClick(Control(dlg, kFiltersCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Gone(kFiltersDialog, kWaitMs));
    EXPECT_EQ(Lines(items).size(), expected.size()) << "Cancel keeps the queue's items";
}

// 10. With the main window's setting on (3008), closing the folder window
// closes the document windows opened from it, the ring's members too.
void Walk::FolderClosesItsDocuments()
{
    ASSERT_EQ(WinDrvChooseMenu(frame_, kAutoCloseCommand), NO_ERROR) << SeenBoxes();
    std::vector<HWND> documents;
    if (document_ && Query(document_).fVisible)
        documents.push_back(Query(document_).hwndParent);
    if (const HWND ring = ShownRingFrame())
        documents.push_back(ring);
    if (documents.empty()) {
        // A document of its own, opened from the folder.
        ASSERT_EQ(WinDrvClick(itemList_, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        HWND opened = 0;
        ASSERT_TRUE(Until([&] { return (opened = ShownDocument()) != 0; })) << SeenBoxes();
        documents.push_back(Query(opened).hwndParent);
    }
    const HWND folderFrame = Query(folder_).hwndParent;
    ASSERT_EQ(WinDrvChooseMenu(folderFrame, SC_CLOSE), NO_ERROR) << SeenBoxes();
    EXPECT_TRUE(WaitHidden(folderFrame, kWaitMs)) << SeenBoxes();
    for (HWND d : documents)
        EXPECT_TRUE(WaitHidden(d, kWaitMs)) << Query(d).szText << " still shows\n" << SeenBoxes();
    HWND left = 0;
    EXPECT_TRUE(Until([&] { return (left = ShownRingFrame()) == 0; }))
        << Query(left).szText << " of the ring still shows\n"
        << SeenBoxes();
}

TEST_P(Walk, FolderAndIndex)
{
    const NumberedStep<Walk> all[] = {
        {1, {"1 the folder opens with its classes", &Walk::FolderOpensWithItsClasses}},
        {2, {"2 sorted by date, columns chosen and kept", &Walk::SortedAndLaidOut}},
        {3, {"3 an invoice opens with its values", &Walk::DocumentOpensWithItsValues}},
        {4, {"4 bad values caught, then saved", &Walk::BadValuesCaughtThenSaved}},
        {5, {"5 a new key folder made and shown", &Walk::NewKeyFolderMadeAndShown}},
        {6, {"6 the class changed, the parts moved", &Walk::ClassChangedAndPartsMoved}},
        {7, {"7 two items added to a project", &Walk::TwoItemsAddedToAProject}},
        {8, {"8 three documents in the viewer ring", &Walk::ThreeDocumentsInTheRing}},
        {9, {"9 a work basket as a work queue", &Walk::BasketAsAWorkQueue}},
        {10, {"10 the folder closes its documents", &Walk::FolderClosesItsDocuments}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
