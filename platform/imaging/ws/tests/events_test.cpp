/*
 * Working-set events reach a window of the window layer as posted messages, on
 * the thread of the window, only for changes under the object registered.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/pages.h"
#include "kqz/sim_ws.h"
#include "kqz/win.h"
#include "tiffmake.h"

namespace {

namespace tm = kqz::pagestest;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr ULONG kAddedMsg = WM_USER + 2;
constexpr ULONG kLeafMsg = WM_USER + 3;

struct Seen {
    ULONG msg;
    ULONG event; // the event bit, or the record's event when a callback was given
    ULONG change;
    ULONG object;
    ULONG parent;
};
std::vector<Seen> seen;
PFNSIMOPSFREEMEM freeMem = nullptr;

void Callback(SIMWSEVENT *ev)
{
    seen.push_back({kLeafMsg, ev->ulEvent, ev->ulChange, ev->hObject, ev->hParent});
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    EXPECT_EQ(freeMem(ev, &rc), SIM_RC_OK);
}

MRESULT Proc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kAddedMsg)
        seen.push_back({msg, LONGFROMMP(mp1), 0, LONGFROMMP(mp2), 0});
    if (msg == kLeafMsg) {
        auto *ev = static_cast<SIMWSEVENT *>(mp1);
        EXPECT_EQ(ev->hObject, LONGFROMMP(mp2));
        ev->pfnCallback(ev);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

template <typename F>
void Entry(HMODULE h, const char *name, F &out)
{
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, name, &fn), NO_ERROR) << name;
    out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}

class WorkingSetEvents : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        char fail[256];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR) << fail;
        Entry(env, SIM_ENTRY_FREEMEM, freeMem);
        Entry(ws, SIM_ENTRY_WSCREATEOBJ, create);
        Entry(ws, SIM_ENTRY_WSDELETEOBJ, del);
        Entry(ws, SIM_ENTRY_WSLOADOBJ, load);
        Entry(ws, SIM_ENTRY_WSFINDOBJ, find);
        Entry(ws, SIM_ENTRY_WSCREATEEVENT, createEvent);
        Entry(ws, SIM_ENTRY_WSDELETEEVENT, deleteEvent);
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
        DosFreeModule(ws);
        DosFreeModule(env);
        FreshRoot::TearDown();
    }
    std::vector<Seen> Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        return std::exchange(seen, {});
    }
    ULONG Load(const std::string &bytes, ULONG kind, ULONG target)
    {
        SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(bytes.size()), const_cast<char *>(bytes.data())};
        ULONG h = 0;
        SIMRCHEAD rc{SIM_RC_STRUCT, 0};
        EXPECT_EQ(load(kind, 1, SIMWS_WHERE_APPEND, target, nullptr, SIMWS_SRC_MEMORY, &mem, &h, nullptr, &rc),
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

    HMODULE ws = 0, env = 0;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND hwnd = 0;
    ULONG set0 = 0;
    PFNSIMWSCREATEOBJ create = nullptr;
    PFNSIMWSDELETEOBJ del = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSCREATEEVENT createEvent = nullptr;
    PFNSIMWSDELETEEVENT deleteEvent = nullptr;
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

} // namespace
