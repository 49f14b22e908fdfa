// The client base's routines that ask the library, against the real servers of
// the test kit: work-basket adds through the baskets' overload exits and the
// built-in overload dialog, the look-ups, and the set-current-view dialog.
// The baskets' and classes' exit and collection settings come from a
// configuration module of the test's own (the library-held settings are the
// configuration module's to read).
#include "kqzaucurvw.h"
#include "kqzaulkup.h"
#include "kqzauux.h"

#include "syslogon.h"
#include "uifixture.h"
#include "winimpl.h"

#include <QLineEdit>
#include <QTest>

#include "kqz/dos_proc.h"
#include "kqz/win_driver.h"
#include "kqzprb.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef UI_TEST_CNF
#error "UI_TEST_CNF must name the test configuration module"
#endif
#ifndef UI_TEST_EXIT
#error "UI_TEST_EXIT must name the test exit module"
#endif

namespace fs = std::filesystem;

namespace kqz::syskit {
namespace {

using SetFn = void (*)(USHORT, USHORT, const void *, USHORT, const void *, size_t);
using ChooseFn = void (*)(const char *, const char *, USHORT);
using AskedFn = size_t (*)(char *, size_t);

// Lays out a 42-byte setting value: the module name from offset 0, the entry name from offset 9,
// NULs elsewhere. Each replace swaps as many bytes as it puts in, so the length stays 42. "EXITS1"
// fills bytes 0 to 5 and "ChooseBasket" bytes 9 to 20. A module name may take at most 8 bytes if a
// NUL is to stay between the two, and the entry name at most 33.
std::string ExitValue(const std::string &module, const std::string &entry)
{
    std::string v(42, '\0');
    v.replace(0, module.size(), module);
    v.replace(9, entry.size(), entry);
    return v;
}

// Ordinal 0 makes DosQueryProcAddr look the entry up by name. A failed look-up is only an EXPECT
// failure, so SetUp runs on and the result is then a null pointer. F must match the signature the
// module exports, because the casts check nothing.
template <class F>
F Entry(HMODULE h, const char *name)
{
    PFN p = nullptr;
    EXPECT_EQ(DosQueryProcAddr(h, 0, name, &p), NO_ERROR) << name;
    return reinterpret_cast<F>(reinterpret_cast<void *>(p));
}

// Fixture for every test here: a logged-on system with its own windows, message queue and report
// log, plus two loaded modules through which a test scripts the settings and the overload exit.
// Baskets, classes and views made by a test are seen only after Relogon.
class ClientLibrary : public LoggedOnSystemTest {
protected:
    ClientLibrary() : LoggedOnSystemTest("KQZAUTST") {}
    void SetUp() override
    {
        // A derived fixture sets withObjectServer in its constructor, which runs before SetUp, so
        // the choice is settled by the time the base brings the system up.
        options_.objectServer = withObjectServer;
        setenv("KQZBOXANSWERS", "", 1); // nothing waits for a person
        LoggedOnSystemTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it must be
        // asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        StartWindowsAndReports(&hab, &hmq, &level);
        // The modules are put in the DLL directory of this test's own system. The file name EXITS1
        // is also the module name that NewBasket writes into a basket's exit value, so the two
        // have to change together.
        const std::string dll = system_.root() + "/DLL";
        fs::create_directories(dll);
        fs::permissions(dll, fs::perms(0755));
        fs::copy_file(UI_TEST_CNF, dll + "/KQZOAUCF.so");
        fs::copy_file(UI_TEST_EXIT, dll + "/EXITS1.so");
        char fail[256];
        HMODULE cnf = 0, exits = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, (dll + "/KQZOAUCF.so").c_str(), &cnf), NO_ERROR);
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, (dll + "/EXITS1.so").c_str(), &exits), NO_ERROR);
        // These are resolved from the very files copied above. What a test stores through them is
        // meant to be found by the client code that uses the same modules.
        set = Entry<SetFn>(cnf, "TestCnfSet");
        choose = Entry<ChooseFn>(exits, "TestExitChoose");
        asked = Entry<AskedFn>(exits, "TestExitAsked");
    }
    // Undoes SetUp in reverse: the client library first, then the queue, the reports and at last
    // the system itself. The queue is tested because a skipped SetUp returns before it is made.
    void TearDown() override
    {
        UxTerminate();
        if (hmq)
            WinDestroyMsgQueue(hmq);
        UtlPrbStop();
        LoggedOnSystemTest::TearDown();
    }
    // A new basket of the load limit (0xFFFF: none), with the test's overload exit or none of
    // its own. A session sees it from its next logon (Relogon).
    std::string NewBasket(const char *name, bool ownExit, USHORT limit = 1)
    {
        WORKBASKETINFOSTRUCT wb{};
        wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
        std::strcpy(wb.szWorkBasketName, name);
        std::strcpy(wb.chAccessListName, "All Privileges");
        wb.usWBLoadLimit = limit;
        RCSTRUCT rc{};
        // On success ulParam1 points to the new basket's id as text. It is copied into a string
        // before Free gives the memory back; with no pointer the id is empty.
        EXPECT_EQ(Qx3CreateWorkBasket(h, &wb, nullptr, &rc), 0) << system_.Logs();
        std::string id = rc.ulParam1 ? reinterpret_cast<const char *>(rc.ulParam1) : "";
        if (rc.ulParam1)
            Free(rc.ulParam1);
        // The setting's key is a fixed field: at most 16 characters of the id, the rest zero. It
        // is built from the id the library returned, so the setting can be written only after the
        // basket exists.
        char key[UX_WB_ID_SIZE] = {};
        std::memcpy(key, id.data(), std::min<size_t>(id.size(), 16));
        const std::string v = ownExit ? ExitValue("EXITS1", "ChooseBasket") : ExitValue("", "");
        set(3600, 3630, key, 0, v.data(), v.size());
        return id;
    }
    // Logging on again gives a new session, so a copy of the handle held elsewhere has to be taken
    // again, as the dialog test does with data.hSession.
    void Relogon()
    {
        Logoff();
        Logon("KQZAUTST");
    }
    // Fills the basket to its limit of one.
    void Fill(const std::string &basket) { EXPECT_EQ(Add(basket, NewItem(), 0), 0) << basket; }
    // Each call creates a fresh document of the kit's class, so no two adds in these tests are for
    // the same item.
    std::string NewItem()
    {
        auto title = Value(Attr(kTitle), "Claim");
        return CreateItem(FM_ITEMTYPE_DOCUMENT, Class(), {title}).id;
    }
    // A class whose parts go to the logged-on user's default object server
    // and collection: that collection's name, and the class into *pCls.
    std::string OwningClass(USHORT *pCls)
    {
        *pCls = 0;
        // Works in two steps: read the admin user's definition for the default server and
        // collection, then create a class carrying both. On any failure it reports, returns an
        // empty name and leaves *pCls at 0, which the caller tests.
        RCSTRUCT rc{};
        char me[FM_USERNAME_SIZE];
        std::snprintf(me, sizeof me, "%s", kAdmin);
        if (Qx3ListUser(h, me, nullptr, &rc) != 0 || rc.ulParam2 != 1 || !rc.ulParam1) {
            ADD_FAILURE() << "the user's definition\n" << system_.Logs();
            return "";
        }
        // The whole structure is copied out because the next line frees the library's memory.
        const USERINFOSTRUCT u = *reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        Free(rc.ulParam1);
        CLASSATTRSTRUCT member{};
        member.ulStruct = CLASSATTRSTRUCT_STRUCT;
        member.usAttrId = Attr(kTitle);
        CLASSINFOSTRUCT c{};
        c.ulStruct = CLASSINFOSTRUCT_STRUCT;
        std::strcpy(c.szClassName, "Stored apart");
        std::strcpy(c.achLanguageCode, "ENU");
        // A class names its server by the short name after the last dot.
        char server[sizeof u.szDfltObjServName];
        TrimmedInto(u.szDfltObjServName, server, sizeof server);
        // With "A.B.C" the last dot leaves "C"; a name without a dot is used whole.
        const char *dot = std::strrchr(server, '.');
        TrimmedInto(dot ? dot + 1 : server, c.szStoreSite, sizeof c.szStoreSite);
        TrimmedInto(u.szDfltCollName, c.szCollectionName, sizeof c.szCollectionName);
        // The attribute array is just the local member, so the count must stay 1. It lives until
        // the call below has returned.
        c.usNbrAttrIds = 1;
        c.pClassAttrStruct = &member;
        rc = RCSTRUCT{};
        if (Qx3CreateClass(h, &c, 0, FM_ACL_KEEP, nullptr, &rc) != 0) {
            ADD_FAILURE() << "the class of its own collection\n" << system_.Logs();
            return "";
        }
        *pCls = static_cast<USHORT>(rc.ulParam1);
        return c.szCollectionName;
    }
    // Copies a fixed-width, blank-padded field as a C string. At most cap - 1 characters are read,
    // so the input needs no NUL within that length, and the output is always ended. "ABC   " with
    // a cap of 9 gives a length of 6, then 3 after the blanks are dropped: "ABC". A field of
    // blanks becomes empty.
    static void TrimmedInto(const char *in, char *out, size_t cap)
    {
        size_t n = strnlen(in, cap - 1);
        while (n > 0 && in[n - 1] == ' ')
            --n;
        std::memcpy(out, in, n);
        out[n] = '\0';
    }
    // Goes straight to the library, past the client base's overload handling, so a basket can be
    // filled without an exit being asked.
    LONG Add(const std::string &basket, const std::string &item, ULONG override)
    {
        RCSTRUCT rc{};
        return Qx3AddWorkBasketItem(h, const_cast<char *>(basket.c_str()), const_cast<char *>(item.c_str()), 1,
                                    override, nullptr, &rc);
    }
    // The baskets the exit was asked about, oldest first, one per line in the module's text:
    // "a\nb\n" gives {a, b}. Reading does not clear the list, so a test that looks more than once
    // must compare only what came after its last look.
    std::vector<std::string> Asked()
    {
        char buf[4096] = {};
        asked(buf, sizeof buf);
        std::vector<std::string> out;
        std::string all = buf;
        for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(all.substr(at, nl - at));
        return out;
    }
    // The message numbers of the whole log in its order. Tests that care about one call take the
    // size beforehand and compare the tail.
    std::vector<unsigned long> Logged() const
    {
        std::vector<unsigned long> out;
        for (auto &e : LoggedHere(system_.root()))
            out.push_back(e.msg);
        return out;
    }
    // Waits up to ten seconds for the condition while dispatching this thread's messages; windows
    // that belong to its queue would otherwise never get theirs. The condition is called many
    // times, so it must bear repeating, and several callers use it to store the window handle they
    // are waiting for.
    bool PumpUntil(const std::function<bool()> &cond)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QMSG q;
        while (std::chrono::steady_clock::now() < end) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One last look, so that a condition met during the final sleep still counts.
        return cond();
    }
    // Read once, in SetUp; setting it in a test's body has no effect.
    bool withObjectServer = false;
    HAB hab = 0;
    HMQ hmq = 0;
    ULONG level = 0;
    // Entries of the two test modules: set scripts a setting and its return code, choose scripts
    // the exit's answer for a full basket, asked reports which baskets the exit was called for.
    // They are null until SetUp has run to its end.
    SetFn set = nullptr;
    ChooseFn choose = nullptr;
    AskedFn asked = nullptr;
};

