// Storage-management administration orders, executed in process on each backend,
// from a partner that keeps its numbers in the other byte order.
#include "kqz/dos_file.h"
#include "kqzlbctl.h"
#include "kqzlbsmso.h"
#include "ordtest.h"
#include "smstest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kqz::smso;
namespace f = kqz::smso::field;

namespace {

// Texts of another code page convert from this process's, UTF-8.
const bool utf8 = setenv("LC_ALL", "C.UTF-8", 1) == 0;

// Records built on this handle put and take their numbers in the byte order opposite to this
// machine's. Records built with a null handle, as in the isolator test below, keep the machine's
// own order.
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};
HISO Swapped()
{
    return &gSwapped;
}

// An order of n records, written as the swapped partner writes it.
struct Order {
    // Filled with zeros first, so a field that a test leaves alone travels as zero or as an empty
    // text.
    std::vector<unsigned char> bytes;
    // Only the first record gets the order code, operation and entity; further records carry
    // nothing but what the test puts in them. n must be at least 1, because record 0 is written
    // here.
    explicit Order(Operation op, Entity e, std::size_t n = 1) : bytes(n * SMS_RECORD_SIZE, 0)
    {
        Record r = At(0);
        r.Put(f::kCode, SMS_ORDER_CODE);
        r.Put(f::kOperation, static_cast<uint32_t>(op));
        r.Put(f::kEntity, static_cast<uint32_t>(e));
    }
    // The record is a window onto bytes, not a copy, so a Put on the temporary changes the order
    // itself. Record 2 starts at 2 * SMS_RECORD_SIZE. The index is not checked, and resizing bytes
    // would leave earlier records dangling.
    Record At(std::size_t i) { return Record(bytes.data() + i * SMS_RECORD_SIZE, Swapped()); }
};

class SmsOrderTest : public SmsTest {
protected:
    // Runs the order; the replies.
    std::vector<Reply> Run(Order &o)
    {
        // The fixture's session goes into each call, so a logon made by one order still counts for
        // the next one in the same test.
        std::vector<Reply> out;
        Execute(session, Swapped(), o.bytes.data(), o.bytes.size(), "OBJSRV1", out);
        return out;
    }
    // The result of the order's one reply.
    uint16_t Rc(Order &o)
    {
        // EXPECT_EQ only notes a wrong number of replies and goes on, so the empty case needs its
        // own answer: 0xFFFF, instead of reading a reply that is not there.
        std::vector<Reply> out = Run(o);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? 0xFFFF : static_cast<uint16_t>(Record(out[0].bytes.data(), Swapped()).U32(f::kResult));
    }
    // Checks only that the order was carried out. A wrong password gives result 0 as well; whether
    // the user matched stands in kLogonResult, which this helper does not look at.
    void LogOn(const char *user = "", const char *password = "")
    {
        Order o(Operation::kLogonCheck, Entity::kLogon);
        o.At(0).PutText(f::kLogUser, user);
        o.At(0).PutText(f::kLogPassword, password);
        ASSERT_EQ(Rc(o), 0);
    }
    uint16_t Group(Operation op, const char *name)
    {
        Order o(op, Entity::kStgGroup);
        o.At(0).PutText(f::kGroupName, name);
        return Rc(o);
    }
    // Management classes MGTA with transitions to LOCAL1 to LOCAL3 (days 10, 20, 30) and
    // MGTB with one to LOCAL1 (days 10); a class names each storage class once.
    void DefineTwoManagementClasses()
    {
        // The logon has to come first, since a create in a session without one is refused. LOCAL1
        // is not created here, so the transitions below count on DefineBasics for it.
        LogOn();
        DefineBasics();
        for (const char *name : {"LOCAL2", "LOCAL3"}) {
            Order c(Operation::kCreate, Entity::kStgClass);
            c.At(0).PutText(f::kClassName, name);
            ASSERT_EQ(Rc(c), 0) << name;
        }
        const struct {
            const char *name;
            uint16_t transitions;
        } classes[] = {{"MGTA", 3}, {"MGTB", 1}};
        for (const auto &c : classes) {
            // One record for the class and one for each transition: four for MGTA, two for MGTB.
            // Record k holds transition k, so MGTA's record 3 gets 30 days and LOCAL3.
            Order o(Operation::kCreate, Entity::kMgtClass, 1 + c.transitions);
            o.At(0).PutText(f::kMgtName, c.name);
            o.At(0).Put(f::kMgtTransCount, c.transitions);
            for (uint16_t k = 1; k <= c.transitions; ++k) {
                o.At(k).Put(f::kTrnDays, k * 10u);
                o.At(k).PutText(f::kTrnStgClass, ("LOCAL" + std::to_string(k)).c_str());
            }
            // A failed ASSERT leaves only this helper, not the test that called it. That is why
            // the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
            ASSERT_EQ(Rc(o), 0) << c.name;
        }
    }
    // Holds the logon state between orders. A test that must start logged off assigns a fresh
    // Session.
    Session session;
};

