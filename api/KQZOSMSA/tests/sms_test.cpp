// The storage-management interface against a server played by the test: the
// orders it builds, byte for byte in both byte orders, the replies it reads
// (and refuses to read past), the session's life and the entries' codes.
#include "smsfake.h"

#include "kqz/dos_sem.h"
#include "kqzsem.h"
#include "kqzsms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kqz::sms;
using namespace kqz::sms::fake;
namespace smswire = kqz::smswire;

namespace {

// Numbers as the server of a kind keeps them, written out byte by byte.
Bytes N16(uint16_t v, bool fBig)
{
    // 1813 is 0x0715, so hi is 07 and lo is 15: the other kind gets 07 15, the ordinary kind 15
    // 07.
    const unsigned char lo = v & 0xFF, hi = v >> 8;
    return fBig ? Bytes{hi, lo} : Bytes{lo, hi};
}
// The shifts put the low byte first whatever the host's own order is: 0x01020304 becomes 04 03 02
// 01, and reversed 01 02 03 04.
Bytes N32(uint32_t v, bool fBig)
{
    Bytes b{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
    if (fBig)
        std::reverse(b.begin(), b.end());
    return b;
}
// 100.0 and 50.0 in IEEE form.
Bytes D(double v, bool fBig)
{
    // Unlike N16 and N32 this copies the host's own bytes, so the two results are right on a host
    // that keeps the low byte first.
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    if (fBig)
        std::reverse(b.begin(), b.end());
    return b;
}
// The terminator is not part of the result; the zero background in ExpectImage stands for it, so
// an order with a byte left behind a text fails.
Bytes T(const char *text)
{
    return Bytes(text, text + std::strlen(text));
}

// The bytes a field of a segment should hold, written out by hand.
struct Put {
    // Counted from 0; the field's offset is counted from the start of this segment, not of the
    // order.
    std::size_t segment;
    Field f;
    Bytes bytes;
};

// The whole order the server got, compared with the image the puts describe (zero
// elsewhere); the isolator's header is not the interface's.
void ExpectImage(const Bytes &order, std::size_t segments, const std::vector<Put> &puts)
{
    // Fatal, because the loops below index order and want by the same positions.
    ASSERT_EQ(order.size(), segments * kSegment);
    Bytes want(order.size(), 0);
    for (const Put &p : puts) {
        // A number fills its field; a text leaves room for its terminator.
        const bool fits =
            p.f.kind == smswire::Kind::kText ? p.bytes.size() <= p.f.width : p.bytes.size() == smswire::Size(p.f);
        ASSERT_TRUE(fits) << "segment " << p.segment << " offset " << p.f.offset << ": " << p.bytes.size() << " bytes";
        std::copy(p.bytes.begin(), p.bytes.end(), want.begin() + p.segment * kSegment + p.f.offset);
    }
    // The comparison starts behind the isolator's header, which lies in segment 0. The later
    // segments are compared from their first byte.
    for (std::size_t i = sizeof(ISOMSGHDR); i < order.size(); ++i)
        if (want[i] != order[i]) {
            // Only the first difference is reported, as one shifted field would otherwise give a
            // failure for each byte behind it.
            ADD_FAILURE() << "segment " << i / kSegment << " offset " << i % kSegment << ": got " << int(order[i])
                          << ", want " << int(want[i]);
            return;
        }
}

// The three fields that open an order. The operations, as the tests below use them, are 1 update,
// 2 delete, 3 create, 4 associate, 5 remove an association, 6 query, 7 query associated, 8 log on
// and 10 query drives.
std::vector<Put> Head(uint32_t op, uint32_t entity, bool fBig)
{
    return {{0, field::kCode, N16(1813, fBig)},
            {0, field::kOperation, N32(op, fBig)},
            {0, field::kEntity, N32(entity, fBig)}};
}

// Puts the played server behind the interface for one test. The test sets what srv shall answer,
// calls an entry, then looks at the orders and waits that srv recorded. h is null whenever no
// session is live, and TearDown relies on that.
class Sms : public ::testing::Test {
protected:
    void SetUp() override
    {
        Current() = &srv;
        SetWire(&TheFakeWire());
        // A value from the environment of the test run would change the time-outs that the tests
        // compare.
        unsetenv("LBS_SMS_TIMEOUT");
    }
    void TearDown() override
    {
        // The log-off must come while the fake wire and srv are still in place, and before the
        // count of messages is checked, so that its own messages are counted too.
        if (h)
            (void)Qx3SMSLogoffDAZE(h, &rc);
        EXPECT_EQ(srv.allocated, 0) << "isolator messages left";
        SetWire(nullptr);
        Current() = nullptr;
    }
    void Logon(bool fSwapped = false)
    {
        // Both settings must agree: srv.fSwapped makes the fake use the other byte order, while
        // the list entry is what tells the interface about it.
        srv.fSwapped = fSwapped;
        if (fSwapped)
            srv.servers.push_back(Entry("OBJSYS", "KQZOSPEW"));
        ASSERT_EQ(Qx3SMSLogonDAZE("admin", "secret", "objsys", &h, &rc), 0);
        ASSERT_NE(h, nullptr);
        // The log-on's own order and wait are dropped, so at(0) in a test is the first call after
        // the log-on.
        srv.orders.clear();
        srv.waits.clear();
    }
    // Clears the list of servers as well. Without that, a loop that goes on with the ordinary kind
    // would still find the entry of the other kind.
    void Logoff()
    {
        ASSERT_EQ(Qx3SMSLogoffDAZE(h, &rc), 0);
        h = nullptr;
        srv.servers.clear();
    }
    // The next order is answered with these messages.
    void Answer(std::vector<Bytes> replies)
    {
        // The lambda owns a copy of the messages and returns the same ones each time it is asked,
        // until the next Answer. An empty list means that no reply comes.
        srv.respond = [replies](const Bytes &) { return replies; };
    }
    Segment Reply(Bytes &r) { return Segment(r.data(), ServerForm(srv.fSwapped)); }

    Server srv;
    SMSSESSION *h = nullptr;
    RCSTRUCT rc{};
};

// ---- The session ---------------------------------------------------------------------

TEST_F(Sms, LogonSendsFoldedCopiesAndKeepsTheCallersStrings)
{
    // Writable arrays, not literals, so that folding in place would show in the comparisons after
    // the call.
    char user[] = "admin", password[] = "secret", server[] = "objsys";
    ASSERT_EQ(Qx3SMSLogonDAZE(user, password, server, &h, &rc), 0);
    EXPECT_STREQ(user, "admin");
    EXPECT_STREQ(password, "secret");
    EXPECT_EQ(srv.client, "ADMIN");
    // The endpoint is the folded server name with ADMIN added.
    EXPECT_EQ(srv.endpoint, "OBJSYSADMIN");
    ASSERT_EQ(srv.orders.size(), 1u);
    auto puts = Head(8, 9, false);
    puts.push_back({0, field::kLogUser, T("ADMIN")});
    puts.push_back({0, field::kLogPassword, T("SECRET")});
    ExpectImage(srv.orders[0], 1, puts);
    // The wait of the log-on itself, kLogonWait.
    EXPECT_EQ(srv.waits.at(0), 600000u);
}

TEST_F(Sms, TheServerKindComesFromTheLastListEntryOfTheServer)
{
    // One KQZOSPEW entry under the server's name is enough for the other byte order, whether it
    // stands before or behind a KQZOLBMN entry, and an entry written "objsys" counts too. An entry
    // of another server, a shorter second name or an empty list leaves the ordinary order.
    struct Case {
        std::vector<ISOSERVERENTRY> list;
        bool fSwapped;
    } cases[] = {
        {{}, false},
        {{Entry("OBJSYS", "KQZOLBMN")}, false},
        {{Entry("objsys", "KQZOSPEW")}, true},
        {{Entry("OBJSYS", "KQZOSPEW"), Entry("OBJSYS", "KQZOLBMN")}, true},
        {{Entry("OBJSYS", "KQZOLBMN"), Entry("OBJSYS", "KQZOSPEW")}, true},
        {{Entry("OTHER", "KQZOSPEW")}, false},
        {{Entry("OBJSYS", "KQZOSPE")}, false},
    };
    for (const Case &c : cases) {
        srv.servers = c.list;
        srv.orders.clear();
        ASSERT_EQ(Qx3SMSLogonDAZE("admin", "pw", "objsys", &h, &rc), 0);
        // The log-on's operation is 8. With the low byte first its field is 08 00 00 00, in the
        // other order 00 00 00 08, so a first byte of 0 tells that the order was swapped.
        EXPECT_EQ(srv.orders.at(0).at(field::kOperation.offset) == 0, c.fSwapped) << "entries " << c.list.size();
        // An ASSERT inside a helper leaves only the helper. This wrapper carries the failure out,
        // so that the loop does not go on with a session left over.
        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
}

TEST_F(Sms, TheReplyTimeOutComesFromTheEnvironment)
{
    // A text that is no number and a value below kMinTimeout both give the default of 600000;
    // 29999 is not raised to 30000. "-1" becomes 4294967295, which is kNoTimeLimit.
    struct Case {
        const char *value;
        ULONG ms;
    } cases[] = {{nullptr, 600000}, {"abc", 600000}, {"29999", 600000}, {"30000", 30000}, {"-1", 4294967295u}};
    for (const Case &c : cases) {
        if (c.value)
            setenv("LBS_SMS_TIMEOUT", c.value, 1);
        else
            unsetenv("LBS_SMS_TIMEOUT");
        ASSERT_NO_FATAL_FAILURE(Logon());
        ASSERT_EQ(Qx3SMSDeleteEntity(h, SMS_ENTITY_STGGROUP, "G", nullptr, &rc), 0);
        // Logon cleared the waits, so the first one is that of the delete.
        EXPECT_EQ(srv.waits.at(0), c.ms) << (c.value ? c.value : "unset");
        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
    // The last case leaves its value set, and the environment belongs to the whole process.
    unsetenv("LBS_SMS_TIMEOUT");
}

TEST_F(Sms, ARefusedLogonFreesEverythingAndWritesNoHandle)
{
    srv.logonRc = 9961;
    // The registry serves the whole process, so the count is compared with its value before the
    // call and not with 0.
    const std::size_t before = LiveSessions();
    // A mark that is never followed: if it is unchanged after the call, the refused log-on did not
    // write the handle, not even a null.
    SMSSESSION *out = reinterpret_cast<SMSSESSION *>(0x1);
    EXPECT_EQ(Qx3SMSLogonDAZE("admin", "pw", "objsys", &out, &rc), 9961);
    EXPECT_EQ(rc.ulRC, 9961u);
    EXPECT_EQ(out, reinterpret_cast<SMSSESSION *>(0x1));
    // The refusal arrives when the connection and the client session are already open, so both
    // have to be ended although the caller gets no handle to do it with.
    EXPECT_EQ(srv.endClients, 1);
    EXPECT_EQ(srv.disconnects, 1);
    EXPECT_EQ(LiveSessions(), before);
}

TEST_F(Sms, LogonFailuresOfTheIsolator)
{
    EXPECT_EQ(Qx3SMSLogonDAZE(nullptr, "pw", "objsys", &h, &rc), SMSA_RC_NO_USER);
    // A connect that fails leaves nothing to undo. When the next step fails, the connection is
    // open and must be closed, which is the one disconnect counted below.
    srv.connectRc = 9005;
    EXPECT_EQ(Qx3SMSLogonDAZE("admin", "pw", "objsys", &h, &rc), SMSA_RC_ISOLATOR);
    srv.connectRc = 0;
    srv.initRc = 9005;
    EXPECT_EQ(Qx3SMSLogonDAZE("admin", "pw", "objsys", &h, &rc), SMSA_RC_ISOLATOR);
    EXPECT_EQ(srv.disconnects, 1);
    EXPECT_EQ(h, nullptr);
}

TEST_F(Sms, ALogoffWhoseStepsFailStillEndsTheSession)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // Both isolator steps fail, and with the lock closed beforehand the third step fails as well.
    // The log-off still runs through all of them and returns the code of the last failure.
    srv.endRc = 9010;
    srv.disconnectRc = 9010;
    // The lock is gone before the log-off: closing it fails too, the last of the three.
    ASSERT_EQ(DosCloseMutexSem(h->hmtx), NO_ERROR);
    EXPECT_EQ(Qx3SMSLogoffDAZE(h, &rc), SMSA_RC_LOCK_CLOSE);
    EXPECT_EQ(srv.endClients, 1);
    EXPECT_EQ(srv.disconnects, 1);
    // The handle is gone: a second log-off and any call refuse it unread.
    EXPECT_EQ(Qx3SMSLogoffDAZE(h, &rc), SMSA_RC_NO_SESSION);
    EXPECT_EQ(Qx3SMSDeleteEntity(h, SMS_ENTITY_STGGROUP, "G", nullptr, &rc), SMSA_RC_NO_SESSION);
    // Keeps TearDown from using the dead handle.
    h = nullptr;
}

// The connection's end as another thread's log-off makes it, seen from the exchange a first
// thread is running: a log-off that does not wait frees what that exchange still reads.
std::mutex gEndMutex;
// Signals each change of the three flags below, which gEndMutex guards. They are globals because
// the members of Wire are plain function pointers, and a lambda that becomes one cannot capture.
std::condition_variable gEndSeen;
bool gExchangeRunning = false, gEnded = false, gEndedUnderExchange = false;

// The delete's thread stops inside its exchange while this thread logs off. If the log-off waits
// for the session's lock, endClient finds gExchangeRunning false; if it does not, endClient finds
// it true and gEndedUnderExchange records that.
TEST_F(Sms, ALogoffWaitsForTheExchangeAnotherThreadIsRunning)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // Globals keep their values when the test is repeated in one process.
    gExchangeRunning = gEnded = gEndedUnderExchange = false;
    // Static, so that the table still exists when TearDown runs, which is where the wire is
    // changed back.
    static Wire wire;
    wire = TheFakeWire();
    // Notes whether the exchange was still running, then passes the call on to the fake so that
    // its counters stay right. The inner block gives the mutex back before the notification.
    wire.endClient = [](ISOCONNECTION *c, ISOSESSION *s) -> uint16_t {
        {
            std::lock_guard<std::mutex> hold(gEndMutex);
            gEnded = true;
            gEndedUnderExchange = gExchangeRunning;
        }
        gEndSeen.notify_all();
        return TheFakeWire().endClient(c, s);
    };
    SetWire(&wire);
    // Runs on the delete's thread in the middle of its exchange. The wait gives up the mutex, so
    // endClient can set gEnded meanwhile. When the log-off waits as it should, nothing sets gEnded
    // and the full second passes.
    srv.respond = [](const Bytes &) {
        std::unique_lock<std::mutex> hold(gEndMutex);
        gExchangeRunning = true;
        gEndSeen.notify_all();
        // A log-off that does not wait ends the connection at once; one that waits, after this reply.
        gEndSeen.wait_for(hold, std::chrono::seconds(1), [] { return gEnded; });
        // Cleared under the mutex before the reply is returned, so a log-off that was waiting for
        // the exchange finds it false.
        gExchangeRunning = false;
        return std::vector<Bytes>{MakeReply(0)};
    };
    // Each thread has its own record, as both calls store their code and could otherwise overwrite
    // each other's.
    RCSTRUCT deleteRc{};
    std::thread exchange([&] { (void)Qx3SMSDeleteEntity(h, SMS_ENTITY_STGGROUP, "G", nullptr, &deleteRc); });
    {
        std::unique_lock<std::mutex> hold(gEndMutex);
        // The log-off must not start earlier: if it won the race, the delete would find no session
        // and the test would show nothing.
        gEndSeen.wait(hold, [] { return gExchangeRunning; });
    }
    RCSTRUCT logoffRc{};
    EXPECT_EQ(Qx3SMSLogoffDAZE(h, &logoffRc), 0);
    // The thread reads h by reference and writes deleteRc, so h is cleared and the code is read
    // only after the join.
    exchange.join();
    h = nullptr;
    EXPECT_EQ(deleteRc.ulRC, 0u);
    EXPECT_TRUE(gEnded);
    EXPECT_FALSE(gEndedUnderExchange);
    EXPECT_EQ(srv.disconnects, 1);
}

TEST_F(Sms, HandlesThatAreNoSessionAreRefusedUnread)
{
    // Memory that is not a session: the calls must not read it as one.
    unsigned char foreign[64];
    // Nonzero bytes, so that a call which took them for a record would find a lock and pointers
    // that do not exist.
    std::memset(foreign, 0xA5, sizeof foreign);
    auto *bad = reinterpret_cast<SMSSESSION *>(foreign);
    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, "G");
    // Both handles must fail by their value alone, because the registry does not hold them.
    for (SMSSESSION *handle : {static_cast<SMSSESSION *>(nullptr), bad}) {
        EXPECT_EQ(Qx3SMSCreateEntity(handle, SMS_ENTITY_STGGROUP, &g, nullptr, &rc), SMSA_RC_NO_SESSION);
        EXPECT_EQ(Qx3SMSQueryEntityInfo(handle, SMS_ENTITY_STGGROUP, "", SMSA_COUNT_ALL, 0, nullptr, &rc),
                  SMSA_RC_NO_SESSION);
        EXPECT_EQ(Qx3SMSQueryDriveInfo(handle, &rc), SMSA_RC_NO_SESSION);
        EXPECT_EQ(Qx3SMSLogoffDAZE(handle, &rc), SMSA_RC_NO_SESSION);
    }
    EXPECT_TRUE(srv.orders.empty());
}

// ---- Golden orders -------------------------------------------------------------------

TEST_F(Sms, CreateOrdersInBothByteOrders)
{
    // Each kind gets its own session. Logon clears the orders, so the indexes begin at 0 again in
    // the second round.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "other kind" : "ordinary kind");
        ASSERT_NO_FATAL_FAILURE(Logon(big));

        SMSCOLLECTION c{};
        std::strcpy(c.szCollName, "coll1");
        std::strcpy(c.szStgGroupName, "grp1");
        std::strcpy(c.szMgtClassName, "mgt1");
        ASSERT_EQ(Qx3SMSCreateEntity(h, SMS_ENTITY_COLLECTION, &c, nullptr, &rc), 0);
        EXPECT_STREQ(c.szCollName, "coll1") << "the caller's record is left as it was";
        // Create is operation 3 and the collection entity type 1. The type appears a second time
        // in kImageEntity, and the names, given in small letters, are expected folded.
        auto puts = Head(3, 1, big);
        puts.insert(puts.end(), {{0, field::kImageEntity, N32(1, big)},
                                 {0, field::kCollName, T("COLL1")},
                                 {0, field::kCollStgGroup, T("GRP1")},
                                 {0, field::kCollMgtClass, T("MGT1")}});
        ExpectImage(srv.orders.at(0), 1, puts);

        SMSVOLUME v{};
        std::strcpy(v.szText, "text");
        std::strcpy(v.szVolumeName, "Holdrim: vol1");
        std::strcpy(v.szVolumeBase, "vol1");
        std::strcpy(v.szText8, "t8");
        std::strcpy(v.szVolLabel, "vol1");
        v.ulSerial = 7;
        v.dSize = 100.0;
        v.dFreeSpace = 50.0;
        v.ulAttributes = 3;
        v.usMediaType = 99;
        v.usBuckets = 10;
        v.chStatus = 'O';
        std::strcpy(v.szOfflineLoc, "shelf");
        std::strcpy(v.szStgClassName, "cls1");
        ASSERT_EQ(Qx3SMSCreateEntity(h, SMS_ENTITY_VOLUME, &v, nullptr, &rc), 0);
        puts = Head(3, 4, big);
        // The two kinds know a volume by different fields. The other kind gets text, name, base
        // and short text exactly as given; the ordinary kind gets the folded label and the serial
        // number. What goes to one kind must be zero for the other, which the image checks by
        // leaving it out.
        if (big)
            puts.insert(puts.end(), {{0, field::kVolText, T("text")},
                                     {0, field::kVolName, T("Holdrim: vol1")},
                                     {0, field::kVolBase, T("vol1")},
                                     {0, field::kVolText8, T("t8")}});
        else
            puts.insert(puts.end(), {{0, field::kVolLabel, T("VOL1")}, {0, field::kVolSerial, N32(7, big)}});
        // These fields go to both kinds. Class and offline location are folded, and only the
        // numbers depend on the byte order.
        puts.insert(puts.end(), {{0, field::kVolStgClass, T("CLS1")},
                                 {0, field::kVolSize, D(100.0, big)},
                                 {0, field::kVolFree, D(50.0, big)},
                                 {0, field::kVolAttributes, N32(3, big)},
                                 {0, field::kVolMediaType, N16(99, big)},
                                 {0, field::kVolBuckets, N16(10, big)},
                                 {0, field::kVolStatus, T("O")},
                                 {0, field::kVolOffline, T("SHELF")}});
        ExpectImage(srv.orders.at(1), 1, puts);

        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
}

TEST_F(Sms, AManagementClassTravelsWithOneSegmentPerTransition)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "other kind" : "ordinary kind");
        ASSERT_NO_FATAL_FAILURE(Logon(big));
        SMSTRANSITION t[2] = {{1, 10, 2, 3, "sc1"}, {4, 20, 5, 6, "sc2"}};
        SMSMGTCLASS m{};
        // As a 32-bit number this is 0xFFFFFFFF, which looks the same in both byte orders.
        m.lValue = -1;
        m.ulDays = 30;
        m.pTransitions = t;
        m.usTransCount = 2;
        std::strcpy(m.szMgtClassName, "mc1");
        std::strcpy(m.szNextMgtClass, "mc2");
        // The key "mc0" says which class to change and the record holds the new name "mc1". They
        // travel in separate fields, both folded.
        ASSERT_EQ(Qx3SMSUpdateEntity(h, SMS_ENTITY_MGTCLASS, "mc0", &m, 0, nullptr, &rc), 0);
        auto puts = Head(1, 6, big);
        puts.insert(puts.end(), {{0, field::kImageEntity, N32(6, big)},
                                 {0, field::kMgtValue, N32(0xFFFFFFFF, big)},
                                 {0, field::kMgtDays, N32(30, big)},
                                 {0, field::kMgtTransCount, N16(2, big)},
                                 {0, field::kMgtName, T("MC1")},
                                 {0, field::kMgtNext, T("MC2")},
                                 {0, field::kKeyArea, T("MC0")}});
        for (std::size_t i = 0; i < 2; ++i) {
            // Segment 0 is the class itself, so transition 0 is in segment 1 and transition 1 in
            // segment 2: three segments for two transitions.
            const std::size_t s = i + 1;
            puts.insert(puts.end(),
                        {{s, field::kTrnValue, N32(t[i].ulValue, big)},
                         {s, field::kTrnDays, N32(t[i].ulDays, big)},
                         {s, field::kTrnCycleDays, N32(t[i].ulCycleDays, big)},
                         {s, field::kTrnCycleCount, N32(t[i].ulCycleCount, big)},
                         {s, field::kTrnStgClass, T(t[i].szStgClassName)}}); // an update sends them as given
        }
        ExpectImage(srv.orders.at(0), 3, puts);

        // A pointer with no transitions: an update is one segment, a create is refused unsent.
        m.usTransCount = 0;
        // pTransitions still points to t here; the count alone decides how many segments go out.
        ASSERT_EQ(Qx3SMSUpdateEntity(h, SMS_ENTITY_MGTCLASS, "mc0", &m, 0, nullptr, &rc), 0);
        EXPECT_EQ(srv.orders.at(1).size(), kSegment);
        EXPECT_EQ(Qx3SMSCreateEntity(h, SMS_ENTITY_MGTCLASS, &m, nullptr, &rc), SMSA_RC_NO_TRANSITIONS);
        // The two updates were sent; the refused create added nothing.
        EXPECT_EQ(srv.orders.size(), 2u);
        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
}