// Each case adds one new item and checks three things together: the result, which exits were asked
// in what order, and what was logged. Baskets a, b and own are at their limit of one before the
// first case, so any further add overloads them.
TEST_P(ClientLibrary, FullBasketsAreHandedToTheirOverloadExits)
{
    const std::string roomy = NewBasket("Roomy", true, 0xFFFF);
    const std::string a = NewBasket("Intake A", true);
    const std::string b = NewBasket("Intake B", true);
    const std::string own = NewBasket("Intake C", false); // no exit of its own: the built-in one
    const std::string open = NewBasket("Open", false, 0xFFFF);
    // Fill and the adds need a session that knows the five new baskets, so this stands before
    // them.
    Relogon();
    for (const std::string &full : {a, b, own})
        Fill(full);

    // One scripted add. exitResult applies to all the choices of a case. In the redirect case a's
    // exit names b, which is full too, so b's exit is asked and names open; the add then succeeds
    // with {a, b} asked. With exitResult 3 the basket named by a's exit is not followed, so only a
    // is asked.
    struct Case {
        const char *what;
        std::string basket;
        std::vector<std::pair<std::string, std::string>> choices; // full basket -> chosen ("" null)
        USHORT exitResult;
        USHORT result;
        std::vector<std::string> asked;
        std::vector<unsigned long> logged;
    } cases[] = {
        {"a basket with room", roomy, {}, 0, 0, {}, {}},
        {"full, without an exit of its own: overridden, no dialog", own, {}, 0, 0, {}, {}},
        {"full, its exit names the same basket", a, {{a, a}}, 0, 0, {a}, {}},
        {"full, its exit names another full basket, whose exit names one with room",
         a,
         {{a, b}, {b, open}},
         0,
         0,
         {a, b},
         {}},
        {"the exit chooses not to add", a, {{a, ""}}, 0, 8472, {a}, {6506}},
        {"the exit fails", a, {{a, b}}, 3, 8472, {a}, {6515, 6506}},
    };
    // Marks for the two growing lists. The log may already hold entries from the set-up, so its
    // mark starts at the present size.
    size_t askedBefore = 0, loggedBefore = Logged().size();
    for (const Case &c : cases) {
        for (auto &[full, chosen] : c.choices)
            choose(full.c_str(), chosen.c_str(), c.exitResult);
        UxTerminate();
        // Message boxes and dialogs leave their trace on stderr. 20006 is the overload dialog's
        // window id, as the dialog test shows, so its absence from the output means that no dialog
        // came up.
        testing::internal::CaptureStderr();
        EXPECT_EQ(AddItemToWorkbasket(h, 0, "scan", 7, c.basket.c_str(), NewItem().c_str(), 0), c.result) << c.what;
        std::string boxes = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.find("20006"), std::string::npos) << c.what << ": " << boxes;
        auto all = Asked();
        // Only the part of the list this case added is compared. After the third case the list is
        // {a} and the mark 1; the fourth makes it {a, a, b}, so {a, b} is left to check.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(askedBefore), all.end()), c.asked) << c.what;
        askedBefore = all.size();
        auto log = Logged();
        EXPECT_EQ(std::vector<unsigned long>(log.begin() + static_cast<long>(loggedBefore), log.end()), c.logged)
            << c.what;
        loggedBefore = log.size();
        // Takes back this case's answers, so that a later case is not steered by a choice it did
        // not list.
        for (auto &[full, chosen] : c.choices)
            choose(full.c_str(), "", 0);
    }
}

