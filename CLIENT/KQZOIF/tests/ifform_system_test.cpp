// The index form in a library object window on the kit's library, driven
// offscreen as a person would: the document's values on the form, a save
// whose required value is missing (listed, stored nothing), a save a second
// session reads, the sample save exit, folder keys filing into every
// matching folder and out of the old key's, a new key folder from the
// no-match dialog, and a save whose window for the new folder is refused.
#include "kqzofrmg.h"
#include "kqzoif.h"
#include "kqzolw.h"
#include "requester.h"

#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzfmlookup.h"
#include "kqzfmtrans.h"
#include "syslogon.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;

constexpr USHORT kLogonNumber = 25073;
// The window calls answer later by sending one of these numbers to the requester window. They lie
// above WM_USER because RequesterProc records nothing at or below it.
constexpr ULONG kCreated = WM_USER + 100, kOpened = WM_USER + 101, kClosed = WM_USER + 102;
constexpr USHORT kCmdSave = 15123;
constexpr USHORT kCmdFieldOrder = 15031;
constexpr ULONG kXrefFolders = FM_XREF_FOLDERS;
// Positions of the class settings' items (item 3300 + position) on the reserved class.
constexpr size_t kSettingsPositions = 20;
// These index the attributes that ClassSettings creates. Position 0 is filled there with the class
// number, so the tests hand over the other positions alone.
constexpr size_t kPosPriority = 7, kPosStartFlow = 8, kPosFlow = 9;
constexpr size_t kPosKeyFlag = 10, kPosKeyAttr = 11, kPosKeyClass = 12, kPosSaveProc = 13, kPosSaveModule = 14;

// Answers in the order they arrived, filled by RequesterProc and searched by IndexForm::Wait. It
// is shared by the whole file because the window procedure knows no fixture, so SetUp empties it
// lest an answer from an earlier test satisfy a wait.
std::deque<Got> received;

// Takes the return code from the first parameter and the caller's RCSTRUCT from the second. The
// record keeps that pointer and not a copy, so the structure must still exist when a test looks at
// it.
MRESULT RequesterProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg > WM_USER)
        received.push_back({msg, LONGFROMMP(mp1), static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2))});
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Gives each test a system of its own, a logged-on session and one library object window. A test
// acts through posted commands and typed keys, then reads the result from the window or through
// the library's calls. Derived fixtures override BeforeSettings to prepare the library before the
// client starts, and may use Attr, Class and the session there.
class IndexForm : public LoggedOnSystemTest {
protected:
    // The server options are set in the constructor so that they stand before SetUp of the base
    // class runs.
    IndexForm() : LoggedOnSystemTest("KQZOIMG")
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        // A screenshot run brings a display of its own.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("KQZBOXANSWERS", "", 1);
        LoggedOnSystemTest::SetUp();
        // A failed assertion or a skip in the base SetUp leaves that function alone, so it has to
        // be asked about here before anything relies on the session.
        if (IsSkipped() || HasFatalFailure())
            return;
        // No view pane: a module without its entry is a pane the user does not see.
        fs::copy_file(KQZ_STANDIN_MODULE, system_.root() + "/DLL/KQZOVW.so", fs::copy_options::overwrite_existing);
        // The names given to these two copies are the ones the class settings use: SaveExit names
        // KQZOUEUC and ExitMessages names IFTEXIT.
        fs::copy_file(KQZ_UEUC_MODULE, system_.root() + "/DLL/KQZOUEUC.so", fs::copy_options::overwrite_existing);
        fs::copy_file(KQZ_TEST_EXIT_MODULE, system_.root() + "/DLL/IFTEXIT.so", fs::copy_options::overwrite_existing);
        // The hook must run before Qx3InitAuCnf, because the client reads the class settings from
        // the library when it starts and would miss an item created later. An assertion that fails
        // inside the hook returns from the hook alone, which is why the failure is checked again
        // below.
        BeforeSettings();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        // Both are static, so the first test creates the anchor block and the message queue and
        // the later tests of the process go on using them.
        static HAB hab = WinInitialize(0);
        static HMQ hmq = WinCreateMsgQueue(hab, 0);
        (void)hmq;
        hab_ = hab;
        WinRegisterClass(hab_, "IfRequester", RequesterProc, 0, 0);
        // An object window is not shown; it exists to receive the answers of the window calls.
        me_ = WinCreateWindow(HWND_OBJECT, "IfRequester", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
        received.clear();
        low_ = Create();
        ASSERT_NE(low_, 0u);
    }
    // Takes things down in the reverse of their use: the windows go while the client configuration
    // and the session still serve them, then the requester, the configuration and the second
    // session, and last the system itself in the base class.
    void TearDown() override
    {
        setenv("KQZBOXANSWERS", "", 1);
        for (HWND w : windows_) {
            // The close is posted, so the window needs messages dispatched before it goes. 400
            // rounds of 5 ms give it about two seconds, after which the teardown goes on without
            // it.
            WinPostMsg(w, WM_CLOSE, MPVOID, MPVOID);
            for (int i = 0; i < 400 && WinIsWindow(0, w); ++i)
                Pump(5);
        }
        if (me_)
            WinDestroyWindow(me_);
        if (h)
            Qx3TermAuCnf(kAdmin);
        // StoredId opens this session on its first use, so there is none to log off after a test
        // that read no stored value.
        if (second_) {
            RCSTRUCT rc{};
            ZarUdiLogoff(second_, nullptr, &rc);
        }
        unsetenv("KQZ_DA_OPTS");
        LoggedOnSystemTest::TearDown();
    }
    // The class settings the library holds before the client reads them:
    // none unless a test says.
    virtual void BeforeSettings() {}

