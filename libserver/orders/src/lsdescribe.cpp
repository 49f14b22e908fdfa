// What the catalogue says about an item besides its content: numbered
// descriptions, property values named by national-language keywords, the
// item row's own columns, and the usage and event records. Describe and property orders change an item,
// so they first make sure no other patron holds it, and when the control row
// asks for it they stamp the item changed once their own change is made.
#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzlldoc.h"
#include "lsdoc.h"
#include "lsint.h"
#include "lssec.h"

#include "kqz/sql.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

using namespace kqz::ls::doc;
using kqz::ls::Fail;
using kqz::ls::Get16;
using kqz::ls::Get32;

constexpr const char *kSourceDescribe = "KQZPLLDS", *kSourceProperty = "KQZPLLPP", *kSourceRecord = "KQZPLLRE",
                     *kSourceAttr = "KQZPLLIA";

// Takes exactly kIdWidth bytes and needs no terminator in the order. Blanks in the identifier are
// kept, so the width is the same for every item.
std::string Id(const uint8_t *p)
{
    return std::string(reinterpret_cast<const char *>(p), kIdWidth);
}

// Carries what a describe or property order needs for its answers. The session, reply, source and
// label are borrowed and must outlive the object; only the item identifier is copied. The bodies
// keep one order of calls: Held before any change, Database or Refuse on a failure, and Done last,
// once the change has succeeded.
class ItemChange {
public:
    ItemChange(LS_SESSION_DATA *s, void *reply, const char *source, const char *label, std::string item)
        : s_(s), reply_(reply), source_(source), label_(label), item_(std::move(item))
    {
    }

    // The SQL code goes out twice: as the reply's secondary code, and as the last text insert,
    // after whatever inserts the caller added. Callers return the result directly.
    template <typename... Inserts>
    APIRET Database(int32_t sql, ULONG line, const char *table, const Inserts &...inserts)
    {
        kqz::ls::reply::SetSecondary(reply_, sql);
        return Fail(source_, LS_RC_DATABASE, static_cast<ULONG>(sql), s_, line, label_, table, inserts...,
                    std::to_string(sql));
    }
    // For outcomes that have a code of their own, such as a full number range or a missing row.
    // The item is put in front of the caller's two inserts, so callers do not pass it. An sql of 0
    // means that a rule, not a statement, refused the order.
    APIRET Refuse(APIRET code, int32_t sql, ULONG line, const std::string &a = {}, const std::string &b = {})
    {
        kqz::ls::reply::SetSecondary(reply_, sql);
        return Fail(source_, code, static_cast<ULONG>(sql), s_, line, kqz::ls::TextField(item_.c_str(), kIdWidth), a,
                    b);
    }
    // The change made: its row count to the reply, the item stamped when the control row asks.
    APIRET Done()
    {
        kqz::ls::reply::SetRowCount(reply_, RowsTouched());
        if (s_->control.fItemReference != 1)
            return 0;
        // The stamp is a second statement, made after the order's own change, so it can fail
        // although that change succeeded. The row count set above is then taken back to 0, because
        // the order as a whole is answered as failed.
        const int32_t sql = LdbUpdateItemsChanged(s_, item_.c_str(), nullptr);
        if (sql != 0) {
            kqz::ls::reply::SetRowCount(reply_, 0);
            return Database(sql, __LINE__, "ITEMS", "UPDATE");
        }
        return 0;
    }
    // A result other than 0 is the order's answer and must be returned as it is. The test gets the
    // reply too, so the bodies add nothing to it.
    APIRET Held() { return kqz::ls::CheckoutTest(s_, item_.c_str(), reply_, source_); }
    const char *item() const { return item_.c_str(); }
    LS_SESSION_DATA *session() const { return s_; }

private:
    LS_SESSION_DATA *s_;
    void *reply_;
    const char *source_;
    const char *label_;
    std::string item_;
};

