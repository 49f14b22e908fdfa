// The order layer without a database: the decoders of every layout from
// partners of both byte orders and against messages too short or too long,
// the replies' fields at their offsets, and the dispatch's answers to orders
// it does not know and its disable rule.
#include "ordtest.h"

#include "kqzcmn.h"
#include "kqzlbdb.h"
#include "kqzlbdmsg.h"
#include "kqzlbfile.h"
#include "kqzlbproc.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

using namespace ordtest;

namespace {

// The parameter says whether the partner's numbers are byte-swapped against this machine. The
// tests build their bodies through h() and decode them through it too, so the expected values are
// the same for both parameters.
class Decode : public ::testing::TestWithParam<bool> {
protected:
    HISO h() const { return Partner(GetParam()); }
};

TEST_P(Decode, ANormalOrderGivesTheSameRecordFromEitherByteOrder)
{
    // Fields not set here keep the defaults of NormalFields, which is where the object name, the
    // size 123456, the patron and the other expected texts below come from. Changing a default
    // there changes what this test and the store reply test expect.
    NormalFields f;
    f.code = kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve);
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
    EXPECT_EQ(o.usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve));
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
    // The numbers are put into the partner's form one by one with N32 and N16;
    // LsEncodeLbsPairOrder then only lays the record out as bytes. Source and target get different
    // values, such as 77 and 88 for the sizes, so that swapped fields cannot go unnoticed.
    p.hdr = {N32(h(), sizeof p), N16(h(), 3), N16(h(), kqz::ls::Wire(kqz::ls::ObjServCode::kMove)), 0};
    Text(p.achTimestamp, "2026-12-18-08.00.00.000000", sizeof p.achTimestamp);
    Text(p.achPatron, "KQZADMIN", sizeof p.achPatron);
    Text(p.achWorkstation, "WS1", sizeof p.achWorkstation);
    p.chMode = '2';
    Text(p.achSrcObjectName, "SRC.OBJ", sizeof p.achSrcObjectName);
    p.lSrcLength = static_cast<int32_t>(N32(h(), 77));
    Text(p.achSrcCollection, "SRCCOLL", sizeof p.achSrcCollection);
    p.lSrcNumber = static_cast<int32_t>(N32(h(), 5));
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
    // The same body, still carrying the move's code, is given to the replace decoder and accepted.
    // The decoders go by layout and leave the choice by order code to the dispatch, so a caller
    // must pick the right one itself.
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
    // The record is filled with blanks, not zeros, so the text fields that are not set read as
    // empty, blank-padded texts. The second class field carries the storage class and the first
    // one the management class, which is easy to get the wrong way round.
    std::memset(&s, ' ', sizeof s);
    s.hdr = {N32(h(), sizeof s), N16(h(), 4), N16(h(), kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage)), 0};
    s.chOption = '1';
    Text(s.achObjectName, "OBJ.SMS", sizeof s.achObjectName);
    Text(s.achCollection, "NEWCOLL", sizeof s.achCollection);
    Text(s.achSecondClass, "STC3", sizeof s.achSecondClass);
    Text(s.achFirstClass, "MGC3", sizeof s.achFirstClass);
    // All bits set is the same in either byte order, so this value checks the sign rather than the
    // swap: the decoder hands the retention on as an unsigned number and a cast back gives -1.
    s.lValue = static_cast<int32_t>(N32(h(), 0xFFFFFFFFu));
    Bytes sms(sizeof s);
    LsEncodeLbsSmsOrder(&s, sms.data());
    LBS_OBJSMS_ORDER so;
    ASSERT_EQ(LbsUnpackObjSMSOrder(h(), sms.data(), static_cast<uint32_t>(sms.size()), &so), 0);
    EXPECT_EQ(so.usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage));
    EXPECT_EQ(so.chOption, '1');
    EXPECT_STREQ(so.szObjectName, "OBJ.SMS");
    EXPECT_STREQ(so.szCollection, "NEWCOLL");
    EXPECT_STREQ(so.szStorageClass, "STC3");
    EXPECT_STREQ(so.szMgmtClass, "MGC3");
    EXPECT_EQ(static_cast<int32_t>(so.ulRetention), -1);

    LBS_MOVEFROM_WIRE w;
    std::memset(&w, 0, sizeof w);
    // The length in a move-from order is LBS_MOVEFROM_MSG_SIZE, the size of the whole message with
    // its isolator head, whereas the normal order's length counts the body alone. The decoder
    // passes the announced length on unchanged.
    w.hdr = {N32(h(), LBS_MOVEFROM_MSG_SIZE), N16(h(), 6), N16(h(), kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom)), 0};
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
    g.hdr = {N32(h(), LBS_MIGRATE_FIXED), N16(h(), 1), N16(h(), kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate)), 0};
    g.chOne = '1';
    Text(g.achObjectName, "MIG.OBJ", sizeof g.achObjectName);
    g.ulSize = N32(h(), 3);
    Text(g.achCollection, "REMCOLL", sizeof g.achCollection);
    Text(g.achStorageClass, "STC4", sizeof g.achStorageClass);
    Text(g.achMgmtClass, "MGC4", sizeof g.achMgmtClass);
    g.ulRetention = N32(h(), 365);
    // The part's bytes follow the fixed record directly and the header's length does not count
    // them. What announces them is ulSize, 3 here, and the decoder must find exactly that many
    // bytes behind the record.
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

// The generator's parameter only becomes a readable suffix, so a failing run names the byte order
// at fault.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Decode, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Swapped" : "Same"; });

// A partner of another code page and byte order (EBCDIC 37; this process runs
// in UTF-8). The library server converts its orders by the wire's field
// tables, the one-character flags as texts too; the decoders read them back by
// the same tables, so a flag means what it meant to the sender and the
// stopwatch the answer echoes keeps the bytes it came in.
// The process's code page is read once, before any test runs.
const bool kUtf8 = setenv("LC_ALL", "C.UTF-8", 1) == 0;

