// Attribute values of an open item in the user's national forms.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqzapi.h"
#include "kqzauattr.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzaustr.h"
#include "kqzautrace.h"
#include "kqzfmlookup.h"

namespace {

// Moves attribute values between an open item and its callers. The interface deals in text:
// ReadText fetches a value, WriteText stores one, and both log a failed call through Failed and
// return its code as 16 bits. ReadAttr and WriteAttr add a conversion to or from the national
// settings, chosen by the attribute type, which LookUpType supplies when the caller passes 0. The
// short, long and string variants skip that conversion.
constexpr const char *kSource = "auooim";
constexpr uint16_t kBadType = 7339;
constexpr uint16_t kDoesNotFit = 3052;
constexpr uint16_t kNoWorkCopy = 1;
constexpr uint32_t kTextReading = 20816;
constexpr uint32_t kTextWriting = 20817;

// A value the interface handed out, given back when the scope ends.
class Handed {
public:
    Handed(SIMSESSION *h, uintptr_t block) : h_(h), block_(reinterpret_cast<void *>(block)) {}
    ~Handed()
    {
        // A zero block, from a failed call or an attribute without a value, has nothing to give
        // back.
        if (block_) {
            RCSTRUCT rc{};
            ZarUdiFree(h_, block_, &rc);
        }
    }
    // A copy would give the same block back twice.
    Handed(const Handed &) = delete;
    Handed &operator=(const Handed &) = delete;
    const char *text() const { return static_cast<const char *>(block_); }
    const void *get() const { return block_; }

private:
    SIMSESSION *h_;
    void *block_;
};

// Returns the code it logs, so a caller can return the result directly. The inserts end at the
// first null pointer: without a value, only the attribute id is passed.
uint16_t Failed(uint16_t line, LONG r, uint32_t textId, uint16_t attrId, const char *value = nullptr)
{
    std::string id = std::to_string(attrId);
    auto code = static_cast<uint16_t>(r);
    DALogError(kSource, line, code, code, textId, id.c_str(), value, nullptr);
    return code;
}

// The attribute's type from its definition; 0 with *pRc set when it cannot be read.
uint16_t LookUpType(SIMSESSION *h, uint16_t attrId, uint16_t line, uint16_t *pRc)
{
    RCSTRUCT rc{};
    LONG r = ZarUdiGetAttrInfo(h, attrId, nullptr, &rc);
    // Taken over before the test, so that a block arriving with an error code is released too.
    Handed info(h, rc.ulParam1);
    if (r != 0 || !info.get()) {
        *pRc = Failed(line, r ? r : kBadType, kTextReading, attrId);
        return 0;
    }
    *pRc = 0;
    // The type is copied out before info leaves its scope and releases the definition.
    return static_cast<const ATTRINFOSTRUCT *>(info.get())->usAttrType;
}

// Copies all or nothing, since a shortened number would read as a different one. "1234" needs a
// size of 5 with its terminator; at 4 the buffer stays untouched.
bool PutWhole(const std::string &value, char *buffer, uint16_t size)
{
    if (value.size() + 1 > size)
        return false;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return true;
}

// Reads the value as text: the call's code, the value in *out (empty for none).
uint16_t ReadText(SIMSESSION *h, ITEM *item, uint16_t attrId, std::string &out, bool &present)
{
    RCSTRUCT rc{};
    LONG r = ZarUdiReadAttr(h, item, attrId, nullptr, &rc);
    Handed value(h, r == 0 ? rc.ulParam1 : 0);
    if (r != 0)
        return Failed(__LINE__, r, kTextReading, attrId);
    // Tells an attribute without a value from one holding an empty string, as out is empty for
    // both. The text is copied because the block goes back on return.
    present = value.text() != nullptr;
    out = present ? value.text() : "";
    return 0;
}

// value is what gets stored and may be null; shown serves the log only. A null shown becomes an
// empty insert, because a null would end the insert list.
uint16_t WriteText(SIMSESSION *h, ITEM *item, uint16_t attrId, const char *value, const char *shown)
{
    RCSTRUCT rc{};
    LONG r = ZarUdiWriteAttr(h, item, attrId, value, nullptr, &rc);
    return r == 0 ? 0 : Failed(__LINE__, r, kTextWriting, attrId, shown ? shown : "");
}

} // namespace

