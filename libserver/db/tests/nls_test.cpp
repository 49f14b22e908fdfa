// National languages and their keywords on a fresh library database: the rows, the
// cursors and the code rule.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "libdbtest.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kqz::sql;

namespace {

// Adds nothing to the fixture but a suite name of its own. The tests read the tables back through
// Languages and Keywords, which run a cursor from opening to closing and return its rows in the
// order they came.
class NlsTest : public LibDbTest {};

// The cursor's rows as "CODE=name", each code exactly 3 characters as handed out.
std::vector<std::string> Languages()
{
    std::vector<std::string> out;
    // Mode 1 opens the cursor, 2 fetches a row and 3 closes it. These are EXPECTs because a fatal
    // assertion can't be used in a function that returns a value.
    EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 1, nullptr, nullptr), 0);
    for (;;) {
        char code[3];
        char name[33];
        // The fill makes a name that came without its terminator visible. The 33 bytes hold 32
        // characters and the terminator.
        std::memset(name, 'x', sizeof name);
        int32_t rc = LdbFetchNLSLanguage(nullptr, 2, code, name);
        if (rc != 0) {
            EXPECT_EQ(rc, kNotFound);
            // Any other mode runs nothing and answers the last statement's code.
            EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 9, code, name), kNotFound);
            break;
        }
        // The code is taken by its length, the name up to its terminator.
        out.push_back(std::string(code, 3) + "=" + name);
    }
    // Reaching the end does not replace the close: it is still called and must succeed.
    EXPECT_EQ(LdbFetchNLSLanguage(nullptr, 3, nullptr, nullptr), 0);
    return out;
}

TEST_P(NlsTest, LanguagesAreKeptByTheirThreeCharacterCode)
{
    // A new library has this one language.
    EXPECT_EQ(Languages(), std::vector<std::string>{"ENU=US_ENGLISH"});
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "ENU"), 0);
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "ENUX"), 0) << "a longer code is its first three characters";
    EXPECT_EQ(LdbSelectNLSLanguage(nullptr, "DEU"), kNotFound);

    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "DEUTSCH", "GERMAN"), 0); // stored as DEU
    // The code is taken, since DEUTSCH was cut to DEU. A refused insert leaves the earlier rows in
    // place, as the list below shows.
    EXPECT_EQ(LdbInsertNLSLanguage(nullptr, "DEU", "OTHER"), kDuplicateKey);
    EXPECT_EQ(LdbInsertNLSLanguage(nullptr, "GER", "GERMAN"), kDuplicateKey) << "names are unique too";
    // Names are not cut like codes: 33 characters are one too many and the row is refused.
    EXPECT_EQ(LdbInsertNLSLanguage(nullptr, "FRA", std::string(33, 'F').c_str()), kValueTooLong);
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "D ", "BLANK"), 0);
    // The list comes in the order of the codes. "D " was filled up to three characters, and a
    // blank sorts before the E of DEU.
    EXPECT_EQ(Languages(), (std::vector<std::string>{"D  =BLANK", "DEU=GERMAN", "ENU=US_ENGLISH"}));

    char name[33] = "";
    // Changes the name under an unchanged code.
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

// One language's keywords through the cursor, as "class/code=text".
std::vector<std::string> Keywords(const char *language)
{
    std::vector<std::string> out;
    EXPECT_EQ(LdbFetchNLSKeyword(nullptr, 1, language, nullptr, nullptr, nullptr), 0);
    for (;;) {
        // -1 is no value among the test rows, so a field the fetch didn't fill would show in the
        // result.
        int16_t cls = -1, code = -1;
        char text[33];
        std::memset(text, 'x', sizeof text);
        int32_t rc = LdbFetchNLSKeyword(nullptr, 2, language, &cls, &code, text);
        if (rc != 0) {
            EXPECT_EQ(rc, kNotFound);
            // Mode 0 is another one that runs nothing and repeats the kNotFound of the last fetch.
            EXPECT_EQ(LdbFetchNLSKeyword(nullptr, 0, language, &cls, &code, text), kNotFound);
            break;
        }
        out.push_back(std::to_string(cls) + "/" + std::to_string(code) + "=" + text);
    }
    EXPECT_EQ(LdbFetchNLSKeyword(nullptr, 3, language, nullptr, nullptr, nullptr), 0);
    return out;
}

