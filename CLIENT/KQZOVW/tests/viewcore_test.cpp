// The view window's rules against a library and image services of the
// test's own: which parts open and in what order they load, the functions a
// user's privileges give, the close refused while a class program runs, the
// handler records that reach the class tables, the page cache setting, and
// what a save creates, writes and deletes.
#include "viewcore.h"

#include "kqz/win_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kqz::vw;

// The working set's handle. Loaded parts get objects from 5001 up, so a parent of 1000 can only
// mean the working set itself.
constexpr ULONG kWs = 1000;

// Records what Core asks for and answers from maps the test fills. Nothing finishes by itself:
// StartOpen only notes the request, and the test decides when and in which order OnOpenComplete
// follows. Tests with several cases reset it by assignment, which keeps its address, so the Core
// that SetUp has just built goes on using it.
class FakePorts : public Ports {
public:
    // The library.
    ULONG StartOpen(ULONG index, const OBJ &obj) override
    {
        opens.push_back(index);
        openedParts.push_back(obj.ulPart);
        // Counted from 1 after the request is recorded, so a refused start is in opens too. The
        // default 0 matches no start.
        return failStartAt == static_cast<LONG>(opens.size()) ? 7 : 0;
    }
    ULONG LoadPart(void *hPart, const LoadSpec &spec, ULONG *phObject) override
    {
        const auto part = reinterpret_cast<uintptr_t>(hPart);
        // Logged before the failure check, so loads also shows the attempts that fail. The numbers
        // are handles, which are the entry's index plus 1.
        loads.push_back(static_cast<ULONG>(part));
        specs.push_back(spec);
        // failLoad names handles as well: {2} fails the second entry. A part that loads gets its
        // handle plus 5000 as object, so handle 2 gives 5002.
        if (failLoad.count(static_cast<ULONG>(part)))
            return 4711;
        *phObject = static_cast<ULONG>(part) + 5000;
        return 0;
    }
    void ClosePart(void *hPart) override { closes.push_back(static_cast<ULONG>(reinterpret_cast<uintptr_t>(hPart))); }
    ULONG CreatePart(const OBJ &obj) override
    {
        created.push_back(obj.ulPart);
        return 0;
    }
    ULONG StorePart(ULONG hObject, ULONG, ULONG ulMode, const OBJ &obj) override
    {
        stored.push_back({hObject, obj.ulPart, ulMode});
        return 0;
    }
    ULONG StoreNewAnnotations(ULONG, const OBJ &obj, const ANNOTATIONSTRUCT &aff) override
    {
        newAnnotations.push_back(obj.ulPart);
        // Keeps the part the new annotations are said to belong to, as distinct from the part they
        // are stored in.
        annotationOf = aff.ulPart;
        return 0;
    }
    ULONG DeletePart(const OBJ &obj) override
    {
        deleted.push_back(obj.ulPart);
        return 0;
    }
    // The services.
    ULONG WsQuery(ULONG hObject, ULONG ulAttr, ULONG *pValue) override
    {
        // An attribute nobody set reads as 0 with success.
        auto it = attrs.find({hObject, ulAttr});
        *pValue = it == attrs.end() ? 0 : it->second;
        return 0;
    }
    ULONG WsSet(ULONG hObject, ULONG ulAttr, ULONG ulValue) override
    {
        // Writes the map that WsQuery reads, so Core sees its own settings again and a test can
        // inspect them.
        attrs[{hObject, ulAttr}] = ulValue;
        return 0;
    }
    // The page handle is computed from its container and zero-based index: index 0 of object 5002
    // is 500200, index 2 of the working set is 100002. A test can thus tell from the number alone
    // which page was asked for.
    ULONG WsFindPage(ULONG hIn, ULONG ulIndex, ULONG *phPage) override
    {
        *phPage = hIn * 100 + ulIndex;
        return 0;
    }
    ULONG HandlerKind(ULONG ulContentClass, ULONG *pulKind) override
    {
        *pulKind = programClasses.count(ulContentClass) ? kHandlerProgram : 1;
        return 0;
    }
    ULONG StartTracking() override
    {
        // Starts less stops, so 1 means tracking is running and 0 that it is not.
        ++tracking;
        return 0;
    }
    void StopTracking() override { --tracking; }
    ULONG DspSet(ULONG ulAttr, ULONG ulValue) override
    {
        dsp[ulAttr] = ulValue;
        return 0;
    }
    ULONG DspSetText(ULONG ulAttr, const std::string &text) override
    {
        texts[ulAttr] = text;
        return 0;
    }
    // Reading through [] adds a zero entry for an unset attribute, so a query alone makes count()
    // return 1.
    ULONG DspQuery(ULONG ulAttr, ULONG *pValue) override
    {
        *pValue = dsp[ulAttr];
        return 0;
    }
    ULONG DspSetMenu(ULONG ulMenu, ULONG ulItem, ULONG, ULONG ulValue) override
    {
        menus[{ulMenu, ulItem}] = ulValue;
        return 0;
    }
    ULONG DspSetSpeedBar(ULONG ulButton, ULONG ulState) override
    {
        buttons[ulButton] = ulState;
        return 0;
    }
    ULONG DspGotoPage(ULONG hPage) override
    {
        shownPage = hPage;
        return 0;
    }
    ULONG DspSetClassTable(ULONG cc, const char *pszProgram, const char *pszWorkDir, const char *,
                           const char *pszArgs) override
    {
        // Program and arguments are joined by "|" with "-" for null, so one comparison checks both
        // and a registration with neither still differs from none.
        dspClasses[cc] = std::string(pszProgram ? pszProgram : "-") + "|" + (pszArgs ? pszArgs : "-");
        dspWorkDirs[cc] = pszWorkDir ? pszWorkDir : "-";
        return 0;
    }
    ULONG WsSetClassTable(ULONG cc, const char *pszModule, const char *, const char *) override
    {
        wsClasses[cc] = pszModule ? pszModule : "-";
        return 0;
    }
    USHORT Message(ULONG ulMsg, ULONG, const std::vector<std::string> &inserts) override
    {
        // The box is answered at once with the prepared button. All message numbers are kept, but
        // only the latest inserts.
        messages.push_back(ulMsg);
        lastInserts = inserts;
        return answer;
    }
    // Puts the number in the text, so a test can tell which string was chosen without the real
    // string table.
    std::string String(ULONG ulId) override { return "string " + std::to_string(ulId); }
    void PostOpenResult(LONG lCode) override { openResults.push_back(lCode); }
    void PostSaveResult(LONG lCode) override { saveResults.push_back(lCode); }
    void Log(const char *, ULONG) override {}
    ULONG FirstCodePage() override { return codePage; }