    // The reserved class of the class settings, with one item of values by position.
    void ClassSettings(const std::map<size_t, std::string> &values) { ClassSettings(Class(), values); }
    // Creates twenty attributes, a reserved class made of them and one document of that class that
    // carries the settings. With {{kPosKeyFlag, "1"}} the document gets two values: the class
    // number at position 0 and "1" at position 10. Positions not named get no value.
    void ClassSettings(USHORT cls, const std::map<size_t, std::string> &values)
    {
        std::vector<USHORT> ids;
        std::vector<CLASSATTRSTRUCT> attrs;
        for (size_t i = 0; i < kSettingsPositions; ++i) {
            ids.push_back(CreateAttr("Class setting " + std::to_string(i), FM_ATTR_VARCHAR, 1, 40));
            attrs.push_back(ClassAttr(ids.back()));
        }
        ASSERT_NE(DefineClass("*KQZ$INDX", attrs), 0);
        std::vector<std::string> texts;
        std::vector<ATTRLISTSTRUCT> list;
        // Room for all values and the class number is taken first. Without it a later push_back
        // could move the strings, and the c_str() pointers already handed to Value would no longer
        // point at them when the item is created.
        texts.reserve(values.size() + 1);
        texts.push_back(std::to_string(cls));
        list.push_back(Value(ids[0], texts.back().c_str()));
        for (const auto &[pos, text] : values) {
            texts.push_back(text);
            list.push_back(Value(ids[pos], texts.back().c_str()));
        }
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiCreateItem(h, FM_ITEMTYPE_DOCUMENT, Reserved("*KQZ$INDX"), static_cast<USHORT>(list.size()),
                                   list.data(), 0, nullptr, &rc),
                  0)
            << system_.Logs();
        // The call answers with memory in ulParam1 that the caller has to free, here without
        // having looked at it.
        Free(rc.ulParam1);
    }
    // Finds a class number by comparing names over the listed classes. It answers 0 both when the
    // list cannot be read and when no class has the name.
    USHORT Reserved(const char *name)
    {
        RCSTRUCT rc{};
        USHORT id = 0;
        if (ZarUdiListClasses(h, 0, nullptr, &rc) == 0) {
            const auto *list = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1);
            for (ULONG i = 0; i < rc.ulParam2; ++i)
                if (std::strcmp(list[i].szName, name) == 0)
                    id = list[i].usID;
            Free(rc.ulParam1);
        }
        return id;
    }

    // Dispatches messages until the one asked for is in the queue or the time is up. The windows
    // live on the test's own thread, so without such a wait they would not get to do their work.
    bool Wait(ULONG msg, Got *out, int ms = 15000) { return WaitReceived(hab_, received, msg, out, ms); }
    // Waits for a number that none of the answers here carries, so it spends its whole time
    // dispatching messages.
    void Pump(int ms) { Wait(0xFFFFFFFFu, nullptr, ms); }
    // Tries the condition, lets messages run for 20 ms and tries again. The condition is evaluated
    // once more for the answer, so it runs at least twice even when it holds at once; it must
    // therefore be repeatable, as the lambdas that refill a flag or a text are.
    template <typename F>
    bool Until(F done, int ms = 20000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < until)
            Pump(20);
        return done();
    }
    HWND Create()
    {
        // The structure is on the heap and kept to the end of the fixture because the answer comes
        // after the call has returned and carries a pointer to it. A local one would be gone if
        // the wait ran out and the answer came late.
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        RCSTRUCT *rc = rcs_.back().get();
        if (Qx3LibObjCreateWin(h, me_, kAdmin, 10, 10, 700, 500, 0, kCreated, rc) != 0)
            return 0;
        Got g{};
        // The handle in ulParam1 counts only after the answer has come with code 0. A refusal or a
        // wait that runs out gives 0, which SetUp asserts against.
        const HWND w = Wait(kCreated, &g) && g.code == 0 ? static_cast<HWND>(rc->ulParam1) : 0;
        if (w)
            windows_.push_back(w);
        return w;
    }
    // Opens a document in the fixture's window and answers the code of the open, or 0xFFFF when no
    // answer came in time. The defaults open it for update with no request flags.
    ULONG Open(const std::string &uid, USHORT options = LOW_OPT_UPDATE, ULONG requestFlags = 0)
    {
        rcs_.emplace_back(std::make_unique<RCSTRUCT>());
        // The identifier's bytes start as zeros, so copying the characters without their closing
        // zero still leaves the rest of the field zero.
        LOWITEM item{LOWITEM_STRUCT, 0, LOW_OBJ_DOCUMENT, {}};
        std::memcpy(item.uid, uid.c_str(), uid.size());
        EXPECT_EQ(
            Qx3LibObjOpenObject(h, me_, low_, &item, options, 0, 0, 0, 0, 0, requestFlags, kOpened, rcs_.back().get()),
            0u);
        Got g{};
        if (!Wait(kOpened, &g))
            return 0xFFFFu;
        // A successful open may be answered before the form has its contents. Waiting until field
        // 0 shows text lets the tests read and type into fields directly after Open. The result of
        // this wait is not reported, so a form that stays empty shows up in the test's own checks.
        if (g.code == 0)
            Until([&] { return Form() != 0 && FieldText(0) != ""; });
        return g.code;
    }
    // The window's close, asked again while it answers busy: the library
    // holds a saved value a moment before the form has taken the save's
    // answer, and a window that stays busy fails the wait.
    ULONG Close()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // A fresh structure for each try, since every answer refers to the one its own request
            // was made with.
            rcs_.emplace_back(std::make_unique<RCSTRUCT>());
            EXPECT_EQ(Qx3LibObjCloseObject(h, me_, low_, nullptr, kClosed, rcs_.back().get()), 0u);
            Got g{};
            // Any code but busy ends the loop, 0xFFFF for a missing answer included. A window that
            // is still busy after twenty seconds gives LOW_RC_BUSY, so the tests' comparison with
            // 0 fails.
            const ULONG code = Wait(kClosed, &g) ? g.code : 0xFFFFu;
            if (code != LOW_RC_BUSY || std::chrono::steady_clock::now() >= until)
                return code;
            Pump(50);
        }
    }
    // Looks the pane up by its window class below the document window. The handle stays 0 when
    // there is none, and Form and Field pass that 0 on.
    HWND Pane()
    {
        HWND p = 0;
        WinDrvFindWindow(low_, IF_CLASS_PANE, WDRV_ANY_ID, nullptr, 0, 0, &p);
        return p;
    }
    // Asks the pane anew each time rather than keeping the handle, because a new field order or
    // another class makes the pane build the form again and the old handle would name a window
    // that is gone.
    HWND Form()
    {
        const HWND p = Pane();
        return p ? static_cast<HWND>(LONGFROMMR(WinSendMsg(p, WM_DM_QUERYFORMWINDOW, MPVOID, MPVOID))) : 0;
    }
    // Answers 0 when there is no form or no control at that position. Field 0 is the class and the
    // values start at 1, which lets a test count a form's fields by asking for the first position
    // past the end.
    HWND Field(int i)
    {
        HWND f = 0;
        if (const HWND form = Form())
            WinDrvControl(form, FM_ID_FIELD0 + static_cast<ULONG>(i), &f);
        return f;
    }
    // An empty text stands both for an empty field and for one that does not exist; a test that
    // needs the difference asks Field.
    std::string FieldText(int i)
    {
        WDRVINFO info{};
        const HWND f = Field(i);
        return f && WinDrvQueryWindow(f, &info) == NO_ERROR ? info.szText : "";
    }
    // The field position of the kit's attribute (fields follow the view's order).
    static int FieldOf(size_t attribute) { return static_cast<int>(attribute) + 1; }
    // Selects what is in the field, deletes it, types the new text and leaves by Tab, since a
    // value is finished when the input moves on. An empty text therefore clears the field. The
    // position comes from FieldOf: attribute 0 is typed into field 1.
    void Type(size_t attribute, const std::string &text)
    {
        ASSERT_EQ(WinDrvType(Field(FieldOf(attribute)), ("{Home}{Shift+End}{Delete}" + text + "{Tab}").c_str()),
                  NO_ERROR);
        Pump(100);
    }
    // Posts the menu's command and returns at once. Nothing has been saved by then, so a caller
    // has to wait for the effect it expects with Until, or give it time with Pump before it checks
    // that nothing happened.
    void Save() { WinPostMsg(low_, WM_COMMAND, MPFROMSHORT(kCmdSave), MPFROM2SHORT(CMDSRC_MENU, FALSE)); }
    // The error window's list, and whether it shows.
    std::string Errors(bool *shown = nullptr)
    {
        HWND list = 0;
        // Without an error window the flag is left as it was, so a caller sets it to false
        // beforehand. An existing window may be hidden, which is why the text and the visibility
        // are reported apart.
        if (WinDrvFindWindow(0, nullptr, IF_ID_ERRLIST, nullptr, 0, 0, &list) != NO_ERROR)
            return "(none)";
        WDRVINFO info{};
        WinDrvQueryWindow(list, &info);
        if (shown)
            *shown = info.fVisible;
        return info.szText;
    }
    // One value of an item as a second session reads it ("(none)" without one).
    std::string Stored(const std::string &item, size_t attribute) { return StoredId(item, Attr(attribute)); }
    // Reads through a session of its own, so the answer is what the library holds and not what the
    // first session's window shows. The session is opened on first use and kept for the later
    // reads. "(not opened)" and "(none)" tell a failed open from a missing value.
    std::string StoredId(const std::string &item, USHORT attr)
    {
        if (!second_) {
            RCSTRUCT rc{};
            EXPECT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr,
                                  0, nullptr, &rc),
                      0);
            second_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
            RCSTRUCT f{};
            // The logon may answer with a second block of memory, which belongs to the caller as
            // well.
            if (second_ && rc.ulParam2)
                ZarUdiFree(second_, reinterpret_cast<void *>(rc.ulParam2), &f);
        }
        RCSTRUCT orc{};
        if (ZarUdiOpenItemAttr(second_, item.c_str(), 0, 0, nullptr, &orc) != 0)
            return "(not opened)";
        auto *open = reinterpret_cast<ITEM *>(orc.ulParam1);
        RCSTRUCT vrc{};
        std::string out = "(none)";
        if (ZarUdiReadAttr(second_, open, attr, nullptr, &vrc) == 0 && vrc.ulParam1) {
            // The value is copied before its memory is freed. Trailing blanks are cut, so a value
            // of blanks alone reads as an empty text and not as "(none)".
            out = reinterpret_cast<const char *>(vrc.ulParam1);
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            RCSTRUCT f{};
            ZarUdiFree(second_, reinterpret_cast<void *>(vrc.ulParam1), &f);
        }
        RCSTRUCT crc{};
        // The item is closed whether or not the value was found; otherwise each poll of a waiting
        // test would leave one more open in this session.
        ZarUdiCloseAttr(second_, open, 1, nullptr, &crc);
        return out;
    }
    // Lists the folders that hold an item. The answer is a run of slots of FM_ITEMID_SIZE bytes,
    // their number in ulParam2, so folder i starts at i times that size. The list is sorted so
    // that tests can compare it without depending on the library's order.
    std::vector<std::string> Holders(const std::string &item)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiGetItemXREF(h, const_cast<char *>(item.c_str()), kXrefFolders, nullptr, &rc), 0);
        std::vector<std::string> out;
        const auto *slots = reinterpret_cast<const char *>(rc.ulParam1);
        for (uintptr_t i = 0; slots && i < rc.ulParam2; ++i)
            out.emplace_back(slots + i * FM_ITEMID_SIZE);
        if (slots)
            Free(rc.ulParam1);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Creates an item of the kit's class from values named by position, turning each position into
    // its attribute number and leaving the rest to ItemOf.
    std::string Item(USHORT type, std::vector<std::pair<size_t, const char *>> values)
    {
        std::vector<std::pair<USHORT, const char *>> byId;
        for (const auto &[a, v] : values)
            byId.emplace_back(Attr(a), v);
        return ItemOf(type, Class(), byId);
    }
    // Creates an item of any class from values named by attribute number, as Invoices needs for
    // classes of its own. A failed creation is recorded but does not stop the test.
    std::string ItemOf(USHORT type, USHORT cls, const std::vector<std::pair<USHORT, const char *>> &values)
    {
        std::vector<ATTRLISTSTRUCT> list;
        for (const auto &[a, v] : values)
            list.push_back(Value(a, v));
        const Created c = CreateItem(type, cls, list);
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    }
    USHORT ClassOf(const std::string &item)
    {
        RCSTRUCT rc{};
        if (ZarUdiGetItemInfo(h, item.c_str(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return 0;
        // The class is copied out before the block that holds it is freed. 0 stands for an item
        // whose information could not be read.
        const USHORT c = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usIndexClass;
        Free(rc.ulParam1);
        return c;
    }
    // Files an item through the library directly, past the form, to set up the state a test starts
    // from.
    void AddTo(const std::string &folder, const std::string &item)
    {
        RCSTRUCT rc{};
        ASSERT_EQ(
            ZarUdiAddFolderItem(h, const_cast<char *>(folder.c_str()), const_cast<char *>(item.c_str()), nullptr, &rc),
            0);
    }
    // Writes a picture of the window when the screenshot run asks for it.
    void Shot(HWND w, const char *name)
    {
        if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
            WinDrvGrab(w, (std::string(dir) + "/" + name).c_str());
    }

    HAB hab_ = 0;
    HWND me_ = 0, low_ = 0;
    SIMSESSION *second_ = nullptr;
    // The windows TearDown closes, the fixture's own among them. A window the client opened by
    // itself has to be added by the test that finds it.
    std::vector<HWND> windows_;
    // Kept until the fixture is destroyed, which is after TearDown has closed the windows that may
    // still answer into them.
    std::vector<std::unique_ptr<RCSTRUCT>> rcs_;
};

TEST_P(IndexForm, ShowsTheValuesAndStoresWhatIsTyped)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1001"}, {kCode, "C17"}, {kPages, "3"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    EXPECT_EQ(FieldText(FieldOf(kTitle)), "Invoice 1001");
    EXPECT_EQ(FieldText(FieldOf(kCode)), "C17");
    EXPECT_EQ(FieldText(FieldOf(kPages)), "3");
    EXPECT_NE(FieldText(0).find(kClassName), std::string::npos) << "field 0 names the class: " << FieldText(0);
    WDRVINFO frame{};
    // The title belongs to the frame around the form, so the form's parent is asked and not the
    // form.
    ASSERT_EQ(WinDrvQueryWindow(WinQueryWindow(Form(), QW_PARENT), &frame), NO_ERROR);
    EXPECT_EQ(std::string(frame.szText), std::string("Index Form - ") + kClassName);
    Shot(WinQueryWindow(low_, QW_PARENT), "client-index-form.png");
    Type(kCode, "C99");
    Type(kPages, "4");
    Save();
    // The wait is for the code alone; the pages and the title are then read once. The title was
    // not typed into and must come through the save unchanged.
    EXPECT_TRUE(Until([&] { return Stored(doc, kCode) == "C99"; })) << Stored(doc, kCode);
    EXPECT_EQ(Stored(doc, kPages), "4");
    EXPECT_EQ(Stored(doc, kTitle), "Invoice 1001");
    EXPECT_EQ(Close(), 0u) << "a finished save leaves the window free to close";
}

TEST_P(IndexForm, AnEmptyRequiredValueIsListedAndNothingIsStored)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1002"}, {kCode, "C17"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // A good change goes in before the bad one. That the code is still C17 later shows that the
    // whole save was held back, not just the empty title.
    Type(kCode, "C18");
    Type(kTitle, "");
    Save();
    bool shown = false;
    // The text is searched first, and that same call fills the flag tested after it. Both are
    // needed, as the window can exist without being visible.
    EXPECT_TRUE(Until([&] { return Errors(&shown).find("A value is required.") != std::string::npos && shown; }))
        << Errors();
    EXPECT_EQ(Errors(), "Title: A value is required.\n") << "one line of the field's label and the problem";
    // The error window is a window of the document's own: the document window's picture holds it over the form.
    Shot(WinQueryWindow(low_, QW_PARENT), "client-index-errors.png");
    // There is no event to wait for when nothing should be stored, so a wrong save gets 300 ms to
    // show itself before the library is read.
    Pump(300);
    EXPECT_EQ(Stored(doc, kTitle), "Invoice 1002");
    EXPECT_EQ(Stored(doc, kCode), "C17") << "no value is stored while one is rejected";
    // Filled in, the save goes through and the list is emptied.
    Type(kTitle, "Invoice 1002 B");
    Save();
    EXPECT_TRUE(Until([&] { return Stored(doc, kTitle) == "Invoice 1002 B"; })) << Stored(doc, kTitle);
    EXPECT_EQ(Stored(doc, kCode), "C18");
    // The window is still there after the good save but hidden, so the flag is read and not the
    // absence of the window.
    Errors(&shown);
    EXPECT_FALSE(shown);
}