TEST(DecodeCodePage, AnOrderConvertedByItsFieldTableReadsBackItsTextsFlagsAndNumbers)
{
    ASSERT_TRUE(kUtf8);
    // The handle both swaps numbers and converts texts to code page 37, so one order tests the two
    // conversions together. It is built here directly because Partner only chooses between the two
    // byte orders.
    ISOHANDLE ebcdic{0, ISO_CONV_SWAP, 37};
    const HISO h = &ebcdic;
    constexpr uint32_t kHeader = kqz::oswire::kHeader;
    // The record's fields into the partner's form, as the library server sends them.
    auto toPartner = [&](auto &record, kqz::oswire::Fields f, uint16_t code) {
        // The header's numbers are converted by hand, as the field table applies only to what
        // follows the first kHeader bytes. The fields behind it must be given in this process's
        // own form, since converting them beforehand would swap them twice. The packing reads and
        // writes the same buffer.
        record.hdr = {N32(h, sizeof record), N16(h, 7), N16(h, code), 0};
        Bytes body(sizeof record);
        std::memcpy(body.data(), &record, sizeof record);
        EXPECT_EQ(IsoPackNetFields(h, f.count, f.desc, body.data() + kHeader, body.data() + kHeader, nullptr), 0u);
        return body;
    };
    // Each accented letter takes two bytes in UTF-8 and one in code page 37, so the texts change
    // their length on the way out and back. A decoder that converted byte by byte, or cut at the
    // sender's length, would lose the last character.
    const std::string patron = "PATR\xC3\x89N";   // an E acute
    const std::string collection = "C\xC3\xA9LL"; // an e acute

    LBS_ORDER n;
    std::memset(&n, ' ', sizeof n);
    Text(n.achPatron, patron, sizeof n.achPatron);
    Text(n.achObjectName, "00001.DOC.PART.1", sizeof n.achObjectName);
    Text(n.achCollection, collection, sizeof n.achCollection);
    n.chMode1 = '7';
    n.chMode2 = '1';
    n.chNetType = 'L';
    n.lObjectLength = 123456;
    n.lRetention = 30;
    const Bytes normal =
        toPartner(n, kqz::oswire::Of(kqz::oswire::kOsOrder), kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve));
    ASSERT_GE(normal.size(), sizeof(LBS_ORDER));
    LBS_ORDER sent;
    LsDecodeLbsOrder(normal.data(), &sent);
    // In EBCDIC the digit 7 is 0xF7, in ASCII 0x37. The check proves that the sent body really was
    // converted; without it, a table that skipped the flags on both sides would pass the
    // comparison of chMode below.
    EXPECT_EQ(static_cast<uint8_t>(sent.chMode1), 0xF7) << "the mode travels in the partner's page";
    LBS_NORMAL_ORDER o;
    ASSERT_EQ(LbsUnpackNormalLSOrder(h, normal.data(), static_cast<uint32_t>(normal.size()), &o), 0);
    EXPECT_EQ(o.usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve));
    EXPECT_EQ(o.usSender, 7);
    EXPECT_EQ(o.szPatron, patron);
    EXPECT_EQ(o.szCollection, collection);
    EXPECT_STREQ(o.szObjectName, "00001.DOC.PART.1");
    EXPECT_EQ(o.chMode, '7');
    EXPECT_EQ(o.chDelivery, '1');
    EXPECT_EQ(o.chNetType, 'L');
    EXPECT_EQ(o.ulSize, 123456u);
    EXPECT_EQ(o.ulRetention, 30u);

    LBS_SMS_ORDER q;
    std::memset(&q, ' ', sizeof q);
    q.chOption = '2';
    Text(q.achObjectName, "OBJ.SMS", sizeof q.achObjectName);
    Text(q.achCollection, collection, sizeof q.achCollection);
    // The value stays in native form here, unlike in the decoding tests above that use N32,
    // because toPartner converts it by the table.
    q.lValue = 365;
    const Bytes sms =
        toPartner(q, kqz::oswire::Of(kqz::oswire::kOsQuery), kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage));
    LBS_OBJSMS_ORDER so;
    ASSERT_EQ(LbsUnpackObjSMSOrder(h, sms.data(), static_cast<uint32_t>(sms.size()), &so), 0);
    EXPECT_EQ(so.chOption, '2');
    EXPECT_EQ(so.szCollection, collection);
    EXPECT_EQ(so.ulRetention, 365u);

    LBS_ENDTRANS_ORDER e{};
    // Four different bytes make any swap visible. The decoded field is compared with the bytes as
    // they were sent, not with 0x01020304, because it must hold the partner's own form for the
    // answer.
    e.lStopwatch = 0x01020304;
    e.chCommit = '1';
    const Bytes end =
        toPartner(e, kqz::oswire::Of(kqz::oswire::kOsEndTrans), kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
    LBS_ENDTRANS et;
    ASSERT_EQ(LbsUnpackEndTransOrder(h, end.data(), static_cast<uint32_t>(end.size()), &et), 0);
    EXPECT_EQ(et.chCommit, '1');
    ASSERT_GE(end.size(), sizeof(LBS_ENDTRANS_ORDER));
    LBS_ENDTRANS_ORDER endSent;
    LsDecodeLbsEndTransOrder(end.data(), &endSent);
    const int32_t stopwatchSent = endSent.lStopwatch;
    EXPECT_EQ(std::memcmp(&et.ulStopwatchWire, &stopwatchSent, 4), 0);
}

// Each decoder against a body one byte shorter than its layout, in a buffer of
// exactly that size: refused, and (under the address sanitizer) never read past.
TEST(DecodeShort, EveryLayoutRefusesABodyOneByteShort)
{
    // Each row names the layout, its full size, the refusal expected and the decoder to call. The
    // decoder is a plain function pointer, so the lambdas may not capture anything.
    struct Case {
        const char *what;
        uint32_t size;
        uint16_t expected;
        uint16_t (*decode)(const Bytes &);
    };
    HISO h = Partner(false);
    // A lambda without captures can still use a variable of static storage, which is why the
    // handle is copied into one: capturing h would keep the lambdas from converting to the
    // function pointer in Case.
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
        // Filling with the character '1' gives every text field acceptable content, the object
        // name included, so the whole body can be refused for its length only.
        Bytes whole(c.size, '1');
        // A whole body says how long it is, as its sender writes it.
        const uint32_t length = N32(sh, c.size);
        std::memcpy(whole.data(), &length, sizeof length);
        // A whole migration record is left out: its size field also reads as four '1' characters,
        // 0x31313131 or 825307441 bytes, and no part follows, so it could not be accepted.
        if (c.expected != LBSRCOD_NO_REPLY) {
            EXPECT_EQ(c.decode(whole), 0) << c.what;
        }
        Bytes shorter(c.size - 1, '1');
        // The migration's refusal is LBSRCOD_NO_REPLY while the other layouts give
        // LBSRCOD_BAD_ORDER, so a caller cannot treat all short bodies alike.
        EXPECT_EQ(c.decode(shorter), c.expected) << c.what;
    }
}

TEST(DecodeShort, ACollectionOfBlanksUnpacksToAnEmptyName)
{
    NormalFields f;
    // All 44 characters of the field are blank. The decoder must strip them down to the empty
    // name, so that later code can tell "no collection given" by the first character.
    f.collection = std::string(44, ' ');
    const Bytes body = NormalOrder(Partner(false), f);
    LBS_NORMAL_ORDER o;
    ASSERT_EQ(LbsUnpackNormalLSOrder(Partner(false), body.data(), static_cast<uint32_t>(body.size()), &o), 0);
    EXPECT_STREQ(o.szCollection, "");
}