TEST_F(Sms, TheStagerPathGetsItsSeparator)
{
    // For the ordinary kind the path is folded and gets a backslash unless it ends in one. For the
    // other kind the letters stay: "/stage" goes as it is, while "stage" gets a slash at its end.
    struct Case {
        bool big;
        const char *path, *sent;
    } cases[] = {{false, "C:\\STAGE", "C:\\STAGE\\"}, {false, "C:\\STAGE\\", "C:\\STAGE\\"},
                 {false, "STAGE", "STAGE\\"},         {false, "c:\\stage", "C:\\STAGE\\"},
                 {true, "/stage", "/stage"},          {true, "stage", "stage/"}};
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(Logon(c.big));
        SMSSTAGER s{};
        // Two different bytes, so that a reversal would show as 0x0201.
        s.usStagingId = 0x0102;
        std::strcpy(s.szPath, c.path);
        // The stager is updated without a name.
        ASSERT_EQ(Qx3SMSUpdateEntity(h, SMS_ENTITY_STAGER, nullptr, &s, 0, nullptr, &rc), 0) << c.path;
        const Bytes &o = srv.orders.at(0);
        EXPECT_STREQ(smswire::TextAt(o.data(), o.size(), field::kStaPath), c.sent) << c.path;
        EXPECT_STREQ(s.szPath, c.path) << "the separator goes to the copy only";
        // The staging-area id is carried in the server's own order, never reversed.
        uint16_t id = 0;
        // Copied in the host's order for both kinds, without the swap that the other numbers get.
        std::memcpy(&id, o.data() + field::kStaId.offset, sizeof id);
        EXPECT_EQ(id, 0x0102);
        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
}