// The two exits name each other, so the redirects would never end by themselves; the library has
// to give up by count.
TEST_P(ClientLibrary, ExitsThatKeepNamingFullBasketsAreFollowedSixteenTimes)
{
    const std::string a = NewBasket("Ping", true);
    const std::string b = NewBasket("Pong", true);
    Relogon();
    Fill(a);
    Fill(b);
    choose(a.c_str(), b.c_str(), 0);
    choose(b.c_str(), a.c_str(), 0);
    EXPECT_EQ(AddItemToWorkbasket(h, 0, "scan", 7, a.c_str(), NewItem().c_str(), 0), 8472);
    // The first basket's exit is asked without a redirect, and each redirect followed asks one
    // more: 16 redirects make 17 calls. Giving up then looks like an exit that chose not to add:
    // result 8472 and a single 6506 entry.
    EXPECT_EQ(Asked().size(), UX_OVERLOAD_REDIRECTS_MAX + 1u);
    EXPECT_EQ(Logged(), (std::vector<unsigned long>{6506}));
}

// The exit is called directly, not through an add, and is driven like a person would: wait for the
// window, click, type, answer the boxes. It runs twice, once with a known name in other letter
// case and once with an unknown one.
TEST_P(ClientLibrary, BuiltInOverloadDialogChoosesABasketByNameInAnyCase)
{
    using kqz::win::gui::CallOnGui;
    using kqz::win::gui::WidgetOf;
    unsetenv("KQZBOXANSWERS"); // the dialog and its boxes wait for the test's input
    OVERLOADEXITDATA data{};
    data.hSession = h;
    char chosen[UX_WB_ID_SIZE] = {};
    // No work baskets yet: no dialog, a failure.
    EXPECT_EQ(PlixOverloadUserExit(0, 0, 1, 0, "", data, "WB00000000000000", chosen), 1);

    const std::string full = NewBasket("Intake", false);
    const std::string other = NewBasket("Second Review", false, 0xFFFF);
    Relogon();
    data.hSession = h;
    // A window counts as shown only when it exists and is visible. A created but still hidden
    // dialog gives 0, so the waits go on.
    auto shown = [&](USHORT id) {
        HWND w = WinWindowFromID(HWND_DESKTOP, id);
        return w && WinIsWindowVisible(w) ? w : 0;
    };
    // Qt widgets may be touched only on the GUI thread, so every click and key goes through
    // CallOnGui.
    auto press = [&](HWND w, Qt::Key key) { CallOnGui([&] { QTest::keyClick(WidgetOf(w), key); }); };
    struct Step {
        const char *typed;
        std::string want; // the chosen id ("" the null id)
        bool unknown;     // 6608 shown, then the dialog closed from its title bar
    } steps[] = {
        {"second REVIEW", other, false},
        {"Nowhere", "", true},
    };
    for (const Step &s : steps) {
        // 99 stands for "the call has not returned". It is atomic because the runner thread writes
        // it while this thread reads it.
        std::atomic<USHORT> result{99};
        std::string got;
        // The exit does not return until its dialog ends, so it gets a thread with its own message
        // queue, while this one plays the user.
        std::thread runner([&] {
            HAB hab2 = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(hab2, 0);
            // Filled beforehand to show that the exit writes its output also when nothing is
            // chosen: the second step expects an empty id, not "unchanged".
            char out[UX_WB_ID_SIZE] = "unchanged";
            result = PlixOverloadUserExit(0, 0, 3, 1, "", data, full.c_str(), out);
            got = out;
            WinDestroyMsgQueue(q);
        });
        HWND dlg = 0;
        ASSERT_TRUE(PumpUntil([&] { return (dlg = shown(20006)) != 0; }));
        char text[64] = {};
        // The dialog can be visible before its texts are set, so the text is polled. The call
        // passed 3 items and the zero-based index 1, hence "Item 2 of 3".
        ASSERT_TRUE(PumpUntil([&] {
            WinQueryDlgItemText(dlg, 20008, sizeof text, text);
            return std::string(text) == "Item 2 of 3";
        })) << text;
        WinQueryDlgItemText(dlg, 20007, sizeof text, text);
        EXPECT_STREQ(text, "Intake");
        // The basket's box is closed to input until "another basket" is picked.
        EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(dlg, 20012)));
        // The user picks "another basket": the box opens and OK waits for a name.
        CallOnGui([&] {
            QWidget *radio = WidgetOf(WinWindowFromID(dlg, 20011));
            QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(4, radio->height() / 2)); // on its circle
        });
        // The dialog's thread enables the box and disables OK one after the other.
        EXPECT_TRUE(PumpUntil([&] {
            return WinIsWindowEnabled(WinWindowFromID(dlg, 20012)) && !WinIsWindowEnabled(WinWindowFromID(dlg, 20013));
        })) << "the box opens and OK waits for a name";
        // Tab from the basket's box skips the disabled OK to Help.
        HWND edit = WinWindowFromID(WinWindowFromID(dlg, 20012), CBID_EDIT);
        WinSetFocus(HWND_DESKTOP, edit);
        WinPostMsg(dlg, WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_TAB));
        EXPECT_TRUE(PumpUntil([&] { return WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(dlg, 20014); }));
        // The Tab above moved the focus to Help, so the edit line takes it back before the keys
        // are typed.
        CallOnGui([&] {
            auto *edit = WidgetOf(WinWindowFromID(dlg, 20012))->findChild<QLineEdit *>();
            edit->setFocus();
            QTest::keyClicks(edit, s.typed);
        });
        // OK is enabled by the dialog in answer to the typing; a click before that would be lost.
        ASSERT_TRUE(PumpUntil([&] { return WinIsWindowEnabled(WinWindowFromID(dlg, 20013)); }));
        CallOnGui([&] { QTest::mouseClick(WidgetOf(WinWindowFromID(dlg, 20013)), Qt::LeftButton); });
        if (s.unknown) {
            // Message boxes carry their message number as window id, which is how 6608 and 20826
            // are found.
            HWND box = 0;
            ASSERT_TRUE(PumpUntil([&] { return (box = shown(6608)) != 0; }));
            press(box, Qt::Key_Return);
            ASSERT_TRUE(PumpUntil([&] { return !shown(6608); }));
            // The box is gone and the exit has still not returned, so an unknown name costs the
            // user only another try.
            EXPECT_EQ(result.load(), 99) << "the dialog stays open";
            EXPECT_TRUE(WinIsWindowVisible(dlg));
            // Posted, not sent: the close brings up a question that this thread itself must
            // answer.
            WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
            ASSERT_TRUE(PumpUntil([&] { return (box = shown(20826)) != 0; }));
            // The question is the message file's text, not the service's "not found".
            WDRVBOX boxes[8];
            ULONG told = 0;
            ASSERT_EQ(WinDrvQueryBoxes(boxes, 8, &told), NO_ERROR);
            std::string question;
            for (ULONG i = 0; i < told; ++i)
                if (boxes[i].hwnd == box)
                    question = boxes[i].szText;
            EXPECT_NE(question.find("not added to any work basket"), std::string::npos) << question;
            press(box, Qt::Key_Return); // OK: do not add
        }
        // got is a plain string written by the runner, so it may be read only after the join.
        // Declining is not an error: the result is 0 and the id is empty.
        runner.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(got, s.want);
    }
}

