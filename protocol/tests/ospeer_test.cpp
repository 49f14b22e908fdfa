// The exchanges between object servers: each record read back from its
// encoder for a partner of either byte order, the numbers at their named
// fields in the partner's order, and the bytes that do not fit a record (too
// few, another code, a part other than the one announced) refused before a
// part is handed out.
#include "kqzospeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::ospeer;
using Bytes = std::vector<uint8_t>;

// Both handles leave the third member at zero, so no partner code page is named; PeerCodePage puts
// 37 there. They stand at namespace scope because h() hands out their addresses.
ISOHANDLE gSame{0, 0, 0};
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// The explicit length is needed because of the zero byte: without it the string would end after
// PART. The count is 4 + 4 + 6 = 14 bytes. The dash also ends the last hex escape, which would
// take in a following B.
const std::string kPart("PART\x00\x01\xfe\xff-BYTES", 14);

// Each TEST_P below runs once per handle; the parameter true picks the swapping partner.
class Peer : public ::testing::TestWithParam<bool> {
protected:
    HISO h() const { return GetParam() ? &gSwapped : &gSame; }
    // A number as the partner's bytes hold it.
    uint32_t At32(const uint8_t *body, const Field &f) const
    {
        // The bytes are copied out because body + offset need not be aligned for a 32-bit read.
        // The copy is still in the partner's order until IsoGetNetLong turns it.
        uint32_t v;
        std::memcpy(&v, body + f.offset, 4);
        return IsoGetNetLong(h(), v);
    }
    uint16_t At16(const uint8_t *body, const Field &f) const
    {
        uint16_t v;
        std::memcpy(&v, body + f.offset, 2);
        return IsoGetNetShort(h(), v);
    }
    // Returns the full width of the field with its padding, so an expected text must include the
    // blanks.
    static std::string AtText(const uint8_t *body, const Field &f)
    {
        return std::string(reinterpret_cast<const char *>(body + f.offset), f.width);
    }

    // A whole message: the isolator head (left zero) and the body.
    static Bytes Message(const Bytes &body)
    {
        // The two reply decoders take a whole message and are given this form; the two order
        // decoders take the bare body. Field offsets count from the body, so patching a field in a
        // message means adding kMsgHead first.
        Bytes m(kMsgHead, 0);
        m.insert(m.end(), body.begin(), body.end());
        return m;
    }
    // The announced size and the bytes really carried are separate arguments, so that a test can
    // make them disagree.
    Bytes MoveFromReplyBody(uint32_t result, uint32_t announced, std::size_t carried) const
    {
        MoveFromReply a;
        a.sender = {0x01, 0x02};
        a.result = result;
        a.received = 11;
        a.sent = 22;
        a.size = announced;
        // The buffer is sized by what is carried, not by what is announced. The encoder is given
        // no part, so the bytes behind the fixed part stay 'p', and an announced 0xFFFFFFFF costs
        // no memory.
        Bytes b(movefromreply::kFixed + carried, 'p');
        EncodeMoveFromReply(h(), a, b.data());
        return b;
    }
    Bytes MigrateBody(uint32_t announced, std::size_t carried) const
    {
        Migrate o;
        o.sender = 1;
        o.objectName = "MIG.OBJ";
        o.size = announced;
        // As in MoveFromReplyBody, the carried bytes are set beforehand and no part is given to
        // the encoder.
        Bytes b(migrate::kFixed + carried, 'p');
        EncodeMigrate(h(), o, b.data());
        return b;
    }
};

