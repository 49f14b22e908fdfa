// The print thread over the real working-set module, with a library and a
// printer of the tests' own: what the print working set holds when the print
// call is made (pages in order, hidden pages left out), the separator page
// handed over beside it, the messages shown, and the end told to the manager.
#include "fakelib.h"

#include "fixture.h"

#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "noenv.h"

namespace {

using namespace kqz::pmtest;
using Texts = std::vector<std::string>;
using Messages = std::vector<USHORT>;

// One record and one environment serve a whole test, so a loop over cases clears by hand what an
// earlier run may have left: fSeparatorMade, fPrintErrorShown, env->shown or env->printed. A new
// case that skips this can pass or fail on its predecessor's state.
class PrintThreadTest : public FreshRoot {
protected:
    // The order counts: the working-set module is loaded first because the FakeEnv is built over
    // it, and the message queue is made before the manager window, since that window's messages
    // arrive there.
    void SetUp() override
    {
        FreshRoot::SetUp();
        // A fatal failure inside Load would end only Load; the macro makes SetUp return as well,
        // so no environment is built over a module that did not load.
        ASSERT_NO_FATAL_FAILURE(ws.Load());
        env = std::make_unique<FakeEnv>(ws);
        SetPrintEnv(env.get());
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "PrintThreadTestMgr", ManagerProc, 0, 0);
        // An object window is never shown. It exists only as the address for the thread's
        // messages, and it belongs to the test's own thread, so Run can take them from the queue.
        mgr = WinCreateWindow(HWND_OBJECT, "PrintThreadTestMgr", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        pm = std::make_unique<PMDATA>();
        pm->hwndMgr = mgr;
        pm->sRequestKind = PM_KIND_ITEMS;
        pm->sPageChoice = PM_PAGES_ALL;
        // The history tests rely on this choice: the pieces they expect carry only the time of a
        // stamp, as in "<09.15.00> In".
        pm->sHistoryChoice = 2;
        pm->sAnnotChoice = 1;
        pm->fImages = 1;
        // Two documents make the separator heading the plain one without a name; the heading test
        // overrides the count for each case.
        pm->sDocCount = 2;
        std::snprintf(pm->szProfileName, sizeof pm->szProfileName, "PDF A4");
        // Created posted, so a wait on it returns at once unless something resets it first.
        ASSERT_EQ(DosCreateEventSem(nullptr, &pm->hevStop, 0, TRUE), NO_ERROR);
    }
    void TearDown() override
    {
        // Unhooked first: the FakeEnv goes with the fixture's members after TearDown, and nothing
        // may still reach it through the hook then.
        SetPrintEnv(nullptr);
        DosCloseEventSem(pm->hevStop);
        WinDestroyWindow(mgr);
        WinDestroyMsgQueue(hmq);
        FreshRoot::TearDown();
    }
    // Runs the thread to its end; true when it told the manager so, once.
    bool Run()
    {
        // Set here as if a print were under way, so that finding it 0 afterwards shows that the
        // thread itself cleared it.
        pm->fPrinting = 1;
        std::thread t([this] { PrintThread(pm.get()); });
        // After the join the thread's writes to the record and the environment can be read without
        // a lock, and the messages it posted are already in the queue.
        t.join();
        int done = 0;
        QMSG q{};
        // PM_REMOVE empties the manager's queue, so the next Run in the same test counts from
        // zero. Other messages for the window are taken out too but not counted.
        while (WinPeekMsg(hab, &q, mgr, 0, 0, PM_REMOVE))
            done += q.msg == WM_PM_PRINTDONE;
        // Exactly one end message counts: a thread that ends without telling the manager fails
        // here, and so does one that tells it twice.
        return done == 1 && pm->fPrinting == 0;
    }
    // Makes a document with a single base part, numbered 1. The page numbers become the names the
    // tests look for: firstPage 3 with 2 pages prints as "P3" and "P4". Giving each document its
    // own numbers shows which one a printed page came from.
    FakeItem Doc(const std::string &id, const std::string &name, uint32_t firstPage, uint32_t pages)
    {
        FakeItem d;
        d.id = id;
        d.name = name;
        d.parts.push_back(BasePart(1, TiffPages(firstPage, pages)));
        return d;
    }

