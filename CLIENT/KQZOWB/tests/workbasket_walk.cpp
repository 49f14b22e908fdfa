/*
 * The walk through the day's work: a person logs on and opens the search
 * object of the main window, composes an advanced search of the invoices
 * above an amount and keeps it as a private saved search, runs it into a
 * results folder and runs it again from its form with another value; lists
 * the items a clerk holds; opens the work baskets with their counts, opens
 * one as a work queue, forwards an item to the next basket with a priority
 * and sets another's priority; checks an item out and in and takes over the
 * one the clerk holds; and writes an entry into a document's note, which
 * the clerk then adds to below the text already there.
 *
 * The program runs as a program of its own on a copy of the sample library,
 * with no one answering its boxes but the walk; a second session of the
 * library reads what the client stored. With KQZ_WALK_STEPS=2,3,6 only those
 * steps run (scripts/run; each step finds the windows it needs opened if an
 * earlier step did not open them), and each step that ends well says so on
 * standard output.
 */
#include "clientrun.h"
#include "samplewalk.h"
#include "walksteps.h"
#include "sample.h"
#include "syskit.h"

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaunls.h"
#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"
#include "kqzfmsettings.h"
#include "kqzfmusers.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"
#include "kqzofrmg.h"
#include "kqzolw.h"
#include "kqzontmg.h"
#include "kqzosrqf.h"
#include "kqzotc.h"
#include "kqzowb.h"
#include "kqzsrcore.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::walk;
namespace sample = kqz::sample;
namespace sr = kqz::sr;

constexpr int kWaitMs = 30000;
// The main window's objects by their texts.
constexpr ULONG kSearchObjectText = 8060, kWorkBasketsObjectText = 8061;
// The search container: its client's class, its container and commands, and
// the texts of its two fixed entries.
constexpr const char *kSearchClientClass = "Search Container";
constexpr ULONG kSearchContainer = 5114;
constexpr ULONG kSearchEntryCommand = 5169, kCheckedOutCommand = 5167;
constexpr ULONG kBasicSearchText = 11101, kNewSearchText = 5173;
// The template notebook: its book, the description page's name and private
// button, the settings page's class and attribute trees, operator value set
// and clause text, and Save.
constexpr ULONG kTemplateDialog = 5137, kTemplateBook = 5138;
constexpr ULONG kNameField = 5133, kPrivateButton = 5136;
constexpr ULONG kClassTree = 5122, kAttrTree = 5125, kOperators = 5126, kClauseText = 5161;
constexpr ULONG kTemplateSave = 5141, kTemplateSearch = 5174, kSavedSearchBox = 2902;
constexpr LONG kOperatorRows = 13, kGreaterRow = 2;
// The advanced search form and its Search; the question a search that
// finds more than the display count asks.
constexpr ULONG kFormDialog = 5142, kFormSearch = 5199;
constexpr ULONG kTooManyQuestion = 4307;
constexpr const char *kEntryField = "#6";
// The checked-out items dialog: its user field and List.
constexpr ULONG kCheckedOutDialog = 5033, kCheckedOutUser = 5034, kCheckedOutList = 5035;
// The question a document window asks about an item another user holds, and its Display.
constexpr ULONG kInUseDialog = 15000, kInUseDisplay = 15003;
// The work-basket container's client class.
constexpr const char *kBasketClientClass = "WBContClass";
// The process commands of a library object window, their dialogs and boxes.
constexpr ULONG kDeselectAllCommand = 15128;
constexpr ULONG kCheckInCommand = 15081, kCheckOutCommand = 15082, kForwardCommand = 15083, kPriorityCommand = 15086;
constexpr ULONG kForwardDialog = 2100, kForwardBasket = 2101, kForwardPriority = 2104, kForwardOk = 2106;
constexpr ULONG kPriorityDialog = 2140, kPriorityEntry = 2141, kPriorityOk = 2142;
constexpr ULONG kBadPriorityBox = 6538, kTakeOverQuestion = 4114;
constexpr USHORT kForwardPriorityValue = 7, kHighestPriority = 31999;
// Suspend and activate, the document's suspend dialog with its release
// entries and OK, and the box a release that has passed shows.
constexpr ULONG kSuspendCommand = 15084, kActivateCommand = 15085;
constexpr ULONG kSuspendDialog = 2150, kSuspendDate = 2151, kSuspendTime = 2152, kSuspendOk = 2157;
constexpr ULONG kPassedBox = 6619;
constexpr uint16_t kReleaseHour = 8;
// Start and complete of a work flow, their dialogs, the start's list of flows and OK.
constexpr ULONG kStartFlowCommand = 15088, kCompleteFlowCommand = 15092;
constexpr ULONG kStartDialog = 2210, kStartList = 2211, kStartOk = 2212, kCompleteDialog = 2190, kCompleteOk = 2192;
// The activity log of the selected items: its command, its client's class, its text and title.
constexpr ULONG kActivityLogCommand = 15094, kLogText = 2051;
constexpr const char *kLogClientClass = "ActivityLog", *kLogTitle = "Activity Log - ";
constexpr SHORT kWalkEvent = 500;
constexpr const char *kWalkEventText = "Payment order sent to the bank";
// A document window's note and save commands, its close, and the box a save shows.
constexpr ULONG kShowNoteCommand = 15025, kSaveCommand = 15123, kCloseCommand = 15133, kSavedBox = 2534;
// The invoices' amount attribute and number, the amounts the two searches look above.
constexpr const char *kAmountAttr = "Amount", *kNumberAttr = "Invoice number";
// The column of a result's line that shows the invoice's number.
constexpr size_t kNumberColumn = 1;
constexpr const char *kSearchName = "Large invoices";
constexpr double kFirstAbove = 1000, kSecondAbove = 15000;
// The public saved search every user of the sample sees.
constexpr const char *kPublicSearchName = "Invoices of a supplier";
constexpr const char *kSupplierAttr = "Supplier";
// The library's search filters: documents, in and out of work flows, suspended or not.
constexpr USHORT kDocuments = 1, kAnyWip = 128, kAnySuspend = 128;
constexpr ULONG kReturnLimit = 1000;
// An entry of the administrator's note: the banner's stored form.
const std::regex kAdminBanner("\r\n\\*{29}\r\n [^ ]+ [^ ]+ KQZADMIN \r\n\\*{29}\r\n");
constexpr const char *kAdminEntry = "Amount checked against the order.";
// The clerk's entry and banner, the privilege of free editing of notes, the
// clerk's set without it, and the message of a pane not made.
const std::regex kClerkBanner("\r\n\\*{29}\r\n [^ ]+ [^ ]+ CLERK1 \r\n\\*{29}\r\n");
constexpr const char *kClerkEntry = "Paid on the 3rd.";
constexpr USHORT kFreeNotes = 159;
constexpr const char *kAppendOnlySet = "CLERK1AP";
constexpr ULONG kPaneMissing = 6616;

class Walk : public SampleWalk {
protected:
    // ---- the second session ----

