// The upper-casing exits, loaded from the module as the client loads them.
#include "kqzoueuc.h"
#include "ueucprogress.h"

#include "kqzaumem.h"
#include "kqz/win.h"
#include "syslogon.h"

#include <dlfcn.h>
#include <unistd.h>

#include "windowthread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A namespace-scope initialiser runs before main, so the Qt platform is already in the environment
// when a test opens its first window. The constant itself is not read.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using PFNSAVE = USHORT (*)(HWND, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG, ULONG,
                           ULONG, ULONG, ULONG, ULONG, ULONG, UEUCSAVEENTRY *, char **, USHORT **);

// Loads the module anew for each test and finds both entries by their unmangled names, so a lost
// export fails in SetUp rather than in a test's body.
class Exits : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = dlopen(KQZ_UEUC_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        save_ = reinterpret_cast<PFNSAVE>(dlsym(module_, "SaveToUpper"));
        search_ = reinterpret_cast<PFNSEARCHTOUPPER>(dlsym(module_, "SearchToUpper"));
        ASSERT_NE(save_, nullptr);
        ASSERT_NE(search_, nullptr);
    }
    void TearDown() override
    {
        if (module_)
            dlclose(module_);
    }
    // Passes the count as the exit expects it, in the upper 16 bits: 2 becomes 0x00020000, which
    // SaveToUpper shifts back to 2. The count may be smaller than the vector, but must not exceed
    // it.
    USHORT Save(std::vector<UEUCSAVEENTRY> &entries, USHORT count, char **msg, USHORT **attr)
    {
        return save_(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<ULONG>(count) << 16, entries.data(),
                     msg, attr);
    }
    void *module_ = nullptr;
    PFNSAVE save_ = nullptr;
    PFNSEARCHTOUPPER search_ = nullptr;
};

TEST_F(Exits, SaveToUpperConvertsTheCountedValuesAndGivesNoMessage)
{
    // Arrays rather than pointers to literals, because the exit writes the capitals over the text
    // it is given.
    char a[] = "inv-0042", b[] = "Smith & sons", c[] = "left alone";
    std::vector<UEUCSAVEENTRY> entries(3);
    entries[0].usAttrId = 11;
    entries[0].pszValue = a;
    entries[1].usAttrId = 12;
    entries[1].pszValue = b;
    entries[2].usAttrId = 13;
    entries[2].pszValue = c;
    // Starts as a non-null value that is never dereferenced, so the null check below shows that
    // the exit itself cleared the pointer. attr starts null because success leaves it as it was.
    char *msg = reinterpret_cast<char *>(1);
    USHORT *attr = nullptr;
    EXPECT_EQ(Save(entries, 2, &msg, &attr), 0);
    EXPECT_EQ(msg, nullptr) << "no message on success";
    EXPECT_EQ(attr, nullptr);
    EXPECT_STREQ(a, "INV-0042");
    EXPECT_STREQ(b, "SMITH & SONS");
    EXPECT_STREQ(c, "left alone") << "only the counted entries are read";
    std::vector<UEUCSAVEENTRY> none(1);
    msg = reinterpret_cast<char *>(1);
    // With a count of 0 the entry is not looked at, yet the message pointer must still be reset.
    EXPECT_EQ(Save(none, 0, &msg, &attr), 0);
    EXPECT_EQ(msg, nullptr);
}

TEST(Progress, OneDotMoreThenBackAfterFortyOne)
{
    std::string text = ".";
    std::vector<size_t> lengths;
    // From one dot, call i leaves i + 2 dots: index 0 gives 2 and index 39 gives 41. Index 40
    // finds the text full and goes back to 1, so 82 calls cover the wrap and the growth after it.
    for (int i = 0; i < 2 * UEUC_PROGRESS_CHARS; ++i) {
        kqz::ueuc::NextProgress(text);
        lengths.push_back(text.size());
        EXPECT_EQ(text, std::string(text.size(), '.'));
        EXPECT_LE(text.size(), static_cast<size_t>(UEUC_PROGRESS_CHARS));
    }
    EXPECT_EQ(lengths[0], 2u);
    EXPECT_EQ(lengths[39], 41u) << "grows to 41 characters";
    EXPECT_EQ(lengths[40], 1u) << "then starts again at one dot";
    EXPECT_EQ(lengths[41], 2u);
}

constexpr ULONG kRun = kqz::wtest::kRunOnThread;

