// Readers of the replies the library-definitions windows are filled from.
// A reply's count is the interface's word on how much data there is; each
// reader reads that many entries and no more, and a count that comes
// without its data is refused.
#include "kqzsadefs.h"

#include <cstring>

namespace kqz::sa {
namespace {

constexpr size_t kItemIdBytes = 17, kItemIdChars = 16, kLangCodeChars = 3;
constexpr ULONG kExtIndexRefused = 7496, kMsgIndexRefused = 8527, kMsgIndexNameTaken = 8528, kMsgIndexEqual = 8529;
constexpr uintptr_t kReasonRefusedA = 104, kReasonRefusedB = 199, kReasonNameTaken = 601, kReasonEqual = 605;

template <size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

std::string TrimRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool CountWithoutData(const void *block, ULONG count)
{
    return count != 0 && block == nullptr;
}

} // namespace

bool HasReservedPrefix(const char *name, size_t width)
{
    const std::string n(name, strnlen(name, width));
    return n.starts_with("KQZ$") || n.starts_with("*KQZ$");
}

int DefClassOfName(const char *name, size_t width)
{
    std::string n = TrimRight(std::string(name, strnlen(name, width)));
    if (n.starts_with("*"))
        n.erase(0, 1);
    if (n == kIndexDefClass)
        return 0;
    if (n == kViewDefClass)
        return 1;
    return -1;
}

std::vector<std::string> DefTextsOf(std::span<const std::optional<std::string>> values, std::span<const size_t> widths)
{
    std::vector<std::string> texts(widths.size());
    for (size_t i = 0; i < widths.size() && i < values.size(); ++i)
        if (values[i] && values[i]->size() < widths[i] && values[i]->find('\0') == std::string::npos)
            texts[i] = *values[i];
    return texts;
}

std::vector<std::string> DefValuesOf(uint16_t id, std::span<const std::string> texts)
{
    std::vector<std::string> values;
    values.reserve(texts.size() + 1);
    values.push_back(std::to_string(id));
    values.insert(values.end(), texts.begin(), texts.end());
    return values;
}

uint16_t DefItemOfSearch(const void *block, ULONG count, std::string *itemId)
{
    if (count != 1 || !block)
        return kStatusNoData;
    const char *id = static_cast<const char *>(block);
    itemId->assign(id, strnlen(id, kItemIdChars));
    static_assert(kItemIdBytes == kItemIdChars + 1);
    return itemId->empty() ? kStatusNoData : kStatusOk;
}

uint16_t DecodeClassNames(const NATLANGSINFOSTRUCT *langs, ULONG langCount, const NAMELANGUAGESTRUCT *names,
                          ULONG nameCount, bool withNames, std::vector<LangEntry> *out)
{
    out->clear();
    if (CountWithoutData(langs, langCount))
        return kStatusNoData;
    std::vector<LangEntry> entries;
    entries.reserve(langCount);
    for (ULONG i = 0; i < langCount; ++i) {
        LangEntry &e = entries.emplace_back();
        e.code = FieldText(langs[i].szLanguageCode);
        e.language = FieldText(langs[i].szLanguageName);
    }
    if (withNames) {
        if (nameCount != langCount || CountWithoutData(names, nameCount))
            return kStatusNoData;
        for (ULONG i = 0; i < nameCount; ++i) {
            const std::string code = FieldText(names[i].achLanguageCode).substr(0, kLangCodeChars);
            for (LangEntry &e : entries)
                if (e.code.substr(0, kLangCodeChars) == code) {
                    e.nameRead = e.nameEdited = FieldText(names[i].szName);
                    break;
                }
        }
    }
    *out = std::move(entries);
    return kStatusOk;
}

uint16_t DecodeObjServers(const OBJSERVINFOSTRUCT *servers, ULONG count, std::vector<ObjServEntry> *out)
{
    out->clear();
    if (CountWithoutData(servers, count))
        return kStatusNoData;
    out->reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        ObjServEntry &e = out->emplace_back();
        e.name = TrimRight(FieldText(servers[i].szObjServName));
        e.code = servers[i].sObjServCode;
    }
    return kStatusOk;
}