    struct Stored {
        ULONG object, part, mode;
    };
    std::vector<ULONG> opens, openedParts, loads, closes, created, deleted, newAnnotations, messages;
    std::vector<LoadSpec> specs;
    std::vector<Stored> stored;
    std::vector<LONG> openResults, saveResults;
    std::vector<std::string> lastInserts;
    std::map<std::pair<ULONG, ULONG>, ULONG> attrs, menus;
    std::map<ULONG, ULONG> dsp, buttons;
    std::map<ULONG, std::string> texts, dspClasses, dspWorkDirs, wsClasses;
    std::set<ULONG> failLoad, programClasses;
    LONG failStartAt = 0;
    ULONG annotationOf = 0, shownPage = 0, codePage = 437;
    int tracking = 0;
    USHORT answer = MBID_OK;
};

AFFTOCENTRYSTRUCT Content(ULONG part, ULONG cc = 1)
{
    AFFTOCENTRYSTRUCT e{};
    e.ulStruct = AFFTOCENTRYSTRUCT_STRUCT;
    e.ulObjType = kAffContent;
    e.Obj.ulStruct = OBJ_STRUCT;
    e.Obj.ulPart = part;
    // Copies the 16 characters without a terminator; what follows them is zero from the cleared
    // entry.
    std::memcpy(e.Obj.szItemID, "A1001001A26L30B1", 16);
    e.ulObjConCls = cc;
    return e;
}

AFFTOCENTRYSTRUCT Annotation(ULONG part, ULONG onPart, ULONG page, USHORT x, USHORT y)
{
    AFFTOCENTRYSTRUCT e = Content(part);
    // Its own part number is the first argument; onPart is the content part it sits on. Part, page
    // and position together decide where it is placed or whether it counts as the container.
    e.ulObjType = kAffAnnotation;
    e.AnnotationData.ulPart = onPart;
    e.AnnotationData.ulPageNumber = page;
    e.AnnotationData.usX = x;
    e.AnnotationData.usY = y;
    return e;
}

void *Handle(ULONG index)
{
    // Shifted by one because index 0 would otherwise give a null handle, which the tests pass for
    // a failed open.
    return reinterpret_cast<void *>(static_cast<uintptr_t>(index + 1));
}