    void Free(uintptr_t block)
    {
        RCSTRUCT f{};
        if (block)
            ZarUdiFree(Library(), reinterpret_cast<void *>(block), &f);
    }
    static std::string Trimmed(const char *text, size_t cap)
    {
        std::string s(text, strnlen(text, cap));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    // The id of a class, attribute or work basket by its name (0 or "" when none).
    USHORT ClassId(const char *name)
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        return Library() && ZarUdiListClasses(Library(), 0, nullptr, &rc) == 0 ? NamedId(rc, name) : 0;
    }
    USHORT AttrId(const char *name)
    {
        RCSTRUCT rc{};
        return Library() && Qx3ListAttrs(Library(), nullptr, &rc) == 0 ? NamedId(rc, name) : 0;
    }
    // The id of the name in a listing of names, which goes back.
    USHORT NamedId(const RCSTRUCT &rc, const char *name)
    {
        USHORT id = 0;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1)[i];
            if (Trimmed(n.szName, sizeof n.szName) == name)
                id = n.usID;
        }
        Free(rc.ulParam1);
        return id;
    }
    std::string BasketId(const char *name)
    {
        RCSTRUCT rc{};
        if (!Library() || Qx3ListWorkBaskets(Library(), nullptr, &rc) != 0)
            return {};
        std::string id;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &b = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1)[i];
            if (Trimmed(b.szWorkFlowName, sizeof b.szWorkFlowName) == name)
                id.assign(b.itemidWF, strnlen(b.itemidWF, FM_ITEMID_SIZE - 1));
        }
        Free(rc.ulParam1);
        return id;
    }
    // The invoices the library's search of the expression finds ("(failed)" when it fails).
    std::vector<std::string> InvoicesFound(const std::string &expression)
    {
        std::string copy = expression;
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.ulReturnLimit = kReturnLimit;
        c.pszSearchString = copy.data();
        c.usViewID = ClassId(sample::kInvoiceClass);
        RCSTRUCT rc{};
        if (!Library() || ZarUdiSearch(Library(), nullptr, nullptr, 1, kDocuments, kAnyWip, kAnySuspend, 0, 1, &c,
                                       SIM_SEARCH_MEMLIST, nullptr, &rc) != 0)
            return {"(failed)"};
        std::vector<std::string> out;
        const char *list = reinterpret_cast<const char *>(rc.ulParam1);
        for (ULONG i = 0; list && i < rc.ulParam2; ++i)
            out.emplace_back(list + i * FM_ITEM_ID_SIZE, strnlen(list + i * FM_ITEM_ID_SIZE, FM_ITEM_ID_SIZE - 1));
        Free(rc.ulParam1);
        return out;
    }
    // The numbers of the invoices whose amount is above the value, as the
    // library's search of every invoice and each one's values read back tell them.
    std::set<std::string> InvoicesAbove(double amount)
    {
        const std::vector<std::string> all = InvoicesFound("A" + std::to_string(AttrId(kSupplierAttr)) + " LIKE \"%\"");
        EXPECT_EQ(all.size(), static_cast<size_t>(sample::kAllInvoices)) << "every invoice is found";
        std::set<std::string> out;
        const USHORT amountAttr = AttrId(kAmountAttr), numberAttr = AttrId(kNumberAttr);
        for (const std::string &item : all)
            if (std::strtod(Value(item, amountAttr).c_str(), nullptr) > amount)
                out.insert(Value(item, numberAttr));
        return out;
    }
    // The id of the invoice with the number (what was found instead when not one).
    std::string ItemNumbered(const std::string &number)
    {
        const std::vector<std::string> found =
            InvoicesFound("A" + std::to_string(AttrId(kNumberAttr)) + " EQ \"" + number + "\"");
        return found.size() == 1 ? found[0] : ::testing::PrintToString(found);
    }
    // One value of an item, without trailing blanks.
    std::string Value(const std::string &item, USHORT attr)
    {
        RCSTRUCT orc{};
        if (ZarUdiOpenItemAttr(Library(), item.c_str(), 0, 0, nullptr, &orc) != 0)
            return "(not opened)";
        auto *open = reinterpret_cast<ITEM *>(orc.ulParam1);
        RCSTRUCT vrc{};
        std::string out = "(none)";
        if (ZarUdiReadAttr(Library(), open, attr, nullptr, &vrc) == 0 && vrc.ulParam1) {
            const char *v = reinterpret_cast<const char *>(vrc.ulParam1);
            out = Trimmed(v, std::strlen(v));
            Free(vrc.ulParam1);
        }
        RCSTRUCT crc{};
        ZarUdiCloseAttr(Library(), open, 1, nullptr, &crc);
        return out;
    }
    // The items a folder or work basket holds, from its table of contents.
    std::vector<std::string> Holds(const std::string &container)
    {
        std::string id = container;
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
    // The item's work-flow part, read through the second session (nothing when it has none).
    std::optional<WMSNAPSHOTSTRUCT> WorkSnapshot(const std::string &item)
    {
        std::string i = item;
        RCSTRUCT rc{};
        std::optional<WMSNAPSHOTSTRUCT> out;
        if (!Library() || ZarUdiGetItemSnapshot(Library(), i.data(), FM_SNAP_WORKFLOW, nullptr, &rc) != 0 ||
            !rc.ulParam1)
            return out;
        if (const WMSNAPSHOTSTRUCT *wf = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1)->pWmSnapshot)
            out = *wf;
        Free(rc.ulParam1);
        return out;
    }
    // The item's work basket and its priority there ("" and -1 when in none).
    std::pair<std::string, long> Where(const std::string &item)
    {
        const auto wf = WorkSnapshot(item);
        if (!wf)
            return {"", -1};
        return {std::string(wf->szWorkBasketID, strnlen(wf->szWorkBasketID, FM_ITEMID_SIZE - 1)), wf->usPriority};
    }
    // The id of a work flow by its name ("" when none).
    std::string FlowId(const char *name)
    {
        RCSTRUCT rc{};
        if (!Library() || Qx3ListWorkFlows(Library(), nullptr, &rc) != 0)
            return {};
        std::string id;
        for (ULONG i = 0; i < rc.ulParam2; ++i) {
            const auto &f = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1)[i];
            if (Trimmed(f.szWorkFlowName, sizeof f.szWorkFlowName) == name)
                id.assign(f.itemidWF, strnlen(f.itemidWF, FM_ITEMID_SIZE - 1));
        }
        Free(rc.ulParam1);
        return id;
    }
    // The work flow the item is on ("" none).
    std::string FlowOf(const std::string &item)
    {
        const auto wf = WorkSnapshot(item);
        return wf ? std::string(wf->szWorkFlowID, strnlen(wf->szWorkFlowID, FM_ITEMID_SIZE - 1)) : std::string();
    }
    bool Suspended(const std::string &item)
    {
        RCSTRUCT rc{};
        if (!Library() || ZarUdiGetItemInfo(Library(), item.c_str(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        const bool on = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->fSuspended;
        Free(rc.ulParam1);
        return on;
    }
    // The time stamp a suspended item is released at ("" none).
    std::string ReleaseStamp(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        if (!Library() || Qx3GetSuspendCriteria(Library(), id.data(), nullptr, &rc) != 0 || !rc.ulParam1)
            return {};
        auto *c = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
        std::string stamp(c->tsExpDateTime, strnlen(c->tsExpDateTime, sizeof c->tsExpDateTime));
        if (c->pusAwaitedClasses)
            Free(reinterpret_cast<uintptr_t>(c->pusAwaitedClasses));
        Free(rc.ulParam1);
        return stamp;
    }
    // The events of an item's history with their texts, in the library's order.
    std::vector<std::pair<USHORT, std::string>> History(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<std::pair<USHORT, std::string>> out;
        if (!Library() || Qx3ListHistory(Library(), id.data(), FM_HISTORY_ALL, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *h = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < h->ulNumOfEntries; ++i)
            out.emplace_back(h->EventLogEntries[i].usEventCode,
                             h->EventLogEntries[i].pszEventText ? h->EventLogEntries[i].pszEventText : "");
        Free(rc.ulParam1);
        return out;
    }
    // The events of an item's history.
    std::vector<USHORT> Events(const std::string &item)
    {
        std::string id = item;
        RCSTRUCT rc{};
        std::vector<USHORT> out;
        if (!Library() || Qx3ListHistory(Library(), id.data(), FM_HISTORY_ALL, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *h = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < h->ulNumOfEntries; ++i)
            out.push_back(h->EventLogEntries[i].usEventCode);
        Free(rc.ulParam1);
        return out;
    }
    // Who has the item checked out ("" nobody).
    std::string Holder(const std::string &item)
    {
        RCSTRUCT rc{};
        if (!Library() || ZarUdiGetItemInfo(Library(), item.c_str(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return "(no information)";
        const auto *info = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1);
        const std::string holder = Trimmed(info->useridCheckout, sizeof info->useridCheckout);
        Free(rc.ulParam1);
        return holder;
    }
    // The item's note parts: their part numbers, content classes and bytes.
    struct NotePart {
        ULONG part = 0, contentClass = 0;
        std::string bytes;
    };
    std::vector<NotePart> Notes(const std::string &item)
    {
        std::vector<char> id(item.begin(), item.end());
        id.push_back('\0');
        RCSTRUCT rc{};
        std::vector<NotePart> out;
        if (!Library() || ZarUdiGetItemAffiliatedTOC(Library(), id.data(), FM_AFF_ALL_PARTS, nullptr, &rc) != 0)
            return out;
        const auto *toc = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        for (uintptr_t k = 0; toc && k < rc.ulParam2; ++k)
            if (toc[k].ulObjType == NT_AFFILIATED_TYPE)
                out.push_back({toc[k].Obj.ulPart, toc[k].ulObjConCls, PartBytes(Library(), item, toc[k].Obj.ulPart)});
        Free(rc.ulParam1);
        return out;
    }
    // The saved searches of a kind as the walk's own settings store reads
    // them: their names.
    std::vector<std::string> SavedNames(USHORT kind)
    {
        std::vector<std::string> out;
        ULONG n = 0;
        void *block = nullptr;
        if (!SettingsOpen(Library(), 0) || AuCnfGetSearchItems(nullptr, kind, &n, &block) != 0 || !block)
            return out;
        const auto *p = static_cast<const uint8_t *>(block);
        for (ULONG i = 0; i < n; ++i) {
            uint32_t len = 0;
            std::memcpy(&len, p, sizeof len);
            const auto d = sr::DecodeSavedSearch({p, len}, sr::Marker::Present);
            out.push_back(d.ok() ? d.search.name : "(damaged)");
            p += len;
        }
        XPlixFree(block, nullptr, __FILE__, __LINE__);
        return out;
    }
    // ---- what a person sees ----

    void Click(HWND dlg, ULONG id)
    {
        const HWND h = Control(dlg, id);
        ASSERT_NE(h, 0u) << id;
        ASSERT_TRUE(Until([&] { return Query(h).fEnabled != FALSE; })) << id << " stays disabled\n" << SeenBoxes();
        ASSERT_EQ(WinDrvClick(h, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
    }
    // The line of a list or container that reads text (or begins with it): its index, or -1.
    static LONG LineOf(HWND h, const std::string &text, bool prefix = false)
    {
        const std::vector<std::string> lines = Lines(h);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text || (prefix && lines[i].rfind(text, 0) == 0))
                return static_cast<LONG>(i);
        return -1;
    }
    void DoubleClickLine(HWND h, const std::string &text)
    {
        LONG line = -1;
        ASSERT_TRUE(Until([&] { return (line = LineOf(h, text)) >= 0; }))
            << "no line " << text << ": " << ::testing::PrintToString(Lines(h));
        ASSERT_EQ(WinDrvClick(h, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR) << text;
    }
    // A notebook turned to the page that shows the control, as a person
    // clicks along its tabs.
    bool TurnToPageOf(HWND dlg, ULONG book, ULONG control)
    {
        constexpr LONG kTabsFromTop = 14, kTabStep = 12;
        const HWND b = Control(dlg, book), c = Control(dlg, control);
        SWP swp{};
        if (!b || !c || WinDrvQueryPos(b, &swp) != NO_ERROR)
            return false;
        for (LONG x = 4; x < swp.cx; x += kTabStep) {
            if (Query(c).fVisible)
                return true;
            WinDrvClick(b, x, swp.cy - kTabsFromTop, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return Query(c).fVisible != FALSE;
    }
    // The frame of a visible library object window whose caption begins with the text (0 none).
    static HWND ObjectFrame(const std::string &caption, int ms)
    {
        HWND frame = 0;
        if (WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, caption.c_str(), WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, ms,
                             &frame) != NO_ERROR)
            return 0;
        return frame;
    }
    // A library object window closed by its close command, asked again while
    // it still reads its items.
    void CloseObject(HWND frame)
    {
        for (int tries = 0; tries < 20 && Query(frame).fVisible; ++tries) {
            WinDrvChooseMenu(frame, kCloseCommand);
            if (WaitHidden(frame, 1000))
                break;
            WDRVBOX busy{};
            if (boxes_.WaitOpen(2532, 0, &busy) && busy.fOpen)
                WinDrvAnswerBox(busy.hwnd, kBoxOk);
        }
        EXPECT_FALSE(Query(frame).fVisible) << Query(frame).szText << " stays\n" << SeenBoxes();
    }
    // The column of each line of a contents pane (its cells are parted by tabs).
    static std::vector<std::string> Column(const std::vector<std::string> &lines, size_t column)
    {
        std::vector<std::string> out;
        for (const std::string &line : lines) {
            size_t from = 0;
            for (size_t c = 0; c < column && from != std::string::npos; ++c)
                if ((from = line.find('\t', from)) != std::string::npos)
                    ++from;
            out.push_back(from == std::string::npos ? "" : line.substr(from, line.find('\t', from) - from));
        }
        return out;
    }

    // A command of the work queue's window: its menu bar is the window's
    // while it is active.
    APIRET ChooseInQueue(ULONG command) { return ChooseIn(queueLow_, command); }
    static APIRET ChooseIn(HWND low, ULONG command)
    {
        APIRET chosen = WDRV_NOT_FOUND;
        for (HWND h = low; h && chosen != NO_ERROR && chosen != WDRV_DISABLED; h = Query(h).hwndParent)
            chosen = WinDrvChooseMenu(h, command);
        return chosen;
    }
    std::string Chain()
    {
        std::string out;
        for (HWND h = queueLow_; h; h = Query(h).hwndParent)
            out += std::string(Query(h).szClass) + " [" + Query(h).szText + "] " +
                   (Query(h).fVisible ? "visible" : "hidden") + "\n";
        return out;
    }
    // The work queue's line of an item, found by its invoice number (-1 none).
    LONG LineOfItem(const std::string &item) { return LineOfItemIn(queueItems_, item); }
    LONG LineOfItemIn(HWND items, const std::string &item)
    {
        const std::vector<std::string> numbers = Column(Lines(items), kNumberColumn);
        const auto at = std::find(numbers.begin(), numbers.end(), Value(item, AttrId(kNumberAttr)));
        return at == numbers.end() ? -1 : static_cast<LONG>(at - numbers.begin());
    }
    // The item's line clicked as the only one selected, after Deselect all.
    void SelectOnly(const std::string &item) { SelectOnlyIn(queueLow_, queueItems_, item); }
    void SelectOnlyIn(HWND low, HWND items, const std::string &item)
    {
        ASSERT_EQ(ChooseIn(low, kDeselectAllCommand), NO_ERROR) << SeenBoxes();
        // A list that refills after a change may lose the line under the click: it is clicked again.
        ASSERT_TRUE(Until([&] {
            const LONG line = LineOfItemIn(items, item);
            return line >= 0 && WinDrvClick(items, 0, line, WDRV_CLICK_LINE) == NO_ERROR;
        })) << item
            << " (" << Value(item, AttrId(kNumberAttr)) << ") is not shown: " << ::testing::PrintToString(Lines(items));
    }
    // The items nobody holds, in their order.
    std::vector<std::string> FreeItems(const std::vector<std::string> &items)
    {
        std::vector<std::string> out;
        for (const std::string &item : items)
            if (Holder(item).empty())
                out.push_back(item);
        return out;
    }

public:
    void SearchObjectOpens();
    void AdvancedSearchSaved();
    void SavedSearchRun();
    void CheckedOutItemsListed();
    void WorkBasketsCounted();
    void ForwardAndPriority();
    void SuspendAndFlow();
    void CheckOutAndTakeOver();
    void ActivityLogOfForwarded();
    void NoteEntries();

protected:
    void StartAndLogOn();
    void StorePublicSearch();
    void EnsureSearchContainer();
    void EnsureWorkQueue();
    // The search form's results: the folder's frame and its item list once
    // it shows count lines.
    void ResultsShown(size_t count, HWND *frame, HWND *items);
    void SearchFromForm(HWND form, double above);
    void ClerkAppendsToTheNote(const std::string &item, const std::string &old);
    void StartAndCompleteFlow(const std::string &item);
    void TakeFreeNotesFromTheClerk();

    HWND frame_ = 0, searchFrame_ = 0, searchCnr_ = 0, basketFrame_ = 0, basketCnr_ = 0;
    HWND queue_ = 0, queueLow_ = 0, queueItems_ = 0, form_ = 0;
    std::string intake_, approval_, forwarded_;
};

// The client started and the administrator logged on: its main window in frame_.
void Walk::StartAndLogOn()
{
    if (frame_)
        return;
    ASSERT_NO_FATAL_FAILURE(StorePublicSearch());
    ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
}

// The sample's public saved search: the invoices of one supplier, stored
// with the administrator's ticket before the client starts.
void Walk::StorePublicSearch()
{
    ASSERT_TRUE(SettingsOpen(Library(), 0)) << system_.Logs();
    if (!SavedNames(AUCF_SEARCH_PUBLIC).empty())
        return;
    sr::SavedSearch s;
    s.name = kPublicSearchName;
    s.visibility = sr::kPublic;
    s.userId = kAdmin;
    s.itemId = sr::GenerateItemId();
    s.clauses = {
        {ClassId(sample::kInvoiceClass),
         {{0, AttrId(kSupplierAttr), sr::kOpEqual, sr::kConnNone, std::string(sample::kPlainSupplierPrefix) + " 01"}}}};
    const std::vector<uint8_t> bytes = sr::EncodeSavedSearch(s, sr::Marker::Present);
    ASSERT_EQ(AuCnfUpdateSearch(s.itemId.c_str(), AUCF_SEARCH_PUBLIC, bytes.data()), 0) << system_.Logs();
}

// The search object of the main window opened: the container in searchFrame_ and searchCnr_.
void Walk::EnsureSearchContainer()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    if (searchCnr_ && Query(searchCnr_).fVisible)
        return;
    ASSERT_NO_FATAL_FAILURE(DoubleClickLine(Control(frame_, kMainContainer), ResourceText(kSearchObjectText)));
    HWND client = 0;
    ASSERT_EQ(WinDrvFindWindow(0, kSearchClientClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &client),
              NO_ERROR)
        << SeenBoxes();
    searchFrame_ = Query(client).hwndParent;
    searchCnr_ = Control(client, kSearchContainer);
    ASSERT_NE(searchCnr_, 0u);
}

// 1. The search object opens the search container: Basic search, New
// advanced search and the public saved search.
void Walk::SearchObjectOpens()
{
    ASSERT_NO_FATAL_FAILURE(EnsureSearchContainer());
    const std::vector<std::string> want = {ResourceText(kBasicSearchText), ResourceText(kNewSearchText),
                                           kPublicSearchName};
    std::vector<std::string> shown;
    EXPECT_TRUE(Until([&] { return (shown = Lines(searchCnr_)) == want; })) << ::testing::PrintToString(shown) << "\n"
                                                                            << SeenBoxes();
}

// 2. New advanced search: the template notebook; the search named on the
// description page, the invoices' view moved into the attribute tree, its
// amount chosen with ">" and 1000 typed: the clause reads IF [Amount] >
// "1000", Save and Search are enabled; saved as private, the container
// shows the entry and the store holds it.
void Walk::AdvancedSearchSaved()
{
    ASSERT_NO_FATAL_FAILURE(EnsureSearchContainer());
    ASSERT_NO_FATAL_FAILURE(DoubleClickLine(searchCnr_, ResourceText(kNewSearchText)));
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kTemplateDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    EXPECT_FALSE(Query(Control(dlg, kTemplateSave)).fEnabled) << "nothing composed yet";
    ASSERT_TRUE(TurnToPageOf(dlg, kTemplateBook, kNameField)) << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kNameField, kSearchName), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kPrivateButton));
    EXPECT_TRUE(Query(Control(dlg, kPrivateButton)).fChecked);

    ASSERT_TRUE(TurnToPageOf(dlg, kTemplateBook, kClassTree)) << SeenBoxes();
    const HWND classes = Control(dlg, kClassTree);
    LONG cls = -1;
    ASSERT_TRUE(Until([&] { return (cls = LineOf(classes, sample::kInvoiceClass)) >= 0; }))
        << ::testing::PrintToString(Lines(classes));
    // The class's own view is the line below it.
    ASSERT_EQ(WinDrvClick(classes, 0, cls + 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(DoubleClickLine(Control(dlg, kAttrTree), kAmountAttr));
    const HWND ops = Control(dlg, kOperators);
    SWP swp{};
    ASSERT_EQ(WinDrvQueryPos(ops, &swp), NO_ERROR);
    const LONG cell = swp.cy / kOperatorRows;
    ASSERT_EQ(WinDrvClick(ops, swp.cx / 2, swp.cy - 1 - ((kGreaterRow - 1) * cell + cell / 2), WDRV_CLICK_DOUBLE),
              NO_ERROR);
    const HWND clause = Control(dlg, kClauseText);
    ASSERT_EQ(WinDrvType(clause, "1000"), NO_ERROR);
    EXPECT_TRUE(WaitText(clause, "IF [Amount] > \"1000\"", kWaitMs)) << Query(clause).szText;
    EXPECT_TRUE(Until([&] { return Query(Control(dlg, kTemplateSave)).fEnabled != FALSE; })) << SeenBoxes();
    EXPECT_TRUE(Query(Control(dlg, kTemplateSearch)).fEnabled);

    ASSERT_NO_FATAL_FAILURE(Click(dlg, kTemplateSave));
    ASSERT_NO_FATAL_FAILURE(Answer(kSavedSearchBox, kBoxOk));
    EXPECT_TRUE(Until([&] { return LineOf(searchCnr_, kSearchName) >= 0; }))
        << ::testing::PrintToString(Lines(searchCnr_)) << "\n"
        << SeenBoxes();
    const std::vector<std::string> saved = SavedNames(AUCF_SEARCH_PRIVATE);
    EXPECT_EQ(saved, std::vector<std::string>{kSearchName}) << "stored as the administrator's private search";
    if (Query(dlg).fVisible) {
        EXPECT_TRUE(WaitHidden(dlg, kWaitMs)) << "the saved template closes";
    }
}

// The form's value replaced and its Search pressed.
void Walk::SearchFromForm(HWND form, double above)
{
    HWND value = 0;
    ASSERT_EQ(WinDrvFindWindow(form, kEntryField, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &value), NO_ERROR)
        << SeenBoxes();
    const std::string text = std::to_string(static_cast<long>(above));
    ASSERT_EQ(WinDrvType(value, ("{Home}{Shift+End}{Delete}" + text).c_str()), NO_ERROR);
    EXPECT_EQ(std::string(Query(value).szText), text);
    ASSERT_NO_FATAL_FAILURE(Click(form, kFormSearch));
}

void Walk::ResultsShown(size_t count, HWND *frame, HWND *items)
{
    HWND low = 0;
    for (int waited = 0; !low && waited < kWaitMs; waited += 50) {
        WDRVBOX many{};
        if (boxes_.WaitOpen(kTooManyQuestion, 0, &many) && many.fOpen)
            WinDrvAnswerBox(many.hwnd, MBID_YES);
        if (WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 0, &low) != NO_ERROR)
            low = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(low, 0u) << "no results window\n" << SeenBoxes();
    *frame = Query(low).hwndParent;
    ASSERT_TRUE(Until([&] { return WinDrvControl(low, SM_ID_ITEM, items) == NO_ERROR && *items; })) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return Lines(*items).size() == count; }))
        << Lines(*items).size() << " lines for " << count << " invoices\n"
        << SeenBoxes();
}

// 3. The saved search run from its form: a
// results folder whose pane lists exactly the invoices above 1 000; the
// value changed to 15 000 and searched again: exactly the invoices above
// that.
void Walk::SavedSearchRun()
{
    ASSERT_NO_FATAL_FAILURE(EnsureSearchContainer());
    const LONG line = LineOf(searchCnr_, kSearchName);
    ASSERT_GE(line, 0) << ::testing::PrintToString(Lines(searchCnr_));
    ASSERT_EQ(WinDrvClick(searchCnr_, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(searchFrame_, kSearchEntryCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kFormDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &form_), NO_ERROR)
        << SeenBoxes();
    size_t first = 0;
    for (const double above : {kFirstAbove, kSecondAbove}) {
        SCOPED_TRACE(above);
        const std::set<std::string> want = InvoicesAbove(above);
        ASSERT_FALSE(want.empty());
        ASSERT_NO_FATAL_FAILURE(SearchFromForm(form_, above));
        HWND frame = 0, items = 0;
        ASSERT_NO_FATAL_FAILURE(ResultsShown(want.size(), &frame, &items));
        // The pane reads the values of the lines it shows: each one shown
        // is one of the invoices, and no invoice is shown twice.
        std::vector<std::string> numbers;
        EXPECT_TRUE(Until([&] {
            numbers = Column(Lines(items), kNumberColumn);
            return std::find_if(numbers.begin(), numbers.end(), [](const std::string &n) { return !n.empty(); }) !=
                   numbers.end();
        })) << "the pane shows the invoices' values";
        std::set<std::string> shown;
        for (const std::string &n : numbers)
            if (!n.empty()) {
                EXPECT_TRUE(want.contains(n)) << n << " is not above " << above;
                EXPECT_TRUE(shown.insert(n).second) << n << " twice";
            }
        EXPECT_EQ(numbers.size(), want.size());
        if (above == kFirstAbove) {
            first = want.size();
            Tell("client: saved search " + std::string(kSearchName) + " found " + std::to_string(want.size()) +
                 " items");
        } else {
            EXPECT_LT(want.size(), first) << "fewer invoices";
        }
        ASSERT_NO_FATAL_FAILURE(CloseObject(frame));
    }
}

// 4. The checked-out items of CLERK1, listed by the administrator: the one
// item opens without a folder.
void Walk::CheckedOutItemsListed()
{
    ASSERT_NO_FATAL_FAILURE(EnsureSearchContainer());
    ASSERT_EQ(WinDrvChooseMenu(searchFrame_, kCheckedOutCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kCheckedOutDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kCheckedOutUser, sample::kIntakeHolder), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kCheckedOutList));
    const std::vector<std::string> intake = Holds(BasketId(sample::kIntakeBasket));
    std::string held;
    for (const std::string &item : intake)
        if (Holder(item) == sample::kIntakeHolder)
            held = item;
    ASSERT_FALSE(held.empty()) << "CLERK1 holds an item of Intake";
    // The document opens read-only: the item is in use.
    ASSERT_NO_FATAL_FAILURE(Answer(kInUseDialog, kInUseDisplay));
    const HWND frame = ObjectFrame(held, kWaitMs);
    ASSERT_NE(frame, 0u) << "the held item's own window\n" << SeenBoxes();
    EXPECT_EQ(std::string(Query(frame).szText), held + " " + ResourceText(15009)) << "a document, not a folder";
    ASSERT_NO_FATAL_FAILURE(CloseObject(frame));
}

// 5. The work-baskets object: the baskets the administrator may see, and
// with automatic refresh each one's count in brackets.
void Walk::WorkBasketsCounted()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    ASSERT_NO_FATAL_FAILURE(DoubleClickLine(Control(frame_, kMainContainer), ResourceText(kWorkBasketsObjectText)));
    HWND client = 0;
    ASSERT_EQ(WinDrvFindWindow(0, kBasketClientClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &client),
              NO_ERROR)
        << SeenBoxes();
    basketFrame_ = Query(client).hwndParent;
    basketCnr_ = Control(client, WB_ID_CONTAINER);
    const std::vector<std::string> names = {sample::kApprovalBasket, sample::kApprovedBasket, sample::kCustomerBasket,
                                            sample::kIncomingBasket, sample::kIntakeBasket};
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<std::string> shown;
    EXPECT_TRUE(Until([&] { return sorted(shown = Lines(basketCnr_)) == sorted(names); }))
        << ::testing::PrintToString(shown);
    ASSERT_EQ(WinDrvChooseMenu(basketFrame_, WB_CMD_AUTOREFRESH), NO_ERROR) << SeenBoxes();
    const std::string intake = std::string(sample::kIntakeBasket) + " [" + std::to_string(sample::kIntakeItems) + "]";
    EXPECT_TRUE(Until([&] { return LineOf(basketCnr_, intake) >= 0; })) << ::testing::PrintToString(Lines(basketCnr_));
    EXPECT_GE(LineOf(basketCnr_, std::string(sample::kApprovalBasket) + " [0]"), 0)
        << ::testing::PrintToString(Lines(basketCnr_));
}

// Intake open as a work queue from the work-basket container: queue_ and queueItems_.
void Walk::EnsureWorkQueue()
{
    if (queueItems_ && Query(queueItems_).fVisible)
        return;
    if (!basketCnr_ || !Query(basketCnr_).fVisible) {
        ASSERT_NO_FATAL_FAILURE(WorkBasketsCounted());
    }
    intake_ = BasketId(sample::kIntakeBasket);
    approval_ = BasketId(sample::kApprovalBasket);
    ASSERT_FALSE(intake_.empty());
    ASSERT_FALSE(approval_.empty());
    LONG line = -1;
    ASSERT_TRUE(Until([&] { return (line = LineOf(basketCnr_, sample::kIntakeBasket, true)) >= 0; }));
    ASSERT_EQ(WinDrvClick(basketCnr_, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    HWND low = 0;
    ASSERT_EQ(WinDrvFindWindow(0, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &low), NO_ERROR)
        << SeenBoxes();
    queueLow_ = low;
    queue_ = Query(low).hwndParent;
    ASSERT_TRUE(Until([&] { return WinDrvControl(queue_, SM_ID_ITEM, &queueItems_) == NO_ERROR && queueItems_; }))
        << SeenBoxes();
    const size_t waiting = Holds(intake_).size();
    EXPECT_TRUE(Until([&] { return Lines(queueItems_).size() == waiting; }))
        << Lines(queueItems_).size() << " lines for " << waiting << " items\n"
        << SeenBoxes();
}

// 6. Intake as a work queue: an item forwarded (2100) to Approval with
// priority 7 is there with that priority, gone from the queue's list, and
// its history holds the routing; another item's priority set to 31 999
// (2140), 32 000 refused.
void Walk::ForwardAndPriority()
{
    ASSERT_NO_FATAL_FAILURE(EnsureWorkQueue());
    const std::vector<std::string> before = Holds(intake_);
    const size_t lines = Lines(queueItems_).size();
    ASSERT_EQ(lines, before.size());
    const std::vector<std::string> free = FreeItems(before);
    ASSERT_GE(free.size(), 2u);
    const std::string item = free[0], other = free[1];
    ASSERT_NO_FATAL_FAILURE(SelectOnly(item));
    ASSERT_EQ(ChooseInQueue(kForwardCommand), NO_ERROR) << Chain() << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kForwardDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(WinDrvType(Control(dlg, kForwardBasket), sample::kApprovalBasket), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kForwardPriority, std::to_string(kForwardPriorityValue)), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kForwardOk));
    EXPECT_TRUE(Until([&] { return Where(item).first == approval_; })) << SeenBoxes();
    EXPECT_EQ(Where(item), (std::pair<std::string, long>{approval_, kForwardPriorityValue}));
    const std::vector<std::string> after = Holds(intake_);
    EXPECT_EQ(std::find(after.begin(), after.end(), item), after.end());
    EXPECT_EQ(after.size() + 1, before.size()) << "only the one item left Intake";
    const std::vector<USHORT> events = Events(item);
    EXPECT_NE(std::find(events.begin(), events.end(), FM_EVENT_WB_ENTER), events.end())
        << ::testing::PrintToString(events);
    EXPECT_TRUE(Until([&] { return Lines(queueItems_).size() + 1 == lines; })) << "the queue's list loses the item";
    EXPECT_LT(LineOfItem(item), 0) << "its line is gone";
    forwarded_ = item;
    Tell("client: routed " + item + " to " + sample::kApprovalBasket);

    // Another item's priority: 32 000 is refused, 31 999 taken.
    const long was = Where(other).second;
    ASSERT_NE(was, kHighestPriority);
    ASSERT_NO_FATAL_FAILURE(SelectOnly(other));
    ASSERT_EQ(ChooseInQueue(kPriorityCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kPriorityDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kPriorityEntry, std::to_string(kHighestPriority + 1)), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kPriorityOk));
    ASSERT_NO_FATAL_FAILURE(Answer(kBadPriorityBox, kBoxOk));
    EXPECT_EQ(Where(other).second, was) << "32 000 changes nothing";
    ASSERT_EQ(TypeInField(dlg, kPriorityEntry, std::to_string(kHighestPriority)), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kPriorityOk));
    EXPECT_TRUE(Gone(kPriorityDialog, kWaitMs));
    EXPECT_TRUE(Until([&] { return Where(other).second == kHighestPriority; })) << SeenBoxes();
    EXPECT_EQ(Where(other).first, intake_);
}

// The national texts of a release: today's and tomorrow's dates, midnight
// and eight o'clock, and the library's stamp of tomorrow at eight.
struct ReleaseTexts {
    std::string today, tomorrow, midnight, eight, tomorrowStamp;
    ReleaseTexts()
    {
        char buf[40] = {};
        NlsQueryDate(sizeof buf, buf);
        today = buf;
        const std::time_t next = std::time(nullptr) + 24 * 60 * 60;
        std::tm t{};
        localtime_r(&next, &t);
        const auto y = static_cast<uint16_t>(t.tm_year + 1900), m = static_cast<uint16_t>(t.tm_mon + 1),
                   d = static_cast<uint16_t>(t.tm_mday);
        NlsBuildDate(y, m, d, buf, sizeof buf, nullptr);
        tomorrow = buf;
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u-%02u.00.00.000000", y, m, d, kReleaseHour);
        tomorrowStamp = buf;
        NlsBuildTime(0, 0, -1, buf, sizeof buf, nullptr);
        midnight = buf;
        NlsBuildTime(kReleaseHour, 0, -1, buf, sizeof buf, nullptr);
        eight = buf;
    }
};

// 7. An item of the work queue suspended until tomorrow 08:00 (2150), after
// a time today that has passed was refused (6619), and activated again;
// another item, in no flow, started on "Invoice flow" (2210) and completed
// (2190).
void Walk::SuspendAndFlow()
{
    ASSERT_NO_FATAL_FAILURE(EnsureWorkQueue());
    const std::vector<std::string> free = FreeItems(Holds(intake_));
    ASSERT_GE(free.size(), 3u);
    const std::string parked = free[1], flowing = free[2];
    ASSERT_FALSE(Suspended(parked));
    const ReleaseTexts when;

    ASSERT_NO_FATAL_FAILURE(SelectOnly(parked));
    ASSERT_EQ(ChooseInQueue(kSuspendCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kSuspendDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << "a document's dialog\n"
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kSuspendDate, when.today), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kSuspendTime, when.midnight), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kSuspendOk));
    ASSERT_NO_FATAL_FAILURE(Answer(kPassedBox, kBoxOk));
    EXPECT_TRUE(Query(dlg).fVisible) << "the dialog stays for another time";
    EXPECT_FALSE(Suspended(parked)) << "a time that has passed suspends nothing";
    ASSERT_EQ(TypeInField(dlg, kSuspendDate, when.tomorrow), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, kSuspendTime, when.eight), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kSuspendOk));
    EXPECT_TRUE(Gone(kSuspendDialog, kWaitMs)) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return Suspended(parked); })) << SeenBoxes();
    EXPECT_EQ(ReleaseStamp(parked), when.tomorrowStamp);
    EXPECT_EQ(Where(parked).first, intake_) << "suspended in its own basket";

    ASSERT_NO_FATAL_FAILURE(SelectOnly(parked));
    ASSERT_EQ(ChooseInQueue(kActivateCommand), NO_ERROR) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return !Suspended(parked); })) << SeenBoxes();
    EXPECT_EQ(Where(parked).first, intake_);

    ASSERT_NO_FATAL_FAILURE(StartAndCompleteFlow(flowing));
}

