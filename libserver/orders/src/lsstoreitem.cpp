// The store-item order: one new item row, whose owner, security and access
// list the server decides from the order's options, the session patron's
// defaults and the control row's access-list choice. Every choice and check
// comes before the one insert, so a refused order leaves the catalogue as it
// was. The one other write, the new access-list code of an item that is its
// own list, waits until the access check has passed.
#include "kqzldb.h"
#include "kqzllitem.h"
#include "lsint.h"
#include "lssec.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

using namespace kqz::ls::item;
using kqz::ls::Fail;
using kqz::ls::Get16;

constexpr const char *kSource = "KQZPLLIT";
// The shortest order the handler lets through, header included. The class below reads its fields
// at fixed offsets without further length tests, so a new fixed field must lie within this length;
// only the name, whose length varies, is measured again in Run.
constexpr uint32_t kLeast = kBody + kSiLeast;

// The access-list options of the order.
constexpr char kNamedList = '0', kPatronList = '1', kRefused = '2', kControlList = '3', kEitherList = '4',
               kTopList = '5';

// Both the code and the name of a list are carried because they have different users: the access
// check takes the name, the inserted row takes the code. The name array has one byte more than an
// id and starts zeroed, so copying kIdWidth bytes into it leaves it terminated.
struct Choice {
    int32_t code = 0;
    char name[kIdWidth + 1] = {};
    bool own = false; // the new item is its own list: its code is made after the check
};

bool OneOf(int16_t c, std::initializer_list<int16_t> allowed)
{
    for (int16_t a : allowed)
        if (c == a)
            return true;
    return false;
}

// Handles one order and is then thrown away. The session, order and reply are borrowed, so they
// must outlive the object, and Run may rely on the handler having tested the fixed length first.
class ItemStore {
public:
    // b_ points past the order header, so the kSi offsets count from the body. A comparison with
    // the order's whole length therefore has to add kBody back, as the name check in Run does.
    ItemStore(LS_SESSION_DATA *s, const uint8_t *o, void *reply) : s_(s), b_(o + kBody), reply_(reply)
    {
        std::memcpy(item_, b_ + kSiItem, kIdWidth);
    }

    // Runs the steps in a fixed order: name, owner, security, flags, access list, access check,
    // own-list code, container, insert. The first step that fails ends the order with its code,
    // and 0 means that the row was inserted.
    APIRET Run(uint32_t length)
    {
        if (b_[kSiNameFlag] == '1') {
            const uint16_t word = Get16(b_ + kSiName);
            // The length word counts itself, so the name has word - kLengthWord bytes. The lower
            // bound keeps that subtraction from going below zero, the upper bound limits the name,
            // and the last test keeps the copy within the order's stated length.
            if (word < kLengthWord || word > kLengthWord + kMaxNameLength || kBody + kSiName + word > length)
                return Fail(kSource, LS_RC_SI_NAME_LENGTH, word, s_, __LINE__, std::to_string(word));
            name_.assign(reinterpret_cast<const char *>(b_ + kSiName + kLengthWord), word - kLengthWord);
            // Cuts the name at its first zero byte, so padding sent with it is dropped: the five
            // bytes A, B, 0, C, D become "AB". A name without a zero byte keeps its full length.
            name_.resize(strnlen(name_.c_str(), name_.size()));
        } else {
            // Without a name of its own the item is stored under its id as text.
            name_ = kqz::ls::TextField(item_, kIdWidth);
        }
        if (APIRET rc = Owner())
            return rc;
        const auto security =
            b_[kSiSecurityFlag] == '1' ? s_->patron.sSecurityDefault : static_cast<int16_t>(Get16(b_ + kSiSecurity));
        // Starts from fixed bits and adds one for each of two order flags: with neither the row
        // gets 0x12, with the first 0x52, with both 0xD2.
        int16_t flags = 0x12;
        if (b_[kSiFlag40] == '1')
            flags |= 0x40;
        if (b_[kSiFlag80] == '1')
            flags = static_cast<int16_t>(flags | 0x80);
        // For an item that is its own list this fills in the name but leaves the code at 0, which
        // is all the access check needs.
        Choice acl;
        if (APIRET rc = AccessList(acl))
            return rc;

        int32_t secondary = 0;
        uint8_t privs[50];
        const APIRET access = LLsCheckAccess(s_, item_, security, 0, 0, Wire(kqz::ls::OrderCode::kStoreItem),
                                             LS_ACTION_ADD, 0, acl.name, 0, 0, 0, 0, 0, 0, 0, privs, &secondary);
        // The secondary code goes into the reply as well as into the failure, so the caller can
        // tell apart refusals with the same main code.
        if (access != 0) {
            kqz::ls::reply::SetSecondary(reply_, secondary);
            return Fail(kSource, access, static_cast<ULONG>(secondary), s_, __LINE__,
                        std::to_string(Wire(kqz::ls::OrderCode::kStoreItem)), kqz::ls::TextField(item_, kIdWidth));
        }
        // Other named lists were already resolved in AccessList. Only the item's own list is left,
        // and its code must be known before the insert, because the row stores it.
        if (acl.own)
            if (APIRET rc = ResolveList(acl))
                return rc;
        if (APIRET rc = Container())
            return rc;

        char userTs[kStampWidth + 1] = {};
        // This flag reads the other way round from the name, owner and security flags: '0' takes
        // the stamp sent in the order, and any other value takes the control row's timestamp.
        std::memcpy(userTs,
                    b_[kSiUserTsFlag] == '0' ? reinterpret_cast<const char *>(b_ + kSiUserTs)
                                             : s_->control.achTimestamp,
                    kStampWidth);
        char logon[kStampWidth + 1] = {};
        std::memcpy(logon, s_->control.achTimestamp, kStampWidth);
        char container[kIdWidth + 1] = {};
        std::memcpy(container, b_ + kSiContainer, kIdWidth);
        // The control row's stamp is passed twice as logon, while userTs may hold the order's
        // stamp. The container is copied to a terminated buffer because the order's field has a
        // fixed width and no room for a terminator.
        const int32_t sql =
            LdbInsertItems(s_, item_, container, static_cast<int16_t>(Get16(b_ + kSiSemType)), owner_, 0, acl.code,
                           security, static_cast<int16_t>(Get16(b_ + kSiClass)), logon, logon, userTs,
                           static_cast<int16_t>(Get16(b_ + kSiUserFlags)), flags, name_.c_str());
        // The database's own key decides whether the item exists. No read comes first, so there is
        // no gap between a test and the insert in which another session could add the same id.
        if (sql == kqz::sql::kDuplicateKey)
            return Database(LS_RC_SI_ITEM_EXISTS, sql, __LINE__, "QDTITEMS");
        if (sql != 0)
            return Database(LS_RC_DATABASE, sql, __LINE__, "Store Item", "ITEMS", "INSERT", std::to_string(sql));
        return 0;
    }

private:
    // Puts the database code into the reply's secondary field and reports the failure with the
    // same code as its detail. The inserts are passed on in the order given, so they must match
    // the message that belongs to the code.
    template <typename... Inserts>
    APIRET Database(APIRET code, int32_t sql, ULONG line, const Inserts &...inserts)
    {
        kqz::ls::reply::SetSecondary(reply_, sql);
        return Fail(kSource, code, static_cast<ULONG>(sql), s_, line, inserts...);
    }