// Checks lengths, then the hold on the item, and only then looks at the action. An unknown action
// on an item that fails the hold test is therefore answered with the hold's code.
APIRET DescribeBody(LS_SESSION_DATA *s, const uint8_t *b, uint32_t bodyLength, void *reply)
{
    Variable text;
    // The text is read for every action, so even the two deletes, which do not use it, are refused
    // when it cannot be read within the body.
    if (!text.Read(b, kDsText, bodyLength))
        return Fail(kSourceDescribe, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(bodyLength));
    ItemChange c(s, reply, kSourceDescribe, "Describe", Id(b + kDsItem));
    if (APIRET rc = c.Held())
        return rc;
    const auto number = static_cast<int16_t>(Get16(b + kDsNumber));
    const char action = static_cast<char>(b[kDsAction]);
    int32_t sql = 0;
    switch (action) {
    case kDsUpdate: sql = LdbUpdateDescription(s, c.item(), number, text.text.c_str()); break;
    // An add does not use the number in the order: the new description goes behind the highest one
    // the item has. With descriptions up to 4 the new one is number 5.
    case kDsAdd: {
        int16_t highest = 0;
        sql = LdbSelectMaxDescriptionNum(s, c.item(), &highest);
        // MAX over no rows yields NULL, which arrives here as an SQL code because no indicator is
        // supplied. It means that the item has no description yet, so counting starts from 0 and
        // the first one gets number 1.
        if (sql == kqz::sql::kNullWithoutIndicator) {
            highest = 0;
            sql = 0;
        }
        if (sql != 0)
            return c.Database(sql, __LINE__, "DESCRIPTIONS", "SELECT");
        // Numbers are 16 bits wide. After 32767 the cast below would give a negative number, so
        // the add is refused instead.
        if (highest == INT16_MAX)
            return c.Refuse(LS_RC_DESCR_FULL, 0, __LINE__);
        sql = LdbInsertDescriptions(s, c.item(), static_cast<int16_t>(highest + 1), text.text.c_str());
        break;
    }
    case kDsDelete: sql = LdbDeleteDescription(s, c.item(), number); break;
    // Takes the same number as the single delete but goes to the statement for the remaining
    // descriptions, so one order can remove several rows.
    case kDsDeleteFrom: sql = LdbDeleteRemainingDescriptions(s, c.item(), number); break;
    default: return Fail(kSourceDescribe, LS_RC_BAD_ACTION_CHAR, 0, s, __LINE__, std::string(1, action));
    }
    // For an update or delete, not found means that the item has no such description, which has
    // its own code. An insert looks for no row, so the same SQL code on an add is left to the
    // database failure below.
    if (sql == kqz::sql::kNotFound && action != kDsAdd)
        return c.Refuse(LS_RC_DESCR_NONE, sql, __LINE__, std::to_string(number));
    if (sql != 0)
        return c.Database(sql, __LINE__, "DESCRIPTIONS", std::string(1, action));
    return c.Done();
}

// The keyword code of a property's name in the language; a name used for the
// first time gets the next code of the class, written in every language.
APIRET PropertyCode(ItemChange &c, void *reply, const char *language, const std::string &name, int16_t *code)
{
    // The lookup comes first, so a name already known in this language keeps its code and nothing
    // is written. Only a plain not found goes on to give out a new code; any other SQL code ends
    // the order.
    LS_SESSION_DATA *s = c.session();
    int32_t sql = LdbSelectNLSKeywordCode(s, language, kPropertyKeywordClass, name.c_str(), code);
    if (sql == 0)
        return 0;
    if (sql != kqz::sql::kNotFound)
        return c.Database(sql, __LINE__, "NLSKEYWORDS", "SELECT");
    int16_t highest = 0;
    sql = LdbSelectMaxNLSKeywordCode(s, language, kPropertyKeywordClass, &highest);
    // No keyword of this class in the language yet: the NULL maximum counts as 0 and the first
    // name gets code 1. With a highest code of 7 the next name gets 8.
    if (sql == kqz::sql::kNullWithoutIndicator) {
        highest = 0;
        sql = 0;
    }
    if (sql != 0)
        return c.Database(sql, __LINE__, "NLSKEYWORDS", "SELECT MAX");
    // The code is a 16-bit number as well, so 32767 is the last that can be given out. The refusal
    // shares its code with a failed write of the keyword below; here the secondary code is 0 and
    // the insert is the name.
    if (highest == INT16_MAX)
        return c.Refuse(LS_RC_NLS_KEY_LANGS, 0, __LINE__, name);
    *code = static_cast<int16_t>(highest + 1);
    const int32_t rc = LLsAddKeywordInLangs(s, language, kPropertyKeywordClass, *code, name.c_str());
    if (rc != 0) {
        kqz::ls::reply::SetSecondary(reply, rc);
        return Fail(kSourceProperty, LS_RC_NLS_KEY_LANGS, static_cast<ULONG>(rc), s, __LINE__, std::to_string(rc));
    }
    return 0;
}