// Two look-ups: an item's class name, and the collection GetSMS picks for a new part. The second
// runs through a table of stored settings, failing settings and classes with or without a
// collection.
TEST_P(ClientLibrary, LookUpsOfClassesItemsAndCollections)
{
    // The item's class name, cut to the destination.
    const std::string item = NewItem();
    // Nine bytes hold eight characters and the NUL. The x's make a missing terminator or a short
    // copy show in the comparison.
    char name[9] = "xxxxxxxx";
    EXPECT_EQ(PlixGetObjectName(h, item.c_str(), sizeof name, name), 0);
    EXPECT_STREQ(name, std::string(kClassName).substr(0, 8).c_str());
    EXPECT_NE(PlixGetObjectName(h, "NOSUCHITEM000000", sizeof name, name), 0);

    // The collection of a new part: the stored setting, else the class's own
    // when it has one. The kit's class names none, and the library answers
    // its reserved collection for it; a class made with the user's default
    // collection names that.
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListObjServColl(h, nullptr, nullptr, &rc), 0);
    auto *colls = reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1);
    ASSERT_GT(rc.ulParam2, 0u);
    // The first listed collection serves as the stored setting. Code and name are both copied
    // before the list is freed, since GetSMS has to turn the one into the other.
    const USHORT code = static_cast<USHORT>(colls[0].sSMSCollCode);
    const std::string collName = colls[0].szSMSCollName;
    Free(rc.ulParam1);
    USHORT cls = Class();
    ASSERT_EQ(ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, cls, nullptr, &rc), 0);
    // The library itself answers a name for the kit's class, although GetSMS is expected to leave
    // the collection empty for it. The name is kept to make a failure readable.
    const std::string reserved = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->szCollectionName;
    Free(rc.ulParam1);
    ASSERT_FALSE(reserved.empty());
    USHORT owning = 0;
    const std::string own = OwningClass(&owning);
    ASSERT_NE(owning, 0);
    Relogon(); // the session knows the classes of its logon
    // One setting and the answer expected from it. kind and item belong together: 1 reads 3302, 8
    // and 64 read 3304, 16 reads 3306. settingCode is what the settings module returns: 0 gives
    // the stored collection, 5425 falls back silently, 5410 falls back and logs 6540.
    struct Case {
        USHORT cls;
        ULONG kind;
        USHORT item;
        USHORT settingCode;
        USHORT collection;
        std::string want;
        std::vector<unsigned long> logged;
    } cases[] = {
        {owning, 16, 3306, 5425, 0, own, {}},    // nothing stored: the class's own
        {owning, 8, 3304, 5410, 0, own, {6540}}, // a settings failure: logged
        {cls, 16, 3306, 5425, 0, "", {}},        // the class names none: the library's choice
        {cls, 8, 3304, 5410, 0, "", {6540}},     {cls, 64, 3304, 0, code, collName, {}}, // a stored collection
        {cls, 1, 3302, 0, 999, "", {}}, // a collection the library does not list
    };
    for (const Case &c : cases) {
        // The settings take their key by address, so the class number is copied into a variable of
        // exactly two bytes.
        USHORT key = c.cls;
        set(3300, c.item, &key, c.settingCode, &c.collection, sizeof c.collection);
        size_t before = Logged().size();
        SMS sms;
        // Filled with a pattern instead of zeros, so that a field GetSMS forgot to set could not
        // pass for an empty one.
        std::memset(&sms, 0x55, sizeof sms);
        EXPECT_EQ(GetSMS(h, c.kind, c.cls, &sms), 0) << c.cls << " " << c.kind;
        EXPECT_EQ(sms.ulStruct, SMS_STRUCT);
        EXPECT_EQ(std::string(sms.szCollectionName), c.want) << c.cls << " " << c.kind << " (" << reserved << ")";
        // The store site stays empty even for the class that names a server of its own.
        EXPECT_EQ(sms.szStoreSite[0], 0);
        auto log = Logged();
        EXPECT_EQ(std::vector<unsigned long>(log.begin() + static_cast<long>(before), log.end()), c.logged)
            << c.cls << " " << c.kind;
    }
}

