// The note form on the kit's library, offscreen: a pane of a library object
// window of the test's own (on a window thread of its own) that sends it
// the document-manager messages and records its answers, while the test
// types into its panes as a person would and reads what the library stored.
#include "kqzontmg.h"
#include "ntcore.h"

#include "clienttexts.h"
#include "kqzaumem.h"
#include "kqzcomponents.h"
#include "kqzolw.h"
#include "syslogon.h"
#include "windowthread.h"
#include "workdrive.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using kqz::worktest::WaitFor;

// Boxes by their window ids: the message number, or for Find's message its help panel.
constexpr ULONG kNoBannerMessage = 6637, kRefusedMessage = 6638, kNotFoundMessage = 35706;

// What the library object window of the test was answered.
struct Answers {
    std::mutex m;
    std::vector<LONG> opens, saves;
    OBJ saved{};
} g_answers;

// The answers of a real library object window's creation and open.
constexpr ULONG kLowCreated = WM_USER + 60, kLowOpened = WM_USER + 61;
std::atomic<ULONG> g_lowCreated{0xFFFF}, g_lowOpened{0xFFFF};

MRESULT LowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == kLowCreated) {
        g_lowCreated = LONGFROMMP(mp1);
        return MPVOID;
    }
    if (msg == kLowOpened) {
        g_lowOpened = LONGFROMMP(mp1);
        return MPVOID;
    }
    if (msg == WM_DM_OPENRESULT || msg == WM_DM_SAVERESULT) {
        auto *r = static_cast<DM_MSG_RETURN *>(PVOIDFROMMP(mp1));
        std::lock_guard l(g_answers.m);
        EXPECT_EQ(LONGFROMMP(mp2), LOW_PANE_NOTE);
        (msg == WM_DM_OPENRESULT ? g_answers.opens : g_answers.saves).push_back(r ? r->lRc : -1);
        if (msg == WM_DM_SAVERESULT && r && r->pObject)
            g_answers.saved = *static_cast<OBJ *>(r->pObject);
        if (r)
            DA_FREE(r);
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class NoteForm : public LoggedOnSystemTest {
protected:
    NoteForm() : LoggedOnSystemTest("KQZOIMG") {}
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        {
            std::lock_guard l(g_answers.m);
            g_answers.opens.clear();
            g_answers.saves.clear();
        }
        std::vector<WDRVBOX> drop;
        kqz::worktest::BoxShown(0, drop);
        const Created c = CreateItem(FM_ITEMTYPE_DOCUMENT, Class(), {Value(Attr(0), "noted")});
        ASSERT_EQ(c.r, 0) << system_.Logs();
        item_ = c.id;
        // A page of its own, so that the item outlives its note part.
        Store("page", 1, FM_AFF_CONTENT);
        win_ = std::make_unique<kqz::wtest::WindowThread>("NtTestLow", LowProc);
        // The library object window: a visible window of the thread, which the pane's frame stands in.
        win_->Run([&] {
            low_ = WinCreateWindow(HWND_DESKTOP, "NtTestLow", "", WS_VISIBLE, 0, 0, 640, 520, 0, HWND_TOP, 2, nullptr,
                                   nullptr);
            client_ = NfCreateNoteFormWin(h, low_, SWP{}, kAdmin, nullptr);
        });
        ASSERT_NE(client_, 0u);
        frame_ = WinQueryWindow(client_, QW_PARENT);
        win_->Run([&] { WinSetWindowPos(frame_, 0, 0, 0, 520, 420, SWP_SIZE | SWP_SHOW); });
        log_ = WinWindowFromID(client_, NT_ID_LOG);
        entry_ = WinWindowFromID(client_, NT_ID_ENTRY);
    }
    void TearDown() override
    {
        if (win_ && low_)
            win_->Run([&] { WinDestroyWindow(low_); });
        win_.reset();
        LoggedOnSystemTest::TearDown();
    }

    // The item's note parts as the library lists them.
    std::vector<AFFTOCENTRYSTRUCT> Notes()
    {
        RCSTRUCT rc{};
        std::vector<AFFTOCENTRYSTRUCT> out;
        if (ZarUdiGetItemAffiliatedTOC(h, item_.data(), 256, nullptr, &rc) != 0)
            return out;
        const auto *toc = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; toc && i < rc.ulParam2; ++i)
            if (toc[i].ulObjType == NT_AFFILIATED_TYPE)
                out.push_back(toc[i]);
        if (rc.ulParam1)
            Free(rc.ulParam1);
        return out;
    }
    std::string Read(OBJ obj)
    {
        RCSTRUCT rc{};
        if (ZarUdiOpenObject(h, &obj, FM_OBJ_ACCESS_READ0, 2, 0, FM_OPEN_MEMORY, nullptr, &rc) != 0)
            return "(not opened)";
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
        RCSTRUCT s{};
        ZarUdiSeekObject(h, acc, FM_SEEK_END, 0, nullptr, &s);
        std::string bytes(s.ulParam1, '\0');
        s = RCSTRUCT{};
        ZarUdiSeekObject(h, acc, FM_SEEK_SET, 0, nullptr, &s);
        s = RCSTRUCT{};
        if (!bytes.empty())
            ZarUdiReadObject(h, acc, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &s);
        s = RCSTRUCT{};
        ZarUdiCloseObject(h, acc, 0, nullptr, &s);
        return bytes;
    }
    std::string Stored()
    {
        const auto notes = Notes();
        return notes.size() == 1 ? Read(notes[0].Obj) : "(" + std::to_string(notes.size()) + " notes)";
    }
    // A note part of the test's own, with these bytes.
    OBJ Store(const std::string &bytes, ULONG contentClass = NT_CONTENT_CLASS, ULONG affiliation = NT_AFFILIATED_TYPE)
    {
        OBJ obj{};
        obj.ulStruct = OBJ_STRUCT;
        std::memcpy(obj.szItemID, item_.c_str(), item_.size());
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateObject(h, &obj, contentClass, nullptr, 2, FM_CREATE_OPEN, 0, 0, affiliation, nullptr,
                                     nullptr, &rc),
                  0)
            << system_.Logs();
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam2);
        if (rc.ulParam1) {
            obj = *reinterpret_cast<OBJ *>(rc.ulParam1);
            Free(rc.ulParam1);
        }
        RCSTRUCT w{};
        EXPECT_EQ(ZarUdiWriteObject(h, acc, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &w), 0);
        w = RCSTRUCT{};
        EXPECT_EQ(ZarUdiCloseObject(h, acc, TRUE, nullptr, &w), 0);
        return obj;
    }

    // Opens the note as the window does: the part (null for none) and the
    // user's privilege string for the item.
    LONG Open(const OBJ *part, bool mayEditFreely, ULONG flags = 0)
    {
        open_ = DMOPENBLOCK{};
        std::memcpy(open_.uid, item_.c_str(), item_.size());
        if (part) {
            part_ = *part;
            open_.pNotePart = &part_;
        }
        priv_ = std::string(400, mayEditFreely ? '1' : '0');
        open_.pszPrivString = priv_.c_str();
        open_.usObjType = LOW_OBJ_DOCUMENT;
        const size_t before = Count(g_answers.opens);
        WinPostMsg(client_, WM_DM_OPENOBJECT, MPFROMP(&open_), MPFROMLONG(flags));
        return Last(g_answers.opens, before);
    }
    LONG Save()
    {
        const size_t before = Count(g_answers.saves);
        WinPostMsg(client_, WM_DM_SAVEOBJECT, MPFROMP(open_.uid), MPVOID);
        return Last(g_answers.saves, before);
    }
    size_t Count(std::vector<LONG> &v)
    {
        std::lock_guard l(g_answers.m);
        return v.size();
    }
    LONG Last(std::vector<LONG> &v, size_t before)
    {
        if (!WaitFor([&] { return Count(v) > before; }))
            return -1;
        std::lock_guard l(g_answers.m);
        return v.back();
    }
    static std::string Text(HWND pane)
    {
        const LONG n = WinQueryWindowTextLength(pane);
        std::string t(static_cast<size_t>(n) + 1, '\0');
        t.resize(static_cast<size_t>(WinQueryWindowText(pane, static_cast<LONG>(t.size()), t.data())));
        return t;
    }
    static LONG Cursor(HWND pane)
    {
        return static_cast<LONG>(LONGFROMMR(WinSendMsg(pane, MLM_QUERYSEL, MPFROMSHORT(MLFQS_CURSORSEL), MPVOID)));
    }
    bool Shown(ULONG message) { return kqz::worktest::BoxShown(message, seen_); }
    // The Edit menu's Undo as the menu shows it when it opens: enabled, and its text.
    std::pair<bool, std::string> UndoItem()
    {
        char label[64] = {};
        bool enabled = false;
        win_->Run([&] {
            const HWND bar = WinWindowFromID(frame_, FID_MENU);
            WinSendMsg(client_, WM_INITMENU, MPFROMSHORT(NT_MENU_EDIT), MPFROMHWND(bar));
            enabled = !SHORT1FROMMR(
                WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(NT_CMD_UNDO, TRUE), MPFROMSHORT(MIA_DISABLED)));
            WinSendMsg(bar, MM_QUERYITEMTEXT, MPFROM2SHORT(NT_CMD_UNDO, sizeof label), MPFROMP(label));
        });
        return {enabled, label};
    }
    void Shot(const char *name)
    {
        if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
            WinDrvGrab(frame_, (std::string(dir) + "/" + name).c_str());
    }

    std::string item_, priv_;
    std::unique_ptr<kqz::wtest::WindowThread> win_;
    HWND low_ = 0, client_ = 0, frame_ = 0, log_ = 0, entry_ = 0;
    DMOPENBLOCK open_{};
    OBJ part_{};
    std::vector<WDRVBOX> seen_;
};