class ViewCore : public ::testing::Test {
protected:
    // Also called by hand between the cases of a test, to get a cleared view and a new Core. It
    // leaves ports alone, so those cases reset ports themselves.
    void SetUp() override
    {
        std::memset(&view, 0, sizeof view);
        view.ulKind = VW_HOST_VIEW;
        view.hWorkingSet = kWs;
        view.hSession = &session;
        // All switches start on, so any that is off after an open was turned off by Core.
        for (ULONG s = 0; s < VW_SWITCHES; ++s)
            view.aulSwitch[s] = 1;
        core = std::make_unique<Core>(view, ports);
    }
    // Opens the entries and completes every open in the order given.
    void OpenAll(std::vector<AFFTOCENTRYSTRUCT> &entries, ULONG mode = VW_OPEN_UPDATE)
    {
        // A failing ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(core->Open(entries.data(), static_cast<ULONG>(entries.size()), mode, 0), 0u);
        // A copy, because a completion can start another open, as the busy retry does, and so grow
        // ports.opens during the loop.
        const std::vector<ULONG> order = ports.opens;
        for (ULONG k : order)
            core->OnOpenComplete(k, 0, Handle(k));
    }

    SIMSESSION session{};
    VIEWDATA view;
    FakePorts ports;
    std::unique_ptr<Core> core;
};

TEST_F(ViewCore, ADocumentWithMorePartsThanSlotsShowsTheFirstAndSaysSo)
{
    std::vector<AFFTOCENTRYSTRUCT> entries;
    // 21 parts more than the 99 slots; the message has to name both the total and the number
    // shown.
    for (ULONG k = 1; k <= 120; ++k)
        entries.push_back(Content(k));
    OpenAll(entries);
    EXPECT_EQ(ports.opens.size(), VW_MAX_PARTS);
    EXPECT_EQ(ports.openedParts.back(), 99u);
    EXPECT_EQ(view.ulLoaded, VW_MAX_PARTS);
    ASSERT_EQ(ports.messages, (std::vector<ULONG>{kMsgTooManyParts}));
    EXPECT_EQ(ports.lastInserts, (std::vector<std::string>{"120", "99"}));
    EXPECT_EQ(ports.openResults, (std::vector<LONG>{0}));
    EXPECT_EQ(ports.texts[kDspStatus], "string 1006");
    EXPECT_FALSE(core->Opening());

    // A save after a change touches the loaded parts only.
    view.aSlot[98].fChanged = 1;
    view.fChanged = 1;
    core->Save();
    ASSERT_EQ(ports.stored.size(), 1u);
    // Slot 98 is the last of the 99 and holds part 99.
    EXPECT_EQ(ports.stored[0].part, 99u);
    // Parts 100 to 120 are in the document but in no slot. A save must not take them for parts the
    // user removed.
    EXPECT_TRUE(ports.deleted.empty());
}

TEST_F(ViewCore, CompletionsInReverseOrderLoadNothingUntilTheFirstPart)
{
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1), Content(2), Content(3), Annotation(4, 2, 1, 10, 20)};
    ASSERT_EQ(core->Open(entries.data(), 4, VW_OPEN_UPDATE, 0), 0u);
    ASSERT_EQ(ports.opens.size(), 4u);
    // Counts 3, 2, 1 and stops before 0, so the first part is held back; testing before the
    // decrement also keeps the unsigned counter from wrapping.
    for (ULONG k = 4; k-- > 1;) {
        core->OnOpenComplete(k, 0, Handle(k));
        EXPECT_TRUE(ports.loads.empty()) << "part " << k;
        EXPECT_TRUE(ports.openResults.empty());
    }
    core->OnOpenComplete(0, 0, Handle(0));
    // The first part releases all that waited, and they load in document order, not in order of
    // arrival.
    EXPECT_EQ(ports.loads, (std::vector<ULONG>{1, 2, 3, 4}));
    // Each handle is closed exactly once, in the order of loading.
    EXPECT_EQ(ports.closes, (std::vector<ULONG>{1, 2, 3, 4}));
    EXPECT_EQ(ports.openResults, (std::vector<LONG>{0}));
    EXPECT_EQ(view.ulLoaded, 4u);
    // The annotation goes on the first page of the part it names.
    ASSERT_EQ(ports.specs.size(), 4u);
    EXPECT_TRUE(ports.specs[3].fAnnotation);
    // The annotation names part 2, whose handle is 2 and whose object is 5002. Its page 1 becomes
    // index 0, so the parent is 5002 * 100 + 0 = 500200.
    EXPECT_EQ(ports.specs[3].hParent, (2u + 5000u) * 100u);
    EXPECT_EQ(ports.specs[3].x, 10u);
    EXPECT_EQ(ports.tracking, 1);
    EXPECT_EQ((ports.attrs[{kWs, kWsTracking}]), 0u);
    EXPECT_FALSE(core->Opening());
}

