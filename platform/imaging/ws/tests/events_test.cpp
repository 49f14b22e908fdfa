/*
 * Working-set events reach a window of the window layer as posted messages, on
 * the thread of the window, only for changes under the object registered.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "tiffmake.h"
#include "wscalls.h"

namespace {

namespace tm = kqz::pagestest;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr ULONG kAddedMsg = WM_USER + 2;
constexpr ULONG kLeafMsg = WM_USER + 3;
constexpr ULONG kStateMsg = WM_USER + 4;

struct Seen {
    ULONG msg;
    ULONG event; // the event bit, or the record's event when a callback was given
    ULONG change;
    ULONG object;
    ULONG parent;
};
std::vector<Seen> seen;
PFNSIMOPSFREEMEM releaseBlock = nullptr; // DorvENV's SimOpsFreeMem, for the callback

void Callback(SIMWSEVENT *ev)
{
    seen.push_back({kLeafMsg, ev->ulEvent, ev->ulChange, ev->hObject, ev->hParent});
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    EXPECT_EQ(releaseBlock(ev, &rc), SIM_RC_OK);
}

MRESULT Proc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kAddedMsg || msg == kStateMsg)
        seen.push_back({msg, LONGFROMMP(mp1), 0, LONGFROMMP(mp2), 0});
    if (msg == kLeafMsg) {
        auto *ev = static_cast<SIMWSEVENT *>(mp1);
        EXPECT_EQ(ev->hObject, LONGFROMMP(mp2));
        ev->pfnCallback(ev);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

class WorkingSetEvents : public FreshRoot, protected WsCalls {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        LoadCalls();
        releaseBlock = freeMem;
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_TRUE(WinRegisterClass(hab, "WsEventsTest", Proc, 0, 0));
        hwnd = WinCreateWindow(HWND_OBJECT, "WsEventsTest", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(hwnd, 0u);
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        ASSERT_EQ(create(0, 0, 0, &set0, &rc), SIM_RC_OK);
        seen.clear();
    }
    void TearDown() override
    {
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        del(set0, SIMWS_DEL_OBJECT, &rc);
        Drain();
        WinDestroyWindow(hwnd);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        FreeCalls();
        FreshRoot::TearDown();
    }
    std::vector<Seen> Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        return std::exchange(seen, {});
    }
    // A part loaded; fresh: new pages (a scan's) that have never been stored.
    ULONG Load(const std::string &bytes, ULONG kind, ULONG target, bool fresh = false)
    {
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
        const uint32_t place[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_NEW, 0, 0, 0};
        ULONG h = 0;
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        EXPECT_EQ(load(kind, 1, SIMWS_WHERE_APPEND, target, fresh ? place : nullptr, SIMWS_SRC_MEMORY, &mem, &h,
                       nullptr, &rc),
                  SIM_RC_OK);
        return h;
    }
    ULONG Page(ULONG parent, ULONG pos)
    {
        ULONG p = 0;
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        EXPECT_EQ(find(0, SIMWS_FIND_PAGE, parent, pos, parent, &p, &rc), SIM_RC_OK);
        return p;
    }

    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
    ULONG set0 = 0;
};

TEST_F(WorkingSetEvents, ChangesArePostedToTheRegisteredWindow)
{
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    const ULONG first = Load(tm::MakeTiff(std::vector<tm::PageSpec>(2)), SIMWS_LOAD_OBJECT, set0);
    const ULONG other = Load(tm::MakeTiff(std::vector<tm::PageSpec>(1)), SIMWS_LOAD_OBJECT, set0);
    ULONG added = 0, leaf = 0;
    ASSERT_EQ(createEvent(set0, 1, SIMWS_EVENT_ADDED, 1, nullptr, hwnd, kAddedMsg, &added, &rc), SIM_RC_OK);
    // The leaf registration watches one document only.
    ASSERT_EQ(createEvent(first, 1, SIMWS_EVENT_LEAF, 1, Callback, hwnd, kLeafMsg, &leaf, &rc), SIM_RC_OK);
    EXPECT_TRUE(Drain().empty());

    const ULONG doc = Load(tm::MakeTiff(std::vector<tm::PageSpec>(1)), SIMWS_LOAD_OBJECT, set0);
    const ULONG page = Page(first, 1);
    ASSERT_EQ(del(page, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    ASSERT_EQ(del(Page(other, 0), SIMWS_DEL_OBJECT, &rc), SIM_RC_OK); // not under the leaf registration
    const ULONG note = Load(kqz::pages::EncodeAnnotations({{1, kqz::pages::AnnotationKind::Note, 1, 1, 1, 1, 0, "n"}}),
                            SIMWS_LOAD_ANNOT, Page(first, 0));
    const std::vector<Seen> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].msg, kAddedMsg);
    EXPECT_EQ(got[0].event, SIMWS_EVENT_ADDED);
    EXPECT_EQ(got[0].object, doc);
    EXPECT_EQ(got[1].msg, kLeafMsg);
    EXPECT_EQ(got[1].change, SIMWS_LEAF_PAGE_REMOVED);
    EXPECT_EQ(got[1].object, page);
    EXPECT_EQ(got[1].parent, first);
    EXPECT_EQ(got[2].change, SIMWS_LEAF_ANNOT_ADDED);
    EXPECT_EQ(got[2].object, note);

    // Once deleted, a registration posts nothing more.
    ASSERT_EQ(deleteEvent(added, &rc), SIM_RC_OK);
    ASSERT_EQ(deleteEvent(leaf, &rc), SIM_RC_OK);
    Load(tm::MakeTiff(std::vector<tm::PageSpec>(1)), SIMWS_LOAD_OBJECT, set0);
    ASSERT_EQ(del(Page(first, 0), SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    EXPECT_TRUE(Drain().empty());
}

// A set says whether documents under it are left to store after each call
// that changed or stored them, after the call's own events; a scanned page
// appended, a store, a mark of unchanged and a deletion each tell.
TEST_F(WorkingSetEvents, ASetTellsWhetherDocumentsAreLeftToStore)
{
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    ULONG other = 0;
    ASSERT_EQ(create(0, 0, 0, &other, &rc), SIM_RC_OK);
    ULONG watch = 0, onDoc = 0, onOther = 0;
    const ULONG mask = SIMWS_EVENT_ADDED | SIMWS_EVENT_PENDING | SIMWS_EVENT_NONE_PENDING;
    ASSERT_EQ(createEvent(set0, 1, mask, 1, nullptr, hwnd, kStateMsg, &watch, &rc), SIM_RC_OK);
    ASSERT_EQ(createEvent(other, 1, mask, 1, nullptr, hwnd, kStateMsg, &onOther, &rc), SIM_RC_OK);
    const std::string one = tm::MakeTiff(std::vector<tm::PageSpec>(1));
    const std::string two = tm::MakeTiff(std::vector<tm::PageSpec>(2));

    ULONG scanned = 0, loaded = 0;
    const auto pending = [&] { return std::pair{SIMWS_EVENT_PENDING, set0}; };
    const auto none = [&] { return std::pair{SIMWS_EVENT_NONE_PENDING, set0}; };
    const auto added = [](ULONG h) { return std::pair{ULONG{SIMWS_EVENT_ADDED}, h}; };
    struct Step {
        const char *what;
        std::function<void()> act;
        std::function<std::vector<std::pair<ULONG, ULONG>>()> heard;
    };
    const Step steps[] = {
        {"a scan's first page makes a document left to store",
         [&] { scanned = Load(one, SIMWS_LOAD_OBJECT, set0, true); },
         [&] {
             return std::vector{added(scanned), pending()};
         }},
        {"its next page", [&] { Load(one, SIMWS_LOAD_OBJECT, scanned, true); },
         [&] {
             return std::vector{added(Page(scanned, 1)), pending()};
         }},
        {"a document loaded as stored beside it", [&] { loaded = Load(two, SIMWS_LOAD_OBJECT, set0); },
         [&] {
             return std::vector{added(loaded), pending()};
         }},
        {"the scanned document stored: nothing left",
         [&] {
             SIMWSMEMBLOCK out{SIMWS_MEMBLOCK_SIZE, 1, SIMWS_PART_MAX, nullptr};
             ASSERT_EQ(store(scanned, SIMWS_CLASS_TIFF, SIMWS_STORE_PAGES, SIMWS_STORE_MEMORY, &out, 0, &rc),
                       SIM_RC_OK);
             ASSERT_EQ(freeMem(out.pData, &rc), SIM_RC_OK);
         },
         [&] { return std::vector{none()}; }},
        {"a page of the loaded one removed", [&] { ASSERT_EQ(del(Page(loaded, 0), SIMWS_DEL_OBJECT, &rc), SIM_RC_OK); },
         [&] { return std::vector{pending()}; }},
        {"marked unchanged", [&] { ASSERT_EQ(set(loaded, SIMWS_SET_UNCHANGED, nullptr, &rc), SIM_RC_OK); },
         [&] { return std::vector{none()}; }},
        {"a stored document deleted: the set's own mark does not count",
         [&] { ASSERT_EQ(del(scanned, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK); }, [&] { return std::vector{none()}; }},
        {"queries tell nothing",
         [&] {
             ULONG changed = 0;
             ASSERT_EQ(query(set0, 0, SIMWS_Q_CHANGED, &changed, &rc), SIM_RC_OK);
         },
         [] { return std::vector<std::pair<ULONG, ULONG>>{}; }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.act());
        std::vector<std::pair<ULONG, ULONG>> got;
        for (const Seen &e : Drain())
            got.emplace_back(e.event, e.object);
        EXPECT_EQ(got, step.heard());
    }

    // A registration on a document, or on another set, hears none of it.
    const ULONG again = Load(one, SIMWS_LOAD_OBJECT, set0, true);
    Drain();
    ASSERT_EQ(deleteEvent(onOther, &rc), SIM_RC_OK);
    const ULONG state = SIMWS_EVENT_PENDING | SIMWS_EVENT_NONE_PENDING;
    ASSERT_EQ(createEvent(again, 1, state, 1, nullptr, hwnd, kStateMsg, &onDoc, &rc), SIM_RC_OK);
    ASSERT_EQ(deleteEvent(watch, &rc), SIM_RC_OK);
    ASSERT_EQ(createEvent(other, 1, state, 1, nullptr, hwnd, kStateMsg, &onOther, &rc), SIM_RC_OK);
    Load(one, SIMWS_LOAD_OBJECT, again, true);
    ASSERT_EQ(del(again, SIMWS_DEL_OBJECT, &rc), SIM_RC_OK);
    EXPECT_TRUE(Drain().empty());
    del(other, SIMWS_DEL_OBJECT, &rc);
}

} // namespace