// The flow started for an item of the queue that is on none: the library
// has it on the flow in Intake; completed, it is off the flow and out of
// the basket, and its history tells the start, the entry into Intake and
// the completion in that order.
void Walk::StartAndCompleteFlow(const std::string &item)
{
    const std::string flow = FlowId(sample::kInvoiceFlow);
    ASSERT_FALSE(flow.empty());
    ASSERT_EQ(FlowOf(item), "") << "on no flow yet";
    ASSERT_NO_FATAL_FAILURE(SelectOnly(item));
    ASSERT_EQ(ChooseInQueue(kStartFlowCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kStartDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    const HWND flows = Control(dlg, kStartList);
    LONG line = -1;
    ASSERT_TRUE(Until([&] { return (line = LineOf(flows, sample::kInvoiceFlow)) >= 0; }))
        << ::testing::PrintToString(Lines(flows));
    ASSERT_EQ(WinDrvClick(flows, 0, line, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kStartOk));
    EXPECT_TRUE(Gone(kStartDialog, kWaitMs)) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return FlowOf(item) == flow; })) << SeenBoxes();
    EXPECT_EQ(Where(item).first, intake_) << "started in the flow's first basket";

    ASSERT_NO_FATAL_FAILURE(SelectOnly(item));
    ASSERT_EQ(ChooseInQueue(kCompleteFlowCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kCompleteDialog, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Click(dlg, kCompleteOk));
    EXPECT_TRUE(Until([&] { return FlowOf(item).empty(); })) << SeenBoxes();
    EXPECT_EQ(Where(item).first, "") << "out of its basket too";
    const auto events = History(item);
    const auto is = [](USHORT code) { return [code](const auto &e) { return e.first == code; }; };
    const auto start = std::find_if(events.begin(), events.end(), is(FM_EVENT_WF_START));
    ASSERT_NE(start, events.end()) << ::testing::PrintToString(events);
    EXPECT_NE(start->second.find(sample::kInvoiceFlow), std::string::npos) << start->second;
    const auto entered = std::find_if(start, events.end(), is(FM_EVENT_WB_ENTER));
    ASSERT_NE(entered, events.end()) << ::testing::PrintToString(events);
    EXPECT_NE(entered->second.find(std::string(" ") + sample::kIntakeBasket + " "), std::string::npos)
        << entered->second;
    EXPECT_NE(std::find_if(entered, events.end(), is(FM_EVENT_WF_COMPLETE)), events.end())
        << ::testing::PrintToString(events);
}

