// The extended-error record that a failed library request leaves on the
// caller's RCSTRUCT, the call's library session, and the mutex wrappers' codes.
#include "kqzfmutil.h"

#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// ulExtReason holds the record's address as an integer, so a value of 0 comes back as a null
// pointer, which the tests check before reading any field.
const DOCSSRESPONSEINFO *Attached(const RCSTRUCT &rc)
{
    return reinterpret_cast<const DOCSSRESPONSEINFO *>(rc.ulExtReason);
}

// Owns the attached record: the destructor also runs when an ASSERT leaves the test early, and
// freeing a null pointer does nothing. Only the record attached last is freed here.
struct RC {
    RCSTRUCT rc{};
    ~RC() { std::free(reinterpret_cast<void *>(rc.ulExtReason)); }
};

TEST(ExtendedError, AFailedLibraryClientCallIsNamedAndItsCodeKept)
{
    RC r;
    // Sixty characters overrun the name field, so the record should keep the first
    // FM_CLIENT_API_NAME_SIZE - 1 of them and a terminator.
    const std::string longName(60, 'L');
    ASSERT_EQ(ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, longName.c_str(), 8635, &r.rc), 0);
    const DOCSSRESPONSEINFO *rec = Attached(r.rc);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->ulStruct, DOCSSRESPONSEINFO_STRUCT);
    EXPECT_EQ(rec->lFMCode, FM_RC_LIBCLIENT_FAILED);
    EXPECT_EQ(rec->sClientCode, 8635);
    EXPECT_EQ(std::string(rec->szLibClientAPIName), longName.substr(0, FM_CLIENT_API_NAME_SIZE - 1));
    EXPECT_EQ(r.rc.ulExtRC, 0u);
}

TEST(ExtendedError, AFailedReplyIsCopiedAndReplacesARecordAttachedBefore)
{
    RC r;
    ASSERT_EQ(ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibEndRequest", 1, &r.rc), 0);
    DOCSSRESPONSEINFO reply{};
    reply.usReplyNum = 3;
    reply.usOrderCode = 1921;
    reply.lFMCode = FM_RC_LIB_REQUEST_FAILED;
    reply.lLibraryCode = 7334;
    reply.lSQLCode = -803;
    // With this code the fourth argument carries the address of a reply record, where the call
    // above passes a plain number.
    ASSERT_EQ(ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, nullptr, reinterpret_cast<uintptr_t>(&reply), &r.rc),
              0);
    const DOCSSRESPONSEINFO *rec = Attached(r.rc);
    ASSERT_NE(rec, nullptr);
    EXPECT_NE(rec, &reply) << "the caller's record is copied, not kept";
    EXPECT_EQ(rec->usReplyNum, 3);
    EXPECT_EQ(rec->usOrderCode, 1921);
    EXPECT_EQ(rec->lLibraryCode, 7334);
    EXPECT_EQ(rec->lSQLCode, -803);
    // The reply's name is empty, so "LibEndRequest" from the first record must not show through.
    EXPECT_EQ(rec->szLibClientAPIName[0], '\0');
}

TEST(ExtendedError, AnyOtherCodeAttachesNothing)
{
    RC r;
    // The refusal is reported twice, as the return value and in ulExtRC, while ulExtReason stays
    // 0.
    EXPECT_EQ(ReturnExtError(nullptr, 6080, "LibEndRequest", 1, &r.rc), FM_RC_BAD_EXT_ERROR);
    EXPECT_EQ(r.rc.ulExtReason, 0u);
    EXPECT_EQ(r.rc.ulExtRC, static_cast<ULONG>(FM_RC_BAD_EXT_ERROR));
}

TEST(LibSession, TheCallsOwnSessionDataComesBeforeTheSessionsLibrarySession)
{
    QX3SESSION session{};
    // The two ints only lend distinct addresses to compare; their values don't matter.
    int own = 0, duplicate = 0;
    session.pSession = &own;
    RCSTRUCT rc{};
    EXPECT_EQ(GetLibSession(&session, &rc), &own);
    QX3SESSIONDATA data{};
    data.pSession = &duplicate;
    // Until here ulReserved was 0, which made the lookup fall back to the session's own pSession.
    rc.ulReserved = reinterpret_cast<uintptr_t>(&data);
    EXPECT_EQ(GetLibSession(&session, &rc), &duplicate);
    EXPECT_EQ(GetLibSession(nullptr, nullptr), nullptr);
}

TEST(MutexWrappers, TheSystemsAnswersBecomeTheInterfacesCodes)
{
    HMTX m = 0;
    ASSERT_EQ(sCreateMutexSem(&m), 0);
    ASSERT_EQ(sRequestMutexSem(m, 1000), 0);
    USHORT other = 0;
    // A second thread makes the request because this one already holds the mutex. The time-out of
    // 0 avoids a wait, and join ensures that the result is written before it is read.
    std::thread([&] { other = sRequestMutexSem(m, 0); }).join();
    EXPECT_EQ(other, FM_RC_MUTEX_TIMEOUT) << "held by another thread";
    EXPECT_EQ(sReleaseMutexSem(m), 0);
    EXPECT_EQ(sReleaseMutexSem(m), FM_RC_MUTEX_RELEASE) << "not held";
    EXPECT_EQ(sCloseMutexSem(m), 0);
    // m still holds the closed handle's value; request and close each report it with their own
    // code.
    EXPECT_EQ(sRequestMutexSem(m, 0), FM_RC_MUTEX_BAD_HANDLE);
    EXPECT_EQ(sCloseMutexSem(m), FM_RC_MUTEX_CLOSE);
}

} // namespace
