// A patron's own names for items, kept in named directories, and the links
// between items. Names belong to the patron who gave them: an order naming
// another patron is refused before anything is read. A link ties two items,
// so it may be removed by a patron who may change either side; adding one
// needs both.
#include "kqzldb.h"
#include "kqzlldoc.h"
#include "lsdoc.h"
#include "lsint.h"
#include "lssec.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::ls::doc;
using kqz::ls::Fail;
using kqz::ls::Get16;

constexpr const char *kSourceName = "KQZPLLNM", *kSourceLink = "KQZPLLLN";

std::string Trim(const char *p, std::size_t w)
{
    return kqz::ls::TextField(p, w);
}

class ItemOrder {
public:
    ItemOrder(LS_SESSION_DATA *s, void *reply, const char *source, kqz::ls::OrderCode code, char action)
        : s_(s), reply_(reply), source_(source), code_(code), action_(action)
    {
    }
    // The access check on an item for the order's code and action, all flags clear.
    APIRET Access(const char *item, bool report = true) const
    {
        int32_t secondary = 0;
        uint8_t privs[50];
        const APIRET rc =
            LLsCheckAccess(s_, item, 0, 0, 0, Wire(code_), action_, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, privs, &secondary);
        if (rc == 0)
            return 0;
        kqz::ls::reply::SetSecondary(reply_, secondary);
        if (report)
            (void)Fail(source_, rc, static_cast<ULONG>(secondary), s_, __LINE__, std::to_string(Wire(code_)),
                       std::string(1, action_), Trim(item, kIdWidth));
        return rc;
    }
    APIRET Refuse(APIRET code, int32_t sql, ULONG line, const std::string &a = {}, const std::string &b = {},
                  const std::string &c = {}) const
    {
        kqz::ls::reply::SetSecondary(reply_, sql);
        return Fail(source_, code, static_cast<ULONG>(sql), s_, line, a, b, c);
    }
    APIRET Database(int32_t sql, ULONG line, const char *table) const
    {
        return Refuse(LS_RC_DATABASE, sql, line, std::string(1, action_), table, std::to_string(sql));
    }
    // Stamps the items concerned when the control row asks for it.
    APIRET Stamp(std::initializer_list<const char *> items) const
    {
        if (s_->control.fItemReference != 1)
            return 0;
        for (const char *item : items)
            if (const int32_t sql = LdbUpdateItemsChanged(s_, item, nullptr))
                return Database(sql, __LINE__, "ITEMS");
        return 0;
    }
    void Rows() const { kqz::ls::reply::SetRowCount(reply_, RowsTouched()); }

private:
    LS_SESSION_DATA *s_;
    void *reply_;
    const char *source_;
    kqz::ls::OrderCode code_;
    char action_;
};