TEST_F(ViewCore, AFailingPartAfterThePagesShowKeepsThemAndSaysWhich)
{
    struct Row {
        const char *name;
        // A handle, so one more than the entry's index: 3 is the annotation, 2 the second content
        // part.
        ULONG failingHandle;
        ULONG message;
        // Loading stops at the failure. When the second content part fails, the count stays 1: the
        // annotation after it is not loaded either, although it sits on part 1.
        ULONG loaded;
    };
    const Row rows[] = {
        {"an annotation part", 3, kMsgAnnotLost, 2},
        {"a content part", 2, kMsgPartsLost, 1},
    };
    for (const Row &row : rows) {
        SetUp();
        ports = FakePorts();
        ports.failLoad = {row.failingHandle};
        std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1), Content(2), Annotation(3, 1, 1, 10, 10)};
        OpenAll(entries);
        EXPECT_EQ(ports.messages, (std::vector<ULONG>{row.message})) << row.name;
        EXPECT_EQ(ports.openResults, (std::vector<LONG>{0})) << row.name << ": the first page shows";
        EXPECT_EQ(view.ulLoaded, row.loaded) << row.name;
        // After an incomplete load no change tracking is left running, unlike after a full one.
        EXPECT_EQ(ports.tracking, 0) << row.name;
        EXPECT_FALSE(core->Opening()) << row.name;
        // What is missing from the view still exists in the library, so an incomplete open must
        // not lead to any write or delete.
        EXPECT_TRUE(ports.stored.empty() && ports.deleted.empty() && ports.created.empty()) << row.name;
    }
}

TEST_F(ViewCore, APartWithDamagedPagesStillLoadsAndTheUserIsToldOnce)
{
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1), Content(2), Content(3)};
    // The third part's object (its handle 3 + 5000) has a page that cannot be shown.
    ports.attrs[{5003, kWsDamaged}] = 1;
    OpenAll(entries);
    // The damage is found on an object that did load, so the part keeps its slot, in contrast to a
    // part whose load fails.
    EXPECT_EQ(view.ulLoaded, 3u);
    EXPECT_EQ(ports.openResults, (std::vector<LONG>{0}));
    // One box for the whole open, with the same message as for lost content parts.
    EXPECT_EQ(ports.messages, (std::vector<ULONG>{kMsgPartsLost}));
    EXPECT_EQ(ports.tracking, 1);
    // Damage is not a change by the user; marking it as one would let a save write the damaged
    // part back.
    EXPECT_EQ(view.fChanged, 0u);
    EXPECT_TRUE(ports.stored.empty());
}

TEST_F(ViewCore, AnOpenThatFailsBeforeAnyPartShowsIsAnswered)
{
    struct Row {
        const char *name;
        ULONG rc;
        LONG code;
    };
    // The answer code tells the two endings apart: 3 when the user gives up on a busy library, 1
    // for other errors.
    const Row rows[] = {{"library busy, cancelled", kRcBusy, 3}, {"any other failure", 6001, 1}};
    for (const Row &row : rows) {
        SetUp();
        ports = FakePorts();
        // Needed for the busy case, which asks the user; a retry would start the open again
        // instead of ending it.
        ports.answer = MBID_CANCEL;
        std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1), Content(2)};
        ASSERT_EQ(core->Open(entries.data(), 2, VW_OPEN_UPDATE, 0), 0u);
        // The second part arrives first and is held without loading. When the first then fails,
        // handle 2 is the only one open and has to be closed.
        core->OnOpenComplete(1, 0, Handle(1));
        core->OnOpenComplete(0, row.rc, nullptr);
        EXPECT_EQ(ports.openResults, (std::vector<LONG>{row.code})) << row.name;
        EXPECT_EQ(ports.closes, (std::vector<ULONG>{2})) << row.name << ": the arrived part is closed";
        EXPECT_TRUE(ports.loads.empty()) << row.name;
    }
    // No content part at all.
    SetUp();
    ports = FakePorts();
    std::vector<AFFTOCENTRYSTRUCT> none = {Annotation(3, 1, 1, 1, 1)};
    // An annotation has no page to sit on without a content part, so Open itself returns the
    // error.
    EXPECT_EQ(core->Open(none.data(), 1, VW_OPEN_UPDATE, 0), kRcNoPart);
    // A later start fails: what started completes and the window is answered.
    SetUp();
    ports = FakePorts();
    // The second start is refused, yet Open still returns 0 because the first is under way. With
    // handle 1 failing to load as well, nothing can be shown, and the window must still get
    // exactly one result.
    ports.failStartAt = 2;
    ports.failLoad = {1};
    std::vector<AFFTOCENTRYSTRUCT> two = {Content(1), Content(2)};
    ASSERT_EQ(core->Open(two.data(), 2, VW_OPEN_UPDATE, 0), 0u);
    EXPECT_EQ(ports.opens.size(), 2u);
    core->OnOpenComplete(0, 0, Handle(0));
    EXPECT_EQ(ports.openResults.size(), 1u);
    EXPECT_FALSE(core->Opening());
}

