// The layouts of the administration orders for control rows, the event
// journal, object servers, collections, national languages and keywords
// (own form, after the 10-byte order
// header), and the one encoder of each, with which clients, tests and the
// driver tool write them. The handlers read them by the same names.
#ifndef KQZ_LLADMIN_H
#define KQZ_LLADMIN_H

#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzlltext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace kqz::ls::admin {

constexpr uint32_t kBody = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kNameWidth = LS_OBJSERV_NAME_WIDTH;

// The control order: the action, the configuration id, then
// each value behind its flag character ("1": take the value from the order).
enum CtAt : uint32_t {
    kCtAction = 0,
    kCtConfigId = 1,
    kCtPrefix = 17,
    kCtColumnLimit = 26,
    kCtRowLimit = 29,
    kCtTombstone = 34,
    kCtCheckoutMin = 36,
    kCtCheckoutMax = 41,
    kCtFailedLogons = 46,
    kCtPasswordDays = 49,
    kCtOwner = 52,
    kCtPublic = 54,
    kCtAclChoice = 56,
    kCtAclItem = 59,
    kCtSmsChoice = 76,
    kCtMaxVersions = 79,
    kCtDynQuery = 82,
    kCtDllThreshold = 84,
    kCtQueryThreshold = 87,
    kCtCheckTessal = 90,
    kCtItemReference = 92,
    kCtCodePage = 94,
    kCtClientTimeout = 97,
    kCtObjServTimeout = 102,
    kCtProcessMax = 107,
    kCtCacheFlags = 110,
    kCtRestrictLogons = 113,
    kCtLanguage = 116,
    kCtControlFlags = 120,
    kCtEnd = 125,
};
constexpr uint32_t kConfigIdWidth = 16, kPrefixWidth = 8, kItemWidth = 16, kLanguageWidth = 3;
static_assert(kCtControlFlags + 1 + 4 == kCtEnd, "the control order's fields");

// The discard-events order after its header.
enum EvAt : uint32_t {
    kEvCodeFlag = 0,
    kEvLowCode = 1,
    kEvHighCode = 3,
    kEvItemFlag = 5,
    kEvItem = 6,
    kEvTimeFlag = 22,
    kEvFrom = 23,
    kEvTo = 49,
    kEvEnd = 75,
};
constexpr uint32_t kTsWidth = 26;
static_assert(kEvTo + kTsWidth == kEvEnd, "the discard-events order's fields");

// The define-object-server order after its header: the action, the name and
// new name, eight change flags, then the values.
enum OsAt : uint32_t {
    kOsAction = 0,
    kOsName = 1,
    kOsNewName = 27,
    kOsFlagNewName = 53,
    kOsFlagSysId = 54,
    kOsFlagTxnName = 55,
    kOsFlagHlq = 56,
    kOsFlagFlags = 57,
    kOsFlagConnType = 58,
    kOsFlagInetAddr = 59,
    kOsFlagPort = 60,
    kOsConnType = 61,
    kOsSysId = 62,
    kOsTxnName = 66,
    kOsHlq = 70,
    kOsPort = 78,
    kOsInetAddr = 82,
    kOsFlags = 146,
    kOsEnd = 148,
};
constexpr uint32_t kSysIdWidth = 4, kTxnWidth = 4, kHlqWidth = 8, kConnWidth = 1, kAddrWidth = 64;
static_assert(kOsFlags + sizeof(int16_t) == kOsEnd, "the define-object-server order's fields");

// The define-collection order after its header: the action, the server's
// name, then two variable texts (a length word counting itself, the
// characters, a zero byte).
enum SmAt : uint32_t {
    kSmAction = 0,
    kSmServer = 1,
    kSmCollection = 27,
};
constexpr uint32_t kLengthWord = sizeof(uint16_t);
// The two variable texts when both are empty.
constexpr uint32_t kSmLeast = kSmCollection + 2 * (kLengthWord + 1);

// The define-language order after its header: the action, the language code,
// then the language's name as a variable text.
enum NlAt : uint32_t {
    kNlAction = 0,
    kNlLanguage = 1,
    kNlName = 4,
};
// The define-keyword order after its header: the action, the language code,
// the keyword's class and code, then its text as a variable text.
enum KwAt : uint32_t {
    kKwAction = 0,
    kKwLanguage = 1,
    kKwClass = 4,
    kKwCode = 6,
    kKwText = 8,
};
// Each order with an empty text.
constexpr uint32_t kNlLeast = kNlName + kLengthWord + 1, kKwLeast = kKwText + kLengthWord + 1;
static_assert(kNlLanguage + kLanguageWidth == kNlName && kKwLanguage + kLanguageWidth == kKwClass &&
                  kKwClass + sizeof(int16_t) == kKwCode && kKwCode + sizeof(int16_t) == kKwText,
              "the language and keyword orders' fields");

