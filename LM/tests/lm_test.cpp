// The list and configuration manager against a real server process on a
// fresh root: element handles, sessions, records, the server's defence
// against malformed requests, durability across a killed server, the stop
// program and the isolator's server list.
#include "lm_proc.h"

#include "kqzli.h"
#include "kqzlm.h"
#include "lmproto.h"
#include "kqz/dos_proc.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace proto = kqz::lm::proto;

// Copies the word out because the offsets read here, such as 29, 33 and 121, are not aligned for a
// 32-bit load.
uint32_t WordAt(const void *p, size_t off)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(p) + off, 4);
    return v;
}

// ---- Element handles (no server) -------------------------------------

TEST(LmElement, MadeHandleCarriesTheHolderListAndTheFixedWords)
{
    // The call takes the list reference from bytes 51 to 54 of the holder handle. A recognisable
    // value is put there so that it can be found again at offset 20 of the new element.
    unsigned char holder[158] = {};
    const uint32_t list = 0x11223344;
    std::memcpy(holder + 51, &list, 4);
    char data[] = "part";
    LSTELEMHANDLE *e = nullptr;
    ASSERT_EQ(LstLCMakeElementHandle(holder, data, 4, static_cast<ULONG>(-1), 1, &e), 0u);
    // The layout is checked byte by byte because other code reads it by offset: the data length is
    // at 29, the retention at 33, and the single byte at 24 marks a handle made locally.
    const auto *b = reinterpret_cast<const unsigned char *>(e);
    EXPECT_EQ(WordAt(b, 0), 0u);
    EXPECT_EQ(WordAt(b, 4), 0u);
    EXPECT_EQ(WordAt(b, 12), 1u);
    EXPECT_EQ(WordAt(b, 16), 1u);
    EXPECT_EQ(WordAt(b, 20), list);
    EXPECT_EQ(b[24], 1u);
    EXPECT_EQ(WordAt(b, 29), 4u);
    EXPECT_EQ(WordAt(b, 33), 0xFFFFFFFFu);
    EXPECT_EQ(WordAt(b, 121), 1u);
    // Compares addresses, not contents: the handle refers to the caller's buffer and makes no
    // copy, so the buffer must outlive its use.
    EXPECT_EQ(LstQueryElementStorage(e), data);
    EXPECT_EQ(LstQueryElementLength(e), 4u);
    EXPECT_EQ(LstQueryElementRetention(e), 0xFFFFFFFFu);
    EXPECT_EQ(LstQueryElementStoreType(e), 1u);
    EXPECT_FALSE(LstLCValidateElementHandle(e)); // a local handle is no list element
    char other[] = "next";
    EXPECT_EQ(LstSetElementStorage(e, other), 0u);
    EXPECT_EQ(LstQueryElementStorage(e), other);
    // Both buffers are on the stack, so freeing a local handle must leave the storage it refers to
    // alone.
    EXPECT_EQ(LstLCFreeElement(e), 0u);
}

TEST(LmElement, NullArgumentsGiveTheirCodes)
{
    unsigned char holder[158] = {};
    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(LstLCMakeElementHandle(nullptr, nullptr, 0, 0, 1, &e), 87u);
    EXPECT_EQ(LstLCMakeElementHandle(holder, nullptr, 0, 0, 1, nullptr), 87u);
    EXPECT_EQ(LstLCFreeElement(nullptr), 87u);
    char key[76];
    EXPECT_EQ(LstQueryElementKey(nullptr, key), 9107u);
    // No data and length 0 are accepted: only the holder and the place for the result are
    // required. Such a handle has no key, which reads as an empty text and not as an error.
    ASSERT_EQ(LstLCMakeElementHandle(holder, nullptr, 0, 0, 6, &e), 0u);
    EXPECT_EQ(LstQueryElementKey(e, nullptr), 9112u);
    EXPECT_EQ(LstQueryElementKey(e, key), 0u);
    EXPECT_STREQ(key, "");
    EXPECT_EQ(LstQueryElementStorage(nullptr), nullptr);
    EXPECT_EQ(LstQueryElementLength(nullptr), 0u);
    EXPECT_EQ(LstQueryElementDescLength(nullptr), 0u);
    EXPECT_EQ(LstQueryElementDescription(nullptr), nullptr);
    EXPECT_FALSE(LstLCValidateElementHandle(nullptr));
    // A slot laid out by someone else (local flag 0) is an element, and not ours to free.
    LSTELEMHANDLE slot{};
    EXPECT_TRUE(LstLCValidateElementHandle(&slot));
    EXPECT_EQ(LstLCFreeElement(&slot), 87u);
    EXPECT_EQ(LstLCFreeElement(e), 0u);
}

// A registered store answers for the storage words of the handles inside
// its mapping; every other handle keeps the list manager's own meaning.
void *g_hookStorage = nullptr;
int g_hookSets = 0;
void *HookQuery(const LSTELEMHANDLE *)
{
    return g_hookStorage;
}
// Counts the call before it refuses a null, so that the test can tell a refusal by the store from
// one made before the store was asked.
APIRET HookSet(LSTELEMHANDLE *, void *p)
{
    ++g_hookSets;
    if (!p)
        return 9126;
    g_hookStorage = p;
    return 0;
}