TEST_P(IndexForm, ValuesOfNumbersAndDatesLoseTrailingBlanks)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1003"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // The blanks are typed as part of the value. The pages are a number, so the blanks have to go
    // before the value is checked, or the check would object to them.
    Type(kPages, "4   ");
    Save();
    EXPECT_TRUE(Until([&] { return Stored(doc, kPages) == "4"; })) << Stored(doc, kPages);
    Errors();
    EXPECT_EQ(Errors(), "") << "no audit complaint about the blanks";
}

// Answers the time stamp of the item's last change from a snapshot. Two equal stamps mean that
// nothing was written in between, and "(no snapshot)" stands for a failed call.
std::string Modified(SIMSESSION *h, const std::string &item)
{
    RCSTRUCT rc{};
    if (ZarUdiGetItemSnapshot(h, const_cast<char *>(item.c_str()), 1, nullptr, &rc) != 0 || !rc.ulParam1)
        return "(no snapshot)";
    const std::string out = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1)->tsModify;
    RCSTRUCT f{};
    ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &f);
    return out;
}

TEST_P(IndexForm, ASaveWithNothingChangedWritesNothing)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1005"}, {kCode, "C1"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // Taken after the open, so that anything opening the item may write is not counted against the
    // save.
    const std::string before = Modified(h, doc);
    Save();
    // Success here is that nothing happens, so there is no condition to wait for and the save
    // simply gets a second and a half.
    Pump(1500);
    EXPECT_EQ(Modified(h, doc), before);
    EXPECT_EQ(Close(), 0u) << "the save was answered";
}