// The setting is used when it is a positive number, else 200. With a session the library's row
// limit caps it: at a limit of 1000, "999" gives 999 and "1100" gives 1000. Without one the cap is
// 5000, so "8000" gives 5000 and logs 6506.
TEST_P(ClientLibrary, DisplayCountFromTheSettingCappedByTheRowLimit)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListControlParams(h, nullptr, &rc), 0);
    const ULONG limit = reinterpret_cast<const CONTROLPARAMS *>(rc.ulParam1)->ulRowLimit;
    Free(rc.ulParam1);
    // The limit must lie above the default of 200, or a capped count could not be told from the
    // default.
    ASSERT_GT(limit, 200u);
    const std::string below = std::to_string(limit - 1), above = std::to_string(limit + 100);
    struct Case {
        const char *setting; // null: unset
        bool session;        // false: the library cannot be asked
        SHORT want;
        bool logged;
    } cases[] = {
        {nullptr, false, 200, false},
        {"0", false, 200, false},
        {"-3", false, 200, false},
        {"x", false, 200, false},
        {"150", false, 150, false},
        {below.c_str(), true, static_cast<SHORT>(limit - 1), false},
        {above.c_str(), true, static_cast<SHORT>(limit), false},
        {"8000", false, 5000, true},
    };
    for (const Case &c : cases) {
        // The count is kept for the process: each case in a process of its own.
        pid_t child = ForkChild([&] {
            if (c.setting)
                setenv("KQZDISPLAYCOUNT", c.setting, 1);
            else
                unsetenv("KQZDISPLAYCOUNT");
            // A session of the child's own: the parent's connection is not the child's to use.
            SIMSESSION *s = nullptr;
            if (c.session) {
                RCSTRUCT lrc{};
                if (ZarUdiLogon(kLibrary, "KQZAUTST", kAdmin, system_.adminPassword().c_str(), nullptr, nullptr,
                                nullptr, 0, nullptr, &lrc) != 0)
                    return 5;
                s = reinterpret_cast<SIMSESSION *>(lrc.ulParam1);
            }
            // The child reports through its exit value: 5 for a failed logon, 1 for a wrong count,
            // 2 for a count that was not kept, 10 plus the number found for a wrong number of 6506
            // entries.
            if (GetDisplayCount(s) != c.want)
                return 1;
            // A changed setting must not matter any more: the second call has to repeat the first
            // answer, not give 7.
            setenv("KQZDISPLAYCOUNT", "7", 1);
            if (GetDisplayCount(s) != c.want) // kept
                return 2;
            // The library's own reports of the child's calls may stand beside the entry.
            auto log = LoggedHere(system_.root());
            // The log is counted from its start, without a mark taken before the case. This works
            // because the one case that logs 6506 stands last; a case placed after it would count
            // its entry too.
            auto failed = std::count_if(log.begin(), log.end(), [](const LogEntry &e) { return e.msg == 6506; });
            return failed == (c.logged ? 1 : 0) ? 0 : 10 + static_cast<int>(failed);
        });
        EXPECT_EQ(WaitChild(child), 0) << (c.setting ? c.setting : "unset");
    }
}

