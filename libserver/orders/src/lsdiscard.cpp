// The discard order: one part, the parts of one representation type, an item
// with everything that belongs to it, or a folder with its whole tree. Every
// part whose content an object server keeps is deleted there first (the
// delete-part exchange of lsstore.cpp, with its retries) and its row only
// after the server's answer, so a discard that fails half-way leaves no row
// naming content that is gone; what went before the failure stays in the
// open unit of work, and the client's end of transaction decides, the object
// servers being told the same.
//
// Who may discard is asked twice for an item: once for discarding, once with
// the discard flag for discarding for good. Both are asked whatever the order
// or the control row says of tombstones: a tombstone keeps the item's row,
// not the patron's right to remove the item.
//
// An item's attribute row lives in its root class's table, whose subclasses'
// tables refer to it; the root class's module deletes it, and with it the
// rows of the subclasses.
#include "kqz/ascii.h"
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzlldoc.h"
#include "lsavtcall.h"
#include "lsdefint.h"
#include "lspart.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::ls;
using namespace kqz::ls::part;

constexpr const char *kSource = "KQZPLLDI";
constexpr char kTopFolder[] = LS_TOP_FOLDER_ID;

using Id = std::string; // 16 characters, blank-padded

// One part as the discard finds it.
struct PartRow {
    Id item;
    char rep[kRepWidth + 1] = {};
    int32_t part = 0;
    int16_t os = 0, coll = 0, flags = 0;
    std::string Key() const { return item + " " + std::string(rep, kRepWidth) + " " + std::to_string(part); }
};

// What each type does, as its table row says.
struct Kind {
    bool items = false;       // items go (the item itself, or with its tree)
    bool tree = false;        // with the folder's whole tree
    bool linksOnly = false;   // the item's links go with it, its other rows by their own tables
    bool rehouse = false;     // the members of a folder that goes move to the top folder
    bool secondCheck = false; // the discard-for-good privilege is asked too
    bool tombstones = false;  // a tombstone may be kept of each item discarded
};

bool Classify(char type, bool itemOption, Kind &k)
{
    switch (type) {
    case kDcItem6: k = {true, false, false, true, true, true}; return true;
    case kDcPart7: k = {false, false, false, false, itemOption, itemOption}; return true;
    case kDcTree8: k = {true, true, false, false, true, true}; return true;
    case kDcRep9: k = {}; return true;
    case kDcItemLinksA: k = {true, false, true, false, true, true}; return true;
    case kDcPartB: k = {false, false, false, false, true, true}; return true;
    case kDcTreeLinksC: k = {true, true, true, false, true, true}; return true;
    // A folder discarded this way leaves no member pointing at it either.
    case kDcItemD: k = {true, false, false, true, true, true}; return true;
    default: return false;
    }
}

class Discarder {
public:
    Discarder(LS_SESSION_DATA *s, const uint8_t *b, uint8_t *r) : s_(s), b_(b), r_(r)
    {
        item_.assign(reinterpret_cast<const char *>(b + kDcItem), kIdWidth);
        std::memcpy(rep_, b + kDcRep, kRepWidth);
        for (char &c : rep_)
            c = kqz::AsciiUpper(c);
        part_ = static_cast<int32_t>(Get32(b + kDcPart));
    }

    APIRET Run()
    {
        const APIRET rc = Steps();
        reply::SetRowCount(r_, rc == 0 ? deleted_ : 0);
        return rc;
    }

private:
    APIRET Steps()
    {
        type_ = static_cast<char>(b_[kDcType]);
        itemOption_ = b_[kDcItemOption] == '1';
        if (!Classify(type_, itemOption_, kind_))
            return Fail(kSource, LS_RC_DC_TYPE, 0, s_, __LINE__, std::string(1, type_));
        if (type_ == kDcRep9 && (b_[kDcTombstone] == '1' || itemOption_))
            return Fail(kSource, LS_RC_DC_OPTIONS, 0, s_, __LINE__, std::string(1, type_));
        keepTombstones_ = kind_.tombstones && (b_[kDcTombstone] == '1' || s_->control.fTombstone != 0);
        if (item_ == kTopFolder)
            return Fail(kSource, LS_RC_DC_TOP_FOLDER, 0, s_, __LINE__, item_);

        int32_t secondary = 0;
        const APIRET first = Access(item_, false, kind_.tree, &secondary);
        if (first == LS_RC_CONDITION && kind_.tree)
            perMember_ = true;
        else if (first != 0)
            return Refused(first, secondary, item_);
        if (APIRET rc = Gate(item_, false))
            return rc;

        switch (type_) {
        case kDcPart7:
        case kDcPartB: return OnePart();
        case kDcRep9: return PartsOf(true);
        default: return Items();
        }
    }

