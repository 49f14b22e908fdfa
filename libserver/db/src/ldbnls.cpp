/*
 * National languages (QDTNLSLANGUAGES): the languages the library knows, each
 * a 3-character code with a name of up to 32 characters. The reads by code ask
 * the NLSLANG table first; every successful change marks it stale.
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

} // extern "C"