// The heading of an entry of the administrator's: its stored form.
const std::regex kBanner("\r\n\\*{29}\r\n [^ ]+ [^ ]+ KQZADMIN \r\n\\*{29}\r\n");

TEST_P(NoteForm, NewFreeNoteStartsWithTheBannerAndSavesAPartOfItsOwn)
{
    ASSERT_EQ(Open(nullptr, true), DM_OPEN_OK);
    const std::string shown = Text(log_);
    EXPECT_TRUE(std::regex_match(kqz::nt::ToStored(shown), kBanner)) << shown;
    EXPECT_EQ(Cursor(log_), static_cast<LONG>(shown.size())) << "the cursor after the banner";
    EXPECT_EQ(Save(), DM_SAVE_OK);
    EXPECT_TRUE(Notes().empty()) << "an untouched new note stores nothing";
    ASSERT_EQ(WinDrvType(log_, "Called the supplier.{Enter}Waiting."), NO_ERROR);
    ASSERT_EQ(Save(), DM_SAVE_OK) << system_.Logs();
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].ulObjConCls, NT_CONTENT_CLASS);
    const std::string stored = Read(notes[0].Obj);
    EXPECT_EQ(stored, kqz::nt::ToStored(shown) + "Called the supplier.\r\nWaiting.") << "CR LF, no NUL at the end";
    EXPECT_STREQ(g_answers.saved.szItemID, item_.c_str()) << "the save answers the part";
    // A second save in the same opening rewrites the part from its start.
    win_->Run([&] { WinSendMsg(log_, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(Text(log_).size())); });
    ASSERT_EQ(WinDrvType(log_, "{Delete}Short."), NO_ERROR);
    ASSERT_EQ(Save(), DM_SAVE_OK);
    EXPECT_EQ(Stored(), "Short.") << "nothing of the longer version stays behind the end";
}

