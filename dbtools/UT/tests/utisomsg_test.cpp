// The utilities' messages on a real isolator session: a server of the test's own,
// in a child process, decodes each message it gets and sends it back built anew; the
// test's client sends them and decodes what comes back.
#include "fixture.h"
#include "utclient.h"

#include "kqzli.h"
#include "kqzutil.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *kServer = "UTECHO";
constexpr ULONG kIdleMs = 20000;
constexpr ULONG kReplyMs = 10000;

// Where a UTILISOMSG's fields lie after the isolator header.
constexpr std::size_t kTypeAt = 10, kReturnCodeAt = 12, kBodyAt = 16;

// Sends back every utilities message it can decode, until nothing comes for a while.
int ServeEcho()
{
    ISOCONNECTION *conn = nullptr;
    if (IsoConnect((std::string("SRV.") + kServer).c_str(), &conn) != NO_ERROR)
        return 10;
    ISOSERVER *srv = nullptr;
    if (IsoInitServer(conn, kServer, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR)
        return 11;
    for (;;) {
        UTILISOMSG m{};
        HISO partner = nullptr;
        APIRET rc = UtilReceiveIsoMsg(srv, kIdleMs, &m, &partner);
        if (rc == UTIL_RC_BAD_TYPE)
            continue;
        if (rc != NO_ERROR)
            return 0;
        void *out = nullptr;
        if (UtilBuildIsoMsg(partner, &m, &out) != NO_ERROR || UtilSendIsoMsg(partner, out) != NO_ERROR)
            return 12;
    }
}

class UtilIsoMsgTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        server = ForkChild(ServeEcho);
        ASSERT_GT(server, 0);
        ASSERT_EQ(client.Open(kServer), 0u);
    }
    void TearDown() override
    {
        client.Close();
        if (server > 0) {
            kill(server, SIGKILL);
            WaitChild(server);
        }
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        FreshRoot::TearDown();
    }

    static void ExpectSame(const UTILISOMSG &got, const UTILISOMSG &want)
    {
        EXPECT_EQ(got.usType, want.usType);
        EXPECT_EQ(got.ulReturnCode, want.ulReturnCode);
        EXPECT_EQ(got.ulValue, want.ulValue);
        EXPECT_EQ(got.usCount, want.usCount);
        EXPECT_EQ(std::memcmp(got.achCommand, want.achCommand, UTIL_CMDLINE_LEN), 0);
        for (unsigned i = 0; i < UTIL_TIME_FIELDS; ++i)
            EXPECT_EQ(got.alTime[i], want.alTime[i]) << "time field " << i;
    }

    UtClient client;
    pid_t server = -1;
};

UTILISOMSG Msg(uint16_t type, ULONG rc)
{
    UTILISOMSG m{};
    m.usType = type;
    m.ulReturnCode = rc;
    return m;
}

// Each type carries its own fields there and back; what its type does not name stays
// behind, however the sender filled it.
TEST_F(UtilIsoMsgTest, EachTypeComesBackWithItsFields)
{
    const std::string line = "KQZOUTDB.EXE LIBSRV1 count";
    struct Case {
        const char *what;
        UTILISOMSG sent, want;
    } cases[] = {
        {"command", Msg(UTIL_ISO_COMMAND, 0x01020304u), Msg(UTIL_ISO_COMMAND, 0x01020304u)},
        {"time reply", Msg(UTIL_ISO_TIME_REPLY, 0), Msg(UTIL_ISO_TIME_REPLY, 0)},
        {"stop", Msg(UTIL_ISO_STOP, 0), Msg(UTIL_ISO_STOP, 0)},
        {"stop with a code", Msg(UTIL_ISO_STOP, 8069u), Msg(UTIL_ISO_STOP, 8069u)},
    };
    std::memcpy(cases[0].sent.achCommand, line.data(), line.size());
    std::memcpy(cases[0].want.achCommand, line.data(), line.size());
    cases[0].sent.ulValue = 5;
    const int32_t time[UTIL_TIME_FIELDS] = {59, -1, 23, 31, 11, 126, 6, 364, 0x7FFFFFFF};
    std::memcpy(cases[1].sent.alTime, time, sizeof time);
    std::memcpy(cases[1].want.alTime, time, sizeof time);
    cases[1].sent.usCount = 3;
    cases[2].sent.ulValue = cases[2].want.ulValue = 0x89ABCDEFu;
    cases[2].sent.usCount = 4;
    cases[2].sent.alTime[0] = 9;
    std::memcpy(cases[2].sent.achCommand, line.data(), line.size());
    cases[3].sent.ulValue = cases[3].want.ulValue = 1;

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UTILISOMSG back{};
        ASSERT_EQ(client.Request(c.sent, back, kReplyMs), 0u);
        ExpectSame(back, c.want);
    }
}

// A stop laid out by hand, as a partner sends it: the type at 10, the return code at 12
// and the 32-bit field at 16, each in the partner's order.
TEST_F(UtilIsoMsgTest, StopFromThePartnersBytesYieldsItsField)
{
    HISO s = client.Session();
    auto *raw = static_cast<unsigned char *>(IsoAllocMsg(s, UTIL_ISO_CODE, UTIL_ISOMSG_LEN));
    ASSERT_NE(raw, nullptr);
    std::memset(raw + kTypeAt, 0, UTIL_ISOMSG_LEN - kTypeAt);
    const uint16_t type = UTIL_ISO_STOP;
    const ULONG rc = 77, value = 0xFEDCBA98u;
    ASSERT_EQ(IsoPutShort(s, raw + kTypeAt, &type), 0u);
    ASSERT_EQ(IsoPutLong(s, raw + kReturnCodeAt, &rc), 0u);
    ASSERT_EQ(IsoPutLong(s, raw + kBodyAt, &value), 0u);
    ASSERT_EQ(IsoSend(s, 0, UTIL_ISOMSG_LEN, raw, ISO_SEND_WHOLE), 0u);

    UTILISOMSG back{};
    ASSERT_EQ(UtilReceiveIsoMsg(s, kReplyMs, &back, nullptr), 0u);
    UTILISOMSG want = Msg(UTIL_ISO_STOP, rc);
    want.ulValue = value;
    ExpectSame(back, want);
}

} // namespace
