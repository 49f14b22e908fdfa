/*
 * Converts between the pane's values and the flat text, words and message lists that settings,
 * criteria and exits use. The routines share no state and can be called in any order. PackHead
 * first lays out a byte image with the Put helpers and then cuts it into words, while HasOption
 * relies on the trimming and case helpers. Results are returned by value, so the exit's message
 * blocks may be freed once ReadExitMessages has returned.
 */
#include "ifcore.h"

#include "kqzaustr.h"

#include <cctype>
#include <cstring>

namespace kqz::ifm {

namespace {

// Offsets of the packed head.
constexpr size_t kOffItem = 4;
// Each offset is the previous one plus that field's size, with no padding: 4 + 17 = 21, then 21 +
// 17 = 38. The compiler's own layout of UXITEMSTRUCT plays no part.
constexpr size_t kOffBasket = 21;
constexpr size_t kOffNoIndex = 38;
constexpr size_t kOffStoredClass = 42;
constexpr size_t kOffClass = 44;
constexpr size_t kOffUser = 46;
constexpr size_t kOffCreator = 55;
constexpr size_t kPackedWords = UXHEAD_WORDS * 4;
static_assert(kOffCreator + UX_USERID_SIZE == kPackedWords, "the head's words end where the count word starts");

// Stores the low byte first whatever the host's byte order.
void Put16(unsigned char *p, USHORT v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char *p, ULONG v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

std::string Trimmed(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool EqualNoCase(const std::string &a, const char *b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// For attribute 12 and the value 5" x the result is A12 EQ "5"" x"; a null value counts as empty.
std::string KeyCriterion(USHORT attrId, const char *value)
{
    std::string out = "A" + std::to_string(attrId) + " EQ \"";
    for (const char *p = value ? value : ""; *p; ++p) {
        out += *p;
        if (*p == '"')
            out += '"';
    }
    out += '"';
    return out;
}

bool HasOption(const char *options, const char *word)
{
    if (!options || !word)
        return false;
    const std::string all = options;
    size_t start = 0;
    // The bound includes the size so that an empty last piece is still compared; for "A,B" start
    // runs 0, 2, 4 and the loop ends.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos)
            comma = all.size();
        if (EqualNoCase(Trimmed(all.substr(start, comma - start)), word))
            return true;
        start = comma + 1;
    }
    return false;
}

HeadWords PackHead(const UXITEMSTRUCT &head)
{
    unsigned char b[kPackedWords] = {};
    // Word 0 would carry the session handle, which is wider than a word.
    std::memcpy(b + kOffItem, head.achItemID, UX_ITEMID_SIZE);
    // The basket begins inside a word: word 5 holds the last item byte and the first three basket
    // bytes.
    std::memcpy(b + kOffBasket, head.achWorkBasketID, UX_ITEMID_SIZE);
    Put32(b + kOffNoIndex, head.fNoIndex);
    Put16(b + kOffStoredClass, head.usStoredClass);
    Put16(b + kOffClass, head.usIndexClass);
    std::memcpy(b + kOffUser, head.szUserID, UX_USERID_SIZE);
    std::memcpy(b + kOffCreator, head.szCreatorID, UX_USERID_SIZE);
    HeadWords out;
    for (size_t i = 0; i < UXHEAD_WORDS; ++i)
        out.w[i] = static_cast<ULONG>(b[4 * i]) | static_cast<ULONG>(b[4 * i + 1]) << 8 |
                   static_cast<ULONG>(b[4 * i + 2]) << 16 | static_cast<ULONG>(b[4 * i + 3]) << 24;
    // Version 2 with three entries gives 0x00030002.
    out.countWord = static_cast<ULONG>(head.usVersion) | static_cast<ULONG>(head.usCount) << 16;
    return out;
}

std::vector<ExitMessage> ReadExitMessages(const char *list, const USHORT *attrIds)
{
    std::vector<ExitMessage> out;
    if (!list)
        return out;
    const char *p = list;
    // Stops at an empty text, an unterminated one or the maximum, whichever comes first.
    for (size_t n = 0; n < kExitMessagesMax; ++n) {
        // strnlen stops at the zero: nothing past a message's end is read.
        const size_t len = strnlen(p, kExitMessageSize);
        ExitMessage m;
        m.attrId = attrIds ? attrIds[n] : 0;
        if (len == kExitMessageSize) {
            // No end within the contract: the text is cut and nothing after it is trusted.
            const std::string raw(p, kExitMessageSize);
            char cut[kExitMessageSize] = {};
            StrCopy(cut, raw.c_str(), static_cast<uint16_t>(kExitMessageSize));
            m.text = cut;
            out.push_back(std::move(m));
            break;
        }
        if (len == 0)
            break;
        m.text.assign(p, len);
        out.push_back(std::move(m));
        // Steps over the zero too, so after the last message p stands on the empty text that ends
        // the list.
        p += len + 1;
    }
    return out;
}

// The ids 7 and 3 give "7,3"; no ids give an empty text.
std::string ClassOrderText(const std::vector<USHORT> &ids)
{
    std::string out;
    for (USHORT id : ids) {
        if (!out.empty())
            out += ',';
        out += std::to_string(id);
    }
    return out;
}

} // namespace kqz::ifm
