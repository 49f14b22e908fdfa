// The set-attribute-values order: an item's index-class values are written
// only through its class's attribute-table module, never by a statement of
// ours. The order gives an unclassified item the class of the view it names
// (and an access list), hands its values to the module as an add or an
// update, or takes the item out of its class, which deletes its row in the
// root class's table (the subclass rows go with it by the tables' cascading
// keys).
//
// Every value reaches the database only as a bound value inside the module;
// here each entry is checked against the view (present, updatable) and each
// value against the order's own bounds before the module sees it. The module
// is loaded for the one call and freed on every path out.
#include "kqzldb.h"
#include "kqzllavt.h"
#include "kqzllitem.h"
#include "lsavtcall.h"
#include "lsint.h"
#include "lssec.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using namespace kqz::ls::item;
using kqz::ls::Fail;
using kqz::ls::Get16;
using kqz::ls::Get32;

constexpr const char *kSource = "KQZPLLAV";
constexpr uint32_t kLeast = kBody + kSaEntries + kLengthWord;
constexpr int16_t kViewCapacity = 100;
// More ancestors than a class may have: a parent chain this long is a loop.
constexpr int kMaxChain = 101;
constexpr int16_t kGenerating = 7376;
// The view flag that lets an attribute be changed through the view.
constexpr int16_t kUpdatable = 2;

// The number the reply names (a refused attribute, a failed build's code): in
// the generic reply's 16-bit value (+100) and in the field behind it (+142),
// where a client of either reading finds it.
void Name(void *reply, int32_t value)
{
    kqz::ls::reply::SetShortValue(reply, static_cast<uint16_t>(value));
    kqz::field::Put16(static_cast<uint8_t *>(reply) + kSaReplyValue, static_cast<uint16_t>(value));
}

// The session's access-list choices this order reads.
constexpr int16_t kChoiceOrderList = 0, kChoiceClassList = 2;

class ValueSetter {
public:
    ValueSetter(LS_SESSION_DATA *s, const uint8_t *order, uint32_t length, void *reply)
        : s_(s), b_(order + kBody), end_(order + length), reply_(reply)
    {
        std::memcpy(item_, b_ + kSaItem, kIdWidth);
    }

    APIRET Run()
    {
        int32_t sql = LdbSelectItemsClassInfo(s_, item_, &class_, &acl_);
        if (sql != 0)
            return Failed(LS_RC_SAV_CLASS_INFO, sql, __LINE__, Item());
        const char action = static_cast<char>(b_[kSaAction]);
        switch (action) {
        case LS_ACTION_ADD:
        case LS_ACTION_CHANGE: return Values(action);
        case LS_ACTION_DELETE: return RemoveClass();
        default: return Fail(kSource, LS_RC_UNKNOWN_ACTION, 0, s_, __LINE__, std::string(1, action));
        }
    }

private:
    int16_t View() const { return static_cast<int16_t>(Get16(b_ + kSaView)); }
    std::string Item() const { return kqz::ls::TextField(item_, kIdWidth); }

    template <typename... Inserts>
    APIRET Failed(APIRET code, int32_t secondary, ULONG line, const Inserts &...inserts)
    {
        kqz::ls::reply::SetSecondary(reply_, secondary);
        return Fail(kSource, code, static_cast<ULONG>(secondary), s_, line, inserts...);
    }
    // A refused attribute: its number as secondary code and in the reply's value.
    APIRET Refused(APIRET code, int32_t attr, ULONG line)
    {
        Name(reply_, attr);
        return Failed(code, attr, line, std::to_string(attr), Item());
    }

