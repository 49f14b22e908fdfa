// The pieces the activity-log transition and the expired-suspension check
// share (see utwf.h).
#include "utwf.h"

#include "kqz/bytes.h"
#include "kqzfmrows.h"
#include "kqzlcpart.h"
#include "kqzprb.h"

#include <cstring>
#include <optional>

namespace {

// No quote and no blank is in this set, so an id that passes UtilIsItemIdForm cannot end the SQL
// literal it is put into.
constexpr const char kItemIdAlphabet[] = "#$@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The interface's user ids and passwords are limited to 26 and 8 characters.
constexpr const char *kNoApplication = nullptr;
constexpr ULONG kPlainSession = 0;
// Column types whose value is a length word and the characters it counts.
constexpr USHORT kVarchar = 448, kLongVarchar = 456;
constexpr size_t kLengthWord = 2;

// The row is checked here because UtilQueryReply::Row only does pointer arithmetic. An empty or
// freed reply has usRows 0, so each lookup in it gives nullopt, which the callers turn into false.
std::optional<kqz::fm::Column> ColumnOf(const UtilQueryReply &q, USHORT r, size_t i)
{
    if (r >= q.usRows || !q.pRows)
        return std::nullopt;
    return kqz::fm::ColumnAt(q.Row(r), q.usColumns, q.pColumns, i);
}
std::optional<kqz::fm::Column> ColumnNamed(const UtilQueryReply &q, USHORT r, std::string_view name)
{
    if (r >= q.usRows || !q.pRows)
        return std::nullopt;
    return kqz::fm::FindColumn(q.Row(r), q.usColumns, q.pColumns, name);
}
// The characters of a column: a variable text's those its length word counts
// (a word that counts itself), a fixed one's its whole width.
std::string_view CharsOf(const kqz::fm::Column &c)
{
    if (c.fNull)
        return {};
    if (c.usType != kVarchar && c.usType != kLongVarchar)
        return {c.pValue, c.cbValue};
    // A column too narrow for its length word counts as empty; without this test the subtraction
    // below would wrap to a huge size.
    if (c.cbValue < kLengthWord)
        return {};
    const auto *b = reinterpret_cast<const unsigned char *>(c.pValue);
    const size_t word = kqz::bytes::GetLe16(b);
    // The count is cut to what the column really holds. In a 102-byte column a word of 10 gives 8
    // characters and a word of 200 gives 100; words of 0 to 2 give none.
    return {c.pValue + kLengthWord, word > kLengthWord ? std::min(word - kLengthWord, c.cbValue - kLengthWord) : 0};
}

// A decimal text within the column: blanks, a sign, digits.
bool NumberOf(const std::optional<kqz::fm::Column> &c, long *plValue)
{
    // A null column is refused rather than read as 0, and *plValue stays untouched whenever the
    // result is false.
    if (!c || c->fNull)
        return false;
    const std::string_view chars = CharsOf(*c);
    size_t i = 0;
    const size_t n = chars.size();
    const char *p = chars.data();
    while (i < n && p[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        negative = p[i++] == '-';
    // At least one digit must follow the blanks and sign, so a blank column or a lone "-" is no
    // number.
    if (i == n || p[i] < '0' || p[i] > '9')
        return false;
    long v = 0;
    // Reading stops at the first character that is no digit and the rest is ignored: "  -12 "
    // gives -12.
    for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
        v = v * 10 + (p[i] - '0');
    *plValue = negative ? -v : v;
    return true;
}
bool TextOf(const std::optional<kqz::fm::Column> &c, char *pField, size_t cb)
{
    if (!c || cb == 0)
        return false;
    const std::string_view chars = CharsOf(*c);
    // The text ends at its first NUL, at the column's end or at cb - 1, whichever comes first. A
    // 16-character item id therefore needs a field of 17 bytes to arrive whole.
    const size_t len = std::min(strnlen(chars.data(), chars.size()), cb - 1);
    std::memcpy(pField, chars.data(), len);
    // Filling the whole remainder terminates the text and leaves nothing of the field's earlier
    // contents behind it.
    std::memset(pField + len, 0, cb - len);
    return true;
}

} // namespace

bool UtilIsItemIdForm(const char *p, size_t n)
{
    if (!p || n != UTIL_WF_ITEMID_CHARS)
        return false;
    // NUL is tested by itself because strchr also finds the terminator of the alphabet and would
    // accept it.
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '\0' || !std::strchr(kItemIdAlphabet, p[i]))
            return false;
    return true;
}

// Gives O''NEIL for O'NEIL. The enclosing quotes are not added here; the statement around the
// value supplies them.
std::string UtilQuoteSqlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (const char ch : text) {
        out += ch;
        if (ch == '\'')
            out += '\'';
    }
    return out;
}

