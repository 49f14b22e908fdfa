// Logon over the library client's stand-in for the request daemon
// (LC/tests/lcfake.h), which answers the logon's orders with the replies a
// case gives: the library's control row that the session keeps.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmctlparm.h"
#include "kqzfmlogon.h"
#include "kqzfmreply.h"

#include "fipctlparm.h"
#include "fiplogonreply.h"
#include "fmresponses.h"
#include "kqzheapcount.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#if defined(KQZ_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" USHORT Logon(void *);
extern "C" USHORT Logoff(void *);

// The stand-in's responses are bare element handles: freeing one frees the
// handle alone.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    kqz::lcfake::FreeElement(pElement);
    return 0;
}

namespace {

namespace row = kqz::fip::ctlrow;

// A session's records of its own on top of the logon's: the library's
// control row, and the held check-out entries it lists.
class LogonFixture : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        ASSERT_EQ(FmRegisterFunction("Logon", Logon), 0);
        ASSERT_EQ(FmRegisterFunction("Logoff", Logoff), 0);
    }
    void TearDown() override
    {
        for (const char *name : {"Logon", "Logoff"})
            (void)FmRegisterFunction(name, nullptr);
        LcSessionFixture::TearDown();
    }
};

// A control row as the library server writes it: fields at their offsets,
// numbers little-endian.
class ControlRow {
public:
    ControlRow() : b_(row::kSize, '\0') {}
    ControlRow &Text(row::Field f, const std::string &t)
    {
        b_.replace(f.at, std::min(t.size(), f.width), t.substr(0, f.width));
        return *this;
    }
    ControlRow &Number(row::Field f, uint32_t v)
    {
        for (size_t i = 0; i < f.width; ++i)
            b_[f.at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string str() const { return b_; }

private:
    std::string b_;
};

std::string LibraryRow()
{
    return ControlRow()
        .Text(row::kConfigId, "OKVCONFIG")
        .Text(row::kTablePrefix, "QDT")
        .Text(row::kLanguageCode, "ENU")
        .Number(row::kColumnLimit, 254)
        .Number(row::kRowLimit, 70000)
        .Number(row::kTombstoneReq, 1)
        .Number(row::kCheckoutMin, 20)
        .Number(row::kCheckoutMax, 0x00012345)
        .Number(row::kMaxFailedLogons, 3)
        .Number(row::kPasswordDuration, 90)
        .Number(row::kOwnerEnabled, 1)
        .Number(row::kPubAccessEnabled, 0)
        .Number(row::kAccessListChoice, 0xFFFF)
        .Text(row::kAccessListItemId, "ACL0000000000001")
        .Number(row::kSmsChoice, 0x8001)
        .Number(row::kMaxVersions, 7)
        .Number(row::kAllowDynQuery, 1)
        .Number(row::kDllThreshold, 5)
        .Number(row::kQueryThreshold, 6)
        .Number(row::kCheckTessal, 1)
        .Number(row::kItemReferenceFlag, 1)
        .Number(row::kLibCodepage, 850)
        .Number(row::kClientTimeout, 600000)
        .Number(row::kObjServTimeout, 0xFFFFFFFF)
        .Number(row::kProcessMax, 4)
        .Number(row::kUserId, 99)
        .Text(row::kCreated, "2026-12-19-12.00.00.000000")
        .Number(row::kCacheTableFlags, 0x0101)
        .Number(row::kRestrictLogons, 2)
        .Number(row::kControlFlags, 0x80000001)
        .str();
}

struct ControlCase {
    const char *name;
    std::vector<std::string> rows;
    size_t cbColumn; // the row's width as its descriptor gives it
    USHORT rc;
    bool fKept;
};

class LogonControlRow : public LogonFixture, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(LogonControlRow, TheSessionKeepsTheLibrarysOneControlRowAndALogonWithTwoFails)
{
    const ControlCase &c = GetParam();
    fake->replyOf = [&c](uint16_t usOrderCode, uint16_t usIndex) {
        if (usIndex == kqz::fiptest::kControlOrder)
            return kqz::fmtest::QueryReply(c.rows, static_cast<uint16_t>(c.cbColumn));
        return kqz::fiptest::LogonReply(usOrderCode, usIndex);
    };
    RCSTRUCT rc{};
    ASSERT_EQ(
        ZarUdiLogon("LIBRARY", "APP", "alice", "Secret1", nullptr, nullptr, nullptr, FM_SESSION_LIGHT, nullptr, &rc),
        c.rc);
    EXPECT_EQ(rc.ulRC, c.rc);
    auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (c.rc != 0) {
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(rc.ulParam2, 0u);
        EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects) << "nothing of the session is left";
        return;
    }
    ASSERT_NE(h, nullptr);
    const auto *s = static_cast<const QX3SESSION *>(h->pPlatsession);
    const CONTROLPARAMS *p = s->pControlParams;
    if (!c.fKept) {
        EXPECT_EQ(p, nullptr);
    } else {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->cbStruct, CONTROLPARAMS_STRUCT);
        EXPECT_STREQ(p->achConfigID, "OKVCONFIG");
        EXPECT_STREQ(p->achTablePrefix, "QDT");
        EXPECT_STREQ(p->achLanguageCode, "ENU");
        EXPECT_EQ(p->usColumnLimit, 254);
        EXPECT_EQ(p->ulRowLimit, 70000u);
        EXPECT_EQ(p->bTombstoneReq, 1);
        EXPECT_EQ(p->ulCheckoutMin, 20u);
        EXPECT_EQ(p->ulCheckoutMax, 0x00012345u);
        EXPECT_EQ(p->sMaxFailedLogons, 3);
        EXPECT_EQ(p->usPasswordDuration, 90);
        EXPECT_EQ(p->bOwnerEnabled, 1);
        EXPECT_EQ(p->bPubAccessEnabled, 0);
        EXPECT_EQ(p->sAccessListChoice, 0xFFFF) << "widened without its sign";
        EXPECT_STREQ(p->chAccessListName, "ACL0000000000001");
        EXPECT_EQ(p->sSMSChoice, 0x8001);
        EXPECT_EQ(p->usMaxVersions, 7);
        EXPECT_EQ(p->bAllowDynQuery, 1);
        EXPECT_EQ(p->usDLLThreshold, 5);
        EXPECT_EQ(p->usQueryThreshold, 6);
        EXPECT_EQ(p->bCheckTessal, 1);
        EXPECT_EQ(p->bItemReferenceFlag, 1);
        EXPECT_EQ(p->ulLibCodepage, 850u);
        EXPECT_EQ(p->lClientTimeout, 600000);
        EXPECT_EQ(p->lObjServTimeout, -1);
        EXPECT_EQ(p->usProcessMax, 4);
        EXPECT_EQ(p->usCacheTableFlags, 0x0101);
        EXPECT_EQ(p->usRestrictLogons, 2);
        EXPECT_EQ(p->ulControlFlags, 0x80000001u);
    }
    auto *info = reinterpret_cast<void *>(rc.ulParam2);
    ASSERT_TRUE(FmTakeResultBlock(info));
    std::free(info);
    RCSTRUCT off{};
    EXPECT_EQ(ZarUdiLogoff(h, nullptr, &off), 0);
    EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LogonControlRow,
    ::testing::Values(ControlCase{"One", {LibraryRow()}, row::kSize, 0, true},
                      ControlCase{"None", {}, row::kSize, 0, false},
                      ControlCase{"Two", {LibraryRow(), LibraryRow()}, row::kSize, FM_RC_TOO_MANY_ROWS, false},
                      // A row narrower than the layout is not read past its end.
                      ControlCase{"Short", {LibraryRow()}, row::kSize - 4, 0, false}),
    [](const ::testing::TestParamInfo<ControlCase> &i) { return std::string(i.param.name); });

