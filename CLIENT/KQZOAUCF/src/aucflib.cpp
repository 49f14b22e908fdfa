// Settings the library holds for every user: per index class and per view as
// items of the reserved classes KQZ$INDX and KQZ$VIEW, and per work basket as
// fields of its definition. Each kind's items are searched once per process,
// each work basket's definition read once; a change an administrator makes
// afterwards reaches a new client process only. A failed search or read
// leaves nothing cached, so the next call tries again.
#include "aucfbase.h"
#include "aucfstore.h"

#include "kqzapi.h"
#include "kqzfmitem.h"
#include "kqzfmsearch.h"
#include "kqzfmtoc.h"
#include "kqzfmwf.h"

#include <charconv>
#include <cstring>

namespace kqz::aucf {

namespace {

enum class Value { Short, Long, Text, ExitPair };

// The settings' forms: positions count from the group (3301 is position 1).
struct LibSetting {
    uint16_t group;
    uint16_t first, last;
    Value value;
};
constexpr LibSetting kLibSettings[] = {
    {AUCF_GROUP_CLASS, 3301, 3306, Value::Short},    {AUCF_GROUP_CLASS, 3307, 3308, Value::Long},
    {AUCF_GROUP_CLASS, 3309, 3309, Value::Text},     {AUCF_GROUP_CLASS, 3310, 3310, Value::Long},
    {AUCF_GROUP_CLASS, 3311, 3312, Value::Short},    {AUCF_GROUP_CLASS, 3313, 3313, Value::ExitPair},
    {AUCF_GROUP_CLASS, 3315, 3315, Value::ExitPair}, {AUCF_GROUP_CLASS, 3317, 3317, Value::ExitPair},
    {AUCF_GROUP_CLASS, 3319, 3319, Value::ExitPair}, {AUCF_GROUP_VIEW, 3501, 3501, Value::Short},
    {AUCF_GROUP_VIEW, 3502, 3502, Value::Text},      {AUCF_GROUP_VIEW, 3503, 3503, Value::ExitPair},
    {AUCF_GROUP_VIEW, 3505, 3505, Value::ExitPair},
};

// Work-basket settings.
constexpr uint16_t kWbName = 3605, kWbAcl = 3610, kWbLoadLimit = 3615, kWbRemove = 3620, kWbSystem = 3625,
                   kWbExit = 3630;

// An exit pair: a module name of 8 characters and a procedure name of 32.
constexpr size_t kExitPairLen = 42;
constexpr size_t kExitModuleAt = 0, kExitModuleLen = 9, kExitProcAt = 9, kExitProcLen = 33;
static_assert(kExitProcAt + kExitProcLen == kExitPairLen, "an exit pair is 42 bytes");
constexpr size_t kValueTextMax = 256;

// The search of a reserved class's settings items: every item whose first
// attribute has a value.
constexpr USHORT kStatic = 1, kDocumentsAndFolders = 1, kAnyWip = 128, kAnySuspend = 128;
constexpr char kSettingsItemsCriterion[] = "A-1 <> NULL";

const LibSetting *FindLib(uint16_t group, uint16_t item)
{
    for (const LibSetting &s : kLibSettings)
        if (s.group == group && item >= s.first && item <= s.last)
            return &s;
    return nullptr;
}

uint16_t Set(RCSTRUCT *rc, uint16_t code)
{
    rc->ulRC = code;
    return code;
}

// The kept copy of one search's snapshots: attribute ids and values.
bool Search(SIMSESSION *h, uint16_t viewId, SettingsItems &out, uint32_t &code)
{
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.ulReturnLimit = 0;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = const_cast<char *>(kSettingsItemsCriterion);
    c.usViewID = viewId;
    RCSTRUCT rc{};
    const LONG r = ZarUdiSearch(h, nullptr, nullptr, kStatic, kDocumentsAndFolders, kAnyWip, kAnySuspend, 0, 1, &c,
                                SIM_SEARCH_USER_ATTR, nullptr, &rc);
    if (r != 0) {
        code = static_cast<uint32_t>(r);
        return false;
    }
    const auto *snaps = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
    out.items.clear();
    for (uintptr_t i = 0; snaps && i < rc.ulParam2; ++i) {
        SettingsItems::Item item;
        for (const ICVIEWSTRUCT *v = snaps[i].pICView; v; v = v->pNextICView) {
            for (USHORT a = 0; v->PATTRLISTSTRUCT && a < v->usNumAttributes; ++a) {
                const ATTRLISTSTRUCT &e = v->PATTRLISTSTRUCT[a];
                std::optional<std::string> value;
                if (e.pszAttributeValue)
                    value = std::string(e.pszAttributeValue, strnlen(e.pszAttributeValue, kValueTextMax));
                item.attrs.emplace_back(e.usAttrId, std::move(value));
            }
            break; // the reserved class's own view
        }
        out.items.push_back(std::move(item));
    }
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    out.searched = true;
    return true;
}

const std::optional<std::string> *FindAttr(const SettingsItems::Item &item, uint16_t id)
{
    for (const auto &[a, v] : item.attrs)
        if (a == id)
            return &v;
    return nullptr;
}

// A value text read as a decimal number, as the settings items hold them.
int64_t Number(const std::string &t)
{
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    int64_t v = 0;
    std::from_chars(t.data() + i, t.data() + t.size(), v);
    return v;
}

// One setting of a class or view: the steps of the lookup, with its size
// (2, 4, the caller's length for a text, or a half of an exit pair).
uint16_t FromFolder(State &s, SIMSESSION *h, bool classKind, uint16_t group, uint16_t item, Value value, size_t size,
                    const void *key, uint8_t *buffer, int32_t length, RCSTRUCT *rc)
{
    if (!key)
        return Set(rc, AUCF_RC_NO_KEY);
    if (static_cast<size_t>(length) != size)
        return Set(rc, AUCF_RC_BAD_LENGTH);
    const size_t position = item % group;
    const uint16_t *map = classKind ? s.indexMap.data() : s.viewMap.data();
    const size_t positions = classKind ? kIndexMapSize : kViewMapSize;
    const size_t recorded = classKind ? s.indexMapCount : s.viewMapCount;
    if (position < 1 || position >= positions || position >= recorded || map[position] == 0) {
        rc->ulParam1 = 0;
        return Set(rc, AUCF_RC_BAD_POSITION);
    }
    uint16_t id;
    std::memcpy(&id, key, sizeof id);
    const auto &table = classKind ? s.classes : s.views;
    if (std::none_of(table.begin(), table.end(), [&](const CnfClassEntry &e) { return e.id == id; })) {
        rc->ulParam1 = 0;
        return Set(rc, AUCF_RC_NOT_A_KEY);
    }
    SettingsItems &items = classKind ? s.indexItems : s.viewItems;
    if (!items.searched) {
        uint32_t code = 0;
        if (!Search(h, classKind ? s.indexClassId : s.viewClassId, items, code)) {
            rc->ulExtRC = code;
            rc->ulParam1 = 0;
            return Set(rc, AUCF_RC_SEARCH_FAILED);
        }
    }
    const SettingsItems::Item *found = nullptr;
    for (const SettingsItems::Item &it : items.items) {
        const auto *k = FindAttr(it, map[0]);
        if (!k)
            return Set(rc, AUCF_RC_NOT_SET);
        if (*k && Number(**k) == id) {
            found = &it;
            break;
        }
    }
    if (!found)
        return Set(rc, AUCF_RC_NOT_SET);
    const auto *v = FindAttr(*found, map[position]);
    if (!v)
        return Set(rc, AUCF_RC_NOT_SET);
    if (!*v)
        return Set(rc, AUCF_RC_NO_VALUE);
    const std::string &text = **v;
    if (value == Value::Text) {
        const size_t room = size - 1;
        const size_t n = std::min(text.size(), room);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
        rc->ulParam1 = n;
        if (text.size() > room)
            return Set(rc, AUCF_RC_TEXT_CUT);
    } else if (value == Value::Short) {
        const auto n = static_cast<uint16_t>(Number(text));
        std::memcpy(buffer, &n, sizeof n);
        rc->ulParam1 = sizeof n;
    } else {
        const auto n = static_cast<uint32_t>(Number(text));
        std::memcpy(buffer, &n, sizeof n);
        rc->ulParam1 = sizeof n;
    }
    return Set(rc, 0);
}

uint16_t ExitPair(State &s, SIMSESSION *h, bool classKind, uint16_t group, uint16_t item, const void *key,
                  uint8_t *buffer, int32_t length, RCSTRUCT *rc)
{
    if (length != static_cast<int32_t>(kExitPairLen))
        return Set(rc, AUCF_RC_BAD_LENGTH);
    const auto ok = [](uint16_t r) { return r == 0 || r == AUCF_RC_TEXT_CUT || r == AUCF_RC_BUFFER_SMALL; };
    uint16_t r = FromFolder(s, h, classKind, group, item, Value::Text, kExitProcLen, key, buffer + kExitProcAt,
                            static_cast<int32_t>(kExitProcLen), rc);
    if (!ok(r))
        return r;
    r = FromFolder(s, h, classKind, group, static_cast<uint16_t>(item + 1), Value::Text, kExitModuleLen, key,
                   buffer + kExitModuleAt, static_cast<int32_t>(kExitModuleLen), rc);
    if (!ok(r))
        return r;
    rc->ulParam1 = kExitPairLen;
    return Set(rc, 0);
}

// A work basket's setting, from its definition read once.
uint16_t WorkBasket(State &s, SIMSESSION *h, uint16_t item, const void *key, uint8_t *buffer, int32_t length,
                    RCSTRUCT *rc)
{
    if (item == kWbExit && length != static_cast<int32_t>(kExitPairLen))
        return Set(rc, AUCF_RC_BAD_LENGTH);
    if (!key)
        return Set(rc, AUCF_RC_NO_KEY);
    const auto *k = static_cast<const char *>(key);
    const std::string id(k, strnlen(k, kUidTextLen));
    const State::Basket *b = nullptr;
    for (const State::Basket &e : s.baskets)
        if (e.id == id)
            b = &e;
    if (!b) {
        RCSTRUCT r{};
        const LONG code = Qx3GetWorkBasketInfo(h, const_cast<char *>(id.c_str()), nullptr, &r);
        if (code != 0)
            return Set(rc, static_cast<uint16_t>(code));
        const auto *info = reinterpret_cast<const uint8_t *>(r.ulParam1);
        if (!info)
            return Set(rc, AUCF_RC_NOT_SET);
        s.baskets.push_back(State::Basket{id, std::vector<uint8_t>(info, info + sizeof(WORKBASKETINFOSTRUCT))});
        RCSTRUCT f{};
        ZarUdiFree(h, reinterpret_cast<void *>(r.ulParam1), &f);
        b = &s.baskets.back();
    }
    WORKBASKETINFOSTRUCT wb;
    std::memcpy(&wb, b->info.data(), sizeof wb);
    // Each field's size: a shorter buffer would be written past, and is
    // refused.
    const auto field = [&](const void *p, size_t n) {
        if (static_cast<size_t>(length) < n)
            return Set(rc, AUCF_RC_BAD_LENGTH);
        std::memcpy(buffer, p, n);
        rc->ulParam1 = n;
        return Set(rc, 0);
    };
    switch (item) {
    case kWbName: return field(wb.szWorkBasketName, sizeof wb.szWorkBasketName);
    case kWbAcl: return field(wb.chAccessListName, sizeof wb.chAccessListName);
    case kWbLoadLimit: return field(&wb.usWBLoadLimit, sizeof wb.usWBLoadLimit);
    case kWbRemove: return field(&wb.bRemoveAfterIndex, sizeof wb.bRemoveAfterIndex);
    case kWbSystem: return field(&wb.bSystemCntl, sizeof wb.bSystemCntl);
    default: {
        std::memset(buffer, 0, kExitPairLen);
        const size_t m = strnlen(wb.szWBUsrDLL, sizeof wb.szWBUsrDLL - 1);
        std::memcpy(buffer + kExitModuleAt, wb.szWBUsrDLL, m);
        const size_t p = strnlen(wb.szWBUsrFun, sizeof wb.szWBUsrFun - 1);
        std::memcpy(buffer + kExitProcAt, wb.szWBUsrFun, p);
        rc->ulParam1 = kExitPairLen;
        return Set(rc, 0);
    }
    }
}

} // namespace

bool LibrarySettingKnown(uint16_t group, uint16_t item)
{
    if (group == AUCF_GROUP_BASKET)
        return item == kWbName || item == kWbAcl || item == kWbLoadLimit || item == kWbRemove || item == kWbSystem ||
               item == kWbExit;
    return FindLib(group, item) != nullptr;
}

uint16_t GetLibrarySetting(State &s, SIMSESSION *h, uint16_t group, uint16_t item, const void *key, void *buffer,
                           int32_t length, RCSTRUCT *rc)
{
    auto *out = static_cast<uint8_t *>(buffer);
    if (group == AUCF_GROUP_BASKET)
        return WorkBasket(s, h, item, key, out, length, rc);
    const LibSetting *st = FindLib(group, item);
    const bool classKind = group == AUCF_GROUP_CLASS;
    switch (st->value) {
    case Value::Short: return FromFolder(s, h, classKind, group, item, st->value, 2, key, out, length, rc);
    case Value::Long: return FromFolder(s, h, classKind, group, item, st->value, 4, key, out, length, rc);
    case Value::Text:
        return FromFolder(s, h, classKind, group, item, st->value, static_cast<size_t>(length), key, out, length, rc);
    case Value::ExitPair: return ExitPair(s, h, classKind, group, item, key, out, length, rc);
    }
    return Set(rc, AUCF_RC_BAD_ITEM);
}

} // namespace kqz::aucf
