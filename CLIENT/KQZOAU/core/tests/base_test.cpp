// Messages, error log entries and boxes; the allocator and its log; the
// thread start; and every client text and message number the base uses.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <kqz/dos.h>
#include <kqz/win.h>

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "probe_run.h"

namespace fs = std::filesystem;

namespace {

// Set while the program's statics are initialised, so Qt already has its offscreen platform when a
// fixture opens the window layer and the box tests need no display. The result is kept for SetUp
// to check.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

TEST(ClientMessages, TextsWithAndWithoutInserts)
{
    char dest[DA_MESSAGE_SIZE];
    // The inserts are a variable argument list that ends at nullptr. A result of 1 means the text
    // was found and filled in.
    ASSERT_EQ(GetMessage(20828, dest, 0, "ZarUdiListClasses", "8136", nullptr), 1u);
    EXPECT_STREQ(dest, "ZarUdiListClasses failed with return code 8136.");
    ASSERT_EQ(GetMessage(20807, dest, 0, nullptr), 1u);
    EXPECT_STREQ(dest, "%1") << "no inserts: the string unchanged";
    // The known string shows whether a failed lookup writes to the buffer: number 20999 has no
    // text, so the result is 0 and dest must keep what it held.
    std::strcpy(dest, "untouched");
    EXPECT_EQ(GetMessage(20999, dest, 0, "x", nullptr), 0u);
    EXPECT_STREQ(dest, "untouched");

    // In "%%1" the first percent sign stays and "%1" after it is filled, which gives "%a". "%0" is
    // not an insert place and is left as it is.
    ASSERT_EQ(
        InsertMessage("%1%2%3%4%5%6%7%8%9 %%1 %0", dest, 0, "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", nullptr),
        1u);
    EXPECT_STREQ(dest, "abcdefghi %a %0") << "nine inserts filled, a tenth ignored";
    ASSERT_EQ(InsertMessage("%1 and %3", dest, 0, "one", nullptr), 1u);
    EXPECT_STREQ(dest, "one and %3") << "an insert that was not given stays as written";

    // 400 characters after insertion are cut to 255, never inside a character.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9";
    // The 200 characters take 400 bytes. After the one-byte "x", 127 whole characters fit exactly:
    // 1 + 127 * 2 = 255.
    ASSERT_EQ(InsertMessage("x%1", dest, 0, wide.c_str(), nullptr), 1u);
    EXPECT_EQ(std::strlen(dest), 255u);
    // Without the leading "x" the 255th byte would be the first half of the 128th character, so
    // the text must end at 127 * 2 = 254.
    ASSERT_EQ(InsertMessage("%1", dest, 0, wide.c_str(), nullptr), 1u);
    EXPECT_EQ(std::strlen(dest), 254u) << "the last whole character";
    std::string plain(400, 'p');
    // One-byte characters can be cut anywhere, so this text uses the full 255 bytes. It also shows
    // that the limit holds for a string without inserts.
    ASSERT_EQ(InsertMessage(plain.c_str(), dest, 0, nullptr), 1u);
    EXPECT_EQ(std::strlen(dest), 255u);
}

// Gives a box test its own message queue, made on the thread that runs the test. The queue is
// created from the handle WinInitialize returns, so that order matters.
class ClientBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no box is opened on a real
        // display.
        ASSERT_TRUE(offscreen);
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    void TearDown() override
    {
        // The tests set this variable in their own process, so it has to go before the next test,
        // which would otherwise inherit the prepared answers.
        unsetenv("KQZBOXANSWERS");
        WinDestroyMsgQueue(hmq);
    }
    HAB hab = 0;
    HMQ hmq = 0;
};

TEST_F(ClientBoxes, AnswersAndTheirMapping)
{
    EXPECT_EQ(MsgDisplayMessage(0, 0, nullptr, 2999, MB_YESNO, 4711, nullptr), MBID_NO)
        << "a null owner: nothing shown";

    // A Yes/No box closed with Escape answers as its default button says.
    ASSERT_EQ(setenv("KQZBOXANSWERS", "4711=CANCEL 4712=YES 4713=CANCEL", 1), 0);
    // The help number picks the prepared answer, and the style decides what it turns into. CANCEL
    // for 4711 is no button of a Yes/No box, so it becomes Yes, or No with MB_DEFBUTTON2. For 4713
    // the box has a Cancel button and the answer passes through unchanged.
    struct Row {
        ULONG style;
        uint16_t help, expected;
    } rows[] = {
        {MB_YESNO | MB_QUERY, 4711, MBID_YES},
        {MB_YESNO | MB_QUERY | MB_DEFBUTTON2, 4711, MBID_NO},
        {MB_YESNO | MB_WARNING, 4712, MBID_YES},
        {MB_OKCANCEL, 4713, MBID_CANCEL},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MsgDisplayMessage(HWND_DESKTOP, 0, nullptr, 2999, r.style, r.help, nullptr), r.expected) << r.style;
}