KQZ_BEGIN_C

uint16_t ReadAttr(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, uint16_t usType, char *pszBuffer,
                  uint16_t usSize, const void *)
{
    DA_TRACE_ENTER("ReadAttr");
    uint16_t rc = 0;
    std::string value;
    bool present = false;
    if (!pszBuffer || usSize == 0) {
        DA_TRACE_EXIT("ReadAttr");
        return kDoesNotFit;
    }
    pszBuffer[0] = 0;
    // The value is read before the type is looked up, so an attribute without one returns 0 and an
    // empty buffer with no second call.
    if ((rc = ReadText(hSession, hItem, usAttrId, value, present)) != 0 || !present) {
        DA_TRACE_EXIT("ReadAttr");
        return rc;
    }
    // If the lookup succeeds but yields type 0, rc is 0 as well and the switch ends in its default
    // branch with kBadType.
    if (usType == 0 && (usType = LookUpType(hSession, usAttrId, __LINE__, &rc)) == 0 && rc) {
        DA_TRACE_EXIT("ReadAttr");
        return rc;
    }
    AUNLSSETTINGS nls;
    AuNlsQuerySettings(&nls);
    switch (usType) {
    case OIM_TYPE_TEXT:
    case OIM_TYPE_VARTEXT:
    case OIM_TYPE_LONGTEXT: StrCopy(pszBuffer, value.c_str(), usSize); break;
    case OIM_TYPE_SHORT:
    case OIM_TYPE_LONG:
        // "  42" becomes "42". For an all-blank value the search gives npos, which min turns into
        // the length, so substr yields an empty string instead of throwing.
        if (!PutWhole(value.substr(std::min(value.find_first_not_of(' '), value.size())), pszBuffer, usSize))
            rc = kDoesNotFit;
        break;
    case OIM_TYPE_DECIMAL: {
        PlixStripLeadingZeros(value.data());
        // The stripping works on the characters alone and cannot change the string's recorded
        // length, so it is measured again; PutWhole would otherwise count stale bytes.
        value.resize(std::strlen(value.c_str()));
        size_t at = value.find('.');
        if (at != std::string::npos)
            value[at] = nls.chDecimal;
        if (!PutWhole(value, pszBuffer, usSize))
            rc = kDoesNotFit;
        break;
    }
    case OIM_TYPE_DATE: {
        uint16_t y, m, d;
        if (!NlsParseOimDate(value.c_str(), &y, &m, &d) || !NlsBuildDate(y, m, d, pszBuffer, usSize, nullptr))
            rc = kDoesNotFit;
        break;
    }
    case OIM_TYPE_TIME: {
        uint16_t hh, mm, ss;
        if (!NlsParseOimTime(value.c_str(), &hh, &mm, &ss) ||
            !NlsBuildTime(hh, mm, static_cast<int16_t>(ss), pszBuffer, usSize, nullptr))
            rc = kDoesNotFit;
        break;
    }
    default: rc = kBadType; break;
    }
    // A conversion may have begun to fill the buffer; with an error the caller gets an empty
    // string.
    if (rc)
        pszBuffer[0] = 0;
    DA_TRACE_EXIT("ReadAttr");
    return rc;
}