    // Declared before env so that it is destroyed after it: the environment is built over this
    // module.
    WsReader ws;
    std::unique_ptr<FakeEnv> env;
    std::unique_ptr<PMDATA> pm;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND mgr = 0;
};

// ---- the request as a whole ---------------------------------------------------

TEST_F(PrintThreadTest, NothingToPrintOrNoListShowsOneMessageAndStillEnds)
{
    // The item list is empty in both cases, so only the return code tells them apart: a failed
    // decomposition must not be reported as having nothing to print.
    struct Case {
        const char *what;
        ULONG decomposeRc;
        USHORT message;
    } cases[] = {
        {"no items", 0, kMsgNothing},
        {"the decomposition fails", 6100, kMsgDecompose},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        env->shown.clear();
        env->items.clear();
        env->decomposeRc = c.decomposeRc;
        pm->fPrintErrorShown = 0;
        EXPECT_TRUE(Run());
        EXPECT_EQ(env->Messages(), (Messages{c.message})) << "one message, no generic one after it";
        EXPECT_FALSE(env->printed);
    }
}

TEST_F(PrintThreadTest, SeparatorHeadingNamesTheOneFolderOrDocumentAndIsHandedOverApart)
{
    // The heading follows the counts in the record, not the length of the item list, which is
    // three in each case. A name appears only where documents and folders add up to one; one of
    // each already gives the plain heading.
    struct Case {
        SHORT docs, folders;
        std::string heading;
    } cases[] = {
        {0, 1, "[26239]Customer 17"}, {1, 0, "[26238]Customer 17"}, {0, 2, "[26237]\r"},
        {2, 0, "[26237]\r"},          {1, 1, "[26237]\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heading);
        // The name in the heading is that of the first item, so the other two have names that must
        // not turn up there.
        env->items = {Doc("A1", "Customer 17", 1, 1), Doc("A2", "Second", 2, 1), Doc("A3", "Third", 3, 1)};
        pm->sDocCount = c.docs;
        pm->sFolderCount = c.folders;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        // Only the start of the page is compared here, because the user and the time follow the
        // heading; they are looked for separately below.
        const std::string expected = "T:\r\nPDF A4\r\n\r\n" + c.heading;
        EXPECT_EQ(env->separator.substr(0, expected.size()), expected);
        EXPECT_NE(env->separator.find("[26240]CLERK1\r\n\r\n[26242:01/01/2027,10:30]"), std::string::npos)
            << env->separator;
        EXPECT_EQ(env->pages, (Texts{"P1", "P2", "P3"})) << "made once, not in the print working set";
    }
}

TEST_F(PrintThreadTest, AnItemPrintsItsTextPagesThenItsOwnPagesThenItsReport)
{
    // One item with every kind of text page switched on, so the order is fixed in one place: index
    // data, notes, history, then the report. The document's own pages would stand before the
    // report but are left out, because its second part fails.
    FakeItem d = Doc("D1", "Invoice 4", 1, 2);
    // An attribute without a value still prints its name, followed by an empty line where the
    // value would be.
    d.attrs = {{std::string("4711"), "Number"}, {std::nullopt, "Paid on"}};
    // The explicit length of 15 keeps the zero byte inside the text: 9 characters, the zero, then
    // 5 more. The expected page reads "Call back soon", so the zero is dropped and the text after
    // it is kept.
    d.parts.push_back(NotePart(std::string("Call back\0 soon", 15)));
    // The second event has no stamp and goes in as it is. Nothing is put between two events, hence
    // "Checked inno stamp here" in the expected page.
    d.history = {"2026-12-24-09.15.00.000000 Checked in", "no stamp here"};
    // Part 1 loads and would give P1 and P2, but this part answers 6200, so neither page may be
    // printed.
    d.parts.push_back(BasePart(2, "not a tiff", 6200));
    env->items = {d};
    pm->fIndexData = pm->fNotes = pm->fHistory = 1;
    ASSERT_TRUE(Run());
    EXPECT_EQ(env->pages, (Texts{"T:\r\n[26244:Document,Invoice 4]\r\n\r\n[26243:Invoices]\r\n\r\n"
                                 "Number\r\n4711\r\n\r\nPaid on\r\n\r\n\r\n",
                                 "T:\r\n[26246:Document,Invoice 4]\r\n\r\nCall back soon",
                                 "T:\r\n[26272:Document,Invoice 4]\r\n\r\n<09.15.00> Checked inno stamp here",
                                 "T:\r\n[26279:Document,Invoice 4]\r\n\r\n[26282]\r\n\r\n"}))
        << "a part that cannot be read leaves the document's pages out and says so once";
}

TEST_F(PrintThreadTest, PrivilegesDecideWhichPagesAnItemGets)
{
    // With everything granted the item gives 3 text pages (index data, notes, history) and 2 image
    // pages. Each of the next three refusals takes away one text page, refused images take both
    // image pages but no text, and a refused item gives nothing, not even a report.
    struct Case {
        const char *what;
        std::string denied;
        size_t textPages;
        size_t imagePages;
    } cases[] = {
        {"all granted", "", 3, 2},         {"no index data", Deny({154}), 2, 2}, {"no notes", Deny({157}), 2, 2},
        {"no history", Deny({160}), 2, 2}, {"no images", Deny({164}), 3, 0},     {"not the item", Deny({2}), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeItem d = Doc("D1", "Invoice 4", 1, 2);
        d.parts.push_back(NotePart("a note"));
        d.history = {"an event"};
        d.denied = c.denied;
        env->items = {d};
        pm->fIndexData = pm->fNotes = pm->fHistory = 1;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->ImagePages().size(), c.imagePages);
        // The text pages are counted as what remains: 5 pages in all less 2 image pages leaves 3
        // when everything is granted.
        EXPECT_EQ(env->pages.size() - env->ImagePages().size(), c.textPages);
    }
}

TEST_F(PrintThreadTest, NotesPageOnlyForReadableNotesAndOneReportLineForUnreadable)
{
    // A readable note has its page before the document's pages, while the report on unreadable
    // ones comes after them. A note of one byte counts as no note and is not reported either, and
    // two unreadable notes share one report line.
    struct Case {
        const char *what;
        std::vector<FakePart> notes;
        std::vector<std::string> pages;
    } cases[] = {
        {"no note part", {}, {"P1"}},
        {"a note of one byte", {NotePart("x")}, {"P1"}},
        {"a readable note", {NotePart("hello")}, {"T:\r\n[26246:Document,N]\r\n\r\nhello", "P1"}},
        {"an unreadable note",
         {NotePart("lost", 6295), NotePart("lost too", 6295)},
         {"P1", "T:\r\n[26279:Document,N]\r\n\r\n[26280]\r\n\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeItem d = Doc("D1", "N", 1, 1);
        d.parts.insert(d.parts.end(), c.notes.begin(), c.notes.end());
        env->items = {d};
        pm->fNotes = 1;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->pages, c.pages);
    }
}

TEST_F(PrintThreadTest, HistoryEventsKeepTheirTextAndLongOnesAreCutOnACharacterBoundary)
{
    // 249 bytes, then a two-byte character that straddles the 250-byte share.
    const std::string longEvent = std::string(249, 'a') + "\xC3\xA9" + "tail";
    // Only a complete and valid stamp is shortened to its time. With month 13, or without the
    // microseconds, the text stays as it came, so nothing of an event is lost to a wrong guess
    // about its start.
    struct Case {
        const char *what;
        std::string event;
        std::string piece;
    } cases[] = {
        {"a valid stamp", "2026-12-24-09.15.00.000000 In", "<09.15.00> In"},
        {"a stamp with month 13", "2026-13-24-09.15.00.000000 In", "2026-13-24-09.15.00.000000 In"},
        {"a short stamp", "2026-12-24-09.15.00 In", "2026-12-24-09.15.00 In"},
        {"no stamp", "Routed to Claims", "Routed to Claims"},
        {"longer than its share", longEvent, std::string(249, 'a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Called directly, without a thread. In the last case a plain cut at 250 bytes would keep
        // the first half of the two-byte character, so the piece ends at 249.
        EXPECT_EQ(HistoryPiece(*pm, c.event), c.piece);
    }
    // The second half runs the thread with a history that fails to list: the document still
    // prints, and the failure becomes a line of the report behind it.
    FakeItem d = Doc("D1", "H", 1, 1);
    d.historyRc = 6120;
    env->items = {d};
    pm->fHistory = 1;
    ASSERT_TRUE(Run());
    EXPECT_EQ(env->pages, (Texts{"P1", "T:\r\n[26279:Document,H]\r\n\r\n[26281]\r\n\r\n"}))
        << "a history that cannot be listed is a line of the report";
}

TEST_F(PrintThreadTest, WhatThePrintCallAnswersDecidesTheMessageAndTheResult)
{
    // Run must succeed whatever the printer answers, since the manager is told of the end in each
    // case. SIMPRT_RC_PRINT_FAILED shows no message here, and a code without a message of its own
    // gets the generic one.
    struct Case {
        ULONG printRc;
        std::vector<USHORT> messages;
    } cases[] = {
        {0, {}},
        {SIMPRT_RC_NOTHING, {kMsgNothing}},
        {SIMPRT_RC_PRINT_FAILED, {}},
        {SIMPRT_RC_PRINTER_ERROR, {kMsgPrinterError}},
        {SIMPRT_RC_NO_PRINTER, {kMsgNoPrinter}},
        {SIMPRT_RC_NO_SUCH, {kMsgGeneric}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printRc);
        env->items = {Doc("D1", "One", 1, 1)};
        env->printRc = c.printRc;
        env->shown.clear();
        pm->fPrintErrorShown = 0;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->Messages(), c.messages);
        if (c.printRc == SIMPRT_RC_NO_PRINTER) {
            // An assertion, not an expectation, because the next line reads shown[0].
            ASSERT_EQ(env->shown.size(), 1u);
            EXPECT_EQ(env->shown[0].inserts, (Texts{"PDF A4", "Front Desk Laser"}))
                << "the printer that is not there is named with its profile";
        }
    }
}

TEST_F(PrintThreadTest, PrintFlagsFollowTheAnnotationChoices)
{
    // fAnnotations is the master switch: without it both kinds give no flag. The choice only picks
    // between the two graphics flags and does not touch the notes flag, as the last case shows
    // with choice 2 and both kinds on.
    struct Case {
        ULONG annotations, kindA, kindB;
        SHORT choice;
        ULONG flags;
    } cases[] = {
        {0, 1, 1, 1, 0},
        {1, 0, 1, 1, SIMPRT_FLAG_ANNOT_GRAPHICS},
        {1, 0, 1, 2, SIMPRT_FLAG_ANNOT_GRAPHICS2},
        {1, 1, 0, 1, SIMPRT_FLAG_ANNOT_NOTES},
        {1, 1, 1, 2, SIMPRT_FLAG_ANNOT_GRAPHICS2 | SIMPRT_FLAG_ANNOT_NOTES},
    };
    for (const Case &c : cases) {
        env->items = {Doc("D1", "One", 1, 1)};
        pm->fAnnotations = c.annotations;
        pm->fAnnotKindA = c.kindA;
        pm->fAnnotKindB = c.kindB;
        pm->sAnnotChoice = c.choice;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->printFlags, c.flags);
    }
}

TEST_F(PrintThreadTest, AConfirmedStopDropsTheWholeItemAndACancelPrintsNothing)
{
    env->items = {Doc("D1", "One", 1, 2), Doc("D2", "Two", 3, 2), Doc("D3", "Three", 5, 1)};
    for (FakeItem &i : env->items)
        i.history = {"an event"};
    // With history on, each item has a text page besides its image pages, so dropping an item has
    // to take back more than what came from its parts.
    pm->fHistory = 1;
    // As the progress window leaves the record after a Stop answered OK.
    env->onParts = [this](const std::string &id) {
        if (id == "D2")
            pm->fCancelInProgress = 1;
    };
    ASSERT_TRUE(Run());
    EXPECT_EQ(env->ImagePages(), (Texts{"P1", "P2", "P5"})) << "the moved pages of the item went too";
    // Two items remain: P1, P2 and P5 make three pages, and D1 and D3 have one history page each,
    // which gives five.
    EXPECT_EQ(env->pages.size(), 5u) << "and its history page";
    // The thread clears the flag after dropping the item; left set, it could drop D3 as well.
    EXPECT_EQ(pm->fCancelInProgress, 0u);

    // Here the whole request is stopped, not one item. The pages of D1, prepared before the stop,
    // must not be printed either, and the stop shows no message.
    env->onParts = [this](const std::string &id) {
        if (id == "D2")
            pm->fStopRequested = 1;
    };
    // The first run did print, so the flag must be cleared or the check below would see that run.
    env->printed = false;
    env->shown.clear();
    pm->fSeparatorMade = 0;
    ASSERT_TRUE(Run());
    EXPECT_FALSE(env->printed);
    EXPECT_TRUE(env->Messages().empty());
}

TEST_F(PrintThreadTest, AFolderPrintsItsListingPagesAndNoPagesOfItsOwn)
{
    FakeItem f;
    f.id = "F1";
    f.type = PMTEXT_TYPE_FOLDER;
    f.name = "Customer 17";
    f.tocPages = {"Listing 1 of 2", "Listing 2 of 2"};
    // A page the folder must not print: if it came through, "P9" would stand in the expected list.
    f.parts.push_back(BasePart(1, TiffPages(9, 1)));
    env->items = {f, Doc("D1", "In it", 1, 1)};
    pm->fFolderTOC = 1;
    ASSERT_TRUE(Run());
    EXPECT_EQ(env->pages, (Texts{"T:Listing 1 of 2", "T:Listing 2 of 2", "P1"}));
}

// ---- the pages of a document ----------------------------------------------------

TEST_F(PrintThreadTest, PageRangeLimitsTheDocumentAndWarnsWhenItDoesNotFit)
{
    // A limit of 0 leaves that end open. A range that starts behind the last page (3 to 5 of 2)
    // prints nothing and says so; one that only ends behind it (2 to 9 of 5) prints what there is,
    // P2 to P5, with another message.
    struct Case {
        uint32_t pages;
        USHORT first, last;
        std::vector<std::string> printed;
        std::vector<USHORT> messages;
    } cases[] = {
        {2, 3, 5, {}, {kMsgRangeAfter}},
        {5, 2, 9, {"P2", "P3", "P4", "P5"}, {kMsgRangeCut}},
        {5, 0, 0, {"P1", "P2", "P3", "P4", "P5"}, {}},
        {5, 0, 3, {"P1", "P2", "P3"}, {}},
        {5, 4, 0, {"P4", "P5"}, {}},
        {5, 3, 3, {"P3"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " of " + std::to_string(c.pages));
        // Two parts, so the range runs across a part's end.
        FakeItem d = Doc("D1", "Ranged", 1, 1);
        // The first part holds only P1 and the second the rest: with 5 pages it has P2 to P5. The
        // range must therefore count pages through the document and not within a part.
        if (c.pages > 1)
            d.parts.push_back(BasePart(2, TiffPages(2, c.pages - 1)));
        env->items = {d};
        env->shown.clear();
        pm->sPageChoice = PM_PAGES_RANGE;
        pm->usFirstPage = c.first;
        pm->usLastPage = c.last;
        pm->fSeparatorMade = 0;
        pm->fPrintErrorShown = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->ImagePages(), c.printed);
        EXPECT_EQ(env->Messages(), c.messages);
        if (!env->shown.empty()) {
            EXPECT_EQ(env->shown[0].inserts[0], "Ranged");
        }
    }
}

TEST_F(PrintThreadTest, APartOrAnnotationThatCannotLoadLeavesOutTheWholeDocument)
{
    // In the last three cases part 1 is sound, so P1 and P2 could have been printed. None may
    // appear, since a document is printed whole or not at all, and an annotation that fails counts
    // like a part that fails.
    struct Case {
        const char *what;
        std::vector<FakePart> parts;
    } cases[] = {
        {"no base part", {}},
        {"the second part cannot be read", {BasePart(1, TiffPages(1, 2)), BasePart(2, "", 6295)}},
        {"the second part has damaged pages", {BasePart(1, TiffPages(1, 2)), BasePart(2, "not a tiff")}},
        {"an annotation cannot be read", {BasePart(1, TiffPages(1, 2)), AnnotPart(1, 2, 5, 5, 1, 6295)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeItem d;
        d.id = "D1";
        d.name = "Broken";
        d.parts = c.parts;
        env->items = {d, Doc("D2", "Fine", 7, 1)};
        // The annotation switches must be on, or the last case would not ask for its annotation
        // and so would not fail.
        pm->fAnnotations = pm->fAnnotKindB = 1;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->pages, (Texts{"T:\r\n[26279:Document,Broken]\r\n\r\n[26282]\r\n\r\n", "P7"}))
            << "one report line however many parts fail; the request goes on";
    }
}

TEST_F(PrintThreadTest, PagesOnlyAnotherProgramShowsAreReportedOnce)
{
    // A part of a class the image services do not show: one placeholder page.
    FakeItem d = Doc("D1", "Spreadsheet", 1, 1);
    FakePart outside = BasePart(2, "cells and formulas");
    // The class is set on the entry after BasePart has made it, so the part is a usual one but for
    // its class.
    outside.entry.ulObjConCls = 99;
    d.parts.push_back(outside);
    FakePart again = BasePart(3, "more cells");
    again.entry.ulObjConCls = 99;
    d.parts.push_back(again);
    env->items = {d};
    ASSERT_TRUE(Run());
    EXPECT_EQ(env->Messages(), (Messages{kMsgExternal}));
    EXPECT_EQ(env->shown[0].inserts, (Texts{"Spreadsheet"}));
    // P1, two placeholder pages and the report make four. Two such parts still give one message
    // and one report line.
    ASSERT_EQ(env->pages.size(), 4u) << "the pages stay in the print";
    EXPECT_EQ(env->pages.back(), "T:\r\n[26279:Document,Spreadsheet]\r\n\r\n[26283]\r\n\r\n");
}

TEST_F(PrintThreadTest, AnnotationsLandOnTheirPagesOrAreLeftOut)
{
    struct Case {
        const char *what;
        std::vector<FakePart> annots;
        // Each case has three pages, and an annotation that fits none of them is left out without
        // harm to the document. The last case puts two annotations on page 1 and expects only one
        // to be drawn.
        std::vector<size_t> perPage; // annotations drawn on P1..P3
    } cases[] = {
        {"on page 2", {AnnotPart(1, 2, 5, 5)}, {0, 1, 0}},
        {"on page 0", {AnnotPart(1, 0, 5, 5)}, {0, 0, 0}},
        {"beyond the part", {AnnotPart(1, 4, 5, 5)}, {0, 0, 0}},
        {"of another part", {AnnotPart(7, 1, 5, 5)}, {0, 0, 0}},
        {"a format not drawn", {AnnotPart(1, 1, 5, 5, 3)}, {0, 0, 0}},
        {"the whole-document one, then one like it", {AnnotPart(1, 1, 0, 0), AnnotPart(1, 1, 1, 1)}, {1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeItem d = Doc("D1", "Annotated", 1, 3);
        d.parts.insert(d.parts.end(), c.annots.begin(), c.annots.end());
        env->items = {d};
        pm->fAnnotations = pm->fAnnotKindB = 1;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        // One entry for each printed page, also for pages without annotations; the loop below
        // indexes it by page.
        ASSERT_EQ(env->annotations.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(env->annotations[i].second, c.perPage[i]) << "page " << i + 1;
    }
}

TEST_F(PrintThreadTest, AnnotationsAreLoadedBeforeTheRangeHidesPages)
{
    FakeItem d = Doc("D1", "Annotated", 1, 5);
    // Page 4 is counted from the document's first page. Were the range applied first and only
    // visible pages counted, 4 would lie beyond the three left, and the annotation for page 1
    // below would land on P3.
    d.parts.push_back(AnnotPart(1, 4, 5, 5));
    d.parts.push_back(AnnotPart(1, 1, 5, 5));
    env->items = {d};
    pm->fAnnotations = pm->fAnnotKindB = 1;
    pm->sPageChoice = PM_PAGES_RANGE;
    pm->usFirstPage = 3;
    pm->usLastPage = 5;
    ASSERT_TRUE(Run());
    EXPECT_EQ(env->ImagePages(), (Texts{"P3", "P4", "P5"}));
    ASSERT_EQ(env->annotations.size(), 3u);
    // P3, P4 and P5 are printed, so index 1 is page 4.
    EXPECT_EQ(env->annotations[1].second, 1u) << "page 4 keeps its annotation";
}

TEST_F(PrintThreadTest, TheOpenItemPrintsFromTheViewersCopy)
{
    // The viewer's copy: pages 11 to 13, page 12 shown.
    ULONG copy = 0, page = 0;
    Rc rc;
    ASSERT_EQ(ws.create(0, 0, 0, &copy, &rc), 0u);
    const std::string bytes = TiffPages(11, 3);
    // The block only points at the bytes, so the string has to live through the load call.
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
    ULONG doc = 0;
    ASSERT_EQ(ws.load(SIMWS_LOAD_OBJECT, SIMWS_CLASS_TIFF, SIMWS_WHERE_APPEND, copy, nullptr, SIMWS_SRC_MEMORY, &mem,
                      &doc, nullptr, &rc),
              0u);
    // An offset of 1 from the first page, P11, gives P12, which the PM_PAGES_CURRENT case expects.
    ASSERT_EQ(ws.find(0, SIMWS_FIND_PAGE, copy, 1, copy, &page, &rc), 0u);
    struct Case {
        SHORT choice;
        USHORT first, last;
        std::vector<std::string> printed;
    } cases[] = {
        {PM_PAGES_CURRENT, 0, 0, {"P12"}},
        {PM_PAGES_ALL, 0, 0, {"P11", "P12", "P13"}},
        {PM_PAGES_RANGE, 0, 0, {"P11", "P12", "P13"}},
        {PM_PAGES_RANGE, 2, 3, {"P12", "P13"}},
    };
    // The four cases print from the same copy one after another, so a page taken out of it or left
    // hidden by one case would show up in the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        FakeItem d = Doc("OPEN", "Viewed", 1, 3); // the library's pages, not to be printed
        // The library offers an annotation for page 1 and the switches are on, yet none may be
        // drawn: for the open item the viewer's copy is the only source.
        d.parts.push_back(AnnotPart(1, 1, 5, 5));
        env->items = {d};
        pm->sRequestKind = PM_KIND_OPEN_ITEM;
        std::snprintf(pm->szOpenItem, sizeof pm->szOpenItem, "OPEN");
        pm->hWorkingSet = copy;
        pm->hCurrentPage = page;
        pm->sPageChoice = c.choice;
        pm->usFirstPage = c.first;
        pm->usLastPage = c.last;
        pm->fAnnotations = pm->fAnnotKindB = 1;
        pm->fSeparatorMade = 0;
        ASSERT_TRUE(Run());
        EXPECT_EQ(env->ImagePages(), c.printed);
        for (const auto &[p, n] : env->annotations)
            EXPECT_EQ(n, 0u) << p << ": no annotation comes from the library";
    }
    EXPECT_EQ(ws.Q(copy, SIMWS_Q_PAGES), 3u) << "the viewer's copy stays whole";
    // The last case leaves out P11, so a page hidden for the range and not shown again would be
    // found here.
    for (ULONG p : ws.Children(doc))
        EXPECT_EQ(ws.Q(p, SIMWS_Q_STATE) & SIMWS_STATE_HIDDEN, 0u) << "and shows every page still";
    ws.del(copy, SIMWS_DEL_OBJECT, &rc);
}

} // namespace
