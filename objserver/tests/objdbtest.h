/*
 * Fixture for tests that run object-server programs as processes of their
 * own: a fresh root and an object-server database that the programs open by
 * the server's name, on the backend of the case's parameter. On PostgreSQL the
 * database is a schema of the case's own on the server KQZ_TEST_PG names (the
 * case is skipped without it), reached through the settings the programs read
 * (KQZ_OBJDB_PG, KQZ_OBJDB_SCHEMA) and dropped when the case ends; on SQLite
 * it lives in the fresh root.
 */
#ifndef KQZ_OBJDBTEST_H
#define KQZ_OBJDBTEST_H

#include "fixture.h"
#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <string>

class ObjectServerDbTest : public FreshRoot, public ::testing::WithParamInterface<kqz::sql::Backend> {
protected:
    // server: the name the programs open the database by; prefix: the start of
    // the PostgreSQL schema's name, which the process id and a count complete.
    ObjectServerDbTest(std::string server, std::string prefix) : server_(std::move(server)), prefix_(std::move(prefix))
    {
    }
    // A derived SetUp returns at once when this one skipped or failed.
    void SetUp() override;
    // A derived TearDown ends its own connections before it calls this one.
    void TearDown() override;

    kqz::sql::Target target; // the database the programs open
    std::string schema;      // the PostgreSQL schema; empty on SQLite

private:
    std::string server_, prefix_;
};

#endif