TEST_P(Peer, TheMoveFromOrderReadsBackEveryFieldAndSaysItsWholeMessageLength)
{
    MoveFrom o;
    o.sender = 0x0102;
    o.timestamp = "2026-12-18-08.00.00.000000";
    o.patron = "KQZADMIN";
    o.workstation = "KQZNET.WS1";
    o.collection = "SRCCOLL";
    o.objectName = "SRC.OBJ";
    o.size = 4096;
    o.option = '2';
    o.firstClass = "FIRSTCL";
    o.secondClass = "SECNDCL";
    o.number = 0x61626364;
    // Filled with a value other than zero, so that a spare byte the encoder skips would show as
    // 0xEE in the check below.
    Bytes b(movefrom::kFixed, 0xEE);
    EncodeMoveFrom(h(), o, b.data());
    EXPECT_EQ(At32(b.data(), head::kLength), movefrom::kMessage);
    // The number is written out here, while the decoded record is compared with kMoveFromCode, so
    // a changed constant is noticed.
    EXPECT_EQ(At16(b.data(), head::kCode), 1256);
    EXPECT_EQ(At32(b.data(), movefrom::kSize), 4096u);
    // The name has 7 characters and the field is 44 wide, which leaves 37 blanks.
    EXPECT_EQ(AtText(b.data(), movefrom::kCollection), "SRCCOLL" + std::string(37, ' '));
    EXPECT_EQ(b[movefrom::kSpare3.offset], 0) << "spare bytes are zero";

    MoveFrom got;
    ASSERT_EQ(DecodeMoveFrom(h(), b.data(), b.size(), got), Fit::kWhole);
    EXPECT_EQ(got.length, movefrom::kMessage);
    EXPECT_EQ(got.sender, 0x0102);
    EXPECT_EQ(got.code, kMoveFromCode);
    EXPECT_EQ(got.timestamp, o.timestamp);
    EXPECT_EQ(got.patron, o.patron);
    EXPECT_EQ(got.workstation, o.workstation);
    EXPECT_EQ(got.collection, o.collection);
    EXPECT_EQ(got.objectName, o.objectName);
    EXPECT_EQ(got.size, o.size);
    EXPECT_EQ(got.option, '2');
    EXPECT_EQ(got.firstClass, o.firstClass);
    EXPECT_EQ(got.secondClass, o.secondClass);
    EXPECT_EQ(got.number, o.number);
}

TEST_P(Peer, TheAnswersEchoTheSendersBytesAndCarryTheirPart)
{
    const Bytes reply = Message(MoveFromReplyBody(0, 10, 10));
    MoveFromReply a;
    ASSERT_EQ(DecodeMoveFromReply(h(), reply.data(), reply.size(), a), Fit::kWhole);
    EXPECT_EQ(a.sender, (SenderBytes{0x01, 0x02})) << "the order's bytes, whatever the partner's byte order";
    // The length counts the fixed part and the 10 carried bytes, but not the kMsgHead bytes that
    // Message puts in front.
    EXPECT_EQ(a.length, movefromreply::kFixed + 10);
    EXPECT_EQ(a.code, kMoveFromReplyCode);
    EXPECT_EQ(a.received, 11u);
    EXPECT_EQ(a.sent, 22u);
    // An ASSERT, because the next line reads a.size bytes through a.part.
    ASSERT_EQ(a.size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(a.part), a.size), std::string(10, 'p'));

    const Bytes part(kPart.begin(), kPart.end());
    Migrate o;
    o.sender = 1;
    o.stopwatch = 77;
    o.objectName = "MIG.OBJ";
    o.size = static_cast<uint32_t>(part.size());
    o.collection = "REMCOLL";
    o.storageClass = "STC4";
    o.mgmtClass = "MGC4";
    o.retention = 365;
    o.part = part.data();
    // Needs room for the fixed part and the part behind it, since the encoder copies o.part there
    // when it is given.
    Bytes b(migrate::kFixed + part.size());
    EncodeMigrate(h(), o, b.data());
    EXPECT_EQ(At32(b.data(), head::kLength), migrate::kFixed) << "the fixed part alone";
    EXPECT_EQ(b[migrate::kMark.offset], migrate::kMarkValue);
    Migrate got;
    ASSERT_EQ(DecodeMigrate(h(), b.data(), b.size(), got), Fit::kWhole);
    EXPECT_EQ(got.sender, 1);
    EXPECT_EQ(got.stopwatch, 77u);
    EXPECT_EQ(got.objectName, "MIG.OBJ");
    EXPECT_EQ(got.collection, "REMCOLL");
    EXPECT_EQ(got.storageClass, "STC4");
    EXPECT_EQ(got.mgmtClass, "MGC4");
    EXPECT_EQ(got.retention, 365u);
    ASSERT_EQ(got.size, part.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.part), got.size), kPart);

    MigrateReply r;
    r.sender = {0x00, 0x01};
    r.objectName = "MIG.OBJ";
    r.size = 17;
    r.result = 9939;
    r.received = 5;
    r.sent = 6;
    Bytes rb(migratereply::kFixed);
    EncodeMigrateReply(h(), r, rb.data());
    EXPECT_EQ(At32(rb.data(), migratereply::kResult), 9939u);
    const Bytes rm = Message(rb);
    MigrateReply rgot;
    ASSERT_EQ(DecodeMigrateReply(h(), rm.data(), rm.size(), rgot), Fit::kWhole);
    EXPECT_EQ(rgot.sender, r.sender);
    EXPECT_EQ(rgot.objectName, "MIG.OBJ");
    EXPECT_EQ(rgot.size, 17u);
    EXPECT_EQ(rgot.result, 9939u);
    EXPECT_EQ(rgot.received, 5u);
    EXPECT_EQ(rgot.sent, 6u);
}