TEST_P(NoteForm, AppendOnlyStoresOldTextBannerAndEntryInOrder)
{
    const OBJ part = Store("Old line one\r\nOld line two");
    ASSERT_EQ(Open(&part, false), DM_OPEN_OK);
    EXPECT_EQ(Text(log_), "Old line one\nOld line two") << "no banner in the old text";
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(log_, MLM_QUERYREADONLY, MPVOID, MPVOID))) << "the old text is read only";
    EXPECT_TRUE(WinIsWindowVisible(entry_));
    ASSERT_EQ(WinDrvType(entry_, "Checked the amount."), NO_ERROR);
    Shot("client-note-append.png");
    ASSERT_EQ(Save(), DM_SAVE_OK) << system_.Logs();
    const std::string stored = Stored();
    const std::string head = "Old line one\r\nOld line two";
    ASSERT_EQ(stored.compare(0, head.size(), head), 0) << stored;
    const std::string tail = "Checked the amount.";
    ASSERT_GT(stored.size(), head.size() + tail.size());
    EXPECT_EQ(stored.substr(stored.size() - tail.size()), tail);
    EXPECT_TRUE(std::regex_match(stored.substr(head.size(), stored.size() - head.size() - tail.size()), kBanner))
        << stored;
    // An unchanged note writes nothing and answers 0.
    EXPECT_EQ(Save(), DM_SAVE_OK);
    EXPECT_EQ(Stored(), stored);
}