// The key of a keyword is its class, language and code. The test goes from inserts over lookups
// and the highest code to updates and deletes, and each part relies on the rows the one before it
// left.
TEST_P(NlsTest, KeywordsAreKeptPerClassLanguageAndCode)
{
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "DEU", "GERMAN"), 0);
    // The rows are out of order on purpose, and ENUX has to land under ENU. Class 100 tells
    // numeric order from text order, where "100" would come before "4".
    const struct {
        int16_t cls;
        const char *language;
        int16_t code;
        const char *text;
    } rows[] = {{4, "ENU", 2, "Colour"}, {4, "ENUX", 1, "Size"}, {1, "ENU", 5, "Title"},
                {4, "DEU", 1, "*Size"},  {4, "DEU", 2, "Farbe"}, {100, "ENU", 7, "Size"}};
    for (const auto &r : rows)
        ASSERT_EQ(LdbInsertNLSKeywords(nullptr, r.cls, r.language, r.code, r.text), 0) << r.language << r.code;
    // The same key with another text is still a duplicate.
    EXPECT_EQ(LdbInsertNLSKeywords(nullptr, 4, "ENU", 2, "Other"), kDuplicateKey);
    EXPECT_EQ(LdbInsertNLSKeywords(nullptr, 4, "ENU", 3, std::string(33, 'K').c_str()), kValueTooLong);
    // 32 characters just fit. Code 3 is free because the row with 33 was refused.
    ASSERT_EQ(LdbInsertNLSKeywords(nullptr, 4, "ENU", 3, std::string(32, 'K').c_str()), 0);
    // Ordered by class, then code, both as numbers.
    EXPECT_EQ(Keywords("ENU"), (std::vector<std::string>{"1/5=Title", "4/1=Size", "4/2=Colour",
                                                         "4/3=" + std::string(32, 'K'), "100/7=Size"}));
    // A language that isn't there is no error: the cursor opens and is at its end with the first
    // fetch.
    EXPECT_EQ(Keywords("FRA"), std::vector<std::string>{});

    int16_t code = -1;
    ASSERT_EQ(LdbSelectNLSKeywordCode(nullptr, "ENU", 4, "Colour", &code), 0);
    EXPECT_EQ(code, 2);
    // Size is in the table for ENU twice, as 4/1 and 100/7.
    ASSERT_EQ(LdbSelectNLSKeywordCode(nullptr, "ENU", 100, "Size", &code), 0);
    EXPECT_EQ(code, 7) << "the class is part of the key";
    EXPECT_EQ(LdbSelectNLSKeywordCode(nullptr, "DEU", 4, "Colour", &code), kNotFound);
    // A text two codes share answers with the lower one.
    ASSERT_EQ(LdbInsertNLSKeywords(nullptr, 4, "DEU", 9, "Farbe"), 0);
    // Codes 2 and 9 both have the text Farbe now.
    ASSERT_EQ(LdbSelectNLSKeywordCode(nullptr, "DEU", 4, "Farbe", &code), 0);
    EXPECT_EQ(code, 2);

    // The highest code of a class in a language; none gives 0 and 0.
    const struct {
        const char *language;
        int16_t cls, max;
    } maxima[] = {{"ENU", 4, 3}, {"ENUX", 4, 3}, {"DEU", 4, 9}, {"ENU", 7, 0}, {"FRA", 4, 0}};
    for (const auto &m : maxima) {
        // Starts at -1 so that the 0 for a class or language without keywords is seen to be set.
        int16_t max = -1;
        EXPECT_EQ(LdbSelectMaxNLSKeywordCode(nullptr, m.language, m.cls, &max), 0) << m.language << m.cls;
        EXPECT_EQ(max, m.max) << m.language << m.cls;
    }

    EXPECT_EQ(LdbUpdateNLSKeywords(nullptr, 4, "DEU", 2, "Farbton"), 0);
    // Code 8 doesn't exist, and an update adds no row.
    EXPECT_EQ(LdbUpdateNLSKeywords(nullptr, 4, "DEU", 8, "Nichts"), kNotFound);
    EXPECT_EQ(LdbUpdateNLSKeywords(nullptr, 4, "DEU", 2, std::string(33, 'F').c_str()), kValueTooLong);
    // One language's keyword, then one code in every language.
    EXPECT_EQ(LdbDeleteNLSKeywords(nullptr, 4, "DEU", 1), 0);
    EXPECT_EQ(LdbDeleteNLSKeywords(nullptr, 4, "DEU", 1), kNotFound);
    // DEU lost its code 1, while 4/1 of ENU is still among the five.
    EXPECT_EQ(Keywords("ENU").size(), 5u) << "the other languages keep theirs";
    // Takes 4/2 out of both languages in one call: Colour from ENU and Farbton from DEU.
    EXPECT_EQ(LdbDeleteNLSKeyTypeByCode(nullptr, 4, 2), 0);
    EXPECT_EQ(LdbDeleteNLSKeyTypeByCode(nullptr, 4, 2), kNotFound);
    // Of the three German rows, 1 and 2 were deleted above, which leaves 9.
    EXPECT_EQ(Keywords("DEU"), std::vector<std::string>{"4/9=Farbe"});
    EXPECT_EQ(Keywords("ENU"),
              (std::vector<std::string>{"1/5=Title", "4/1=Size", "4/3=" + std::string(32, 'K'), "100/7=Size"}));
    ASSERT_EQ(LdbCommit(), 0);
}