    APIRET Access(const Id &item, bool forGood, bool condition, int32_t *secondary)
    {
        uint8_t privs[50];
        return LLsCheckAccess(s_, item.c_str(), 0, 0, 0, Wire(OrderCode::kDiscard), type_, 0, nullptr, 0,
                              forGood ? 1 : 0, 0, 0, 0, 0, condition ? 1 : 0, privs, secondary);
    }
    APIRET Refused(APIRET rc, int32_t secondary, const Id &item)
    {
        reply::SetSecondary(r_, secondary);
        return Fail(kSource, rc, static_cast<ULONG>(secondary), s_, __LINE__, std::to_string(Wire(OrderCode::kDiscard)),
                    std::string(1, type_), item);
    }
    // What each item must pass before anything of it goes: the access checks
    // (of a tree's member only when the tree's check could not answer for
    // it), the discard-for-good one where the type asks it, and the check-out
    // test.
    APIRET Gate(const Id &item, bool member)
    {
        int32_t secondary = 0;
        if (!member || perMember_) {
            if (member)
                if (APIRET rc = Access(item, false, false, &secondary))
                    return Refused(rc, secondary, item);
            if (kind_.secondCheck)
                if (APIRET rc = Access(item, true, false, &secondary))
                    return Refused(rc, secondary, item);
        }
        return CheckoutTest(s_, item.c_str(), r_, kSource, LS_RC_DC_HELD);
    }

    // A statement's failure: 7671 for a row not found where `missing` says so, else 7670.
    APIRET Database(int32_t sql, ULONG line, const char *table, const char *op, const std::string &what,
                    APIRET missing = LS_RC_ROW_MISSING)
    {
        reply::SetSecondary(r_, sql);
        return Fail(kSource, sql == kqz::sql::kNotFound ? missing : LS_RC_DATABASE, static_cast<ULONG>(sql), s_, line,
                    "Discard", table, op, what);
    }

    // Types "7" and "B": the part named, and for "7" with the item option the
    // item too once it has no part left.
    APIRET OnePart()
    {
        PartRow p;
        p.item = item_;
        std::memcpy(p.rep, rep_, kRepWidth);
        p.part = part_;
        int32_t length = 0;
        char changed[kStampWidth + 1] = {}, location[100] = {};
        const int32_t sql =
            LdbSelectParts4(s_, p.item.c_str(), p.rep, p.part, &length, changed, &p.os, &p.coll, &p.flags, location);
        if (sql != 0)
            return Database(sql, __LINE__, "PARTS", "Select", p.Key());
        if (APIRET rc = DeletePartRow(p))
            return rc;
        if (!(type_ == kDcPart7 && itemOption_))
            return 0;
        int16_t left = 0;
        if (const int32_t count = LdbSelectItemPartsCount(s_, item_.c_str(), &left); count != 0)
            return Database(count, __LINE__, "PARTS", "Count", item_);
        return left == 0 ? Items() : 0;
    }

    // The parts of the item (of the order's representation type, or all),
    // read to the cursor's end before the first goes.
    APIRET PartsOf(bool oneRep, const Id &item = {})
    {
        const Id &of = item.empty() ? item_ : item;
        std::vector<PartRow> rows;
        for (int16_t action = 1;; action = 2) {
            PartRow p;
            p.item = of;
            int32_t length = 0;
            int16_t version = 0;
            char location[100] = {};
            int32_t sql = 0;
            if (oneRep) {
                std::memcpy(p.rep, rep_, kRepWidth);
                sql = LdbFetchPartsByItemIDAndRep(s_, action, of.c_str(), rep_, &p.part, &length, &version, &p.os,
                                                  &p.coll, &p.flags, location);
            } else {
                sql = LdbFetchPartsByItemID(s_, action, of.c_str(), p.rep, &p.part, &length, &version, &p.os, &p.coll,
                                            &p.flags, location);
            }
            if (sql == kqz::sql::kNotFound)
                break;
            // A failed fetch has closed the cursor.
            if (sql != 0)
                return Database(sql, __LINE__, "PARTS", "Fetch", of);
            if (action != 1)
                rows.push_back(p);
        }
        for (const PartRow &p : rows)
            if (APIRET rc = DeletePartRow(p))
                return rc;
        return 0;
    }