TEST_P(SmsOrderTest, ChangesNeedALogonCheckNamingAPatronOnceOneExists)
{
    // The session is still new, so the create is refused, and the row count shows that the refusal
    // came without a row being written.
    EXPECT_EQ(Group(Operation::kCreate, "GROUP1"), SMS_RC_NOT_LOGGED_ON);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STGGROUP"), 0);
    // No patron yet: the first administrator may define the configuration.
    LogOn("ADMIN", "x");
    EXPECT_EQ(Group(Operation::kCreate, "GROUP1"), 0);
    // The patron defined next names LIBSRV1 as its library server, so the server is created before
    // it.
    Order lib(Operation::kCreate, Entity::kLibServer);
    lib.At(0).PutText(f::kSrvName, "LIBSRV1");
    ASSERT_EQ(Rc(lib), 0);
    Order patron(Operation::kCreate, Entity::kLogon);
    patron.At(0).PutText(f::kLogUser, "OSADMIN");
    patron.At(0).PutText(f::kLogPassword, "SECRET1");
    patron.At(0).PutText(f::kLogLibServer, "LIBSRV1");
    ASSERT_EQ(Rc(patron), 0);

    // The password doubles as the name of the group to create, which gives each case a name of its
    // own and keeps a duplicate name from hiding the expected code.
    const struct {
        const char *password;
        uint32_t matched;
        uint16_t create;
    } cases[] = {{"WRONG", 0, SMS_RC_NOT_LOGGED_ON}, {"SECRET1", 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password);
        // Without a fresh session the earlier ADMIN logon would still be in force, and the create
        // after the wrong password could succeed for that reason.
        session = Session{};
        Order o(Operation::kLogonCheck, Entity::kLogon);
        o.At(0).PutText(f::kLogUser, "OSADMIN");
        o.At(0).PutText(f::kLogPassword, c.password);
        std::vector<Reply> r = Run(o);
        ASSERT_EQ(r.size(), 1u);
        // The result is 0 in both cases, because the check itself ran. Only kLogonResult tells a
        // match (1) from a mismatch (0), and only a match opens the session to changes.
        EXPECT_EQ(Record(r[0].bytes.data(), Swapped()).U32(f::kResult), 0u);
        EXPECT_EQ(Record(r[0].bytes.data(), Swapped()).U32(f::kLogonResult), c.matched);
        EXPECT_EQ(Group(Operation::kCreate, c.password), c.create);
    }
    // The patron's query names the user and library server, never the password; no
    // report holds it either.
    Order q(Operation::kQuery, Entity::kLogon);
    // In the order the count is how many rows are wanted, in the reply how many were found: 5 goes
    // out and 1 comes back.
    q.At(0).Put(f::kCount, 5);
    std::vector<Reply> r = Run(q);
    ASSERT_EQ(r.size(), 1u);
    const Record row(r[0].bytes.data(), Swapped());
    EXPECT_EQ(row.U32(f::kCount), 1u);
    EXPECT_EQ(row.Text(f::kLogUser), "OSADMIN");
    EXPECT_EQ(row.Text(f::kLogLibServer), "LIBSRV1");
    EXPECT_EQ(row.Text(f::kLogPassword), "");
    // The raw bytes are searched too, because looking at the password field alone would miss a
    // password that ended up elsewhere in the reply.
    const std::string all(r[0].bytes.begin(), r[0].bytes.end());
    EXPECT_EQ(all.find("SECRET1"), std::string::npos);
    EXPECT_EQ(ProblemLog().find("SECRET1"), std::string::npos);
}