// The names of an index class's views go with the class; other classes' views and other
// keyword classes keep theirs.
TEST_P(NlsTest, AClassesViewNamesGoInEveryLanguage)
{
    ASSERT_EQ(LdbInsertNLSLanguage(nullptr, "DEU", "GERMAN"), 0);
    // The first number is the view, the second its index class: views 5 and 6 belong to class 1,
    // view 7 to class 0.
    for (const char *view : {"(5, 1, 'ICV00005'", "(6, 1, 'ICV00006'", "(7, 0, 'ICV00007'"})
        ASSERT_EQ(ExecuteImmediate(std::string("INSERT INTO QDTVIEWDEFS VALUES ") + view +
                                   ", 0, 0, CURRENT TIMESTAMP, 'M', 'P', 1, 0, 0, 0, 1, 1)"),
                  0);
    for (const char *language : {"ENU", "DEU"})
        for (int16_t code : {5, 6, 7}) {
            // A view's name is a keyword of class 3 with the view's number as its code. The same
            // codes also go in under class 1, to show that a match on the code alone is not
            // enough.
            ASSERT_EQ(LdbInsertNLSKeywords(nullptr, 3, language, code, "view"), 0);
            ASSERT_EQ(LdbInsertNLSKeywords(nullptr, 1, language, code, "attribute"), 0);
        }
    // Keyword class 3, index class 1: the names of views 5 and 6 go in both languages, four rows
    // in one call.
    EXPECT_EQ(LdbDeleteClassViewNames(nullptr, 3, 1), 0);
    // No names are left for the class, so a repeat reports kNotFound.
    EXPECT_EQ(LdbDeleteClassViewNames(nullptr, 3, 1), kNotFound);
    for (const char *language : {"ENU", "DEU"})
        EXPECT_EQ(Keywords(language),
                  (std::vector<std::string>{"1/5=attribute", "1/6=attribute", "1/7=attribute", "3/7=view"}))
            << language;
    ASSERT_EQ(LdbCommit(), 0);
}

} // namespace

// Runs each test of the suite once per backend, with BackendName giving the suffix of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Backends, NlsTest, KQZ_DB_BACKENDS, BackendName);
