// The order layer without a database: the decoders of every layout from
// partners of both byte orders and against messages too short or too long,
// the replies' fields at their offsets, and the dispatch's answers to orders
// it does not know and its disable rule.
#include "ordtest.h"

#include "kqzlbdmsg.h"

#include <cstdlib>
#include <map>

using namespace ordtest;

namespace {

class Decode : public ::testing::TestWithParam<bool> {
protected:
    HISO h() const { return Partner(GetParam()); }
};

TEST_P(Decode, ANormalOrderGivesTheSameRecordFromEitherByteOrder)
{
    NormalFields f;
    f.code = LBS_ORDER_RETRIEVE;
    f.mode = '7';
    f.delivery = '1';
    f.storageClass = "STC1";
    f.mgmtClass = "MGC1";
    f.retention = 30;
    const Bytes body = NormalOrder(h(), f);
    LBS_NORMAL_ORDER o;
    ASSERT_EQ(LbsUnpackNormalLSOrder(h(), body.data(), static_cast<uint32_t>(body.size()), &o), 0);
    EXPECT_EQ(o.ulLength, sizeof(LBS_ORDER));
    EXPECT_EQ(o.usSender, 7);
    EXPECT_EQ(o.usCode, LBS_ORDER_RETRIEVE);
    EXPECT_STREQ(o.szObjectName, "00001.DOC.PART.1");
    EXPECT_STREQ(o.szCollection, "COLL1");
    EXPECT_STREQ(o.szElementKey, f.key.c_str());
    EXPECT_EQ(o.ulSize, 123456u);
    EXPECT_EQ(o.chMode, '7');
    EXPECT_EQ(o.chDelivery, '1');
    EXPECT_STREQ(o.szStorageClass, "STC1");
    EXPECT_STREQ(o.szMgmtClass, "MGC1");
    EXPECT_EQ(o.ulRetention, 30u);
    EXPECT_STREQ(o.szPatron, "KQZADMIN");
    EXPECT_STREQ(o.szWorkstation, "KQZNET.HOST");
    EXPECT_STREQ(o.szItemId, "ITEM000000000001");
    EXPECT_EQ(o.chNetType, 'L');
    EXPECT_STREQ(o.szEndpoint, "KQZODAOS");
}

TEST_P(Decode, APairOrderGivesTheReplaceAndTheMoveToTheirFields)
{
    LBS_PAIR_ORDER p;
    std::memset(&p, 0, sizeof p);
    p.hdr = {N32(h(), sizeof p), N16(h(), 3), N16(h(), LBS_ORDER_MOVETO), 0};
    Text(p.achTimestamp, "2026-12-18-08.00.00.000000", sizeof p.achTimestamp);
    Text(p.achPatron, "KQZADMIN", sizeof p.achPatron);
    Text(p.achWorkstation, "WS1", sizeof p.achWorkstation);
    p.chMode = '2';
    Text(p.achSrcObjectName, "SRC.OBJ", sizeof p.achSrcObjectName);
    p.lSrcLength = static_cast<int32_t>(N32(h(), 77));
    Text(p.achSrcCollection, "SRCCOLL", sizeof p.achSrcCollection);
    p.lReserved5 = static_cast<int32_t>(N32(h(), 5));
    Text(p.achTgtObjectName, "TGT.OBJ", sizeof p.achTgtObjectName);
    p.lTgtLength = static_cast<int32_t>(N32(h(), 88));
    Text(p.achTgtCollection, "TGTCOLL", sizeof p.achTgtCollection);
    Text(p.achTgtStorageClass, "STC2", sizeof p.achTgtStorageClass);
    Text(p.achTgtMgmtClass, "MGC2", sizeof p.achTgtMgmtClass);
    p.lTgtRetention = static_cast<int32_t>(N32(h(), 9));
    Text(p.achTgtServer, "OBJSRV2", sizeof p.achTgtServer);
    Bytes body(sizeof p);
    LsEncodeLbsPairOrder(&p, body.data());

    LBS_MOVETO_ORDER m;
    ASSERT_EQ(LbsUnpackMoveToOrder(h(), body.data(), static_cast<uint32_t>(body.size()), &m), 0);
    EXPECT_EQ(m.usSender, 3);
    EXPECT_EQ(m.chOption, '2');
    EXPECT_STREQ(m.szSrcObjectName, "SRC.OBJ");
    EXPECT_EQ(m.ulSrcSize, 77u);
    EXPECT_EQ(m.ulSrcNumber, 5u);
    EXPECT_STREQ(m.szTgtObjectName, "TGT.OBJ");
    EXPECT_EQ(m.ulTgtSize, 88u);
    EXPECT_STREQ(m.szTgtStorageClass, "STC2");
    EXPECT_STREQ(m.szTgtMgmtClass, "MGC2");
    EXPECT_EQ(m.ulTgtRetention, 9u);
    EXPECT_STREQ(m.szServer, "OBJSRV2");

    LBS_REPLACE_ORDER r;
    ASSERT_EQ(LbsUnpackReplaceOrder(h(), body.data(), static_cast<uint32_t>(body.size()), &r), 0);
    EXPECT_STREQ(r.szSrcObjectName, "SRC.OBJ");
    EXPECT_EQ(r.ulSrcSize, 77u);
    EXPECT_STREQ(r.szSrcCollection, "SRCCOLL");
    EXPECT_STREQ(r.szTgtObjectName, "TGT.OBJ");
    EXPECT_EQ(r.ulTgtSize, 88u);
    EXPECT_STREQ(r.szTgtCollection, "TGTCOLL");
    EXPECT_STREQ(r.szWorkstation, "WS1");
}

TEST_P(Decode, TheStorageManagementMoveFromAndMigrationOrdersGiveTheirFields)
{
    LBS_SMS_ORDER s;
    std::memset(&s, ' ', sizeof s);
    s.hdr = {N32(h(), sizeof s), N16(h(), 4), N16(h(), LBS_ORDER_SMSUPDATE), 0};
    s.chOption = '1';
    Text(s.achObjectName, "OBJ.SMS", sizeof s.achObjectName);
    Text(s.achCollection, "NEWCOLL", sizeof s.achCollection);
    Text(s.achSecondClass, "STC3", sizeof s.achSecondClass);
    Text(s.achFirstClass, "MGC3", sizeof s.achFirstClass);
    s.lValue = static_cast<int32_t>(N32(h(), 0xFFFFFFFFu));
    Bytes sms(sizeof s);
    LsEncodeLbsSmsOrder(&s, sms.data());
    LBS_OBJSMS_ORDER so;
    ASSERT_EQ(LbsUnpackObjSMSOrder(h(), sms.data(), static_cast<uint32_t>(sms.size()), &so), 0);
    EXPECT_EQ(so.usCode, LBS_ORDER_SMSUPDATE);
    EXPECT_EQ(so.chOption, '1');
    EXPECT_STREQ(so.szObjectName, "OBJ.SMS");
    EXPECT_STREQ(so.szCollection, "NEWCOLL");
    EXPECT_STREQ(so.szStorageClass, "STC3");
    EXPECT_STREQ(so.szMgmtClass, "MGC3");
    EXPECT_EQ(static_cast<int32_t>(so.ulRetention), -1);

    LBS_MOVEFROM_WIRE w;
    std::memset(&w, 0, sizeof w);
    w.hdr = {N32(h(), LBS_MOVEFROM_MSG_SIZE), N16(h(), 6), N16(h(), LBS_ORDER_MOVEFROM), 0};
    Text(w.achCollection, "SRCCOLL", sizeof w.achCollection);
    Text(w.achObjectName, "SRC.OBJ", sizeof w.achObjectName);
    w.ulSize = N32(h(), 4096);
    Bytes mf(sizeof w);
    std::memcpy(mf.data(), &w, sizeof w);
    LBS_MOVEFROM_ORDER mo;
    ASSERT_EQ(LbsUnpackMoveFromOrder(h(), mf.data(), static_cast<uint32_t>(mf.size()), &mo), 0);
    EXPECT_EQ(mo.ulLength, LBS_MOVEFROM_MSG_SIZE);
    EXPECT_EQ(mo.usSender, 6);
    EXPECT_STREQ(mo.szCollection, "SRCCOLL");
    EXPECT_STREQ(mo.szObjectName, "SRC.OBJ");
    EXPECT_EQ(mo.ulSize, 4096u);

    LBS_MIGRATE_WIRE g;
    std::memset(&g, 0, sizeof g);
    g.hdr = {N32(h(), LBS_MIGRATE_FIXED), N16(h(), 1), N16(h(), LBS_ORDER_MIGRATE), 0};
    g.chOne = '1';
    Text(g.achObjectName, "MIG.OBJ", sizeof g.achObjectName);
    g.ulSize = N32(h(), 3);
    Text(g.achCollection, "REMCOLL", sizeof g.achCollection);
    Text(g.achStorageClass, "STC4", sizeof g.achStorageClass);
    Text(g.achMgmtClass, "MGC4", sizeof g.achMgmtClass);
    g.ulRetention = N32(h(), 365);
    Bytes mig(sizeof g + 3);
    std::memcpy(mig.data(), &g, sizeof g);
    std::memcpy(mig.data() + sizeof g, "abc", 3);
    LBS_MIGRATE_ORDER go;
    ASSERT_EQ(LbsUnpackMigrateOrder(h(), mig.data(), static_cast<uint32_t>(mig.size()), &go), 0);
    EXPECT_STREQ(go.szObjectName, "MIG.OBJ");
    EXPECT_EQ(go.ulSize, 3u);
    EXPECT_STREQ(go.szCollection, "REMCOLL");
    EXPECT_STREQ(go.szStorageClass, "STC4");
    EXPECT_STREQ(go.szMgmtClass, "MGC4");
    EXPECT_EQ(go.ulRetention, 365u);
    ASSERT_NE(go.pbPart, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(go.pbPart), 3), "abc");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Decode, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Swapped" : "Same"; });

// Each decoder against a body one byte shorter than its layout, in a buffer of
// exactly that size: refused, and (under the address sanitizer) never read past.
TEST(DecodeShort, EveryLayoutRefusesABodyOneByteShort)
{
    struct Case {
        const char *what;
        uint32_t size;
        uint16_t expected;
        uint16_t (*decode)(const Bytes &);
    };
    HISO h = Partner(false);
    static HISO sh = h;
    const Case cases[] = {
        {"normal", sizeof(LBS_ORDER), LBSRCOD_BAD_ORDER,
         [](const Bytes &b) {
             LBS_NORMAL_ORDER o;
             return LbsUnpackNormalLSOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"replace", sizeof(LBS_PAIR_ORDER), LBSRCOD_BAD_ORDER,
         [](const Bytes &b) {
             LBS_REPLACE_ORDER o;
             return LbsUnpackReplaceOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"move-to", sizeof(LBS_PAIR_ORDER), LBSRCOD_BAD_ORDER,
         [](const Bytes &b) {
             LBS_MOVETO_ORDER o;
             return LbsUnpackMoveToOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"move-from", sizeof(LBS_MOVEFROM_WIRE), LBSRCOD_BAD_ORDER,
         [](const Bytes &b) {
             LBS_MOVEFROM_ORDER o;
             return LbsUnpackMoveFromOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"storage management", sizeof(LBS_SMS_ORDER), LBSRCOD_BAD_ORDER,
         [](const Bytes &b) {
             LBS_OBJSMS_ORDER o;
             return LbsUnpackObjSMSOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"migration", sizeof(LBS_MIGRATE_WIRE), LBSRCOD_NO_REPLY,
         [](const Bytes &b) {
             LBS_MIGRATE_ORDER o;
             return LbsUnpackMigrateOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"end of transaction", sizeof(LBS_ENDTRANS_ORDER), LBSRCOD_BAD_ORDER,
         [](const Bytes &b) {
             LBS_ENDTRANS o;
             return LbsUnpackEndTransOrder(sh, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
    };
    for (const Case &c : cases) {
        Bytes whole(c.size, '1');
        if (c.expected != LBSRCOD_NO_REPLY) {
            EXPECT_EQ(c.decode(whole), 0) << c.what;
        }
        Bytes shorter(c.size - 1, '1');
        EXPECT_EQ(c.decode(shorter), c.expected) << c.what;
    }
}

TEST(DecodeShort, ACollectionOfBlanksUnpacksToAnEmptyName)
{
    NormalFields f;
    f.collection = std::string(44, ' ');
    const Bytes body = NormalOrder(Partner(false), f);
    LBS_NORMAL_ORDER o;
    ASSERT_EQ(LbsUnpackNormalLSOrder(Partner(false), body.data(), static_cast<uint32_t>(body.size()), &o), 0);
    EXPECT_STREQ(o.szCollection, "");
}

TEST(ReplyCodes, EveryOrderFollowsTheDigitRule)
{
    const std::map<uint16_t, uint16_t> rule = {{1623, 1632}, {1545, 1554}, {1123, 1132}, {1445, 1454}, {1245, 1254},
                                               {1256, 1265}, {1845, 1854}, {1856, 1865}, {2312, 2321}, {1145, 1154}};
    for (const auto &[order, reply] : rule)
        EXPECT_EQ(LbsReplyCode(order), reply) << order;
}

// The remote migration's part must fill its message exactly.
TEST(DecodeShort, AMigrationIsTakenOnlyWhenItsPartFillsTheMessageExactly)
{
    struct Case {
        const char *what;
        uint32_t announced;
        uint32_t carried;
        const char *largest;
        uint16_t expected;
    };
    const Case cases[] = {
        {"exact", 10, 10, nullptr, 0},
        {"one byte more", 10, 11, nullptr, LBSRCOD_NO_REPLY},
        {"one byte less", 10, 9, nullptr, LBSRCOD_NO_REPLY},
        {"over the largest part", 10, 10, "9", LBSRCOD_PART_TOO_LARGE},
        {"announcing four gigabytes", 0xFFFFFFF0u, 10, nullptr, LBSRCOD_PART_TOO_LARGE},
    };
    HISO h = Partner(true);
    for (const Case &c : cases) {
        if (c.largest)
            setenv("KQZLBSMAXPART", c.largest, 1);
        LBS_MIGRATE_WIRE g;
        std::memset(&g, 0, sizeof g);
        g.hdr = {N32(h, LBS_MIGRATE_FIXED), N16(h, 1), N16(h, LBS_ORDER_MIGRATE), 0};
        g.ulSize = N32(h, c.announced);
        Bytes body(sizeof g + c.carried, 'x');
        std::memcpy(body.data(), &g, sizeof g);
        LBS_MIGRATE_ORDER o;
        EXPECT_EQ(LbsUnpackMigrateOrder(h, body.data(), static_cast<uint32_t>(body.size()), &o), c.expected) << c.what;
        EXPECT_EQ(o.pbPart != nullptr, c.expected == 0) << c.what;
        unsetenv("KQZLBSMAXPART");
    }
}

// A move-from reply as a source object server writes it.
Bytes MoveFromReply(HISO h, uint32_t result, uint32_t announced, uint32_t carried, uint16_t code = 1265)
{
    Bytes m(sizeof(ISOMSGHDR) + sizeof(LBS_MOVEFROM_REPLY_WIRE) + carried, 'p');
    LBS_MOVEFROM_REPLY_WIRE w{};
    w.hdr = {N32(h, static_cast<uint32_t>(m.size() - sizeof(ISOMSGHDR))), N16(h, 1), N16(h, code), 0};
    w.ulResult = N32(h, result);
    w.ulReceived = N32(h, 11);
    w.ulSent = N32(h, 22);
    w.ulSize = N32(h, announced);
    std::memcpy(m.data() + sizeof(ISOMSGHDR), &w, sizeof w);
    return m;
}

TEST(DecodeShort, AMoveFromReplyIsTakenAtItsOwnLengthOnly)
{
    struct Case {
        const char *what;
        Bytes msg;
        uint16_t expected;
        uint32_t size;
    };
    HISO h = Partner(true);
    const Case cases[] = {
        {"a part of its announced size", MoveFromReply(h, 0, 5, 5), 0, 5},
        {"a refusal carries no part", MoveFromReply(h, 9927, 0, 0), 9927, 0},
        {"one byte more than announced", MoveFromReply(h, 0, 5, 6), LBSRCOD_NO_SESSION, 0},
        {"one byte less than announced", MoveFromReply(h, 0, 5, 4), LBSRCOD_NO_SESSION, 0},
        {"another reply code", MoveFromReply(h, 0, 5, 5, 1254), LBSRCOD_NO_SESSION, 0},
        {"shorter than the fixed part", Bytes(43, 0), LBSRCOD_NO_SESSION, 0},
    };
    for (const Case &c : cases) {
        uint32_t values[3] = {};
        const uint8_t *part = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(LbsDecodeMoveFromReply(h, c.msg.data(), static_cast<uint32_t>(c.msg.size()), values, &part, &size),
                  c.expected)
            << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        EXPECT_EQ(part != nullptr, c.expected == 0) << c.what;
        if (c.expected == 0) {
            EXPECT_EQ(values[1], 11u);
            EXPECT_EQ(values[2], 22u);
        }
    }
}

// A library server's answer: its length, its code, its result at 92.
TEST(DecodeShort, ALibraryServerAnswerMustHaveItsLengthAndCode)
{
    HISO h = Partner(false);
    auto answer = [&](uint32_t cb, uint16_t code, int32_t result, uint16_t function) {
        Bytes m(cb, ' ');
        LS_ORDER_HEADER hdr{N32(h, cb - 10), N16(h, 1), N16(h, code), N16(h, function)};
        std::memcpy(m.data() + 10, &hdr, sizeof hdr);
        const uint32_t r = N32(h, static_cast<uint32_t>(result));
        std::memcpy(m.data() + 10 + LBS_LSREPLY_RESULT_AT, &r, 4);
        std::memcpy(m.data() + 10 + 10, "OBJSRV9", 7);
        return m;
    };
    int32_t result = 0;
    uint16_t function = 0;
    char name[27];
    Bytes good = answer(152, 2212, 0, LBS_LSLOCATION_GIVEN);
    ASSERT_EQ(LbsDecodeLSAnswer(h, good.data(), 152, 152, 2212, &result, &function, name), 0);
    EXPECT_EQ(function, LBS_LSLOCATION_GIVEN);
    EXPECT_STREQ(name, "OBJSRV9");
    Bytes failed = answer(152, 1143, 7030, 0);
    ASSERT_EQ(LbsDecodeLSAnswer(h, failed.data(), 152, 152, 1143, &result, nullptr, nullptr), 0);
    EXPECT_EQ(result, 7030);
    EXPECT_EQ(LbsDecodeLSAnswer(h, good.data(), 151, 152, 2212, &result, nullptr, nullptr), LBSRCOD_SEND_FAILED);
    EXPECT_EQ(LbsDecodeLSAnswer(h, good.data(), 152, 152, 1143, &result, nullptr, nullptr), LBSRCOD_SEND_FAILED);
}

// The daemon's answers, as the request daemon writes them for the partner.
TEST(DecodeShort, ADaemonPartAnswerMustBeItsFixedPartPlusThePartExactly)
{
    HISO h = Partner(true);
    auto message = [&](uint32_t announced, uint32_t carried) {
        kqz::dmsg::Answer a;
        a.code = kqz::dmsg::kPartAnswer;
        a.result = 0;
        a.size = announced;
        Bytes m(kqz::dmsg::kHead + kqz::dmsg::kPartAnswerFixed + carried, 'b');
        const std::string bytes(carried, 'b');
        a.bytes = reinterpret_cast<const uint8_t *>(bytes.data());
        a.size = carried;
        kqz::dmsg::EncodeAnswer(h, a, m.data() + kqz::dmsg::kHead);
        const uint32_t wire = N32(h, announced);
        std::memcpy(m.data() + kqz::dmsg::kHead + kqz::dmsg::kAnswerSize, &wire, 4);
        return m;
    };
    kqz::dmsg::Answer a;
    Bytes exact = message(100, 100);
    ASSERT_TRUE(kqz::dmsg::DecodeAnswer(h, exact.data(), static_cast<uint32_t>(exact.size()), a));
    EXPECT_EQ(a.size, 100u);
    EXPECT_EQ(exact.size(), 108u + 100u);
    Bytes longer = message(100, 101), shorter = message(100, 99);
    EXPECT_FALSE(kqz::dmsg::DecodeAnswer(h, longer.data(), static_cast<uint32_t>(longer.size()), a));
    EXPECT_FALSE(kqz::dmsg::DecodeAnswer(h, shorter.data(), static_cast<uint32_t>(shorter.size()), a));
    Bytes tiny(50, 0);
    EXPECT_FALSE(kqz::dmsg::DecodeAnswer(h, tiny.data(), static_cast<uint32_t>(tiny.size()), a));
}

// ---- the dispatch over a session ----------------------------------------------------

uint32_t gPosted = 0, gPosts = 0;
uint16_t gAnswer = 0;

class Dispatch : public FreshRoot, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_TRUE(pair.Open("ORDTEST"));
        gPosted = gPosts = 0;
        kqz::lbord::testing::SetPostSeam([](uint32_t, uint32_t mp1) {
            gPosted = mp1;
            ++gPosts;
        });
    }
    void TearDown() override
    {
        kqz::lbord::testing::SetPostSeam(nullptr);
        kqz::lbord::testing::SetProcessorSeam(nullptr);
        pair.Close();
        RunProgram("KQZOLIIK");
        FreshRoot::TearDown();
    }
    HISO h() const { return Partner(GetParam()); }
    SessionPair pair;
};

TEST_P(Dispatch, AnUnknownOrderIsAnsweredWith9912AndItsOwnCodeAndTheDispatchReturns0)
{
    struct Case {
        const char *what;
        Bytes body;
    };
    const Case cases[] = {
        {"order 1146", HeaderOnly(h(), 1146, 0x1234, 462)},
        {"a header alone", HeaderOnly(h(), 4711, 0x0102)},
        {"three bytes", Bytes{1, 2, 3}},
    };
    for (const Case &c : cases) {
        Bytes reply;
        EXPECT_EQ(pair.Run(c.body, GetParam(), &reply), 0) << c.what;
        ASSERT_EQ(reply.size(), LBS_INVALID_REPLY_MSG_SIZE) << c.what;
        EXPECT_EQ(At16(h(), reply, 6), LBS_REPLY_INVALID) << c.what;
        EXPECT_EQ(At32(h(), reply, 44), LBSRCOD_BAD_ORDER) << c.what;
        EXPECT_EQ(At32(h(), reply, 0), LBS_INVALID_REPLY_MSG_SIZE - 10) << c.what;
        if (c.body.size() >= 8) {
            // The order code's and the sender number's bytes come back as they were sent.
            EXPECT_EQ(0, std::memcmp(reply.data() + 10 + 66, c.body.data() + 6, 2)) << c.what;
            EXPECT_EQ(0, std::memcmp(reply.data() + 10 + 4, c.body.data() + 4, 2)) << c.what;
        }
    }
    EXPECT_EQ(gPosts, 0u);
}

TEST_P(Dispatch, ANullMessageIsRefusedAndNothingIsSent)
{
    ISOSESSION *daemon = nullptr;
    EXPECT_EQ(LbsProcessRequest(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, &daemon),
              LBSRCOD_NULL_ARGUMENT);
}

// The disable command follows what a processor returns: a database failure
// disables (reason 100), a lock time-out and everything else do not.
TEST_P(Dispatch, OnlyADatabaseFailureOfAnOrdersProcessorDisablesTheServer)
{
    struct Case {
        uint16_t code;
        uint16_t result;
        uint32_t posts;
    };
    const Case cases[] = {
        {LBS_ORDER_STORE, LBSRCOD_SQL_ERROR, 1},
        {LBS_ORDER_DISCARD, LBSRCOD_SQL_ERROR, 1},
        {LBS_ORDER_MIGRATE, LBSRCOD_SQL_ERROR, 1},
        {LBS_ORDER_STORE, LBSRCOD_LOCK_TIMEOUT, 0},
        {LBS_ORDER_STORE, 0, 0},
        {LBS_ORDER_SMSUPDATE, LBSRCOD_STAGE_FAILED, 0},
        {LBS_ORDER_RETRIEVE, LBSRCOD_NO_REPLY, 0},
    };
    for (const Case &c : cases) {
        gAnswer = c.result;
        gPosted = gPosts = 0;
        kqz::lbord::testing::SetProcessorSeam([](uint16_t) -> kqz::lbord::testing::OrderProcessor {
            return [](const LBS_ORDER_CONTEXT *ctx, const void *body, uint32_t) -> uint16_t {
                (void)LbsSendInvalidOrderReply(ctx->hSession, body);
                return gAnswer;
            };
        });
        NormalFields f;
        f.code = c.code;
        Bytes reply;
        EXPECT_EQ(pair.Run(NormalOrder(h(), f), GetParam(), &reply, 77), c.result) << c.code << " " << c.result;
        EXPECT_EQ(gPosts, c.posts) << c.code << " " << c.result;
        if (c.posts) {
            EXPECT_EQ(gPosted, LBS_CMD_DISABLE | LBS_DISABLE_DATABASE_ERROR << 16);
        }
    }
}

// The replies' fields at their offsets, through an order the dispatch runs.
TEST_P(Dispatch, TheStoreReplyCarriesTheDaemonsResultAndTheServersResultApart)
{
    kqz::lbord::testing::SetProcessorSeam([](uint16_t) -> kqz::lbord::testing::OrderProcessor {
        return [](const LBS_ORDER_CONTEXT *ctx, const void *body, uint32_t cb) -> uint16_t {
            LBS_NORMAL_ORDER o;
            if (LbsUnpackNormalLSOrder(ctx->hSession, body, cb, &o) != 0)
                return 1;
            o.ulDaemonResult = 4711;
            o.ulDaemonRequested = 101;
            o.ulDaemonTime1 = 102;
            o.ulDaemonTime2 = 103;
            o.ulDaemonAnswered = 104;
            return LbsSendStoreLSReply(ctx->hSession, body, &o, 9926);
        };
    });
    NormalFields f;
    f.sender = 0x0A0B;
    Bytes reply;
    ASSERT_EQ(pair.Run(NormalOrder(h(), f), GetParam(), &reply), 0);
    ASSERT_EQ(reply.size(), LBS_STORE_REPLY_MSG_SIZE);
    EXPECT_EQ(At32(h(), reply, 0), 116u);
    EXPECT_EQ(At16(h(), reply, 4), 0x0A0B);
    EXPECT_EQ(At16(h(), reply, 6), 1632);
    EXPECT_EQ(At32(h(), reply, 44), 123456u);
    EXPECT_EQ(At32(h(), reply, 52), 4711u);
    EXPECT_EQ(At32(h(), reply, 56), 9926u);
    EXPECT_EQ(At32(h(), reply, 94), 101u);
    EXPECT_EQ(At32(h(), reply, 98), 102u);
    EXPECT_EQ(At32(h(), reply, 102), 103u);
    EXPECT_EQ(At32(h(), reply, 106), 104u);
}

TEST_P(Dispatch, TheOtherRepliesPutTheirResultWhereTheirPartnersReadIt)
{
    struct Case {
        uint16_t order;
        uint32_t size;
        std::size_t resultAt;
    };
    const Case cases[] = {
        {LBS_ORDER_RETRIEVE, LBS_STORE_REPLY_MSG_SIZE, 56},  {LBS_ORDER_DISCARD, LBS_STORE_REPLY_MSG_SIZE, 56},
        {LBS_ORDER_REPLACE, LBS_STORE_REPLY_MSG_SIZE, 56},   {LBS_ORDER_MOVETO, LBS_STORE_REPLY_MSG_SIZE, 68},
        {LBS_ORDER_SMSQUERY, LBS_SMS_REPLY_MSG_SIZE, 48},    {LBS_ORDER_SMSUPDATE, LBS_SMS_REPLY_MSG_SIZE, 48},
        {LBS_ORDER_MIGRATE, LBS_MIGRATE_REPLY_MSG_SIZE, 58},
    };
    kqz::lbord::testing::SetProcessorSeam([](uint16_t) -> kqz::lbord::testing::OrderProcessor {
        return [](const LBS_ORDER_CONTEXT *ctx, const void *body, uint32_t cb) -> uint16_t {
            HISO s = ctx->hSession;
            LBS_NORMAL_ORDER n{};
            LBS_MOVETO_ORDER m{};
            LBS_OBJSMS_ORDER q{};
            LBS_MIGRATE_ORDER g{};
            std::strcpy(q.szObjectName, "OBJ.Q");
            switch (LbsOrderCode(s, body, cb)) {
            case LBS_ORDER_RETRIEVE: return LbsSendRetrieveLSReply(s, body, &n, 9927);
            case LBS_ORDER_DISCARD: return LbsSendDiscardLSReply(s, body, &n, 9937);
            case LBS_ORDER_REPLACE: return LbsSendReplaceLSReply(s, body, 0, 9938);
            case LBS_ORDER_MOVETO:
                m.aulMoveFrom[0] = 5;
                m.aulMoveFrom[1] = 6;
                m.aulMoveFrom[2] = 7;
                return LbsSendMoveToLSReply(s, body, &m, 9932);
            case LBS_ORDER_SMSQUERY: q.usCode = LBS_ORDER_SMSQUERY; return LbsSendObjSMSLSReply(s, body, &q, 9936);
            case LBS_ORDER_SMSUPDATE: q.usCode = LBS_ORDER_SMSUPDATE; return LbsSendObjSMSLSReply(s, body, &q, 9936);
            default: return LbsSendMigrateOSReply(s, body, &g, 9939);
            }
        };
    });
    const std::map<uint16_t, uint32_t> results = {
        {LBS_ORDER_RETRIEVE, 9927}, {LBS_ORDER_DISCARD, 9937},   {LBS_ORDER_REPLACE, 9938}, {LBS_ORDER_MOVETO, 9932},
        {LBS_ORDER_SMSQUERY, 9936}, {LBS_ORDER_SMSUPDATE, 9936}, {LBS_ORDER_MIGRATE, 9939}};
    for (const Case &c : cases) {
        Bytes reply;
        ASSERT_EQ(pair.Run(HeaderOnly(h(), c.order, 9, 600), GetParam(), &reply), 0) << c.order;
        ASSERT_EQ(reply.size(), c.size) << c.order;
        EXPECT_EQ(At16(h(), reply, 6), LbsReplyCode(c.order)) << c.order;
        EXPECT_EQ(At16(h(), reply, 4), 9) << c.order;
        EXPECT_EQ(At32(h(), reply, 0), c.size - 10) << c.order;
        EXPECT_EQ(At32(h(), reply, c.resultAt), results.at(c.order)) << c.order;
        if (c.order == LBS_ORDER_MOVETO) {
            // The move-from reply's result and its two stopwatch values.
            EXPECT_EQ(At32(h(), reply, 56), 5u);
            EXPECT_EQ(At32(h(), reply, 60), 6u);
            EXPECT_EQ(At32(h(), reply, 64), 7u);
        }
        if (c.size == LBS_SMS_REPLY_MSG_SIZE) {
            EXPECT_EQ(AtText(reply, 66, 44), "OBJ.Q");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Dispatch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Swapped" : "Same"; });

} // namespace