// An object name that cannot stand as a file of its own is refused by every
// decoder that takes one: the order's fault, never the catalogue's.
TEST(DecodeNames, EveryLayoutRefusesANameThatCannotBeAFile)
{
    HISO h = Partner(false);
    using Decoder = std::function<uint16_t(const std::string &)>;
    // Every entry builds a body in which only the object name varies. The replace is tried through
    // its source and the move-to through its target, so between them both name fields of the pair
    // layout are used.
    const std::pair<const char *, Decoder> layouts[] = {
        {"normal",
         [&](const std::string &name) {
             NormalFields f;
             f.object = name;
             const Bytes b = NormalOrder(h, f);
             LBS_NORMAL_ORDER o;
             return LbsUnpackNormalLSOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"replace source",
         [&](const std::string &name) {
             LBS_PAIR_ORDER p;
             // The header stays zero, as its length and code play no part here: the good name is
             // accepted with the same header, which leaves the name as the only cause of a
             // refusal.
             std::memset(&p, 0, sizeof p);
             Text(p.achSrcObjectName, name, sizeof p.achSrcObjectName);
             Text(p.achTgtObjectName, "TGT.OBJ", sizeof p.achTgtObjectName);
             Bytes b(sizeof p);
             LsEncodeLbsPairOrder(&p, b.data());
             LBS_REPLACE_ORDER o;
             return LbsUnpackReplaceOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"move-to target",
         [&](const std::string &name) {
             LBS_PAIR_ORDER p;
             std::memset(&p, 0, sizeof p);
             Text(p.achSrcObjectName, "SRC.OBJ", sizeof p.achSrcObjectName);
             Text(p.achTgtObjectName, name, sizeof p.achTgtObjectName);
             Bytes b(sizeof p);
             LsEncodeLbsPairOrder(&p, b.data());
             LBS_MOVETO_ORDER o;
             return LbsUnpackMoveToOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"move-from",
         [&](const std::string &name) {
             LBS_MOVEFROM_WIRE w;
             std::memset(&w, 0, sizeof w);
             Text(w.achObjectName, name, sizeof w.achObjectName);
             Bytes b(sizeof w);
             std::memcpy(b.data(), &w, sizeof w);
             LBS_MOVEFROM_ORDER o;
             return LbsUnpackMoveFromOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"storage management",
         [&](const std::string &name) {
             LBS_SMS_ORDER w;
             std::memset(&w, ' ', sizeof w);
             Text(w.achObjectName, name, sizeof w.achObjectName);
             Bytes b(sizeof w);
             LsEncodeLbsSmsOrder(&w, b.data());
             LBS_OBJSMS_ORDER o;
             return LbsUnpackObjSMSOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
        {"migration",
         [&](const std::string &name) {
             LBS_MIGRATE_WIRE g;
             // The size stays 0 and nothing follows the record, so the accepted name also shows
             // that a migration with an empty part passes the length check.
             std::memset(&g, 0, sizeof g);
             Text(g.achObjectName, name, sizeof g.achObjectName);
             Bytes b(sizeof g);
             std::memcpy(b.data(), &g, sizeof g);
             LBS_MIGRATE_ORDER o;
             return LbsUnpackMigrateOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
         }},
    };
    for (const auto &[what, decode] : layouts) {
        // The good name comes first, because a layout that refused everything would otherwise
        // pass. It contains dots, so a single dot inside a name is allowed.
        EXPECT_EQ(decode("A.GOOD.NAME"), 0) << what;
        // The list covers the empty name, the two directory names, separators of both kinds, a
        // drive letter and a control character. "X..Y" is refused although it could not climb out
        // of a directory: two dots in a row are enough.
        for (const char *bad : {"", "..", ".", "../x", "/tmp/x", "C:\\x", "A\\B", "A/B", "X..Y", "TAB\tNAME"})
            EXPECT_EQ(decode(bad), LBS_RC_BAD_NAME) << what << " \"" << bad << "\"";
    }
}

TEST(ReplyCodes, EveryOrderFollowsTheDigitRule)
{
    // The reply's code is the order's with its last two digits exchanged, as 1623 becomes 1632. In
    // all these codes the last digit is one above or below its neighbour in the rising direction,
    // so the exchange always adds 9.
    const std::map<uint16_t, uint16_t> rule = {{1623, 1632}, {1545, 1554}, {1123, 1132}, {1445, 1454}, {1245, 1254},
                                               {1256, 1265}, {1845, 1854}, {1856, 1865}, {2312, 2321}, {1145, 1154}};
    for (const auto &[order, reply] : rule)
        EXPECT_EQ(LbsReplyCode(order), reply) << order;
}

// A busy catalogue is worth another try; any other database failure disables the server.
TEST(ReplyCodes, ALockTimeOutIsNoDatabaseFailure)
{
    EXPECT_EQ(LbsOrderResultOfSql(0), 0);
    EXPECT_EQ(LbsOrderResultOfSql(LBS_SQL_TIMEOUT), LBSRCOD_LOCK_TIMEOUT);
    // Even a row that is not found maps to the failure that disables the server. A caller for whom
    // a missing row is a normal answer must therefore recognise it before it uses this mapping.
    for (const int sql : {LBS_SQL_NOT_FOUND, LBS_SQL_DUPLICATE_KEY, LBS_SQL_NOT_POSITIONED, -1})
        EXPECT_EQ(LbsOrderResultOfSql(static_cast<int16_t>(sql)), LBSRCOD_SQL_ERROR) << sql;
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
    // Announced and carried sizes are set apart from each other, so a part one byte too long or
    // too short can be built. The last row announces 0xFFFFFFF0 bytes: added to the 199 fixed
    // bytes in 32 bits, that would wrap to 183, so the size has to be judged before it is added to
    // anything.
    const Case cases[] = {
        {"exact", 10, 10, nullptr, 0},
        {"one byte more", 10, 11, nullptr, LBSRCOD_NO_REPLY},
        {"one byte less", 10, 9, nullptr, LBSRCOD_NO_REPLY},
        {"over the largest part", 10, 10, "9", LBSRCOD_PART_TOO_LARGE},
        {"announcing four gigabytes", 0xFFFFFFF0u, 10, nullptr, LBSRCOD_PART_TOO_LARGE},
    };
    HISO h = Partner(true);
    for (const Case &c : cases) {
        // The limit applies to this one row and is removed at the end of the pass. As the decoder
        // has already run without it, the row works only if the variable is read on each call and
        // not kept from the first.
        if (c.largest)
            setenv("KQZLBSMAXPART", c.largest, 1);
        LBS_MIGRATE_WIRE g;
        std::memset(&g, 0, sizeof g);
        g.hdr = {N32(h, LBS_MIGRATE_FIXED), N16(h, 1), N16(h, kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate)), 0};
        g.ulSize = N32(h, c.announced);
        // The name is not blank-padded here; the zeros behind it must end it just as well, or the
        // exact row would be refused for its name.
        std::memcpy(g.achObjectName, "MIGRATED", 8);
        Bytes body(sizeof g + c.carried, 'x');
        std::memcpy(body.data(), &g, sizeof g);
        LBS_MIGRATE_ORDER o;
        EXPECT_EQ(LbsUnpackMigrateOrder(h, body.data(), static_cast<uint32_t>(body.size()), &o), c.expected) << c.what;
        // The record is not initialised before the call, so the decoder itself has to set the
        // part's pointer to null when it refuses. A caller may then test the pointer without
        // looking at the result first.
        EXPECT_EQ(o.pbPart != nullptr, c.expected == 0) << c.what;
        unsetenv("KQZLBSMAXPART");
    }
}

// A move-from reply as a source object server writes it.
Bytes MoveFromReply(HISO h, uint32_t result, uint32_t announced, uint32_t carried, uint16_t code = 1265)
{
    // The whole message is filled with 'p' first and the fixed record is copied over its start,
    // which leaves the part as a run of 'p' characters. The fetch test further down recognises the
    // part by them.
    Bytes m(sizeof(ISOMSGHDR) + sizeof(LBS_MOVEFROM_REPLY_WIRE) + carried, 'p');
    LBS_MOVEFROM_REPLY_WIRE w{};
    // The header always tells the true length of the message, even where the announced part size
    // is wrong, so the rows with 6 or 4 bytes for 5 announced can be caught only by comparing
    // ulSize with what is there.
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
    // The refusal row returns the source server's own 9927, not a general failure, because the
    // reply is well formed. The last row is 43 bytes: the isolator head of 10 and the fixed part
    // of 34 need 44.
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
        // Part and size are set only for a good reply. In every other case they stay null and 0,
        // so nothing of a rejected message can be taken for content.
        EXPECT_EQ(part != nullptr, c.expected == 0) << c.what;
        if (c.expected == 0) {
            // The two middle values of the reply, 11 received and 22 sent, must land in places 1
            // and 2 of the array; place 0 belongs to the result.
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
        // The message begins with 10 bytes of isolator head, so the order header is written at 10
        // and all other positions are counted from there. The length in the header leaves that
        // head out: 142 for a message of 152 bytes.
        LS_ORDER_HEADER hdr{N32(h, cb - 10), N16(h, 1), N16(h, code), N16(h, function)};
        std::memcpy(m.data() + 10, &hdr, sizeof hdr);
        const uint32_t r = N32(h, static_cast<uint32_t>(result));
        std::memcpy(m.data() + 10 + LBS_LSREPLY_RESULT_AT, &r, 4);
        // The name lies directly behind the 10-byte order header. The message was filled with
        // blanks, so the name is padded as a sender would pad it and must come back without the
        // blanks.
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
    // The decode returns 0 although the library server reports 7030: a well-formed refusal is a
    // successful decode, and the caller must look at the result as well. Function and name may be
    // null when the caller does not want them.
    ASSERT_EQ(LbsDecodeLSAnswer(h, failed.data(), 152, 152, 1143, &result, nullptr, nullptr), 0);
    EXPECT_EQ(result, 7030);
    // A good message is refused here for one of two reasons: its length differs from the expected
    // one by a byte, or its code is not the one asked for. Either way the answer is treated as if
    // none had come.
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
        // The answer is encoded with the number of bytes the string really holds, and only then is
        // the announced size written over the field. Encoding with the announced size would tell
        // the encoder of bytes that do not exist when fewer are carried.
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
    // The fixed size, 108 bytes before the part, is spelled out so that a change to the daemon's
    // constants does not pass unnoticed just because both sides use them.
    EXPECT_EQ(exact.size(), 108u + 100u);
    Bytes longer = message(100, 101), shorter = message(100, 99);
    EXPECT_FALSE(kqz::dmsg::DecodeAnswer(h, longer.data(), static_cast<uint32_t>(longer.size()), a));
    EXPECT_FALSE(kqz::dmsg::DecodeAnswer(h, shorter.data(), static_cast<uint32_t>(shorter.size()), a));
    // Fifty bytes do not reach the end of the fixed part, so the decoder must refuse before it
    // reads the size field or anything behind it.
    Bytes tiny(50, 0);
    EXPECT_FALSE(kqz::dmsg::DecodeAnswer(h, tiny.data(), static_cast<uint32_t>(tiny.size()), a));
}

// ---- the dispatch over a session ----------------------------------------------------

uint32_t gPosted = 0, gPosts = 0;
// The processors and the post function put in by the tests are lambdas without captures, so what
// they return or record has to go through globals like these.
uint16_t gAnswer = 0;

class Dispatch : public FreshRoot, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_TRUE(pair.Open("ORDTEST"));
        // The counters are cleared and the post function replaced before each test, so a posted
        // command is only recorded: gPosted keeps the last one and gPosts how many there were.
        gPosted = gPosts = 0;
        kqz::lbord::testing::SetPostSeam([](uint32_t, uint32_t mp1) {
            gPosted = mp1;
            ++gPosts;
        });
    }
    void TearDown() override
    {
        // The seams go first, because they would otherwise stay in force for the tests that
        // follow. GoogleTest calls this even after a fatal failure in SetUp, so it also runs when
        // the session pair did not open.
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
    // 1146 is a full-length body whose code lies right beside a known one, the second row has
    // nothing but a header, and the third is too short for even that. All three must get the same
    // answer.
    const Case cases[] = {
        {"order 1146", HeaderOnly(h(), 1146, 0x1234, 462)},
        {"a header alone", HeaderOnly(h(), 4711, 0x0102)},
        {"three bytes", Bytes{1, 2, 3}},
    };
    for (const Case &c : cases) {
        Bytes reply;
        // The dispatch returns 0 because the order has been dealt with once its answer is sent;
        // the 9912 travels only in the reply.
        EXPECT_EQ(pair.Run(c.body, GetParam(), &reply), 0) << c.what;
        ASSERT_EQ(reply.size(), LBS_INVALID_REPLY_MSG_SIZE) << c.what;
        const auto u = BodyAs<LBS_UNKNOWN_REPLY>(reply);
        EXPECT_EQ(FromNet16(h(), u.hdr.usCode), kqz::ls::Wire(kqz::ls::ObjServCode::kUnknownReply)) << c.what;
        EXPECT_EQ(FromNet32(h(), u.alValues1[0]), LBSRCOD_BAD_ORDER) << c.what;
        EXPECT_EQ(FromNet32(h(), u.hdr.ulLength), LBS_INVALID_REPLY_MSG_SIZE - 10) << c.what;
        // Three bytes hold no order code or sender number, so for that row there is nothing to
        // compare.
        if (c.body.size() >= sizeof(LS_ORDER_HEADER)) {
            // The order code's and the sender number's bytes come back as they were sent.
            LS_ORDER_HEADER sent;
            LsReadOrderHeader(c.body.data(), &sent);
            // The values are compared without conversion on either side. The sender recognises its
            // own order by them, so they must not be turned into this machine's form and written
            // back differently.
            EXPECT_EQ(static_cast<uint16_t>(u.sValue2), sent.usCode) << c.what;
            EXPECT_EQ(u.hdr.usOrderNum, sent.usOrderNum) << c.what;
        }
    }
    EXPECT_EQ(gPosts, 0u);
}

TEST_P(Dispatch, ANullMessageIsRefusedAndNothingIsSent)
{
    ISOSESSION *daemon = nullptr;
    // Apart from the place for the daemon session every argument is null, the control block and
    // the sessions included. The message must therefore be checked before any of the others is
    // used.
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
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), LBSRCOD_SQL_ERROR, 1},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), LBSRCOD_SQL_ERROR, 1},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate), LBSRCOD_SQL_ERROR, 1},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), LBSRCOD_LOCK_TIMEOUT, 0},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), 0, 0},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), LBSRCOD_STAGE_FAILED, 0},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), LBSRCOD_NO_REPLY, 0},
    };
    for (const Case &c : cases) {
        gAnswer = c.result;
        gPosted = gPosts = 0;
        // The seam gives the same processor for every order code, so the order's body is never
        // decoded by a real one and a normal layout can be sent even under the migration's code.
        kqz::lbord::testing::SetProcessorSeam([](uint16_t) -> kqz::lbord::testing::OrderProcessor {
            // The processor still sends a reply, which pair.Run collects, and returns gAnswer
            // separately. Only the returned value may decide about the disable command, not what
            // the reply said.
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
        // The posted value is looked at only where a post is expected; otherwise it would still be
        // the 0 set above. The command fills the low 16 bits and the reason the high 16 bits.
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
            // A decoding failure returns 1 from the processor, which makes the run's expected 0
            // fail, so a broken body shows up there and not as a row of wrong fields.
            if (LbsUnpackNormalLSOrder(ctx->hSession, body, cb, &o) != 0)
                return 1;
            // Every daemon value is different, so a field written at a neighbour's place is
            // noticed. The daemon's 4711 and the server's 9926 must arrive in separate fields, as
            // the library server has to tell whose failure it was.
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
    const auto a = BodyAs<LBS_REPLY>(reply);
    // The length 116 is the message of 126 bytes without its isolator head of 10.
    EXPECT_EQ(FromNet32(h(), a.hdr.ulLength), 116u);
    EXPECT_EQ(FromNet16(h(), a.hdr.usOrderNum), 0x0A0B);
    EXPECT_EQ(FromNet16(h(), a.hdr.usCode), 1632);
    EXPECT_EQ(FromNet32(h(), a.alValues[0]), 123456u);
    EXPECT_EQ(FromNet32(h(), a.alValues[2]), 4711u);
    EXPECT_EQ(FromNet32(h(), kqz::oswire::ServerCode(a)), 9926u);
    EXPECT_EQ(FromNet32(h(), a.alTimes[1]), 101u);
    EXPECT_EQ(FromNet32(h(), a.alTimes[2]), 102u);
    EXPECT_EQ(FromNet32(h(), a.alTimes[3]), 103u);
    EXPECT_EQ(FromNet32(h(), a.alTimes[4]), 104u);
}

TEST_P(Dispatch, TheOtherRepliesPutTheirResultWhereTheirPartnersReadIt)
{
    struct Case {
        uint16_t order;
        uint32_t size;
        // The reader only fetches the field, without converting it, so that a single FromNet32
        // below serves all layouts.
        int32_t (*result)(const Bytes &reply); // in the partner's form
    };
    const auto serverCode = [](const Bytes &m) { return kqz::oswire::ServerCode(BodyAs<LBS_REPLY>(m)); };
    // The move reply keeps its own result in another place than the rest. The place the other
    // replies use for the server's result holds the move-from's result there, so reading it with
    // serverCode would give the wrong server's answer.
    const auto moveTarget = [](const Bytes &m) { return kqz::oswire::MoveTargetCode(BodyAs<LBS_REPLY>(m)); };
    const auto smsResult = [](const Bytes &m) {
        const auto a = BodyAs<LBS_SMS_REPLY>(m);
        return LS_SMS_RESULT(&a);
    };
    const auto migrateResult = [](const Bytes &m) {
        return static_cast<int32_t>(BodyAs<LBS_MIGRATE_REPLY_WIRE>(m).ulResult);
    };
    const Case cases[] = {
        {kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), LBS_STORE_REPLY_MSG_SIZE, serverCode},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), LBS_STORE_REPLY_MSG_SIZE, serverCode},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), LBS_STORE_REPLY_MSG_SIZE, serverCode},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kMove), LBS_STORE_REPLY_MSG_SIZE, moveTarget},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kQuery), LBS_SMS_REPLY_MSG_SIZE, smsResult},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), LBS_SMS_REPLY_MSG_SIZE, smsResult},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate), LBS_MIGRATE_REPLY_MSG_SIZE, migrateResult},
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
            case kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve): return LbsSendRetrieveLSReply(s, body, &n, 9927);
            case kqz::ls::Wire(kqz::ls::ObjServCode::kDelete): return LbsSendDiscardLSReply(s, body, &n, 9937);
            case kqz::ls::Wire(kqz::ls::ObjServCode::kReplace): return LbsSendReplaceLSReply(s, body, 0, 9938);
            case kqz::ls::Wire(kqz::ls::ObjServCode::kMove):
                // The three values stand for what a move-from reply brought: its result and two
                // stopwatch values. They are passed on in the move's reply, apart from the 9932
                // the move itself ends with.
                m.aulMoveFrom[0] = 5;
                m.aulMoveFrom[1] = 6;
                m.aulMoveFrom[2] = 7;
                return LbsSendMoveToLSReply(s, body, &m, 9932);
            case kqz::ls::Wire(kqz::ls::ObjServCode::kQuery):
                // Query and update share one sending function and one record, so the processor
                // sets the code in the record to tell it which of the two it is answering.
                q.usCode = kqz::ls::Wire(kqz::ls::ObjServCode::kQuery);
                return LbsSendObjSMSLSReply(s, body, &q, 9936);
            case kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage):
                q.usCode = kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage);
                return LbsSendObjSMSLSReply(s, body, &q, 9936);
            default: return LbsSendMigrateOSReply(s, body, &g, 9939);
            }
        };
    });
    const std::map<uint16_t, uint32_t> results = {{kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), 9927},
                                                  {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), 9937},
                                                  {kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), 9938},
                                                  {kqz::ls::Wire(kqz::ls::ObjServCode::kMove), 9932},
                                                  {kqz::ls::Wire(kqz::ls::ObjServCode::kQuery), 9936},
                                                  {kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), 9936},
                                                  {kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate), 9939}};
    for (const Case &c : cases) {
        Bytes reply;
        // The body is 600 bytes, mostly without content; the processor reads only the order's code
        // and builds its records itself, so one body serves every layout. The sender number 9 must
        // come back in the reply's header.
        ASSERT_EQ(pair.Run(HeaderOnly(h(), c.order, 9, 600), GetParam(), &reply), 0) << c.order;
        ASSERT_EQ(reply.size(), c.size) << c.order;
        const auto head = BodyAs<LS_ORDER_HEADER>(reply);
        EXPECT_EQ(FromNet16(h(), head.usCode), LbsReplyCode(c.order)) << c.order;
        EXPECT_EQ(FromNet16(h(), head.usOrderNum), 9) << c.order;
        EXPECT_EQ(FromNet32(h(), head.ulLength), c.size - 10) << c.order;
        EXPECT_EQ(FromNet32(h(), c.result(reply)), results.at(c.order)) << c.order;
        if (c.order == kqz::ls::Wire(kqz::ls::ObjServCode::kMove)) {
            // The move-from reply's result and its two stopwatch values.
            const auto a = BodyAs<LBS_REPLY>(reply);
            EXPECT_EQ(FromNet32(h(), kqz::oswire::ServerCode(a)), 5u);
            EXPECT_EQ(FromNet32(h(), a.alValues[4]), 6u);
            EXPECT_EQ(FromNet32(h(), a.alValues[5]), 7u);
        }
        if (c.size == LBS_SMS_REPLY_MSG_SIZE) {
            EXPECT_EQ(TextOf(BodyAs<LBS_SMS_REPLY>(reply).achObjectName), "OBJ.Q");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Dispatch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Swapped" : "Same"; });

} // namespace

namespace {

// ---- the orders this server sends other servers ----------------------------------------

// An answer message of cb bytes for the partner: the header, then the record
// of the answer's layout as far as the message holds it (its numbers already
// in the partner's form), zeros after it.
template <class R>
Bytes AnswerOf(HISO h, uint32_t cb, uint16_t code, R record, uint16_t function = 0)
{
    constexpr uint32_t kHead = sizeof(ISOMSGHDR);
    LsWriteOrderHeader(&record.hdr, N32(h, cb - kHead), N16(h, 1), N16(h, code));
    // For the library server's answers this header field carries the function number; the other
    // answers leave it at 0.
    record.hdr.usReserved = N16(h, function);
    Bytes m(cb, 0);
    // A message longer than the record ends in zeros and a shorter one cuts the record, which lets
    // the tests ask for lengths one byte off. cb must be at least the size of the head: below it
    // the unsigned subtraction would wrap and the copy would run past the message.
    std::memcpy(m.data() + kHead, &record, std::min<size_t>(sizeof record, cb - kHead));
    return m;
}
// The answers with only a result: an object server's to a part order and to a
// remote migration, a library server's generic reply.
Bytes PartAnswer(HISO h, uint32_t cb, uint16_t code, uint32_t result)
{
    LBS_REPLY a{};
    // The result is set through the wire layer's own accessor, so that the answer follows the
    // place the reader expects without a second copy of the offset here.
    kqz::oswire::SetServerCode(a, static_cast<int32_t>(N32(h, result)));
    return AnswerOf(h, cb, code, a);
}
Bytes MigrateAnswer(HISO h, uint32_t cb, uint16_t code, uint32_t result)
{
    LBS_MIGRATE_REPLY_WIRE a{};
    a.ulResult = N32(h, result);
    return AnswerOf(h, cb, code, a);
}
// The record is returned instead of a finished message so that a test can add further fields, such
// as the name, before AnswerOf writes the header.
LS_GENERIC_REPLY LibraryReply(HISO h, uint32_t result)
{
    LS_GENERIC_REPLY g{};
    g.lReturnCode = static_cast<int32_t>(N32(h, result));
    return g;
}
Bytes LibraryAnswer(HISO h, uint32_t cb, uint16_t code, uint32_t result)
{
    return AnswerOf(h, cb, code, LibraryReply(h, result));
}

class Orders : public Dispatch {
protected:
    void SetUp() override
    {
        Dispatch::SetUp();
        // A fatal assertion in the base's SetUp returns from that function only. Without this
        // check the lines below would use a session that was never opened.
        if (HasFatalFailure())
            return;
        // This server's session to the other: a partner of the test's byte order.
        if (GetParam())
            static_cast<ISOHANDLE *>(static_cast<HISO>(pair.ClientSession()))->flConv |= ISO_CONV_SWAP;
        // The directory under DRIVES/S is what the programs see as drive S, so this file is opened
        // as S:\PART. It holds exactly 10 bytes, and the tests below ask for 10 or for 11 to get a
        // full or a short read.
        std::filesystem::create_directories(root + "/DRIVES/S");
        std::ofstream(root + "/DRIVES/S/PART", std::ios::binary) << "0123456789";
    }
    HFILE Open()
    {
        HFILE hf = 0;
        ULONG action = 0;
        // An expectation, not an assertion, is used because a function returning a value cannot
        // contain a fatal one; after a failed open the caller gets the handle as it was left.
        // Whoever calls this closes the handle.
        EXPECT_EQ(DosOpen("S:\\PART", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                          OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
                  NO_ERROR);
        return hf;
    }
};

TEST_P(Orders, TheDiscardToAnotherServerCarriesItsSenderNumberInNetworkFormAndReadsTheResultAt56)
{
    for (const uint32_t result : {0u, 9937u}) {
        Bytes order;
        const uint16_t rc =
            pair.Serve([&] { return LbsSendDiscardOSOrder(pair.ClientSession(), "OBJSRV2", "GONE.OBJ", 5000); },
                       [&](const Bytes &) { return PartAnswer(h(), LBS_STORE_REPLY_MSG_SIZE, 1132, result); }, &order);
        // Whatever the other server refuses with, the caller gets LBSRCOD_OS_FAILED: the 9937
        // itself does not come through the return value.
        EXPECT_EQ(rc, result == 0 ? 0 : LBSRCOD_OS_FAILED);
        // The captured message includes the isolator head, hence the 10 added to the layout's
        // size.
        ASSERT_EQ(order.size(), 10 + sizeof(LBS_ORDER));
        const auto o = BodyAs<LBS_ORDER>(order);
        EXPECT_EQ(FromNet32(h(), o.hdr.ulLength), 462u);
        EXPECT_EQ(FromNet16(h(), o.hdr.usOrderNum), LBS_OS_SENDER);
        EXPECT_EQ(FromNet16(h(), o.hdr.usCode), kqz::ls::Wire(kqz::ls::ObjServCode::kDelete));
        EXPECT_EQ(TextOf(o.achObjectName), "GONE.OBJ");
    }
    // An answer of another length is no answer.
    Bytes order;
    // The right code and a result of 0 do not help when the message has 125 bytes instead of 126.
    // The caller gets LBSRCOD_SEND_FAILED, distinct from a refusal by the other server.
    EXPECT_EQ(pair.Serve([&] { return LbsSendDiscardOSOrder(pair.ClientSession(), "OBJSRV2", "GONE.OBJ", 5000); },
                         [&](const Bytes &) { return PartAnswer(h(), 125, 1132, 0); }, &order),
              LBSRCOD_SEND_FAILED);
}

TEST_P(Orders, TheRemoteMigrationCarriesThePartBehindItsFixedPartAndTakesOnlyA94ByteAnswer)
{
    struct Case {
        uint32_t cb;
        uint16_t code;
        uint32_t result;
        uint16_t expected;
    };
    // The rows separate a refusal from an unusable answer: a result of 9939 in a correct answer
    // gives LBSRCOD_OS_FAILED, while one byte too many or another order's code gives
    // LBSRCOD_SEND_FAILED even though the result says 0.
    const Case cases[] = {{94, 2321, 0, 0},
                          {94, 2321, 9939, LBSRCOD_OS_FAILED},
                          {95, 2321, 0, LBSRCOD_SEND_FAILED},
                          {94, 1132, 0, LBSRCOD_SEND_FAILED}};
    for (const Case &c : cases) {
        // The file is opened afresh for each row, because sending reads it and moves its position;
        // a second send from the same handle would find the file at its end.
        HFILE hf = Open();
        Bytes order;
        const uint16_t rc = pair.Serve(
            [&] {
                return LbsSendObjectToRemoteServer(pair.ClientSession(), "OBJSRV2", hf, "MIG.OBJ", 10.0, 30, "FALLBACK",
                                                   "", "MGC1", "STC1", 5000);
            },
            [&](const Bytes &) { return MigrateAnswer(h(), c.cb, c.code, c.result); }, &order);
        DosClose(hf);
        EXPECT_EQ(rc, c.expected) << c.cb << " " << c.code << " " << c.result;
        // The total is the isolator head of 10, the fixed part of 199 and the 10 bytes of the
        // file, 219 in all. The header's length names the 199 only.
        ASSERT_EQ(order.size(), 10u + 199u + 10u);
        const auto m = BodyAs<LBS_MIGRATE_WIRE>(order);
        EXPECT_EQ(FromNet32(h(), m.hdr.ulLength), LBS_MIGRATE_FIXED);
        EXPECT_EQ(FromNet16(h(), m.hdr.usOrderNum), LBS_OS_SENDER);
        EXPECT_EQ(FromNet16(h(), m.hdr.usCode), kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate));
        EXPECT_EQ(TextOf(m.achObjectName), "MIG.OBJ");
        EXPECT_EQ(FromNet32(h(), m.ulSize), 10u);
        // The preferred collection was given as an empty text, so the order falls back on the
        // other one.
        EXPECT_EQ(TextOf(m.achCollection), "FALLBACK");
        EXPECT_EQ(FromNet32(h(), m.ulRetention), 30u);
        EXPECT_EQ(std::string(order.begin() + sizeof(ISOMSGHDR) + sizeof m, order.end()), "0123456789");
    }
    // A file shorter than the part sends nothing.
    HFILE hf = Open();
    // The call is made without pair.Serve, since nobody needs to answer: asking for 11 bytes of a
    // 10-byte file must fail on the read, before anything goes to the other server.
    EXPECT_EQ(
        LbsSendObjectToRemoteServer(pair.ClientSession(), "OBJSRV2", hf, "MIG.OBJ", 11.0, 0, "C", "", "", "", 100),
        LBSRCOD_SHORT_FILE);
    DosClose(hf);
}

// The library server compares a client's enciphered password: the order
// carries the upper-cased first 8 characters enciphered under the root's key,
// never the password as the patron row holds it.
TEST_P(Orders, TheConnectOrderCarriesThePasswordEncipheredAsALibraryClientSendsIt)
{
    ASSERT_EQ(CmnCreateKey(), 0u);
    char expected[9] = {};
    // "pw Secret" in capitals is "PW SECRET", and its first 8 characters are "PW SECRE", with the
    // blank counted. The key has to exist by then, because both this call and the order encipher
    // under it.
    ASSERT_EQ(CmnEncrypt("PW SECRE", expected), 0);
    for (const uint32_t result : {0u, 7051u}) {
        Bytes order;
        const uint16_t rc = pair.Serve(
            [&] { return LbsSendLSConnectOrder('2', pair.ClientSession(), "LIBSRV", "KQZADMIN", "pw Secret", 5000); },
            [&](const Bytes &) { return LibraryAnswer(h(), LBS_LSCONNECT_ANSWER_SIZE, 1043, result); }, &order);
        EXPECT_EQ(rc, result == 0 ? 0 : LBSRCOD_LS_FAILED);
        ASSERT_EQ(order.size(), LBS_LSCONNECT_MSG_SIZE);
        namespace osls = kqz::oslsord;
        const Bytes own = LibraryReads(h(), order);
        ASSERT_EQ(own.size(), LS_CONN_LENGTH);
        EXPECT_EQ(OwnHeader(own).ulLength, 286u);
        EXPECT_EQ(OwnHeader(own).usCode, kqz::ls::Wire(kqz::ls::OrderCode::kConnect));
        EXPECT_EQ(own[LS_CONN_ACTION], '2');
        EXPECT_EQ(OwnText(own, LS_CONN_PATRON, osls::kPatronWidth), "KQZADMIN");
        const std::string password(reinterpret_cast<const char *>(own.data()) + LS_CONN_PASSWORD, osls::kPasswordWidth);
        // The enciphered text is compared by length, so a zero byte in it would not end the
        // comparison early. It fills 8 of the field's 16 bytes and blanks fill the rest.
        EXPECT_EQ(password, std::string(expected, 8) + std::string(8, ' '));
        EXPECT_EQ(password.find("Secret"), std::string::npos);
        EXPECT_EQ(own[LS_CONN_REP_FLAG], '0');
        EXPECT_FALSE(OwnText(own, LS_CONN_WORKSTATION, osls::kWorkstationWidth).empty());
    }
}

// The workstation probe connects under generated names; while the isolator
// has each name taken already it tries another, at most LBS_WSID_PROBES
// times, and then the order goes with "DAZE". The names are the ones the
// seeded generator gives, taken beforehand by connections of the test.
TEST_P(Orders, TheWorkstationProbeGivesUpAfterItsNamesAreTakenAndSendsDaze)
{
    ASSERT_EQ(CmnCreateKey(), 0u);
    constexpr ULONG kSeed = 4242;
    // With all LBS_WSID_PROBES names taken the probe must give up; with one fewer its last attempt
    // meets a free name. The pair of rows pins the limit from both sides.
    const struct {
        uint32_t taken;
        bool daze;
    } cases[] = {{LBS_WSID_PROBES, true}, {LBS_WSID_PROBES - 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.taken);
        LbsSeedRandom(kSeed);
        std::vector<ISOCONNECTION *> holders;
        for (uint32_t i = 0; i < c.taken; ++i) {
            char name[36];
            LbsGenerateRandomString(name, sizeof name);
            ISOCONNECTION *held = nullptr;
            ASSERT_EQ(LbsIsoConnect(name, &held), 0) << name;
            holders.push_back(held);
        }
        // Seeding again with the same number makes the sender generate the very names the test is
        // holding, in the same order. Any other use of the generator between here and the probe
        // would shift the sequence and make the names free.
        LbsSeedRandom(kSeed);
        Bytes order;
        const uint16_t rc = pair.Serve(
            [&] { return LbsSendLSConnectOrder('0', pair.ClientSession(), "LIBSRV", "KQZADMIN", "pw", 5000); },
            [&](const Bytes &) { return LibraryAnswer(h(), LBS_LSCONNECT_ANSWER_SIZE, 1043, 0); }, &order);
        // The held names are released before the assertion that may leave the test, as the second
        // row generates the same names again and could not take them while they are in use.
        for (ISOCONNECTION *held : holders)
            (void)LbsIsoDisconnect(held);
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(order.size(), LBS_LSCONNECT_MSG_SIZE);
        const std::string ws = OwnText(LibraryReads(h(), order), LS_CONN_WORKSTATION, kqz::oslsord::kWorkstationWidth);
        if (c.daze) {
            EXPECT_EQ(ws, "DAZE");
        } else {
            EXPECT_NE(ws, "DAZE") << "the last free name gives this machine's id";
            EXPECT_FALSE(ws.empty());
        }
    }
}

TEST_P(Orders, TheNewLocationAndEndOfTransactionOrdersReadTheLibraryServersAnswer)
{
    Bytes order;
    // The name starts as "x" so that a call which left it alone would be noticed. It has room for
    // 26 characters and the terminating zero.
    char name[27] = "x";
    EXPECT_EQ(pair.Serve(
                  [&] {
                      return LbsSendNewLocationToLibrary(pair.ClientSession(), "LIBSRV", "KQZADMIN", 5000, "OBJSRV2",
                                                         "MOVED.OBJ", "FALLBACK", "PREFERRED", name);
                  },
                  [&](const Bytes &) {
                      LS_GENERIC_REPLY g = LibraryReply(h(), 0);
                      std::memcpy(g.achName, "LIBRARY STAMP             ", sizeof g.achName);
                      return AnswerOf(h(), LBS_LSREPLY_ANSWER_SIZE, 2212, g, LBS_LSLOCATION_GIVEN);
                  },
                  &order),
              LBS_LSLOCATION_ASKED);
    EXPECT_STREQ(name, "LIBRARY STAMP");
    namespace loc = kqz::ls::loc;
    const Bytes location = LibraryReads(h(), order);
    ASSERT_EQ(location.size(), loc::kBody + loc::kUlEnd);
    // The order's header carries the same function number that the call returned, while the
    // library server's answer carried LBS_LSLOCATION_GIVEN.
    EXPECT_EQ(OwnHeader(location).usReserved, LBS_LSLOCATION_ASKED);
    EXPECT_EQ(OwnText(location, loc::kBody + loc::kUlObject, loc::kObjectWidth), "MOVED.OBJ");
    EXPECT_EQ(OwnText(location, loc::kBody + loc::kUlServer, loc::kServerWidth), "OBJSRV2");
    // Both collections were given and the preferred one goes into the order; the fallback is for
    // an empty preference, as in the remote migration.
    EXPECT_EQ(OwnText(location, loc::kBody + loc::kUlColl, loc::kCollWidth), "PREFERRED");

    EXPECT_EQ(pair.Serve([&] { return LbsSendEndTransToLibrary(pair.ClientSession(), "LIBSRV", "KQZADMIN", 5000); },
                         [&](const Bytes &) { return LibraryAnswer(h(), LBS_LSREPLY_ANSWER_SIZE, 1143, 7035); },
                         &order),
              LBSRCOD_LS_FAILED);
    // The message is 21 bytes: the isolator head of 10, the order header of 10 and a single byte
    // for the commit flag, which is '1'.
    ASSERT_EQ(order.size(), 21u);
    const Bytes end = LibraryReads(h(), order);
    ASSERT_EQ(end.size(), kqz::oslsord::kEndTransBytes);
    EXPECT_EQ(OwnHeader(end).usCode, kqz::ls::Wire(kqz::ls::OrderCode::kEndTrans));
    EXPECT_EQ(end[kqz::oslsord::kCommitAt], '1');
}

// The move-from reply carries the part read from the file in one read, or its code alone.
TEST_P(Orders, TheMoveFromReplyCarriesThePartOrItsFailureAlone)
{
    struct Case {
        uint32_t size;
        uint32_t result;
        uint32_t expectedResult;
        uint32_t carried;
    };
    // The file has 10 bytes. The first row sends them, the second has a failure to report and
    // sends none although they could be read, and the third asks for 11 and must answer
    // LBSRCOD_NOT_FOUND with no bytes instead of a partial part.
    static const Case cases[] = {{10, 0, 0, 10}, {10, 9927, 9927, 0}, {11, 0, LBSRCOD_NOT_FOUND, 0}};
    // The rows and this pointer are static because the processor is a lambda without captures; the
    // loop sets the pointer before each run.
    static const Case *current = nullptr;
    kqz::lbord::testing::SetProcessorSeam([](uint16_t) -> kqz::lbord::testing::OrderProcessor {
        return [](const LBS_ORDER_CONTEXT *ctx, const void *body, uint32_t cb) -> uint16_t {
            LBS_MOVEFROM_ORDER o;
            if (LbsUnpackMoveFromOrder(ctx->hSession, body, cb, &o) != 0)
                return 1;
            // The size comes from the row and not from the order, whose size field is left at 0,
            // so the sending function is tested with sizes the message never announced.
            o.ulSize = current->size;
            HFILE hf = 0;
            ULONG action = 0;
            if (DosOpen("S:\\PART", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
                return 2;
            const uint16_t rc = LbsSendMoveFromOSReply(ctx->hSession, body, &o, hf, current->result);
            DosClose(hf);
            return rc;
        };
    });
    for (const Case &c : cases) {
        current = &c;
        LBS_MOVEFROM_WIRE w;
        std::memset(&w, 0, sizeof w);
        w.hdr = {N32(h(), LBS_MOVEFROM_MSG_SIZE), N16(h(), 1), N16(h(), kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom)),
                 0};
        std::memcpy(w.achObjectName, "MOVED", 5);
        Bytes body(sizeof w);
        std::memcpy(body.data(), &w, sizeof w);
        Bytes reply;
        ASSERT_EQ(pair.Run(body, GetParam(), &reply), 0) << c.size << " " << c.result;
        ASSERT_EQ(reply.size(), 10u + 34u + c.carried) << c.size << " " << c.result;
        const auto a = BodyAs<LBS_MOVEFROM_REPLY_WIRE>(reply);
        EXPECT_EQ(FromNet16(h(), a.hdr.usCode), 1265);
        EXPECT_EQ(FromNet32(h(), a.hdr.ulLength), 34u + c.carried);
        EXPECT_EQ(FromNet32(h(), a.ulResult), c.expectedResult);
        // The size field tells what is really carried and is 0 for a failure, which is what the
        // receiving side compares with the length of the message.
        EXPECT_EQ(FromNet32(h(), a.ulSize), c.carried);
        if (c.carried) {
            EXPECT_EQ(std::string(reply.begin() + sizeof(ISOMSGHDR) + sizeof a, reply.end()), "0123456789");
        }
    }
}

// The processor's dormant report: the control message with the session's counts behind it.
TEST(DormantReport, CarriesItsCountsAt86And88AndTheShortFormNone)
{
    // The long form is filled with 0xEE first, so a byte of name or counts that the encoder did
    // not write would spoil the decoded values.
    Bytes longForm(LBS_DORMANT_MSG_SIZE, 0xEE), shortForm(LBS_CTLMSG_SIZE, 0);
    LbsEncodeDormantMsg(longForm.data(), "00000012", 7, 123456);
    LBS_CTLFIELDS f{};
    uint16_t requests = 0;
    uint32_t busy = 0;
    ASSERT_EQ(LbsDecodeDormantMsg(longForm.data(), LBS_DORMANT_MSG_SIZE, &f, &requests, &busy), NO_ERROR);
    EXPECT_EQ(f.usOpcode, LBSOPCODE_DORMANT);
    EXPECT_STREQ(f.szName, "00000012");
    EXPECT_EQ(requests, 7);
    EXPECT_EQ(busy, 123456u);
    // The count's first byte is 7, so it is stored with its low byte first.
    EXPECT_EQ(longForm[LBS_DORMANT_COUNT_AT], 7);

    LBS_CTLFIELDS s{};
    s.usOpcode = LBSOPCODE_DORMANT;
    std::strcpy(s.szName, "00000012");
    LbsEncodeCtlMsg(shortForm.data(), &s);
    // requests and busy still hold 7 and 123456 from the long form, so the zeros below prove that
    // the decoder resets them and does not merely leave them alone for a message without counts.
    ASSERT_EQ(LbsDecodeDormantMsg(shortForm.data(), LBS_CTLMSG_SIZE, &f, &requests, &busy), NO_ERROR);
    EXPECT_STREQ(f.szName, "00000012");
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(busy, 0u);
    // Only the two exact lengths are accepted; one byte less than the long form is not read as a
    // short form with something behind it. The name is cleared on refusal, so the one from the
    // message before cannot be used by mistake.
    EXPECT_EQ(LbsDecodeDormantMsg(longForm.data(), LBS_DORMANT_MSG_SIZE - 1, &f, &requests, &busy), LBS_RC_BAD_MESSAGE);
    EXPECT_STREQ(f.szName, "");
}

// The move-to's fetch opens its own session to the source server named in the
// order, so its partner keeps this machine's byte order.
class MoveFrom : public Orders {};

TEST_P(MoveFrom, TheMoveFromRequestTakesThePartOnlyWhenTheReplyIsItsOwnLength)
{
    struct Case {
        uint32_t result, announced, carried;
        uint16_t expected;
    };
    const Case cases[] = {{0, 10, 10, 0}, {9927, 0, 0, 9927}, {0, 10, 11, LBSRCOD_NO_SESSION}};
    for (const Case &c : cases) {
        LBS_MOVETO_ORDER m{};
        // The server name is the one under which Dispatch opened its endpoint, so the session the
        // call opens by name arrives where pair.Serve is answering.
        std::strcpy(m.szServer, "ORDTEST");
        std::strcpy(m.szSrcObjectName, "SRC.OBJ");
        std::strcpy(m.szSrcCollection, "SRCCOLL");
        m.ulSrcSize = 10;
        m.usSender = 0x0102;
        m.chOption = '1';
        const uint8_t *data = nullptr;
        void *reply = nullptr;
        ISOSESSION *source = nullptr;
        Bytes order;
        uint16_t rc = 0;
        rc = pair.Serve(
            [&] { return LbsRequestObjectFromServer(pair.ClientConnection(), &m, 5000, &data, &reply, &source); },
            [&](const Bytes &) { return MoveFromReply(h(), c.result, c.announced, c.carried); }, &order);
        EXPECT_EQ(rc, c.expected) << c.result << " " << c.carried;
        ASSERT_EQ(order.size(), LBS_MOVEFROM_MSG_SIZE);
        const auto o = BodyAs<LBS_MOVEFROM_WIRE>(order);
        EXPECT_EQ(FromNet32(h(), o.hdr.ulLength), LBS_MOVEFROM_MSG_SIZE);
        EXPECT_EQ(FromNet16(h(), o.hdr.usOrderNum), 0x0102);
        EXPECT_EQ(FromNet16(h(), o.hdr.usCode), kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom));
        EXPECT_EQ(TextOf(o.achCollection), "SRCCOLL");
        EXPECT_EQ(TextOf(o.achObjectName), "SRC.OBJ");
        EXPECT_EQ(FromNet32(h(), o.ulSize), 10u);
        EXPECT_EQ(o.chOption, '1');
        // The source's result is kept in the order even when the fetch fails, for the move's own
        // reply. In the last row it is 0 while the call fails with LBSRCOD_NO_SESSION, so it
        // cannot replace the return value.
        EXPECT_EQ(m.aulMoveFrom[0], c.result);
        if (c.expected == 0) {
            ASSERT_NE(source, nullptr);
            // The part is compared while the session and the reply are still held; after a
            // successful fetch the caller owns both and has to give them up together.
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(data), 10), std::string(10, 'p'));
            EXPECT_EQ(m.aulMoveFrom[1], 11u);
            EXPECT_EQ(m.aulMoveFrom[2], 22u);
            // The session is ended while the test reads the other end, as both ends are in this
            // one process and nobody else would take what the ending sends.
            pair.WhileReading(
                [&] { EXPECT_EQ(LbsTerminatePartnerCommunications(pair.ClientConnection(), source, reply), 0); });
        } else {
            // A failed fetch leaves nothing open for its caller.
            EXPECT_EQ(source, nullptr);
            EXPECT_EQ(reply, nullptr);
        }
    }
}

// The suite needs its own instantiation because it is a class of its own. The parameter false also
// keeps Orders::SetUp from setting the swap flag on the shared session, which this fetch does not
// use.
INSTANTIATE_TEST_SUITE_P(ThisMachine, MoveFrom, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(ByteOrders, Orders, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Swapped" : "Same"; });

} // namespace
