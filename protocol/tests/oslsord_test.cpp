// The orders an object server sends the library server: each one encoded for
// a partner of either byte order reads back, by the library server's own
// conversion of its code, with every field at its own-form place; the
// library server's answers read back by the object server's decoder; and
// messages that are not the answer awaited (too short, too long, another
// code) refused before a field is used.
#include "kqzoslsord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::oslsord;
namespace ls = kqz::ls;
using Bytes = std::vector<uint8_t>;

ISOHANDLE gSame{0, 0, 0};
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

class ToLibrary : public ::testing::TestWithParam<bool> {
protected:
    HISO h() const { return GetParam() ? &gSwapped : &gSame; }

    // What the library server makes of a body: its own form, by the table of
    // the body's code.
    Bytes Read(const Bytes &body) const
    {
        Bytes own(body.size());
        EXPECT_EQ(ls::net::ConvertFields(h(), ls::net::Way::kFromNetwork, LLsQueryGenericHeaderDesc, body.data(),
                                         own.data(), kHeader)
                      .fault,
                  ls::net::Fault::kNone);
        LS_ORDER_HEADER hd;
        LsReadOrderHeader(own.data(), &hd);
        const ls::OrderFacts *facts = ls::FindOrderFacts(hd.usCode);
        EXPECT_NE(facts, nullptr);
        if (!facts)
            return {};
        const ls::net::OrderResult r = ls::net::ConvertOrderBody(h(), ls::net::Way::kFromNetwork, *facts, body.data(),
                                                                 static_cast<uint32_t>(body.size()), own.data(),
                                                                 static_cast<uint32_t>(body.size()));
        EXPECT_EQ(r.stop, ls::net::OrderStop::kNone);
        return own;
    }
    static LS_ORDER_HEADER Header(const Bytes &own)
    {
        LS_ORDER_HEADER hd;
        LsReadOrderHeader(own.data(), &hd);
        return hd;
    }
    static std::string At(const Bytes &own, uint32_t at, uint32_t width)
    {
        return std::string(reinterpret_cast<const char *>(own.data()) + at, width);
    }
    static std::string Padded(const std::string &text, uint32_t width)
    {
        return text + std::string(width - text.size(), ' ');
    }

    // The library server's answer in own form, packed for the partner, in a
    // whole message.
    Bytes AnswerMessage(ls::ReplyCode code, uint16_t mark, const std::string &name, int32_t result) const
    {
        const ls::ReplyFacts *facts = ls::FindReplyFacts(ls::Wire(code));
        Bytes own(facts->minimum, 0);
        LsWriteOrderHeader(own.data(), facts->minimum, 7, ls::Wire(code));
        std::memcpy(own.data() + offsetof(LS_ORDER_HEADER, usReserved), &mark, sizeof mark);
        ls::reply::BlankNames(own.data());
        ls::text::Pad(own.data() + offsetof(LS_GENERIC_REPLY, achName), kNameWidth, name);
        ls::reply::SetReturnCode(own.data(), static_cast<APIRET>(result));
        Bytes m(kMsgHead + own.size(), 0);
        uint8_t *wire = m.data() + kMsgHead;
        EXPECT_EQ(
            ls::net::ConvertFields(h(), ls::net::Way::kToNetwork, LLsQueryGenericHeaderDesc, own.data(), wire, kHeader)
                .fault,
            ls::net::Fault::kNone);
        EXPECT_EQ(
            ls::net::ConvertReplyBody(h(), ls::net::Way::kToNetwork, *facts, own.data(), wire, facts->minimum).fault,
            ls::net::Fault::kNone);
        return m;
    }
};