namespace detail {
inline std::string Order(uint16_t code, uint32_t bodyLength)
{
    std::string o(kBody + bodyLength, '\0');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, code);
    return o;
}
// A blank-padded text field, cut at its width.
inline void Text(std::string &o, uint32_t at, const std::string &v, uint32_t width)
{
    text::Pad(o.data() + kBody + at, width, v);
}
// A variable text (a length word counting itself, the characters, a zero
// byte) at the body offset; the order has room for it. The offset behind it.
inline uint32_t Variable(std::string &o, uint32_t at, const std::string &v)
{
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    field::Put16(b + at, static_cast<uint16_t>(kLengthWord + v.size()));
    std::memcpy(b + at + kLengthWord, v.data(), v.size());
    b[at + kLengthWord + v.size()] = 0;
    return at + kLengthWord + static_cast<uint32_t>(v.size()) + 1;
}
} // namespace detail

// One value of a control order, given behind its flag: a number or a text
// (the flag-valued fields take "1" for a non-zero number).
struct ControlValue {
    CtAt at;
    int64_t number = 0;
    std::string text = {};
};
// The width and kind of each value of the control order.
enum class CtKind : uint8_t { kText, kShort, kLong, kFlag };
struct CtField {
    CtAt at;
    CtKind kind;
    uint32_t width;
};
inline constexpr CtField kControlFields[] = {
    {kCtPrefix, CtKind::kText, kPrefixWidth},
    {kCtColumnLimit, CtKind::kShort, 2},
    {kCtRowLimit, CtKind::kLong, 4},
    {kCtTombstone, CtKind::kFlag, 1},
    {kCtCheckoutMin, CtKind::kLong, 4},
    {kCtCheckoutMax, CtKind::kLong, 4},
    {kCtFailedLogons, CtKind::kShort, 2},
    {kCtPasswordDays, CtKind::kShort, 2},
    {kCtOwner, CtKind::kFlag, 1},
    {kCtPublic, CtKind::kFlag, 1},
    {kCtAclChoice, CtKind::kShort, 2},
    {kCtAclItem, CtKind::kText, kItemWidth},
    {kCtSmsChoice, CtKind::kShort, 2},
    {kCtMaxVersions, CtKind::kShort, 2},
    {kCtDynQuery, CtKind::kFlag, 1},
    {kCtDllThreshold, CtKind::kShort, 2},
    {kCtQueryThreshold, CtKind::kShort, 2},
    {kCtCheckTessal, CtKind::kFlag, 1},
    {kCtItemReference, CtKind::kFlag, 1},
    {kCtCodePage, CtKind::kShort, 2},
    {kCtClientTimeout, CtKind::kLong, 4},
    {kCtObjServTimeout, CtKind::kLong, 4},
    {kCtProcessMax, CtKind::kShort, 2},
    {kCtCacheFlags, CtKind::kShort, 2},
    {kCtRestrictLogons, CtKind::kShort, 2},
    {kCtLanguage, CtKind::kText, kLanguageWidth},
    {kCtControlFlags, CtKind::kLong, 4},
};

// A control order (2145): every flag "0" but those of the values given.
inline std::string EncodeControl(char action, const std::string &configId, std::initializer_list<ControlValue> values)
{
    std::string o = detail::Order(Wire(OrderCode::kDefControl), kCtEnd);
    o[kBody + kCtAction] = action;
    detail::Text(o, kCtConfigId, configId, kConfigIdWidth);
    for (const CtField &f : kControlFields) {
        o[kBody + f.at] = '0';
        if (f.kind == CtKind::kText)
            detail::Text(o, f.at + 1, "", f.width);
        else if (f.kind == CtKind::kFlag)
            o[kBody + f.at + 1] = '0';
    }
    for (const ControlValue &v : values)
        for (const CtField &f : kControlFields) {
            if (f.at != v.at)
                continue;
            auto *p = reinterpret_cast<uint8_t *>(o.data()) + kBody + f.at;
            p[0] = '1';
            switch (f.kind) {
            case CtKind::kText: detail::Text(o, f.at + 1, v.text, f.width); break;
            case CtKind::kShort: field::Put16(p + 1, static_cast<uint16_t>(v.number)); break;
            case CtKind::kLong: field::Put32(p + 1, static_cast<uint32_t>(v.number)); break;
            case CtKind::kFlag: p[1] = v.number ? '1' : '0'; break;
            }
        }
    return o;
}