TEST_F(Sms, DeletingAnOutsideVolumeOnTheOtherKind)
{
    ASSERT_NO_FATAL_FAILURE(Logon(true));
    ASSERT_EQ(Qx3SMSDeleteEntity(h, SMS_ENTITY_VOLUME, "Holdrim: VOL1", nullptr, &rc), 0);
    // The caller gives one name. The order carries it whole, once more without the part up to the
    // blank, and with media type 99.
    auto puts = Head(2, 4, true);
    puts.insert(puts.end(), {{0, field::kVolName, T("Holdrim: VOL1")},
                             {0, field::kVolBase, T("VOL1")},
                             {0, field::kVolMediaType, N16(99, true)}});
    ExpectImage(srv.orders.at(0), 1, puts);
}

TEST_F(Sms, AssociationFoldsNamesAndItsRemovalSendsThemAsGiven)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    ASSERT_EQ(Qx3SMSAssociateEntity(h, SMS_ENTITY_STGGROUP, "grp1", SMS_ENTITY_STGCLASS, "cls1", nullptr, &rc), 0);
    // The header names the type of the member, here 3 for the class, and the member's name goes
    // into that type's own field. The owner's name goes into the key area.
    auto puts = Head(4, 3, false);
    puts.insert(puts.end(), {{0, field::kClassName, T("CLS1")}, {0, field::kKeyArea, T("GRP1")}});
    ExpectImage(srv.orders.at(0), 1, puts);
    ASSERT_EQ(Qx3SMSDisassociateEntity(h, SMS_ENTITY_STGGROUP, "grp1", SMS_ENTITY_STGCLASS, "cls1", nullptr, &rc), 0);
    puts = Head(5, 3, false);
    puts.insert(puts.end(), {{0, field::kClassName, T("cls1")}, {0, field::kKeyArea, T("grp1")}});
    ExpectImage(srv.orders.at(1), 1, puts);
    // The removal waits for its reply without a time limit.
    EXPECT_EQ(srv.waits.at(1), kNoTimeLimit);
}