using LogonCycle = LogonFixture;

// The heap's count of bytes in use (the address sanitizer's in the sanitizer
// tree, the test's own allocator count elsewhere): after a first logon and
// logoff (which leave the process's own state behind, such as the message
// catalogue read once), more sessions that log on and off leave nothing, in
// a full session with the library's control row too.
TEST_F(LogonCycle, AfterLogoffNothingOfTheSessionStaysAllocated)
{
    fake->replyOf = [](uint16_t usOrderCode, uint16_t usIndex) {
        if (usIndex == kqz::fiptest::kControlOrder)
            return kqz::fmtest::QueryReply({LibraryRow()}, row::kSize);
        return kqz::fiptest::LogonReply(usOrderCode, usIndex);
    };
    const auto cycle = [&] {
        RCSTRUCT rc{};
        if (ZarUdiLogon("LIBRARY", "APP", "alice", "Secret1", nullptr, nullptr, nullptr, 0, nullptr, &rc) != 0)
            return false;
        auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        if (!static_cast<const QX3SESSION *>(h->pPlatsession)->pControlParams)
            return false;
        void *info = reinterpret_cast<void *>(rc.ulParam2);
        if (!FmTakeResultBlock(info))
            return false;
        std::free(info);
        RCSTRUCT off{};
        return ZarUdiLogoff(h, nullptr, &off) == 0;
    };
    // What the stand-in keeps of the requests it was handed is the test's.
    const auto inUse = [&] {
        fake->requests.clear();
        fake->requests.shrink_to_fit();
        return kqz::heapcount::BytesInUse();
    };
    ASSERT_TRUE(cycle());
    const size_t before = inUse();
    bool fAll = true;
    for (int i = 0; i < 3; ++i)
        fAll = cycle() && fAll;
    const size_t after = inUse();
    ASSERT_TRUE(fAll);
    EXPECT_GT(before, 0u) << "the heap is counted";
    EXPECT_EQ(after, before);
#if defined(KQZ_SANITIZED)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects);
}

} // namespace