TEST_F(ViewCore, LibraryBusyIsRetriedWhenTheUserAsks)
{
    ports.answer = MBID_RETRY;
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1)};
    ASSERT_EQ(core->Open(entries.data(), 1, VW_OPEN_UPDATE, 0), 0u);
    core->OnOpenComplete(0, kRcBusy, nullptr);
    EXPECT_EQ(ports.messages, (std::vector<ULONG>{kMsgRetry}));
    // The same index is requested twice: the retry repeats the failed part's open.
    EXPECT_EQ(ports.opens, (std::vector<ULONG>{0, 0}));
    // Still opening, since the retried request is outstanding; the result is posted only after it
    // completes.
    EXPECT_TRUE(core->Opening());
    core->OnOpenComplete(0, 0, Handle(0));
    EXPECT_EQ(ports.openResults, (std::vector<LONG>{0}));
    EXPECT_FALSE(core->Opening());
}

TEST_F(ViewCore, PrivilegesGiveTheFunctions)
{
    struct Row {
        const char *name;
        std::set<USHORT> granted;
        std::array<ULONG, VW_SWITCHES> switches;
    };
    // Higher privileges add to lower ones. 164 gives switches 0 and 1, 165 adds 5 and 6, 166 adds
    // 2, and 167 adds 3 and 4.
    const Row rows[] = {
        {"167", {167, 166, 165, 164}, {1, 1, 1, 1, 1, 1, 1}},
        {"166 without 167", {166, 165, 164}, {1, 1, 1, 0, 0, 1, 1}},
        {"165", {165}, {1, 1, 0, 0, 0, 1, 1}},
        {"164", {164}, {1, 1, 0, 0, 0, 0, 0}},
        {"none", {}, {0, 0, 0, 0, 0, 0, 0}},
    };
    // Static, so that the lambda can use it without a capture and stay convertible to a plain
    // function pointer.
    static std::set<USHORT> granted;
    for (const Row &row : rows) {
        granted = row.granted;
        SwitchesFromPrivileges(view, "x", [](const char *, USHORT p) { return granted.count(p) > 0; });
        const std::vector<ULONG> got(view.aulSwitch, view.aulSwitch + VW_SWITCHES);
        const std::vector<ULONG> want(row.switches.begin(), row.switches.end());
        EXPECT_EQ(got, want) << row.name;
    }
    // Without a privilege string the switches stay.
    SwitchesFromPrivileges(view, nullptr, [](const char *, USHORT) { return true; });
    // The last row left every switch at 0 and this callback would grant everything, so a remaining
    // 0 shows that a null string changes nothing.
    EXPECT_EQ(view.aulSwitch[0], 0u);

    // 166 without 167: adding and removing pages stay off through the whole open.
    granted = {166};
    SwitchesFromPrivileges(view, "x", [](const char *, USHORT p) { return granted.count(p) > 0; });
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1)};
    // No SetUp comes before this open, so it starts from the switches the privileges gave; opening
    // may turn switches off but must not turn these back on.
    OpenAll(entries);
    // The menu bar and the popup menu are set separately and have to agree.
    for (ULONG menu : {kMenuBar, kMenuPopup}) {
        EXPECT_EQ((ports.menus[{menu, VW_MENU_ADDPAGES}]), 0u);
        EXPECT_EQ((ports.menus[{menu, VW_MENU_REMOVEPAGE}]), 0u);
        EXPECT_EQ((ports.menus[{menu, VW_MENU_REPLACE}]), 1u);
    }
    EXPECT_EQ(ports.buttons[40], kButtonOff);
    EXPECT_EQ(ports.buttons[32], kButtonOff);
    EXPECT_EQ(ports.buttons[38], kButtonOn);
    EXPECT_EQ(ports.buttons[8], kButtonOn);
    EXPECT_EQ(ports.buttons[42], kButtonOn);
}

