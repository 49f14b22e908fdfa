// Document parts through the public entries against the real library and
// object servers of the test kit, on SQLite and PostgreSQL: a part stored
// through the library client, and one stored as two pieces and their map,
// opened in memory and in a work file, read whole and compared (at level 0
// in memory straight from the part's workstation element); a part changed
// through an update handle and committed or reopened; the entries' own
// refusals.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfosplit.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzlm.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/random.h>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using Bytes = std::vector<uint8_t>;

// Stores one random document part in two shapes, whole and as pieces with a map, and then works on
// it through the public entries with a logged-on handle. Both shapes must read back as the same
// bytes, whichever way they are opened. Changes are checked by opening the part again, which shows
// what the library really holds. The last suite repeats the open, read and close from two sessions
// at once.
constexpr uint32_t kDocument = 1;
constexpr uint16_t kNewPart = 0;
constexpr const char *kRep = "FOSYS";
constexpr const char *kPiecedRep = "FOPIECED";
constexpr size_t kPartLength = 150000;
// At this length the 150000 bytes do not fit in two pieces: 2 * 60000 leaves 30000 over, so the
// map has to join several pieces and a shorter rest.
constexpr uint32_t kPieceLength = 60000;

// Random content makes a shifted, repeated or missing stretch show up in a comparison, which a
// regular pattern might hide.
Bytes RandomBytes(size_t cb)
{
    Bytes b(cb);
    for (size_t at = 0; at < cb;) {
        // The call may deliver fewer bytes than asked or fail when interrupted. The loop moves on
        // by what arrived and tries again after a failure.
        const ssize_t n = getrandom(b.data() + at, cb - at, 0);
        if (n > 0)
            at += static_cast<size_t>(n);
    }
    return b;
}

