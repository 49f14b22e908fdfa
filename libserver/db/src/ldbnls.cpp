/*
 * National languages (QDTNLSLANGUAGES): the languages the library knows, each
 * a 3-character code with a name of up to 32 characters. The reads by code ask
 * the NLSLANG table first; every successful change marks it stale.
 *
 * Keywords (QDTNLSKEYWORDS): the display text of a catalogue object in one
 * language, keyed by keyword class, language and code. No catalogue table
 * caches them, so their changes mark nothing stale.
 */
#include "kqzldb.h"
#include "kqzlli.h"
#include "ldbexec.h"

#include <cstring>

using namespace kqz::ldb;

namespace {

constexpr std::size_t kCode = 3, kName = 32;

const StatementText kInsLang("INSERT INTO QDTNLSLANGUAGES (LANGUAGECODE, LANGUAGENAME) VALUES (?, ?)");
const StatementText kUpdLang("UPDATE QDTNLSLANGUAGES SET LANGUAGENAME = ? WHERE LANGUAGECODE = ?");
const StatementText kDelLang("DELETE FROM QDTNLSLANGUAGES WHERE LANGUAGECODE = ?");
const StatementText kFetchLang("SELECT LANGUAGECODE, LANGUAGENAME FROM QDTNLSLANGUAGES ORDER BY LANGUAGECODE");
const StatementText kSelLang("SELECT LANGUAGECODE FROM QDTNLSLANGUAGES WHERE LANGUAGECODE = ?");
const StatementText kSelLangName("SELECT LANGUAGENAME FROM QDTNLSLANGUAGES WHERE LANGUAGECODE = ?");

const StatementText kInsKey("INSERT INTO QDTNLSKEYWORDS (KEYWORDCLASSFI, LANGUAGECODE, KEYWORDCODE, KEYWORDSTRING) "
                            "VALUES (?, ?, ?, ?)");
const StatementText kUpdKey("UPDATE QDTNLSKEYWORDS SET KEYWORDSTRING = ? "
                            "WHERE KEYWORDCLASSFI = ? AND LANGUAGECODE = ? AND KEYWORDCODE = ?");
const StatementText
    kDelKey("DELETE FROM QDTNLSKEYWORDS WHERE KEYWORDCLASSFI = ? AND LANGUAGECODE = ? AND KEYWORDCODE = ?");
const StatementText kDelLangKeys("DELETE FROM QDTNLSKEYWORDS WHERE LANGUAGECODE = ?");
const StatementText kDelKeyEveryLang("DELETE FROM QDTNLSKEYWORDS WHERE KEYWORDCLASSFI = ? AND KEYWORDCODE = ?");
const StatementText kDelViewNames("DELETE FROM QDTNLSKEYWORDS WHERE KEYWORDCLASSFI = ? AND KEYWORDCODE IN "
                                  "(SELECT VIEWID FROM QDTVIEWDEFS WHERE CLASSID = ?)");
const StatementText kFetchKey("SELECT KEYWORDCLASSFI, KEYWORDCODE, KEYWORDSTRING FROM QDTNLSKEYWORDS "
                              "WHERE LANGUAGECODE = ? ORDER BY KEYWORDCLASSFI, KEYWORDCODE");
// Texts are not unique: the lowest code of a text answers, whichever row the database meets first.
const StatementText kSelKeyCode("SELECT KEYWORDCODE FROM QDTNLSKEYWORDS "
                                "WHERE LANGUAGECODE = ? AND KEYWORDCLASSFI = ? AND KEYWORDSTRING = ? "
                                "ORDER BY KEYWORDCODE");
const StatementText
    kMaxKeyCode("SELECT MAX(KEYWORDCODE) FROM QDTNLSKEYWORDS WHERE LANGUAGECODE = ? AND KEYWORDCLASSFI = ?");

} // namespace