TEST_F(ViewCore, WhatTheDocumentItselfTurnsOff)
{
    struct Row {
        const char *name;
        ULONG mode;
        ULONG cc;
        bool program;
        ULONG codePage;
        std::array<ULONG, VW_SWITCHES> switches;
    };
    // Every row starts with all seven switches on. Another class loses 2, an outside program's
    // class 3 and 4 as well, display mode all but 0 and 1, and the code page only 5 and 6.
    const Row rows[] = {
        {"update, images", VW_OPEN_UPDATE, 1, false, 437, {1, 1, 1, 1, 1, 1, 1}},
        {"update, another class", VW_OPEN_UPDATE, 2, false, 437, {1, 1, 0, 1, 1, 1, 1}},
        {"update, a class of an outside program", VW_OPEN_UPDATE, 43, true, 437, {1, 1, 0, 0, 0, 1, 1}},
        {"display only", VW_OPEN_DISPLAY, 1, false, 437, {1, 1, 0, 0, 0, 0, 0}},
        {"code page without annotations", VW_OPEN_UPDATE, 1, false, kCodePageNoAnnotations, {1, 1, 1, 1, 1, 0, 0}},
    };
    for (const Row &row : rows) {
        SetUp();
        ports = FakePorts();
        ports.codePage = row.codePage;
        if (row.program)
            ports.programClasses = {row.cc};
        std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1, row.cc)};
        OpenAll(entries, row.mode);
        const std::vector<ULONG> got(view.aulSwitch, view.aulSwitch + VW_SWITCHES);
        const std::vector<ULONG> want(row.switches.begin(), row.switches.end());
        EXPECT_EQ(got, want) << row.name;
        // The open mode also has to reach the load itself, not just the switches.
        EXPECT_EQ(ports.specs[0].fDisplayOnly, row.mode == VW_OPEN_DISPLAY) << row.name;
    }
}

TEST_F(ViewCore, AnnotationsOnTheWholeDocumentLiveInOneContainerPart)
{
    // Removing the only annotations and saving deletes the container.
    std::vector<AFFTOCENTRYSTRUCT> withContainer = {Content(1), Content(2), Annotation(3, 1, 1, 1, 1)};
    OpenAll(withContainer);
    // An annotation entry for page 1 at position 1, 1 is taken as the container of the whole
    // document's annotations.
    ASSERT_EQ(view.aSlot[2].ulKind, VW_SLOT_ANNOTCONT);
    ports.attrs[{kWs, kWsChanged}] = 1;
    // The working set reports no annotations left, so the container has nothing to hold: part 3 is
    // deleted and the loaded count falls from 3 to 2.
    ports.attrs[{kWs, kWsAnnotations}] = 0;
    view.fChanged = 1;
    core->Save();
    EXPECT_EQ(ports.deleted, (std::vector<ULONG>{3}));
    EXPECT_EQ(view.ulLoaded, 2u);
    EXPECT_EQ(ports.saveResults, (std::vector<LONG>{0}));
    EXPECT_EQ(view.fChanged, 0u);

    // The first annotation of a document makes one, above its highest part.
    SetUp();
    ports = FakePorts();
    // The gap in the numbers matters: the new part must be 6, one above the highest, and not 3,
    // one above the count.
    std::vector<AFFTOCENTRYSTRUCT> plain = {Content(1), Content(5)};
    OpenAll(plain);
    ports.attrs[{kWs, kWsChanged}] = 1;
    ports.attrs[{kWs, kWsAnnotations}] = 1;
    view.fChanged = 1;
    core->Save();
    EXPECT_EQ(ports.newAnnotations, (std::vector<ULONG>{6}));
    // The container is filed as belonging to the first content part.
    EXPECT_EQ(ports.annotationOf, 1u);
    EXPECT_EQ(view.aSlot[2].ulKind, VW_SLOT_ANNOTCONT);
    // Saved again: the container is written back, not made again.
    view.fChanged = 1;
    // The slot made by the first save is found again, so part 6 is stored in place and no part 7
    // appears.
    core->Save();
    EXPECT_EQ(ports.newAnnotations.size(), 1u);
    ASSERT_FALSE(ports.stored.empty());
    EXPECT_EQ(ports.stored.back().part, 6u);
    EXPECT_EQ(ports.stored.back().mode, 2u);

    // Old per-page annotation parts go once the container holds them.
    SetUp();
    ports = FakePorts();
    // Part 2 is an annotation of a single page, page 3 at 50, 60; part 3 is the container.
    std::vector<AFFTOCENTRYSTRUCT> perPage = {Content(1), Annotation(2, 1, 3, 50, 60), Annotation(3, 1, 1, 1, 1)};
    OpenAll(perPage);
    ports.attrs[{kWs, kWsChanged}] = 1;
    ports.attrs[{kWs, kWsAnnotations}] = 1;
    view.fChanged = 1;
    core->Save();
    // Only the per-page part goes. Content part 1 and container 3 stay, which makes the loaded
    // count 2.
    EXPECT_EQ(ports.deleted, (std::vector<ULONG>{2}));
    EXPECT_EQ(view.ulLoaded, 2u);
}

