// The view window's parts against the kit's library and object servers: a
// document opened in a view has each part read whole through the library and
// loaded, the library object window hears the open's
// result, and a changed part saved is written back so that the library holds
// the new bytes. The image services are the tests' own.
#include "imagingsetup.h"
#include "kqzaumem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"
#include "kqzolw.h"
#include "kqzovw.h"
#include "syslogon.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqz/win.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// These live at file scope because a window procedure is a plain function with no test object to
// write to. They outlast a test, so Prepare empties them.
std::vector<LONG> g_openResults, g_saveResults;

// Stands in for the library object window: it notes the return code of each open or save result
// and passes other messages to the default procedure. A null result block is noted as -1, so a
// wait on the vector still ends and the comparison with 0 then fails.
MRESULT LowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_DM_OPENRESULT || msg == WM_DM_SAVERESULT) {
        auto *ret = static_cast<DM_MSG_RETURN *>(mp1);
        (msg == WM_DM_OPENRESULT ? g_openResults : g_saveResults).push_back(ret ? ret->lRc : -1);
        // The receiver owns the result block, so it is freed here, after lRc has been copied.
        if (ret)
            XPlixFree(ret, nullptr, __FILE__, __LINE__);
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Makes repeatable test data: with seed 3, byte 0 is 3, byte 1 is 10 and byte 101 is 3 + 707 + 1 =
// 711, kept as 199. Without the i / 101 term the pattern would repeat every 256 bytes, and a block
// written at the wrong offset could go unnoticed.
std::string Bytes(size_t n, unsigned seed)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>(seed + i * 7 + i / 101);
    return b;
}

class ViewParts : public kqz::syskit::LogonSystemTest {
protected:
    // Each test calls this first. The handles are copied only after Install, which is given the
    // address of state and the window procedure that collects the results.
    void Prepare()
    {
        g_openResults.clear();
        g_saveResults.clear();
        Logon("KQZOIMG");
        const std::string root = system_.root();
        setenv("KQZBOXANSWERS", "", 1);
        setup.Install(root, &state, LowProc);
        hab = setup.hab;
        low = setup.low;
    }
    // Undoes Prepare in reverse order, with the logon environment of the base class taken down
    // last.
    void TearDown() override
    {
        setup.Remove();
        unsetenv("KQZBOXANSWERS");
        LogonSystemTest::TearDown();
    }
    // Builds an object key, zeroed apart from the fields set here. An item ID too long for
    // szItemID is cut and still ends in a null.
    OBJ Part(const std::string &item, ULONG part)
    {
        OBJ o{};
        o.ulStruct = OBJ_STRUCT;
        o.ulPart = part;
        std::snprintf(o.szItemID, sizeof o.szItemID, "%s", item.c_str());
        return o;
    }
    // Reads a part straight from the library, independently of the view, so that it can check what
    // the view has stored. The length comes from seeking to the end; the second seek returns to
    // the start before the read. If the open fails, a marker text is returned instead of bytes.
    std::string ReadPart(const std::string &item, ULONG part)
    {
        OBJ o = Part(item, part);
        RCSTRUCT rc{};
        if (ZarUdiOpenObject(h, &o, FM_OBJ_ACCESS_READ0, 2, 0, FM_OPEN_MEMORY, nullptr, &rc) != 0)
            return "(not opened)";
        // The access handle arrives in rc, so it must be taken out before rc is cleared for the
        // next call.
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
        rc = RCSTRUCT{};
        ZarUdiSeekObject(h, acc, FM_SEEK_END, 0, nullptr, &rc);
        std::string out(rc.ulParam1, '\0');
        rc = RCSTRUCT{};
        ZarUdiSeekObject(h, acc, FM_SEEK_SET, 0, nullptr, &rc);
        rc = RCSTRUCT{};
        // An empty part skips the read but is still closed, and gives an empty string.
        if (!out.empty())
            ZarUdiReadObject(h, acc, out.data(), static_cast<ULONG>(out.size()), nullptr, &rc);
        rc = RCSTRUCT{};
        ZarUdiCloseObject(h, acc, 0, nullptr, &rc);
        return out;
    }
    // Handles the thread's messages until done() holds (at most 30 s).
    template <typename F>
    bool PumpUntil(F done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QMSG q{};
        while (!done() && std::chrono::steady_clock::now() < until) {
            // Posted messages reach their window procedures only through this dispatching, so
            // sleeping alone would never let them be handled. The queue is drained before each
            // pause.
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            DosSleep(10);
        }
        // Asked once more, so that a condition met during the last round still counts when the
        // time has run out.
        return done();
    }