extern "C" {

int32_t LdbInsertNLSLanguage(LS_SESSION_DATA *, const char *code, const char *name)
{
    return Stale(Exec(kInsLang, {Char(code, kCode), Varchar(name)}), {LS_TABLE_NLSLANG});
}

int32_t LdbUpdateNLSLanguage(LS_SESSION_DATA *, const char *code, const char *name)
{
    return Stale(Exec(kUpdLang, {Varchar(name), Char(code, kCode)}), {LS_TABLE_NLSLANG});
}

int32_t LdbDeleteNLSLanguage(LS_SESSION_DATA *, const char *code)
{
    return Stale(Exec(kDelLang, {Char(code, kCode)}), {LS_TABLE_NLSLANG});
}

int32_t LdbFetchNLSLanguage(LS_SESSION_DATA *, int16_t mode, char *code, char *name)
{
    // Any other mode runs nothing and answers what the last statement answered.
    if (mode != 1 && mode != 2 && mode != 3)
        return kqz::sql::LastSqlca().sqlcode;
    return ActionCursor(kFetchLang, mode, {}, {OChar(code, kCode), OVarchar(name, kName + 1)});
}

int32_t LdbSelectNLSLanguage(LS_SESSION_DATA *s, const char *code)
{
    if (LLiSelectNLSLanguageName(s, code, nullptr) == 0)
        return 0;
    return SelectInto(kSelLang, {Char(code, kCode)}, {});
}

int32_t LdbSelectNLSLanguageName(LS_SESSION_DATA *s, const char *code, char *name)
{
    char padded[kName];
    if (LLiSelectNLSLanguageName(s, code, padded) == 0) {
        // Handed out as the database read gives it (terminated, no trailing blanks), so the
        // caller sees one form whichever answered.
        std::size_t n = kName;
        while (n > 0 && padded[n - 1] == ' ')
            --n;
        if (name) {
            std::memcpy(name, padded, n);
            name[n] = '\0';
        }
        return 0;
    }
    return SelectInto(kSelLangName, {Char(code, kCode)}, {OVarchar(name, kName + 1)});
}

int32_t LdbInsertNLSKeywords(LS_SESSION_DATA *, int16_t keyClass, const char *code, int16_t keyCode, const char *text)
{
    return Exec(kInsKey, {Num(keyClass), Char(code, kCode), Num(keyCode), Varchar(text)});
}

int32_t LdbUpdateNLSKeywords(LS_SESSION_DATA *, int16_t keyClass, const char *code, int16_t keyCode, const char *text)
{
    return Exec(kUpdKey, {Varchar(text), Num(keyClass), Char(code, kCode), Num(keyCode)});
}

int32_t LdbDeleteNLSKeywords(LS_SESSION_DATA *, int16_t keyClass, const char *code, int16_t keyCode)
{
    return Exec(kDelKey, {Num(keyClass), Char(code, kCode), Num(keyCode)});
}

int32_t LdbDeleteNLSLanguageKeywords(LS_SESSION_DATA *, const char *code)
{
    return Exec(kDelLangKeys, {Char(code, kCode)});
}

int32_t LdbDeleteNLSKeyTypeByCode(LS_SESSION_DATA *, int16_t keyClass, int16_t keyCode)
{
    return Exec(kDelKeyEveryLang, {Num(keyClass), Num(keyCode)});
}

int32_t LdbDeleteClassViewNames(LS_SESSION_DATA *, int16_t keyClass, int16_t classId)
{
    return Exec(kDelViewNames, {Num(keyClass), Num(classId)});
}

int32_t LdbFetchNLSKeyword(LS_SESSION_DATA *, int16_t mode, const char *code, int16_t *keyClass, int16_t *keyCode,
                           char *text)
{
    if (mode != 1 && mode != 2 && mode != 3)
        return kqz::sql::LastSqlca().sqlcode;
    return ActionCursor(kFetchKey, mode, {Char(code, kCode)},
                        {OSmall(keyClass), OSmall(keyCode), OVarchar(text, kName + 1)});
}

int32_t LdbSelectNLSKeywordCode(LS_SESSION_DATA *, const char *code, int16_t keyClass, const char *text,
                                int16_t *keyCode)
{
    return SelectFirst(kSelKeyCode, {Char(code, kCode), Num(keyClass), Varchar(text)}, {OSmall(keyCode)});
}

int32_t LdbSelectMaxNLSKeywordCode(LS_SESSION_DATA *, const char *code, int16_t keyClass, int16_t *maxCode)
{
    kqz::sql::Query q(kMaxKeyCode);
    Bind(q, {Char(code, kCode), Num(keyClass)});
    int32_t rc = q.SelectOne();
    if (rc != 0)
        return rc;
    // A class without keywords in the language has no maximum: its first code follows 0.
    int16_t value = 0, indicator = 0;
    rc = q.GetSmall(0, value, &indicator);
    if (maxCode)
        *maxCode = rc == 0 && indicator >= 0 ? value : 0;
    return rc;
}

} // extern "C"