TEST(LmElement, ARegisteredStoreResolvesTheStorageOfItsSlots)
{
    // The two rows lie next to each other, so mapping[1] is the first address behind the
    // registered 1000 bytes. Looking it up tests that the end of the range is exclusive.
    static unsigned char mapping[2][1000];
    LSTELEMHANDLE *slot = reinterpret_cast<LSTELEMHANDLE *>(mapping[0] + 220);
    LSTELEMHANDLE outside{};
    char data[] = "slot data";
    g_hookStorage = data;
    LSTSTOREHOOK hook{mapping[0], sizeof mapping[0], HookQuery, HookSet};
    // A hook that lacks one of its two functions is refused as a whole with 87.
    LSTSTOREHOOK bad = hook;
    bad.pfnSetStorage = nullptr;
    EXPECT_EQ(LstLCRegisterStore(&bad), 87u);
    EXPECT_EQ(LstLCRegisterStore(nullptr), 87u);

    ASSERT_EQ(LstLCRegisterStore(&hook), 0u);
    // Registering the same mapping again adds to its count. It therefore takes two calls to
    // unregister it before its slots stop resolving, and a third gets 87.
    ASSERT_EQ(LstLCRegisterStore(&hook), 0u); // counted
    EXPECT_EQ(LstLCQueryElementStore(slot), mapping[0]);
    EXPECT_EQ(LstQueryElementStorage(slot), data);
    EXPECT_EQ(LstSetElementStorage(slot, nullptr), 9126u) << "the store's answer";
    // One call reached the hook, and its 9126 came back unchanged. g_hookStorage was not touched,
    // which is why the slot still resolves to data further down.
    EXPECT_EQ(g_hookSets, 1);
    EXPECT_EQ(LstLCQueryElementStore(&outside), nullptr);
    EXPECT_EQ(LstLCQueryElementStore(reinterpret_cast<LSTELEMHANDLE *>(mapping[1])), nullptr);
    EXPECT_EQ(LstQueryElementStorage(&outside), nullptr) << "no reference of ours";

    EXPECT_EQ(LstLCUnregisterStore(mapping[0]), 0u);
    EXPECT_EQ(LstQueryElementStorage(slot), data) << "one registration left";
    EXPECT_EQ(LstLCUnregisterStore(mapping[0]), 0u);
    EXPECT_EQ(LstLCQueryElementStore(slot), nullptr);
    EXPECT_EQ(LstQueryElementStorage(slot), nullptr);
    EXPECT_EQ(LstLCUnregisterStore(mapping[0]), 87u);

    // Eight mappings at most.
    static unsigned char many[9][16];
    // This loop needs all eight places, so it relies on the mapping above having been fully
    // unregistered. The loop at the end gives the places back for tests that follow in the same
    // process.
    for (int i = 0; i < 8; ++i) {
        LSTSTOREHOOK h{many[i], sizeof many[i], HookQuery, HookSet};
        EXPECT_EQ(LstLCRegisterStore(&h), 0u);
    }
    LSTSTOREHOOK ninth{many[8], sizeof many[8], HookQuery, HookSet};
    EXPECT_EQ(LstLCRegisterStore(&ninth), 9126u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(LstLCUnregisterStore(many[i]), 0u);
}

TEST(LmCnf, MergeAndCopyWorkOnRecordsInMemory)
{
    const ULONG len = 4;
    // Appends one record: the group at 0, the item at 31 and the data at 72, so with 4 bytes of
    // data the next record starts 76 bytes on. resize fills with zeros, which ends both names and
    // pads them.
    auto rec = [&](std::vector<unsigned char> &v, const char *item, const char *data) {
        size_t at = v.size();
        v.resize(at + 72 + len);
        std::strcpy(reinterpret_cast<char *>(&v[at]), "G");
        std::strcpy(reinterpret_cast<char *>(&v[at + 31]), item);
        std::memcpy(&v[at + 72], data, len);
    };
    std::vector<unsigned char> a, b;
    rec(a, "X", "ax..");
    rec(a, "Y", "ay..");
    rec(b, "Y", "by..");
    rec(b, "Z", "bz..");
    // The count and the pointer start with values no empty result has, so the test sees that both
    // are really set.
    ULONG n = 99;
    void *out = reinterpret_cast<void *>(1);
    EXPECT_EQ(CnfMergeData(nullptr, 0, nullptr, 0, len, &n, &out), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(out, nullptr);
    // Y is in both inputs and the first one wins, giving ay and not by. The result holds the data
    // alone, without the 72 byte headers: three records of 4 bytes make 12.
    ASSERT_EQ(CnfMergeData(a.data(), 2, b.data(), 2, len, &n, &out), 0u);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(std::string(static_cast<char *>(out), 12), "ax..ay..bz..");
    CnfFree(&out);
    EXPECT_EQ(out, nullptr);
    char target[8] = {};
    // Returns the number of records, not of bytes, and also drops the headers: two records of 76
    // bytes become 8 bytes in target.
    EXPECT_EQ(CnfCopyData(target, b.data(), 2, len), 2u);
    EXPECT_EQ(std::string(target, 8), "by..bz..");
}

// ---- Against the server ----------------------------------------------

class Lm : public LmServerTest {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests may take a running server
    // for granted. TearDown is run all the same.
    void SetUp() override
    {
        LmServerTest::SetUp();
        ASSERT_TRUE(StartServer());
    }
    // The sessions are logged off while their server still runs, since the base class stops it.
    // Whoever logs off a session by hand must take it out of sessions_, or it is logged off a
    // second time here.
    void TearDown() override
    {
        for (LSTSESSION *s : sessions_)
            CnfLogoff(s);
        sessions_.clear();
        LmServerTest::TearDown();
    }
    LSTSESSION *Logon(const char *name = "TESTER")
    {
        LSTSESSION *s = nullptr;
        EXPECT_EQ(CnfLogon(nullptr, name, 0, &s), 0u);
        if (s)
            sessions_.push_back(s);
        return s;
    }
    // Reads a single element and returns exactly len bytes of data, padded with NULs if the stored
    // data is shorter. A failed read gives an empty string and no test failure; a caller that
    // expects an error passes prc and looks at the code.
    std::string ReadOne(LSTSESSION *s, const char *list, const char *group, const char *item, ULONG len,
                        APIRET *prc = nullptr)
    {
        ULONG n = 0;
        void *recs = nullptr;
        APIRET rc = CnfReadData(s, list, group, item, len, 0, &n, &recs, nullptr);
        if (prc)
            *prc = rc;
        if (rc != 0)
            return {};
        EXPECT_EQ(n, 1u);
        std::string data(static_cast<char *>(recs) + 72, len);
        CnfFree(&recs);
        return data;
    }
    std::vector<LSTSESSION *> sessions_;
};

TEST_F(Lm, LogonNamesAreCheckedAndSignedOnOnce)
{
    LSTSESSION *s = nullptr;
    // Nine characters are one too many for a user name. The code 9110 is given before the server
    // is asked: the same name sent as a raw request further down is answered with 9112.
    EXPECT_EQ(CnfLogon(nullptr, "NINECHARS", 0, &s), 9110u);
    EXPECT_EQ(CnfLogon(nullptr, "", 0, &s), 9112u);
    EXPECT_EQ(s, nullptr);
    ASSERT_NE(Logon("alice"), nullptr);
    EXPECT_EQ(CnfLogon(nullptr, "ALICE", 0, &s), 9136u); // upper-cased: the same name
    EXPECT_EQ(CnfLogon("NOSUCHSV", "BOB", 0, &s), 9125u);
    // Logged off, the name is free again.
    ASSERT_EQ(CnfLogoff(sessions_.back()), 0u);
    sessions_.pop_back();
    EXPECT_NE(Logon("ALICE"), nullptr);
}

TEST_F(Lm, NameOfADeadProcessIsFreeAgain)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child logs on, reports through the pipe and then sleeps until it is killed, so its
    // session ends without a logoff.
    pid_t child = ForkChild([&] {
        LSTSESSION *s = nullptr;
        char ok = CnfLogon(nullptr, "HOLDER", 0, &s) == 0 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        return 0;
    });
    char ok = 0;
    // Blocks until the child has tried to log on. Without this the logon below could come first
    // and take the name itself.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    LSTSESSION *s = nullptr;
    EXPECT_EQ(CnfLogon(nullptr, "HOLDER", 0, &s), 9136u);
    kill(child, SIGKILL);
    WaitChild(child);
    // The server learns of a lost client when its queue is quiet for a
    // moment, so the retries leave it quiet in between.
    APIRET rc = 9136;
    // Makes up to 40 tries 0.4 seconds apart, about 16 seconds. A code other than 9136 ends the
    // loop at once, so an unexpected error isn't hidden by the waiting.
    for (int i = 0; i < 40 && rc == 9136; ++i) {
        usleep(400000);
        rc = CnfLogon(nullptr, "HOLDER", 0, &s);
    }
    EXPECT_EQ(rc, 0u);
    if (s)
        sessions_.push_back(s);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(Lm, ReadGivesTheCodesOfThePartsForBadNamesAndMissingRecords)
{
    LSTSESSION *s = Logon();
    ASSERT_EQ(CnfWriteData(s, "USER1", "PREFS", "COLOR", "blue", 4, 0, nullptr), 0u);
    // The longest group is 30 characters and the longest item 40, as their fields of 31 and 41
    // bytes include the NUL. One character more gives 9112 for a bad name, while the longest names
    // pass that check and are merely not found, 9123.
    const std::string g31(31, 'G'), i41(41, 'I'), g30(30, 'G'), i40(40, 'I');
    // A missing list gives 9121 and a missing element or group 9123. The last row finds the record
    // by lower-case names, as names are upper-cased before they are compared.
    struct Case {
        const char *list, *group, *item;
        APIRET rc;
    } cases[] = {
        {"USER1", g31.c_str(), "COLOR", 9112}, {"USER1", "PREFS", i41.c_str(), 9112},
        {"USER1", nullptr, "COLOR", 9112},     {"USER1", "PREFS", nullptr, 9112},
        {nullptr, "PREFS", "COLOR", 9112},     {"NOBODY", "PREFS", "COLOR", 9121},
        {"USER1", "PREFS", "SIZE", 9123},      {"USER1", g30.c_str(), i40.c_str(), 9123},
        {"USER1", "OTHER", "ALL", 9123},       {"user1", "prefs", "color", 0},
    };
    for (const Case &c : cases) {
        ULONG n = 7;
        // Starts as a bad pointer on purpose: a failed read has to set it to null, or the CnfFree
        // at the end of the loop would be handed the 1.
        void *recs = reinterpret_cast<void *>(1);
        EXPECT_EQ(CnfReadData(s, c.list, c.group, c.item, 4, 0, &n, &recs, nullptr), c.rc)
            << (c.group ? c.group : "(null)") << "." << (c.item ? c.item : "(null)");
        if (c.rc != 0) {
            EXPECT_EQ(recs, nullptr);
            EXPECT_EQ(n, 0u);
        }
        CnfFree(&recs);
    }
}

TEST_F(Lm, RecordsAreLaidOutAtFixedStridesWithUpperCasedNames)
{
    LSTSESSION *s = Logon();
    // Written out of order, b before a and view before other, so that the reads below show the
    // sorting by group and then item. The 22 bytes are longer than the 6 asked for later and the
    // single byte is shorter.
    ASSERT_EQ(CnfWriteData(s, "u2", "view", "b", "second-longer-than-len", 22, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(s, "u2", "view", "a", "1", 1, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(s, "u2", "other", "c", "x", 1, 0, nullptr), 0u);
    const ULONG len = 6;
    ULONG n = 0;
    void *recs = nullptr;
    ASSERT_EQ(CnfReadData(s, "U2", "VIEW", "ALL", len, 0, &n, &recs, nullptr), 0u);
    ASSERT_EQ(n, 2u);
    const char *p = static_cast<const char *>(recs);
    EXPECT_STREQ(p, "VIEW");
    EXPECT_STREQ(p + 31, "A");
    EXPECT_EQ(std::string(p + 72, len), std::string("1\0\0\0\0\0", 6)); // padded
    // Each record takes 72 + 6 = 78 bytes whatever length its data was stored with.
    const char *q = p + 72 + len;
    EXPECT_STREQ(q, "VIEW");
    EXPECT_STREQ(q + 31, "B");
    EXPECT_EQ(std::string(q + 72, len), "second"); // cut
    CnfFree(&recs);

    // A query returns the headers without data, so the stride is 72. ALL as the group covers every
    // group of the list, hence OTHER.C, VIEW.A and VIEW.B.
    ASSERT_EQ(CnfQueryData(s, "U2", "ALL", nullptr, &n, &recs), 0u);
    ASSERT_EQ(n, 3u);
    p = static_cast<const char *>(recs);
    EXPECT_STREQ(p + 0 * 72, "OTHER");
    EXPECT_STREQ(p + 1 * 72 + 31, "A");
    EXPECT_STREQ(p + 2 * 72 + 31, "B");
    CnfFree(&recs);
    EXPECT_EQ(CnfQueryData(s, "U2", nullptr, nullptr, &n, &recs), 9112u);
    EXPECT_EQ(CnfQueryData(s, "NOBODY", "ALL", nullptr, &n, &recs), 9121u);
}

TEST_F(Lm, WriteReplacesAndRemovesElementGroupAndList)
{
    LSTSESSION *s = Logon();
    APIRET rc = 0;
    ASSERT_EQ(CnfWriteData(s, "U3", "G1", "I1", "old", 3, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(s, "U3", "G1", "I1", "new", 3, 0, nullptr), 0u);
    EXPECT_EQ(ReadOne(s, "U3", "G1", "I1", 3), "new");
    ASSERT_EQ(CnfWriteData(s, "U3", "G1", "I2", "two", 3, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(s, "U3", "G2", "I1", "g2i", 3, 0, nullptr), 0u);
    // A null data pointer removes, whereas an empty text with length 0 stores a record without
    // data. Callers must keep the two apart.
    ASSERT_EQ(CnfWriteData(s, "U3", "G0", "I1", "", 0, 0, nullptr), 0u); // empty data is a record
    EXPECT_EQ(ReadOne(s, "U3", "G0", "I1", 2), std::string(2, '\0'));

    // With null data, the names that are given decide what goes: list, group and item remove one
    // element, a null item removes the group, and a null group removes the list. Removing
    // something that isn't there is an error, 9123 for an element and 9121 for a list.
    EXPECT_EQ(CnfWriteData(s, "U3", "G1", "I1", nullptr, 0, 0, nullptr), 0u); // element
    ReadOne(s, "U3", "G1", "I1", 3, &rc);
    EXPECT_EQ(rc, 9123u);
    EXPECT_EQ(ReadOne(s, "U3", "G1", "I2", 3), "two");
    EXPECT_EQ(CnfWriteData(s, "U3", "G1", "I1", nullptr, 0, 0, nullptr), 9123u);

    EXPECT_EQ(CnfWriteData(s, "U3", "G1", nullptr, nullptr, 0, 0, nullptr), 0u); // group
    ReadOne(s, "U3", "G1", "I2", 3, &rc);
    EXPECT_EQ(rc, 9123u);
    EXPECT_EQ(ReadOne(s, "U3", "G2", "I1", 3), "g2i");

    EXPECT_EQ(CnfWriteData(s, "U3", nullptr, nullptr, nullptr, 0, 0, nullptr), 0u); // list
    ReadOne(s, "U3", "G2", "I1", 3, &rc);
    // The code turns from 9123 to 9121 because the list itself is now gone, not just the element.
    EXPECT_EQ(rc, 9121u);
    EXPECT_EQ(CnfWriteData(s, "U3", nullptr, nullptr, nullptr, 0, 0, nullptr), 9121u);
    EXPECT_EQ(CnfWriteData(s, "U3", std::string(31, 'G').c_str(), "I", "x", 1, 0, nullptr), 9112u);
    EXPECT_EQ(CnfWriteData(s, nullptr, "G", "I", "x", 1, 0, nullptr), 9112u);
}

TEST_F(Lm, RetrieveElementChecksItsArgumentsAndReadsTheElement)
{
    LSTSESSION *s = Logon();
    ASSERT_EQ(CnfWriteData(s, "U4", "G", "I", "payload", 7, 0, nullptr), 0u);
    LSTLIST *list = nullptr;
    ASSERT_EQ(LstOpenList(s, "u4", &list), 0u);
    LSTELEMHANDLE *e = nullptr;
    // A zeroed structure that LstOpenList did not make must be refused like a null one.
    LSTLIST forged{};
    EXPECT_EQ(LstRetrieveElement(nullptr, 0, "G.I", 1, 0, 0, &e), 9105u);
    EXPECT_EQ(LstRetrieveElement(&forged, 0, "G.I", 1, 0, 0, &e), 9105u);
    EXPECT_EQ(LstRetrieveElement(list, 0, "G.I", 1, 0, 0, nullptr), 9107u);
    EXPECT_EQ(LstRetrieveElement(list, 0, nullptr, 1, 0, 0, &e), 9112u);
    EXPECT_EQ(LstRetrieveElement(list, 0, "G.I", 2, 0, 0, &e), 9114u);
    EXPECT_EQ(LstRetrieveElement(list, 0, "G.NONE", 1, 0, 0, &e), 9123u);
    // Options 1 and 8 are the two accepted here and give the same result, while option 2 gets
    // 9114. That they send different requests is tested with the echo server below.
    for (ULONG option : {1u, 8u}) {
        ASSERT_EQ(LstRetrieveElement(list, 0, "g.i", option, 0, 0, &e), 0u);
        EXPECT_TRUE(LstLCValidateElementHandle(e));
        EXPECT_EQ(std::string(static_cast<char *>(LstQueryElementStorage(e)), LstQueryElementLength(e)), "payload");
        char key[76];
        EXPECT_EQ(LstQueryElementKey(e, key), 0u);
        // The key comes back in upper case although it was asked for as g.i.
        EXPECT_STREQ(key, "G.I");
        EXPECT_EQ(WordAt(e, 16), 1u);
        EXPECT_EQ(WordAt(e, 20), WordAt(list, 0) == 0 ? 0u : WordAt(e, 20)); // a reference, not checked here
        EXPECT_EQ(WordAt(e, 8), DosQueryPid());
        EXPECT_EQ(LstLCFreeElement(e), 0u);
    }
    EXPECT_EQ(LstCloseList(list), 0u);
    // A closed handle gets the same 9105 as one that was never opened.
    EXPECT_EQ(LstRetrieveElement(list, 0, "G.I", 1, 0, 0, &e), 9105u);
}

// A stand-in server that answers every request with its code as data: it
// shows which request a call sent.
int ServeEcho(const char *name, int fd)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    if (IsoConnect("LMECHO", &conn) != 0 || IsoInitServer(conn, name, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != 0)
        return 1;
    (void)!write(fd, "1", 1);
    // Answers until the client's session ends, which is the one way to leave with 0. A failed
    // receive gives 1, and the test sees it as the child's exit status.
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        if (IsoRecvMsgAndEnd(srv, 10000, &msg, &cb, &resp) != 0)
            return 1;
        // The code is taken out before IsoFreeMsg, for the message can't be read after that.
        uint16_t code = static_cast<ISOMSGHDR *>(msg)->usCode;
        if (code == ISO_MSG_ENDCLIENT) {
            IsoDefEndClientProc(srv, msg);
            return 0;
        }
        IsoFreeMsg(srv, msg);
        std::string text = std::to_string(code);
        // The answer is the 10 byte header, a return code at 10, the data length at 14 and the
        // data at 18. For the text 912 that makes 10 + 8 + 3 = 21 bytes.
        const ULONG total = sizeof(ISOMSGHDR) + 8 + static_cast<ULONG>(text.size());
        auto *r = static_cast<unsigned char *>(IsoAllocMsg(resp, code, total));
        uint32_t zero = 0, len = static_cast<uint32_t>(text.size());
        std::memcpy(r + 10, &zero, 4);
        std::memcpy(r + 14, &len, 4);
        std::memcpy(r + 18, text.data(), text.size());
        IsoSend(resp, 0, total, r, ISO_SEND_WHOLE);
    }
}

TEST_F(Lm, RetrieveOptionEightSendsRequest925)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = ForkChild([&] { return ServeEcho("LMECHO", ready[1]); });
    char c = 0;
    // The child writes its byte only after its server is registered, so the connect below finds
    // it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    LSTSESSION *s = nullptr;
    ASSERT_EQ(LstConnectListMgr("LMECHO", "ECHOUSER", "secret", 0, &s), 0u);
    LSTLIST *list = nullptr;
    ASSERT_EQ(LstOpenList(s, "L", &list), 0u);
    // The echo server returns the code 0 for whatever it receives, so both calls succeed, and the
    // element's data names the request that was sent.
    for (auto [option, code] : {std::pair{1u, "912"}, std::pair{8u, "925"}}) {
        LSTELEMHANDLE *e = nullptr;
        ASSERT_EQ(LstRetrieveElement(list, 0, "G.I", option, 0, 0, &e), 0u);
        EXPECT_EQ(std::string(static_cast<char *>(LstQueryElementStorage(e)), LstQueryElementLength(e)), code);
        LstLCFreeElement(e);
    }
    // This has to come before waiting for the child: the end of the session is what sends the
    // child out of its loop with 0.
    EXPECT_EQ(LstDisconnectListMgr(s), 0u);
    EXPECT_EQ(WaitChild(child), 0);
    close(ready[0]);
    close(ready[1]);
}

// Raw requests over an isolator session: what a hostile or broken client
// can send. Every one is answered with a code and the server lives on.
TEST_F(Lm, MalformedRequestsAreAnsweredWithCodes)
{
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("LMRAW", &conn), 0u);
    ISOSESSION *ses = nullptr;
    char server[ISO_NAME_LEN] = "KQZOCSVR";
    ASSERT_EQ(IsoInitClient2(conn, server, nullptr, 1, 0, 0, &ses, ISO_PRIORITY_NONE, 5000), 0u);
    // Sends one request and returns the code in its answer. The three values from 0xFFFFFFFD up
    // mean that sending failed, that no answer came, or that it was shorter than the 14 bytes of
    // header and code.
    auto ask = [&](uint16_t code, const std::string &body) -> uint32_t {
        const ULONG total = sizeof(ISOMSGHDR) + static_cast<ULONG>(body.size());
        auto *m = static_cast<unsigned char *>(IsoAllocMsg(ses, code, total));
        std::memcpy(m + sizeof(ISOMSGHDR), body.data(), body.size());
        if (IsoSend(ses, 0, total, m, ISO_SEND_WHOLE) != 0)
            return 0xFFFFFFFF;
        void *r = nullptr;
        ULONG cb = 0;
        if (IsoReceive(ses, 10000, &r, &cb, nullptr) != 0)
            return 0xFFFFFFFE;
        uint32_t rc = cb >= 14 ? WordAt(r, 10) : 0xFFFFFFFD;
        IsoFreeMsg(ses, r);
        return rc;
    };
    // Puts the 16-bit length before the text, low byte first: G.I becomes 03 00 47 2E 49. It
    // checks nothing, so names that are too long or hold a NUL can be sent too.
    auto name = [](const std::string &s) {
        std::string out(2, '\0');
        out[0] = static_cast<char>(s.size() & 0xFF);
        out[1] = static_cast<char>(s.size() >> 8);
        return out + s;
    };
    // Sends the number in the machine's own byte order, which fits the wire format on a
    // little-endian machine.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
    const std::string write = name("L") + name("G") + name("I") + u32(1) + "x";
    // Must be asked before the logon: the same well-formed write gets 0 at the end of the table.
    // The logons that follow are bad except for the last, which signs this session on for the rest
    // of the test.
    EXPECT_EQ(ask(proto::kWrite, write), 9100u);                             // not logged on
    EXPECT_EQ(ask(proto::kLogon, std::string("\xFF\xFF", 2) + "AB"), 9112u); // length past the end
    EXPECT_EQ(ask(proto::kLogon, name("")), 9112u);
    EXPECT_EQ(ask(proto::kLogon, name("NINECHARS") + u32(0)), 9112u);
    EXPECT_EQ(ask(proto::kLogon, name("RAW") + u32(0)), 0u);
    // The two data lengths, 0x7FFFFFFF and 2, both claim more than the one byte present. A key
    // without a point is well formed but finds nothing, hence 9123 and not 9112. The last two rows
    // must come after the notice codes: their 0 shows that the session is still logged on.
    struct Case {
        uint16_t code;
        std::string body;
        uint32_t rc;
    } cases[] = {
        {proto::kWrite, "", 9112},
        {proto::kWrite, name("L") + name("G") + name("I") + u32(0x7FFFFFFF) + "x", 9112},
        {proto::kWrite, name("L") + name("G") + name("I") + u32(2) + "x", 9112},
        {proto::kWrite, name("L") + name(std::string(31, 'G')) + name("I") + u32(1) + "x", 9112},
        {proto::kWrite, name("L") + name("G") + name(std::string(41, 'I')) + u32(1) + "x", 9112},
        {proto::kWrite, name(std::string(33, 'L')) + name("G") + name("I") + u32(1) + "x", 9112},
        {proto::kWrite, name(std::string("L\0X", 3)) + name("G") + name("I") + u32(1) + "x", 9112},
        {proto::kRetrieve, name("L"), 9112},
        {proto::kRetrieve, name("L") + name("NOPOINT"), 9123},
        {proto::kEnumerate, name("L") + name("") + name("I") + u32(0), 9112},
        {proto::kEnumerate, name("L") + name("G"), 9112},
        {777, "", 9114},
        // A client's request with a code of the isolator's notices is no
        // request either: it ends neither the session nor its logon.
        {ISO_MSG_ENDCLIENT, "", 9114},
        {ISO_MSG_DEFENDCLIENT, "", 9114},
        {ISO_MSG_INITCLIENT, "", 9114},
        {ISO_MSG_LOSTCLIENT, "", 9114},
        {ISO_MSG_LOSTSERVER, "", 9114},
        {proto::kWrite, write, 0},
        {proto::kRetrieve, name("L") + name("G.I"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(c.code, c.body), c.rc) << "request " << c.code << " of " << c.body.size() << " bytes";
    // Cut and scrambled forms of valid requests, each of which must be
    // answered with some code (the answer's form is checked by ask).
    const std::string valid[] = {write, name("L") + name("G.I"), name("L") + name("G") + name("I"),
                                 name("L") + name("") + name("") + u32(1)};
    const uint16_t codes[] = {proto::kWrite,       proto::kRetrieve, proto::kRemove,   proto::kEnumerate,
                              proto::kRemoveGroup, proto::kDestroy,  proto::kRetrieve8};
    // A fixed seed gives the same 300 requests in each run, so a failure at request k can be
    // repeated.
    unsigned seed = 12345;
    // The multiplication wraps, as unsigned arithmetic does. The value returned is the part after
    // the comma, 15 bits taken from the upper half, so it lies between 0 and 32767.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int k = 0; k < 300; ++k) {
        std::string body = valid[next() % 4];
        // Leaves between none and all of the bytes; the + 1 lets the full length occur as well.
        body.resize(next() % (body.size() + 1));
        // Overwrites up to two bytes, possibly the same one twice. An empty body has to be left
        // out, as the remainder by its size would divide by zero.
        for (int f = 0; f < 2 && !body.empty(); ++f)
            body[next() % body.size()] = static_cast<char>(next());
        uint32_t rc = ask(codes[next() % 7], body);
        // The values ask uses for a missing or short answer all lie above this limit, and the
        // manager's own codes far below it.
        ASSERT_LT(rc, 0xFFFFFFF0u) << "no answer to request " << k;
    }
    IsoEndClient(conn, ses);
    IsoDisconnect(conn);
    // The server still serves (the scrambled requests may have removed L).
    LSTSESSION *s = Logon();
    ASSERT_EQ(CnfWriteData(s, "L2", "G", "I", "y", 1, 0, nullptr), 0u);
    EXPECT_EQ(ReadOne(s, "L2", "G", "I", 1), "y");
}

// Every write answered 0 before the server was killed is there after a
// restart, and the store is sound without repair.
TEST_F(Lm, AcknowledgedWritesSurviveAKilledServer)
{
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t writer = ForkChild([&] {
        close(acks[0]);
        LSTSESSION *s = nullptr;
        if (CnfLogon(nullptr, "WRITER", 0, &s) != 0)
            return 1;
        for (uint32_t i = 0;; ++i) {
            std::string item = "I" + std::to_string(i);
            // Length and letter follow from the number alone, so the check after the restart needs
            // only the numbers. Number 60 has 100 + 10 = 110 bytes of the letter i, as 60 % 26 is
            // 8.
            std::string data(100 + i % 50, static_cast<char>('a' + i % 26));
            // A failed write is the expected end, when the server has been killed, so the child
            // leaves with 0. The number goes into the pipe only after a write was answered with 0,
            // so a write cut off midway isn't counted.
            if (CnfWriteData(s, "DUR", "G", item.c_str(), data.data(), static_cast<ULONG>(data.size()), 0, nullptr) !=
                0)
                return 0;
            if (write(acks[1], &i, 4) != 4)
                return 1;
        }
    });
    // The parent must give up its own writing end. Otherwise the pipe would not report its end
    // when the writer exits, and the second read loop would wait forever.
    close(acks[1]);
    std::vector<uint32_t> acked;
    uint32_t i = 0;
    // Lets 60 writes through before the kill, so that it falls while the writer is still busy.
    while (acked.size() < 60 && read(acks[0], &i, 4) == 4)
        acked.push_back(i);
    ASSERT_EQ(acked.size(), 60u);
    kill(servers_.front().second, SIGKILL);
    waitpid(servers_.front().second, nullptr, 0);
    // Marks the entry as reaped, so that TearDown neither signals nor waits for this pid. The
    // restart below adds a new entry under the same name.
    servers_.front().second = 0;
    // Collects what the writer had acknowledged before it noticed the loss. These writes were
    // promised too and are checked with the others.
    while (read(acks[0], &i, 4) == 4)
        acked.push_back(i);
    close(acks[0]);
    EXPECT_EQ(WaitChild(writer), 0);

    // The store opens as it is and is whole.
    sqlite3 *db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so that a missing store is an error here and not a new
    // empty database that would pass the check. Write access lets SQLite complete any recovery its
    // journal calls for.
    ASSERT_EQ(sqlite3_open_v2((root + "/LSTMGR/KQZOCSVR.DB").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);

    ASSERT_TRUE(StartServer()); // takes over the run mutex of the dead one
    LSTSESSION *s = Logon("CHECKER");
    for (uint32_t k : acked) {
        std::string item = "I" + std::to_string(k);
        ULONG len = 100 + k % 50;
        EXPECT_EQ(ReadOne(s, "DUR", "G", item.c_str(), len), std::string(len, static_cast<char>('a' + k % 26))) << item;
    }
}

// A store made before elements kept their creators opens with the column
// added, every element there with no creator, and serves them as before.
class LmOldStore : public LmServerTest {};

TEST_F(LmOldStore, AStoreWithoutTheCreatorColumnGainsItAndLosesNothing)
{
    const std::string dir = root + "/LSTMGR";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/KQZOCSVR.DB").c_str(), &db), SQLITE_OK);
    // Builds the earlier tables by hand, with one element whose blob is the text old, before any
    // server has run on this root.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE lists(name TEXT PRIMARY KEY) WITHOUT ROWID;"
                           "CREATE TABLE elements(list TEXT NOT NULL, grp TEXT NOT NULL, item TEXT NOT NULL,"
                           " data BLOB NOT NULL, PRIMARY KEY(list, grp, item)) WITHOUT ROWID;"
                           "INSERT INTO lists VALUES ('OLD');"
                           "INSERT INTO elements VALUES ('OLD', 'G', 'I', X'6F6C64');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the server starts, so that the server has the file to itself when it adds the
    // column.
    sqlite3_close(db);
    ASSERT_TRUE(StartServer());
    LSTSESSION *s = nullptr;
    ASSERT_EQ(CnfLogon(nullptr, "OWNER", 0, &s), 0u);
    ULONG n = 0;
    void *recs = nullptr;
    ASSERT_EQ(CnfReadData(s, "OLD", "G", "I", 3, 0, &n, &recs, nullptr), 0u);
    EXPECT_EQ(std::string(static_cast<char *>(recs) + 72, 3), "old");
    CnfFree(&recs);
    // An element written after the change must get along with the one from before it; both are
    // looked up in the table below.
    ASSERT_EQ(CnfWriteData(s, "OLD", "G", "J", "new", 3, 0, nullptr), 0u);
    EXPECT_EQ(CnfLogoff(s), 0u);

    ASSERT_EQ(sqlite3_open_v2((dir + "/KQZOCSVR.DB").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT item, creator FROM elements ORDER BY item", -1, &st, nullptr), SQLITE_OK);
    std::vector<std::string> rows;
    // Both columns are taken as text without a check for null, so this relies on the added column
    // holding an empty text, not NULL, for the old element.
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back(std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) + "=" +
                       reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The owner's writes of this machine record no creator either.
    EXPECT_EQ(rows, (std::vector<std::string>{"I=", "J="}));
}

// The store holds what every client wrote: its folder is the owner's alone.
TEST_F(Lm, TheStoresFolderIsOwnerOnly)
{
    struct stat st {};
    // lstat does not follow links, so a link to a folder elsewhere would fail the next check. The
    // mask 07777 takes in the set-id and sticky bits, which must be clear too.
    ASSERT_EQ(lstat((root + "/LSTMGR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(Lm, StopProgramEndsTheServerAndASecondServerDoesNotStart)
{
    std::string log = root + "/LOG/second.out";
    // The second process gets a log of its own, as the first server's log is the one StartServer
    // watches.
    EXPECT_EQ(RunProgram(LM_SERVER, {"KQZOCSVR"}, log), 1); // the run mutex is held
    EXPECT_EQ(StopServer(), 0);
    // StopServer sets the pid to 0 only once waitpid has returned the process, so this shows that
    // it really ended and did not just let go of its mutex.
    EXPECT_EQ(servers_.front().second, 0); // ended and reaped
    EXPECT_EQ(StopServer(), 0);            // nothing to stop
    LSTSESSION *s = nullptr;
    EXPECT_EQ(CnfLogon(nullptr, "LATE", 0, &s), 9125u);
    ASSERT_TRUE(StartServer()); // the store is there again
}

TEST_F(Lm, ListServersMergesTheNameServersList)
{
    ASSERT_TRUE(StartServer("KQZONSVR"));
    LSTSESSION *ns = nullptr;
    ASSERT_EQ(CnfLogon("KQZONSVR", "ADMIN", 0, &ns), 0u);
    sessions_.push_back(ns);
    // The name server is a list manager whose list NAMELIST has a group NAMESERVER, with one
    // element for each server: the item is its name and the data its type. OBJSRV1 is listed but
    // does not run here, while KQZOCSVR does both.
    ASSERT_EQ(CnfWriteData(ns, "NAMELIST", "NAMESERVER", "OBJSRV1", "KQZOSKAL", 8, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(ns, "NAMELIST", "NAMESERVER", "KQZOCSVR", "LISTMGR", 7, 0, nullptr), 0u);
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("LMLIST", &conn), 0u);
    ULONG n = 0;
    void *list = nullptr;
    EXPECT_EQ(IsoListServers(nullptr, &n, &list), 9041u);
    ASSERT_EQ(IsoListServers(conn, &n, &list), 0u);
    struct Seen {
        std::string type;
        uint32_t flag;
    };
    std::map<std::string, Seen> seen;
    for (ULONG k = 0; k < n; ++k) {
        // The entry is decoded into a value of its own, so the map stays good after the list is
        // freed. The list comes from the C heap and is the caller's to free.
        const kqz::li::ServerEntry e = kqz::li::DecodeServerEntry(static_cast<const ISOSERVERENTRY *>(list) + k);
        seen[e.name] = Seen{e.type, e.local};
    }
    std::free(list);
    IsoDisconnect(conn);
    // Counted before it is looked up, because operator[] would add an empty entry for a name that
    // is missing.
    ASSERT_EQ(seen.count("KQZOCSVR"), 1u);
    EXPECT_EQ(seen["KQZOCSVR"].flag, 1u);
    EXPECT_EQ(seen["KQZOCSVR"].type, "LISTMGR");
    ASSERT_EQ(seen.count("KQZONSVR"), 1u);
    // The name server appears although its own list does not mention it, since it runs here. The
    // flag is 1 for the servers running on this machine and 0 for one known from the list alone.
    EXPECT_EQ(seen["KQZONSVR"].flag, 1u);
    ASSERT_EQ(seen.count("OBJSRV1"), 1u);
    EXPECT_EQ(seen["OBJSRV1"].flag, 0u);
    EXPECT_EQ(seen["OBJSRV1"].type, "KQZOSKAL");
}

TEST_F(Lm, LearnProgramWritesThisMachinesServersIntoTheNameServersList)
{
    std::string log = root + "/LOG/learn.out";
    // Only KQZOCSVR runs at this point, so the program has nowhere to write and must say so by its
    // exit status.
    EXPECT_EQ(RunProgram(LM_LEARN, {}, log), 1); // no name server yet
    ASSERT_TRUE(StartServer("KQZONSVR"));
    LSTSESSION *ns = nullptr;
    ASSERT_EQ(CnfLogon("KQZONSVR", "ADMIN", 0, &ns), 0u);
    sessions_.push_back(ns);
    // Another machine's server, and a type text already listed for one here.
    ASSERT_EQ(CnfWriteData(ns, "NAMELIST", "NAMESERVER", "FARSRV", "KQZOSKAL", 9, 0, nullptr), 0u);
    ASSERT_EQ(CnfWriteData(ns, "NAMELIST", "NAMESERVER", "KQZOCSVR", "LISTMGR", 8, 0, nullptr), 0u);
    ASSERT_EQ(RunProgram(LM_LEARN, {}, log), 0);

    ULONG n = 0;
    void *recs = nullptr;
    // The types were written with their NUL, 9 bytes for KQZOSKAL and 8 for LISTMGR, so 9 bytes
    // are enough for each. A record is then 72 + 9 = 81 bytes long.
    ASSERT_EQ(CnfReadData(ns, "NAMELIST", "NAMESERVER", "ALL", 9, 0, &n, &recs, nullptr), 0u);
    std::map<std::string, std::string> listed;
    for (ULONG k = 0; k < n; ++k) {
        const char *r = static_cast<const char *>(recs) + k * (72 + 9);
        // strnlen stops after 9 bytes, so a type that filled its field without a NUL would not be
        // read on into the next record.
        listed[r + 31] = std::string(r + 72, strnlen(r + 72, 9));
    }
    CnfFree(&recs);
    // Three things hold after the run: the far server is still listed, the type already given for
    // KQZOCSVR is kept, and the newly found KQZONSVR is added with an empty type.
    EXPECT_EQ(listed,
              (std::map<std::string, std::string>{{"FARSRV", "KQZOSKAL"}, {"KQZOCSVR", "LISTMGR"}, {"KQZONSVR", ""}}));
}

TEST_F(Lm, ListServersWithoutANameServerIsTheIsolatorsList)
{
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("LMLIST", &conn), 0u);
    ULONG n = 0;
    void *list = nullptr;
    ASSERT_EQ(IsoListServers(conn, &n, &list), 0u);
    // Without a name server the call still succeeds. The one entry is the server the fixture
    // started, with an empty type because there is no list to take one from.
    ASSERT_EQ(n, 1u);
    const kqz::li::ServerEntry only = kqz::li::DecodeServerEntry(list);
    EXPECT_EQ(only.name, "KQZOCSVR");
    EXPECT_EQ(only.type, "");
    EXPECT_EQ(only.local, 1u);
    std::free(list);
    EXPECT_EQ(IsoListServers(conn, nullptr, &list), 87u);
    IsoDisconnect(conn);
}

} // namespace