// Turns the property's name into its keyword code first, since the property statements below work
// on the code and not on the name. The hold test stands before that, so an order refused by it
// adds no keyword.
APIRET PropertyBody(LS_SESSION_DATA *s, const uint8_t *b, uint32_t bodyLength, void *reply)
{
    Variable name, value;
    // The order of these tests matters: the value starts where the name ended, and name.next is
    // known only after the name has been read. An empty name is refused, while an empty value
    // passes.
    if (!name.Read(b, kPrName, bodyLength) || !value.Read(b, name.next, bodyLength) || name.text.empty() ||
        name.text.size() > kMaxPropertyName || value.text.size() > kMaxPropertyValue)
        return Fail(kSourceProperty, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(bodyLength));
    ItemChange c(s, reply, kSourceProperty, "Item Property", Id(b + kPrItem));
    if (APIRET rc = c.Held())
        return rc;
    // The language has a fixed width in the order; the extra zero byte ends it for the calls that
    // take a C string.
    char language[kLanguageWidth + 1] = {};
    std::memcpy(language, b + kPrLanguage, kLanguageWidth);
    int16_t code = 0;
    if (APIRET rc = PropertyCode(c, reply, language, name.text, &code))
        return rc;
    const char action = static_cast<char>(b[kPrAction]);
    int32_t sql = 0;
    switch (action) {
    case kPrAdd: {
        // The database layer takes the value with its length word, as the order holds it.
        std::string v(kLengthWord, '\0');
        // The length word counts itself as well as the value. With a two-byte length word the
        // value "red" is stored with length 5, followed by its three characters.
        kqz::ls::Put16(reinterpret_cast<uint8_t *>(v.data()), static_cast<uint16_t>(kLengthWord + value.text.size()));
        v += value.text;
        sql = LdbInsertProperties(s, c.item(), code, nullptr, v.data());
        if (sql == kqz::sql::kDuplicateKey)
            return c.Refuse(LS_RC_PROP_DUPLICATE, sql, __LINE__, std::to_string(code), value.text);
        break;
    }
    // A change is refused with a code of its own, so the client can tell it from an action
    // character that is not known at all.
    case kPrChange: return c.Refuse(LS_RC_PROP_CHANGE, 0, __LINE__, std::to_string(code));
    // Removes the one row that has both this code and this value, and takes the value as a plain C
    // string without the length word that the insert needs. The delete-all case below goes by the
    // code alone and ignores the value.
    case kPrDelete:
        sql = LdbDeleteProperty(s, c.item(), code, value.text.c_str());
        if (sql == kqz::sql::kNotFound)
            return c.Refuse(LS_RC_PROP_NONE, sql, __LINE__, std::to_string(code), value.text);
        break;
    case kPrDeleteAll:
        sql = LdbDeletePropertyType(s, c.item(), code);
        if (sql == kqz::sql::kNotFound)
            return c.Refuse(LS_RC_ROW_MISSING, sql, __LINE__, std::to_string(code));
        break;
    default: return Fail(kSourceProperty, LS_RC_BAD_ACTION_CHAR, 0, s, __LINE__, std::string(1, action));
    }
    if (sql != 0)
        return c.Database(sql, __LINE__, "PROPERTIES", std::string(1, action));
    return c.Done();
}