APIRET NameBody(LS_SESSION_DATA *s, const uint8_t *b, uint32_t length, void *reply)
{
    const char action = static_cast<char>(b[kNmAction]);
    if (action < kNmAdd || action > kNmDeleteAll || length < kNmLeast || length > kNmMost)
        return Fail(kSourceName, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::string(1, action), std::to_string(length));
    // Names are the session patron's own; nothing of another's is read.
    char self[kPatronWidth];
    std::memset(self, ' ', kPatronWidth);
    std::memcpy(self, s->patron.szUserName, strnlen(s->patron.szUserName, kPatronWidth));
    if (std::memcmp(b + kNmPatron, self, kPatronWidth) != 0)
        return Fail(kSourceName, LS_RC_NAME_OTHER_PATRON, 0, s, __LINE__,
                    Trim(reinterpret_cast<const char *>(b + kNmPatron), kPatronWidth));
    const uint32_t bodyLength = length - kBody;
    Variable name, directory;
    if (!name.Read(b, kNmName, bodyLength))
        return Fail(kSourceName, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(length));
    if (name.word > kLengthWord + kMaxName)
        return Fail(kSourceName, LS_RC_NAME_TOO_LONG, 0, s, __LINE__, std::to_string(name.word));
    if (!directory.Read(b, name.next, bodyLength))
        return Fail(kSourceName, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(length));
    if (directory.word > kLengthWord + kMaxDirectory)
        return Fail(kSourceName, LS_RC_DIRECTORY_TOO_LONG, 0, s, __LINE__, std::to_string(directory.word));

    const ItemOrder o(s, reply, kSourceName, kqz::ls::OrderCode::kName, action);
    char item[kIdWidth + 1] = {};
    std::memcpy(item, b + kNmItem, kIdWidth);
    const int32_t patron = s->patron.lPatronNumber;
    const char *n = name.text.c_str(), *d = directory.text.c_str();
    if (action == kNmDelete) {
        const int32_t sql = LdbSelectNamedItem(s, patron, n, d, item);
        if (sql == kqz::sql::kNotFound)
            return o.Refuse(LS_RC_ROW_MISSING, sql, __LINE__, "NAMES", name.text, directory.text);
        if (sql != 0)
            return o.Database(sql, __LINE__, "NAMES");
    }
    if (action == kNmAdd || action == kNmDelete || action == kNmDeleteItemInDir || action == kNmDeleteItem)
        if (APIRET rc = o.Access(item))
            return rc;

    int32_t sql = 0;
    APIRET none = 0; // the answer when nothing was there to delete
    switch (action) {
    case kNmAdd:
        sql = LdbInsertNames(s, item, patron, n, d);
        if (sql == kqz::sql::kDuplicateKey)
            return o.Refuse(LS_RC_NAME_EXISTS, sql, __LINE__, std::to_string(patron), name.text, directory.text);
        break;
    case kNmRename: return o.Refuse(LS_RC_NAME_RENAME, 0, __LINE__);
    case kNmDelete:
        sql = LdbDeleteName(s, patron, n, d);
        none = LS_RC_ROW_MISSING;
        break;
    case kNmDeleteItemInDir:
        sql = LdbDeleteNamesForItemAndDir(s, item, patron, d);
        none = LS_RC_ROW_MISSING;
        break;
    case kNmDeleteDir:
        sql = LdbDeleteNamesForUserAndDir(s, patron, d);
        none = LS_RC_NAMES_NONE_IN_DIR;
        break;
    case kNmDeleteItem:
        sql = LdbDeleteItemNamesForUser(s, patron, item);
        none = LS_RC_NAMES_NONE_FOR_ITEM;
        break;
    default:
        sql = LdbDeleteNamesForUser(s, patron);
        none = LS_RC_NO_ROW_TO_CHANGE;
        break;
    }
    if (sql == kqz::sql::kNotFound && none != 0)
        return o.Refuse(none, sql, __LINE__, std::to_string(patron), directory.text);
    if (sql != 0)
        return o.Database(sql, __LINE__, "NAMES");
    o.Rows();
    if (action == kNmAdd || action == kNmDeleteItemInDir || action == kNmDeleteItem)
        return o.Stamp({item});
    return 0;
}

