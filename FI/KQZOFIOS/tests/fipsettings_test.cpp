// The session settings' operations on a session record built by hand: the
// user-exit table replaced while other threads complete calls of the
// session, and the stored form of a content-class handler.
#include "kqzfmcore.h"
#include "kqzfmsettings.h"
#include "kqzfmutil.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kCompleters = 4;
constexpr int kReplacements = 2000;
// An average, not a quota: the completers share one counter, so the writer waits for 4 * 10 = 40
// completions in all, whichever threads made them.
constexpr int kCompletionsEach = 10;

// The exits a completion called, in order, on this thread.
thread_local std::vector<int> t_called;

// The exits leave a number in the calling thread's own list, so the order of the numbers shows
// which table a completion walked: A1 and A2 give {1, 2}, B1 gives {3}.
ULONG A1(SIMSESSION *, ULONG, RCSTRUCT *)
{
    t_called.push_back(1);
    return 0;
}
ULONG A2(SIMSESSION *, ULONG, RCSTRUCT *)
{
    t_called.push_back(2);
    return 0;
}
ULONG B1(SIMSESSION *, ULONG, RCSTRUCT *)
{
    t_called.push_back(3);
    return 0;
}

USEREXITENTRY Entry(PFNUSEREXIT pfn)
{
    USEREXITENTRY e{};
    e.pfnExit = pfn;
    return e;
}

// Wires a zeroed session record to a handle by hand, with no logon. Both live in the fixture, so
// every test starts without an exit table.
class UserExits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Four bytes take in the terminator after the three letters.
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.ulCheckData = SIM_CHECK_DATA;
        ASSERT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
    }
    void TearDown() override
    {
        // The session owns its table as a malloc block. After a removal the pointer may be null,
        // which free accepts.
        std::free(session.pUserExitTable);
        (void)sCloseMutexSem(session.hmtxUserExitSem);
    }
    // Installs the table through the real operation; an empty vector goes in as count 0 with a
    // null pointer. The vector is a copy that dies on return, so the session's table has to be
    // storage of its own.
    USHORT Set(std::vector<USEREXITENTRY> table)
    {
        RCSTRUCT rc{};
        SETUSEREXITSDATA d{SETUSEREXITSDATA_SIZE,
                           &session,
                           static_cast<SHORT>(table.size()),
                           table.empty() ? nullptr : table.data(),
                           nullptr,
                           &rc};
        return SetUserExits(&d);
    }

    QX3SESSION session{};
    SIMSESSION handle{};
};

TEST_F(UserExits, CompletionsSeeOneWholeTableWhileAnotherThreadReplacesIt)
{
    const std::vector<USEREXITENTRY> a = {Entry(A1), Entry(A2)};
    const std::vector<USEREXITENTRY> b = {Entry(B1)};
    // Installed before any completer starts, so the first completions already find exits to call.
    ASSERT_EQ(Set(a), 0);

    std::atomic<bool> fDone{false};
    std::atomic<int> torn{0}, completed{0}, started{0};
    std::vector<std::thread> completers;
    for (int i = 0; i < kCompleters; ++i)
        completers.emplace_back([&] {
            RCSTRUCT rc{};
            ++started;
            while (!fDone.load()) {
                // Cleared for each call, so that numbers left from the previous completion can't
                // pass for a mixed table.
                t_called.clear();
                rc.ulRC = 0;
                Completion(FM_OPT_SYNC, 0, 0, 0, &rc, &handle, 42);
                // Three outcomes are whole: no table, both exits of a in order, or the one of b. A
                // list such as {1} or {1, 3} means that the table changed under the walk.
                const bool fWhole =
                    t_called.empty() || t_called == std::vector<int>{1, 2} || t_called == std::vector<int>{3};
                if (!fWhole)
                    ++torn;
                ++completed;
            }
        });
    // The replacements overlap the completions however the threads are
    // scheduled: they begin once every completer runs and go on until each
    // could have completed a few calls.
    while (started.load() < kCompleters)
        std::this_thread::yield();
    // The tables rotate by n % 3: 0 installs b, 1 removes the table, 2 installs a. Each step thus
    // changes both content and length.
    for (int n = 0; n < kReplacements || completed.load() < kCompleters * kCompletionsEach; ++n)
        ASSERT_EQ(Set(n % 3 == 0 ? b : n % 3 == 1 ? std::vector<USEREXITENTRY>{} : a), 0);
    // The completers loop until they see this, so it must come before the joins.
    fDone = true;
    for (std::thread &t : completers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(completed.load(), 0);
}

TEST_F(UserExits, ACompletionAfterARemovalCallsNothingAndAfterAReplacementTheNewExits)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Set({Entry(A1), Entry(A2)}), 0);
    t_called.clear();
    // The check below reads this thread's list, so it relies on the exits running on the calling
    // thread.
    Completion(FM_OPT_SYNC, 0, 0, 0, &rc, &handle, 42);
    EXPECT_EQ(t_called, (std::vector<int>{1, 2}));
    ASSERT_EQ(Set({}), 0);
    t_called.clear();
    Completion(FM_OPT_SYNC, 0, 0, 0, &rc, &handle, 42);
    EXPECT_TRUE(t_called.empty());
    ASSERT_EQ(Set({Entry(B1)}), 0);
    t_called.clear();
    Completion(FM_OPT_SYNC, 0, 0, 0, &rc, &handle, 42);
    EXPECT_EQ(t_called, (std::vector<int>{3}));
}