// Bytes from the network are refused when there are too few for the fixed
// part, when the code is another record's, or when the part that follows is
// not the one the record announces; a refused record hands out no part.
TEST_P(Peer, AShortOrLyingRecordIsRefusedAndHandsOutNoPart)
{
    // Three bytes announced and three carried: the record is in order apart from its code, so the
    // code alone can cause the refusal.
    Bytes otherCode = Message(MoveFromReplyBody(0, 3, 3));
    // Stored in the partner's order, or the swapped run would test a meaningless number instead of
    // a real code of another record.
    const uint16_t code = IsoPutNetShort(h(), kMigrateReplyCode);
    std::memcpy(otherCode.data() + kMsgHead + head::kCode.offset, &code, 2);
    Bytes migrateReply(migratereply::kFixed);
    EncodeMigrateReply(h(), MigrateReply{}, migrateReply.data());
    Bytes migrateReplyOtherCode = Message(migrateReply);
    const uint16_t moveFrom = IsoPutNetShort(h(), kMoveFromReplyCode);
    std::memcpy(migrateReplyOtherCode.data() + kMsgHead + head::kCode.offset, &moveFrom, 2);

    // A plain function pointer lets decoders of four record types share one table; each adapter
    // reports its Fit and the part pointer left in the record.
    struct Case {
        const char *what;
        Bytes bytes;
        Fit (*decode)(HISO, const Bytes &, const uint8_t *&part);
        Fit expected;
    };
    // The plus turns the captureless lambda into the function pointer that Case::decode holds.
    const auto moveFromReply = +[](HISO hh, const Bytes &b, const uint8_t *&part) {
        MoveFromReply a;
        const Fit f = DecodeMoveFromReply(hh, b.data(), b.size(), a);
        part = a.part;
        return f;
    };
    const auto migrateOrder = +[](HISO hh, const Bytes &b, const uint8_t *&part) {
        Migrate o;
        const Fit f = DecodeMigrate(hh, b.data(), b.size(), o);
        part = o.part;
        return f;
    };
    // No part pointer is taken from this record, so the adapter supplies the null that the loop
    // expects.
    const auto migrateAnswer = +[](HISO hh, const Bytes &b, const uint8_t *&part) {
        MigrateReply a;
        part = nullptr;
        return DecodeMigrateReply(hh, b.data(), b.size(), a);
    };
    const auto moveFromOrder = +[](HISO hh, const Bytes &b, const uint8_t *&part) {
        MoveFrom o;
        part = nullptr;
        return DecodeMoveFrom(hh, b.data(), b.size(), o);
    };
    Bytes answer43 = Message(MoveFromReplyBody(0, 0, 0));
    // Nothing is carried behind the fixed part, so this removes the fixed part's own last byte.
    answer43.pop_back();
    Bytes migrate93 = Message(migrateReply);
    migrate93.pop_back();
    Bytes migrate95 = Message(migrateReply);
    migrate95.push_back(0);
    // The short rows made of zeros also hold code zero, so expecting kShort means the length is
    // judged before the code. The largest size guards against a wrapped sum: in 32 bits kFixed +
    // 0xFFFFFFFF is kFixed - 1, which a careless comparison would take as fitting.
    const Case cases[] = {
        {"a move-from order a byte short", Bytes(movefrom::kFixed - 1, 0), moveFromOrder, Fit::kShort},
        {"a move-from answer a byte short of its fixed part", answer43, moveFromReply, Fit::kShort},
        {"a move-from answer announcing more than it carries", Message(MoveFromReplyBody(0, 10, 9)), moveFromReply,
         Fit::kOtherSize},
        {"a move-from answer carrying more than it announces", Message(MoveFromReplyBody(0, 10, 11)), moveFromReply,
         Fit::kOtherSize},
        {"a move-from answer announcing the largest size", Message(MoveFromReplyBody(0, 0xFFFFFFFFu, 4)), moveFromReply,
         Fit::kOtherSize},
        {"a move-from answer under another code", otherCode, moveFromReply, Fit::kOtherCode},
        {"a migration a byte short of its fixed part", Bytes(migrate::kFixed - 1, 0), migrateOrder, Fit::kShort},
        {"a migration announcing more than it carries", MigrateBody(3, 2), migrateOrder, Fit::kOtherSize},
        {"a migration carrying more than it announces", MigrateBody(3, 4), migrateOrder, Fit::kOtherSize},
        {"a migration announcing the largest size", MigrateBody(0xFFFFFFFFu, 1), migrateOrder, Fit::kOtherSize},
        {"a migration answer a byte short", migrate93, migrateAnswer, Fit::kShort},
        {"a migration answer a byte long", migrate95, migrateAnswer, Fit::kOtherSize},
        {"a migration answer under another code", migrateReplyOtherCode, migrateAnswer, Fit::kOtherCode},
    };
    for (const Case &c : cases) {
        // Starts as some address other than null, so that the null check below proves the adapter
        // wrote to it.
        const uint8_t *part = reinterpret_cast<const uint8_t *>(&c);
        EXPECT_EQ(c.decode(h(), c.bytes, part), c.expected) << c.what;
        EXPECT_EQ(part, nullptr) << c.what;
    }
    // Nothing at all is no record either.
    MoveFrom o;
    // The length given would be enough, so the null pointer itself must lead to kShort, before a
    // byte is read.
    EXPECT_EQ(DecodeMoveFrom(h(), nullptr, movefrom::kFixed, o), Fit::kShort);
    MoveFromReply a;
    EXPECT_EQ(DecodeMoveFromReply(h(), nullptr, 100, a), Fit::kShort);
}