    // Gives an unclassified item the view's class and the access list the
    // order and the control row's choice decide.
    APIRET Classify()
    {
        int16_t cls = 0;
        int32_t classAcl = 0;
        int32_t sql = LdbClassFromView(s_, View(), &cls, &classAcl);
        if (sql != 0)
            return Failed(LS_RC_SAV_VIEW, sql, __LINE__, std::to_string(View()), Item());
        int32_t acl = acl_;
        const int16_t choice = s_->control.sAccessListChoice;
        if (Get32(b_ + kSaClassAclFlag) != 0) {
            if (choice == kChoiceClassList)
                acl = classAcl;
        } else if (choice != kChoiceOrderList) {
            return Fail(kSource, LS_RC_SAV_NO_ACL, 0, s_, __LINE__, std::to_string(choice), Item());
        } else {
            char list[kIdWidth + 1] = {};
            std::memcpy(list, b_ + kSaAclItem, kIdWidth);
            const APIRET rc = LLsGetACLCode(s_, list, 0, &acl);
            if (rc != 0)
                return Failed(LS_RC_SAV_ACL, static_cast<int32_t>(rc), __LINE__, kqz::ls::TextField(list, kIdWidth));
        }
        sql = LdbUpdateItemsClassInfo(s_, item_, cls, acl, nullptr);
        if (sql != 0)
            return Failed(LS_RC_SAV_CLASS_INFO, sql, __LINE__, Item());
        class_ = cls;
        acl_ = acl;
        return 0;
    }

    // The module state of a class: 0 when its module is current.
    APIRET Current(int16_t cls)
    {
        int16_t generation = 0, status = 0;
        int32_t secondary = 0;
        char name[LLS_AVT_NAME_LENGTH + 1] = {};
        const int32_t sql = LdbSelectClassDLLInfo(s_, cls, &generation, &status, &secondary, name);
        if (sql != 0)
            return Failed(LS_RC_SAV_MODULE_INFO, sql, __LINE__, std::to_string(cls));
        if (status < 0 || status == kGenerating)
            return Failed(LLS_RC_MODULE_NOT_BUILT, status, __LINE__, std::to_string(cls), name);
        if (status > 0) {
            // The end of the transaction puts failed modules back to be built.
            s_->fBadDLL = 1;
            Name(reply_, status);
            return Failed(LLS_RC_MODULE_BUILD_ERROR, secondary, __LINE__, std::to_string(cls), name,
                          std::to_string(status));
        }
        return 0;
    }

    // The value of entry i in module form; false when the order's bytes do not
    // hold it.
    bool Value(uint32_t i, const uint8_t *&at, ATTRVALUELIST &v) const
    {
        const uint8_t *e = b_ + kSaEntries + i * kSaEntryWidth;
        std::memset(&v, 0, sizeof v);
        v.usAttrID = static_cast<int16_t>(Get16(e + kSaEntryAttr));
        v.lAttrType = static_cast<int16_t>(Get16(e + kSaEntryType));
        const uint16_t length = Get16(e + kSaEntryLength);
        if (length == 0)
            return true;
        auto fixed = [&](std::size_t width) {
            if (static_cast<std::size_t>(end_ - at) < width)
                return false;
            return true;
        };
        switch (v.lAttrType) {
        case 384:
        case 388:
        case 392:
        case 452:
            if (!fixed(length))
                return false;
            v.sLength = static_cast<int16_t>(length);
            v.value.pszValue = reinterpret_cast<const char *>(at);
            at += length;
            return true;
        case 448: {
            if (!fixed(kLengthWord))
                return false;
            const uint16_t word = Get16(at);
            if (word < kLengthWord || !fixed(word))
                return false;
            v.sLength = static_cast<int16_t>(word - kLengthWord);
            v.value.pszValue = reinterpret_cast<const char *>(at + kLengthWord);
            at += word;
            return true;
        }
        case 480:
        case 484:
            if (!fixed(sizeof(double)))
                return false;
            std::memcpy(&v.value.dblValue, at, sizeof(double));
            v.sLength = sizeof(double);
            at += sizeof(double);
            return true;
        case 496:
            if (!fixed(sizeof(int32_t)))
                return false;
            v.value.lValue = static_cast<int32_t>(Get32(at));
            v.sLength = sizeof(int32_t);
            at += sizeof(int32_t);
            return true;
        case 500:
            if (!fixed(sizeof(int16_t)))
                return false;
            v.value.sValue = static_cast<int16_t>(Get16(at));
            v.sLength = sizeof(int16_t);
            at += sizeof(int16_t);
            return true;
        default:
            // A type the module refuses: its length, no value.
            v.sLength = static_cast<int16_t>(length);
            return true;
        }
    }