TEST_P(SmsOrderTest, RepliesCarryNumbersInThePartnersOrder)
{
    LogOn();
    ASSERT_EQ(Group(Operation::kCreate, "GROUP1"), 0);
    EXPECT_EQ(Group(Operation::kCreate, "GROUP1"), SMS_RC_DUPLICATE_NAME);
    Order q(Operation::kQuery, Entity::kStgGroup);
    // Count 1 together with a name asks for just that row, so an unknown name is reported as an
    // error and not answered with its neighbours.
    q.At(0).Put(f::kCount, 1);
    q.At(0).PutText(f::kGroupName, "GROUP1");
    std::vector<Reply> r = Run(q);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].bytes.size(), SMS_RECORD_SIZE);
    EXPECT_FALSE(r[0].more);
    // Big-endian on the wire: the code 1813 (0x0715) and the count 1.
    EXPECT_EQ(r[0].bytes[f::kCode.offset], 0x07);
    EXPECT_EQ(r[0].bytes[f::kCode.offset + 1], 0x15);
    // The count's low byte is the second one in big-endian order. Unswapped on a little-endian
    // machine the 1 would stand at the offset itself, so this check assumes such a machine.
    EXPECT_EQ(r[0].bytes[f::kCount.offset + 1], 1);
    EXPECT_EQ(Record(r[0].bytes.data(), Swapped()).Text(f::kGroupName), "GROUP1");
    // An unknown name: 9978 and no rows.
    q.At(0).PutText(f::kGroupName, "NOSUCH");
    r = Run(q);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Record(r[0].bytes.data(), Swapped()).U32(f::kResult), SMS_RC_NOTHING_TO_UPDATE);
}

// A partner of another code page (EBCDIC 37; this process runs in UTF-8)
// writes the texts of its orders in its page and reads those of the replies
// so, as in every other order: the server converts both ways, and stores and
// finds the name in its own page.
TEST_P(SmsOrderTest, TextsTravelInThePartnersCodePage)
{
    ASSERT_TRUE(utf8);
    LogOn();
    // Differs from gSwapped only in its last member, the code page 37. Numbers are swapped the
    // same way by both, so an order built with Swapped() can be sent over this handle.
    ISOHANDLE ebcdic{0, ISO_CONV_SWAP, 37};
    // "GR E1" with an e acute, in EBCDIC 37.
    const std::vector<unsigned char> name{0xC7, 0xD9, 0x40, 0x51, 0xF1};
    // The name's bytes are copied in raw, not through PutText, so that they reach the server
    // exactly as the partner's page has them. The zeros already in the buffer end the text after
    // the fifth byte.
    auto order = [&](Operation op) {
        Order o(op, Entity::kStgGroup);
        std::copy(name.begin(), name.end(), o.bytes.begin() + f::kGroupName.offset);
        return o;
    };
    // Does what Run does but with the EBCDIC handle. It uses the same session, so the logon made
    // above over the other handle still holds.
    auto run = [&](Order &o) {
        std::vector<Reply> out;
        Execute(session, &ebcdic, o.bytes.data(), o.bytes.size(), "OBJSRV1", out);
        return out;
    };
    Order create = order(Operation::kCreate);
    std::vector<Reply> r = run(create);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Record(r[0].bytes.data(), &ebcdic).U32(f::kResult), 0u);
    // Known here by its name in this page.
    EXPECT_EQ(Group(Operation::kCreate, "GR \xC3\xA9"
                                        "1"),
              SMS_RC_DUPLICATE_NAME);

    // The query again names the group in the partner's bytes, so it finds the row only if the name
    // is converted on the way in.
    Order query = order(Operation::kQuery);
    query.At(0).Put(f::kCount, 1);
    r = run(query);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(Record(r[0].bytes.data(), &ebcdic).U32(f::kResult), 0u);
    const auto at = r[0].bytes.begin() + f::kGroupName.offset;
    // Six bytes are compared: the five of the name and the zero that ends it. The e acute, two
    // bytes in UTF-8, must be back to the single byte 0x51, or the zero would not be in sixth
    // place.
    EXPECT_EQ(std::vector<unsigned char>(at, at + name.size() + 1),
              (std::vector<unsigned char>{0xC7, 0xD9, 0x40, 0x51, 0xF1, 0}));
}

