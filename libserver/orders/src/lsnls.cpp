// National languages and keywords defined by order. The define-language
// order adds, renames or deletes a language; a new language gets a
// placeholder copy of every keyword of the library's own language. The
// define-keyword order adds, changes or deletes a keyword; a new keyword is
// written in every language, as its text in its own language and as a
// placeholder in the others. A placeholder is "*" and the first 31
// characters of the text, so that an administrator sees at a glance which
// names still wait for their translation.
//
// Everything written is part of the client's unit of work: a failure half-way
// through a copy leaves the rows written so far to the client's end of
// transaction. The define-language order holds the NLSLANG table's mutex for
// its whole action, copy included, so that no other definition of a language
// runs between its insert and its copy; the languages' statement functions
// mark the table stale, and every process reads the change from the database.
#include "kqzldb.h"
#include "kqzlladmin.h"
#include "kqzlli.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <string>

namespace {

using kqz::ls::Fail;
using kqz::ls::Get16;

constexpr const char *kSource = "KQZPLLLA";
constexpr uint32_t kReplyLength = LS_GENERIC_REPLY_LENGTH;

// The define-language and define-keyword orders (kqzlladmin.h), from the
// start of the order.
namespace admin = kqz::ls::admin;
constexpr uint32_t kLangActionAt = admin::kBody + admin::kNlAction, kLangCodeAt = admin::kBody + admin::kNlLanguage,
                   kCodeWidth = admin::kLanguageWidth, kLangShortest = admin::kBody + admin::kNlLeast;
constexpr uint32_t kKeyActionAt = admin::kBody + admin::kKwAction, kKeyLangAt = admin::kBody + admin::kKwLanguage,
                   kKeyClassAt = admin::kBody + admin::kKwClass, kKeyCodeAt = admin::kBody + admin::kKwCode,
                   kKeyShortest = admin::kBody + admin::kKwLeast;

constexpr std::size_t kTextWidth = 32;
constexpr char kAdd = '0', kChange = '1', kDelete = '2';

// The keyword classes an administrator keeps by this order; the others are
// named by the definition orders of the objects they name.
bool OrderedClass(int16_t keyClass)
{
    return (keyClass >= 4 && keyClass <= 7) || keyClass >= 100;
}

std::string Placeholder(const std::string &text)
{
    return "*" + text.substr(0, kTextWidth - 1);
}

// The order's one variable text field, checked against its descriptor: false
// when the order's lengths do not add up.
bool VariableText(const void *order, std::string &out)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    const uint8_t *field = nullptr;
    uint32_t found = 0;
    if (LLsValidateOrderLength(order, h.ulLength, &field, 1, &found) != 0 || found != 1 || !field)
        return false;
    const uint16_t length = Get16(field);
    const char *chars = reinterpret_cast<const char *>(field + 2);
    out.assign(chars, strnlen(chars, length - 2u));
    return true;
}

std::string Code(const uint8_t *at)
{
    const char *p = reinterpret_cast<const char *>(at);
    return std::string(p, strnlen(p, kCodeWidth));
}

// A failure with its database code in the reply.
template <typename... Inserts>
APIRET FailWith(void *reply, APIRET code, int32_t sql, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    kqz::ls::reply::SetSecondary(reply, sql);
    return Fail(kSource, code, static_cast<ULONG>(sql), s, line, inserts...);
}

// Holds a cursor of the calling thread open until it is closed or goes.
class Cursor {
public:
    using Close = int32_t (*)(LS_SESSION_DATA *);
    Cursor(LS_SESSION_DATA *s, Close close) : s_(s), close_(close) {}
    ~Cursor()
    {
        if (open_)
            (void)close_(s_);
    }
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;
    void Opened() { open_ = true; }
    int32_t CloseNow()
    {
        open_ = false;
        return close_(s_);
    }

private:
    LS_SESSION_DATA *s_;
    Close close_;
    bool open_ = false;
};