TEST_F(ClientBoxes, ErrorBoxAnsweredAtOnceAndWrittenToStandardError)
{
    ASSERT_EQ(setenv("KQZBOXANSWERS", "", 1), 0);
    // Capturing has to begin before the first box, since the report goes to standard error during
    // the call. One capture covers both boxes and ends when the text is fetched.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MsgDisplayError(HWND_DESKTOP, 0, nullptr, 2999, MB_OK, 4720, "1", "2", "3", "4", "5", "6", "7", "8", "9",
                              nullptr),
              MBID_OK);
    EXPECT_EQ(MsgDisplayMessage(HWND_DESKTOP, 20611, "Logon", 2999, MB_OK | MB_INFORMATION, 4721, "x", nullptr),
              MBID_OK);
    std::string log = testing::internal::GetCapturedStderr();
    // The caption's insert is one blank when none is given.
    EXPECT_NE(log.find("message box 4720 \"Document Imaging Client  \": Values: 1 2 3 4 5 6 7 8 9: answered OK"),
              std::string::npos)
        << log;
    // Here "Logon" takes the place of the blank, so one space is left between the fixed caption
    // and the insert, where the first box shows two.
    EXPECT_NE(log.find("message box 4721 \"Document Imaging Client Logon\""), std::string::npos) << log;
}

// Registering a window class takes a window procedure. This one passes all messages to the default
// handling, so the frame's visibility changes come from the box code and not from the test.
MRESULT PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(ClientBoxes, HiddenOwnerFrameShownWhileTheBoxIsUp)
{
    ASSERT_TRUE(WinRegisterClass(hab, "AuTestFrame", PlainProc, 0, 0));
    // The frame's style is 0, without WS_VISIBLE, so it starts hidden. The client inside has
    // WS_VISIBLE but cannot be seen while its frame is hidden. The box is given the client as
    // owner, so the code under test has to get from there to the frame.
    HWND frame =
        WinCreateWindow(HWND_DESKTOP, "AuTestFrame", "Frame", 0, 0, 0, 200, 100, 0, HWND_TOP, 31, nullptr, nullptr);
    HWND client =
        WinCreateWindow(frame, "AuTestFrame", "", WS_VISIBLE, 0, 0, 200, 100, 0, HWND_TOP, 32, nullptr, nullptr);
    ASSERT_TRUE(frame && client);
    ASSERT_FALSE(WinIsWindowVisible(frame));
    // Zero stands for "not answered yet", and the second wait loop below runs until it changes. It
    // is atomic because the box's thread writes it while this thread reads it.
    std::atomic<ULONG> answer{0};
    // The box call returns only once the box is answered, so it runs on a second thread, leaving
    // this one free to pump and to press the button. That thread creates and destroys a queue of
    // its own.
    std::thread t([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        answer = MsgDisplayError(client, 0, nullptr, 2999, MB_OK, 4730, nullptr);
        WinDestroyMsgQueue(q);
    });
    // The frame's own thread pumps its messages while the box is shown from another.
    auto pump = [&] {
        QMSG q;
        // Takes out what is waiting and returns when the queue is empty, so the loops that call it
        // can go on checking their own conditions.
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
    };
    HWND box = 0;
    // Waits until the box exists and is visible as well, for at most 1000 rounds of 5 ms, about
    // five seconds of sleep.
    for (int i = 0; i < 1000 && !((box = WinWindowFromID(HWND_DESKTOP, 4730)) && WinIsWindowVisible(box)); ++i) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Read before OK is posted: once the box is answered the frame is hidden again, and a later
    // look would miss the state being tested.
    bool shown = WinIsWindowVisible(frame);
    if (box)
        WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    // Pumping must go on while the box closes, because hiding the frame again concerns a window
    // that belongs to this thread.
    while (answer == 0 && box) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!box) {
        t.detach();
        FAIL() << "the box did not appear";
    }
    // After the join the box call has returned and its queue is gone, so the frame's final state
    // can be checked and the frame destroyed.
    t.join();
    EXPECT_TRUE(shown) << "the owner's frame is shown while the box is up";
    EXPECT_EQ(answer, ULONG(MBID_OK));
    EXPECT_FALSE(WinIsWindowVisible(frame)) << "and hidden again after";
    WinDestroyWindow(frame);
}