TEST_P(ClientLibrary, SetCurrentViewDialogSavesThePickedView)
{
    // Captured from before the dialog opens, so that a question asked at any time up to its end is
    // seen.
    testing::internal::CaptureStderr();
    ASSERT_EQ(StartSetCurrentViewDlg(h, HWND_DESKTOP), 0);
    HWND dlg = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // Looks through the desktop's children for the dialog's window id, 20500. The handle is
        // kept in dlg for everything that follows.
        HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        for (HWND w; (w = WinGetNextWindow(e)) != 0;)
            if (WinQueryWindowUShort(w, QWS_ID) == 20500)
                dlg = w;
        WinEndEnumWindows(e);
        return dlg != 0;
    }));
    ASSERT_EQ(StartSetCurrentViewDlg(h, HWND_DESKTOP), 0); // the open one again
    // Counts instead of searching, because a second dialog would have the same id.
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    int dialogs = 0;
    for (HWND w; (w = WinGetNextWindow(e)) != 0;)
        dialogs += WinQueryWindowUShort(w, QWS_ID) == 20500;
    WinEndEnumWindows(e);
    EXPECT_EQ(dialogs, 1);

    // Reads a list box line by line through its messages: first the number of lines, then each
    // text, cut to 63 characters.
    auto lines = [&](USHORT id) {
        std::vector<std::string> out;
        auto n = SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
        for (SHORT i = 0; i < static_cast<SHORT>(n); ++i) {
            char t[64] = {};
            WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof t), MPFROMP(t));
            out.push_back(t);
        }
        return out;
    };
    auto classes = lines(20510);
    EXPECT_NE(std::find(classes.begin(), classes.end(), kClassName), classes.end());
    // Classes whose name contains KQZ$ must not be offered to the user.
    for (auto &c : classes)
        EXPECT_EQ(c.find("KQZ$"), std::string::npos) << c;
    // The class's view is listed and selected as its current view.
    SHORT at = static_cast<SHORT>(
        SHORT1FROMMR(WinSendDlgItemMsg(dlg, 20510, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    // An empty selection comes back as 0xFFFF. The cast to SHORT turns it into -1, so this test
    // catches it; as an unsigned value it would pass.
    ASSERT_GE(at, 0);
    EXPECT_FALSE(lines(20511).empty());
    EXPECT_GE(static_cast<SHORT>(
                  SHORT1FROMMR(WinSendDlgItemMsg(dlg, 20511, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))),
              0);
    // First view, then Set: saved without a question, and the dialog ends.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(20521), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(20520), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    ASSERT_TRUE(PumpUntil([&] { return !WinIsWindow(hab, dlg); }));
    std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_EQ(boxes.find("4110"), std::string::npos) << boxes;
    EXPECT_TRUE(Logged().empty());
}

// Three ways to end the dialog with a view picked but not yet saved. Each is checked twice over:
// whether question 4110 was asked, and which view the session then has.
TEST_P(ClientLibrary, APickedViewIsSavedOnSetOrAfterTheQuestionAtTheClose)
{
    // A second view of the kit's class, seen from the next logon.
    CLASSATTRSTRUCT title = ClassAttr(Attr(kTitle));
    CLASSINFOSTRUCT v{};
    v.ulStruct = CLASSINFOSTRUCT_STRUCT;
    std::snprintf(v.szClassName, sizeof v.szClassName, "%s", "Titles only");
    std::snprintf(v.achLanguageCode, sizeof v.achLanguageCode, "%s", "ENU");
    std::snprintf(v.szACLName, sizeof v.szACLName, "%s", "All Privileges");
    v.usNbrAttrIds = 1;
    v.pClassAttrStruct = &title;
    RCSTRUCT rc{};
    // Passing the kit's class makes this a view of that class; OwningClass passes 0 there to get a
    // class of its own.
    ASSERT_EQ(Qx3CreateClass(h, &v, Class(), FM_ACL_BY_NAME, nullptr, &rc), 0) << system_.Logs();
    const auto view = static_cast<USHORT>(rc.ulParam1);
    Relogon();
    // Asks the session afresh at each call, so it shows what the dialog has really stored.
    auto current = [&] {
        RCSTRUCT r{};
        EXPECT_EQ(ZarUdiGetIndexClassView(h, Class(), nullptr, &r), 0);
        return static_cast<USHORT>(r.ulParam1);
    };
    const USHORT own = current();
    // If the new view were already the current one, saved and not saved would look the same.
    ASSERT_NE(own, view);

    struct Case {
        const char *what;
        const char *answers; // the question's answer
        USHORT end;          // how the dialog ends: Set, or the title bar's close
        bool asked;
        bool saved;
    } cases[] = {
        {"Set saves without a question", "", 20520, false, true},
        {"the close asks, OK saves", "4110=OK", 0, true, true},
        {"the close asks, Cancel does not save", "4110=CANCEL", 0, true, false},
    };
    for (const Case &c : cases) {
        RCSTRUCT back{};
        // Back to the original view before the dialog opens, since the case before may have saved
        // the other one.
        ASSERT_EQ(ZarUdiSetIndexClassView(h, Class(), own, nullptr, &back), 0);
        // Sets the answer in advance, so question 4110 is answered without a person. It has to be
        // in place before the dialog can ask.
        setenv("KQZBOXANSWERS", c.answers, 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(StartSetCurrentViewDlg(h, HWND_DESKTOP), 0);
        HWND dlg = 0;
        ASSERT_TRUE(PumpUntil([&] { return (dlg = WinWindowFromID(HWND_DESKTOP, 20500)) != 0; }));
        // The class is selected; pick the other view in its list.
        SHORT at = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
            dlg, 20511, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(const_cast<char *>("Titles")))));
        // The search by prefix finds "Titles only". A miss comes back as -1 and must not be used
        // as an index.
        ASSERT_GE(at, 0) << c.what;
        WinSendDlgItemMsg(dlg, 20511, LM_SELECTITEM, MPFROMSHORT(at), MPFROMLONG(TRUE));
        if (c.end)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(c.end), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        else
            WinPostMsg(dlg, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
        // The dialog has finished its work, saving included, once its window is gone; only then
        // are the output and the current view looked at.
        ASSERT_TRUE(PumpUntil([&] { return !WinIsWindow(hab, dlg); })) << c.what;
        std::string boxes = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes.find("message box 4110") != std::string::npos, c.asked) << c.what << ": " << boxes;
        // The session's current view of the class. (The client interface keeps it in the
        // session's catalogue: a session logged on afterwards starts from the library's own.)
        EXPECT_EQ(current(), c.saved ? view : own) << c.what;
    }
}