int32_t CloseLanguages(LS_SESSION_DATA *s)
{
    return LdbFetchNLSLanguage(s, 3, nullptr, nullptr);
}

int32_t CloseKeywords(LS_SESSION_DATA *s)
{
    return LdbFetchNLSKeyword(s, 3, nullptr, nullptr, nullptr, nullptr);
}

// Copies every keyword of the library's own language into a new language as
// placeholders.
APIRET CopyOwnKeywords(LS_SESSION_DATA *s, const std::string &language, void *r)
{
    const std::string own = Code(reinterpret_cast<const uint8_t *>(s->control.achLanguageCode));
    Cursor cursor(s, CloseKeywords);
    int32_t sql = LdbFetchNLSKeyword(s, 1, own.c_str(), nullptr, nullptr, nullptr);
    if (sql != 0)
        return FailWith(r, LS_RC_NLS_CURSOR_OPEN, sql, s, __LINE__, "Define Language", "NLSKEYWORDS", "OPENCURSOR",
                        std::to_string(sql));
    cursor.Opened();
    for (;;) {
        int16_t keyClass = 0, keyCode = 0;
        char text[kTextWidth + 1] = {};
        sql = LdbFetchNLSKeyword(s, 2, own.c_str(), &keyClass, &keyCode, text);
        if (sql != 0)
            break;
        sql = LdbInsertNLSKeywords(s, keyClass, language.c_str(), keyCode, Placeholder(text).c_str());
        if (sql != 0)
            return FailWith(r, LS_RC_DATABASE, sql, s, __LINE__, "Define Language", "NLSKEYWORDS", "INSERT",
                            std::to_string(sql));
    }
    if (sql != kqz::sql::kNotFound)
        return FailWith(r, LS_RC_DATABASE, sql, s, __LINE__, "Define Language", "NLSKEYWORDS", "FETCH",
                        std::to_string(sql));
    sql = cursor.CloseNow();
    if (sql != 0)
        return FailWith(r, LS_RC_NLS_CURSOR_CLOSE, sql, s, __LINE__, "Define Language", "NLSKEYWORDS", "CLOSECURSOR",
                        std::to_string(sql));
    return 0;
}

APIRET AddLanguage(LS_SESSION_DATA *s, const std::string &language, const std::string &name, void *r)
{
    int32_t sql = LdbInsertNLSLanguage(s, language.c_str(), name.c_str());
    if (sql == kqz::sql::kDuplicateKey)
        return FailWith(r, LS_RC_NLS_LANG_EXISTS, sql, s, __LINE__, language, name);
    if (sql != 0)
        return FailWith(r, LS_RC_DATABASE, sql, s, __LINE__, "Define Language", "NLSLANGUAGES", "INSERT",
                        std::to_string(sql));
    return CopyOwnKeywords(s, language, r);
}

APIRET RenameLanguage(LS_SESSION_DATA *s, const std::string &language, const std::string &name, void *r)
{
    const int32_t sql = LdbUpdateNLSLanguage(s, language.c_str(), name.c_str());
    if (sql == kqz::sql::kDuplicateKey)
        return FailWith(r, LS_RC_NLS_NAME_TAKEN, sql, s, __LINE__, name, language);
    if (sql != 0)
        return FailWith(r, LS_RC_DATABASE, sql, s, __LINE__, "Define Language", "NLSLANGUAGES", "UPDATE",
                        std::to_string(sql));
    return 0;
}