// 8. An item checked out and in again; the item CLERK1 holds checked in by
// the administrator after the take-over question (4114), answered Yes.
void Walk::CheckOutAndTakeOver()
{
    ASSERT_NO_FATAL_FAILURE(EnsureWorkQueue());
    const std::vector<std::string> waiting = Holds(intake_);
    std::string held;
    for (const std::string &item : waiting)
        if (Holder(item) == sample::kIntakeHolder)
            held = item;
    ASSERT_FALSE(held.empty());
    const std::vector<std::string> free = FreeItems(waiting);
    ASSERT_FALSE(free.empty());
    const std::string item = free.back();
    ASSERT_NO_FATAL_FAILURE(SelectOnly(item));
    ASSERT_EQ(ChooseInQueue(kCheckOutCommand), NO_ERROR) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return Holder(item) == kAdmin; })) << SeenBoxes();
    // The menu stays disabled until the check-out's worker has ended.
    APIRET chosen = WDRV_DISABLED;
    EXPECT_TRUE(Until([&] { return (chosen = ChooseInQueue(kCheckInCommand)) != WDRV_DISABLED; }));
    ASSERT_EQ(chosen, NO_ERROR) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return Holder(item).empty(); })) << SeenBoxes();

    ASSERT_NO_FATAL_FAILURE(SelectOnly(held));
    ASSERT_EQ(ChooseInQueue(kCheckInCommand), NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(Answer(kTakeOverQuestion, MBID_YES));
    EXPECT_TRUE(Until([&] { return Holder(held).empty(); })) << SeenBoxes();
}