// The type is settled before the text is looked at, so an unsupported type is refused even when
// the text is empty.
uint16_t WriteAttr(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, uint16_t usType, const char *pszText,
                   const void *)
{
    DA_TRACE_ENTER("WriteAttr");
    uint16_t rc = 0;
    if (usType == 0 && (usType = LookUpType(hSession, usAttrId, __LINE__, &rc)) == 0 && rc) {
        DA_TRACE_EXIT("WriteAttr");
        return rc;
    }
    std::string text = pszText ? pszText : "";
    std::string value;
    bool convertible = true;
    AUNLSSETTINGS nls;
    AuNlsQuerySettings(&nls);
    switch (usType) {
    case OIM_TYPE_TEXT:
    case OIM_TYPE_VARTEXT:
    case OIM_TYPE_LONGTEXT: value = text; break;
    case OIM_TYPE_SHORT:
    case OIM_TYPE_LONG:
    case OIM_TYPE_DECIMAL:
        // Thousands separators must go before the decimal sign is changed. With '.' and ',' as the
        // two, "1.234,5" becomes "1234,5" and then "1234.5"; in the other order the new point
        // would be removed too.
        for (char c : text)
            if (c != nls.chThousand)
                value += c;
        if (usType == OIM_TYPE_DECIMAL && value.find(nls.chDecimal) != std::string::npos)
            value[value.find(nls.chDecimal)] = '.';
        break;
    case OIM_TYPE_DATE: {
        uint16_t y, m, d;
        char out[OIM_DATE_SIZE];
        convertible = text.empty() ||
                      (NlsParseDate(text.c_str(), &y, &m, &d) && NlsBuildOimDate(y, m, d, out, sizeof out, nullptr));
        if (convertible && !text.empty())
            value = out;
        break;
    }
    case OIM_TYPE_TIME: {
        uint16_t hh, mm, ss;
        char out[OIM_DATE_SIZE];
        convertible = text.empty() || (NlsParseTime(text.c_str(), &hh, &mm, &ss) &&
                                       NlsBuildOimTime(hh, mm, ss, out, sizeof out, nullptr));
        if (convertible && !text.empty())
            value = out;
        break;
    }
    default: DA_TRACE_EXIT("WriteAttr"); return kBadType;
    }
    if (!convertible) {
        DA_TRACE_EXIT("WriteAttr");
        return kDoesNotFit;
    }
    // An empty text clears the attribute.
    rc = WriteText(hSession, hItem, usAttrId, text.empty() ? nullptr : value.c_str(), text.c_str());
    DA_TRACE_EXIT("WriteAttr");
    return rc;
}

// On failure *psValue keeps its old content; without a value it becomes 0. Digits are read up to
// the first character that does not belong, so "12.5" gives 12.
uint16_t ReadAttrShort(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, int16_t *psValue)
{
    DA_TRACE_ENTER("ReadAttrShort");
    std::string value;
    bool present = false;
    uint16_t rc = ReadText(hSession, hItem, usAttrId, value, present);
    if (rc == 0 && psValue)
        *psValue = present ? static_cast<int16_t>(std::strtol(value.c_str(), nullptr, 10)) : 0;
    DA_TRACE_EXIT("ReadAttrShort");
    return rc;
}

uint16_t ReadAttrLong(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, int32_t *plValue)
{
    DA_TRACE_ENTER("ReadAttrLong");
    std::string value;
    bool present = false;
    uint16_t rc = ReadText(hSession, hItem, usAttrId, value, present);
    if (rc == 0 && plValue)
        *plValue = present ? static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10)) : 0;
    DA_TRACE_EXIT("ReadAttrLong");
    return rc;
}

uint16_t ReadAttrString(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, char *pszBuffer, uint16_t usSize)
{
    DA_TRACE_ENTER("ReadAttrString");
    std::string value;
    bool present = false;
    uint16_t rc = ReadText(hSession, hItem, usAttrId, value, present);
    if (rc == 0 && pszBuffer)
        StrCopy(pszBuffer, value.c_str(), usSize);
    DA_TRACE_EXIT("ReadAttrString");
    return rc;
}

// A null pointer stores "0"; it does not clear the attribute.
uint16_t WriteAttrShort(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, const uint16_t *pusValue)
{
    DA_TRACE_ENTER("WriteAttrShort");
    std::string text = std::to_string(pusValue ? *pusValue : 0);
    uint16_t rc = WriteText(hSession, hItem, usAttrId, text.c_str(), text.c_str());
    DA_TRACE_EXIT("WriteAttrShort");
    return rc;
}

uint16_t WriteAttrLong(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, const int32_t *plValue)
{
    DA_TRACE_ENTER("WriteAttrLong");
    std::string text = std::to_string(plValue ? *plValue : 0);
    uint16_t rc = WriteText(hSession, hItem, usAttrId, text.c_str(), text.c_str());
    DA_TRACE_EXIT("WriteAttrLong");
    return rc;
}

// A null text reaches the interface as null, the form WriteAttr uses to clear. An empty string is
// passed on as it is, not turned into null.
uint16_t WriteAttrString(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, const char *pszText)
{
    DA_TRACE_ENTER("WriteAttrString");
    uint16_t rc = WriteText(hSession, hItem, usAttrId, pszText, pszText);
    DA_TRACE_EXIT("WriteAttrString");
    return rc;
}

KQZ_END_C