// The record orders' fields are checked before the insert, so that a value the
// event row cannot hold is refused with its own code rather than the database's.
APIRET RecordBody(LS_SESSION_DATA *s, const LS_ORDER_HEADER &h, const uint8_t *b, uint32_t bodyLength, void *reply)
{
    // The order number is unsigned in the header but must fit a signed 16-bit number. 40000 would
    // read as -25536 and is refused.
    if (static_cast<int16_t>(h.usOrderNum) < 0)
        return Fail(kSourceRecord, LS_RC_CO_ORDER_NUMBER, 0, s, __LINE__, std::to_string(h.usOrderNum));
    const auto code = static_cast<int16_t>(Get16(b + kRcCode));
    const auto unit = static_cast<int16_t>(Get16(b + kRcUnit));
    if (code == 0 || code == 1)
        return Fail(kSourceRecord, LS_RC_REC_CODE, 0, s, __LINE__, std::to_string(code));
    // Only a usage record must name a unit. An event record may leave it 0, and the insert then
    // stores 0.
    if (h.usCode == Wire(kqz::ls::OrderCode::kRecordUsage) && unit == 0)
        return Fail(kSourceRecord, LS_RC_REC_UNIT, 0, s, __LINE__);
    // This stamp is checked but not stored: the row gets the session's stamp, copied further down.
    if (!LLsValidateTimeStamp(reinterpret_cast<const char *>(b + kRcStamp2)))
        return Fail(kSourceRecord, LS_RC_REC_TIMESTAMP, 0, s, __LINE__,
                    std::string(reinterpret_cast<const char *>(b + kRcStamp2), kStampWidth));
    Variable location, data;
    // The limits apply to the length words, not to the text without them. The location must be
    // read before the data, which begins at location.next.
    if (!location.Read(b, kRcLocation, bodyLength) || location.word > kMaxLocationWord)
        return Fail(kSourceRecord, LS_RC_REC_LOCATION, 0, s, __LINE__, std::to_string(location.word));
    if (!data.Read(b, location.next, bodyLength) || data.word > kMaxEventDataWord)
        return Fail(kSourceRecord, LS_RC_REC_DATA, 0, s, __LINE__, std::to_string(data.word));

    // Each buffer is one byte longer than its field and starts zeroed, so the fixed-width copies
    // below end in a zero whatever the order holds.
    char item[kIdWidth + 1] = {}, repType[kRepTypeWidth + 1] = {}, stamp[kStampWidth + 1] = {};
    std::memcpy(item, b + kRcItem, kIdWidth);
    std::memcpy(repType, b + kRcRepType, kRepTypeWidth);
    // Every event of one logon shares the session's time stamp.
    std::memcpy(stamp, s->control.achTimestamp, kStampWidth);
    const int32_t sql =
        LdbInsertEvents(s, stamp, code, s->patron.lPatronNumber, item, repType,
                        static_cast<int32_t>(Get32(b + kRcPart)), static_cast<int16_t>(Get16(b + kRcVersion)), unit,
                        static_cast<int32_t>(Get32(b + kRcMeasure)), location.text.c_str(), data.text.c_str());
    if (sql != 0) {
        kqz::ls::reply::SetSecondary(reply, sql);
        return Fail(kSourceRecord, LS_RC_REC_INSERT, static_cast<ULONG>(sql), s, __LINE__, std::to_string(sql));
    }
    kqz::ls::reply::SetRowCount(reply, 1);
    return 0;
}

// Set item attributes: every flagged change is decided, the new container's
// chain and the access list resolved, before the one update of the row, so a
// refused order leaves the item as it was.
class ItemAttributes {
public:
    ItemAttributes(LS_SESSION_DATA *s, const uint8_t *b, void *reply) : s_(s), b_(b), reply_(reply)
    {
        std::memcpy(item_, b + kIaItem, kIdWidth);
    }