TEST(ClientTexts, EveryTextAndMessageNumberTheBaseUsesExists)
{
    // No inserts are given, so the check is for the presence of a text alone. A number without one
    // would return 0, as 20999 does above.
    for (uint32_t id : {20611u, 20613u, 20614u, 20615u, 20616u, 20617u, 20618u, 20622u, 20802u, 20807u,
                        20810u, 20816u, 20817u, 20818u, 20819u, 20820u, 20821u, 20822u, 20827u, 20828u}) {
        char dest[DA_MESSAGE_SIZE];
        EXPECT_EQ(GetMessage(id, dest, 0, nullptr), 1u) << "client text " << id;
    }
    // These numbers are looked up in the message file KQZOUTMS.MSG and not among the client texts.
    // DosGetMessage returns 0 on success, the reverse of GetMessage.
    for (ULONG msg : {3040u, 3052u, 5001u, 6308u, 6506u, 6511u, 7339u, 2999u}) {
        char buf[256];
        ULONG cb = 0;
        EXPECT_EQ(DosGetMessage(nullptr, 0, buf, sizeof buf, msg, "KQZOUTMS.MSG", &cb), 0u) << "message " << msg;
    }
}

TEST(ClientMemory, BlocksAreZeroFilledAndGrowWhole)
{
    EXPECT_EQ(XPlixAlloc(0, nullptr, __FILE__, __LINE__), nullptr);
    // An address no allocation would return, used as a marker: the refused call must leave the
    // caller's pointer as it was.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(AllocMem(0, &p), 0u) << "0 bytes: refused and logged";
    EXPECT_EQ(p, reinterpret_cast<void *>(1));

    auto *block = static_cast<unsigned char *>(XPlixAlloc(4096, nullptr, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0) << i;
    XPlixFree(block, nullptr, __FILE__, __LINE__);
    // Freeing a null block must be accepted without a crash.
    XPlixFree(nullptr, nullptr, __FILE__, __LINE__);

    // The rows grow a small block, grow and shrink large ones, and step across 65536 bytes, where
    // a size or offset held in 16 bits would wrap.
    struct Row {
        size_t from, to;
    } rows[] = {{10, 20}, {70000, 140000}, {140000, 70000}, {65535, 65537}};
    for (const Row &r : rows) {
        auto *old = static_cast<unsigned char *>(XPlixAlloc(r.from, nullptr, __FILE__, __LINE__));
        ASSERT_NE(old, nullptr);
        // The pattern runs from 1 to 251 and has no 0, so a copied byte cannot pass for zero fill.
        // Its period does not divide 65536: offset 0 holds 1 and offset 65536 holds 26, so a copy
        // that wrapped there would show.
        for (size_t i = 0; i < r.from; ++i)
            old[i] = static_cast<unsigned char>(i % 251 + 1);
        auto *grown = static_cast<unsigned char *>(PlixRealloc(old, r.from, r.to, nullptr));
        ASSERT_NE(grown, nullptr);
        // The smaller size is what must survive. From 10 to 20, bytes 0 to 9 keep the pattern and
        // 10 to 19 must be 0. From 140000 to 70000 nothing is added, and the zero check has no
        // rounds.
        size_t kept = r.from < r.to ? r.from : r.to;
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(grown[i], i % 251 + 1) << r.from << " -> " << r.to << " at " << i;
        for (size_t i = kept; i < r.to; ++i)
            ASSERT_EQ(grown[i], 0) << r.from << " -> " << r.to << " at " << i;
        EXPECT_EQ(PlixRealloc(grown, r.to, 0, nullptr), nullptr) << "a new size of 0 frees";
    }
    // A null old block with size 0 makes the resize act as a plain allocation, zero-filled up to
    // its last byte.
    auto *fresh = static_cast<unsigned char *>(PlixRealloc(nullptr, 0, 8, nullptr));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[7], 0);
    EXPECT_EQ(FreeMem(fresh), 1u);
    EXPECT_EQ(FreeMem(nullptr), 1u);

    // The return code is stored and the reserved field is zero. The block is released with FreeMem
    // like other memory from this allocator.
    MSG_RETURN *m = AllocMsgReturn(-7);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lRc, -7);
    EXPECT_EQ(m->lReserved, 0);
    FreeMem(m);
    int object = 0;
    // The object's address is stored as given. The object lives on this stack, so freeing the
    // block must leave it alone.
    DM_MSG_RETURN *dm = AllocDmMsgReturn(12, &object);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->lRc, 12);
    EXPECT_EQ(dm->pObject, &object);
    EXPECT_EQ(dm->lSecondary, 0);
    FreeMem(dm);
}