std::string UtilActLogCountSql()
{
    // DISTINCT counts an item once however many events it has. The join and the work states are
    // the same as in UtilActLogBatchSql; change them together, or the count no longer matches what
    // the batches walk.
    return "SELECT COUNT (DISTINCT A.ITEMID) FROM QDTEVENTS A, QDTITEMS B WHERE A.ITEMID = B.ITEMID AND "
           "(B.WIPSTATUS = 48 OR B.WIPSTATUS = 80 OR B.WIPSTATUS = 40 OR B.WIPSTATUS = 72)";
}

std::string UtilActLogPlacementSql()
{
    return "SELECT ATTRIBUTE00012, ATTRIBUTE00017, ATTRIBUTE00018 FROM AVT00004";
}

bool UtilActLogBatchSql(const char *pszLastItemId, std::string &sql)
{
    // The start value contains blanks and would fail the item-id form, so it is let through by
    // exact comparison only.
    const bool fStart = std::strcmp(pszLastItemId, UTIL_WF_FIRST_ITEMID) == 0;
    // Looking at no more than 17 characters is enough: a longer text yields 17, which is not 16,
    // and is refused.
    if (!fStart && !UtilIsItemIdForm(pszLastItemId, strnlen(pszLastItemId, UTIL_WF_ITEMID_CHARS + 1)))
        return false;
    // Each batch resumes after the last id of the one before. This relies on the ascending order:
    // without ORDER BY the last row need not hold the highest id, and items could be skipped or
    // repeated.
    sql = "SELECT DISTINCT(A.ITEMID), B.WIPSTATUS FROM QDTEVENTS A, QDTITEMS B WHERE A.ITEMID = B.ITEMID AND "
          "(B.WIPSTATUS = 48 OR B.WIPSTATUS = 80 OR B.WIPSTATUS = 40 OR B.WIPSTATUS = 72) AND (A.ITEMID > '" +
          UtilQuoteSqlText(pszLastItemId) + "') ORDER BY A.ITEMID";
    return true;
}

bool UtilWipStatusSql(const char *pszItemId, std::string &sql)
{
    if (!UtilIsItemIdForm(pszItemId, strnlen(pszItemId, UTIL_WF_ITEMID_CHARS + 1)))
        return false;
    sql = "SELECT WIPSTATUS FROM QDTITEMS WHERE ITEMID = '" + UtilQuoteSqlText(pszItemId) + "'";
    return true;
}

// The results of both reports are dropped, so trouble in reporting never replaces the code the
// caller is about to return.
void UtilReportCall(HLOG hLog, const char *pszSource, ULONG ulLine, const char *pszCall, ULONG ulCode)
{
    (void)UtlPrbMsg(UTIL_PRB_CALL_FAILED, PRB_SEV_ERROR, nullptr, pszSource, ulLine, ulCode, nullptr, pszCall, &ulCode);
    // The log's texts take their numbers as unsigned long.
    (void)LogMessage(hLog, LOG_CLASS_ERROR, UTIL_LOG_ERROR, pszSource, ulLine, pszCall,
                     static_cast<unsigned long>(ulCode));
}

void UtilReportNoMemory(HLOG hLog, const char *pszSource, ULONG ulLine, const char *pszWhat)
{
    (void)UtlPrbMsg(UTIL_PRB_NO_MEMORY, PRB_SEV_ERROR, nullptr, pszSource, ulLine, UTIL_RC_STEP_NO_MEMORY, nullptr,
                    pszWhat);
    (void)LogMessage(hLog, LOG_CLASS_ERROR, UTIL_LOG_NO_MEMORY, pszSource, ulLine, pszWhat);
}

APIRET UtilWfLogon(HLOG hLog, const char *pszSource, const UTILEXECUTION *pExec, SIMSESSION **phSession)
{
    *phSession = nullptr;
    RCSTRUCT rc{};
    (void)ZarUdiLogon(pExec->request.szLibServer, kNoApplication, pExec->request.szUser2, pExec->request.szPassword2,
                      nullptr, nullptr, nullptr, kPlainSession, nullptr, &rc);
    // The two warnings count as success and are neither reported nor returned; the caller sees 0
    // and has a session.
    if (rc.ulRC != 0 && rc.ulRC != UTIL_WF_LOGON_WARN1 && rc.ulRC != UTIL_WF_LOGON_WARN2) {
        UtilReportCall(hLog, pszSource, __LINE__, "ZarUdiLogon", rc.ulRC);
        return rc.ulRC;
    }
    *phSession = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    // The second block handed back by the logon is freed through the new session, so *phSession
    // must be set first.
    UtilWfFree(*phSession, rc.ulParam2);
    return 0;
}