TEST_F(Sms, QueryOrdersCarryTheCountAndThePattern)
{
    for (bool big : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(Logon(big));
        ASSERT_EQ(Qx3SMSQueryEntityInfo(h, SMS_ENTITY_COLLECTION, "c*", SMSA_COUNT_ALL, 0, nullptr, &rc), 0);
        // SMSA_COUNT_ALL travels in a field of 16 bits as 0xFFFF. The pattern is folded like a
        // name, and its star stays.
        auto puts = Head(6, 1, big);
        puts.insert(puts.end(), {{0, field::kCount, N16(0xFFFF, big)}, {0, field::kCollName, T("C*")}});
        ExpectImage(srv.orders.at(0), 1, puts);
        ASSERT_EQ(Qx3SMSQueryEntityInfo(h, SMS_ENTITY_STAGER, nullptr, 1, 0, nullptr, &rc), 0);
        puts = Head(6, 8, big);
        puts.insert(puts.end(), {{0, field::kCount, N16(1, big)}, {0, field::kImageEntity, N32(8, big)}});
        ExpectImage(srv.orders.at(1), 1, puts);
        // The stager query hands out a record that the caller has to free.
        Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_STAGER, &rc);
        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
}

// ---- Entry checks ----------------------------------------------------------------------

TEST_F(Sms, EntryChecksRefuseBeforeAnythingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // The records below each break rules of their type. The collection has a name but neither a
    // management class nor a storage group.
    SMSCOLLECTION noNames{};
    std::strcpy(noNames.szCollName, "C");
    noNames.ulAttributes = 3;
    SMSVOLUME vol{};
    std::strcpy(vol.szVolLabel, "V");
    // The same record is used for a create and an update, which answer with different codes, 9973
    // and 9967.
    vol.usBuckets = 101;
    vol.chStatus = 'X';
    SMSCONFIG cfg{};
    std::strcpy(cfg.szConfigId, "CFG");
    cfg.usProcessors = 0;
    cfg.lMountTimeout = 100;
    SMSSTAGER stager{};
    // The calls run while this table is built, in the order of its rows. They share rc, so the
    // returned code is what counts. The entity types are 1 collection, 2 storage group, 3 storage
    // class, 4 volume, 6 management class, 7 configuration, 8 stager and 9 log-on record; 12 is
    // none.
    struct Case {
        const char *what;
        LONG got, want;
    } cases[] = {
        {"collection without class or group", Qx3SMSCreateEntity(h, 1, &noNames, nullptr, &rc), 9990},
        {"volume buckets and status", Qx3SMSCreateEntity(h, 4, &vol, nullptr, &rc), 9973},
        {"volume buckets on update", Qx3SMSUpdateEntity(h, 4, "V", &vol, 0, nullptr, &rc), 9967},
        {"configuration", Qx3SMSUpdateEntity(h, 7, "CFG", &cfg, 0, nullptr, &rc), 9955},
        {"create the stager", Qx3SMSCreateEntity(h, 8, &stager, nullptr, &rc), 9960},
        {"create a logon record", Qx3SMSCreateEntity(h, 9, &stager, nullptr, &rc), 9960},
        {"update a logon record", Qx3SMSUpdateEntity(h, 9, "X", &stager, 0, nullptr, &rc), 9960},
        {"update without a name", Qx3SMSUpdateEntity(h, 1, nullptr, &noNames, 0, nullptr, &rc), 9978},
        {"update without a record", Qx3SMSUpdateEntity(h, 1, "C", nullptr, 0, nullptr, &rc), 9965},
        {"unknown type", Qx3SMSCreateEntity(h, 12, &stager, nullptr, &rc), 9960},
        {"query of logon records", Qx3SMSQueryEntityInfo(h, 9, "", 5, 0, nullptr, &rc), 9960},
        {"query of no entities", Qx3SMSQueryEntityInfo(h, 1, "", 0, 0, nullptr, &rc), 9874},
        {"associate a collection", Qx3SMSAssociateEntity(h, 2, "G", 1, "C", nullptr, &rc), 9976},
        {"associate a volume to a class", Qx3SMSAssociateEntity(h, 3, "C", 4, "V", nullptr, &rc), 9960},
        {"associate without owner", Qx3SMSAssociateEntity(h, 2, nullptr, 3, "C", nullptr, &rc), 9978},
        {"associate without member", Qx3SMSAssociateEntity(h, 2, "G", 3, nullptr, nullptr, &rc), 9957},
        {"validate a volume first", Qx3SMSValidateEntities(h, 4, "V", 2, "G", 1, nullptr, &rc), 9960},
        {"validate mode 3", Qx3SMSValidateEntities(h, 2, "G", 6, "M", 3, nullptr, &rc), 9963},
        {"query associated pair", Qx3SMSQueryAssociatedEntityInfo(h, 1, "C", 2, 5, nullptr, &rc), 9960},
        {"query associated type", Qx3SMSQueryAssociatedEntityInfo(h, 1, "C", 6, 5, nullptr, &rc), 9976},
        {"free nothing", Qx3SMSFreeEntityInfo(nullptr, 1, &rc), 9987},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_TRUE(srv.orders.empty());
}

TEST_F(Sms, NamesLongerThanTheirFieldsAreRefusedNotCut)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // 33 characters are too many for a storage group's name and 50 too many for the key area. A
    // shortened name could match another entity, so the entries refuse it.
    const std::string group(33, 'G'), key(50, 'K');
    EXPECT_EQ(Qx3SMSDeleteEntity(h, SMS_ENTITY_STGGROUP, group.c_str(), nullptr, &rc), SMSA_RC_NO_NAME);
    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, "G");
    // The record's own name fits here, so the refusal can only come from the key.
    EXPECT_EQ(Qx3SMSUpdateEntity(h, SMS_ENTITY_STGGROUP, key.c_str(), &g, 0, nullptr, &rc), SMSA_RC_NO_NAME);
    EXPECT_EQ(Qx3SMSAssociateEntity(h, SMS_ENTITY_STGGROUP, group.c_str(), SMS_ENTITY_STGCLASS, "C", nullptr, &rc),
              SMSA_RC_NO_NAME);
    EXPECT_TRUE(srv.orders.empty());
}