TEST_P(SmsOrderTest, OrdersThatCannotBeReadAreRefusedWithACode)
{
    LogOn();
    std::vector<Reply> out;
    // Sent through Execute directly, since an Order always consists of whole records. Even this
    // input gets one reply that can be read as a record.
    const unsigned char shortOrder[100] = {};
    Execute(session, Swapped(), shortOrder, sizeof shortOrder, "OBJSRV1", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Record(out[0].bytes.data(), Swapped()).U32(f::kResult), SMS_RC_BAD_ORDER);
    // A management class announcing more transitions than the order holds.
    Order m(Operation::kCreate, Entity::kMgtClass);
    // The order has its default single record, so the three announced transitions would lie beyond
    // its end. The row count afterwards shows that the class was not stored without them.
    m.At(0).PutText(f::kMgtName, "MGT1");
    m.At(0).Put(f::kMgtTransCount, 3);
    EXPECT_EQ(Rc(m), SMS_RC_BAD_ORDER);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTCLASS"), 0);
    Order odd(static_cast<Operation>(77), Entity::kStgGroup);
    EXPECT_EQ(Rc(odd), SMS_RC_BAD_ORDER);
}

TEST_P(SmsOrderTest, ControlValuesAreCheckedInOrder)
{
    LogOn();
    // The cases sit on both sides of each limit: 29999 is refused and 30000 taken, -2 is refused
    // and -1 taken. A batch size of 0 fails with its own code although its mount time-out is
    // valid.
    struct Case {
        const char *what;
        int32_t mount;
        int16_t batch;
        uint16_t rc;
    } cases[] = {{"mount 29999", 29999, 10, SMS_RC_CTL_MOUNTTIMEOUT},
                 {"mount -2", -2, 10, SMS_RC_CTL_MOUNTTIMEOUT},
                 {"mount -1", -1, 10, 0},
                 {"mount 30000", 30000, 10, 0},
                 {"batch 0", 30000, 0, SMS_RC_CTL_BATCHSIZE}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Order o(Operation::kCreate, Entity::kControl);
        Record r = o.At(0);
        // The ids follow the order of the cases, CFG0 to CFG4. The query after the loop relies on
        // this: CFG2 is the case with mount time-out -1, so inserting a case before it means
        // changing that name.
        const std::string id = "CFG" + std::to_string(n++);
        r.PutText(f::kCtlConfigId, id.c_str());
        r.Put(f::kCtlProcessors, 1);
        // The signed value travels as its bit pattern: -1 goes out as 0xFFFFFFFF, and S32 turns it
        // back into -1 when the row is queried below.
        r.Put(f::kCtlMountTimeout, static_cast<uint32_t>(c.mount));
        r.Put(f::kCtlBatchSize, static_cast<uint16_t>(c.batch));
        r.Put(f::kCtlLimit2, 5);
        r.Put(f::kCtlPercent, 50);
        // All days get the same valid time and duration, so that only the value under test can
        // cause a refusal.
        for (uint16_t d = 0; d < f::kCtlDays; ++d) {
            r.PutText(f::DayHour(d), "22");
            r.PutText(f::DayMinute(d), "30");
            r.Put(f::DayDuration(d), 60);
        }
        EXPECT_EQ(Rc(o), c.rc);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_CONFIGID = '" + id + "'"), c.rc == 0 ? 1 : 0);
    }
    Order q(Operation::kQuery, Entity::kControl);
    q.At(0).PutText(f::kCtlConfigId, "CFG2");
    q.At(0).Put(f::kCount, 1);
    std::vector<Reply> r = Run(q);
    ASSERT_EQ(r.size(), 1u);
    const Record row(r[0].bytes.data(), Swapped());
    EXPECT_EQ(row.S32(f::kCtlMountTimeout), -1);
    EXPECT_EQ(row.Text(f::DayHour(3)), "22");
    EXPECT_EQ(row.Text(f::DayMinute(3)), "30");
    EXPECT_EQ(row.U32(f::DayDuration(3)), 60u);
}