APIRET UtilWfLogoff(HLOG hLog, const char *pszSource, SIMSESSION *hSession)
{
    // Lets a cleanup call this even when the logon failed, since UtilWfLogon leaves the session
    // null then.
    if (!hSession)
        return 0;
    RCSTRUCT rc{};
    (void)ZarUdiLogoff(hSession, nullptr, &rc);
    if (rc.ulRC != 0)
        UtilReportCall(hLog, pszSource, __LINE__, "ZarUdiLogoff", rc.ulRC);
    return rc.ulRC;
}

void UtilWfFree(SIMSESSION *hSession, uintptr_t block)
{
    if (!hSession || !block)
        return;
    // The outcome of the free is not looked at, so a failure here goes unreported.
    RCSTRUCT rc{};
    (void)ZarUdiFree(hSession, reinterpret_cast<void *>(block), &rc);
}

APIRET UtilCompleteQuery(HLOG hLog, const char *pszSource, PLIBSESSION pSession, UtilQueryReply &q)
{
    DOCSSRESPONSEINFO info{};
    void *pResponse = nullptr;
    // A failed completion reports itself.
    if (const APIRET rc = UtilSubmitOrder(pSession, UTIL_ORDER_TIMEOUT, &info, &pResponse, UTIL_WF_NO, hLog); rc != 0) {
        // The reply is kept on failure too, so the caller must call UtilFreeQuery whatever this
        // function returns.
        q.pResponse = pResponse;
        return rc;
    }
    q.pResponse = pResponse;
    int32_t lLibrary = 0, lSQL = 0;
    if (const uint16_t rc = LibGetQueryReplyInfo(static_cast<const LSTELEMHANDLE *>(q.pResponse), 1, &lLibrary, &lSQL,
                                                 0, nullptr, &q.usColumns, &q.pColumns, &q.cbRow, &q.usRows, &q.pRows);
        rc != 0) {
        UtilReportCall(hLog, pszSource, __LINE__, "LibGetQueryReplyInfo", rc);
        return rc;
    }
    return 0;
}

APIRET UtilFreeQuery(HLOG hLog, const char *pszSource, PLIBSESSION pSession, UtilQueryReply &q)
{
    APIRET rc = 0;
    if (q.pResponse) {
        rc = LibFreeItemPart(pSession, LIB_PART_FREE_FORCE, static_cast<LSTELEMHANDLE *>(q.pResponse));
        if (rc != 0)
            UtilReportCall(hLog, pszSource, __LINE__, "LibFreeItemPart", rc);
    }
    // Cleared even when the free failed: a second call then does nothing, and no stale row or
    // column pointer can be used.
    q = UtilQueryReply{};
    return rc;
}

APIRET UtilCompleteNumber(HLOG hLog, const char *pszSource, PLIBSESSION pSession, long *plValue)
{
    UtilQueryReply q;
    APIRET rc = UtilCompleteQuery(hLog, pszSource, pSession, q);
    // A reply without rows ends here as well, as UTIL_RC_BAD_ROW, because row 0 is not found.
    if (rc == 0 && !UtilColumnNumber(q, 0, 0, plValue)) {
        UtilReportCall(hLog, pszSource, __LINE__, "LibGetQueryReplyInfo", UTIL_RC_BAD_ROW);
        rc = UTIL_RC_BAD_ROW;
    }
    const APIRET rcFree = UtilFreeQuery(hLog, pszSource, pSession, q);
    // The first failure wins; a failed free is returned only when the number itself was read.
    return rc != 0 ? rc : rcFree;
}

bool UtilColumnNumber(const UtilQueryReply &q, USHORT r, size_t i, long *plValue)
{
    return NumberOf(ColumnOf(q, r, i), plValue);
}
bool UtilColumnText(const UtilQueryReply &q, USHORT r, size_t i, char *pField, size_t cb)
{
    return TextOf(ColumnOf(q, r, i), pField, cb);
}
bool UtilNamedNumber(const UtilQueryReply &q, USHORT r, std::string_view name, long *plValue)
{
    return NumberOf(ColumnNamed(q, r, name), plValue);
}
bool UtilNamedText(const UtilQueryReply &q, USHORT r, std::string_view name, char *pField, size_t cb)
{
    return TextOf(ColumnNamed(q, r, name), pField, cb);
}