TEST_P(ToLibrary, TheConnectReadsBackByTheLibraryServersTable)
{
    Connect c;
    c.sender = 1;
    c.function = '2';
    c.patron = "OBJSRVPATRON";
    c.password = {0x8a, 0x00, 0x7f, 0x80, 0x20, 0xfe, 0x01, 0xff};
    c.workstation = "KQZNET.WS1";
    Bytes body(kConnectBytes);
    ASSERT_EQ(EncodeConnect(h(), c, body.data()), NO_ERROR);
    const Bytes own = Read(body);
    ASSERT_EQ(own.size(), kConnectBytes);
    const LS_ORDER_HEADER hd = Header(own);
    EXPECT_EQ(hd.ulLength, kConnectBytes);
    EXPECT_EQ(hd.usOrderNum, 1);
    EXPECT_EQ(hd.usCode, ls::Wire(ls::OrderCode::kConnect));
    EXPECT_EQ(own[LS_CONN_ACTION], '2');
    EXPECT_EQ(At(own, LS_CONN_CLIENT_LEVEL, kClientLevelWidth), "1.0 ");
    EXPECT_EQ(At(own, LS_CONN_PATRON, kPatronWidth), Padded("OBJSRVPATRON", kPatronWidth));
    // The enciphered block goes byte for byte, blanks behind it.
    EXPECT_EQ(At(own, LS_CONN_PASSWORD, kPasswordWidth),
              std::string("\x8a\x00\x7f\x80\x20\xfe\x01\xff", kPasswordBlock) + std::string(8, ' '));
    EXPECT_EQ(own[LS_CONN_CHANGE_FLAG], 0);
    EXPECT_EQ(own[LS_CONN_REP_FLAG], '0');
    EXPECT_EQ(At(own, LS_CONN_WORKSTATION, kWorkstationWidth), Padded("KQZNET.WS1", kWorkstationWidth));
}

TEST_P(ToLibrary, TheNewLocationAsksForTheStampAndTheEndOfTransactionCommits)
{
    Bytes location(kLocationBytes);
    ASSERT_EQ(EncodeLocation(h(), {1, "A1B2.OBJ", "NEWSERVER", "NEW.COLLECTION"}, location.data()), NO_ERROR);
    Bytes own = Read(location);
    ASSERT_EQ(own.size(), kLocationBytes);
    EXPECT_EQ(Header(own).usCode, ls::Wire(ls::OrderCode::kUpdatePartLoc));
    EXPECT_EQ(Header(own).usOrderNum, 1);
    EXPECT_EQ(Header(own).usReserved, LBS_LSLOCATION_ASKED);
    namespace loc = ls::loc;
    EXPECT_EQ(At(own, loc::kBody + loc::kUlObject, loc::kObjectWidth), Padded("A1B2.OBJ", loc::kObjectWidth));
    EXPECT_EQ(At(own, loc::kBody + loc::kUlServer, loc::kServerWidth), Padded("NEWSERVER", loc::kServerWidth));
    EXPECT_EQ(At(own, loc::kBody + loc::kUlColl, loc::kCollWidth), Padded("NEW.COLLECTION", loc::kCollWidth));

    Bytes end(kEndTransBytes);
    ASSERT_EQ(EncodeEndTrans(h(), 1, end.data()), NO_ERROR);
    own = Read(end);
    ASSERT_EQ(own.size(), kEndTransBytes);
    EXPECT_EQ(Header(own).usCode, ls::Wire(ls::OrderCode::kEndTrans));
    EXPECT_EQ(own[kCommitAt], kCommit);
}

TEST_P(ToLibrary, EachAnswerReadsBackItsResultMarkAndName)
{
    for (const ls::ReplyCode code :
         {ls::ReplyCode::kConnect, ls::ReplyCode::kUpdatePartLoc, ls::ReplyCode::kEndTrans}) {
        SCOPED_TRACE(ls::Wire(code));
        const Bytes m = AnswerMessage(code, LBS_LSLOCATION_GIVEN, "2001-02-03-04.05.06.000007", -16012);
        EXPECT_EQ(m.size(), AnswerBytes(code));
        Answer a;
        ASSERT_EQ(DecodeAnswer(h(), m.data(), m.size(), code, a), Fit::kWhole);
        EXPECT_EQ(a.code, ls::Wire(code));
        EXPECT_EQ(a.mark, LBS_LSLOCATION_GIVEN);
        EXPECT_EQ(a.result, -16012);
        EXPECT_EQ(a.name, "2001-02-03-04.05.06.000007");
    }
}