    APIRET Values(char action)
    {
        if (action == LS_ACTION_ADD && class_ == 0)
            if (APIRET rc = Classify())
                return rc;
        if (action == LS_ACTION_CHANGE && s_->control.fItemReference == 1) {
            const int32_t sql = LdbUpdateItemsChanged(s_, item_, nullptr);
            if (sql != 0)
                return Failed(LS_RC_DATABASE, sql, __LINE__, "Set Attr Values", "ITEMS", "UpdateChanged");
        }
        if (class_ == 0)
            return Fail(kSource, LS_RC_SAV_NO_CLASS, 0, s_, __LINE__, Item());
        if (APIRET rc = Current(class_))
            return rc;
        // The loader reported its own failure.
        kqz::ls::AvtModule module;
        if (APIRET rc = module.Load(s_, class_))
            return rc;

        std::array<LS_VIEWATTR_ENTRY, kViewCapacity> shown{};
        int16_t count = 0, viewClass = 0;
        int32_t sql = LdbQueryViewAttrs(s_, View(), kViewCapacity, &count, shown.data());
        if (sql == 0 && count > 0)
            sql = LdbSelectViewClassID(s_, View(), &viewClass);
        if (sql != 0 || count <= 0)
            return Failed(LS_RC_SAV_VIEW, sql, __LINE__, std::to_string(View()), Item());
        if (viewClass != class_)
            return Failed(LS_RC_SAV_VIEW, 0, __LINE__, std::to_string(View()), Item());
        const int n = std::min<int>(count, kViewCapacity);

        const uint32_t entries = Get16(b_ + kSaCount);
        if (entries > kSaMaxValues ||
            static_cast<std::size_t>(end_ - b_) < kSaEntries + entries * kSaEntryWidth + kLengthWord)
            return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s_, __LINE__, std::to_string(entries));
        // The values' own word: 2 and their bytes, which a client may send 16233 of.
        const uint16_t valueWord = Get16(b_ + kSaEntries + entries * kSaEntryWidth);
        if (valueWord < kLengthWord || valueWord - kLengthWord > kSaMaxValueBytes)
            return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s_, __LINE__, std::to_string(valueWord));
        const uint8_t *at = b_ + kSaEntries + entries * kSaEntryWidth + kLengthWord;
        std::array<ATTRVALUELIST, kSaMaxValues> values{};
        for (uint32_t i = 0; i < entries; ++i) {
            ATTRVALUELIST &v = values[i];
            if (!Value(i, at, v))
                return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s_, __LINE__, std::to_string(i));
            const LS_VIEWATTR_ENTRY *found = nullptr;
            for (int k = 0; k < n && !found; ++k)
                if (shown[k].sAttrId == v.usAttrID)
                    found = &shown[k];
            if (!found)
                return Refused(LS_RC_SAV_NOT_IN_VIEW, v.usAttrID, __LINE__);
            if (action == LS_ACTION_CHANGE && (found->sViewFlags & kUpdatable) == 0)
                return Refused(LS_RC_SAV_READ_ONLY, v.usAttrID, __LINE__);
        }

        int32_t out = 0;
        const int16_t result = module.Call(action == LS_ACTION_ADD ? ACTION_ADD : ACTION_UPDATE, item_,
                                           static_cast<uint16_t>(entries), values.data(), &out);
        switch (result) {
        case DB_OK: return 0;
        case DB_ERROR: return Failed(LS_RC_SAV_MODULE_DB, out, __LINE__, std::to_string(class_), Item());
        case DB_UNKNOWN_ATTR: return Refused(LS_RC_SAV_NOT_IN_VIEW, out, __LINE__);
        case DB_REQUIRED_ATTR: return Refused(LS_RC_SAV_REQUIRED, out, __LINE__);
        case DB_INVALID_LEN: return Refused(LS_RC_SAV_LENGTH, out, __LINE__);
        case DB_INVALID_TYPE: return Refused(LS_RC_SAV_TYPE, out, __LINE__);
        default: return Failed(static_cast<APIRET>(result), out, __LINE__, std::to_string(class_), Item());
        }
    }

    APIRET RemoveClass()
    {
        if (class_ == 0)
            return Fail(kSource, LS_RC_SAV_NO_CLASS, 0, s_, __LINE__, Item());
        int16_t root = class_;
        for (int steps = 0;; ++steps) {
            int16_t parent = 0;
            const int32_t sql = LdbSelectParentClassID(s_, root, &parent);
            if (sql != 0)
                return Failed(LS_RC_SAV_CLASS_INFO, sql, __LINE__, std::to_string(root));
            if (parent == 0)
                break;
            if (steps >= kMaxChain)
                return Failed(LS_RC_SAV_CLASS_INFO, 0, __LINE__, std::to_string(class_));
            root = parent;
        }
        return LLsRemoveItemClass(s_, root, acl_, item_, reply_);
    }

    LS_SESSION_DATA *s_;
    const uint8_t *b_;
    const uint8_t *end_;
    void *reply_;
    char item_[kIdWidth + 1] = {};
    int16_t class_ = 0;
    int32_t acl_ = 0;
};

} // namespace