// ---- Replies ---------------------------------------------------------------------------

TEST_F(Sms, ChangesNeedTheAuthorityOfTheLogon)
{
    // Set before the log-on, because the session takes its authority from the log-on's reply.
    srv.authority = 0;
    ASSERT_NO_FATAL_FAILURE(Logon());
    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, "G");
    EXPECT_EQ(Qx3SMSCreateEntity(h, SMS_ENTITY_STGGROUP, &g, nullptr, &rc), SMSA_RC_OUTSIDE_RANGE);
    EXPECT_EQ(rc.ulRC, SMSA_RC_OUTSIDE_RANGE);
    EXPECT_EQ(Qx3SMSDeleteEntity(h, SMS_ENTITY_STGGROUP, "G", nullptr, &rc), SMSA_RC_OUTSIDE_RANGE);
    // The refusal is made on this side: no order reaches the server.
    EXPECT_TRUE(srv.orders.empty());
}

TEST_F(Sms, ServerCodesOutsideTheRangeBecome9992)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // 9864 is not among the interface's own codes, so the caller gets 9992 in its place.
    Answer({MakeReply(9864)});
    EXPECT_EQ(Qx3SMSValidateEntities(h, 2, "G", 6, "M", 1, nullptr, &rc), SMSA_RC_OUTSIDE_RANGE);
    // For a validation the server's 1 is an answer, not an error: the entry returns 0 and puts the
    // 1 into ulParam1.
    Answer({MakeReply(1)});
    EXPECT_EQ(Qx3SMSValidateEntities(h, 2, "G", 6, "M", 1, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam1, 1u);
    // A code within the range reaches the caller of a create unchanged.
    Answer({MakeReply(9970)});
    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, "G");
    EXPECT_EQ(Qx3SMSCreateEntity(h, SMS_ENTITY_STGGROUP, &g, nullptr, &rc), 9970);
    Answer({});
    EXPECT_EQ(Qx3SMSCreateEntity(h, SMS_ENTITY_STGGROUP, &g, nullptr, &rc), SMSA_RC_EXCHANGE) << "no reply";
}