// Tab and Backtab: between the old text and the entry while an entry is
// appended to an existing note; typed into the text in free editing and into a
// new note, where there is one pane to type into.
TEST_P(NoteForm, TabMovesBetweenThePanesOnlyWhileAnEntryIsAppended)
{
    const OBJ part = Store("Old line");
    ASSERT_EQ(Open(&part, false), DM_OPEN_OK);
    ASSERT_TRUE(WinIsWindowVisible(entry_));
    ASSERT_EQ(WinDrvType(entry_, "Seen{Shift+Tab}"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return WinQueryFocus(HWND_DESKTOP) == log_; })) << "Backtab up to the old text";
    // Tab from the old text back down; what follows is typed into the entry.
    ASSERT_EQ(WinDrvType(log_, "{Tab}"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return WinQueryFocus(HWND_DESKTOP) == entry_; }));
    ASSERT_EQ(WinDrvType(entry_, "{Shift+Tab}{Tab} twice."), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(entry_) == "Seen twice."; })) << Text(entry_);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), entry_);
    EXPECT_EQ(Text(log_), "Old line") << "no Tab in the old text";
    win_->Run([&] { DA_FREE(WinSendMsg(client_, WM_DM_CLOSEOBJECT, MPVOID, MPVOID)); });

    struct Case {
        const char *name;
        bool existing, mayEditFreely;
    };
    const Case cases[] = {{"free editing", true, true}, {"a new note in append-only mode", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(c.existing ? &part : nullptr, c.mayEditFreely), DM_OPEN_OK);
        const std::string before = Text(log_);
        ASSERT_EQ(WinDrvType(log_, "a{Tab}b"), NO_ERROR);
        EXPECT_TRUE(WaitFor([&] { return Text(log_) == before + "a\tb"; })) << Text(log_);
        EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), log_);
        EXPECT_TRUE(Text(entry_).empty());
        win_->Run([&] { DA_FREE(WinSendMsg(client_, WM_DM_CLOSEOBJECT, MPVOID, MPVOID)); });
    }
}

// An append-only save that would pass the limit is refused whole: nothing is
// written and the entry stays to be shortened.
TEST_P(NoteForm, AppendPastTheLimitIsRefusedAndNothingWritten)
{
    // 1 100 lines of 57 characters fit the pane (line ends take one place
    // there) and leave 611 for the entry, but stored with CR LF they take 64 900
    // bytes: with the banner and 600 more the note would pass 65 511.
    std::string old;
    for (int i = 0; i < 1100; ++i)
        old += std::string(57, 'n') + "\r\n";
    const OBJ part = Store(old);
    ASSERT_EQ(Open(&part, false), DM_OPEN_OK);
    const std::string entry(600, 'e');
    ASSERT_EQ(WinDrvType(entry_, entry.c_str()), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(entry_) == entry; })) << Text(entry_).size();
    EXPECT_EQ(Save(), DM_SAVE_FAILED);
    EXPECT_TRUE(WaitFor([&] { return Shown(kRefusedMessage); }));
    EXPECT_EQ(Stored(), old) << "nothing written";
    EXPECT_EQ(Text(entry_), entry) << "the entry stays";
}

