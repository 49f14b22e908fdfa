// Event texts and history-log parts (see fiphist.h).
#include "fiphist.h"

#include "kqz/bytes.h"
#include "kqz/dos_nls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace kqz::fip::hist {

namespace {

// ---- the event record of a history-log part -------------------------------

struct Field {
    size_t at, size;
};
constexpr Field kRecSessionTS{0, FM_HIST_TS_SIZE};
constexpr Field kRecEventCode{27, 2};
constexpr Field kRecCreated{29, FM_HIST_TS_SIZE};
constexpr Field kRecUserid{56, 4};
constexpr Field kRecItemID{60, FM_ITEM_ID_SIZE};
constexpr Field kRecRepType{77, FM_REPTYPE_SIZE};
constexpr Field kRecPartNum{86, 4};
constexpr Field kRecVersionNum{90, 2};
constexpr Field kRecUnitOfMeasr{92, 2};
constexpr Field kRecMeasure{94, 4};
constexpr Field kRecLocation{98, 2 + FM_EVENT_LOCATION_SIZE};
constexpr Field kRecEventData{198, 2 + FM_EVENT_DATA_SIZE};
static_assert(kRecEventData.at + kRecEventData.size == FM_EVENT_RECORD_SIZE, "event record layout");
// The length words of the two texts count themselves.
constexpr USHORT kLengthWord = 2;

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;
void GetText(const unsigned char *base, Field f, char *psz)
{
    std::memcpy(psz, base + f.at, f.size);
    psz[f.size - 1] = '\0';
}
void PutText(unsigned char *base, Field f, const char *psz)
{
    std::memset(base + f.at, 0, f.size);
    std::memcpy(base + f.at, psz, strnlen(psz, f.size - 1));
}
// A length-prefixed text: the word, cut to the field's room.
USHORT GetVarText(const unsigned char *base, Field f, char *pText)
{
    const USHORT len = std::min(GetLe16(base + f.at), static_cast<uint16_t>(f.size));
    std::memcpy(pText, base + f.at + kLengthWord, f.size - kLengthWord);
    return len;
}

// ---- the event texts ---------------------------------------------------------

// How the inserts of an event come from its text.
enum class Form {
    None,       // no inserts at all
    Fields,     // the first n fields
    Split,      // first field, middle, last field
    TailAfter1, // first field, then the rest after the first comma
    TailAfter2, // first two fields, then the rest after the second comma
    List,       // three fields, the fields after the fourth, the fourth
    Raw,        // the whole text
};
struct EventFormat {
    SHORT sCode;
    USHORT usInserts; // with the time stamp
    ULONG ulMessage;
    Form form;
};
constexpr std::array<EventFormat, 21> kEventFormats{{
    {1, 0, 2250, Form::None},        {2, 3, 2251, Form::Fields},  {3, 4, 2252, Form::Split},
    {4, 4, 2253, Form::Fields},      {5, 2, 2254, Form::Fields},  {6, 2, 2255, Form::Fields},
    {7, 2, 2256, Form::Fields},      {8, 2, 2257, Form::Fields},  {9, 4, 2258, Form::Split},
    {10, 3, 2259, Form::TailAfter1}, {11, 3, 2260, Form::Fields}, {12, 2, 2261, Form::Fields},
    {13, 4, 2262, Form::TailAfter2}, {14, 6, 2263, Form::List},   {15, 6, 2264, Form::List},
    {16, 2, 2265, Form::Fields},     {17, 2, 2266, Form::Fields}, {18, 3, 2267, Form::Fields},
    {19, 3, 2268, Form::Fields},     {20, 3, 2251, Form::Fields}, {21, 4, 2253, Form::Fields},
}};
constexpr EventFormat kDefaultFormat{0, 2, FM_MSG_EVENT_DEFAULT, Form::Raw};

const EventFormat &FindEventFormat(SHORT sCode)
{
    for (const EventFormat &f : kEventFormats)
        if (f.sCode == sCode)
            return f;
    return kDefaultFormat;
}

// A quoted field at pos: a quote, at least one character, the closing quote.
bool ReadField(std::string_view t, size_t &pos, std::string &out)
{
    if (pos >= t.size() || t[pos] != '"')
        return false;
    const size_t end = t.find('"', pos + 1);
    if (end == std::string_view::npos || end == pos + 1)
        return false;
    out.assign(t.substr(pos + 1, end - pos - 1));
    pos = end + 1;
    return true;
}
// A comma and a quoted field at pos.
bool ReadNextField(std::string_view t, size_t &pos, std::string &out)
{
    if (pos >= t.size() || t[pos] != ',')
        return false;
    ++pos;
    return ReadField(t, pos, out);
}
bool ReadFields(std::string_view t, size_t n, std::vector<std::string> &ins, size_t &pos)
{
    pos = 0;
    for (size_t i = 0; i < n; ++i) {
        std::string f;
        if (!(i == 0 ? ReadField(t, pos, f) : ReadNextField(t, pos, f)))
            return false;
        ins.push_back(std::move(f));
    }
    return true;
}
// The text after a comma and the character behind it, without its last
// character.
bool TailAfter(std::string_view t, size_t comma, std::string &out)
{
    if (comma == std::string_view::npos || comma + 2 > t.size() || t.size() - (comma + 2) < 1)
        return false;
    out.assign(t.substr(comma + 2, t.size() - (comma + 2) - 1));
    return true;
}

// The inserts after the time stamp; false when the text lacks what its
// code needs.
bool TakeInserts(const EventFormat &f, std::string_view t, std::vector<std::string> &ins)
{
    size_t pos = 0;
    switch (f.form) {
    case Form::None: return true;
    case Form::Raw: ins.emplace_back(t); return true;
    case Form::Fields: return ReadFields(t, f.usInserts - 1u, ins, pos);
    case Form::Split: {
        constexpr std::string_view kSep = "\",\"";
        const size_t first = t.find(kSep), last = t.rfind(kSep);
        if (first == std::string_view::npos || first == last || t.size() < 2)
            return false;
        ins.emplace_back(t.substr(1, first - 1));
        ins.emplace_back(t.substr(first + kSep.size(), last - first - kSep.size()));
        const size_t tail = last + kSep.size();
        if (tail >= t.size())
            return false;
        ins.emplace_back(t.substr(tail, t.size() - tail - 1));
        return true;
    }
    case Form::TailAfter1: {
        std::string rest;
        if (!ReadFields(t, 1, ins, pos) || !TailAfter(t, t.find(','), rest))
            return false;
        ins.push_back(std::move(rest));
        return true;
    }
    case Form::TailAfter2: {
        std::string rest;
        const size_t first = t.find(',');
        if (!ReadFields(t, 2, ins, pos) || first == std::string_view::npos)
            return false;
        if (!TailAfter(t, t.find(',', first + 2), rest))
            return false;
        ins.push_back(std::move(rest));
        return true;
    }
    case Form::List: {
        if (!ReadFields(t, 4, ins, pos))
            return false;
        std::string fourth = std::move(ins.back());
        ins.pop_back();
        std::string list, f2;
        if (!ReadNextField(t, pos, f2))
            return false;
        do {
            list += ' ';
            list += f2;
        } while (pos < t.size() && ReadNextField(t, pos, f2));
        if (pos < t.size())
            return false;
        ins.push_back(std::move(list));
        ins.push_back(std::move(fourth));
        return true;
    }
    }
    return false;
}

// ---- older records of a history-log part ---------------------------------------

constexpr size_t kOldTimeAt = 1, kOldDateAt = 3, kOldUserAt = 5, kOldUserChars = 9;
constexpr size_t kOldNumberAt = 14, kOldKeyAt14 = 14, kOldKeyAt16 = 16, kOldSecondNumberAt = 16;
constexpr size_t kSuspKindAt = 14, kSuspKey1At = 16, kSuspKey2At = 32, kSuspDateAt = 48, kSuspCountAt = 59;
constexpr size_t kWaitNumberAt = 32, kListNumberAt = 1;
constexpr size_t kListRoom = 1023;
constexpr unsigned kBaseYear = 1970;
constexpr ULONG kMsgOldLogHeader = 2271, kMsgLostRecord = 2270;
constexpr SHORT kNoCode = 0;

struct OldKind {
    char letter;
    size_t length;
};
constexpr std::array<OldKind, 17> kOldKinds{{{'B', 17},
                                             {'F', 33},
                                             {'A', 33},
                                             {'R', 31},
                                             {'O', 15},
                                             {'I', 15},
                                             {'P', 17},
                                             {'C', 15},
                                             {'%', 19},
                                             {'M', 22},
                                             {'L', 6},
                                             {'X', 15},
                                             {'!', 8},
                                             {'*', 6},
                                             {'D', 4},
                                             {'S', 66},
                                             {'W', 35}}};

// The length of an older record by its letter; 0 for an unknown letter.
size_t OldLogRecordLength(unsigned char letter)
{
    for (const OldKind &k : kOldKinds)
        if (static_cast<unsigned char>(k.letter) == letter)
            return k.length;
    return 0;
}

std::string Decimal(unsigned v)
{
    return std::to_string(v);
}

// Reads the fields of one older record, each only within its length.
class OldRecord {
public:
    OldRecord(const unsigned char *p, size_t cb) : p_(p), cb_(cb) {}
    uint16_t Word(size_t at) const { return at + 2 <= cb_ ? GetLe16(p_ + at) : 0; }
    std::string Chars(size_t at, size_t n) const
    {
        if (at >= cb_)
            return {};
        n = std::min(n, cb_ - at);
        const auto *s = reinterpret_cast<const char *>(p_ + at);
        return std::string(s, strnlen(s, n));
    }
    std::string User() const
    {
        std::string u = Chars(kOldUserAt, kOldUserChars);
        while (!u.empty() && u.back() == ' ')
            u.pop_back();
        return u;
    }
    std::string Stamp() const
    {
        const uint16_t t = Word(kOldTimeAt), d = Word(kOldDateAt);
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u-%02u.%02u.%02u.000000", kBaseYear + (d >> 9), (d >> 5) & 0xFu,
                      d & 0x1Fu, t >> 11, (t >> 5) & 0x3Fu, (t & 0x1Fu) * 2u);
        return buf;
    }
    // The date and time of a suspension (one byte each, the year a word).
    std::string SuspendStamp() const
    {
        if (kSuspDateAt + 8 > cb_)
            return {};
        const unsigned char *q = p_ + kSuspDateAt;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04u-%02u-%02u-%02u.%02u.%02u.%02u0000", static_cast<unsigned>(GetLe16(q + 6)),
                      q[5], q[4], q[0], q[1], q[2], q[3]);
        return buf;
    }