    // One part: its content at its object server first, then its row.
    APIRET DeletePartRow(const PartRow &p)
    {
        if (p.flags & kFlagPending)
            return Fail(kSource, LS_RC_ST_PENDING, 0, s_, __LINE__, p.item, std::string(p.rep, kRepWidth),
                        std::to_string(p.part));
        if ((p.flags & kFlagManaged) && !(p.flags & kFlagNoContent)) {
            LS_OBJSERV_CACHE *e = nullptr;
            LS_OBJSERV_RESOLUTION where{};
            if (APIRET rc = LLsChkObjSMSByCode(s_, 1, p.os, p.coll, &e, &where))
                return Fail(kSource, rc, 0, s_, __LINE__, std::to_string(p.os), std::to_string(p.coll));
            const uint16_t flags =
                static_cast<uint16_t>((p.flags & kFlagForeignName) | (b_[kDcDeleteOption] == '1' ? kDeleteForGood : 0));
            char object[44], key[44];
            if (APIRET rc = DeleteNames(s_, p.item.c_str(), p.rep, p.part, flags, object, key))
                return rc;
            int32_t osRc = 0;
            const APIRET rc = DeleteObject(s_, e, where, object, key, flags, &osRc);
            reply::SetObjServResult(r_, osRc);
            if (rc != 0)
                return rc;
            e->fUsed = 1;
            ++deleted_;
            if (APIRET rc = DeleteRow(p))
                return rc;
            NoteDiscardedPart(e, p.item.c_str(), p.rep, p.part, where.szCollName, object, key, flags);
            return 0;
        }
        ++deleted_;
        return DeleteRow(p);
    }