// Old notes as they come from the library: too long for a banner, holding
// NUL bytes, or too long for the panes.
TEST_P(NoteForm, StoredNotesOpenAsTheyMay)
{
    {
        const OBJ part = Store(std::string(64500, 'x'));
        ASSERT_EQ(Open(&part, true), DM_OPEN_OK);
        EXPECT_TRUE(WaitFor([&] { return Shown(kNoBannerMessage); }));
        EXPECT_EQ(Text(log_), std::string(64500, 'x')) << "no banner";
        win_->Run([&] { DA_FREE(WinSendMsg(client_, WM_DM_CLOSEOBJECT, MPVOID, MPVOID)); });
        RCSTRUCT rc{};
        OBJ p = part;
        ASSERT_EQ(ZarUdiDeleteObject(h, &p, FM_DELETE_OPTION_0, nullptr, &rc), 0);
    }
    seen_.clear();
    {
        const OBJ part = Store(std::string("a\0b\r\nc\0", 7));
        ASSERT_EQ(Open(&part, false), DM_OPEN_OK);
        EXPECT_EQ(Text(log_), "a b\nc ") << "NUL bytes show as blanks";
        EXPECT_FALSE(Shown(kNoBannerMessage));
    }
}

TEST_P(NoteForm, EmptiedFreeNoteDeletesItsPart)
{
    const OBJ part = Store("To be forgotten.");
    ASSERT_EQ(Open(&part, true), DM_OPEN_OK);
    win_->Run([&] { WinSendMsg(log_, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(Text(log_).size())); });
    ASSERT_EQ(WinDrvType(log_, "{Delete}"), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Text(log_).empty(); }));
    ASSERT_EQ(Save(), DM_SAVE_OK) << system_.Logs();
    EXPECT_TRUE(Notes().empty());
    // The form is a new note now: what is typed next makes a new part.
    ASSERT_EQ(WinDrvType(log_, "Again."), NO_ERROR);
    ASSERT_EQ(Save(), DM_SAVE_OK) << system_.Logs();
    EXPECT_EQ(Stored(), "Again.");
}

TEST_P(NoteForm, ReadOnlyOpeningRefusesTheSave)
{
    const OBJ part = Store("Fixed.");
    ASSERT_EQ(Open(&part, true, kqz::nt::kOpenReadOnly), DM_OPEN_OK);
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(log_, MLM_QUERYREADONLY, MPVOID, MPVOID)));
    EXPECT_FALSE(WinIsWindowVisible(entry_));
    EXPECT_EQ(Save(), DM_SAVE_FAILED);
    EXPECT_EQ(Stored(), "Fixed.");
    EXPECT_FALSE(UndoItem().first) << "nothing to undo in a read-only note";
}

// The Edit menu's commands on the keys a person typed: Undo takes back the
// last change, named in the menu, and a second Undo brings it back again.
TEST_P(NoteForm, UndoTakesBackTheLastChange)
{
    struct Case {
        const char *name, *keys;
        USHORT command;             // 0: the keys alone
        const char *after, *undone; // the text after the banner
        const char *label;
    };
    // On "abc def" typed after a new note's banner, the cursor at its end.
    const Case cases[] = {
        {"typing goes back whole", " ghi", 0, "abc def ghi", "", "~Undo typing"},
        {"a cut", "{Shift+Left}{Shift+Left}{Shift+Left}", NT_CMD_CUT, "abc ", "abc def", "~Undo cut"},
        {"a selection deleted", "{Shift+Left}{Shift+Left}", NT_CMD_DELETE, "abc d", "abc def", "~Undo clear"},
        {"Delete without a selection", "{Left}{Left}{Left}", NT_CMD_DELETE, "abc ef", "abc def", "~Undo clear"},
    };
    auto command = [&](USHORT id) { WinPostMsg(client_, WM_COMMAND, MPFROMSHORT(id), MPVOID); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(nullptr, true), DM_OPEN_OK);
        const std::string banner = Text(log_);
        EXPECT_FALSE(UndoItem().first) << "nothing to undo yet";
        ASSERT_EQ(WinDrvType(log_, "abc def"), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Text(log_) == banner + "abc def"; })) << Text(log_);
        ASSERT_EQ(WinDrvType(log_, c.keys), NO_ERROR);
        if (c.command)
            command(c.command);
        ASSERT_TRUE(WaitFor([&] { return Text(log_) == banner + c.after; })) << Text(log_);
        // The Edit menu as it opens, named for the step Undo would take back.
        const auto [enabled, label] = UndoItem();
        EXPECT_TRUE(enabled);
        EXPECT_EQ(label, c.label);
        command(NT_CMD_UNDO);
        EXPECT_TRUE(WaitFor([&] { return Text(log_) == banner + c.undone; })) << Text(log_);
        command(NT_CMD_UNDO);
        EXPECT_TRUE(WaitFor([&] { return Text(log_) == banner + c.after; })) << "undone again: " << Text(log_);
        // What Undo left is a change of the note's, which the save stores.
        ASSERT_EQ(Save(), DM_SAVE_OK) << system_.Logs();
        EXPECT_EQ(Stored(), kqz::nt::ToStored(banner + c.after));
        win_->Run([&] {
            WinSendMsg(client_, WM_DM_DELETEOBJECT, MPVOID, MPVOID);
            DA_FREE(WinSendMsg(client_, WM_DM_CLOSEOBJECT, MPVOID, MPVOID));
        });
        for (const auto &note : Notes()) {
            RCSTRUCT rc{};
            OBJ p = note.Obj;
            ZarUdiDeleteObject(h, &p, FM_DELETE_OPTION_0, nullptr, &rc);
        }
    }
}