// Runs a function sent by the test on the thread that owns the window; other messages get the
// default handling.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun)
        return kqz::wtest::RunSent(mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

using kqz::wtest::WindowThread;

// The search behind its dialog, on the kit's library: the typed values are
// upper-cased, the first item found comes back, and no hit gives seventeen
// "0" with the search's code.
class UpperSearch : public kqz::syskit::LoggedOnSystemTest {
protected:
    UpperSearch() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A skip or fatal failure in the base SetUp does not end this override, so it has to
        // return by hand. TearDown still runs then, with module_ and win_ both null.
        if (IsSkipped() || HasFatalFailure())
            return;
        unsetenv("KQZBOXANSWERS"); // the dialog waits for the search
        module_ = dlopen(KQZ_UEUC_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        search_ = reinterpret_cast<PFNSEARCHTOUPPER>(dlsym(module_, "SearchToUpper"));
        ASSERT_NE(search_, nullptr);
        win_ = std::make_unique<WindowThread>("UeucTestOwner", OwnerProc);
    }
    void TearDown() override
    {
        // The window thread has run the module's code, so it goes before the module is unloaded.
        // The base class, set up first, is torn down last.
        win_.reset();
        if (module_)
            dlclose(module_);
        LoggedOnSystemTest::TearDown();
    }
    void *module_ = nullptr;
    PFNSEARCHTOUPPER search_ = nullptr;
    std::unique_ptr<WindowThread> win_;
};

TEST_P(UpperSearch, ValuesAreUpperCasedAndTheFirstItemReturned)
{
    // The title is stored in capitals, the form the exit gives to the typed "smith & co".
    const Created made = CreateItem(1, Class(), {Value(Attr(kqz::syskit::kTitle), "SMITH & CO")});
    ASSERT_EQ(made.r, 0) << system_.Logs();
    WDRVBOX drained[32];
    ULONG n = 0;
    // Takes the boxes recorded so far, so that the count at the end covers this test's dialogs
    // alone.
    WinDrvQueryBoxes(drained, 32, &n);
    // The search with a hit runs last, so the module still holds that item when the stopped search
    // follows. Without it the check on the stopped search would prove little.
    struct Case {
        const char *value;
        USHORT code;
        std::string item;
    } cases[] = {
        {"nobody", 0, std::string(UEUC_ITEMID_SIZE, '0')},
        {"smith & co", 0, made.id},
    };
    for (const Case &c : cases) {
        std::string text = "A" + std::to_string(Attr(kqz::syskit::kTitle)) + "==\"" + c.value + "\"";
        LIBSEARCHCRITERIASTRUCT crit{LIBSEARCHCRITERIASTRUCT_STRUCT,
                                     0,
                                     FM_SEARCH_VIEW,
                                     text.data(),
                                     static_cast<USHORT>(system_.indexClass().view),
                                     0};
        // The exit fills 17 bytes and adds no terminator; the zeroed eighteenth byte ends the
        // string.
        char item[UEUC_ITEMID_SIZE + 1] = {};
        // A value no case expects, so a search that never ran cannot pass for code 0.
        USHORT code = 0xFFFF;
        // The function writes code and item by reference and both are read right after, so the
        // test relies on Run returning only once the search call has.
        win_->Run([&] {
            code = search_(h, win_->Owner(), nullptr, FM_TYPEFILTER_ANY, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 7, 1, &crit,
                           item);
        });
        EXPECT_EQ(code, c.code) << c.value << system_.Logs();
        EXPECT_EQ(std::string(item), c.item) << c.value;
        EXPECT_EQ(text.find(c.value), std::string::npos) << "the caller's criteria text was upper-cased";
    }
    WDRVBOX boxes[32];
    // Read before the stopped search starts, so the two dialogs counted below are those of the two
    // cases above.
    ASSERT_EQ(WinDrvQueryBoxes(boxes, 32, &n), NO_ERROR);
    // Stopped at once: the earlier search's item is not taken for this one's.
    setenv("KQZBOXANSWERS", "5500=5504", 1);
    std::string text = "A" + std::to_string(Attr(kqz::syskit::kTitle)) + "==\"smith & co\"";
    LIBSEARCHCRITERIASTRUCT crit{LIBSEARCHCRITERIASTRUCT_STRUCT,
                                 0,
                                 FM_SEARCH_VIEW,
                                 text.data(),
                                 static_cast<USHORT>(system_.indexClass().view),
                                 0};
    char item[UEUC_ITEMID_SIZE + 1] = {};
    USHORT code = 0xFFFF;
    win_->Run([&] {
        code =
            search_(h, win_->Owner(), nullptr, FM_TYPEFILTER_ANY, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH, 7, 1, &crit, item);
    });
    unsetenv("KQZBOXANSWERS");
    // A stopped search reports like one without a hit: code 0 and seventeen "0", not the item
    // found just before.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(item), std::string(UEUC_ITEMID_SIZE, '0'));
    usleep(500 * 1000); // the abandoned search ends on its own
    size_t shown = 0;
    for (ULONG i = 0; i < n; ++i)
        shown += boxes[i].fDialog && boxes[i].idWindow == UEUC_DLG_SEARCH;
    EXPECT_EQ(shown, 2u) << "dialog 5500 shows while each search runs";
}

INSTANTIATE_TEST_SUITE_P(Backends, UpperSearch, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