// 9. The activity log (15094) of the forwarded item, chosen in Approval's
// work queue: its events in the library's order with their texts, in a
// window titled with the item's name; chosen again after one more event,
// the same window shows it and no second one opens.
void Walk::ActivityLogOfForwarded()
{
    if (forwarded_.empty()) {
        ASSERT_NO_FATAL_FAILURE(ForwardAndPriority());
    }
    ASSERT_FALSE(forwarded_.empty());
    if (!basketCnr_ || !Query(basketCnr_).fVisible) {
        ASSERT_NO_FATAL_FAILURE(WorkBasketsCounted());
    }
    // Intake's queue is closed first: the one object window shown is then Approval's.
    if (queue_ && Query(queue_).fVisible) {
        ASSERT_NO_FATAL_FAILURE(CloseObject(queue_));
    }
    queue_ = queueLow_ = queueItems_ = 0;
    LONG line = -1;
    const std::string approval = std::string(sample::kApprovalBasket) + " ";
    ASSERT_TRUE(Until([&] { return (line = LineOf(basketCnr_, approval, true)) >= 0; }))
        << ::testing::PrintToString(Lines(basketCnr_));
    ASSERT_EQ(WinDrvClick(basketCnr_, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    // The queue is known by its caption, which begins with its basket's id:
    // the document windows of the steps before may still be open beside it.
    HWND frame = 0, low = 0, items = 0;
    const std::string caption = BasketId(sample::kApprovalBasket) + " work queue";
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, caption.c_str(), WDRV_VISIBLE_ONLY, kWaitMs, &frame), NO_ERROR)
        << caption << "\n"
        << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(frame, kObjectWindowClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &low),
              NO_ERROR)
        << SeenBoxes();
    ASSERT_TRUE(Until([&] { return WinDrvControl(frame, SM_ID_ITEM, &items) == NO_ERROR && items; })) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(SelectOnlyIn(low, items, forwarded_));

    char name[sizeof(WDRVINFO::szText)] = {};
    ASSERT_EQ(LowQueryItemName(Library(), forwarded_.c_str(), name, sizeof name), 0u);
    HWND client = 0;
    EXPECT_NE(WinDrvFindWindow(low, kLogClientClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 0, &client), NO_ERROR)
        << "no log before it is asked for";
    // The log's text as its window shows it, the history's texts in order
    // as the library lists them now.
    const auto shown = [&](HWND c) {
        std::string text = Query(Control(c, kLogText)).szText;
        std::erase(text, '\r');
        return text;
    };
    const auto listed = [&] {
        std::string all;
        for (const auto &e : History(forwarded_))
            all += e.second;
        std::erase(all, '\r');
        // What the driver reads of a window's text ends before its last byte.
        return all.substr(0, sizeof(WDRVINFO::szText) - 1);
    };
    ASSERT_EQ(ChooseIn(low, kActivityLogCommand), NO_ERROR) << SeenBoxes();
    ASSERT_EQ(WinDrvFindWindow(low, kLogClientClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &client),
              NO_ERROR)
        << SeenBoxes();
    const HWND log = Query(client).hwndParent;
    EXPECT_EQ(std::string(Query(log).szText), kLogTitle + std::string(name));
    std::string want = listed();
    EXPECT_TRUE(Until([&] { return shown(client) == want; })) << shown(client) << "\nlisted:\n" << want;
    const std::string routed = std::string(" ") + sample::kApprovalBasket + " ";
    const size_t enter = want.find(routed);
    EXPECT_NE(enter, std::string::npos) << "the routing into Approval is told: " << want;

    // One more event, and the log chosen again: the same window shows it where it stands.
    SWP placed{};
    ASSERT_EQ(WinDrvQueryPos(log, &placed), NO_ERROR);
    std::string id = forwarded_, text = kWalkEventText, where = "walk";
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3WriteHistoryEvent(Library(), id.data(), kWalkEvent, text.data(), where.data(), nullptr, &rc), 0);
    // The item stays selected below the log, which covers the list.
    EXPECT_NE(std::string(Query(items).szText), "") << "the item stays selected";
    ASSERT_EQ(ChooseIn(low, kActivityLogCommand), NO_ERROR) << SeenBoxes();
    const auto events = History(forwarded_);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, kWalkEvent) << "the new event last";
    want = listed();
    EXPECT_TRUE(Until([&] { return shown(client) == want; })) << shown(client) << "\nlisted:\n" << want;
    if (want.size() < sizeof(WDRVINFO::szText) - 1) {
        const size_t at = shown(client).find(kWalkEventText);
        EXPECT_TRUE(at != std::string::npos && at > enter) << shown(client);
    }
    HWND first = 0;
    ASSERT_EQ(WinDrvFindWindow(low, kLogClientClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 0, &first), NO_ERROR);
    EXPECT_EQ(first, client) << "the log first made is the one refilled";
    SWP now{};
    ASSERT_EQ(WinDrvQueryPos(log, &now), NO_ERROR);
    EXPECT_EQ((std::vector<LONG>{now.x, now.y, now.cx, now.cy}),
              (std::vector<LONG>{placed.x, placed.y, placed.cx, placed.cy}))
        << "refilled in place";
    // The logs go with the window they belong to.
    ASSERT_NO_FATAL_FAILURE(CloseObject(frame));
    EXPECT_NE(WinDrvFindWindow(low, kLogClientClass, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 0, &first), NO_ERROR);
}