// The Edit commands' keys are on the note's frame while it is the active
// child and gone when it is not; the frame's own Find key goes with them.
TEST_P(NoteForm, ActivationAddsAndRemovesTheEditKeys)
{
    auto commands = [&] {
        std::set<USHORT> out;
        win_->Run([&] {
            const HACCEL t = WinQueryAccelTable(0, frame_);
            const ULONG cb = WinCopyAccelTable(t, nullptr, 0);
            std::vector<char> buf(cb);
            auto *table = reinterpret_cast<ACCELTABLE *>(buf.data());
            if (cb && WinCopyAccelTable(t, table, cb))
                for (USHORT i = 0; i < table->cAccel; ++i)
                    out.insert(table->aaccel[i].cmd);
        });
        return out;
    };
    const std::set<USHORT> edit = {NT_CMD_UNDO, NT_CMD_COPY, NT_CMD_CUT, NT_CMD_PASTE, NT_CMD_DELETE, NT_CMD_FIND};
    ASSERT_EQ(Open(nullptr, true), DM_OPEN_OK);
    EXPECT_EQ(commands(), std::set<USHORT>{NT_CMD_FIND}) << "the frame's own table";
    WinPostMsg(frame_, WM_ACTIVATE, MPFROMLONG(TRUE), MPFROMHWND(frame_));
    EXPECT_TRUE(WaitFor([&] { return commands() == edit; }));
    WinPostMsg(frame_, WM_ACTIVATE, MPFROMLONG(FALSE), MPFROMHWND(frame_));
    EXPECT_TRUE(WaitFor([&] { return commands().empty(); }));
}

// The help library holds the note's panels, those its boxes name among them.
TEST_P(NoteForm, HelpPanelsAreInTheLibrary)
{
    const auto panels = kqz::clienttexts::HelpPanels();
    for (ULONG p : {51170u, 51171u, 51173u, 51337u, 10542u, 35705u, 35706u, 35708u, 35709u, 4320u, 20799u})
        EXPECT_EQ(panels.count(p), 1u) << "panel " << p;
}

// Find from the cursor, without regard to case unless asked, selects the match.
TEST_P(NoteForm, FindSelectsTheNextMatch)
{
    const OBJ part = Store("Invoice late. INVOICE paid. invoice filed.");
    ASSERT_EQ(Open(&part, false, kqz::nt::kOpenReadOnly), DM_OPEN_OK);
    win_->Run([&] { WinSendMsg(log_, MLM_SETSEL, MPFROMLONG(1), MPFROMLONG(1)); });
    // Edit > Find of the window's menu bar, which the window passes to its pane.
    WinPostMsg(client_, WM_COMMAND, MPFROMSHORT(NT_CMD_FIND), MPVOID);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, NT_DLG_FIND, nullptr, WDRV_VISIBLE_ONLY, 5000, &dlg), NO_ERROR);
    HWND field = 0, find = 0, match = 0;
    ASSERT_EQ(WinDrvControl(dlg, NT_ID_FINDTEXT, &field), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, DID_OK, &find), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, NT_ID_MATCHCASE, &match), NO_ERROR);
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(find, &info), NO_ERROR);
    EXPECT_FALSE(info.fEnabled) << "Find waits for a text";
    ASSERT_EQ(WinDrvType(field, "invoice"), NO_ERROR);
    auto selection = [&] {
        const LONG a = LONGFROMMR(WinSendMsg(log_, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), MPVOID));
        const LONG b = LONGFROMMR(WinSendMsg(log_, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), MPVOID));
        return std::make_pair(a, b);
    };
    ASSERT_TRUE(WaitFor([&] { return WinDrvClick(find, WDRV_CENTRE, WDRV_CENTRE, 0) == NO_ERROR; }));
    EXPECT_TRUE(WaitFor([&] { return selection() == std::make_pair(14, 21); })) << "INVOICE, case ignored";
    ASSERT_EQ(WinDrvClick(match, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvClick(find, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return selection() == std::make_pair(28, 35); })) << "only the small letters";
    ASSERT_EQ(WinDrvClick(find, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return Shown(kNotFoundMessage); })) << "nothing after the last one";
}