APIRET DeleteLanguage(LS_SESSION_DATA *s, const std::string &language, void *r)
{
    int32_t sql = LdbDeleteNLSLanguage(s, language.c_str());
    if (sql == kqz::sql::kNotFound)
        return FailWith(r, LS_RC_NLS_NO_LANGUAGE, sql, s, __LINE__, "DeleteNlsLang  ", "NLSLANGUAGES", "DELETE",
                        language);
    if (sql != 0)
        return FailWith(r, LS_RC_DATABASE, sql, s, __LINE__, "DeleteNlsLang  ", "NLSLANGUAGES", "DELETE",
                        std::to_string(sql));
    // Its keywords go with it: left behind, they would name nothing and make the
    // language's next definition collide with them.
    sql = LdbDeleteNLSLanguageKeywords(s, language.c_str());
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return FailWith(r, LS_RC_DATABASE, sql, s, __LINE__, "DeleteNlsLang  ", "NLSKEYWORDS", "DELETE",
                        std::to_string(sql));
    return 0;
}

} // namespace

namespace kqz::ls {

APIRET DefNlsLangHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const auto *o = static_cast<const uint8_t *>(order);
    const LS_ORDER_HEADER h =
        StartReply(o, static_cast<uint8_t *>(reply), kReplyLength, Wire(ReplyCode::kDefNlsLanguage), ppEnd);
    std::string name;
    if (h.ulLength < kLangShortest || !VariableText(o, name))
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const char action = static_cast<char>(o[kLangActionAt]);
    if (action != kAdd && action != kChange && action != kDelete)
        return Fail(kSource, LS_RC_BAD_ACTION_CHAR, 0, s, __LINE__, std::string(1, action));
    const std::string language = Code(o + kLangCodeAt);
    // A busy table was reported by the hold itself.
    const APIRET held = HoldTableForUnit(s, LS_TABLE_NLSLANG, "NLS LANGUAGE");
    if (held == LLI_NO_TABLES)
        return Fail(kSource, LLI_NO_TABLES, 0, s, __LINE__, "Request", "NLS LANGUAGE", kSource);
    if (held != 0)
        return held;
    switch (action) {
    case kAdd: return AddLanguage(s, language, name, reply);
    case kChange: return RenameLanguage(s, language, name, reply);
    default: return DeleteLanguage(s, language, reply);
    }
}

APIRET DefNlsKeyHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const auto *o = static_cast<const uint8_t *>(order);
    const LS_ORDER_HEADER h =
        StartReply(o, static_cast<uint8_t *>(reply), kReplyLength, Wire(ReplyCode::kDefNlsKeyword), ppEnd);
    std::string text;
    if (h.ulLength < kKeyShortest || !VariableText(o, text))
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    const char action = static_cast<char>(o[kKeyActionAt]);
    const std::string language = Code(o + kKeyLangAt);
    const auto keyClass = static_cast<int16_t>(Get16(o + kKeyClassAt));
    const auto keyCode = static_cast<int16_t>(Get16(o + kKeyCodeAt));
    // Every value is checked before a statement runs.
    if (action != kAdd && action != kChange && action != kDelete)
        return Fail(kSource, LS_RC_UNKNOWN_ACTION, 0, s, __LINE__, std::string(1, action));
    if (action != kChange && !OrderedClass(keyClass))
        return Fail(kSource, LS_RC_NLS_KEY_CLASS, 0, s, __LINE__, std::to_string(keyClass));

    if (action != kChange) {
        const int32_t sql = LdbSelectNLSLanguage(s, language.c_str());
        if (sql == kqz::sql::kNotFound)
            return FailWith(reply, LS_RC_NLS_NO_LANGUAGE, sql, s, __LINE__, "SelectNLSLangs ", "NLSLANGUAGES", "SELECT",
                            language);
        if (sql != 0)
            return FailWith(reply, LS_RC_DATABASE, sql, s, __LINE__, "Define Keyword", "NLSLANGUAGES", "SELECT",
                            std::to_string(sql));
    }
    switch (action) {
    case kAdd: {
        const int32_t rc = LLsAddKeywordInLangs(s, language.c_str(), keyClass, keyCode, text.c_str());
        if (rc != 0)
            return FailWith(reply, LS_RC_NLS_KEY_LANGS, rc, s, __LINE__, std::to_string(rc));
        return 0;
    }
    case kChange: {
        const int32_t sql = LdbUpdateNLSKeywords(s, keyClass, language.c_str(), keyCode, text.c_str());
        if (sql != 0)
            return FailWith(reply, LS_RC_DATABASE, sql, s, __LINE__, "Define Keyword", "NLSLKEYWORDS", "UPDATE",
                            std::to_string(sql));
        return 0;
    }
    default: {
        const int32_t sql = LdbDeleteNLSKeyTypeByCode(s, keyClass, keyCode);
        if (sql != 0)
            return FailWith(reply, LS_RC_DATABASE, sql, s, __LINE__, "Define Keyword", "NLSLKEYWORDS", "DELETE",
                            std::to_string(sql));
        return 0;
    }
    }
}

} // namespace kqz::ls