// Each test starts with its own stored content, a logon in h and an OBJ that names the whole part;
// a test that wants the pieced shape passes the other name to Open.
class PartsSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp, which brings up the system from these options.
        options_.processors = processors_;
        SystemTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends just that function, so it must be
        // tested here before anything uses the system.
        if (IsSkipped() || HasFatalFailure())
            return;
        content = RandomBytes(kPartLength);
        // The wrapper is needed because an ASSERT inside the helper returns from the helper alone;
        // without it SetUp would carry on without a stored part.
        ASSERT_NO_FATAL_FAILURE(StoreThroughTheLibraryClient());
        ASSERT_NO_FATAL_FAILURE(Logon("FOSYS"));
        obj.ulStruct = OBJ_STRUCT;
        obj.ulPart = 1;
        // Copies the 16 characters of the id without a terminator; what follows them in the field
        // is still zero from the initialiser of obj.
        std::memcpy(obj.szItemID, itemId, 16);
        std::strcpy(obj.chRepType, kRep);
    }

    // Ends the request and waits for its response: the first failing
    // reply's library code, or 0.
    static unsigned long Send(PLIBSESSION s, int16_t replies)
    {
        ULONG number = 0;
        if (const uint16_t rc = LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number); rc != 0)
            return rc;
        LSTELEMHANDLE *response = nullptr;
        if (const uint16_t rc = LibGetResponse(s, number, LC_RESPONSE_WAIT_MS, &response); rc != 0)
            return rc;
        unsigned long result = 0;
        // Replies are numbered from 1. The loop ends at the first one that failed, so a later
        // reply cannot overwrite its code.
        for (int16_t i = 1; i <= replies && result == 0; ++i) {
            uint16_t code = 0;
            int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
            const uint16_t rc = LibGetReplyInfo(response, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr);
            // A failure to read the reply counts before the code in it, since lib has no meaning
            // then.
            result = rc != 0 ? rc : static_cast<unsigned long>(lib);
        }
        (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, response);
        return result;
    }
    static void StorePart(PLIBSESSION s, const char *id, const char *rep, const Bytes &bytes)
    {
        LSTELEMHANDLE *part = nullptr;
        void *storage = nullptr;
        ASSERT_EQ(LibAllocateItemPart(s, static_cast<ULONG>(bytes.size()), LIB_PART_KIND_STORE, 0, &part), 0);
        ASSERT_EQ(LibXtractItemPartStorage(part, &storage), 0);
        std::memcpy(storage, bytes.data(), bytes.size());
        // Nine bytes for a name of up to eight: strncpy writes no terminator for a full-length
        // name such as FOPIECED, so the ninth byte, zeroed here, supplies it.
        char r[9] = {};
        std::strncpy(r, rep, 8);
        ASSERT_EQ(LibStoreItemPart(s, kNewPart, id, r, 1, static_cast<ULONG>(bytes.size()), part, nullptr), 0);
        ASSERT_EQ(LibEndTransaction(s, LC_END_COMMIT), 0);
        // The store is one request with one reply, and it counts as done when that reply reports
        // no error.
        ASSERT_EQ(Send(s, 1), 0u) << rep;
    }
    // A document with the part, and the same content as two pieces and
    // their map, stored as a program of the library client stores them.
    void StoreThroughTheLibraryClient()
    {
        // A session separate from the logon of the tests; it is ended again before SetUp logs on.
        PLIBSESSION s = nullptr;
        ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &s, 0), 0);
        ASSERT_EQ(LibChooseLibrary(s, kLibrary, "FOSYS", kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        ASSERT_EQ(LibConnectLibrary(s, LC_CONNECT_PRIORITY), 0) << system_.Logs();
        // Fills in itemId, which every part below is stored under, so the document goes first in a
        // request of its own.
        ASSERT_EQ(LibStoreItemOnly(s, nullptr, kDocument, itemId), 0);
        ASSERT_EQ(LibEndTransaction(s, LC_END_COMMIT), 0);
        ASSERT_EQ(Send(s, 1), 0u);
        ASSERT_NO_FATAL_FAILURE(StorePart(s, itemId, kRep, content));
        const kqz::fo::PieceMap map = kqz::fo::SplitPieces(static_cast<uint32_t>(content.size()), kPieceLength);
        size_t at = 0;
        for (const auto &e : map.entries) {
            // The running offset cuts the content into consecutive ranges. The names and lengths
            // come from the map, so the stored pieces match what the map will say.
            ASSERT_NO_FATAL_FAILURE(
                StorePart(s, itemId, e.name.c_str(), Bytes(content.begin() + at, content.begin() + at + e.ulLength)));
            at += e.ulLength;
        }
        // The map is stored under the name that the tests open; the pieces have names of their
        // own. It goes last, when the pieces it refers to exist.
        ASSERT_NO_FATAL_FAILURE(StorePart(s, itemId, kPiecedRep, kqz::fo::EncodePieceMap(map)));
        EXPECT_EQ(LibDisconnectLibrary(s), 0);
        EXPECT_EQ(LibEndSession(s), 0);
    }

    OBJACC *Open(ULONG ulLevel, ULONG fControl, const char *rep = kRep)
    {
        // Works on a copy, so that another representation type does not stick to the shared obj.
        OBJ o = obj;
        std::strcpy(o.chRepType, rep);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiOpenObject(h, &o, ulLevel, 0, 0, fControl, nullptr, &rc), 0) << system_.Logs();
        // The entry hands the new handle back in ulParam1. The helper cannot use ASSERT because it
        // returns a value, so callers test the result for null themselves.
        return reinterpret_cast<OBJACC *>(rc.ulParam1);
    }
    Bytes ReadAll(OBJACC *pAcc)
    {
        // The 100 spare bytes would reveal a part that is too long. A part that has grown by more
        // than that would be cut off, so tests that append use a buffer of their own.
        Bytes out(kPartLength + 100);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiReadObject(h, pAcc, out.data(), static_cast<ULONG>(out.size()), nullptr, &rc), 0);
        // ulParam2 holds the number of bytes delivered, so the result shrinks to what was read,
        // down to empty at the end of the part.
        out.resize(rc.ulParam2);
        return out;
    }
    // The part opened in memory for update, and the bytes written at the
    // position the seek gives.
    OBJACC *OpenChanged(ULONG ulOrigin, LONG lOffset, const Bytes &bytes)
    {
        OBJACC *pAcc = Open(2, FM_OPEN_MEMORY);
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiSeekObject(h, pAcc, ulOrigin, lOffset, nullptr, &rc), 0);
        EXPECT_EQ(ZarUdiWriteObject(h, pAcc, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &rc), 0);
        return pAcc;
    }
    void Close(OBJACC *pAcc, BOOL32 fCommit = 0)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCloseObject(h, pAcc, fCommit, nullptr, &rc), 0) << system_.Logs();
    }

    char itemId[LIB_ITEMID_BUFFER] = {};
    Bytes content;
    OBJ obj{};
    // Read in SetUp, so a derived class can change it in its constructor.
    int processors_ = 1;
};