// 10. The note of a document: as the administrator (159) the note is free
// text with a new banner at its end; an entry typed and saved gives the item
// a note part of class 400 holding the banner and the entry. The clerk
// without 159 then adds to it in append-only mode.
void Walk::NoteEntries()
{
    ASSERT_NO_FATAL_FAILURE(StartAndLogOn());
    std::string why;
    const HWND form = FillSearchForm(frame_, sample::kInvoiceClass, 2, sample::kLongInvoiceNumber, &why);
    ASSERT_NE(form, 0u) << why << "\n" << SeenBoxes();
    ASSERT_EQ(WinDrvClick(Control(form, FM_ID_BUTTON0 + QFM_BUTTON_SEARCH), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // The invoice's own window: its caption begins with its id.
    const std::string item = ItemNumbered(sample::kLongInvoiceNumber);
    ASSERT_EQ(item.size(), FM_ITEM_ID_SIZE - 1u) << item;
    const HWND frame = ObjectFrame(item, kWaitMs);
    ASSERT_NE(frame, 0u) << SeenBoxes();
    ASSERT_TRUE(Notes(item).empty()) << "the invoice has no note yet";
    ASSERT_EQ(WinDrvChooseMenu(frame, kShowNoteCommand), NO_ERROR) << SeenBoxes();
    HWND note = 0;
    ASSERT_TRUE(Until([&] {
        return WinDrvControl(frame, NT_ID_LOG, &note) == NO_ERROR && note && Query(note).fVisible;
    })) << SeenBoxes();
    ASSERT_TRUE(Until([&] { return std::string(Query(note).szText).find("KQZADMIN") != std::string::npos; }))
        << "the banner: " << Query(note).szText;
    ASSERT_EQ(WinDrvType(note, (std::string("{Ctrl+End}") + kAdminEntry).c_str()), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(frame, kSaveCommand), NO_ERROR) << SeenBoxes();
    std::vector<NotePart> notes;
    EXPECT_TRUE(Until([&] { return (notes = Notes(item)).size() == 1; })) << SeenBoxes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].contentClass, NT_CONTENT_CLASS);
    const std::string &stored = notes[0].bytes;
    ASSERT_TRUE(stored.ends_with(kAdminEntry)) << stored;
    EXPECT_TRUE(std::regex_match(stored.substr(0, stored.size() - std::strlen(kAdminEntry)), kAdminBanner)) << stored;
    Tell("client: note saved (" + std::to_string(stored.size()) + " bytes)");
    WDRVBOX saved{};
    if (boxes_.WaitOpen(kSavedBox, 0, &saved) && saved.fOpen)
        WinDrvAnswerBox(saved.hwnd, kBoxOk);
    // The window gives the invoice up, so that the clerk may take it.
    ASSERT_NO_FATAL_FAILURE(CloseObject(frame));
    ASSERT_NO_FATAL_FAILURE(ClerkAppendsToTheNote(item, stored));
}