TEST_P(SmsOrderTest, AManagementClassQuerySendsTheClassesThenTheirTransitions)
{
    ASSERT_NO_FATAL_FAILURE(DefineTwoManagementClasses());
    Order q(Operation::kQuery, Entity::kMgtClass);
    q.At(0).Put(f::kCount, 10);
    std::vector<Reply> r = Run(q);
    ASSERT_EQ(r.size(), 3u);
    // Expected sizes in records: first the two classes together, then MGTA's three transitions,
    // then MGTB's one. The more flag is set on all but the last reply, and each repeats the class
    // count 2.
    const std::size_t records[] = {2, 3, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].bytes.size(), records[i] * SMS_RECORD_SIZE) << i;
        EXPECT_EQ(r[i].more, i < 2) << i;
        EXPECT_EQ(Record(r[i].bytes.data(), Swapped()).U32(f::kCount), 2u) << i;
    }
    // Skips two records of the second reply to reach MGTA's third transition, which was defined
    // with 30 days and LOCAL3.
    const Record t(r[1].bytes.data() + 2 * SMS_RECORD_SIZE, Swapped());
    EXPECT_EQ(t.U32(f::kTrnDays), 30u);
    EXPECT_EQ(t.Text(f::kTrnStgClass), "LOCAL3");
}

TEST_P(SmsOrderTest, VolumeOrdersWaitForTheObjectServerToStop)
{
    LogOn();
    DefineBasics();
    // Creating the object server's active semaphore makes this process look like the running
    // server OBJSRV1, the name that Run passes to Execute.
    HMTX running = 0;
    ASSERT_EQ(LbsInitializeServerActiveSem("OBJSRV1", &running), 0u);
    Order o(Operation::kDelete, Entity::kVolume);
    o.At(0).PutText(f::kVolLabel, "VOL1");
    EXPECT_EQ(Rc(o), SMS_RC_SERVER_RUNNING);
    // Once the semaphore is released and closed, the same order can be run again and must get past
    // the check for a running server.
    DosReleaseMutexSem(running);
    DosCloseMutexSem(running);
    // Stopped: the volume still in its group is refused by the statement itself.
    EXPECT_NE(Rc(o), SMS_RC_SERVER_RUNNING);
}

