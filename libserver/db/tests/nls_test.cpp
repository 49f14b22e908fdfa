// National languages on a fresh library database: the rows, the cursor and the code rule.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kqz::sql;

namespace {

class NlsTest : public LibDbTest {};

// The cursor's rows as "CODE=name", each code exactly 3 characters as handed out.
std::vector<std::string> Languages()
{
    std::vector<std::string> out;
    EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 1, nullptr, nullptr), 0);
    for (;;) {
        char code[3];
        char name[33];
        std::memset(name, 'x', sizeof name);
        int32_t rc = LdbFetchNLSLanguage(nullptr, 2, code, name);
        if (rc != 0) {
            EXPECT_EQ(rc, kNotFound);
            // Any other mode runs nothing and answers the last statement's code.
            EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 9, code, name), kNotFound);
            break;
        }
        out.push_back(std::string(code, 3) + "=" + name);
    }
    EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 3, nullptr, nullptr), 0);
    return out;
}

TEST_P(NlsTest, LanguagesAreKeptByTheirThreeCharacterCode)
{
    EXPECT_EQ(Languages(), std::vector<std::string>{"ENU=US_ENGLISH"});
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "ENU"), 0);
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "ENUX"), 0) << "a longer code is its first three characters";
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "DEU"), kNotFound);

    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "DEUTSCH", "GERMAN"), 0); // stored as DEU
    EXPECT_EQ(LdbInsertNLSLanguage(nullptr, "DEU", "OTHER"), kDuplicateKey);
    EXPECT_EQ(LdbInsertNLSLanguage(nullptr, "GER", "GERMAN"), kDuplicateKey) << "names are unique too";
    EXPECT_EQ(LdbInsertNLSLanguage(nullptr, "FRA", std::string(33, 'F').c_str()), kValueTooLong);
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "D ", "BLANK"), 0);
    EXPECT_EQ(Languages(), (std::vector<std::string>{"D  =BLANK", "DEU=GERMAN", "ENU=US_ENGLISH"}));

    char name[33] = "";
    ASSERT_EQ(LdbUpdateNLSLanguage(nullptr, "DEU", "DEUTSCH"), 0);
    ASSERT_EQ(LdbSelectNLSLanguageName(nullptr, "DEU", name), 0);
    EXPECT_STREQ(name, "DEUTSCH");
    EXPECT_EQ(LdbSelectNLSLanguageName(nullptr, "ITA", name), kNotFound);
    EXPECT_EQ(LdbUpdateNLSLanguage(nullptr, "ITA", "ITALIAN"), kNotFound);
    ASSERT_EQ(LdbDeleteNLSLanguage(nullptr, "DEU"), 0);
    EXPECT_EQ(LdbDeleteNLSLanguage(nullptr, "DEU"), kNotFound);
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "DEU"), kNotFound);
    ASSERT_EQ(LdbCommit(), 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, NlsTest, KQZ_DB_BACKENDS, BackendName);