// The same note opened by CLERK1 without 159, in a library object window of
// this process on the clerk's own session: append only, the old text
// without a new banner above and the entry typed below; the save stores the
// old text, the clerk's banner and the entry in that order.
void Walk::ClerkAppendsToTheNote(const std::string &item, const std::string &old)
{
    ASSERT_NO_FATAL_FAILURE(TakeFreeNotesFromTheClerk());
    EXPECT_TRUE(Until([&] { return Holder(item).empty(); })) << "held by " << Holder(item);
    OwnWindow w;
    w.session = LogOnSession(kLibrary, sample::kClerk1, system_.Secret(sample::kClerk1));
    ASSERT_NE(w.session, nullptr) << system_.Logs();
    // The page viewer is not made in this process without the imaging
    // layer's modules beside it: the window says a pane is missing (6616)
    // and opens the others.
    bool answered = false;
    OpenOwnWindow(w, sample::kClerk1, LOW_OBJ_DOCUMENT, item, [&] {
        WDRVBOX box{};
        if (!answered && boxes_.WaitOpen(kPaneMissing, 0, &box) && box.fOpen)
            answered = WinDrvAnswerBox(box.hwnd, kBoxOk) == NO_ERROR;
    });
    if (!HasFailure()) {
        const HWND frame = WinQueryWindow(w.low, QW_PARENT);
        ASSERT_EQ(WinDrvChooseMenu(frame, kShowNoteCommand), NO_ERROR) << system_.Logs();
        HWND log = 0, entry = 0;
        ASSERT_TRUE(Until([&] {
            return WinDrvControl(frame, NT_ID_ENTRY, &entry) == NO_ERROR && entry && Query(entry).fVisible;
        })) << "the entry pane of append-only mode\n"
            << system_.Logs();
        ASSERT_EQ(WinDrvControl(frame, NT_ID_LOG, &log), NO_ERROR);
        std::string shown = old;
        for (size_t at; (at = shown.find("\r\n")) != std::string::npos;)
            shown.replace(at, 2, "\n");
        EXPECT_TRUE(Until([&] { return std::string(Query(log).szText) == shown; }))
            << "the old text without a banner: " << Query(log).szText;
        ASSERT_EQ(WinDrvType(entry, kClerkEntry), NO_ERROR);
        ASSERT_EQ(WinDrvChooseMenu(frame, kSaveCommand), NO_ERROR) << system_.Logs();
        std::vector<NotePart> notes;
        EXPECT_TRUE(Until([&] { return (notes = Notes(item)).size() == 1 && notes[0].bytes != old; }))
            << SeenBoxes() << system_.Logs();
        ASSERT_EQ(notes.size(), 1u);
        const std::string &now = notes[0].bytes;
        ASSERT_EQ(now.compare(0, old.size(), old), 0) << "the old text first: " << now;
        ASSERT_TRUE(now.ends_with(kClerkEntry)) << now;
        const std::string banner = now.substr(old.size(), now.size() - old.size() - std::strlen(kClerkEntry));
        EXPECT_TRUE(std::regex_match(banner, kClerkBanner)) << banner;
        WDRVBOX saved{};
        if (boxes_.WaitOpen(kSavedBox, 0, &saved) && saved.fOpen)
            WinDrvAnswerBox(saved.hwnd, kBoxOk);
    }
    CloseOwnWindow(w);
}