private:
    const unsigned char *p_;
    size_t cb_;
};

std::string NameByNumber(const std::vector<KeywordTables::Named> &t, unsigned n)
{
    for (const auto &e : t)
        if (e.usNumber == n)
            return e.name;
    return Decimal(n);
}
std::string NameByKey(const KeywordTables &kw, const std::string &key)
{
    char k[kKeyChars] = {};
    std::memcpy(k, key.data(), std::min(key.size(), kKeyChars));
    for (const auto &e : kw.byKey)
        if (std::memcmp(e.achKey, k, kKeyChars) == 0)
            return e.name.empty() ? key : e.name;
    return key;
}

struct OldFormat {
    SHORT sCode = kNoCode;
    ULONG ulMessage = 0; // 0: an empty text
    bool fStamp = true;
    std::vector<std::string> inserts; // after the time stamp
    void Set(SHORT code, ULONG message)
    {
        sCode = code;
        ulMessage = message;
    }
};

} // namespace

void DecodeEventRecord(std::span<const unsigned char, FM_EVENT_RECORD_SIZE> bytes, EVENTINFOSTRUCT &e)
{
    const unsigned char *b = bytes.data();
    e = EVENTINFOSTRUCT{};
    GetText(b, kRecSessionTS, e.szSessionTS);
    e.sEventCode = static_cast<SHORT>(GetLe16(b + kRecEventCode.at));
    GetText(b, kRecCreated, e.szCreated);
    e.iUserid = static_cast<LONG>(GetLe32(b + kRecUserid.at));
    GetText(b, kRecItemID, e.szItemID);
    GetText(b, kRecRepType, e.szRepType);
    e.iPartNum = static_cast<LONG>(GetLe32(b + kRecPartNum.at));
    e.sVersionNum = static_cast<SHORT>(GetLe16(b + kRecVersionNum.at));
    e.sUnitOfMeasr = static_cast<SHORT>(GetLe16(b + kRecUnitOfMeasr.at));
    e.iMeasure = static_cast<LONG>(GetLe32(b + kRecMeasure.at));
    e.usLocationLength = GetVarText(b, kRecLocation, e.achLocation);
    e.usEventDataLength = GetVarText(b, kRecEventData, e.achEventData);
}