// The order and its reply over a session of this machine's isolator, as the
// storage-management server serves it: the isolator joins a reply's pieces into
// the message the client receives.
class SmsOrderOverIsolator : public SmsOrderTest {
protected:
    void SetUp() override
    {
        SmsOrderTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that method, so it has to be
        // asked for here before the session pair is opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(pair_.Open("OBJSRV1ADMIN"));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped or failed SetUp too, so this also runs on a
        // pair that was never opened. The sessions are closed before KQZOLIIK is run.
        pair_.Close();
        RunProgram("KQZOLIIK");
        SmsOrderTest::TearDown();
    }
    // Sends the order (written in this machine's order) from the client, has the
    // server's side execute it and answer, and hands back the next message the
    // client receives; empty when none came within a generous bound.
    std::vector<unsigned char> Exchange(const std::vector<unsigned char> &order)
    {
        ISOSESSION *client = pair_.ClientSession();
        const auto cb = static_cast<ULONG>(order.size());
        auto *m = static_cast<unsigned char *>(IsoAllocMsg(client, ISO_MSG_DATA, cb));
        if (!m)
            return {};
        // The header is left as IsoAllocMsg set it up; only what follows it is taken from the
        // order. An order must therefore be at least as long as ISOMSGHDR, or the unsigned length
        // would wrap.
        std::memcpy(m + sizeof(ISOMSGHDR), order.data() + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        if (IsoSend(client, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR)
            return {};
        void *msg = nullptr;
        ULONG got = 0;
        HISO from = nullptr;
        // The handle received in from stands for the sending client, and the server's side answers
        // over it.
        if (IsoReceive(pair_.Endpoint(), kBound, &msg, &got, &from) != NO_ERROR || !msg)
            return {};
        const uint16_t sent = LbsProcessSMSOrder(from, msg, "OBJSRV1");
        // Freed only after the order has been processed, because LbsProcessSMSOrder works on this
        // buffer.
        IsoFreeMsg(pair_.Endpoint(), msg);
        EXPECT_EQ(sent, 0);
        return Received(kBound);
    }
    // Copies the message into a vector before freeing it, so the caller owns plain bytes. A
    // time-out, an error and a null message all come back as an empty vector; a wait of 0 takes
    // only what has already arrived.
    std::vector<unsigned char> Received(ULONG wait)
    {
        ISOSESSION *client = pair_.ClientSession();
        void *msg = nullptr;
        ULONG got = 0;
        if (IsoReceive(client, wait, &msg, &got, nullptr) != NO_ERROR || !msg)
            return {};
        const auto *b = static_cast<const unsigned char *>(msg);
        std::vector<unsigned char> out(b, b + got);
        IsoFreeMsg(client, msg);
        return out;
    }
    static constexpr ULONG kBound = 20000;
    ordtest::SessionPair pair_;
};

TEST_P(SmsOrderOverIsolator, AManagementClassQueryArrivesAsOneMessageOfTheClassesAndTheirTransitions)
{
    ASSERT_NO_FATAL_FAILURE(DefineTwoManagementClasses());
    std::vector<unsigned char> q(SMS_RECORD_SIZE, 0);
    // The null handle writes the numbers in this machine's own order, as a client on the same
    // machine would.
    Record o(q.data(), nullptr);
    o.Put(f::kCode, SMS_ORDER_CODE);
    o.Put(f::kOperation, static_cast<uint32_t>(Operation::kQuery));
    o.Put(f::kEntity, static_cast<uint32_t>(Entity::kMgtClass));
    o.Put(f::kCount, 10);
    const std::vector<unsigned char> reply = Exchange(q);
    // Two classes, then three and one transitions, in whole records.
    ASSERT_EQ(reply.size(), 6 * SMS_RECORD_SIZE);
    // Only the first record is read as the head. The isolator has joined three replies into one
    // message, whose later parts follow at whole-record distances.
    const Record head(reply.data(), nullptr);
    EXPECT_EQ(head.U32(f::kResult), 0u);
    EXPECT_EQ(head.U32(f::kCount), 2u);
    // Records 0 and 1 are the classes, 2 to 4 MGTA's transitions and 5 MGTB's. The days given for
    // the classes are placeholders, as the loop compares days only from record 2 on.
    const struct {
        std::size_t record;
        const char *text;
        uint32_t days;
    } records[] = {{0, "MGTA", 0}, {1, "MGTB", 0}, {2, "LOCAL1", 10}, {4, "LOCAL3", 30}, {5, "LOCAL1", 10}};
    for (const auto &r : records) {
        SCOPED_TRACE(r.record);
        const Record at(reply.data() + r.record * SMS_RECORD_SIZE, nullptr);
        if (r.record < 2) {
            EXPECT_EQ(at.Text(f::kMgtName), r.text);
        } else {
            EXPECT_EQ(at.Text(f::kTrnStgClass), r.text);
            EXPECT_EQ(at.U32(f::kTrnDays), r.days);
        }
    }
    // Nothing of the exchange is left behind to be taken for the next reply.
    EXPECT_TRUE(Received(0).empty());
}

class SmsStagerTest : public SmsOrderTest {
protected:
    void SetUp() override
    {
        SmsOrderTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The area holds a file at its top and a directory with another file inside, so a move
        // that copied only the top level would be noticed. T exists but is empty.
        for (const char *d : {"DRIVES/S/STAGE/00001", "DRIVES/T"})
            std::filesystem::create_directories(root + "/" + d);
        std::ofstream(root + "/DRIVES/S/STAGE/00001.OBJECT1") << "twelve bytes";
        std::ofstream(root + "/DRIVES/S/STAGE/00001/INNER") << "x";
        LogOn();
    }
    // Sends the size in megabytes as a floating-point number; the row stores bytes, so 2 becomes
    // 2097152. The start and stop values 90 and 70 are the same for all moves.
    uint16_t Move(const char *path, double megabytes = 1)
    {
        Order o(Operation::kUpdate, Entity::kStager);
        o.At(0).PutText(f::kStaPath, path);
        o.At(0).PutF64(f::kStaSizeMb, megabytes);
        o.At(0).Put(f::kStaStart, 90);
        o.At(0).Put(f::kStaStop, 70);
        return Rc(o);
    }
    // Returns "?" when the query fails or gives no row, which no expected path equals. The path is
    // copied into a string before the row is freed.
    std::string Path() const
    {
        SMS_STAGER *s = nullptr;
        std::string p = LbsQuerySMSStager(&s) == 0 && s ? s->szPath : "?";
        std::free(s);
        return p;
    }
};

TEST_P(SmsStagerTest, BadDrivesTooLargeSizesAndOverlapsChangeNothing)
{
    const struct {
        const char *path;
        double mb;
        uint16_t rc;
    } cases[] = {{"A:\\STAGE\\", 1, SMS_RC_STAGE_DRIVE},        {"b:\\STAGE\\", 1, SMS_RC_STAGE_DRIVE},
                 {"Q:\\STAGE\\", 1, SMS_RC_STAGE_DRIVE}, // no such drive
                 {"T:\\STAGE\\", 1e12, SMS_RC_STAGE_TOO_LARGE}, {"S:\\STAGE\\00001\\NEW\\", 1, SMS_RC_STAGE_DIRECTORY},
                 {"S:\\", 1, SMS_RC_STAGE_DIRECTORY},           {"T:\\", 1, SMS_RC_STAGE_DIRECTORY}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Move(c.path, c.mb), c.rc);
        // Checked after each case, so that a refusal which had already changed the row or moved
        // the files would show up at the case that caused it.
        EXPECT_EQ(Path(), "S:\\STAGE\\");
        EXPECT_TRUE(std::filesystem::exists(root + "/DRIVES/S/STAGE/00001.OBJECT1"));
    }
    // A target that holds files already is not used.
    std::filesystem::create_directories(root + "/DRIVES/T/FULL");
    std::ofstream(root + "/DRIVES/T/FULL/OTHER") << "y";
    EXPECT_EQ(Move("T:\\FULL\\"), SMS_RC_STAGE_DIRECTORY);
    EXPECT_EQ(Path(), "S:\\STAGE\\");
}

TEST_P(SmsStagerTest, AMoveCopiesTheWholeAreaAndACaseChangeOnlyUpdatesTheRow)
{
    // The 12 bytes expected below are the length of the text "twelve bytes" written in SetUp. The
    // old area must be gone as well, which tells a move from a mere copy.
    EXPECT_EQ(Move("T:\\NEWSTAGE\\", 2), 0);
    EXPECT_EQ(Path(), "T:\\NEWSTAGE\\");
    EXPECT_EQ(std::filesystem::file_size(root + "/DRIVES/T/NEWSTAGE/00001.OBJECT1"), 12u);
    EXPECT_TRUE(std::filesystem::exists(root + "/DRIVES/T/NEWSTAGE/00001/INNER"));
    EXPECT_FALSE(std::filesystem::exists(root + "/DRIVES/S/STAGE"));
    EXPECT_EQ(Scalar("SELECT STA_SIZE FROM BASE_STAGING"), 2 * 1048576);

    EXPECT_EQ(Move("t:\\newstage\\", 3), 0);
    EXPECT_EQ(Path(), "t:\\newstage\\");
    EXPECT_EQ(Scalar("SELECT STA_SIZE FROM BASE_STAGING"), 3 * 1048576);
    EXPECT_TRUE(std::filesystem::exists(root + "/DRIVES/T/NEWSTAGE/00001.OBJECT1"));
}

// Each fixture needs its own line, or its tests would not run on the backends. Deriving from
// SmsOrderTest brings in its helpers but does not repeat its tests.
INSTANTIATE_TEST_SUITE_P(Backends, SmsOrderTest, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SmsStagerTest, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, SmsOrderOverIsolator, KQZ_DB_BACKENDS, BackendName);

} // namespace