TEST_F(ViewCore, AddedPagesBecomePartsOnce)
{
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1), Content(4)};
    OpenAll(entries);
    // Two pages of their own (their parent is the working set).
    for (ULONG page : {777u, 778u}) {
        // OnPageAdded takes no argument: it asks the display for the current page and the services
        // for that page's parent, so both are set before each call.
        ports.dsp[kDspCurrent] = page;
        ports.attrs[{page, kWsParent}] = kWs;
        core->OnPageAdded();
    }
    EXPECT_EQ(view.ulAddedPages, 2u);
    EXPECT_EQ(view.fChanged, 1u);
    core->Save();
    // Numbered upwards from the highest part, 4, and not from the count of two.
    EXPECT_EQ(ports.created, (std::vector<ULONG>{5, 6}));
    EXPECT_EQ(view.ulLoaded, 4u);
    EXPECT_EQ(view.ulAddedPages, 0u);
    ASSERT_EQ(ports.stored.size(), 2u);
    // A new part is stored from the added page's own handle, because no loaded object stands
    // behind it.
    EXPECT_EQ(ports.stored[0].object, 777u);
    EXPECT_EQ(ports.stored[1].object, 778u);
    // Nothing has changed since, so no part is created or stored a second time, but the save still
    // posts its result.
    core->Save();
    EXPECT_EQ(ports.created.size(), 2u);
    EXPECT_EQ(ports.stored.size(), 2u);
    EXPECT_EQ(ports.saveResults, (std::vector<LONG>{0, 0}));

    // A page added inside a loaded part marks that part.
    ports.dsp[kDspCurrent] = 779;
    // The parent is now the second part's object, not the working set, so no new part is due and
    // the change belongs to slot 1.
    ports.attrs[{779, kWsParent}] = view.aSlot[1].hObject;
    core->OnPageAdded();
    EXPECT_EQ(view.ulAddedPages, 0u);
    EXPECT_EQ(view.aSlot[1].fChanged, 1u);
}

TEST_F(ViewCore, ChangesTheServicesReportMarkTheView)
{
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1), Content(2)};
    OpenAll(entries);
    struct Row {
        ULONG kind;
        bool viewChanged;
        bool slotChanged;
    };
    // Three outcomes: some kinds mark the view alone, 4 and 8 also mark the part the leaf lies in,
    // and 16 marks nothing.
    const Row rows[] = {{0x80000000u, true, false},
                        {0x40000000u, true, false},
                        {1, true, false},
                        {2, true, false},
                        {4, true, true},
                        {8, true, true},
                        {16, false, false}};
    const ULONG leaf = 4242;
    // Core has to find the slot through the leaf's parent, since the leaf's own handle is in no
    // slot.
    ports.attrs[{leaf, kWsParent}] = view.aSlot[1].hObject;
    for (const Row &row : rows) {
        // Both flags are cleared for each row, or a mark left by an earlier kind would hide a
        // missing one.
        view.fChanged = 0;
        view.aSlot[1].fChanged = 0;
        core->OnLeafChanged(leaf, row.kind);
        EXPECT_EQ(view.fChanged != 0, row.viewChanged) << row.kind;
        EXPECT_EQ(view.aSlot[1].fChanged != 0, row.slotChanged) << row.kind;
    }
}

TEST_F(ViewCore, ACloseIsRefusedWhileAClassProgramRuns)
{
    struct Row {
        ULONG running, changed;
        LONG answer;
        size_t boxes;
    };
    // A running program outranks a change: with both set the answer is still 2, with one box. A
    // change alone answers 1 and an unchanged view 0, both without a box.
    const Row rows[] = {{1, 0, 2, 1}, {1, 1, 2, 1}, {0, 1, 1, 0}, {0, 0, 0, 0}};
    for (const Row &row : rows) {
        ports.messages.clear();
        view.fHandlerRunning = row.running;
        view.fChanged = row.changed;
        EXPECT_EQ(core->RequestClose(), row.answer);
        EXPECT_EQ(ports.messages.size(), row.boxes);
        if (row.boxes) {
            EXPECT_EQ(ports.messages[0], kMsgHandlerRuns);
        }
        // The first row is a refusal, so the display's shown attribute is set on that path too.
        EXPECT_EQ(ports.dsp[kDspShown], 2u);
    }
}