void EncodeEventRecord(const EVENTINFOSTRUCT &e, std::span<unsigned char, FM_EVENT_RECORD_SIZE> bytes)
{
    unsigned char *b = bytes.data();
    std::memset(b, 0, FM_EVENT_RECORD_SIZE);
    PutText(b, kRecSessionTS, e.szSessionTS);
    PutLe16(b + kRecEventCode.at, static_cast<uint16_t>(e.sEventCode));
    PutText(b, kRecCreated, e.szCreated);
    PutLe32(b + kRecUserid.at, static_cast<uint32_t>(e.iUserid));
    PutText(b, kRecItemID, e.szItemID);
    PutText(b, kRecRepType, e.szRepType);
    PutLe32(b + kRecPartNum.at, static_cast<uint32_t>(e.iPartNum));
    PutLe16(b + kRecVersionNum.at, static_cast<uint16_t>(e.sVersionNum));
    PutLe16(b + kRecUnitOfMeasr.at, static_cast<uint16_t>(e.sUnitOfMeasr));
    PutLe32(b + kRecMeasure.at, static_cast<uint32_t>(e.iMeasure));
    PutLe16(b + kRecLocation.at, e.usLocationLength);
    std::memcpy(b + kRecLocation.at + kLengthWord, e.achLocation, FM_EVENT_LOCATION_SIZE);
    PutLe16(b + kRecEventData.at, e.usEventDataLength);
    std::memcpy(b + kRecEventData.at + kLengthWord, e.achEventData, FM_EVENT_DATA_SIZE);
}

