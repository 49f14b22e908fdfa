// Fixture for the statement functions: each test starts from a new library
// database, on each backend that DbTest runs.
#ifndef KQZ_LIBDBTEST_H
#define KQZ_LIBDBTEST_H

#include "kqzlibdb.h"
#include "sqltest.h"

class LibDbTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kqz::libdb::CreateSettings s;
        s.public_password = "public";
        s.admin_password = "admin";
        kqz::libdb::CreateFailure failure;
        ASSERT_EQ(kqz::libdb::CreateLibraryDatabase(s, &failure), 0) << failure.message;
    }
};

#endif