    // Reads the whole row, lays the flagged fields over it and writes the whole row back, so a
    // column without a flag is rewritten with the value just read. Checks that can refuse the
    // order stand before the update. A new field needs its flag test between the select and the
    // update.
    APIRET Run(uint32_t bodyLength)
    {
        Variable name;
        // The name is read only when its flag is set; otherwise the length tests are skipped too.
        // The length word includes itself, so the lower bound demands at least one character.
        if (Flag(kIaNameFlag) && (!name.Read(b_, kIaName, bodyLength) || name.word < kLengthWord + 1 ||
                                  name.word > kLengthWord + kMaxItemName))
            return Fail(kSourceAttr, LS_RC_IA_NAME_LENGTH, 0, s_, __LINE__, Item(), std::to_string(name.word));
        ItemAttrWip wip;
        const bool changeWip = DecodeItemAttrWip(b_, bodyLength, wip) && wip.flag == '1';
        if (Flag(kIaContainerFlag))
            if (APIRET rc = ContainerChain())
                return rc;
        Row r;
        int32_t sql = LdbSelectItems2(s_, item_, r.container, &r.semType, &r.owner, r.userTs, &r.userFlags, r.name,
                                      &r.security, &r.flags, &r.cls, &r.acl);
        if (sql == kqz::sql::kNotFound)
            return Refuse(LS_RC_IA_NO_ITEM, sql, __LINE__, Item());
        if (sql != 0)
            return Database(sql, __LINE__, "SELECT");

        if (Flag(kIaContainerFlag))
            std::memcpy(r.container, b_ + kIaContainer, kIdWidth);
        if (Flag(kIaSemTypeFlag))
            r.semType = static_cast<int16_t>(Get16(b_ + kIaSemType));
        if (Flag(kIaOwnerFlag))
            if (APIRET rc = Owner(r.owner))
                return rc;
        // Two flags work together: the first says that the user stamp changes, the second picks
        // the logon stamp over the one in the order. The second has no effect alone.
        if (Flag(kIaUserTsFlag))
            std::memcpy(r.userTs, Flag(kIaLogonTsFlag) ? s_->control.achTimestamp : Text(kIaUserTs), kStampWidth);
        // Cannot cut the name short: its length was checked against kMaxItemName above, and the
        // buffer holds one byte more than that.
        if (Flag(kIaNameFlag))
            std::snprintf(r.name, sizeof r.name, "%s", name.text.c_str());
        if (Flag(kIaSecurityFlag))
            r.security = static_cast<int16_t>(Get16(b_ + kIaSecurity));
        if (Flag(kIaAclFlag))
            if (APIRET rc = AccessList(r.acl))
                return rc;
        // Each of the two bits has one flag that says it changes and another that gives its new
        // value. Take a row with 0x85 and an order that sets only bit 0x40: 0x85 & 0xE0 is 0x80,
        // the base bits make it 0x92, and the result is 0xD2. Bit 0x80 stays as it was because its
        // own change flag is off.
        if (Flag(kIaFlag40Flag) || Flag(kIaFlag80Flag)) {
            // Only the bits 0xE0 survive a flag change; the others take their base values.
            int flags = (r.flags & 0xE0) | 0x12;
            if (Flag(kIaFlag40Flag))
                flags = Flag(kIaFlag40) ? flags | 0x40 : flags & ~0x40;
            if (Flag(kIaFlag80Flag))
                flags = Flag(kIaFlag80) ? flags | 0x80 : flags & ~0x80;
            r.flags = static_cast<int16_t>(flags);
        }
        if (Flag(kIaUserFlagsFlag))
            r.userFlags = static_cast<int16_t>(Get16(b_ + kIaUserFlags));
        if (Flag(kIaClassFlag))
            r.cls = static_cast<int16_t>(Get16(b_ + kIaClass));

        char logon[kStampWidth + 1] = {};
        std::memcpy(logon, s_->control.achTimestamp, kStampWidth);
        sql = LdbUpdateItems2(s_, item_, r.container, r.semType, r.owner, r.userTs, r.userFlags, r.name, r.security,
                              r.flags, r.cls, r.acl, logon);
        // The select has found the row, but it can be gone by the time of the update, so not found
        // is answered here with the same code.
        if (sql == kqz::sql::kNotFound)
            return Refuse(LS_RC_IA_NO_ITEM, sql, __LINE__, Item());
        if (sql == kqz::sql::kDuplicateKey)
            return Refuse(LS_RC_SI_ITEM_EXISTS, sql, __LINE__, "QDTITEMS");
        if (sql != 0)
            return Database(sql, __LINE__, "UPDATE");
        // The next-item query of a work basket reads an item's suspension
        // from this column, so the status must reach the row with the rest.
        if (changeWip && (sql = LdbUpdateItemsWIPStatus(s_, item_, static_cast<int16_t>(wip.status))) != 0)
            return sql == kqz::sql::kNotFound ? Refuse(LS_RC_IA_NO_ITEM, sql, __LINE__, Item())
                                              : Database(sql, __LINE__, "UPDATE");
        kqz::ls::reply::SetRowCount(reply_, 1);
        return 0;
    }

private:
    struct Row {
        char container[kIdWidth + 1] = {}, userTs[kStampWidth + 1] = {}, name[kMaxItemName + 1] = {};
        int16_t semType = 0, userFlags = 0, security = 0, flags = 0, cls = 0;
        int32_t owner = 0, acl = 0;
    };