// Here the question comes from moving to another class while a picked view is unsaved. The answer
// decides only about the save, never about the switch.
TEST_P(ClientLibrary, SwitchingTheClassAsksAboutAPickedView)
{
    // A second class with a view of its own besides its base view, and a second view of
    // the kit's class.
    const USHORT second = DefineClass("Letters", {ClassAttr(Attr(kTitle))});
    CLASSATTRSTRUCT title = ClassAttr(Attr(kTitle));
    CLASSINFOSTRUCT v{};
    v.ulStruct = CLASSINFOSTRUCT_STRUCT;
    std::snprintf(v.szClassName, sizeof v.szClassName, "%s", "Titles only");
    std::snprintf(v.achLanguageCode, sizeof v.achLanguageCode, "%s", "ENU");
    std::snprintf(v.szACLName, sizeof v.szACLName, "%s", "All Privileges");
    v.usNbrAttrIds = 1;
    v.pClassAttrStruct = &title;
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3CreateClass(h, &v, Class(), FM_ACL_BY_NAME, nullptr, &rc), 0) << system_.Logs();
    const auto view = static_cast<USHORT>(rc.ulParam1);
    Relogon();
    // Takes the class, since both the class left and the class entered are checked at the end.
    auto current = [&](USHORT cls) {
        RCSTRUCT r{};
        EXPECT_EQ(ZarUdiGetIndexClassView(h, cls, nullptr, &r), 0);
        return static_cast<USHORT>(r.ulParam1);
    };
    const USHORT own = current(Class());

    struct Case {
        const char *answers;
        bool saved;
    } cases[] = {{"4110=CANCEL", false}, {"4110=OK", true}};
    for (const Case &c : cases) {
        RCSTRUCT back{};
        ASSERT_EQ(ZarUdiSetIndexClassView(h, Class(), own, nullptr, &back), 0);
        setenv("KQZBOXANSWERS", c.answers, 1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(StartSetCurrentViewDlg(h, HWND_DESKTOP), 0);
        HWND dlg = 0;
        ASSERT_TRUE(PumpUntil([&] { return (dlg = WinWindowFromID(HWND_DESKTOP, 20500)) != 0; }));
        // Picks a line by the start of its text. The messages are sent, not posted, so the dialog
        // has dealt with the selection, and with any question it raises, before the next pick.
        auto select = [&](USHORT list, const char *name) {
            SHORT at = static_cast<SHORT>(SHORT1FROMMR(WinSendDlgItemMsg(
                dlg, list, LM_SEARCHSTRING, MPFROM2SHORT(LSS_PREFIX, LIT_FIRST), MPFROMP(const_cast<char *>(name)))));
            ASSERT_GE(at, 0) << name;
            WinSendDlgItemMsg(dlg, list, LM_SELECTITEM, MPFROMSHORT(at), MPFROMLONG(TRUE));
        };
        // The order matters: the first class is chosen, then its other view is picked to leave
        // something unsaved, and only then does the class change.
        select(20510, kClassName);
        select(20511, "Titles");
        select(20510, "Letters"); // the question; the class switches whatever the answer
        char views[64] = {};
        // The view list must already show the new class, whose base view bears the class's own
        // name.
        WinSendDlgItemMsg(dlg, 20511, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof views), MPFROMP(views));
        EXPECT_STREQ(views, "Letters");
        // Ending with Cancel keeps the close from saving anything, so a changed view can only come
        // from the answer to the question.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(20522), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE)); // Cancel
        ASSERT_TRUE(PumpUntil([&] { return !WinIsWindow(hab, dlg); }));
        std::string boxes = testing::internal::GetCapturedStderr();
        EXPECT_NE(boxes.find("message box 4110"), std::string::npos) << boxes;
        // First and last occurrence at the same place means exactly one question.
        EXPECT_EQ(boxes.find("message box 4110"), boxes.rfind("message box 4110")) << "asked once: " << boxes;
        EXPECT_EQ(current(Class()), c.saved ? view : own) << c.answers;
        // The class switched to keeps its base view, whose number is that of the class itself.
        EXPECT_EQ(current(second), second);
    }
}