TEST_P(IndexForm, AnItemOpenedForDisplayCannotBeChangedOnTheForm)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1006"}, {kCode, "C1"}});
    ASSERT_EQ(Open(doc, LOW_OPT_DISPLAY), 0u) << system_.Logs();
    ASSERT_EQ(FieldText(FieldOf(kCode)), "C1");
    // Typed directly and not through Type, which asserts that the typing succeeded. Here the
    // outcome of the keys does not matter, only that the field's text is as before.
    WinDrvType(Field(FieldOf(kCode)), "{End}XYZ{Tab}");
    Pump(200);
    EXPECT_EQ(FieldText(FieldOf(kCode)), "C1") << "a read-only field takes no typing";
    WinDrvType(Field(0), "{Home}{Shift+End}{Delete}x{Tab}");
    Pump(200);
    EXPECT_NE(FieldText(0).find(kClassName), std::string::npos) << "nor does the class";
    EXPECT_EQ(Close(), 0u);
}

TEST_P(IndexForm, TheWindowsRequestFlagsLimitWhatTheFormLetsChange)
{
    struct Case {
        ULONG flags;
        bool valuesChange, classChanges;
    };
    // With 0x40 neither the values nor the class may change, with 0x20 the values alone, and with
    // 0 both. The window is the same for all three cases, so each round ends with a close that has
    // to succeed before the next document is opened.
    const Case cases[] = {{0x40, false, false}, {0x20, true, false}, {0, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1007"}, {kCode, "C1"}});
        ASSERT_EQ(Open(doc, LOW_OPT_UPDATE, c.flags), 0u) << system_.Logs();
        WDRVINFO cls{};
        ASSERT_EQ(WinDrvQueryWindow(Field(0), &cls), NO_ERROR);
        // The field's window class tells the two forms of field 0 apart: it is "#2" with flags 0
        // and something else in the other two cases.
        EXPECT_EQ(std::string(cls.szClass) == "#2", c.classChanges) << "a list of classes only where one may be chosen";
        WinDrvType(Field(FieldOf(kCode)), "{Home}{Shift+End}{Delete}C2{Tab}");
        Pump(200);
        EXPECT_EQ(FieldText(FieldOf(kCode)) == "C2", c.valuesChange);
        if (c.valuesChange) {
            Save();
            EXPECT_TRUE(Until([&] { return Stored(doc, kCode) == "C2"; })) << Stored(doc, kCode);
        }
        EXPECT_EQ(Close(), 0u);
    }
}

TEST_P(IndexForm, TheWindowsQuestionsAreAnsweredFromTheForm)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 1004"}, {kCode, "C1"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    const HWND pane = Pane();
    ASSERT_NE(pane, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(pane, WM_IFM_QUERYCLASS, MPVOID, MPVOID)), Class());
    EXPECT_EQ(LONGFROMMR(WinSendMsg(pane, WM_IFM_QUERYVIEW, MPVOID, MPVOID)), system_.indexClass().view);
    // The pane answers with a block the caller must free, so the code is copied first. An answer
    // of null gives -1.
    auto closeAnswer = [&] {
        auto *r = static_cast<MSG_RETURN *>(WinSendMsg(pane, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID));
        const LONG code = r ? r->lRc : -1;
        XPlixFree(r, nullptr, __FILE__, __LINE__);
        return code;
    };
    EXPECT_EQ(closeAnswer(), DM_CLOSE_MAY) << "nothing changed";
    const std::string shownClass = FieldText(0);
    // Types the name that is already there. The field is touched but the class stays the same, so
    // the close must still be allowed.
    ASSERT_EQ(WinDrvType(Field(0), ("{Home}{Shift+End}{Delete}" + shownClass + "{Tab}").c_str()), NO_ERROR);
    Pump(200);
    EXPECT_EQ(FieldText(0), shownClass);
    EXPECT_EQ(closeAnswer(), DM_CLOSE_MAY) << "the class field alone asks no question";
    // The record the work-flow windows ask for holds copies of the values.
    UXITEMSTRUCT *record = nullptr;
    // The pane writes the record's address into the pointer handed over and answers 1. The record
    // then belongs to the caller, who frees it at the end of the test.
    ASSERT_EQ(LONGFROMMR(WinSendMsg(pane, WM_DM_QUERYUSEREXIT, MPFROMP(&record), MPVOID)), 1);
    ASSERT_NE(record, nullptr);
    // Both sides are cut to the sixteen characters of the identifier, so what follows them in the
    // field plays no part.
    EXPECT_EQ(std::string(record->achItemID, 16), doc.substr(0, 16));
    EXPECT_EQ(record->usIndexClass, Class());
    EXPECT_EQ(record->usVersion, UX_VERSION);
    ASSERT_EQ(record->usCount, kClassAttributeCount);
    // The change comes after the record was taken. It must make the form unsaved and yet leave the
    // record's code at C1, which it would not if the record pointed into the form.
    Type(kCode, "C2");
    EXPECT_EQ(closeAnswer(), DM_CLOSE_UNSAVED) << "a changed value";
    const UXATTRENTRY *code = nullptr;
    for (USHORT i = 0; i < record->usCount; ++i)
        if (record->pEntries[i].usAttrId == Attr(kCode))
            code = &record->pEntries[i];
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->pszValue, nullptr);
    EXPECT_STREQ(code->pszValue, "C1") << "a copy, not the form's own value";
    XPlixFree(record, nullptr, __FILE__, __LINE__);
}