// Messages that are not the answer awaited: nothing of them is taken as a result.
TEST_P(ToLibrary, ShortLongAndForeignAnswersAreRefused)
{
    using RC = ls::ReplyCode;
    struct Case {
        const char *what;
        RC sent, awaited;
        int cut; // bytes taken off the end (negative: added)
        Fit fit;
    };
    const Case cases[] = {
        {"connect answer one byte short", RC::kConnect, RC::kConnect, 1, Fit::kShort},
        {"connect answer one byte long", RC::kConnect, RC::kConnect, -1, Fit::kOtherSize},
        {"generic answer where the connect's is awaited", RC::kEndTrans, RC::kConnect, 0, Fit::kShort},
        {"connect answer where a generic one is awaited", RC::kConnect, RC::kEndTrans, 0, Fit::kOtherSize},
        {"end-of-transaction answer to a new location", RC::kEndTrans, RC::kUpdatePartLoc, 0, Fit::kOtherCode},
        {"new-location answer with only its head", RC::kUpdatePartLoc, RC::kUpdatePartLoc,
         static_cast<int>(LS_GENERIC_REPLY_LENGTH - kHeader), Fit::kShort},
        {"nothing behind the isolator's head", RC::kEndTrans, RC::kEndTrans, static_cast<int>(LS_GENERIC_REPLY_LENGTH),
         Fit::kShort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes m = AnswerMessage(c.sent, 0, "NAME", 7);
        if (c.cut >= 0)
            m.resize(m.size() - static_cast<std::size_t>(c.cut));
        else
            m.resize(m.size() + static_cast<std::size_t>(-c.cut), 0);
        Answer a;
        a.result = 99;
        EXPECT_EQ(DecodeAnswer(h(), m.data(), m.size(), c.awaited, a), c.fit);
        EXPECT_EQ(a.result, 0);
        EXPECT_TRUE(a.name.empty());
    }
    Answer a;
    EXPECT_EQ(DecodeAnswer(h(), nullptr, AnswerBytes(RC::kEndTrans), RC::kEndTrans, a), Fit::kShort);
}

// A library server of another code page (EBCDIC 37; this process runs in
// UTF-8) reads the connect's texts as sent, and the names the object server
// leaves blank as blank: they go in its page, not as this process's blanks.
// The process's code page is read once, before any test runs.
const bool kUtf8 = setenv("LC_ALL", "C.UTF-8", 1) == 0;

TEST(ToLibraryCodePage, TheConnectsTextsAndBlanksTravelInThePartnersPage)
{
    ASSERT_TRUE(kUtf8);
    ISOHANDLE ebcdic{0, ISO_CONV_SWAP, 37};
    const HISO h = &ebcdic;
    Connect c;
    c.sender = 1;
    c.function = '0';
    c.patron = "PATR\xC3\x89N"; // an E acute
    c.workstation = "KQZNET.WS1";
    Bytes body(kConnectBytes);
    ASSERT_EQ(EncodeConnect(h, c, body.data()), NO_ERROR);
    EXPECT_EQ(body[LS_CONN_PATRON], 0xD7) << "P in the partner's page";
    EXPECT_EQ(body[LS_CONN_PREFIX], 0x40) << "a name left blank, in the partner's blank";
    EXPECT_EQ(body[LS_CONN_DAEMON], 0x40);
    EXPECT_EQ(body[LS_CONN_REP_FLAG], 0xF0) << "'0' in the partner's page";

    Bytes own(kConnectBytes);
    ASSERT_EQ(ls::net::ConvertFields(h, ls::net::Way::kFromNetwork, LLsQueryGenericHeaderDesc, body.data(), own.data(),
                                     kHeader)
                  .fault,
              ls::net::Fault::kNone);
    ASSERT_EQ(ls::net::ConvertOrderBody(h, ls::net::Way::kFromNetwork,
                                        *ls::FindOrderFacts(ls::Wire(ls::OrderCode::kConnect)), body.data(),
                                        kConnectBytes, own.data(), kConnectBytes)
                  .stop,
              ls::net::OrderStop::kNone);
    EXPECT_EQ(ls::text::Trimmed(own.data() + LS_CONN_PATRON, kPatronWidth), c.patron);
    EXPECT_EQ(ls::text::Trimmed(own.data() + LS_CONN_PREFIX, LS_CONN_SECOND_NAME - LS_CONN_PREFIX), "");
    EXPECT_EQ(ls::text::Trimmed(own.data() + LS_CONN_WORKSTATION, kWorkstationWidth), "KQZNET.WS1");
    EXPECT_EQ(own[LS_CONN_REP_FLAG], '0');
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, ToLibrary, ::testing::Bool(),
                         [](const auto &info) { return info.param ? std::string("Other") : std::string("Same"); });

} // namespace