// A discard-events order (2156): each range used only when given.
struct DiscardEvents {
    bool codes = false;
    int16_t lowCode = 0, highCode = 0;
    bool item = false;
    std::string itemId;
    bool times = false;
    std::string from, to;
};
inline std::string EncodeDiscardEvents(const DiscardEvents &d)
{
    std::string o = detail::Order(Wire(OrderCode::kDiscardEvents), kEvEnd);
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    b[kEvCodeFlag] = d.codes ? '1' : '0';
    field::Put16(b + kEvLowCode, static_cast<uint16_t>(d.lowCode));
    field::Put16(b + kEvHighCode, static_cast<uint16_t>(d.highCode));
    b[kEvItemFlag] = d.item ? '1' : '0';
    detail::Text(o, kEvItem, d.itemId, kItemWidth);
    b[kEvTimeFlag] = d.times ? '1' : '0';
    detail::Text(o, kEvFrom, d.from, kTsWidth);
    detail::Text(o, kEvTo, d.to, kTsWidth);
    return o;
}

// A define-object-server order (1889). For a change, the values whose change
// flag is set (in the order new name, system id, transaction name,
// high-level qualifier, flags, connection type, network address, port).
struct ObjServer {
    char action = LS_ACTION_ADD;
    std::string name, newName;
    bool change[8] = {};
    std::string connType, sysId, txnName, hlq, inetAddr;
    int32_t port = 0;
    int16_t flags = 0;
};
inline std::string EncodeDefObjServer(const ObjServer &v)
{
    std::string o = detail::Order(Wire(OrderCode::kDefObj), kOsEnd);
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    b[kOsAction] = static_cast<uint8_t>(v.action);
    detail::Text(o, kOsName, v.name, kNameWidth);
    detail::Text(o, kOsNewName, v.newName, kNameWidth);
    for (uint32_t i = 0; i < 8; ++i)
        b[kOsFlagNewName + i] = v.change[i] ? '1' : '0';
    detail::Text(o, kOsConnType, v.connType, kConnWidth);
    detail::Text(o, kOsSysId, v.sysId, kSysIdWidth);
    detail::Text(o, kOsTxnName, v.txnName, kTxnWidth);
    detail::Text(o, kOsHlq, v.hlq, kHlqWidth);
    field::Put32(b + kOsPort, static_cast<uint32_t>(v.port));
    detail::Text(o, kOsInetAddr, v.inetAddr, kAddrWidth);
    field::Put16(b + kOsFlags, static_cast<uint16_t>(v.flags));
    return o;
}

// A define-collection order (1812): the collection's name and an empty
// second text.
inline std::string EncodeDefCollection(char action, const std::string &server, const std::string &collection)
{
    const std::string name = collection.substr(0, LS_COLL_NAME_MAX);
    std::string o = detail::Order(Wire(OrderCode::kDefSms),
                                  static_cast<uint32_t>(kSmCollection + 2 * (kLengthWord + 1) + name.size()));
    o[kBody + kSmAction] = action;
    detail::Text(o, kSmServer, server, kNameWidth);
    (void)detail::Variable(o, detail::Variable(o, kSmCollection, name), "");
    return o;
}

// A define-language order (1987): the language's name (empty for a delete).
inline std::string EncodeDefNlsLanguage(char action, const std::string &language, const std::string &name = "")
{
    std::string o = detail::Order(Wire(OrderCode::kDefNlsLanguage), kNlLeast + static_cast<uint32_t>(name.size()));
    o[kBody + kNlAction] = action;
    detail::Text(o, kNlLanguage, language, kLanguageWidth);
    (void)detail::Variable(o, kNlName, name);
    return o;
}

// A define-keyword order (1998): the keyword's text in the language (empty
// for a delete).
inline std::string EncodeDefNlsKeyword(char action, const std::string &language, int16_t keyClass, int16_t keyCode,
                                       const std::string &text = "")
{
    std::string o = detail::Order(Wire(OrderCode::kDefNlsKeyword), kKwLeast + static_cast<uint32_t>(text.size()));
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    b[kKwAction] = static_cast<uint8_t>(action);
    detail::Text(o, kKwLanguage, language, kLanguageWidth);
    field::Put16(b + kKwClass, static_cast<uint16_t>(keyClass));
    field::Put16(b + kKwCode, static_cast<uint16_t>(keyCode));
    (void)detail::Variable(o, kKwText, text);
    return o;
}

} // namespace kqz::ls::admin

#endif