// A partner of another code page (EBCDIC 37; this process runs in UTF-8):
// the texts travel in its page, blank-padded with its blank, and come back
// as they were sent.
// The process's code page is read once, before any test runs.
const bool kUtf8 = setenv("LC_ALL", "C.UTF-8", 1) == 0;

TEST(PeerCodePage, TextsTravelInThePartnersPageAndComeBackAsSent)
{
    // setenv returns 0 on success; without the UTF-8 locale the literals below would not be read
    // as the letters meant.
    ASSERT_TRUE(kUtf8);
    ISOHANDLE ebcdic{0, ISO_CONV_SWAP, 37};
    const HISO h = &ebcdic;
    MoveFrom o;
    // The accented letter is two bytes in UTF-8 and one in code page 37, so the text changes its
    // length on the way out and back.
    o.patron = "PATR\xC3\x89N";   // an E acute
    o.collection = "C\xC3\xA9LL"; // an e acute
    o.objectName = "SRC.OBJ";
    o.size = 7;
    Bytes b(movefrom::kFixed);
    EncodeMoveFrom(h, o, b.data());
    // The same letter is 0x50 in ASCII, so an untranslated text would be caught here.
    EXPECT_EQ(b[movefrom::kPatron.offset], 0xD7) << "P in the partner's page";
    // The name is shorter than the field, so its last byte is padding. An ASCII blank would be
    // 0x20.
    EXPECT_EQ(b[movefrom::kPatron.offset + movefrom::kPatron.width - 1], 0x40) << "the partner's blank";
    MoveFrom got;
    ASSERT_EQ(DecodeMoveFrom(h, b.data(), b.size(), got), Fit::kWhole);
    EXPECT_EQ(got.patron, o.patron);
    EXPECT_EQ(got.collection, o.collection);
    EXPECT_EQ(got.objectName, "SRC.OBJ");
    EXPECT_EQ(got.size, 7u);
}

// Without this instantiation the TEST_P bodies would not run. The generator names the runs Same
// and Swapped instead of numbering them.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Peer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Swapped" : "Same"; });

} // namespace