// Both server lists give every row the server sent, in its order; a count
// of 0 gives no list.
TEST_F(Sms, ServerQueriesListEverySegment)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    for (const ULONG type : {SMS_ENTITY_LIBSERVER, SMS_ENTITY_OBJSERVER})
        for (const uint16_t n : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(n) + " rows");
            // The second argument is the number of segments sent, the last the count the reply
            // claims. A reply has at least one segment even for a count of 0, hence the maximum.
            Bytes r = MakeReply(0, std::max<uint16_t>(n, 1), false, n);
            for (uint16_t k = 0; k < n; ++k) {
                Segment s(r.data() + k * kSegment, Form{});
                // Each row gets its own number and name, 100 with SRV0, 101 with SRV1 and so on,
                // so a row that is lost, doubled or out of place shows.
                s.PutU32(field::kSrvValue, 100u + k);
                s.PutText(field::kSrvName, ("SRV" + std::to_string(k)).c_str());
            }
            Answer({r});
            // Clears the address left by the round before, which would otherwise pass for a list.
            rc = RCSTRUCT{};
            ASSERT_EQ(Qx3SMSQueryEntityInfo(h, type, "", SMSA_COUNT_ALL, 0, nullptr, &rc), 0);
            ASSERT_EQ(rc.ulParam2, n);
            if (n == 0) {
                // No list was made, so there is nothing to free and the rest of the round is left
                // out.
                EXPECT_EQ(rc.ulParam1, 0u);
                continue;
            }
            auto *list = reinterpret_cast<SMSSERVER *>(rc.ulParam1);
            for (uint16_t k = 0; k < n; ++k) {
                EXPECT_EQ(list[k].ulServerId, 100u + k);
                EXPECT_STREQ(list[k].szServerName, ("SRV" + std::to_string(k)).c_str());
                EXPECT_EQ(list[k].usRecLength, SMS_RECLEN_SERVER);
                EXPECT_EQ(list[k].ulEntityType, type);
            }
            EXPECT_EQ(Qx3SMSFreeEntityInfo(list, type, &rc), 0);
        }
}

TEST_F(Sms, AReplyShorterThanItsCountIsNotRead)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // One segment that claims five rows: the query must give 9953 and no list, rather than four
    // rows from behind the reply.
    Answer({MakeReply(0, 1, false, 5)});
    EXPECT_EQ(Qx3SMSQueryEntityInfo(h, SMS_ENTITY_STGGROUP, "", SMSA_COUNT_ALL, 0, nullptr, &rc), SMSA_RC_EXCHANGE);
    EXPECT_EQ(rc.ulParam1, 0u);
    // A class whose transitions would reach past the reply.
    Bytes r = MakeReply(0, 2, false, 1);
    // One class with three transitions needs four segments, and the reply has two.
    Segment(r.data(), Form{}).PutU16(field::kMgtTransCount, 3);
    Answer({r});
    EXPECT_EQ(Qx3SMSQueryEntityInfo(h, SMS_ENTITY_MGTCLASS, "", SMSA_COUNT_ALL, 0, nullptr, &rc), SMSA_RC_EXCHANGE);
    EXPECT_EQ(rc.ulParam1, 0u);
}