    // Picks the owner from three sources in order: the session's lUserId when the flag is '1', the
    // patron row named in the order, or the session's lPatronNumber when that name is blank. The
    // two session fields are different ones and must not be swapped.
    APIRET Owner()
    {
        if (b_[kSiOwnerFlag] == '1') {
            owner_ = s_->patron.lUserId;
            return 0;
        }
        const std::string name = kqz::ls::TextField(b_ + kSiOwner, kPatronWidth);
        if (name.empty()) {
            owner_ = s_->patron.lPatronNumber;
            return 0;
        }
        const int32_t sql = LdbSelectPatronsUserID(s_, name.c_str(), &owner_);
        // An unknown owner name is the sender's mistake and gets its own code with the name in it;
        // other database codes are reported as database failures.
        if (sql == kqz::sql::kNotFound)
            return Database(LS_RC_ROW_MISSING, sql, __LINE__, name);
        if (sql != 0)
            return Database(LS_RC_DATABASE, sql, __LINE__, "Store Item", "PATRONS", "SELECT", std::to_string(sql));
        return 0;
    }

    // A named list's code; the item's own list gets a new one.
    APIRET ResolveList(Choice &acl)
    {
        const APIRET rc = LLsGetACLCode(s_, acl.name, acl.own ? 1 : 0, &acl.code);
        if (rc == 0)
            return 0;
        // When the call fails, what it left in acl.code is treated as its secondary code, not as a
        // list code.
        kqz::ls::reply::SetSecondary(reply_, acl.code);
        return Fail(kSource, rc, static_cast<ULONG>(acl.code), s_, __LINE__, kqz::ls::TextField(acl.name, kIdWidth));
    }

    APIRET Refuse(int16_t choice, char option)
    {
        return Fail(kSource, LS_RC_SI_ACL_NOT_ALLOWED, 0, s_, __LINE__, std::to_string(choice), std::string(1, option));
    }

    // The session knows only the code of the patron's list, so the name is read back from it for
    // the access check.
    APIRET PatronList(Choice &acl)
    {
        acl.code = s_->patron.lAccessListCode;
        const int32_t sql = LdbSelectACLItemID(s_, acl.code, acl.name);
        if (sql == kqz::sql::kNotFound)
            return Database(LS_RC_NOT_FOUND, sql, __LINE__, "QDTACCESSCODES");
        if (sql != 0)
            return Database(LS_RC_DATABASE, sql, __LINE__, "Store Item", "ACCESSCODES", "SELECT", std::to_string(sql));
        return 0;
    }

