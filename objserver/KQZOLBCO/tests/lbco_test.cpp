// The isolator wrappers' own answers: missing arguments and the outcomes
// they turn into success.
#include "kqzlbco.h"

#include <gtest/gtest.h>

namespace {

TEST(LbCo, MissingArgumentsAreRefusedWithoutCallingTheIsolator)
{
    void *none = nullptr;
    EXPECT_EQ(LbsDeallocate(&none), LBS_RC_NULL_ARGUMENT);
    EXPECT_EQ(LbsDeallocate(nullptr), LBS_RC_NULL_ARGUMENT);
    void *block = LbsAllocate(16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(block)[15], 0);
    EXPECT_EQ(LbsDeallocate(&block), 0);
    EXPECT_EQ(block, nullptr);

    ISOCONNECTION *conn = nullptr;
    ISOSESSION *session = reinterpret_cast<ISOSESSION *>(&conn);
    EXPECT_EQ(LbsIsoConnect(nullptr, &conn), LBS_RC_NULL_ARGUMENT);
    EXPECT_EQ(LbsIsoInitClient("SERVER", nullptr, &session), LBS_RC_NULL_ARGUMENT);
    EXPECT_EQ(LbsIsoDisconnect(nullptr), LBS_RC_NULL_ARGUMENT);
    void *msg = nullptr;
    ULONG cb = 0;
    HISO resp = nullptr;
    EXPECT_EQ(LbsIsoReceive(nullptr, &msg, &cb, 0, &resp), LBS_RC_NULL_ARGUMENT);
    EXPECT_EQ(LbsIsoAllocateMsg(nullptr, 64), nullptr);
    EXPECT_EQ(LbsIsoDeallocateMsg(nullptr, nullptr), LBS_RC_NULL_ARGUMENT);
    // A clean-up path whose session is gone: nothing to do, and no failure.
    EXPECT_EQ(LbsIsoForceOutClient(nullptr, nullptr), 0);
}

} // namespace