    // Only the character '1' counts as set; a '0', a blank or a binary zero all mean no.
    bool Flag(uint32_t at) const { return b_[at] == '1'; }
    const char *Text(uint32_t at) const { return reinterpret_cast<const char *>(b_ + at); }
    std::string Item() const { return kqz::ls::TextField(item_, kIdWidth); }

    // Unlike the refusal in ItemChange, this one adds no item of its own; callers pass Item()
    // where the message needs it.
    APIRET Refuse(APIRET code, int32_t sql, ULONG line, const std::string &a = {}, const std::string &b = {})
    {
        kqz::ls::reply::SetSecondary(reply_, sql);
        return Fail(kSourceAttr, code, static_cast<ULONG>(sql), s_, line, a, b);
    }
    APIRET Database(int32_t sql, ULONG line, const char *statement)
    {
        return Refuse(LS_RC_DATABASE, sql, line, "Set Item Attributes", std::string("ITEMS ") + statement);
    }

    // The new container must lie outside the item's own tree: its chain of
    // containers up to the top folder must not meet the item.
    APIRET ContainerChain()
    {
        char at[kIdWidth + 1] = {};
        std::memcpy(at, b_ + kIaContainer, kIdWidth);
        // Kept before the walk because at moves upward with every step, and a refusal must name
        // the container that was asked for.
        const std::string target = kqz::ls::TextField(at, kIdWidth);
        // A chain longer than the catalogue could hold is a loop in it.
        for (int steps = 0; std::memcmp(at, LS_TOP_FOLDER_ID, kIdWidth) != 0; ++steps) {
            // Suppose B lies in A and the order moves A into B: the walk starts at B, steps up to
            // A, meets the item and refuses. Moving an item into itself is caught on the first
            // pass. A target that is the top folder never enters the loop, so it needs no lookup.
            if (std::memcmp(at, item_, kIdWidth) == 0 || steps > kMaxChain)
                return Refuse(LS_RC_IA_OWN_TREE, 0, __LINE__, Item(), target);
            char id[kIdWidth + 1] = {}, up[kIdWidth + 1] = {};
            const int32_t sql = LdbSelectItemsByContainer(s_, at, id, up);
            if (sql == kqz::sql::kNotFound)
                return Refuse(LS_RC_IA_NO_ITEM, sql, __LINE__, kqz::ls::TextField(at, kIdWidth));
            if (sql != 0)
                return Database(sql, __LINE__, "SELECT");
            std::memcpy(at, up, kIdWidth);
        }
        return 0;
    }

