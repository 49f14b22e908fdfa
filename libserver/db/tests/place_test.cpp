// Where a library database lives: the root's record, the settings and the
// schema rule that every program shares.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "fixture.h"
#include "kqzlibdbplace.h"

namespace {

namespace ldb = kqz::libdb;

// Holds the two environment settings for one scope. The destructor unsets both and does not put
// back earlier values, so one case's settings cannot reach the next.
struct Settings {
    Settings(const char *pg, const char *schema)
    {
        Set("KQZ_LIBDB_PG", pg);
        Set("KQZ_LIBDB_SCHEMA", schema);
    }
    ~Settings()
    {
        unsetenv("KQZ_LIBDB_PG");
        unsetenv("KQZ_LIBDB_SCHEMA");
    }
    static void Set(const char *name, const char *value)
    {
        // A null means unset, not "leave alone", since a value inherited from the shell would
        // otherwise decide the case. setenv itself must not be given a null value.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
};

TEST(LibraryPlace, TheSchemaIsTheGivenOneElseTheNameInLowerCase)
{
    EXPECT_EQ(ldb::SchemaFor("LIBSRV1", ""), "libsrv1");
    // Only letters change; the digit and the dollar sign come through as they are.
    EXPECT_EQ(ldb::SchemaFor("Lib$2", ""), "lib$2");
    EXPECT_EQ(ldb::SchemaFor("LIBSRV1", "shared"), "shared");
}

TEST(LibraryPlace, RecordTextsDecode)
{
    struct Case {
        const char *what, *text;
        std::optional<ldb::ServerPlace> want;
    } cases[] = {
        {"both fields", "connection=host=h dbname=d\nschema=s\n", ldb::ServerPlace{"host=h dbname=d", "s"}},
        {"line ends of another system", "connection=host=h\r\nschema=s\r\n", ldb::ServerPlace{"host=h", "s"}},
        {"no schema", "connection=host=h\n", ldb::ServerPlace{"host=h", ""}},
        {"no line end", "schema=s\nconnection=host=h", ldb::ServerPlace{"host=h", "s"}},
        {"no connection", "schema=s\n", std::nullopt},
        {"an empty connection", "connection=\nschema=s\n", std::nullopt},
        {"an unknown field", "connection=host=h\npassword=x\n", std::nullopt},
        {"a line without a field", "connection=host=h\ngarbage\n", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<ldb::ServerPlace> got = ldb::DecodeServerPlace(c.text);
        // An ASSERT, because it guards the reads of c.want below: once it holds, a decoded place
        // implies an expected one.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->connection, c.want->connection) << c.what;
            EXPECT_EQ(got->schema, c.want->schema) << c.what;
        }
    }
    // The connection has spaces and equals signs of its own, so the round trip holds only if a
    // line is split at its first equals sign.
    const ldb::ServerPlace place{"host=h port=5 dbname=d", "lib1"};
    const std::optional<ldb::ServerPlace> back = ldb::DecodeServerPlace(ldb::EncodeServerPlace(place));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->connection, place.connection);
    EXPECT_EQ(back->schema, place.schema);
    // Well formed but 4108 bytes long (11 + 4096 + 1), and refused as a whole, not cut short.
    EXPECT_FALSE(ldb::DecodeServerPlace("connection=" + std::string(4096, 'h') + "\n"));
}

// A suite of its own, as googletest does not let TEST and TEST_F share a suite name.
class LibraryPlaceOfRoot : public FreshRoot {};

TEST_F(LibraryPlaceOfRoot, TheRootsRecordComesBeforeTheSettings)
{
    struct Case {
        const char *what;
        bool recorded;
        const char *pg, *schema;
        std::optional<ldb::ServerPlace> want;
    } cases[] = {
        {"nothing: the SQLite file", false, nullptr, nullptr, std::nullopt},
        {"the setting alone: the name's schema", false, "host=s", nullptr, ldb::ServerPlace{"host=s", "libsrv1"}},
        {"the setting and its schema", false, "host=s", "other", ldb::ServerPlace{"host=s", "other"}},
        {"the record alone", true, nullptr, nullptr, ldb::ServerPlace{"host=r", "made"}},
        {"the record before the settings", true, "host=s", "other", ldb::ServerPlace{"host=r", "made"}},
    };
    // All cases share one root, so each round sets both the environment and the record itself and
    // relies on nothing from the round before.
    for (const Case &c : cases) {
        const Settings settings(c.pg, c.schema);
        if (c.recorded)
            ASSERT_TRUE(ldb::RecordServerPlace(root, "LIBSRV1", {"host=r", "made"})) << c.what;
        else
            ldb::ForgetServerPlace(root, "LIBSRV1");
        const std::optional<ldb::ServerPlace> got = ldb::FindServerPlace(root, "LIBSRV1");
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->connection, c.want->connection) << c.what;
            EXPECT_EQ(got->schema, c.want->schema) << c.what;
        }
    }
    // The record is the owner's alone, and only its own database's.
    struct stat st {};
    // Needs the last case of the table to be a recorded one, as the file looked at here is what
    // that round left behind.
    ASSERT_EQ(stat((root + "/DB/LIBSRV1.pg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(ldb::FindServerPlace(root, "LIBSRV2"));
}

TEST_F(LibraryPlaceOfRoot, ARecordWithoutASchemaTakesTheNamesAndABrokenOneIsNone)
{
    // The record is written by hand here, not by RecordServerPlace, so its directory must be there
    // first.
    std::filesystem::create_directories(root + "/DB");
    WriteHost(root + "/DB/LIBSRV1.pg", "connection=host=r\n");
    std::optional<ldb::ServerPlace> got = ldb::FindServerPlace(root, "LIBSRV1");
    ASSERT_TRUE(got);
    // DecodeServerPlace leaves a missing schema empty; FindServerPlace is the one that fills in
    // the lower-case name.
    EXPECT_EQ(got->schema, "libsrv1");
    WriteHost(root + "/DB/LIBSRV1.pg", "host=r\n");
    EXPECT_FALSE(ldb::FindServerPlace(root, "LIBSRV1"));
}

} // namespace