TEST_P(PartsSystem, APartOpensInMemoryAndInAWorkFileWithItsStoredBytes)
{
    for (const char *rep : {kRep, kPiecedRep}) {
        SCOPED_TRACE(rep);
        OBJACC *pAcc = Open(1, FM_OPEN_MEMORY, rep);
        ASSERT_NE(pAcc, nullptr);
        EXPECT_EQ(ReadAll(pAcc), content);
        Close(pAcc);

        // Without the memory flag the content goes to a work file, whose name the next call asks
        // for.
        pAcc = Open(0, 0, rep);
        ASSERT_NE(pAcc, nullptr);
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3GetObjectFileName(h, pAcc, nullptr, &rc), 0);
        // The name is copied first because the block that holds it is freed on the next line.
        const std::string name = reinterpret_cast<const char *>(rc.ulParam1);
        EXPECT_EQ(ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &rc), 0);
        {
            // The inner scope closes the stream before the handle is closed and the file is
            // expected to be gone.
            std::ifstream in(name, std::ios::binary);
            const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(got, content);
        }
        Close(pAcc);
        EXPECT_FALSE(std::filesystem::exists(name)) << "the close removes the work file";
    }
}

TEST_P(PartsSystem, ALevelZeroOpenInMemoryReadsThePartsElementUntilTheCloseFreesIt)
{
    for (const char *rep : {kRep, kPiecedRep}) {
        SCOPED_TRACE(rep);
        // Two opens of the same part at once, so the test can show that closing one leaves the
        // other usable.
        OBJACC *one = Open(0, FM_OPEN_MEMORY, rep);
        OBJACC *two = Open(0, FM_OPEN_MEMORY, rep);
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        auto *e = static_cast<LSTELEMHANDLE *>(one->hElement);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(two->hElement, nullptr);
        EXPECT_NE(two->hElement, e) << "each open keeps an element of its own";
        ASSERT_NE(LstQueryElementStorage(e), nullptr) << "the element keeps its storage while the handle lives";
        if (std::strcmp(rep, kRep) == 0) {
            // For the whole part the handle's buffer is the storage of the element itself; no
            // second copy is made. A pieced part cannot do that, because its element holds the map
            // and not the content.
            EXPECT_EQ(LstQueryElementStorage(e), one->pBuff) << "read in place";
        } else {
            EXPECT_NE(LstQueryElementStorage(e), one->pBuff) << "the map's element; the pieces in a buffer";
        }
        EXPECT_EQ(ReadAll(one), content);
        EXPECT_EQ(ReadAll(two), content);
        // The pointer e was taken before this close, so the slot can still be queried afterwards.
        // An empty key and null storage show that it was released.
        Close(one);
        char key[LM_MAX_KEY + 1] = {};
        EXPECT_EQ(LstQueryElementKey(e, key), 0u);
        EXPECT_STREQ(key, "") << "the close freed the slot";
        EXPECT_EQ(LstQueryElementStorage(e), nullptr) << "and its storage";
        // The earlier read moved this handle to its end, so zero bytes with a successful return is
        // the right answer even after the other handle is closed.
        EXPECT_EQ(ReadAll(two), Bytes{}) << "the other handle is at its end, its content its own";
        Close(two);
    }
}

