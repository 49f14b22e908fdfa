// The argument checks the order operations share.
#include "kqz/ascii.h"
#include "lcordint.h"

#include <string_view>

namespace kqz::lc::ord {
namespace {

bool Upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// A text with its trailing blanks left off.
std::string Trimmed(const char *s, size_t max)
{
    std::string t(s, TextLength(s, max));
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

bool IsCharacterType(int32_t type)
{
    return type == 384 || type == 388 || type == 392 || type == 448 || type == 452;
}

} // namespace

uint16_t LibCheckItemID(const char *itemId)
{
    return GivenWithin(itemId, kItemIdLength) ? 0 : LCERR_BAD_ITEM_ID;
}

bool IsBuiltInItem(const char *itemId)
{
    if (!itemId)
        return false;
    const std::string t = Trimmed(itemId, kItemIdLength);
    return t == LIB_TOP_FOLDER_ID || t == LIB_ALL_PRIVS_ACL;
}

uint16_t CheckRepType(char *repType)
{
    if (!repType)
        return LCERR_BAD_REP_TYPE;
    // Upper-cased and trimmed in place, so that the caller's text is what the
    // order carries; a text longer than any rep type is refused unread beyond.
    const size_t n = strnlen(repType, 256);
    if (n == 256)
        return LCERR_BAD_REP_TYPE;
    for (size_t i = 0; i < n; ++i)
        repType[i] = kqz::AsciiUpper(repType[i]);
    size_t len = n;
    while (len > 0 && repType[len - 1] == ' ')
        repType[--len] = '\0';
    if (len == 0 || len > kRepTypeLength || !Upper(repType[0]) || std::memchr(repType, ' ', len))
        return LCERR_BAD_REP_TYPE;
    return 0;
}

uint16_t LibCheckItemIDAndRepType(const char *itemId, char *repType)
{
    if (!itemId || strnlen(itemId, kItemIdLength + 1) != kItemIdLength || std::memchr(itemId, ' ', kItemIdLength) ||
        !Upper(itemId[0]) || !Upper(itemId[8]))
        return LCERR_BAD_ITEM_ID;
    return CheckRepType(repType);
}

uint16_t LibValidateAttrList(uint16_t usOrderCode, uint16_t usCount, const ATTRVALUELIST *values,
                             std::vector<ATTRVALUELIST> &checked)
{
    checked.clear();
    if (usCount == 0)
        return 0;
    if (!values)
        return LCERR_BAD_VALUE_FORM;
    checked.assign(values, values + usCount);
    // A value-setting order carries an entry without value (length 0) to
    // clear the attribute, and numbers at their fixed widths like a query's
    // criteria; a query's criterion always has a value.
    const bool fSetting = usOrderCode == Order(OrderCode::kSetAttrValues);
    for (ATTRVALUELIST &v : checked) {
        if (fSetting && v.usAttrID == 0)
            return LCERR_BAD_VALUE_FORM;
        if (IsCharacterType(v.lAttrType)) {
            if (v.sLength > 0) {
                if (!v.value.pszValue)
                    return LCERR_BAD_VALUE_FORM;
            } else if (v.sLength == -1) {
                if (!v.value.pszValue || !*v.value.pszValue)
                    return LCERR_BAD_VALUE_FORM;
                const size_t n = strnlen(v.value.pszValue, static_cast<size_t>(kHighestShort) + 1);
                if (n > static_cast<size_t>(kHighestShort))
                    return LCERR_BAD_VALUE_FORM;
                v.sLength = static_cast<int16_t>(n);
            } else if (!(fSetting && v.sLength == 0)) {
                return LCERR_BAD_VALUE_FORM;
            }
            continue;
        }
        if (!fSetting && usOrderCode != Order(OrderCode::kStaticQuery))
            return LCERR_BAD_VALUE_FORM;
        if (fSetting && v.sLength < -1)
            return LCERR_BAD_VALUE_FORM;
        const bool fNoValue = fSetting && v.sLength == 0;
        switch (v.lAttrType) {
        case 480:
        case 484: v.sLength = 8; break;
        case 496: v.sLength = 4; break;
        case 500: v.sLength = 2; break;
        default: return LCERR_BAD_VALUE_FORM;
        }
        if (fNoValue)
            v.sLength = 0;
    }
    return 0;
}

uint16_t LibValidatePartAttrs(const LibPartAttrRecord &r)
{
    auto text = [](uint32_t flag, size_t len, size_t max) { return !flag || (len > 0 && len <= max); };
    if (!text(r.fLocation, FieldLength(r.achLocation), 98))
        return LCERR_BAD_PART_TEXT1;
    if (!text(r.fShortText, FieldLength(r.achShortText), 30))
        return LCERR_BAD_PART_TEXT2;
    if (r.fLocation && r.fShortText)
        return LCERR_TWO_PART_TEXTS;
    if (!text(r.fDescription, FieldLength(r.achDescription), 200))
        return LCERR_BAD_PART_TEXT3;
    if (!text(r.fObjectServer, FieldLength(r.achObjectServer), 26))
        return LCERR_BAD_OBJSERVER_NAME;
    if (!text(r.fCollection, FieldLength(r.achCollection), 44))
        return LCERR_BAD_COLLECTION_NAME;
    if (!text(r.fManagementClass, FieldLength(r.achManagementClass), 8))
        return LCERR_BAD_MGMT_CLASS;
    if (!text(r.fStorageClass, FieldLength(r.achStorageClass), 8))
        return LCERR_BAD_STORAGE_CLASS;
    if (r.fRetention && r.sRetention < 0)
        return LCERR_NEGATIVE_RETENTION;
    return 0;
}

uint16_t ValidateItemInfo(const LibItemInfoRecord &r, bool storeForm)
{
    if (r.fParentFolder && (FieldLength(r.achParentFolder) == 0 || !FieldWithin(r.achParentFolder, 16)))
        return LCERR_BAD_ITEM_TEXT1;
    if (r.fOwner && r.ulOwnerChoice == 0 && !FieldWithin(r.achOwner, 26))
        return LCERR_BAD_ITEM_TEXT2;
    if (r.fAccess) {
        const uint32_t k = r.ulAccessKind;
        if (!(k == 0 || k == 1 || k == 3 || k == 4 || k == 5 || k == LIB_ACCESS_OWN_LIST))
            return LCERR_BAD_ACL_CHOICE;
        if (k == LIB_ACCESS_OWN_LIST && !storeForm)
            return LCERR_BAD_ACL_CHOICE;
        if (k == 0 && (FieldLength(r.achAccessItem) == 0 || !FieldWithin(r.achAccessItem, 16)))
            return LCERR_BAD_ACL_ITEM;
    }
    if (r.fDescription && (FieldLength(r.achDescription) == 0 || !FieldWithin(r.achDescription, 50)))
        return LCERR_BAD_ITEM_NAME;
    if (r.fSecurity && r.sSecurity < 0)
        return LCERR_NEGATIVE_ITEM_TYPE;
    return 0;
}

std::string SqlLiteral(const char *text, size_t max)
{
    std::string out = "'";
    const size_t n = TextLength(text, max);
    for (size_t i = 0; i < n && i < max; ++i) {
        out += text[i];
        if (text[i] == '\'')
            out += '\'';
    }
    out += '\'';
    return out;
}

bool WorkslipIdUsable(const char *text, size_t cbField)
{
    const size_t n = strnlen(text, cbField);
    if (n == cbField)
        return false;
    return std::string_view(text, n).find(kTopFolderPadded) == std::string_view::npos;
}

} // namespace kqz::lc::ord