    // Declared before setup, which holds work based on its address, so it is destroyed after
    // setup.
    FakeImagingState state;
    ImagingSetup setup;
    HAB hab = 0;
    HWND low = 0;
};

TEST_P(ViewParts, PartsAreReadWholeAndAChangedOneIsWrittenBack)
{
    Prepare();
    // A document: the first part the library makes with it, and a second one
    // of 70000 bytes.
    RCSTRUCT rc{};
    OBJ first = Part("", 0);
    ASSERT_EQ(ZarUdiCreateObject(h, &first, 1, nullptr, 0, 0, 0, 0, FM_AFF_CONTENT, nullptr, nullptr, &rc), 0)
        << system_.Logs();
    // The new item's ID is in the returned key; it is copied before that block is freed.
    const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
    Free(rc.ulParam1);
    const std::string original = Bytes(70000, 3);
    OBJ second = Part(item, 2);
    rc = RCSTRUCT{};
    ASSERT_EQ(ZarUdiStoreNewObject(h, &second, 1, nullptr, original.data(), static_cast<ULONG>(original.size()), 0,
                                   FM_AFF_CONTENT, nullptr, nullptr, &rc),
              0)
        << system_.Logs();
    rc = RCSTRUCT{};
    // A writable, null-terminated copy of the ID, since c_str() gives only const characters.
    std::vector<char> id(item.begin(), item.end());
    id.push_back('\0');
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), FM_AFF_ALL_PARTS, nullptr, &rc), 0);
    auto *toc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    const ULONG count = static_cast<ULONG>(rc.ulParam2);
    ASSERT_EQ(count, 2u);
    // Taken before the view opens, as the reference for both the load and the later check that
    // saving left this part alone.
    const std::string firstBytes = ReadPart(item, 1);

    SWP swp{};
    HWND frame = 0;
    const HWND view = VWCreateViewWindow(h, low, swp, "", &frame, nullptr);
    ASSERT_NE(view, 0u);
    DMOPENBLOCK open{};
    open.pAffToc = toc;
    open.ulAffCount = count;
    WinSendMsg(view, WM_DM_OPENOBJECT, MPFROMP(&open), MPFROMLONG(DM_OPEN_UPDATE));
    // Waits for the result and both images, since neither alone shows that the open has finished.
    ASSERT_TRUE(PumpUntil([&] { return !g_openResults.empty() && state.loaded.size() == 2; })) << system_.Logs();
    EXPECT_EQ(g_openResults, (std::vector<LONG>{0}));
    ASSERT_EQ(state.loaded.size(), 2u);
    EXPECT_EQ(state.loaded[0], firstBytes);
    EXPECT_EQ(state.loaded[1], original);
    auto *record = static_cast<VIEWDATA *>(WinQueryWindowPtr(view, 0));
    ASSERT_EQ(record->ulLoaded, 2u);
    EXPECT_EQ(state.dspTexts[43], "All pages loaded.");

    // The second part changed in the display: the save writes it back.
    const std::string changed = Bytes(50001, 9);
    state.toStore = changed;
    // Slots count from zero, so slot 1 is part 2. The slot flag marks the part and the flag below
    // marks the document.
    record->aSlot[1].fChanged = 1;
    record->fChanged = 1;
    WinSendMsg(view, WM_DM_SAVEOBJECT, MPVOID, MPVOID);
    ASSERT_TRUE(PumpUntil([&] { return !g_saveResults.empty(); }));
    EXPECT_EQ(g_saveResults, (std::vector<LONG>{0})) << system_.Logs();
    EXPECT_EQ(record->fChanged, 0u);
    EXPECT_EQ(ReadPart(item, 2), changed);
    EXPECT_EQ(ReadPart(item, 1), firstBytes) << "the unchanged part is left alone";
    Free(reinterpret_cast<uintptr_t>(toc));
    // Destroying the frame also destroys the view, its child, so record must not be used after
    // this.
    WinDestroyWindow(WinQueryWindow(view, QW_PARENT));
}