// Parameterised tests run only through such a line, so each derived fixture has its own; without
// it that fixture's tests would not run. The one parameter picks the SQLite backend.
INSTANTIATE_TEST_SUITE_P(Kit, IndexForm, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The kit's class saves through the sample exit that upper-cases values.
class SaveExit : public IndexForm {
protected:
    // The settings name the procedure and its module without path or ending; SetUp has put the
    // module into the system's DLL directory before this runs.
    void BeforeSettings() override { ClassSettings({{kPosSaveProc, "SaveToUpper"}, {kPosSaveModule, "KQZOUEUC"}}); }
};

TEST_P(SaveExit, TheSampleSaveExitStoresTheValuesUpperCased)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 2001"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // Both values are typed in lower case. The stored "PAID IN FULL" and "C-17" can only come from
    // the exit, and the hyphen shows that other characters pass unchanged.
    Type(kTitle, "paid in full");
    Type(kCode, "c-17");
    Save();
    EXPECT_TRUE(Until([&] { return Stored(doc, kTitle) == "PAID IN FULL"; })) << Stored(doc, kTitle) << system_.Logs();
    EXPECT_EQ(Stored(doc, kCode), "C-17");
}

INSTANTIATE_TEST_SUITE_P(Kit, SaveExit, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);
// The kit's class saves through an exit that answers two messages.
class ExitMessages : public IndexForm {
protected:
    // TwoMessages is the exit in ifexit.cpp. It answers one message for the second entry it is
    // given, which is the code in this class, and one for attribute 65000, which no form here has.
    void BeforeSettings() override { ClassSettings({{kPosSaveProc, "TwoMessages"}, {kPosSaveModule, "IFTEXIT"}}); }
};

TEST_P(ExitMessages, EachMessageIsALineAndTheSaveStoresNothing)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 2002"}, {kCode, "C1"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    Type(kCode, "C2");
    Save();
    bool shown = false;
    // The condition waits for the window to show; the text is compared afterwards as a whole, so
    // that a wrong line is printed rather than waited for.
    EXPECT_TRUE(Until([&] {
        Errors(&shown);
        return shown;
    })) << Errors();
    // The first message's attribute has a field, so its label goes in front: "Code: " and then
    // "Code is wrong". The second has none and is listed as it came.
    EXPECT_EQ(Errors(), "Code: Code is wrong\nAsk the office\n")
        << "a message about a field on the form names it; another stands alone";
    Pump(300);
    // The exit changed no value itself, so the old code here means that its messages stopped the
    // save.
    EXPECT_EQ(Stored(doc, kCode), "C1");
    WDRVBOX boxes[16];
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryBoxes(boxes, 16, &n), NO_ERROR);
    for (ULONG i = 0; i < n; ++i)
        EXPECT_NE(boxes[i].ulMessage, 6591u) << "the error window is the answer, no box";
}

INSTANTIATE_TEST_SUITE_P(Kit, ExitMessages, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);
// The field dialog of the contents pane's module, stood in by the tests' module.
class FieldOrder : public IndexForm {
protected:
    void BeforeSettings() override
    {
        fs::copy_file(KQZ_TEST_EXIT_MODULE, system_.root() + "/DLL/KQZOTC.so", fs::copy_options::overwrite_existing);
    }
};