TEST_F(Sms, ManagementClassesComeBackWithTheirTransitions)
{
    // The server may put the transitions behind the classes in the same message or send a message
    // for each class. Both ways must give the same list.
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "transitions in messages of their own" : "transitions in the reply");
        ASSERT_NO_FATAL_FAILURE(Logon());
        Bytes classes = MakeReply(0, 2, false, 2);
        // Different counts, so that transitions given to the wrong class would show.
        const uint16_t counts[] = {2, 1};
        std::vector<Bytes> trans;
        for (std::size_t i = 0; i < 2; ++i) {
            Segment c(classes.data() + i * kSegment, Form{});
            c.PutU16(field::kMgtTransCount, counts[i]);
            c.PutText(field::kMgtName, i ? "MC1" : "MC0");
            Bytes t = MakeReply(0, counts[i]);
            for (std::size_t k = 0; k < counts[i]; ++k) {
                Segment s(t.data() + k * kSegment, Form{});
                // The days tell where a transition belongs: class 0 has 0 and 1, class 1 has 10.
                s.PutU32(field::kTrnDays, static_cast<uint32_t>(10 * i + k));
                s.PutText(field::kTrnStgClass, "SC");
            }
            trans.push_back(t);
        }
        if (separate) {
            // One message per class, in the order of the classes.
            Answer({classes, trans[0], trans[1]});
        } else {
            // Two class segments and then 2 + 1 transitions make five segments in one message.
            Bytes all = classes;
            for (const Bytes &t : trans)
                all.insert(all.end(), t.begin(), t.end());
            Answer({all});
        }
        ASSERT_EQ(Qx3SMSQueryEntityInfo(h, SMS_ENTITY_MGTCLASS, "", SMSA_COUNT_ALL, 0, nullptr, &rc), 0);
        ASSERT_EQ(rc.ulParam2, 2u);
        auto *list = reinterpret_cast<SMSMGTCLASS *>(rc.ulParam1);
        EXPECT_STREQ(list[1].szMgtClassName, "MC1");
        ASSERT_EQ(list[1].usTransCount, 1);
        ASSERT_NE(list[1].pTransitions, nullptr);
        // The first transition of the second class: 10 * 1 + 0. Its place is found by passing over
        // the two of the first class.
        EXPECT_EQ(list[1].pTransitions[0].ulDays, 10u);
        EXPECT_EQ(list[0].pTransitions[1].ulDays, 1u);
        EXPECT_STREQ(list[0].pTransitions[1].szStgClassName, "SC");
        if (separate) {
            // The later messages are waited for with the session's time-out too.
            EXPECT_EQ(srv.waits.back(), 600000u);
        }
        // Every class's transitions go with the list (the address sanitizer sees a leak).
        EXPECT_EQ(Qx3SMSFreeEntityInfo(list, SMS_ENTITY_MGTCLASS, &rc), 0);
        ASSERT_NO_FATAL_FAILURE(Logoff());
    }
}

TEST_F(Sms, TheStagerQueryGivesOneRecord)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // The reply claims seven rows, yet there is one stager and the query gives a count of 1.
    Bytes r = MakeReply(0, 1, false, 7);
    Segment(r.data(), Form{}).PutText(field::kStaPath, "C:\\STAGE\\", field::kStaPathOrdinaryMost);
    Answer({r});
    ASSERT_EQ(Qx3SMSQueryEntityInfo(h, SMS_ENTITY_STAGER, nullptr, 1, 0, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam2, 1u);
    EXPECT_STREQ(reinterpret_cast<SMSSTAGER *>(rc.ulParam1)->szPath, "C:\\STAGE\\");
    EXPECT_EQ(Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), SMS_ENTITY_STAGER, &rc), 0);
}

TEST_F(Sms, QueryAssociated)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // 9964 is not handed on for this query: the caller gets 0, no list, and 1 in usParam.
    Answer({MakeReply(9964)});
    EXPECT_EQ(Qx3SMSQueryAssociatedEntityInfo(h, SMS_ENTITY_STGCLASS, "C", SMS_ENTITY_STGGROUP, 5, nullptr, &rc), 0);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.usParam, 1);
    Bytes r = MakeReply(0, 2, false, 2);
    for (std::size_t k = 0; k < 2; ++k) {
        Segment s(r.data() + k * kSegment, Form{});
        s.PutU32(field::kEntity, SMS_ENTITY_STGGROUP);
        s.PutText(field::kGroupName, k ? "G1" : "G0");
    }
    Answer({r});
    ASSERT_EQ(Qx3SMSQueryAssociatedEntityInfo(h, SMS_ENTITY_STGCLASS, "c", SMS_ENTITY_STGGROUP, 5, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 2u);
    // The list is a row of names of fixed width, so the second starts SMS_ASSOC_NAME_SIZE bytes
    // behind the first.
    EXPECT_STREQ(reinterpret_cast<const char *>(rc.ulParam1) + SMS_ASSOC_NAME_SIZE, "G1");
    // The header names the type that is wanted, 2 for the group. The owner's type 3 goes into
    // kAssocKind and the owner's name, folded, into the field of its own type.
    auto puts = Head(7, 2, false);
    puts.insert(
        puts.end(),
        {{0, field::kCount, N16(5, false)}, {0, field::kAssocKind, N16(3, false)}, {0, field::kClassName, T("C")}});
    // The order at index 0 belongs to the query that got 9964.
    ExpectImage(srv.orders.at(1), 1, puts);
    // A list of associated names can be freed with type 0, as it holds names and no records.
    EXPECT_EQ(Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), 0, &rc), 0);
}

TEST_F(Sms, TheDriveQueryOfAnOrdinaryServerGivesItsBitMap)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    Bytes r = MakeReply(0);
    // 0x0C has bits 2 and 3 set and must arrive as it is.
    Segment(r.data(), Form{}).PutU32(field::kDrives, 0x0C);
    Answer({r});
    // A mark: for an ordinary server the drive query leaves ulParam2 alone.
    rc.ulParam2 = 77;
    ASSERT_EQ(Qx3SMSQueryDriveInfo(h, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0x0Cu);
    EXPECT_EQ(rc.ulParam2, 77u);
    auto puts = Head(10, 0, false);
    ExpectImage(srv.orders.at(0), 1, puts);
}

} // namespace

