/*
 * For the tests of resource modules: loads a module by name as a window
 * program does, parses its resources, and answers whether an id is there
 * with a kind. One test program includes it once.
 */
#ifndef KQZ_WINDOW_TEST_RESMODULE_H
#define KQZ_WINDOW_TEST_RESMODULE_H

#include "fixture.h"
#include "kqz/win.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#ifdef KQZ_SANITIZED
// The font library keeps a cache for the life of the process; it is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}
#endif

namespace kqz::win::test {

enum class ResKind { Dialog, Menu, Accel, Pointer, Bitmap, String, HelpTable };

struct ResIds {
    ResKind kind;
    std::vector<uint32_t> ids;
};

// The ids from one to another, both included, and several lists as one: tables of
// ids are mostly runs.
inline std::vector<uint32_t> Range(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> v;
    for (uint32_t i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

inline std::vector<uint32_t> Join(std::vector<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> v;
    for (auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

inline bool HasResource(const res::Table &t, ResKind kind, uint32_t id)
{
    switch (kind) {
    case ResKind::Dialog: return t.dialogs.count(id) != 0;
    case ResKind::Menu: return t.menus.count(id) != 0;
    case ResKind::Accel: return t.accels.count(id) != 0;
    case ResKind::Pointer: return t.pointers.count(id) != 0;
    case ResKind::Bitmap: return t.bitmaps.count(id) != 0;
    case ResKind::String: return t.strings.count(id) != 0;
    case ResKind::HelpTable: return t.helpTables.count(id) != 0;
    }
    return false;
}

template <class Groups>
void ExpectEveryId(const res::Table &t, const Groups &groups)
{
    for (const ResIds &g : groups)
        for (uint32_t id : g.ids)
            EXPECT_TRUE(HasResource(t, g.kind, id)) << "id " << id << " of kind " << static_cast<int>(g.kind);
}

inline void CollectMenuIds(const std::vector<res::MenuEntry> &items, std::set<uint16_t> *ids)
{
    for (auto &e : items) {
        ids->insert(e.id);
        CollectMenuIds(e.submenu, ids);
    }
}

// A menu and the submenus and commands the window code addresses in it.
struct MenuCommands {
    uint32_t menu;
    std::vector<uint16_t> ids;
};

template <class Menus>
void ExpectMenuCommands(const res::Table &t, const Menus &menus)
{
    for (const MenuCommands &m : menus) {
        SCOPED_TRACE(testing::Message() << "menu " << m.menu);
        ASSERT_TRUE(t.menus.count(m.menu));
        std::set<uint16_t> ids;
        CollectMenuIds(t.menus.at(m.menu).items, &ids);
        for (uint16_t id : m.ids)
            EXPECT_TRUE(ids.count(id)) << "item " << id;
    }
}

inline MRESULT PlainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// A dialog and the controls its procedure addresses by id.
struct DialogControls {
    ULONG dialog;
    std::vector<USHORT> controls;
};

// Builds each dialog from the module and finds its controls.
template <class Dialogs>
void ExpectDialogControls(HMODULE hmod, const Dialogs &dialogs)
{
    for (const DialogControls &d : dialogs) {
        SCOPED_TRACE(testing::Message() << "dialog " << d.dialog);
        HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, PlainDlgProc, hmod, d.dialog, nullptr);
        ASSERT_NE(dlg, 0u);
        for (USHORT id : d.controls)
            EXPECT_NE(WinWindowFromID(dlg, id), 0u) << "control " << id;
        WinDestroyWindow(dlg);
    }
}

// A fresh root, a message queue, and the module loaded and parsed.
// A string and the buffer its caller loads it into, terminator included: a longer
// text would be cut.
struct StringRoom {
    uint32_t id;
    LONG room;
};

class ResourceModuleTest : public FreshRoot {
protected:
    void Load(const char *module)
    {
        FreshRoot::SetUp();
        ASSERT_EQ(setenv("QT_QPA_PLATFORM", "offscreen", 1), 0);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, module, &hmod), NO_ERROR) << fail;
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        PFN data = nullptr, size = nullptr;
        ASSERT_EQ(DosQueryProcAddr(hmod, 0, "KqzResources", &data), NO_ERROR);
        ASSERT_EQ(DosQueryProcAddr(hmod, 0, "KqzResourcesSize", &size), NO_ERROR);
        std::string_view blob(reinterpret_cast<const char *>(data), *reinterpret_cast<const unsigned long *>(size));
        std::string error;
        table = res::Parse(blob, &error);
        ASSERT_TRUE(table) << error;
    }
    template <class Rooms>
    void ExpectStringsFit(const Rooms &rooms)
    {
        for (const StringRoom &s : rooms) {
            SCOPED_TRACE(testing::Message() << "string " << s.id);
            char buf[256];
            LONG n = WinLoadString(hab, hmod, s.id, sizeof buf, buf);
            EXPECT_EQ(static_cast<size_t>(n), table->strings.at(s.id).size());
            EXPECT_LT(n, s.room);
        }
    }
    void TearDown() override
    {
        if (hmq)
            WinDestroyMsgQueue(hmq);
        if (hmod)
            DosFreeModule(hmod);
        FreshRoot::TearDown();
    }
    HMODULE hmod = 0;
    HAB hab = 0;
    HMQ hmq = 0;
    std::optional<res::Table> table;
};

} // namespace kqz::win::test

#endif