namespace kqz::ls {

APIRET SetAttrValuesHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    const auto *o = static_cast<const uint8_t *>(order);
    const LS_ORDER_HEADER h =
        StartReply(o, static_cast<uint8_t *>(reply), kSaReplyLength, Wire(ReplyCode::kSetAttrValues), ppEnd);
    reply::SetReturnCode(reply, 0);
    reply::SetSecondary(reply, 0);
    Name(reply, 0);
    if (h.ulLength < kLeast)
        return Fail(kSource, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    return ValueSetter(s, o, h.ulLength, reply).Run();
}

} // namespace kqz::ls

extern "C" {

KQZAPI APIRET LLsProcessSetAttrValuesOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::SetAttrValuesHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsRemoveItemClass(LS_SESSION_DATA *pSession, int16_t sRootClass, int32_t lAclCode, const char *pchItemId,
                                 void *pReply)
{
    if (!pSession || !pchItemId || !pReply)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    char item[kIdWidth + 1] = {};
    std::memcpy(item, pchItemId, strnlen(pchItemId, kIdWidth));
    const std::string id = kqz::ls::TextField(item, kIdWidth);
    auto failed = [&](APIRET code, int32_t secondary, ULONG line, const std::string &insert) {
        kqz::ls::reply::SetSecondary(pReply, secondary);
        return Fail(kSource, code, static_cast<ULONG>(secondary), s, line, insert, id);
    };

    int16_t generation = 0, status = 0, viewClass = 0;
    int32_t secondary = 0;
    char name[LLS_AVT_NAME_LENGTH + 1] = {};
    int32_t sql = LdbSelectClassDLLInfo(s, sRootClass, &generation, &status, &secondary, name);
    if (sql != 0)
        return failed(LS_RC_SAV_MODULE_INFO, sql, __LINE__, std::to_string(sRootClass));
    // The root's own class view names the root.
    sql = LdbSelectViewClassID(s, sRootClass, &viewClass);
    if (sql != 0 || viewClass != sRootClass)
        return failed(LS_RC_SAV_VIEW, sql, __LINE__, std::to_string(sRootClass));
    if (status < 0 || status == kGenerating)
        return failed(LLS_RC_MODULE_NOT_BUILT, status, __LINE__, name);
    if (status > 0) {
        s->fBadDLL = 1;
        Name(pReply, status);
        return failed(LLS_RC_MODULE_BUILD_ERROR, secondary, __LINE__, name);
    }
    int32_t out = 0;
    int16_t result = DB_OK;
    {
        kqz::ls::AvtModule module;
        if (APIRET rc = module.Load(s, sRootClass))
            return rc;
        result = module.Call(ACTION_DELETE, item, 0, nullptr, &out);
    }
    // An item without a row of attribute values has nothing to delete.
    if (result != DB_OK && out != kqz::sql::kNotFound)
        return failed(LS_RC_SAV_MODULE_DB, out, __LINE__, name);
    sql = LdbUpdateItemsClassInfo(s, item, 0, lAclCode, nullptr);
    if (sql != 0)
        return failed(LS_RC_SAV_CLASS_INFO, sql, __LINE__, std::to_string(sRootClass));
    return 0;
}

} // extern "C"