TEST_F(ViewCore, HandlerRecordsReachTheClassTablesTheyName)
{
    std::vector<CONTENTCLASSHANDLER> records(4);
    // Zeroed, so each field a record does not fill is an empty string, which counts as not given.
    std::memset(records.data(), 0, records.size() * sizeof(CONTENTCLASSHANDLER));
    records[0].ulContentClassID = 43; // a program with its extension and parameters
    std::strcpy(records[0].szPathAndPgm, "/opt/edit");
    std::strcpy(records[0].szExtension, "TXT");
    std::strcpy(records[0].szParmString, "%s -w");
    records[1].ulContentClassID = 12; // a display handler only
    std::strcpy(records[1].szDisplayDll, "DSPX");
    records[2].ulContentClassID = 13; // a working-set handler module
    std::strcpy(records[2].szLoadDll, "WSX");
    records[3].ulContentClassID = 14; // neither program nor display handler
    RegisterHandlers(ports, records.data(), static_cast<ULONG>(records.size()));
    // The extension gains a dot and goes in front of the parameters, separated by a space: TXT and
    // "%s -w" become ".TXT %s -w".
    EXPECT_EQ(ports.dspClasses[43], "/opt/edit|.TXT %s -w");
    // A record that names no work folder gets the root's, as a path of this machine.
    EXPECT_EQ(ports.dspWorkDirs[43], std::string(std::getenv("KQZROOT") ? std::getenv("KQZROOT") : "") + "/WORK");
    // The display handler's name is not passed on as a program, but the class is still registered
    // with the display, with neither program nor arguments.
    EXPECT_EQ(ports.dspClasses[12], "-|-");
    // count() is used because [] would add the very entry whose absence is being checked.
    EXPECT_EQ(ports.dspClasses.count(13), 0u);
    EXPECT_EQ(ports.dspClasses.count(14), 0u);
    // Classes 43 and 12 are registered here without a module; only a record with a load module,
    // like 13, passes its name on.
    EXPECT_EQ(ports.wsClasses[43], "-");
    EXPECT_EQ(ports.wsClasses[12], "-");
    EXPECT_EQ(ports.wsClasses[13], "WSX");
    EXPECT_EQ(ports.wsClasses.count(14), 0u) << "a record without program and display handler";
    EXPECT_TRUE(ports.messages.empty());
}

TEST_F(ViewCore, ThePageCacheIsSetOnlyWhenKQZCACHEPAGEHoldsAValue)
{
    ApplyPageCache(ports, nullptr);
    // An empty value is treated like an unset one, not as a cache of 0 pages.
    ApplyPageCache(ports, "");
    EXPECT_EQ(ports.dsp.count(kDspCacheAhead) + ports.dsp.count(kDspCacheKept), 0u);
    ApplyPageCache(ports, "6");
    // The one number sets both the pages read ahead and the pages kept.
    EXPECT_EQ(ports.dsp[kDspCacheAhead], 6u);
    EXPECT_EQ(ports.dsp[kDspCacheKept], 6u);
}

TEST_F(ViewCore, NothingIsStoredWithoutASessionOrLoadedParts)
{
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1)};
    OpenAll(entries);
    view.aSlot[0].fChanged = 1;
    // The slot is still marked as changed, so it is the missing session that holds the store back.
    view.hSession = nullptr;
    EXPECT_EQ(core->StoreParts(), 0u);
    view.hSession = &session;
    // Slot 0 keeps its mark, but with a loaded count of 0 it is no longer looked at. Both cases
    // return 0, so having nothing to store is no error.
    view.ulLoaded = 0;
    EXPECT_EQ(core->StoreParts(), 0u);
    EXPECT_TRUE(ports.stored.empty());
}

TEST_F(ViewCore, TheStartPageIsShownOnceAllPartsLoaded)
{
    std::vector<AFFTOCENTRYSTRUCT> entries = {Content(1)};
    // The last argument is the start page, counted from 1. Page 3 is index 2 of the whole working
    // set, so the page shown is 1000 * 100 + 2 = 100002.
    ASSERT_EQ(core->Open(entries.data(), 1, VW_OPEN_UPDATE, 3), 0u);
    core->OnOpenComplete(0, 0, Handle(0));
    EXPECT_EQ(ports.shownPage, kWs * 100 + 2);
}

} // namespace