// ---- the stored content-class handler ---------------------------------------------

TEST(ContentClassHandlerRecord, FieldsSitAtTheirOffsetsAndTextsStayInTheirFields)
{
    CONTENTCLASSHANDLER h{};
    h.ulStruct = FM_CCH_RECORD_SIZE;
    // Four different bytes, so a swapped byte order would show: little-endian stores 04 03 02 01.
    h.ulContentClassID = 0x01020304;
    std::strcpy(h.szContentClassName, "TIFF");
    std::strcpy(h.szLoadDll, "LOADMOD");
    std::strcpy(h.szPathAndPgm, "/opt/viewer");
    std::strcpy(h.szExtension, "TIF");
    // One byte more than the record, filled with a nonzero pattern: the last byte reveals an
    // overrun, and a text stored without its terminator would read on into the fill.
    std::vector<uint8_t> bytes(FM_CCH_RECORD_SIZE + 1, 0xEE);
    FmEncodeContentClassHandler(&h, bytes.data());
    EXPECT_EQ(bytes[FM_CCH_RECORD_SIZE], 0xEE) << "nothing past the record";
    EXPECT_EQ(kqz::bytes::GetLe32(bytes.data() + FM_CCH_OFF_STRUCT), FM_CCH_RECORD_SIZE);
    EXPECT_EQ(kqz::bytes::GetLe32(bytes.data() + FM_CCH_OFF_CLASSID), 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes.data() + FM_CCH_OFF_CLASSNAME)), "TIFF");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes.data() + FM_CCH_OFF_LOADDLL)), "LOADMOD");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes.data() + FM_CCH_OFF_PATHANDPGM)), "/opt/viewer");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes.data() + FM_CCH_OFF_EXTENSION)), "TIF");

    CONTENTCLASSHANDLER back{};
    FmDecodeContentClassHandler(bytes.data(), &back);
    // Compares whole structures, so the bytes behind each text's terminator must come back as zero
    // too.
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);

    // A stored record whose texts fill their fields decodes to terminated texts.
    std::vector<uint8_t> full(FM_CCH_RECORD_SIZE, 'X');
    FmDecodeContentClassHandler(full.data(), &back);
    // With no terminator in the input, the decoder has to give up the field's last byte for one,
    // which leaves size - 1 characters.
    EXPECT_EQ(std::strlen(back.szContentClassName), sizeof back.szContentClassName - 1);
    EXPECT_EQ(std::strlen(back.szExtension), sizeof back.szExtension - 1);
}

} // namespace