// With the object server, for the parts.
class ClientLibraryParts : public ClientLibrary {
protected:
    // The base constructor has run by now, but SetUp has not, so the flag still takes effect.
    ClientLibraryParts() { withObjectServer = true; }
};

// Stores one part of 777 bytes and asks for its size, then asks for a part that was never stored.
TEST_P(ClientLibraryParts, APartsSizeFromItsQuery)
{
    const std::string item = NewItem();
    OBJ part{};
    part.ulStruct = OBJ_STRUCT;
    std::snprintf(part.szItemID, sizeof part.szItemID, "%s", item.c_str());
    part.ulPart = 1;
    const std::vector<uint8_t> bytes(777, 0x5A);
    RCSTRUCT rc{};
    ASSERT_EQ(ZarUdiStoreNewObject(h, &part, 0, nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), 0, 0, nullptr,
                                   nullptr, &rc),
              0)
        << system_.Logs();
    // 9 is a value the query must replace; the expected status is 0.
    USHORT status = 9;
    ULONG size = 0;
    EXPECT_EQ(QueryOnlineStatus(h, &part, &status, &size), 0);
    EXPECT_EQ(size, 777u);
    EXPECT_EQ(status, 0);
    OBJ missing = part;
    missing.ulPart = 9;
    // A missing part gives 4 and leaves the caller's size alone, so 5 has to survive the call.
    size = 5;
    EXPECT_EQ(QueryOnlineStatus(h, &missing, &status, &size), 4);
    EXPECT_EQ(size, 5u); // untouched
}

// A part stored where GetSMS places it is taken by the object server, also
// for a class that names no collection of its own.
TEST_P(ClientLibraryParts, APartGoesWhereItsCollectionIsKept)
{
    const std::string item = NewItem();
    // Each kind takes its own path to a setting in GetSMS. No setting is scripted here, so the
    // placement is what the module gives by default.
    for (const ULONG kind : {ULONG{1}, ULONG{8}, ULONG{16}}) {
        SCOPED_TRACE(kind);
        SMS sms{};
        ASSERT_EQ(GetSMS(h, kind, Class(), &sms), 0);
        OBJ part{};
        part.ulStruct = OBJ_STRUCT;
        std::snprintf(part.szItemID, sizeof part.szItemID, "%s", item.c_str());
        // Gives the parts 2, 9 and 17, so the three do not collide within the one item.
        part.ulPart = kind + 1;
        const std::vector<uint8_t> bytes(64, 0x2A);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiStoreNewObject(h, &part, 0, &sms, bytes.data(), static_cast<ULONG>(bytes.size()), 0, 0, nullptr,
                                       nullptr, &rc),
                  0)
            << sms.szCollectionName << "\n"
            << system_.Logs();
        // Reading the size back, 64 bytes, shows that the part arrived and was not merely
        // accepted.
        ULONG size = 0;
        USHORT status = 0;
        EXPECT_EQ(QueryOnlineStatus(h, &part, &status, &size), 0);
        EXPECT_EQ(size, bytes.size());
    }
}

// Tests with parameters run only where their suite is instantiated, and a derived fixture does not
// inherit that, so both suites need a line of their own.
INSTANTIATE_TEST_SUITE_P(Backends, ClientLibraryParts, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, ClientLibrary, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