APIRET LinkBody(LS_SESSION_DATA *s, const uint8_t *b, uint32_t length, void *reply)
{
    const char action = static_cast<char>(b[kLkAction]);
    const bool known =
        action == kLkAdd || action == kLkRemove || action == kLkRemoveOfChild || action == kLkRemoveOfParent;
    if (!known || length < kLkLeast || length > kLkMost)
        return Fail(kSourceLink, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::string(1, action), std::to_string(length));
    const uint32_t bodyLength = length - kBody;
    Variable parentLoc, childLoc;
    if (!parentLoc.Read(b, kLkParentLoc, bodyLength) || !childLoc.Read(b, parentLoc.next, bodyLength) ||
        parentLoc.word > kLengthWord + kMaxLinkText || childLoc.word > kLengthWord + kMaxLinkText)
        return Fail(kSourceLink, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(length));

    const ItemOrder o(s, reply, kSourceLink, kqz::ls::OrderCode::kLink, action);
    char parent[kIdWidth + 1] = {}, child[kIdWidth + 1] = {}, through[kIdWidth + 1] = {};
    std::memcpy(parent, b + kLkParent, kIdWidth);
    std::memcpy(child, b + kLkChild, kIdWidth);
    std::memcpy(through,
                b[kLkThroughFlag] == '0' ? reinterpret_cast<const uint8_t *>(LS_TOP_FOLDER_ID) : b + kLkThrough,
                kIdWidth);
    const auto kind = static_cast<int16_t>(Get16(b + kLkKind));
    int32_t sql = 0;
    switch (action) {
    case kLkAdd:
        if (APIRET rc = o.Access(parent))
            return rc;
        if (APIRET rc = o.Access(child))
            return rc;
        sql = LdbInsertLinks(s, parent, child, through, kind, parentLoc.text.c_str(), childLoc.text.c_str());
        if (sql == kqz::sql::kDuplicateKey)
            return o.Refuse(LS_RC_LINK_EXISTS, sql, __LINE__, Trim(parent, kIdWidth), Trim(child, kIdWidth));
        break;
    case kLkRemove: {
        // Either side's holder may cut the tie.
        const APIRET onParent = o.Access(parent);
        if (onParent != 0)
            if (APIRET rc = o.Access(child))
                return rc;
        sql = LdbDeleteLink(s, parent, child, kind, through);
        if (sql == kqz::sql::kNotFound)
            return o.Refuse(LS_RC_LINK_NONE, sql, __LINE__, Trim(parent, kIdWidth), Trim(child, kIdWidth));
        break;
    }
    case kLkRemoveOfChild:
        if (APIRET rc = o.Access(child))
            return rc;
        sql = LdbDeleteLinksForChild(s, child);
        if (sql == kqz::sql::kNotFound)
            return o.Refuse(LS_RC_LINK_NONE_OF_CHILD, sql, __LINE__, Trim(child, kIdWidth));
        break;
    default:
        if (APIRET rc = o.Access(parent))
            return rc;
        sql = LdbDeleteLinksForParent(s, parent);
        if (sql == kqz::sql::kNotFound)
            return o.Refuse(LS_RC_LINK_NONE_OF_PARENT, sql, __LINE__, Trim(parent, kIdWidth));
        break;
    }
    if (sql != 0)
        return o.Database(sql, __LINE__, "LINKS");
    o.Rows();
    switch (action) {
    case kLkAdd:
    case kLkRemove: return o.Stamp({parent, child});
    case kLkRemoveOfChild: return o.Stamp({child});
    default: return o.Stamp({parent});
    }
}

using Body = APIRET (*)(LS_SESSION_DATA *, const uint8_t *, uint32_t, void *);

APIRET Run(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd, kqz::ls::ReplyCode code,
           uint32_t replyLength, Body body)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = kqz::ls::StartReply(order, r, replyLength, Wire(code), ppEnd);
    std::memset(r + LS_GENERIC_REPLY_LENGTH, 0, replyLength - LS_GENERIC_REPLY_LENGTH);
    kqz::ls::reply::SetRowCount(reply, 0);
    const APIRET rc = h.ulLength < kBody ? LS_RC_BAD_LENGTHS
                                         : body(s, static_cast<const uint8_t *>(order) + kBody, h.ulLength, reply);
    if (rc != 0)
        kqz::ls::reply::SetRowCount(reply, 0);
    return rc;
}

} // namespace

namespace kqz::ls {

APIRET NameHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kName, LS_GENERIC_REPLY_LENGTH, NameBody);
}

APIRET LinkHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kLink, kLkReplyLength, LinkBody);
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsProcessNameOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::NameHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessLinkOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::LinkHandler(pSession, pOrder, pReply, ppEnd));
}

} // extern "C"