bool IsEventRecordStart(std::span<const unsigned char> b)
{
    if (b.size() < kStampChars)
        return false;
    for (size_t i = 0; i < kStampChars; ++i) {
        const unsigned char c = b[i];
        const bool fDash = i == 4 || i == 7 || i == 10, fDot = i == 13 || i == 16 || i == 19;
        if (fDash ? c != '-' : fDot ? c != '.' : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

USHORT GetEventMessage(ULONG ulMessage, const std::vector<std::string> &inserts, std::string &text, const char *pszFile)
{
    constexpr ULONG kMessageRoom = 4096;
    std::vector<const char *> table;
    for (const std::string &s : inserts)
        table.push_back(s.c_str());
    std::vector<char> buf(kMessageRoom);
    ULONG cb = 0;
    const APIRET rc = DosGetMessage(table.empty() ? nullptr : table.data(), static_cast<ULONG>(table.size()),
                                    buf.data(), kMessageRoom, ulMessage, pszFile, &cb);
    switch (rc) {
    case NO_ERROR: break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE: return FM_RC_HIST_NO_MSG_FILE;
    case ERROR_MR_MID_NOT_FOUND: return FM_RC_HIST_NO_MESSAGE;
    default: return FM_RC_HIST_UNREADABLE;
    }
    text.assign(buf.data(), std::min(cb, kMessageRoom));
    return 0;
}

USHORT FormatHistoryEvent(const EVENTINFOSTRUCT &e, HistEntry &out, const char *pszFile)
{
    const size_t cbText =
        std::min<size_t>(e.usEventDataLength > kLengthWord ? e.usEventDataLength - kLengthWord : 0, FM_EVENT_DATA_SIZE);
    const std::string_view t(e.achEventData, strnlen(e.achEventData, cbText));
    const std::string created(e.szCreated, strnlen(e.szCreated, kStampChars));
    const EventFormat *f = &FindEventFormat(e.sEventCode);
    std::vector<std::string> ins;
    if (f->form != Form::None)
        ins.push_back(created);
    if (!TakeInserts(*f, t, ins)) {
        // A text that its code cannot read is shown as it stands.
        f = &kDefaultFormat;
        ins.assign({created, std::string(t)});
    }
    out.usEventCode = static_cast<USHORT>(e.sEventCode);
    out.created = created;
    const size_t cbLoc = std::min<size_t>(e.usLocationLength > kLengthWord ? e.usLocationLength - kLengthWord : 0,
                                          FM_EVENT_LOCATION_SIZE);
    out.location.assign(e.achLocation, strnlen(e.achLocation, cbLoc));
    if (const USHORT rc = GetEventMessage(f->ulMessage, ins, out.text, pszFile); rc != 0)
        return rc;
    if (f->form == Form::None && out.text.empty())
        return FM_RC_HIST_UNREADABLE;
    return 0;
}

namespace {

// The format of one older record of a known letter other than 'D'; false
// for 'D' (only a suspension's list holds one).
bool FormatOldRecord(const OldRecord &r, unsigned char letter, const KeywordTables &kw, OldFormat &f,
                     const std::string &list)
{
    const auto user = [&] { f.inserts.push_back(r.User()); };
    switch (letter) {
    case 'B':
        f.Set(2, 2251);
        user();
        f.inserts.push_back(NameByNumber(kw.byNumber8, r.Word(kOldNumberAt)));
        return true;
    case 'F':
    case 'A':
        f.Set(static_cast<SHORT>(letter == 'F' ? 3 : 9), static_cast<ULONG>(letter == 'F' ? 2252 : 2258));
        user();
        f.inserts.push_back(NameByKey(kw, r.Chars(kOldKeyAt16, kKeyChars)));
        f.inserts.push_back(Decimal(r.Word(kOldNumberAt)));
        return true;
    case 'R':
        f.Set(10, 2259);
        user();
        f.inserts.push_back(NameByKey(kw, r.Chars(kOldKeyAt14, kKeyChars)));
        return true;
    case 'O':
        f.Set(8, 2257);
        user();
        return true;
    case 'I':
        f.Set(7, 2256);
        user();
        return true;
    case 'P':
        f.Set(11, 2260);
        user();
        f.inserts.push_back(Decimal(r.Word(kOldNumberAt)));
        return true;
    case 'C':
        f.Set(6, 2255);
        user();
        return true;
    case '%':
        f.Set(6, 2253);
        user();
        f.inserts.push_back(NameByNumber(kw.byNumber8, r.Word(kOldSecondNumberAt)));
        f.inserts.push_back(NameByNumber(kw.byNumber8, r.Word(kOldNumberAt)));
        return true;
    case 'M':
        f.Set(6, kMsgLostRecord);
        user();
        return true;
    case 'L':
        f.Set(6, kMsgLostRecord);
        f.inserts.push_back("lost record");
        return true;
    case 'X':
        f.Set(6, 2254);
        user();
        return true;
    case '!':
        f.Set(kNoCode, kMsgOldLogHeader);
        f.fStamp = false;
        return true;
    case '*': f.Set(kNoCode, 0); return true;
    case 'S': {
        const uint16_t kind = r.Word(kSuspKindAt);
        f.Set(kNoCode, 0);
        switch (kind) {
        case 4:
            f.Set(12, 2261);
            user();
            break;
        case 1:
            f.Set(13, 2262);
            user();
            f.inserts.push_back(r.SuspendStamp());
            f.inserts.push_back(NameByKey(kw, r.Chars(kSuspKey1At, kKeyChars)));
            break;
        case 2:
        case 3:
            f.Set(static_cast<SHORT>(kind == 2 ? 14 : 15), static_cast<ULONG>(kind == 2 ? 2263 : 2264));
            user();
            f.inserts.push_back(r.SuspendStamp());
            f.inserts.push_back(NameByKey(kw, r.Chars(kSuspKey1At, kKeyChars)));
            f.inserts.push_back(list);
            f.inserts.push_back(NameByKey(kw, r.Chars(kSuspKey2At, kKeyChars)));
            break;
        default: break;
        }
        return true;
    }
    case 'W': {
        const uint16_t kind = r.Word(kSuspKindAt);
        f.Set(kNoCode, 0);
        switch (kind) {
        case 4:
            f.Set(16, 2265);
            user();
            break;
        case 1:
            f.Set(17, 2266);
            user();
            break;
        case 2:
        case 3:
            f.Set(static_cast<SHORT>(kind == 2 ? 18 : 19), static_cast<ULONG>(kind == 2 ? 2267 : 2268));
            user();
            f.inserts.push_back(NameByNumber(kw.byNumber11, r.Word(kWaitNumberAt)));
            break;
        default: break;
        }
        return true;
    }
    default: return false;
    }
}

// The list of a suspension of kind 2 or 3: the next count records. *pcb is
// the bytes they take; false when one reaches past the part.
bool ReadSuspendList(std::span<const unsigned char> rest, unsigned count, const KeywordTables &kw, std::string &list,
                     size_t *pcb)
{
    size_t pos = 0;
    for (unsigned i = 0; i < count && pos < rest.size(); ++i) {
        const size_t len = OldLogRecordLength(rest[pos]);
        if (len == 0)
            break;
        if (len > rest.size() - pos)
            return false;
        const OldRecord r(rest.data() + pos, len);
        const std::string name = NameByNumber(kw.byNumber11, r.Word(kListNumberAt)) + ' ';
        if (list.size() + name.size() <= kListRoom)
            list += name;
        pos += len;
    }
    *pcb = pos;
    return true;
}

} // namespace

USHORT ReadHistoryLog(std::span<const unsigned char> part, const KeywordTables &kw, std::vector<HistEntry> &out,
                      const char *pszFile)
{
    size_t pos = 0;
    while (pos < part.size()) {
        const std::span<const unsigned char> rest = part.subspan(pos);
        if (IsEventRecordStart(rest)) {
            if (rest.size() < FM_EVENT_RECORD_SIZE)
                return FM_RC_HIST_UNREADABLE;
            EVENTINFOSTRUCT e;
            DecodeEventRecord(rest.first<FM_EVENT_RECORD_SIZE>(), e);
            HistEntry entry;
            if (const USHORT rc = FormatHistoryEvent(e, entry, pszFile); rc != 0)
                return rc;
            out.push_back(std::move(entry));
            pos += FM_EVENT_RECORD_SIZE;
            continue;
        }
        // Neither an event record nor an older one: nothing here can be read,
        // and looking again would never move on.
        if (OldLogRecordLength(rest[0]) == 0)
            return FM_RC_HIST_UNREADABLE;

        HistEntry header;
        header.usEventCode = FM_EVENT_OLD_LOG_HEADER;
        header.created = kOldLogStamp;
        if (const USHORT rc = GetEventMessage(kMsgOldLogHeader, {}, header.text, pszFile); rc != 0)
            return rc;
        out.push_back(std::move(header));

        while (pos < part.size()) {
            const unsigned char letter = part[pos];
            const size_t len = OldLogRecordLength(letter);
            if (len == 0)
                break;
            if (len > part.size() - pos)
                return FM_RC_HIST_UNREADABLE;
            const OldRecord r(part.data() + pos, len);
            size_t cbList = 0;
            std::string list;
            if (letter == 'S') {
                const uint16_t kind = r.Word(kSuspKindAt);
                if ((kind == 2 || kind == 3) &&
                    !ReadSuspendList(part.subspan(pos + len), r.Word(kSuspCountAt), kw, list, &cbList))
                    return FM_RC_HIST_UNREADABLE;
            }
            OldFormat f;
            if (!FormatOldRecord(r, letter, kw, f, list))
                return FM_RC_HIST_UNREADABLE;
            HistEntry entry;
            entry.usEventCode = static_cast<USHORT>(f.sCode);
            if (f.fStamp)
                entry.created = r.Stamp();
            if (f.ulMessage != 0) {
                std::vector<std::string> ins;
                if (f.fStamp)
                    ins.push_back(entry.created);
                ins.insert(ins.end(), f.inserts.begin(), f.inserts.end());
                if (const USHORT rc = GetEventMessage(f.ulMessage, ins, entry.text, pszFile); rc != 0)
                    return rc;
            }
            out.push_back(std::move(entry));
            pos += len + cbList;
        }
    }
    return 0;
}

namespace {

constexpr size_t kNameChars = 79, kKeyNameChars = 31;

std::string Cut(const std::string &s, size_t n)
{
    return s.substr(0, std::min(s.size(), n));
}

} // namespace

USHORT BuildKeywordTables(const std::vector<KeywordRow> &k8, const std::vector<KeywordRow> &k9,
                          const std::vector<KeywordRow> &k10, const std::vector<KeywordRow> &k11, KeywordTables &kw)
{
    for (const auto &k : k8)
        kw.byNumber8.push_back({k.usNumber, Cut(k.text, kNameChars)});
    for (const auto &k : k9) {
        KeywordTables::Keyed e{k.usNumber, {}, {}};
        std::memset(e.achKey, ' ', kKeyChars);
        std::memcpy(e.achKey, k.text.data(), std::min(k.text.size(), kKeyChars));
        kw.byKey.push_back(e);
    }
    if (!k10.empty() && k10.size() != k9.size())
        return FM_RC_HIST_UNREADABLE;
    for (const auto &k : k10) {
        auto it =
            std::find_if(kw.byKey.begin(), kw.byKey.end(), [&](const auto &e) { return e.usNumber == k.usNumber; });
        if (it == kw.byKey.end())
            return FM_RC_HIST_KEYWORD_UNPAIRED;
        it->name = Cut(k.text, kKeyNameChars);
    }
    for (const auto &k : k11)
        kw.byNumber11.push_back({k.usNumber, Cut(k.text, kNameChars)});
    return 0;
}

} // namespace kqz::fip::hist