    APIRET DeleteRow(const PartRow &p)
    {
        if (const int32_t sql = LdbDeleteParts(s_, p.item.c_str(), p.rep, p.part); sql != 0) {
            reply::SetSecondary(r_, sql);
            return Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s_, __LINE__, "Discard", "PARTS", "Delete",
                        std::to_string(sql));
        }
        return 0;
    }

    // The item, and for a tree every member below it, each with its parts,
    // its tombstone, its attribute row and its own rows.
    APIRET Items()
    {
        std::vector<char> list(static_cast<std::size_t>(doc::kTreeMembers + 1) * kIdWidth);
        std::memcpy(list.data(), item_.data(), kIdWidth);
        uint32_t members = 0;
        if (kind_.tree) {
            int32_t sql = 0;
            if (APIRET rc = LLsListFolderTree(s_, item_.c_str(), list.data() + kIdWidth, doc::kTreeMembers, 0, &members,
                                              &sql)) {
                reply::SetSecondary(r_, sql);
                return rc;
            }
        }
        // Every member passes its checks before the first of them goes, so that
        // a refused member leaves its tree whole whatever the client then ends
        // the unit of work with.
        auto at = [&](uint32_t i) { return Id(list.data() + static_cast<std::size_t>(i) * kIdWidth, kIdWidth); };
        for (uint32_t i = 1; i <= members; ++i)
            if (APIRET rc = Gate(at(i), true))
                return rc;
        for (uint32_t i = 0; i <= members; ++i)
            if (APIRET rc = OneItem(at(i)))
                return rc;
        if (kind_.rehouse) {
            const int32_t sql = LdbUpdateItemsContainer(s_, item_.c_str(), kTopFolder);
            if (sql != 0 && sql != kqz::sql::kNotFound)
                return Database(sql, __LINE__, "ITEMS", "UpdateContainer", item_);
        }
        return 0;
    }

    APIRET OneItem(const Id &item)
    {
        int16_t cls = 0;
        char container[kIdWidth + 1] = {};
        int32_t sql = LdbSelectItemClassAndContainer(s_, item.c_str(), &cls, container);
        if (sql != 0)
            return Database(sql, __LINE__, "ITEMS", "Select", item);
        if (APIRET rc = PartsOf(false, item))
            return rc;
        if (keepTombstones_)
            if (APIRET rc = Tombstone(item))
                return rc;
        if (cls != 0)
            if (APIRET rc = AttributeRow(item, cls))
                return rc;
        sql = kind_.linksOnly ? LdbItemLinkDeletes(s_, item.c_str()) : LdbItemCascadeDeletes(s_, item.c_str());
        if (sql != 0) {
            reply::SetSecondary(r_, sql);
            return Fail(kSource, LS_RC_DATABASE, static_cast<ULONG>(sql), s_, __LINE__, "Discard", "ITEMS",
                        "CascadeDelete", item);
        }
        if ((sql = LdbDeleteItem(s_, item.c_str())) != 0)
            return Database(sql, __LINE__, "ITEMS", "Delete", item);
        int32_t code = 0;
        sql = LdbSelectACLCode(s_, item.c_str(), &code);
        if (sql == kqz::sql::kNotFound)
            return 0;
        // The list's own entries go with it; only an item, class or view it
        // still guards keeps its code. A refusal below leaves the entries in
        // the unit of work that the failed order rolls back.
        if (sql == 0) {
            sql = LdbDeleteACLRecords(s_, code);
            if (sql != 0 && sql != kqz::sql::kNotFound)
                return Database(sql, __LINE__, "ACCESSLIST", "Delete", item, LS_RC_DATABASE);
            sql = LdbDeleteACLCode(s_, code);
        }
        if (sql == kqz::sql::kForeignKeyDelete) {
            reply::SetSecondary(r_, sql);
            return Fail(kSource, LS_RC_DC_ACL_IN_USE, static_cast<ULONG>(sql), s_, __LINE__, item);
        }
        return sql == 0 ? 0 : Database(sql, __LINE__, "ACCESSCODES", "Delete", item, LS_RC_DATABASE);
    }

    APIRET Tombstone(const Id &item)
    {
        char container[kIdWidth + 1] = {}, created[kStampWidth + 1] = {}, changed[kStampWidth + 1] = {},
                                  userTs[kStampWidth + 1] = {}, name[51] = {};
        int16_t sem = 0, status = 0, security = 0, cls = 0, userFlags = 0, itemFlags = 0;
        int32_t owner = 0, acl = 0;
        int32_t sql = LdbSelectItems(s_, item.c_str(), container, &sem, &owner, &status, &acl, &security, &cls, created,
                                     changed, userTs, &userFlags, &itemFlags, name);
        if (sql != 0)
            return Database(sql, __LINE__, "ITEMS", "Select", item, LS_RC_DATABASE);
        sql = LdbInsertTombstone(s_, item.c_str(), container, sem, acl, cls, owner, security, status, created, changed,
                                 userTs, userFlags, itemFlags, name);
        if (sql == kqz::sql::kDuplicateKey) {
            reply::SetSecondary(r_, sql);
            return Fail(kSource, LS_RC_DC_TOMBSTONE, static_cast<ULONG>(sql), s_, __LINE__, "Discard", "GRAVEYARD",
                        "Insert", item);
        }
        return sql == 0 ? 0 : Database(sql, __LINE__, "GRAVEYARD", "Insert", item);
    }

    // The walk up stops at a class without a parent, or at the last class
    // whose parent could be read.
    APIRET AttributeRow(const Id &item, int16_t cls)
    {
        std::vector<int16_t> up;
        (void)def::Ancestors(s_, cls, up);
        const int16_t root = up.empty() ? cls : up.back();
        AvtModule module;
        if (APIRET rc = module.Load(s_, root))
            return rc;
        int32_t sql = 0;
        const int16_t answer = module.Call(ACTION_DELETE, item.c_str(), 0, nullptr, &sql);
        // An item that was never given attribute values has no row to delete.
        if (answer != DB_OK && sql != kqz::sql::kNotFound) {
            reply::SetSecondary(r_, sql);
            return Fail(kSource, LS_RC_DC_MODULE, static_cast<ULONG>(sql), s_, __LINE__, item, std::to_string(sql));
        }
        return 0;
    }

    static constexpr uint16_t kDeleteForGood = 0x02;

    LS_SESSION_DATA *s_;
    const uint8_t *b_;
    uint8_t *r_;
    Id item_;
    char rep_[kRepWidth + 1] = {};
    int32_t part_ = 0;
    char type_ = 0;
    bool itemOption_ = false;
    Kind kind_;
    bool keepTombstones_ = false;
    bool perMember_ = false;
    int32_t deleted_ = 0;
};

} // namespace

namespace kqz::ls {

APIRET DiscardHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = StartReply(order, r, LS_GENERIC_REPLY_LENGTH, Wire(ReplyCode::kDiscard), ppEnd);
    reply::SetRowCount(r, 0);
    if (h.ulLength < kBody + kDcItemOption + 1)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    return Discarder(s, static_cast<const uint8_t *>(order) + kBody, r).Run();
}

} // namespace kqz::ls

extern "C" KQZAPI APIRET LLsProcessDiscardOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply,
                                                void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::DiscardHandler(pSession, pOrder, pReply, ppEnd));
}