TEST_P(FieldOrder, WithoutASavedOrderTheDialogStartsFromTheClassOrder)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 5001"}, {kCode, "C5"}, {kPages, "4"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // The title has to be in field 1 before the command, or the change of that field would prove
    // nothing.
    ASSERT_EQ(FieldText(1), "Invoice 5001");
    WinPostMsg(low_, WM_COMMAND, MPFROMSHORT(kCmdFieldOrder), MPFROM2SHORT(CMDSRC_MENU, FALSE));
    EXPECT_TRUE(Until([&] { return FieldText(1) == "4"; })) << "the form is built again in the new order";
    // RTLD_NOLOAD gives a handle only when the module is already in the process. A handle thus
    // proves that the window loaded it, and FieldOrderGiven reads the very buffer the dialog call
    // wrote.
    void *module = dlopen((system_.root() + "/DLL/KQZOTC.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << "the window loaded the dialog's module";
    auto given = reinterpret_cast<const char *(*)()>(dlsym(module, "FieldOrderGiven"));
    ASSERT_NE(given, nullptr);
    // The expected text is the attribute numbers in the class's order with commas between them,
    // none before the first or after the last.
    std::string classOrder;
    for (size_t i = 0; i < kClassAttributeCount; ++i)
        classOrder += (i ? "," : "") + std::to_string(Attr(i));
    EXPECT_EQ(std::string(given()), classOrder);
    // Reversed, attribute i of n moves from field i + 1 to field n - i: the title, attribute 0,
    // goes to field n and the code, attribute 1, to field n - 1.
    EXPECT_EQ(FieldText(static_cast<int>(kClassAttributeCount)), "Invoice 5001") << "the title is last now";
    EXPECT_EQ(FieldText(static_cast<int>(kClassAttributeCount) - 1), "C5");
    // Gives back the reference that dlopen took; the window's own stays.
    dlclose(module);
}

INSTANTIATE_TEST_SUITE_P(Kit, FieldOrder, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The kit's class files its items by their code into folders of its own class.
class FolderKey : public IndexForm {
protected:
    void BeforeSettings() override
    {
        // Turns filing by key on, with the code as the key and the kit's class as the class of the
        // folders. Items and folders therefore share all attributes, so any value an item has
        // could be carried over to a folder.
        ClassSettings(
            {{kPosKeyFlag, "1"}, {kPosKeyAttr, std::to_string(Attr(kCode))}, {kPosKeyClass, std::to_string(Class())}});
    }
};

TEST_P(FolderKey, EveryMatchingFolderGetsTheItemAndOnlyTheValuesItLacks)
{
    // Two folders have the key K1, one without a filing time and one with its own, to show both
    // sides of the copying. The third has the old key, and the fourth a key that begins with K1
    // and goes on with a quote and a condition word, which a search for K1 must not find.
    const std::string a = Item(FM_ITEMTYPE_FOLDER, {{kTitle, "Customer K1 A"}, {kCode, "K1"}});
    const std::string b = Item(FM_ITEMTYPE_FOLDER, {{kTitle, "Customer K1 B"}, {kCode, "K1"}, {kFiledAt, "09.00.00"}});
    const std::string old = Item(FM_ITEMTYPE_FOLDER, {{kTitle, "Customer K0"}, {kCode, "K0"}});
    const std::string quoted = Item(FM_ITEMTYPE_FOLDER, {{kTitle, "Quoted"}, {kCode, "K1\" OR"}});
    const std::string doc =
        Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 3001"}, {kCode, "K0"}, {kFiledAt, "10.30.00"}});
    // The document starts in the old key's folder, so the save has something to take it out of.
    AddTo(old, doc);
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    Type(kCode, "K1");
    Save();
    std::vector<std::string> want = {a, b};
    // Holders answers in sorted order, and the identifiers are not known beforehand, so the
    // expected list is sorted the same way.
    std::sort(want.begin(), want.end());
    // The lists are equal only when the document is in both new folders and out of the old one, so
    // one condition waits for all the steps.
    EXPECT_TRUE(Until([&] { return Holders(doc) == want; })) << "in both K1 folders, out of K0's";
    EXPECT_EQ(Stored(a, kFiledAt), "10.30.00") << "a value the folder lacked";
    EXPECT_EQ(Stored(b, kFiledAt), "09.00.00") << "a value the folder had is kept";
    EXPECT_EQ(Stored(a, kTitle), "Customer K1 A");
    // The document has no filing date, so the folder that lacks one must be left without a value
    // and not be given an empty one.
    EXPECT_EQ(Stored(a, kFiledOn), "(none)") << "an empty date is never copied";
    EXPECT_TRUE(Holders(quoted).empty() ||
                std::find(Holders(quoted).begin(), Holders(quoted).end(), doc) == Holders(quoted).end());
    // Emptied, the key files the item nowhere and takes it out of the old key's folders.
    Type(kCode, "");
    Save();
    EXPECT_TRUE(Until([&] { return Holders(doc).empty(); })) << Holders(doc).size();
}

TEST_P(FolderKey, AKeyWithoutAFolderOffersANewOneFilledFromTheItem)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 3002"}, {kCode, "K5"}, {kPages, "4"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // The answers are prepared before the save, because the dialog comes up while the save runs
    // and the test has no chance to press a button then.
    setenv("KQZBOXANSWERS", "10000=10002", 1);
    // Only a screenshot run arms the grab: the picture is written beside its
    // file and renamed over it.
    if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
        WinDrvGrabWhenShown(IF_DLG_NOMATCH, (std::string(dir) + "/client-new-key-folder.png").c_str());
    // The quote takes the key through the search criterion, where it is doubled to "K""9", and
    // into the new folder, where it must be single again.
    Type(kCode, "K\"9");
    Save();
    EXPECT_TRUE(Until([&] { return Holders(doc).size() == 1; })) << system_.Logs();
    // Read again after the wait, so the assertion on its size protects the uses of the first
    // element below.
    const std::vector<std::string> in = Holders(doc);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(Stored(in[0], kCode), "K\"9") << "the new folder's key is the item's, quote and all";
    EXPECT_EQ(Stored(in[0], kPages), "4") << "shared values come from the item";
    EXPECT_EQ(Stored(in[0], kTitle), "Invoice 3002");
    EXPECT_EQ(Close(), 0u);
}

TEST_P(FolderKey, ANewFolderShownInANewWindowAnswersTheSaveOnceItIsOpen)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 3004"}, {kCode, "K8"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // Lists the visible document windows by walking the desktop's windows and looking at the class
    // of each one's client. It answers the client handles, the same kind that Create puts into
    // windows_, so the two lists can be compared.
    auto shownWindows = [&] {
        std::vector<HWND> out;
        const HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        for (HWND w = WinGetNextWindow(e); w; w = WinGetNextWindow(e)) {
            const HWND client = WinWindowFromID(w, FID_CLIENT);
            char cls[32] = {};
            if (client && WinIsWindowVisible(w) && WinQueryClassName(client, sizeof cls, cls) &&
                std::strcmp(cls, "PLIX_LOW") == 0)
                out.push_back(client);
        }
        WinEndEnumWindows(e);
        return out;
    };
    // Counted before the save, because the document's own window is already among them; one more
    // than this is the folder's.
    const size_t before = shownWindows().size();
    setenv("KQZBOXANSWERS", "10000=10003 16600=16601", 1);
    Type(kCode, "K9");
    Save();
    EXPECT_TRUE(Until([&] { return Holders(doc).size() == 1; })) << system_.Logs();
    EXPECT_TRUE(Until([&] { return shownWindows().size() == before + 1; })) << "a window shows the new folder";
    HWND folder = 0;
    // The client opened the new window by itself, so it is told apart by not being in windows_.
    for (HWND w : shownWindows())
        if (std::find(windows_.begin(), windows_.end(), w) == windows_.end())
            folder = w;
    ASSERT_NE(folder, 0u);
    // Added so that TearDown closes this window too, before the session it uses ends.
    windows_.push_back(folder);
    // The window is visible before its object is there, so its type is asked for until it answers
    // a folder.
    EXPECT_TRUE(
        Until([&] { return LONGFROMMR(WinSendMsg(folder, WM_DM_QUERYTYPE, MPVOID, MPVOID)) == LOW_OBJ_FOLDER; }));
    // The save was answered once the folder was open: the document's window closes.
    EXPECT_EQ(Close(), 0u);
}