uint16_t DecodeCollections(const COLLINFOSTRUCT *colls, ULONG count, std::vector<CollectionEntry> *out)
{
    out->clear();
    if (CountWithoutData(colls, count))
        return kStatusNoData;
    out->reserve(count);
    for (ULONG i = 0; i < count; ++i)
        out->push_back({colls[i].sSMSCollCode, TrimRight(FieldText(colls[i].szSMSCollName))});
    return kStatusOk;
}

uint16_t DecodeAttrNames(const NAMESTRUCT *attrs, ULONG count, std::vector<AttrXref> *out)
{
    out->clear();
    if (CountWithoutData(attrs, count))
        return kStatusNoData;
    out->reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        AttrXref &e = out->emplace_back();
        e.name = TrimRight(FieldText(attrs[i].szName));
        e.id = attrs[i].usID;
        e.reserved = HasReservedPrefix(attrs[i].szName, sizeof attrs[i].szName);
    }
    return kStatusOk;
}

uint16_t DecodeXref(const USHORT *classes, ULONG count, AttrXref *out)
{
    out->classes.clear();
    if (CountWithoutData(classes, count))
        return kStatusNoData;
    out->classes.assign(classes, classes + count);
    return kStatusOk;
}

uint32_t DefTextBit(size_t i)
{
    return i >= 1 && i <= kIndexDefTexts ? kChangeDefTextFirst << (i - 1) : 0;
}

uint32_t ViewTextBit(size_t i)
{
    switch (i) {
    case 1: return kChangeViewText1;
    case 2: return kChangeViewText2;
    case 3:
    case 4:
    case 5:
    case 6: return kChangeViewText3 << (i - 3);
    default: return 0;
    }
}

ClassModifyPlan PlanClassModify(uint32_t flags, bool view)
{
    ClassModifyPlan p;
    if (flags & kChangeDefinition) {
        p.modifyClass = true;
        p.classOperations = (flags & kChangeAttrList) ? 1 : 2;
        p.namesAfterModify = true;
        p.viewItemAfterModify = !view;
    }
    p.names = (flags & kChangeNames) != 0;
    if (!view)
        for (size_t i = 1; i <= kIndexDefTexts; ++i)
            if (flags & DefTextBit(i))
                p.indexTexts.push_back(i);
    for (size_t i = 1; i <= kViewDefTexts; ++i)
        if (flags & ViewTextBit(i))
            p.viewTexts.push_back(i);
    return p;
}

std::string StoreSiteOf(const std::string &server)
{
    constexpr size_t kSiteChars = FM_LK_STORESITE_SIZE - 1;
    const size_t dot = server.rfind('.');
    return (dot == std::string::npos ? server : server.substr(dot + 1)).substr(0, kSiteChars);
}

bool ServerIsSite(const std::string &server, const std::string &site)
{
    return !site.empty() && (server == site || StoreSiteOf(server) == site);
}

ULONG IndexAddFailure(const RCSTRUCT &rc)
{
    if (rc.ulExtRC != kExtIndexRefused)
        return rc.ulExtRC ? rc.ulExtRC : rc.ulRC;
    switch (rc.ulExtReason) {
    case kReasonRefusedA:
    case kReasonRefusedB: return kMsgIndexRefused;
    case kReasonNameTaken: return kMsgIndexNameTaken;
    case kReasonEqual: return kMsgIndexEqual;
    default: return rc.ulRC;
    }
}

std::string RecordNameOf(const std::vector<LangEntry> &langs, const std::string &userLanguage,
                         const std::string &libraryName)
{
    for (const LangEntry &e : langs)
        if (e.code.substr(0, kLangCodeChars) == userLanguage.substr(0, kLangCodeChars) && !e.nameEdited.empty())
            return e.nameEdited;
    return "*" + libraryName;
}

} // namespace kqz::sa