    // The control row holds both code and name, so no read is needed and nothing can fail.
    void ControlList(Choice &acl)
    {
        acl.code = s_->control.lAccessListCode;
        std::memcpy(acl.name, s_->control.achAccessListItemId, kIdWidth);
    }

    // Weighs the order's option against the control row's choice. Choices 0 and 2 allow options
    // '0', '1', '3', '4' and '5'. Choice 1 allows '0', '1' and '4', choice 3 allows '0', '3' and
    // '4', and choice 4 allows '1', '3' and '4'.
    APIRET AccessList(Choice &acl)
    {
        const int16_t c = s_->control.sAccessListChoice;
        const char o = static_cast<char>(b_[kSiAclOption]);
        switch (o) {
        case kNamedList: {
            std::memcpy(acl.name, b_ + kSiAclItem, kIdWidth);
            acl.own = std::memcmp(acl.name, item_, kIdWidth) == 0;
            // An item that names itself as its list is accepted under any control choice, before
            // the choice is looked at.
            if (acl.own)
                return 0;
            if (!OneOf(c, {0, 1, 2, 3}))
                return Refuse(c, o);
            if (APIRET rc = ResolveList(acl))
                return rc;
            // Under choices 1 and 3 a list may be named, but it must be the one the choice stands
            // for. With choice 1 and a patron list code of 7, a named list that resolves to 9 is
            // refused and one that resolves to 7 passes. The codes can be compared only after
            // ResolveList.
            if ((c == 1 && acl.code != s_->patron.lAccessListCode) ||
                (c == 3 && acl.code != s_->control.lAccessListCode))
                return Refuse(c, o);
            return 0;
        }
        case kPatronList:
            if (!OneOf(c, {0, 1, 2, 4}))
                return Refuse(c, o);
            return PatronList(acl);
        // A known option that no control choice accepts, so it gets the refusal code, unlike an
        // unknown option, which falls to the default case.
        case kRefused: return Refuse(c, o);
        case kControlList:
            if (!OneOf(c, {0, 2, 3, 4}))
                return Refuse(c, o);
            ControlList(acl);
            return 0;
        case kEitherList:
            // The same option gives the control row's list under choice 3 and the patron's under
            // 0, 1, 2 and 4.
            if (c == 3) {
                ControlList(acl);
                return 0;
            }
            if (!OneOf(c, {0, 1, 2, 4}))
                return Refuse(c, o);
            return PatronList(acl);
        case kTopList:
            if (!OneOf(c, {0, 2}))
                return Refuse(c, o);
            // Code 0 goes with the top folder's id here, so nothing is looked up.
            acl.code = 0;
            std::memcpy(acl.name, LS_TOP_FOLDER_ID, kIdWidth);
            return 0;
        default: return Fail(kSource, LS_RC_SI_ACL_OPTION, 0, s_, __LINE__, std::string(1, o));
        }
    }

    // Makes sure that the containing folder exists before the insert. The top folder's id is
    // accepted without a read; any other id must be found among the items.
    APIRET Container()
    {
        char container[kIdWidth + 1] = {};
        std::memcpy(container, b_ + kSiContainer, kIdWidth);
        if (std::memcmp(container, LS_TOP_FOLDER_ID, kIdWidth) == 0)
            return 0;
        const int32_t sql = LdbSelectItemsItemID(s_, container);
        if (sql == kqz::sql::kNotFound)
            return Database(LS_RC_SI_NO_CONTAINER, sql, __LINE__, kqz::ls::TextField(b_ + kSiContainer, kIdWidth));
        if (sql != 0)
            return Database(LS_RC_DATABASE, sql, __LINE__, "Store Item", "ITEMS", "SELECT", std::to_string(sql));
        return 0;
    }

    LS_SESSION_DATA *s_;
    const uint8_t *b_;
    void *reply_;
    char item_[kIdWidth + 1] = {};
    std::string name_;
    int32_t owner_ = 0;
};

} // namespace

namespace kqz::ls {

// The reply is started before the length test, so a refused order also has a reply to carry its
// code. The item id is copied into it before Run, so a refusal after that point still names the
// item.
APIRET StoreItemHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const auto *o = static_cast<const uint8_t *>(order);
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(o, r, kSiReplyLength, Wire(ReplyCode::kStoreItem), ppEnd);
    if (h.ulLength < kLeast)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    std::memcpy(r + kSiReplyItem, o + kBody + kSiItem, kIdWidth);
    return ItemStore(s, o, reply).Run(h.ulLength);
}

} // namespace kqz::ls

extern "C" KQZAPI APIRET LLsProcessStoreItemOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply,
                                                  void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::StoreItemHandler(pSession, pOrder, pReply, ppEnd));
}