namespace {

// Every record packed as a create sends it, unpacked again as a query reads it: the
// fields both kinds carry come back as they went.
TEST(SmsRecords, EachRecordComesBackFieldByFieldInBothByteOrders)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "other kind" : "ordinary kind");
        const Form form = ServerForm(big);
        Bytes seg(kSegment, 0);

        SMSSTGCLASS c{SMS_ENTITY_STGCLASS, 1, 0x01020304, 0, "SC1", "SRV", "COLL", "MC", "SC2"};
        ASSERT_EQ(PackRecord(SMS_ENTITY_STGCLASS, &c, true, form, seg.data()), 0);
        SMSSTGCLASS c2{};
        // Unpacking uses the form that packed the segment; with the other one the numbers would
        // come back with their bytes reversed.
        UnpackRecord(SMS_ENTITY_STGCLASS, Segment(seg.data(), form), form, &c2);
        EXPECT_EQ(c2.ulValue, c.ulValue);
        EXPECT_EQ(c2.ulAttributes, 1u);
        EXPECT_STREQ(c2.szServerName, "SRV");
        EXPECT_STREQ(c2.szRemoteStgClass, "SC2");
        EXPECT_EQ(c2.usRecLength, SMS_RECLEN_STGCLASS);

        // The segment is used again, so it is cleared to keep bytes of the record before from
        // passing for fields of this one.
        seg.assign(kSegment, 0);
        SMSVOLUME v{};
        std::strcpy(v.szVolumeName, "Holdrim: V1");
        std::strcpy(v.szVolumeBase, "V1");
        std::strcpy(v.szVolLabel, "V1");
        v.ulSerial = 9;
        v.dSize = 1.5e9;
        v.usBuckets = 7;
        v.chStatus = 'U';
        std::strcpy(v.szStgClassName, "SC1");
        ASSERT_EQ(PackRecord(SMS_ENTITY_VOLUME, &v, true, form, seg.data()), 0);
        SMSVOLUME v2{};
        UnpackRecord(SMS_ENTITY_VOLUME, Segment(seg.data(), form), form, &v2);
        EXPECT_EQ(v2.dSize, 1.5e9);
        EXPECT_EQ(v2.usBuckets, 7);
        EXPECT_EQ(v2.chStatus, 'U');
        EXPECT_STREQ(v2.szStgClassName, "SC1");
        // A field of one kind neither goes to nor comes from a server of the other.
        EXPECT_STREQ(v2.szVolLabel, big ? "" : "V1");
        EXPECT_EQ(v2.ulSerial, big ? 0u : 9u);
        EXPECT_STREQ(v2.szVolumeName, big ? "Holdrim: V1" : "");

        seg.assign(kSegment, 0);
        SMSCONFIG g{};
        g.usProcessors = 3;
        // Larger than 65535: cut to 16 bits it would come back as 4464.
        g.ulIsoTimeout = 70000;
        g.lMountTimeout = -1;
        g.usLimit2 = 12;
        // At index 6 a wrong step between the schedule's entries shows; at index 0 it would not.
        std::strcpy(g.aSchedule[6].szHour, "23");
        std::strcpy(g.aSchedule[6].szMinute, "59");
        g.aSchedule[6].usDuration = 30;
        g.usPercent = 80;
        std::strcpy(g.szConfigId, "CFG1");
        std::strcpy(g.szText, "text");
        ASSERT_EQ(PackRecord(SMS_ENTITY_CONFIG, &g, true, form, seg.data()), 0);
        SMSCONFIG g2{};
        UnpackRecord(SMS_ENTITY_CONFIG, Segment(seg.data(), form), form, &g2);
        EXPECT_EQ(g2.usProcessors, 3);
        EXPECT_EQ(g2.ulIsoTimeout, 70000u);
        EXPECT_EQ(g2.lMountTimeout, -1);
        EXPECT_EQ(g2.usLimit2, 12);
        EXPECT_STREQ(g2.aSchedule[6].szHour, "23");
        EXPECT_STREQ(g2.aSchedule[6].szMinute, "59");
        EXPECT_EQ(g2.aSchedule[6].usDuration, 30);
        EXPECT_EQ(g2.usPercent, 80);
        EXPECT_STREQ(g2.szConfigId, "CFG1");
        EXPECT_STREQ(g2.szText, "text");

        seg.assign(kSegment, 0);
        SMSDEVMGR d{};
        d.ulDrives = 5;
        d.ulUseDrives = 6;
        // usDigit is left 0 in this record, so the 4 read back from the other kind can only come
        // from the end of this text. The ordinary kind returns the number of drives instead, and 0
        // for the digit.
        std::strcpy(d.szText8, "ABCDEFG4");
        std::strcpy(d.szDevMgrName, "KQZOHDDM");
        std::strcpy(d.szParameters, "P");
        ASSERT_EQ(PackRecord(SMS_ENTITY_DEVMGR, &d, false, form, seg.data()), 0);
        SMSDEVMGR d2{};
        UnpackRecord(SMS_ENTITY_DEVMGR, Segment(seg.data(), form), form, &d2);
        EXPECT_EQ(d2.ulUseDrives, 6u);
        EXPECT_EQ(d2.ulDrives, big ? 0u : 5u);
        EXPECT_EQ(d2.usDigit, big ? 4 : 0);
        EXPECT_STREQ(d2.szDevMgrName, "KQZOHDDM");
        EXPECT_STREQ(d2.szParameters, "P");

        seg.assign(kSegment, 0);
        // The path already ends in its separator and comes back unchanged in both forms.
        SMSSTAGER s{SMS_ENTITY_STAGER, 0x0A0B, 2048.0, 10.0, 20, 90, "/stage/"};
        ASSERT_EQ(PackRecord(SMS_ENTITY_STAGER, &s, false, form, seg.data()), 0);
        SMSSTAGER s2{};
        UnpackRecord(SMS_ENTITY_STAGER, Segment(seg.data(), form), form, &s2);
        EXPECT_EQ(s2.usStagingId, 0x0A0B);
        EXPECT_EQ(s2.dSize, 2048.0);
        EXPECT_EQ(s2.usStopPct, 90);
        EXPECT_STREQ(s2.szPath, "/stage/");
    }
}

TEST_F(Sms, AnUnusableReturnCodeRecordGives9950)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    // With no record to store the code in, the return value is the only way to report it, and
    // nothing is sent.
    EXPECT_EQ(Qx3SMSDeleteEntity(h, SMS_ENTITY_STGGROUP, "G", nullptr, nullptr), SMSA_RC_BAD_RCSTRUCT);
    EXPECT_EQ(Qx3SMSQueryDriveInfo(h, nullptr), SMSA_RC_BAD_RCSTRUCT);
    EXPECT_TRUE(srv.orders.empty());
}

} // namespace

namespace {

// An asynchronous change works on the entry's own copies: the caller may change its
// record and names as soon as the entry returns, and the copies go with the call.
TEST_F(Sms, AnAsynchronousChangeSendsWhatTheEntryWasGiven)
{
    ASSERT_NO_FATAL_FAILURE(Logon());
    HEV hev = 0;
    ASSERT_EQ(SemCreateEventSem(nullptr, &hev, 0, 0), 0u);
    // The call runs on a thread of the dispatcher, which posts the semaphore when it is done.
    ASYNCCTLSTRUCT async{ASYNCCTLSTRUCT_STRUCT, FM_OPT_ASYNC | FM_OPT_NOTIFY_SEM, static_cast<ULONG>(hev), 0, 0, 0};
    SMSSTGGROUP g{};
    std::strcpy(g.szStgGroupName, "grp1");
    char key[] = "old1";
    ASSERT_EQ(Qx3SMSUpdateEntity(h, SMS_ENTITY_STGGROUP, key, &g, 0, &async, &rc), 0);
    // Overwritten as soon as the entry has returned. If the worker still read the caller's memory,
    // GONE could turn up in the order.
    std::strcpy(g.szStgGroupName, "gone");
    std::strcpy(key, "gone");
    constexpr ULONG kWaitMs = 60000;
    // rc and srv.orders belong to the worker until the post, so they are read only after this
    // wait. The bound turns a post that never comes into a failure instead of a hang.
    ASSERT_EQ(SemWaitEventSem(hev, kWaitMs), 0u);
    (void)SemCloseEventSem(hev);
    EXPECT_EQ(rc.ulRC, 0u);
    ASSERT_EQ(srv.orders.size(), 1u);
    EXPECT_STREQ(smswire::TextAt(srv.orders[0].data(), srv.orders[0].size(), field::kGroupName), "GRP1");
    EXPECT_STREQ(smswire::TextAt(srv.orders[0].data(), srv.orders[0].size(), field::kKeyArea), "OLD1");
}

} // namespace