TEST_P(FolderKey, ARefusedWindowForTheNewFolderStillAnswersTheSave)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Invoice 3003"}, {kCode, "K6"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // Every window the process may have exists: the next is refused at once.
    for (int i = 0; i < static_cast<int>(LOW_MAX_WINDOWS) + 2; ++i) {
        // A local structure serves here because the answer is waited for in the same round. The
        // loop ends at the first refusal, and its bound of two more than the limit keeps it from
        // running on if none comes.
        RCSTRUCT rc{};
        if (Qx3LibObjCreateWin(h, me_, kAdmin, 10, 10, 100, 100, 0, kCreated, &rc) != 0)
            break;
        Got g{};
        if (Wait(kCreated, &g) && g.code == 0)
            windows_.push_back(static_cast<HWND>(rc.ulParam1));
    }
    RCSTRUCT probe{};
    // Shows that the limit is really reached, so the save below does meet a refused window. The
    // refusal is the call's own return code and needs no wait.
    ASSERT_EQ(Qx3LibObjCreateWin(h, me_, kAdmin, 10, 10, 100, 100, 0, kCreated, &probe), LOW_RC_TOO_MANY);
    setenv("KQZBOXANSWERS", "10000=10003 16600=16601", 1);
    Type(kCode, "K7");
    Save();
    // The folder is made and the document filed even though no window can show it; the refusal
    // touches the display alone.
    EXPECT_TRUE(Until([&] { return Holders(doc).size() == 1; })) << "the folder is made and filed";
    // The save was answered: the window closes rather than waiting for it.
    EXPECT_EQ(Close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kit, FolderKey, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// Items indexed from a work basket that removes them after indexing.
class FromBasket : public IndexForm {
protected:
    void BeforeSettings() override
    {
        // Creates a work basket whose items are removed once they are indexed, and keeps its
        // identifier in basket_ for the checks.
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::strcpy(wb.szWorkBasketName, "Indexing");
        std::strcpy(wb.chAccessListName, "All Privileges");
        wb.usWBLoadLimit = 0xFFFF;
        wb.bRemoveAfterIndex = 1;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreateWorkBasket(h, &wb, nullptr, &rc), 0) << system_.Logs();
        ASSERT_NE(rc.ulParam1, 0u);
        // Copied before the memory is freed, as the identifier is needed for the whole test.
        basket_ = reinterpret_cast<const char *>(rc.ulParam1);
        Free(rc.ulParam1);
        // A session sees a work basket from its next logon on.
        Logoff();
        // SetUp hands the session to Qx3InitAuCnf after this hook, so the client starts with the
        // new logon.
        Logon("KQZOIMG");
    }
    // Creates a document and puts it into the basket; the caller picks the title, so the cases can
    // be told apart.
    std::string InBasket(const std::string &title)
    {
        const std::string item = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, title.c_str()}});
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3AddWorkBasketItem(h, basket_.data(), const_cast<char *>(item.c_str()), 5, 0, nullptr, &rc), 0)
            << system_.Logs();
        return item;
    }
    // The work basket the item lies in, empty when none.
    std::string BasketOf(const std::string &item)
    {
        // An item in no basket has no work-flow part in its snapshot and gives an empty text. A
        // failed snapshot gives the same, so the test first asserts that the item is in the basket
        // and only then reads an empty answer as having left.
        RCSTRUCT rc{};
        if (ZarUdiGetItemSnapshot(h, const_cast<char *>(item.c_str()), 4, nullptr, &rc) != 0 || !rc.ulParam1)
            return {};
        const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        std::string out;
        if (snap->pWmSnapshot)
            out = snap->pWmSnapshot->szWorkBasketID;
        Free(rc.ulParam1);
        return out;
    }
    std::string basket_;
};