// The administrator gives the clerk a privilege set of its own without 159
// (free editing of notes); the clerk's next logon has it no more. A set is
// never changed in place: the new one is made and the clerk moved to it.
void Walk::TakeFreeNotesFromTheClerk()
{
    char name[FM_PRIVNAME_SIZE] = {};
    std::snprintf(name, sizeof name, "%sPS", sample::kClerk1);
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListPrivSet(Library(), name, nullptr, &rc), 0) << system_.Logs();
    ASSERT_NE(rc.ulParam1, 0u);
    PRIVILEGESTRUCT set = *reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
    Free(rc.ulParam1);
    // Only the positions no other privilege shares: the others (writing
    // parts among them) stay.
    const auto positions = [](USHORT code) {
        char probe[FM_PRIVSTRING_BYTES];
        std::memset(probe, '0', FM_PRIVSTRING_CHARS);
        probe[FM_PRIVSTRING_CHARS] = '\0';
        return Qx3SetPrivBuffer(probe, code) == 0 ? std::string(probe, FM_PRIVSTRING_CHARS) : std::string();
    };
    const std::string own = positions(kFreeNotes);
    ASSERT_EQ(own.size(), static_cast<size_t>(FM_PRIVSTRING_CHARS));
    std::string shared(FM_PRIVSTRING_CHARS, '0');
    for (USHORT code = 1; code < FM_PRIVSTRING_CHARS; ++code)
        if (const std::string other = code == kFreeNotes ? std::string() : positions(code); !other.empty())
            for (size_t i = 0; i < other.size(); ++i)
                if (other[i] == '1')
                    shared[i] = '1';
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i] == '1' && shared[i] == '0')
            set.szPrivilege[i] = '0';
    ASSERT_FALSE(LowCheckAccessControl(set.szPrivilege, kFreeNotes));
    set.ulStruct = PRIVILEGESTRUCT_STRUCT;
    std::snprintf(set.szPrivName, sizeof set.szPrivName, "%s", kAppendOnlySet);
    std::snprintf(set.szPrivDesc, sizeof set.szPrivDesc, "%s", "Notes appended to only");
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3CreatePrivSet(Library(), &set, nullptr, &rc), 0) << system_.Logs();
    USERINFOSTRUCT user{};
    user.ulStruct = USERINFOSTRUCT_STRUCT;
    std::snprintf(user.szUserName, sizeof user.szUserName, "%s", sample::kClerk1);
    std::snprintf(user.szPrivSetName, sizeof user.szPrivSetName, "%s", kAppendOnlySet);
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3ModifyUser(Library(), &user, FM_MODUSER_PRIVSET, nullptr, &rc), 0) << rc.ulExtRC << "\n"
                                                                                    << system_.Logs();
}

TEST_P(Walk, WorkBasket)
{
    const NumberedStep<Walk> all[] = {
        {1, {"1 the search container", &Walk::SearchObjectOpens}},
        {2, {"2 an advanced search saved as private", &Walk::AdvancedSearchSaved}},
        {3, {"3 the saved search run, and run again with another value", &Walk::SavedSearchRun}},
        {4, {"4 the clerk's checked-out items", &Walk::CheckedOutItemsListed}},
        {5, {"5 the work baskets with their counts", &Walk::WorkBasketsCounted}},
        {6, {"6 forward and priority in a work queue", &Walk::ForwardAndPriority}},
        {7, {"7 suspend and activate, a work flow started and completed", &Walk::SuspendAndFlow}},
        {8, {"8 check-out, check-in and the take-over", &Walk::CheckOutAndTakeOver}},
        {9, {"9 the forwarded item's activity log", &Walk::ActivityLogOfForwarded}},
        {10, {"10 the note's entries", &Walk::NoteEntries}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