TEST_P(ViewParts, AnAddedPageAndTheFirstAnnotationsBecomeParts)
{
    Prepare();
    RCSTRUCT rc{};
    OBJ first = Part("", 0);
    ASSERT_EQ(ZarUdiCreateObject(h, &first, 1, nullptr, 0, 0, 0, 0, FM_AFF_CONTENT, nullptr, nullptr, &rc), 0)
        << system_.Logs();
    const std::string item = reinterpret_cast<const OBJ *>(rc.ulParam1)->szItemID;
    Free(rc.ulParam1);
    std::vector<char> id(item.begin(), item.end());
    id.push_back('\0');
    rc = RCSTRUCT{};
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), FM_AFF_ALL_PARTS, nullptr, &rc), 0);
    auto *toc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    const ULONG count = static_cast<ULONG>(rc.ulParam2);

    SWP swp{};
    HWND frame = 0;
    const HWND view = VWCreateViewWindow(h, low, swp, "", &frame, nullptr);
    ASSERT_NE(view, 0u);
    DMOPENBLOCK open{};
    open.pAffToc = toc;
    open.ulAffCount = count;
    WinSendMsg(view, WM_DM_OPENOBJECT, MPFROMP(&open), MPFROMLONG(DM_OPEN_UPDATE));
    ASSERT_TRUE(PumpUntil([&] { return !g_openResults.empty(); })) << system_.Logs();
    auto *record = static_cast<VIEWDATA *>(WinQueryWindowPtr(view, 0));
    // A page of its own added in the display, and an annotation made.
    constexpr ULONG kPage = 9001;
    state.dspAttrs[12] = kPage;
    // The page's attributes must be in place before the add message, because WinSendMsg returns
    // only once the view has handled it.
    state.wsAttrs[{kPage, 18}] = record->hWorkingSet;
    WinSendMsg(view, WM_VW_PAGE_ADD, MPVOID, MPVOID);
    state.wsAttrs[{record->hWorkingSet, 39}] = 1;
    state.wsAttrs[{record->hWorkingSet, 41}] = 1;
    state.toStore = Bytes(4000, 5);
    WinSendMsg(view, WM_DM_SAVEOBJECT, MPVOID, MPVOID);
    ASSERT_TRUE(PumpUntil([&] { return !g_saveResults.empty(); }));
    EXPECT_EQ(g_saveResults, (std::vector<LONG>{0})) << system_.Logs();
    Free(reinterpret_cast<uintptr_t>(toc));

    rc = RCSTRUCT{};
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), FM_AFF_ALL_PARTS, nullptr, &rc), 0);
    toc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    std::vector<std::pair<ULONG, ULONG>> parts; // (part, affiliation)
    // Stays 0 if no annotation entry is found, which fails the check for part 1 below.
    ULONG annotationOn = 0;
    for (ULONG k = 0; k < rc.ulParam2; ++k) {
        parts.emplace_back(toc[k].Obj.ulPart, toc[k].ulObjType);
        if (toc[k].ulObjType == FM_AFF_ANNOTATION)
            annotationOn = toc[k].AnnotationData.ulPart;
    }
    // Pairs sort by part number first, so the check does not depend on the order of the table of
    // contents.
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts,
              (std::vector<std::pair<ULONG, ULONG>>{{1, FM_AFF_CONTENT}, {2, FM_AFF_CONTENT}, {3, FM_AFF_ANNOTATION}}));
    EXPECT_EQ(annotationOn, 1u);
    EXPECT_EQ(ReadPart(item, 2), state.toStore);
    Free(rc.ulParam1);
    // Saved again without a change: nothing more is made.
    g_saveResults.clear();
    WinSendMsg(view, WM_DM_SAVEOBJECT, MPVOID, MPVOID);
    ASSERT_TRUE(PumpUntil([&] { return !g_saveResults.empty(); }));
    rc = RCSTRUCT{};
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, id.data(), FM_AFF_ALL_PARTS, nullptr, &rc), 0);
    // A save that made the page or the annotations again would raise this count above 3.
    EXPECT_EQ(rc.ulParam2, 3u);
    Free(rc.ulParam1);
    WinDestroyWindow(WinQueryWindow(view, QW_PARENT));
}

// Parameterized tests run only when instantiated; here each runs once, on SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, ViewParts, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