// In a library object window of its own, as the walk meets it: the
// administrator's document opened for update shows the note pane with a new
// banner; the window's Save stores the banner and the entry as the item's note.
TEST_P(NoteForm, InALibraryObjectWindowTheSaveStoresTheEntry)
{
    g_lowCreated = 0xFFFF;
    g_lowOpened = 0xFFFF;
    RCSTRUCT created{}, opened{};
    ULONG r = 1;
    win_->Run([&] { r = Qx3LibObjCreateWin(h, win_->Owner(), kAdmin, 0, 0, 0, 0, 0, kLowCreated, &created); });
    ASSERT_EQ(r, 0u);
    ASSERT_TRUE(WaitFor([&] { return g_lowCreated != 0xFFFF; }));
    ASSERT_EQ(g_lowCreated, 0u);
    const HWND low = static_cast<HWND>(created.ulParam1);
    LOWITEM item{LOWITEM_STRUCT, 0, LOW_OBJ_DOCUMENT, {}};
    std::memcpy(item.uid, item_.c_str(), item_.size());
    win_->Run([&] {
        r = Qx3LibObjOpenObject(h, win_->Owner(), low, &item, LOW_OPT_UPDATE, 0, LOW_DISPLAY_SHOWN, 0, 0, 0, 0,
                                kLowOpened, &opened);
    });
    ASSERT_EQ(r, 0u);
    ASSERT_TRUE(WaitFor([&] { return g_lowOpened != 0xFFFF; }));
    ASSERT_EQ(g_lowOpened, 0u) << system_.Logs();
    // The note pane of that window: the one whose owner is the window.
    HWND pane = 0;
    ASSERT_TRUE(WaitFor([&] {
        const HENUM e = WinBeginEnumWindows(low);
        for (HWND w; (w = WinGetNextWindow(e)) != 0;)
            if (const HWND c = WinWindowFromID(w, FID_CLIENT); c && c != client_) {
                char cls[16] = {};
                if (WinQueryClassName(c, sizeof cls, cls) > 0 && std::strcmp(cls, "NM_MAIN") == 0)
                    pane = c;
            }
        WinEndEnumWindows(e);
        return pane != 0 && WinIsWindowVisible(WinQueryWindow(pane, QW_PARENT));
    })) << "no note pane shown";
    const HWND log = WinWindowFromID(pane, NT_ID_LOG);
    ASSERT_TRUE(WaitFor([&] { return !Text(log).empty(); }));
    const std::string banner = Text(log);
    EXPECT_TRUE(std::regex_match(kqz::nt::ToStored(banner), kBanner)) << banner;
    ASSERT_EQ(WinDrvType(log, "Approved for payment."), NO_ERROR);
    const HWND frame = WinQueryWindow(low, QW_PARENT);
    ASSERT_EQ(WinDrvChooseMenu(frame, 15123), NO_ERROR); // File > Save
    EXPECT_TRUE(WaitFor([&] { return Notes().size() == 1; })) << system_.Logs();
    EXPECT_EQ(Stored(), kqz::nt::ToStored(banner) + "Approved for payment.");
    WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
    WaitFor([&] { return !WinIsWindow(0, low); }, 5000);
}

INSTANTIATE_TEST_SUITE_P(Kit, NoteForm, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