extern "C" {

KQZAPI int32_t LLsAddKeywordInLangs(LS_SESSION_DATA *pSession, const char *pszLanguage, int16_t sKeyClass,
                                    int16_t sKeyCode, const char *pszKeyword)
{
    if (!pSession || !pszLanguage || !pszKeyword)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    // Compared as the statements store a code: its first three characters without
    // trailing blanks.
    const std::string own = kqz::sql::TrimChar(pszLanguage, kCodeWidth);
    const std::string text(pszKeyword, strnlen(pszKeyword, kTextWidth));
    Cursor cursor(s, CloseLanguages);
    int32_t sql = LdbFetchNLSLanguage(s, 1, nullptr, nullptr);
    if (sql != 0) {
        (void)Fail(kSource, LS_RC_NLS_CURSOR_OPEN, static_cast<ULONG>(sql), s, __LINE__, "Define Keyword",
                   "NLSLANGUAGES", "OPENCURSOR", std::to_string(sql));
        return sql;
    }
    cursor.Opened();
    bool ownFound = false;
    bool first = true;
    for (;;) {
        char code[kCodeWidth + 1] = {};
        char name[kTextWidth + 1] = {};
        sql = LdbFetchNLSLanguage(s, 2, code, name);
        if (sql != 0) {
            if (first) {
                // Not even one language: the library has none to write in.
                (void)Fail(kSource, LS_RC_NLS_CURSOR_FETCH, static_cast<ULONG>(sql), s, __LINE__, "Define Keyword",
                           "NLSLANGUAGES", "FETCH", std::to_string(sql));
                return sql;
            }
            break;
        }
        first = false;
        const std::string language = kqz::sql::TrimChar(code, kCodeWidth);
        const bool isOwn = language == own;
        ownFound = ownFound || isOwn;
        sql = LdbInsertNLSKeywords(s, sKeyClass, language.c_str(), sKeyCode,
                                   isOwn ? text.c_str() : Placeholder(text).c_str());
        if (sql != 0) {
            (void)Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "InsertNLSKeywrd", "NLSKEYWORDS",
                       "INSERT", std::to_string(sql));
            return sql;
        }
    }
    if (sql != kqz::sql::kNotFound) {
        (void)Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "Define Keyword", "NLSLANGUAGES",
                   "FETCH", std::to_string(sql));
        return sql;
    }
    sql = cursor.CloseNow();
    if (sql != 0) {
        (void)Fail(kSource, LS_RC_NLS_CURSOR_CLOSE, static_cast<ULONG>(sql), s, __LINE__, "Define Keyword",
                   "NLSLANGUAGES", "CLOSECURSOR", std::to_string(sql));
        return sql;
    }
    if (!ownFound)
        return Fail(kSource, LS_RC_NLS_NO_LANGUAGE, 0, s, __LINE__, "AddKeywdInLangs", "NLSLANGUAGES", "SELECT", own);
    return 0;
}

KQZAPI APIRET LLsProcessDefNlsLangOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::DefNlsLangHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessDefNlsKeyOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::DefNlsKeyHandler(pSession, pOrder, pReply, ppEnd));
}

} // extern "C"