TEST_P(FromBasket, AnIndexedItemLeavesItsBasketUnlessOnlyUnindexedOnesShould)
{
    struct Case {
        const char *options; // KQZ_DA_OPTS, null for none
        bool leaves;
    };
    // The second case also shows that the option is found behind another word and in mixed case.
    // With it set, an item that did get indexed stays where it is.
    const Case cases[] = {{nullptr, true}, {"other,RemoveOnNoIndex", false}};
    for (const Case &c : cases) {
        // Each case sets or removes the variable itself, so neither the case before nor the
        // surroundings of the run decide the outcome.
        if (c.options)
            setenv("KQZ_DA_OPTS", c.options, 1);
        else
            unsetenv("KQZ_DA_OPTS");
        const std::string item = InBasket(std::string("Scanned ") + (c.options ? c.options : "plain"));
        ASSERT_EQ(BasketOf(item), basket_);
        ASSERT_EQ(Open(item), 0u) << system_.Logs();
        Type(kCode, "IDX");
        Save();
        ASSERT_TRUE(Until([&] { return Stored(item, kCode) == "IDX"; })) << system_.Logs();
        // The basket is dealt with apart from the storing of the value, so the stored code does
        // not yet say how that ended. The pause also gives a wrong removal in the second case time
        // to happen.
        Pump(300);
        EXPECT_EQ(BasketOf(item).empty(), c.leaves) << (c.options ? c.options : "no options");
        EXPECT_EQ(Close(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, FromBasket, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// The kit's class starts its items in a work flow once they are indexed.
class StartsFlow : public IndexForm {
protected:
    // Builds in the order of dependence: the basket, a flow that needs the basket's identifier,
    // and settings that need the flow's.
    void BeforeSettings() override
    {
        basket_ = NewWorkBasket("Intake");
        ASSERT_FALSE(basket_.empty());
        // The flow takes its baskets as a run of fixed-size identifiers. One slot and a final zero
        // are enough for one basket, and the zeros fill what the identifier leaves over.
        char ids[FM_ITEMID_SIZE + 1] = {};
        std::memcpy(ids, basket_.c_str(), basket_.size());
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::strcpy(wf.szWorkFlowName, "Claims");
        std::strcpy(wf.chAccessListName, "All Privileges");
        wf.cmdHistoryLogDisposition = 1;
        wf.usNbrWbIds = 1;
        wf.pWbIds = ids;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreateWorkFlow(h, &wf, nullptr, &rc), 0) << system_.Logs();
        // Copied before the memory is freed, because the settings and the test both use the
        // identifier.
        flow_ = reinterpret_cast<const char *>(rc.ulParam1);
        Free(rc.ulParam1);
        // The class settings' definition logs on again, which shows the flow to the session.
        ClassSettings({{kPosStartFlow, "1"}, {kPosFlow, flow_}, {kPosPriority, "5"}});
    }
    std::string basket_, flow_;
};

TEST_P(StartsFlow, AnIndexedItemStartsItsClasssFlowAfterTheCheckInQuestion)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Claim 1"}});
    RCSTRUCT out{};
    // Checked out before the form opens, so that the question about the check-in has a reason to
    // come when the flow is about to start.
    ASSERT_EQ(Qx3CheckOutItem(h, const_cast<char *>(doc.c_str()), nullptr, &out), 0) << system_.Logs();
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    Type(kCode, "CL1");
    Save();
    ASSERT_TRUE(Until([&] { return Stored(doc, kCode) == "CL1"; })) << system_.Logs();
    // Declared outside the condition so that the last snapshot's values are there for the failure
    // text and for the check of the basket.
    std::string flow, basket;
    EXPECT_TRUE(Until([&] {
        RCSTRUCT rc{};
        if (ZarUdiGetItemSnapshot(h, const_cast<char *>(doc.c_str()), 4, nullptr, &rc) != 0 || !rc.ulParam1)
            return false;
        const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        if (snap->pWmSnapshot) {
            flow = snap->pWmSnapshot->szWorkFlowID;
            basket = snap->pWmSnapshot->szWorkBasketID;
        }
        // Freed in each round, after both identifiers have been copied, because the condition may
        // run many times before the flow has started.
        Free(rc.ulParam1);
        return flow == flow_;
    })) << flow
        << system_.Logs();
    EXPECT_EQ(basket, basket_) << "the flow's first basket";
    WDRVBOX boxes[32];
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryBoxes(boxes, 32, &n), NO_ERROR);
    // The boxes the run has shown are searched for the message, wherever it stands among them. The
    // flow check above has already waited for the step that follows the question.
    bool asked = false;
    for (ULONG i = 0; i < n; ++i)
        asked |= boxes[i].ulMessage == 4101u;
    EXPECT_TRUE(asked) << "the item checked out to the indexing user is offered a check-in first";
}

INSTANTIATE_TEST_SUITE_P(Kit, StartsFlow, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

// Invoices file by their customer number into customer folders, which share
// the title and the filing date with them but not the number or the amount.
class Invoices : public IndexForm {
protected:
    void BeforeSettings() override
    {
        // The attributes come first because the classes name them by number. An invoice has five,
        // a customer folder three of those: the title, the customer number and the filing date.
        number_ = CreateAttr("Invoice number", FM_ATTR_VARCHAR, 1, 12);
        amount_ = CreateAttr("Amount", FM_ATTR_DECIMAL, 2, 10);
        customer_ = CreateAttr("Customer number", FM_ATTR_VARCHAR, 1, 8);
        invoices_ = DefineClass("Invoices", {ClassAttr(Attr(kTitle), true), ClassAttr(number_), ClassAttr(amount_),
                                             ClassAttr(customer_), ClassAttr(Attr(kFiledOn))});
        ASSERT_NE(invoices_, 0);
        customers_ = DefineClass("Customer folders",
                                 {ClassAttr(Attr(kTitle), true), ClassAttr(customer_), ClassAttr(Attr(kFiledOn))});
        ASSERT_NE(customers_, 0);
        // The settings name the invoice class and not the kit's, so the filing applies to
        // invoices, with the customer number as the key and the customer folders as the class
        // searched.
        ClassSettings(
            invoices_,
            {{kPosKeyFlag, "1"}, {kPosKeyAttr, std::to_string(customer_)}, {kPosKeyClass, std::to_string(customers_)}});
    }
    // The field of an invoice attribute, in the class's order.
    int InvoiceField(USHORT attr) const
    {
        // Must follow the order in which the invoice class was defined. The customer number stands
        // at index 3 and so is field 4, as field 0 is the class; an attribute that is not in the
        // list gives -1.
        const USHORT order[] = {Attr(kTitle), number_, amount_, customer_, Attr(kFiledOn)};
        for (int i = 0; i < 5; ++i)
            if (order[i] == attr)
                return i + 1;
        return -1;
    }
    // Takes a field position instead of an attribute of the kit's class, as FieldOf counts in that
    // class's order and an invoice has its own.
    void TypeInto(int field, const std::string &text)
    {
        ASSERT_EQ(WinDrvType(Field(field), ("{Home}{Shift+End}{Delete}" + text + "{Tab}").c_str()), NO_ERROR);
        Pump(100);
    }
    USHORT number_ = 0, amount_ = 0, customer_ = 0, invoices_ = 0, customers_ = 0;
};

TEST_P(Invoices, ANewCustomerNumberMakesANewFolderAndLeavesTheOldOne)
{
    // The folder for number 17 exists and holds the document before the form opens. There is none
    // for 99, so the save has to offer a new one.
    const std::string c17 = ItemOf(FM_ITEMTYPE_FOLDER, customers_, {{Attr(kTitle), "Customer 17"}, {customer_, "17"}});
    const std::string doc = ItemOf(FM_ITEMTYPE_DOCUMENT, invoices_,
                                   {{Attr(kTitle), "Invoice 4711"},
                                    {number_, "4711"},
                                    {amount_, "125.00"},
                                    {customer_, "17"},
                                    {Attr(kFiledOn), "2026-03-01"}});
    AddTo(c17, doc);
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    EXPECT_EQ(FieldText(InvoiceField(customer_)), "17");
    setenv("KQZBOXANSWERS", "10000=10002", 1);
    TypeInto(InvoiceField(customer_), "99");
    Save();
    // The document goes into the new folder before it leaves the old one:
    // one look at its holders, lest the two looks straddle that step.
    EXPECT_TRUE(Until([&] {
        const std::vector<std::string> now = Holders(doc);
        // In the step between, the document is in two folders; a count of one that is not the old
        // folder means that both halves are done.
        return now.size() == 1 && now[0] != c17;
    })) << system_.Logs();
    const std::vector<std::string> in = Holders(doc);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(ClassOf(in[0]), customers_) << "a folder of the customer-folder class";
    // The new key reached the folder, although the number was typed on the invoice and no one
    // filled in the folder's values.
    EXPECT_EQ(StoredId(in[0], customer_), "99");
    EXPECT_EQ(StoredId(in[0], Attr(kTitle)), "Invoice 4711") << "shared values came from the document";
    EXPECT_EQ(StoredId(in[0], Attr(kFiledOn)), "2026-03-01");
    EXPECT_EQ(StoredId(in[0], amount_), "(none)") << "the amount is no value of the folder class";
    EXPECT_EQ(Close(), 0u);
}

TEST_P(Invoices, ChangingTheClassKeepsSharedValuesAndStoresTheNewClass)
{
    const std::string doc = Item(FM_ITEMTYPE_DOCUMENT, {{kTitle, "Bill 5"}, {kCode, "X1"}, {kFiledOn, "2026-03-02"}});
    ASSERT_EQ(Open(doc), 0u) << system_.Logs();
    // One field for the class and one for each attribute. The last of them is looked for first, to
    // show that the kit's form is complete before the class changes.
    const int kitFields = 1 + static_cast<int>(kClassAttributeCount);
    EXPECT_NE(Field(kitFields - 1), 0u);
    // Typed in lower case while the class is called "Invoices". The frame's title below shows the
    // name as the library has it, so case does not matter in the choice.
    ASSERT_EQ(WinDrvType(Field(0), "{Home}{Shift+End}{Delete}invoices{Tab}"), NO_ERROR);
    // Five attributes and the class make fields 0 to 5, so the new form is there when field 5
    // exists and field 6 does not.
    EXPECT_TRUE(Until([&] { return Field(6) == 0 && Field(5) != 0; })) << "the form has the invoice's fields";
    WDRVINFO frame{};
    ASSERT_EQ(WinDrvQueryWindow(WinQueryWindow(Form(), QW_PARENT), &frame), NO_ERROR);
    EXPECT_EQ(std::string(frame.szText), "Index Form - Invoices");
    EXPECT_EQ(FieldText(InvoiceField(Attr(kTitle))), "Bill 5") << "a shared value stays";
    EXPECT_EQ(FieldText(InvoiceField(number_)), "") << "the new class's own values start empty";
    // On the form the date is only checked to be there. Its exact value is compared after the
    // save, as the library stores it.
    const std::string date = FieldText(InvoiceField(Attr(kFiledOn)));
    EXPECT_FALSE(date.empty()) << "the shared date stays";
    Save();
    // Until the save the new class exists on the form alone, so the library is asked for the
    // item's class until it answers the invoice class.
    EXPECT_TRUE(Until([&] { return ClassOf(doc) == invoices_; })) << ClassOf(doc) << system_.Logs();
    EXPECT_EQ(Stored(doc, kTitle), "Bill 5");
    EXPECT_EQ(Stored(doc, kFiledOn), "2026-03-02");
    EXPECT_EQ(Close(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kit, Invoices, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