    // The default flag comes first and wins over any name in the order. Without it a blank name
    // means the patron logged on, and any other name is looked up. The two shortcuts take
    // different session fields, lUserId and lPatronNumber, so they must not be merged.
    APIRET Owner(int32_t &owner)
    {
        if (Flag(kIaOwnDefaultFlag)) {
            owner = s_->patron.lUserId;
            return 0;
        }
        const std::string name = kqz::ls::TextField(Text(kIaOwner), kPatronWidth);
        if (name.empty()) {
            owner = s_->patron.lPatronNumber;
            return 0;
        }
        const int32_t sql = LdbSelectPatronsUserID(s_, name.c_str(), &owner);
        if (sql == kqz::sql::kNotFound)
            return Refuse(LS_RC_ROW_MISSING, sql, __LINE__, name);
        return sql == 0 ? 0 : Refuse(LS_RC_DATABASE, sql, __LINE__, "Set Item Attributes", "PATRONS SELECT");
    }

    static bool OneOf(int16_t c, std::initializer_list<int16_t> allowed)
    {
        for (int16_t a : allowed)
            if (c == a)
                return true;
        return false;
    }

    // The access list by the order's option and the control row's choice.
    APIRET AccessList(int32_t &code)
    {
        // The option o in the order picks where the list comes from, while the control row's
        // choice c limits which options are open. Most options first test c against their own set
        // of allowed values.
        const int16_t c = s_->control.sAccessListChoice;
        const char o = static_cast<char>(b_[kIaAclOption]);
        const auto refuse = [&] { return Refuse(LS_RC_SI_ACL_NOT_ALLOWED, 0, __LINE__, std::to_string(c), {o}); };
        switch (o) {
        case '0': {
            if (!OneOf(c, {0, 1, 2, 3}))
                return refuse();
            char list[kIdWidth + 1] = {};
            std::memcpy(list, b_ + kIaAclItem, kIdWidth);
            int32_t found = 0;
            if (APIRET rc = LLsGetACLCode(s_, list, 0, &found))
                return Refuse(rc, found, __LINE__, kqz::ls::TextField(list, kIdWidth));
            // A named list is held to the choice: under 3 it must be the control row's list, under
            // 1 the patron's own. Under 0 and 2 any list that was found is accepted.
            if ((c == 3 && found != s_->control.lAccessListCode) || (c == 1 && found != s_->patron.lAccessListCode))
                return refuse();
            code = found;
            return 0;
        }
        case '1':
            if (!OneOf(c, {0, 1, 2, 4}))
                return refuse();
            code = s_->patron.lAccessListCode;
            return 0;
        // Takes the default list of the class the database holds for the item. This option does
        // not look at the control row's choice. Class 0 means no class, so there is no default to
        // take and the order is refused.
        case '2': {
            int16_t cls = 0;
            int32_t sql = LdbSelectItemsIndexClass(s_, item_, &cls);
            if (sql != 0)
                return Database(sql, __LINE__, "SELECT");
            if (cls == 0)
                return Refuse(LS_RC_IA_NO_CLASS, 0, __LINE__, Item());
            sql = LdbSelectClassDfltACLCode(s_, cls, &code);
            return sql == 0 ? 0 : Refuse(LS_RC_NOT_FOUND, sql, __LINE__, "QDTCLASSDEFS");
        }
        case '3':
            if (!OneOf(c, {0, 2, 3, 4}))
                return refuse();
            code = s_->control.lAccessListCode;
            return 0;
        // Here the choice decides the source rather than only allowing it: 3 gives the control
        // row's list, and 0, 1, 2 and 4 give the patron's.
        case '4':
            if (c == 3)
                code = s_->control.lAccessListCode;
            else if (OneOf(c, {0, 1, 2, 4}))
                code = s_->patron.lAccessListCode;
            else
                return refuse();
            return 0;
        // Sets list code 0, reading no list at all, and is open only under choices 0 and 2.
        case '5':
            if (!OneOf(c, {0, 2}))
                return refuse();
            code = 0;
            return 0;
        default: return Refuse(LS_RC_SI_ACL_OPTION, 0, __LINE__, {o});
        }
    }