TEST(ClientMemory, ThreadStartNeedsItsMinimumStack)
{
    // Being static, the counter can be used by the lambda without a capture, and a lambda without
    // captures converts to the plain function pointer a thread start takes.
    static std::atomic<int> ran{0};
    auto routine = [](void *arg) { ran = *static_cast<int *>(arg); };
    int value = 5;
    // One byte under the minimum of 16000 is refused with -1, and the next call shows that the
    // minimum itself is enough.
    EXPECT_EQ(PlixStartAsync(routine, 15999, &value), -1);
    int32_t tid = PlixStartAsync(routine, 16000, &value);
    ASSERT_GT(tid, 0);
    TID wait = static_cast<TID>(tid);
    // The routine reads "value" through a pointer into this stack frame, so the thread must be
    // over before the result is checked and before the test returns.
    DosWaitThread(&wait, DCWW_WAIT);
    EXPECT_EQ(ran, 5);
    EXPECT_EQ(PlixStartAsync(nullptr, 16000, &value), -1);
}

using ClientBaseProbe = ProbeTest;

TEST_F(ClientBaseProbe, AllocationLogCountsAndBalances)
{
    ProbeResult p = Probe({{"DA_DEBUG_MEM", "1"}}, {"allocs"});
    ASSERT_EQ(p.status, 0);
    EXPECT_NE(p.out.find("zero (nil)"), std::string::npos) << p.out;
    std::string log = ReadHost(LogFile("KQZOIMG.LOG"));
    auto lines = Lines(log);
    // Two allocations and two frees make four lines. The request for 0 bytes leaves none and does
    // not raise the count.
    ASSERT_EQ(lines.size(), 4u) << log;
    const std::string addr = "0x[0-9a-f]{8,}";
    // The caller's folder is dropped whether it is written with backslashes, as here, or with a
    // slash, as in the next line.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Allocated " + addr +
                                                      " -> 00000010 bytes \\(ACount = 0001 - Balance = 0001\\)   "
                                                      "auomem.c --   11")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Allocated " + addr +
                                                      " -> 00000020 bytes \\(ACount = 0002 - Balance = 0002\\) "
                                                      "auoprobe.cpp --   12")))
        << lines[1];
    // Balance is allocations less frees: 2 - 1 = 1 here, and 2 - 2 = 0 on the last line.
    EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\.\\.\\. Freed " + addr +
                                                      " \\.{17} \\(FCount = 0001 - Balance = 0001\\)   auomem.c --   "
                                                      "13")))
        << lines[2];
    EXPECT_NE(lines[3].find("(FCount = 0002 - Balance = 0000)"), std::string::npos) << lines[3];
    struct stat st {};
    ASSERT_EQ(stat(LogFile("KQZOIMG.LOG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The second run shares this root, so the first log must go or the check below would find it.
    fs::remove(LogFile("KQZOIMG.LOG"));
    p = Probe({}, {"allocs"});
    EXPECT_FALSE(fs::exists(LogFile("KQZOIMG.LOG"))) << "no log without DA_DEBUG_MEM";
}

TEST_F(ClientBaseProbe, AllocationLogGivenUpAfterAFailedWrite)
{
    // The first entry fits in 150 bytes and the second does not. "fsize 0" then lifts the limit,
    // so the second "allocs" could write again, and the missing FCount lines show that the log
    // stays off after one failure.
    ProbeResult p = Probe({{"DA_DEBUG_MEM", "1"}}, {"fsize", "150", "allocs", "fsize", "0", "allocs"});
    ASSERT_EQ(p.status, 0);
    std::string log = ReadHost(LogFile("KQZOIMG.LOG"));
    EXPECT_LE(log.size(), 150u);
    EXPECT_NE(log.find("ACount = 0001"), std::string::npos) << log;
    EXPECT_EQ(log.find("FCount"), std::string::npos) << "nothing after the failed write: " << log;
}

TEST_F(ClientBaseProbe, ErrorLogEntriesFileProblemReports)
{
    // The commands run in order in one process, and "prb" comes first because it starts the
    // problem reporting that files the two entries.
    ProbeResult p = Probe({}, {"prb", "logerror", "logmissing"});
    ASSERT_EQ(p.status, 0);
    EXPECT_NE(p.out.find("prb 0"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("log 1"), std::string::npos) << p.out;
    std::string log = ReadHost(LogFile("KQZFFLOG.LOG"));
    auto lines = Lines(log);
    ASSERT_EQ(lines.size(), 2u) << log;
    EXPECT_NE(lines[0].find("|6506|"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("auoprobe"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("04242"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("8136"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ZarUdiListClasses failed with return code 8136."), std::string::npos) << lines[0];
    // Number 20999 has no text, so the entry names the missing number instead of being dropped.
    EXPECT_NE(lines[1].find("error string id = 20999"), std::string::npos) << lines[1];

    p = Probe({}, {"logerror"});
    EXPECT_NE(p.out.find("log 1"), std::string::npos) << "without problem reporting still 1";
}

} // namespace

namespace {

TEST_F(ClientBaseProbe, NationalSettingsComeFromTheProfile)
{
    ProbeResult p = Probe({}, {"nls"});
    ASSERT_EQ(p.status, 0);
    // The hour 19 becomes 07 with PM, as 19 - 12 = 7. The year has four digits although the
    // pattern says YY.
    EXPECT_NE(p.out.find("date 07-04-2001\n"), std::string::npos) << "defaults without a profile: " << p.out;
    EXPECT_NE(p.out.find("time 07:05:09PM\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("date pattern MM-DD-YY\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("time pattern HH:MM:SS am/pm\n"), std::string::npos) << p.out;

    // Day first, dots as separators and a 24-hour clock. The morning and evening marks are set too
    // but must not appear in a 24-hour time. The file is written between two runs, so a new
    // process picks it up.
    WriteHost(root + "/ZYR.INI", "[TL_National]\niDate=1\nsDate=.\niTime=1\nsTime=.\ns1159=vm\ns2359=nm\n"
                                 "sDecimal=,\nsThousand=.\n");
    p = Probe({}, {"nls"});
    ASSERT_EQ(p.status, 0);
    EXPECT_NE(p.out.find("date 04.07.2001\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("time 19.05.09\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("date pattern DD.MM.YY\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("time pattern HH.MM.SS\n"), std::string::npos) << p.out;
    // "1.234,5" loses its thousands dot, its decimal comma becomes a point, and the six characters
    // are padded with blanks to twelve.
    EXPECT_NE(p.out.find("decimal [1234.5      ]"), std::string::npos) << p.out;
}

} // namespace

namespace {

TEST_F(ClientBaseProbe, AllocationFailuresAreLoggedAndFiled)
{
    ProbeResult p = Probe({{"DA_DEBUG_MEM", "1"}}, {"prb", "hugealloc"});
    ASSERT_EQ(p.status, 0);
    // One string holds all four results, so it checks their order too.
    EXPECT_NE(p.out.find("xplix (nil)\nallocmem 0\nallocmem0 0\nrealloc (nil)\n"), std::string::npos) << p.out;
    std::string log = ReadHost(LogFile("KQZOIMG.LOG"));
    auto lines = Lines(log);
    ASSERT_GE(lines.size(), 3u) << log;
    // The size is the largest 32-bit number. A failed request is not counted, so both figures stay
    // 0.
    EXPECT_EQ(lines[0], "*** Failed to alloc 4294967295 bytes *** (ACount = 0000 - Balance = 0000)");
    EXPECT_EQ(lines[1], lines[0]) << "AllocMem's own try";
    // AllocMem's two failures and ReallocMem's filed out-of-memory entries; the old block stays.
    auto filed = Lines(ReadHost(LogFile("KQZFFLOG.LOG")));
    // Four calls fail but three are filed: the direct XPlixAlloc failure appears in the allocation
    // log alone.
    ASSERT_EQ(filed.size(), 3u);
    for (const std::string &f : filed) {
        EXPECT_NE(f.find("|5001|"), std::string::npos) << f;
        EXPECT_NE(f.find("Out of memory."), std::string::npos) << f;
        EXPECT_NE(f.find("auomem"), std::string::npos) << f;
    }
    EXPECT_NE(log.find("Freed"), std::string::npos)
        << "the old block of the failed realloc was still freed by its owner";
}

} // namespace