TEST_P(PartsSystem, AReopenFromUpdateToReadStoresTheChangesAndReadsThemBack)
{
    const Bytes patch = RandomBytes(300);
    // The 300 bytes replace the bytes at 10 to 309; the length of the part does not change.
    OBJACC *pAcc = OpenChanged(FM_SEEK_SET, 10, patch);
    ASSERT_NE(pAcc, nullptr);
    RCSTRUCT rc{};
    // The fifth argument, fCommit, is 0, and the changes are stored all the same: moving from
    // update to read is enough.
    ASSERT_EQ(ZarUdiReopenObject(h, pAcc, 1, 0, 0, FM_OPEN_MEMORY, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(pAcc->ucCmdAcc, 1);
    Bytes expected = content;
    std::copy(patch.begin(), patch.end(), expected.begin() + 10);
    EXPECT_EQ(ReadAll(pAcc), expected) << "fetched back, from the start";
    Close(pAcc);
    // A second, independent open without the memory flag, so the bytes cannot come from the
    // reopened handle.
    pAcc = Open(1, 0);
    ASSERT_NE(pAcc, nullptr);
    EXPECT_EQ(ReadAll(pAcc), expected) << "as the library holds it";
    Close(pAcc);
}

TEST_P(PartsSystem, AnUpdateHandleCommitsItsChanges)
{
    const Bytes more = RandomBytes(5000);
    // An offset of 0 from the end makes the write an append, which takes the part from 150000 to
    // 155000 bytes.
    OBJACC *pAcc = OpenChanged(FM_SEEK_END, 0, more);
    ASSERT_NE(pAcc, nullptr);
    // The 1 asks for the commit; the helper's default is 0.
    Close(pAcc, 1);
    RCSTRUCT rc{};

    Bytes expected = content;
    expected.insert(expected.end(), more.begin(), more.end());
    pAcc = Open(1, 0);
    ASSERT_NE(pAcc, nullptr);
    // ReadAll would stop at 150100 bytes, short of the 155000 expected here. The 10 extra bytes
    // still show a part that came out too long.
    Bytes got(expected.size() + 10);
    ASSERT_EQ(ZarUdiReadObject(h, pAcc, got.data(), static_cast<ULONG>(got.size()), nullptr, &rc), 0);
    got.resize(rc.ulParam2);
    EXPECT_EQ(got, expected);
    Close(pAcc);
}

TEST_P(PartsSystem, APiecedPartGrownAndCommittedIsStoredInNewPiecesAndReadBackWhole)
{
    OBJACC *pAcc = Open(2, FM_OPEN_MEMORY, kPiecedRep);
    ASSERT_NE(pAcc, nullptr);
    RCSTRUCT rc{};
    // Positions at the end so that the write below extends the part to 150000 + 120100 = 270100
    // bytes.
    ASSERT_EQ(ZarUdiSeekObject(h, pAcc, FM_SEEK_END, 0, nullptr, &rc), 0);
    const Bytes more = RandomBytes(2 * kPieceLength + 100); // two more whole pieces and a bit
    ASSERT_EQ(ZarUdiWriteObject(h, pAcc, more.data(), static_cast<ULONG>(more.size()), nullptr, &rc), 0);
    Close(pAcc, 1);

    Bytes expected = content;
    expected.insert(expected.end(), more.begin(), more.end());
    // Reads the new pieces back both in memory and through a work file. Both values are spelled as
    // ULONG because the elements of a braced list in a range loop must have one type.
    for (ULONG fControl : {ULONG{FM_OPEN_MEMORY}, ULONG{0}}) {
        pAcc = Open(1, fControl, kPiecedRep);
        ASSERT_NE(pAcc, nullptr);
        Bytes got(expected.size() + 10);
        ASSERT_EQ(ZarUdiReadObject(h, pAcc, got.data(), static_cast<ULONG>(got.size()), nullptr, &rc), 0);
        got.resize(rc.ulParam2);
        EXPECT_EQ(got, expected) << fControl;
        Close(pAcc);
    }
    // The old pieces are gone from the library.
    OBJ old = obj;
    std::strcpy(old.chRepType, "PCE00001");
    // Any failure will do: the test asks that the old piece can no longer be opened and does not
    // depend on a particular code.
    EXPECT_NE(ZarUdiOpenObject(h, &old, 1, 0, 0, FM_OPEN_MEMORY, nullptr, &rc), 0);
}

TEST_P(PartsSystem, TheEntriesRefuseWhatTheyMustBeforeDispatching)
{
    RCSTRUCT rc{};
    char buf[4];
    // The calls run while the array is being initialised, in the order listed. They share one
    // record, so just their return values are kept and the loop afterwards compares those.
    struct Case {
        const char *what;
        LONG got;
        LONG expected;
    } cases[] = {
        {"seek origin 3", ZarUdiSeekObject(h, nullptr, 3, 0, nullptr, &rc), FM_RC_OBJ_BAD_ORIGIN},
        {"seek without h", ZarUdiSeekObject(h, nullptr, FM_SEEK_SET, 0, nullptr, &rc), FM_RC_OBJ_BAD_HANDLE},
        {"read without buffer", ZarUdiReadObject(h, nullptr, nullptr, 4, nullptr, &rc), FM_RC_OBJ_NO_BUFFER},
        {"read without h", ZarUdiReadObject(h, nullptr, buf, 4, nullptr, &rc), FM_RC_OBJ_BAD_HANDLE},
        {"reopen at level 3", ZarUdiReopenObject(h, nullptr, 3, 0, 0, 0, nullptr, &rc), FM_RC_OBJ_BAD_ACCESS},
        {"open at level 3", ZarUdiOpenObject(h, &obj, 3, 0, 0, 0, nullptr, &rc), FM_RC_OBJ_BAD_ACCESS},
        {"close of no h", ZarUdiCloseObject(h, nullptr, 0, nullptr, &rc), FM_RC_OBJ_BAD_HANDLE},
        {"open of an unreadable OBJ",
         ZarUdiOpenObject(h, reinterpret_cast<OBJ *>(uintptr_t{16}), 1, 0, 0, 0, nullptr, &rc), FM_RC_OBJ_NO_OBJ},
        {"open by an unreadable name",
         ZarUdiOpenObjectByUniqueName(h, reinterpret_cast<const char *>(uintptr_t{16}), 1, 0, 0, 0, nullptr, &rc),
         FM_RC_OBJ_BAD_UNIQUE_NAME},
    };
    // Several cases pass two bad arguments to pin down which is judged first: origin 3 and level 3
    // win over the null handle, and the missing buffer does so for a read. Address 16 is not null
    // but unreadable, so it gets past a null test and has to be caught by the pointer check.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // A write without buffer is the operation's to refuse, after the handle.
    OBJACC *pAcc = Open(2, FM_OPEN_MEMORY);
    ASSERT_NE(pAcc, nullptr);
    EXPECT_EQ(ZarUdiWriteObject(h, pAcc, nullptr, 4, nullptr, &rc), FM_RC_OBJ_NO_BUFFER);
    // With handle and buffer both missing the handle decides, the reverse of the read case above.
    EXPECT_EQ(ZarUdiWriteObject(h, nullptr, nullptr, 4, nullptr, &rc), FM_RC_OBJ_BAD_HANDLE);
    Close(pAcc);
    // The session is judged before the entry's own refusals; otherwise the missing buffer would
    // decide the code.
    EXPECT_EQ(ZarUdiReadObject(nullptr, nullptr, nullptr, 4, nullptr, &rc), FM_RC_BAD_SESSION);
}

// Runs the whole suite once for each backend, with the backend's name in the test name.
INSTANTIATE_TEST_SUITE_P(Backends, PartsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// Two programs of one workstation read the same part at once: each open is
// delivered to the one request daemon, under the part's own key.
class SharedPartsSystem : public PartsSystem {
protected:
    // Set in the constructor because SetUp, which runs later, copies the value into the options.
    SharedPartsSystem() { processors_ = 2; }
};

TEST_P(SharedPartsSystem, TwoSessionsOpeningOnePartAtOnceEachReadItWhole)
{
    RCSTRUCT logon{};
    ASSERT_EQ(ZarUdiLogon(kLibrary, "FOSYS2", kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                          nullptr, &logon),
              0)
        << system_.Logs();
    // A logon returns the new handle in ulParam1. ulParam2 may carry a further result block, which
    // is given back through the new session.
    SIMSESSION *second = reinterpret_cast<SIMSESSION *>(logon.ulParam1);
    if (logon.ulParam2) {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiFree(second, reinterpret_cast<void *>(logon.ulParam2), &rc), 0);
    }
    // Forty rounds in each thread, 80 opens in all, give the two sessions many chances to overlap.
    constexpr int kRounds = 40;
    std::atomic<int> failed{0};
    std::string firstFailure;
    std::mutex m;
    // The threads count failures and do not assert, so a bad round does not end the run and the
    // outcome is judged once, after both have finished.
    auto reader = [&](SIMSESSION *session) {
        Bytes out(kPartLength + 100);
        for (int i = 0; i < kRounds; ++i) {
            OBJ o = obj;
            RCSTRUCT rc{};
            const LONG open = ZarUdiOpenObject(session, &o, 1, 0, 0, FM_OPEN_MEMORY, nullptr, &rc);
            auto *pAcc = reinterpret_cast<OBJACC *>(rc.ulParam1);
            // Starting at -1 makes a step that was skipped after a failed open count as failed and
            // stand out in the message.
            LONG read = -1, close = -1;
            ULONG got = 0;
            if (open == 0 && pAcc) {
                // Cleared so that the count taken after the read cannot be a value left by the
                // open. The close has a record of its own, which keeps the read's ulExtRC for the
                // message.
                rc = RCSTRUCT{};
                read = ZarUdiReadObject(session, pAcc, out.data(), static_cast<ULONG>(out.size()), nullptr, &rc);
                got = rc.ulParam2;
                RCSTRUCT rcClose{};
                close = ZarUdiCloseObject(session, pAcc, 0, nullptr, &rcClose);
            }
            // The length is compared first, so memcmp runs only when got equals the size of the
            // content and stays within both buffers.
            const bool whole = got == content.size() && std::memcmp(out.data(), content.data(), got) == 0;
            if (open != 0 || read != 0 || close != 0 || !whole) {
                std::lock_guard lk(m);
                // Every bad round is counted but just the first one is described. The lock
                // protects the string, which both threads may want to write.
                if (failed++ == 0)
                    firstFailure = "open " + std::to_string(open) + " (extended " + std::to_string(rc.ulExtRC) +
                                   "), read " + std::to_string(read) + ", close " + std::to_string(close) + ", bytes " +
                                   std::to_string(got);
            }
        }
    };
    std::thread one(reader, h);
    std::thread two(reader, second);
    // Both threads use locals of this test by reference, so they must end before the results are
    // read and before the second session is logged off.
    one.join();
    two.join();
    EXPECT_EQ(failed.load(), 0) << firstFailure;
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiLogoff(second, nullptr, &rc), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedPartsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