    static constexpr int kMaxChain = 100000;
    LS_SESSION_DATA *s_;
    const uint8_t *b_;
    void *reply_;
    char item_[kIdWidth + 1] = {};
};

APIRET ItemAttributesBody(LS_SESSION_DATA *s, const uint8_t *b, uint32_t bodyLength, void *reply)
{
    // Run reads flags and fixed fields by offset with no length test of their own, so the body
    // must reach at least to the name before the object is used.
    if (bodyLength < kIaName)
        return Fail(kSourceAttr, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(bodyLength));
    return ItemAttributes(s, b, reply).Run(bodyLength);
}

using Body = APIRET (*)(LS_SESSION_DATA *, const uint8_t *, uint32_t, void *);

// Shared frame of the describe, property and attribute orders. The reply is started and its row
// count set to 0 before anything can fail, so a refused order has a formed reply as well.
APIRET Run(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd, kqz::ls::ReplyCode code, Body body)
{
    auto *r = static_cast<uint8_t *>(reply);
    const LS_ORDER_HEADER h = kqz::ls::StartReply(order, r, LS_GENERIC_REPLY_LENGTH, Wire(code), ppEnd);
    kqz::ls::reply::SetRowCount(reply, 0);
    // Must come before the subtraction below: the lengths are unsigned, and an order one byte
    // shorter than kBody would give a body length of 4294967295.
    if (h.ulLength < kBody)
        return LS_RC_BAD_LENGTHS;
    const APIRET rc = body(s, static_cast<const uint8_t *>(order) + kBody, h.ulLength - kBody, reply);
    // A body may have set a count before a later step failed, so the count is cleared here for
    // every failure.
    if (rc != 0)
        kqz::ls::reply::SetRowCount(reply, 0);
    return rc;
}

} // namespace

namespace kqz::ls {

APIRET DescribeHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kDescribe, DescribeBody);
}

APIRET PropertyHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kProperty, PropertyBody);
}

APIRET ItemAttrHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    return Run(s, order, reply, ppEnd, ReplyCode::kItemAttr, ItemAttributesBody);
}

// Does not use the shared Run: the header's order code has to be read first to choose between the
// usage and event reply codes, and RecordBody needs the header itself.
APIRET RecordHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(order, &h);
    const bool usage = h.usCode == Wire(OrderCode::kRecordUsage);
    auto *r = static_cast<uint8_t *>(reply);
    StartReply(order, r, LS_GENERIC_REPLY_LENGTH, Wire(usage ? ReplyCode::kRecordUsage : ReplyCode::kRecordEvent),
               ppEnd);
    reply::SetRowCount(reply, 0);
    // Covers all the fixed fields up to the location, which RecordBody reads without further
    // tests, and keeps the subtraction below from wrapping. The location and data check their own
    // lengths.
    if (h.ulLength < kBody + kRcLocation)
        return Fail(kSourceRecord, LS_RC_BAD_LENGTHS, 0, s, __LINE__, std::to_string(h.ulLength));
    return RecordBody(s, h, static_cast<const uint8_t *>(order) + kBody, h.ulLength - kBody, reply);
}

} // namespace kqz::ls

extern "C" {

// As in the three entries below, a missing session, order or reply is refused before anything is
// written, since there would be nothing to answer from or into. ppEnd is not tested here and is
// handed on as it came.
KQZAPI APIRET LLsProcessDescribeOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::DescribeHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessPropertyOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::PropertyHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessItemAttrOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::ItemAttrHandler(pSession, pOrder, pReply, ppEnd));
}

KQZAPI APIRET LLsProcessRecordOrder(LS_SESSION_DATA *pSession, const void *pOrder, void *pReply, void **ppEnd)
{
    if (!pSession || !pOrder || !pReply)
        return ERROR_INVALID_PARAMETER;
    return kqz::ls::Answered(pReply, kqz::ls::RecordHandler(pSession, pOrder, pReply, ppEnd));
}

} // extern "C"
