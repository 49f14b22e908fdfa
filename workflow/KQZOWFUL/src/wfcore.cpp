// The pure parts of KQZOWFUL: what a file or a block says, without reading it.
#include "wfcore.h"

#include "kqz/bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kqz::wf {
namespace {

using namespace kqz::bytes;

// Converts between raw bytes and the values the library works with, touching no file and no shared
// state. ParseIni() packs text into the entry store that FindIni() later walks, so both must agree
// on its layout. The logon-file pair shares the step constants below, and the request-head pair
// shares the field offsets and the NUL rule of PutName() and GetName(). RecordText() cuts a record
// to its limit before LogLine() adds the time and the newline.
constexpr uint32_t kRcBadLine = 910;
constexpr uint32_t kRcShort = 912;

// Folds ASCII letters only, so key matching does not depend on the locale.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The logon file's scramble: the step's position, the offset of the first
// password character in steps, and the steps that keep every position of
// the password within the file and after the step's own.
constexpr size_t kStepAt = 3;
constexpr size_t kCharOffset = 2;
constexpr uint32_t kStepMin = 4;
// 256 / (8 + 2) gives 25. With that step the eighth character sits at position 9 * 25 = 225, still
// inside the file.
constexpr uint32_t kStepMax = kLogonFileSize / (kPasswordMax + kCharOffset);
// Positions count from 1. The length sits at the step's own position and the characters at its
// multiples from 2 on, so a step of at least 4 never overwrites position 3, where the step is
// kept.
static_assert((kPasswordMax + kCharOffset) * kStepMax <= kLogonFileSize && kStepMin > kStepAt);

} // namespace

IniParse ParseIni(std::string_view text)
{
    IniParse out;
    size_t at = 0;
    // The limit is tested before a line, not after it, so the last entry may run past it: with
    // 21-byte entries, 3822 bytes used still admits one more, ending at 3843.
    while (at < text.size() && out.used < kIniStoreLimit) {
        // A line is read as a 255-character buffer would take it: a longer
        // one goes on as the next line.
        size_t end = text.find('\n', at);
        size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        size_t next = lineEnd + (end == std::string_view::npos ? 0 : 1);
        // Exactly 255 characters still count as one line, a '\r' included. The cut consumes no
        // newline, so the rest is parsed as a line of its own and needs its own '='.
        if (lineEnd - at > kIniLineMax) {
            lineEnd = at + kIniLineMax;
            next = lineEnd;
        }
        std::string_view line = text.substr(at, lineEnd - at);
        at = next;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t p = 0;
        while (p < line.size() && line[p] == ' ')
            ++p;
        if (p == line.size() || line[p] == ';')
            continue;
        size_t keyStart = p;
        while (p < line.size() && line[p] != ' ' && line[p] != '=')
            ++p;
        std::string_view key = line.substr(keyStart, p - keyStart);
        while (p < line.size() && line[p] == ' ')
            ++p;
        // Ends the whole parse. The entries so far stay in the zero-filled store, which therefore
        // still ends with an empty string.
        if (p == line.size() || line[p] != '=') {
            out.rc = kRcBadLine;
            return out;
        }
        ++p;
        while (p < line.size() && line[p] == ' ')
            ++p;
        // Only leading spaces are dropped: trailing spaces and any further '=' belong to the
        // value, so "Key=a=b" gives "a=b".
        std::string_view value = line.substr(p);
        // key, '=', value, NUL; the store's last byte stays for the ending empty string
        size_t need = key.size() + 1 + value.size() + 1;
        // The largest case just fits: 3839 bytes used plus a 255-character line and its NUL make
        // 4095, leaving the last byte free.
        if (out.used + need > kIniStoreSize - 1)
            break;
        char *w = out.store.data() + out.used;
        std::memcpy(w, key.data(), key.size());
        w[key.size()] = '=';
        std::memcpy(w + key.size() + 1, value.data(), value.size());
        w[need - 1] = '\0';
        out.used += need;
    }
    out.store[out.used] = '\0';
    return out;
}

// Walks entry by entry up to the empty string or size, whichever comes first; for a duplicate key
// the first entry wins.
std::optional<std::string_view> FindIni(const char *store, size_t size, std::string_view key)
{
    size_t at = 0;
    while (at < size && store[at] != '\0') {
        size_t len = strnlen(store + at, size - at);
        std::string_view entry(store + at, len);
        size_t eq = entry.find('=');
        // Comparing the lengths first makes "Log" miss "LogFilePath=" and keeps std::equal within
        // the entry.
        if (eq != std::string_view::npos && eq == key.size() &&
            std::equal(key.begin(), key.end(), entry.begin(), [](char a, char b) { return Upper(a) == Upper(b); }))
            return entry.substr(eq + 1);
        at += len + 1;
    }
    return std::nullopt;
}

LogMode LogModeFrom(std::string_view value)
{
    // Only the first character counts, so "10" reads as '1'. An empty value turns both modes off,
    // unlike a missing key, for which this is not called.
    char c = value.empty() ? '\0' : value.front();
    return {c == '1' || c == '3', c == '2' || c == '3'};
}

// The id becomes part of a path in ProcessLogonFile(), so '/' and '.' must stay out of the set.
bool ValidUserId(std::string_view id)
{
    if (id.empty() || id.size() > 8)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '#' ||
               c == '@' || c == '_';
    });
}

std::array<uint8_t, kLogonFileSize> EncodeLogonFile(std::string_view password, uint32_t (*draw)(void))
{
    std::array<uint8_t, kLogonFileSize> f{};
    // Filler goes into every byte first; the step, length and characters then overwrite their own
    // positions.
    for (auto &b : f)
        b = static_cast<uint8_t>(draw());
    const size_t n = std::min(password.size(), kPasswordMax);
    // The remainder runs from 0 to 21, so the step runs from 4 to 25.
    const uint32_t s = kStepMin + draw() % (kStepMax - kStepMin + 1);
    f[kStepAt - 1] = static_cast<uint8_t>(s);
    f[s - 1] = static_cast<uint8_t>(n);
    // For "ABC" with step 4 the length 3 is at position 4, and 'A' + 3 = 'D', 'E' and 'F' are at
    // positions 8, 12 and 16. The sum wraps at 256, which decoding undoes.
    for (size_t k = 0; k < n; ++k)
        f[(k + kCharOffset) * s - 1] = static_cast<uint8_t>(static_cast<uint8_t>(password[k]) + n);
    return f;
}

LogonRead DecodeLogonFile(std::span<const uint8_t> bytes)
{
    LogonRead out;
    // Takes positions counted from 1 and gives nothing for one outside the input, so a short file
    // ends in an error code and not in a read past its end.
    auto at = [&](size_t pos) -> std::optional<uint8_t> {
        if (pos == 0 || pos > bytes.size())
            return std::nullopt;
        return bytes[pos - 1];
    };
    auto step = at(kStepAt);
    if (!step || *step < kStepMin || *step > kStepMax) {
        out.rc = kRcShort;
        return out;
    }
    const size_t s = *step;
    auto len = at(s);
    if (!len) {
        out.rc = kRcShort;
        return out;
    }
    // The cap also sets the amount subtracted below, so a length byte of 200 decodes as 8
    // characters, each lowered by 8.
    const size_t n = std::min<size_t>(*len, kPasswordMax);
    for (size_t k = 0; k < n; ++k) {
        auto b = at((k + kCharOffset) * s);
        if (!b) {
            out.rc = kRcShort;
            // A password is returned whole or not at all.
            out.password.clear();
            return out;
        }
        out.password.push_back(static_cast<char>(static_cast<uint8_t>(*b - n)));
    }
    return out;
}

namespace {
bool PutName(std::span<uint8_t> block, size_t at, size_t field, const std::string &name)
{
    // A name as long as its field is refused because the NUL needs a byte.
    if (name.size() >= field || name.find('\0') != std::string::npos)
        return false;
    std::memset(block.data() + at, 0, field);
    std::memcpy(block.data() + at, name.data(), name.size());
    return true;
}
std::optional<std::string> GetName(std::span<const uint8_t> block, size_t at, size_t field)
{
    const char *p = reinterpret_cast<const char *>(block.data() + at);
    size_t len = strnlen(p, field);
    // No NUL within the field means the name has no end there, so it is refused rather than cut.
    if (len == field)
        return std::nullopt;
    return std::string(p, len);
}
} // namespace

bool EncodeRequestHead(const RequestHead &h, std::span<uint8_t> block)
{
    // Sizes are checked before the first write, so a name that is too long leaves the block
    // untouched. The 29-byte function field takes 28 characters at most.
    if (block.size() < req::kHead || h.broker.size() >= req::kBrokerField || h.service.size() >= req::kServiceField ||
        h.function.size() >= req::kFunctionField)
        return false;
    PutLe32(block.data() + req::kSemaphore, h.semaphore);
    PutName(block, req::kBroker, req::kBrokerField, h.broker);
    PutName(block, req::kService, req::kServiceField, h.service);
    PutName(block, req::kFunction, req::kFunctionField, h.function);
    PutLe32(block.data() + req::kLength, h.length);
    PutLe32(block.data() + req::kCapacity, h.capacity);
    PutLe32(block.data() + req::kServiceRc, h.serviceRc);
    PutLe32(block.data() + req::kModule, h.module);
    return true;
}

std::optional<RequestHead> DecodeRequestHead(std::span<const uint8_t> block)
{
    // Must come first: the reads below use fixed offsets, and the subtraction for the data size
    // would wrap on a shorter block.
    if (block.size() < req::kHead)
        return std::nullopt;
    RequestHead h;
    h.semaphore = GetLe32(block.data() + req::kSemaphore);
    auto b = GetName(block, req::kBroker, req::kBrokerField);
    auto s = GetName(block, req::kService, req::kServiceField);
    auto f = GetName(block, req::kFunction, req::kFunctionField);
    if (!b || !s || !f)
        return std::nullopt;
    h.broker = *b;
    h.service = *s;
    h.function = *f;
    h.length = GetLe32(block.data() + req::kLength);
    h.capacity = GetLe32(block.data() + req::kCapacity);
    h.serviceRc = GetLe32(block.data() + req::kServiceRc);
    h.module = GetLe32(block.data() + req::kModule);
    const size_t data = block.size() - req::kHead;
    // Both lengths are checked against the bytes really present: an 87-byte block has 20 data
    // bytes, so a length of 21 is refused.
    if (h.length > data || h.capacity > data)
        return std::nullopt;
    return h;
}

std::string RecordText(uint16_t kind, uint32_t pid, int32_t rc, int32_t rc2, std::string_view function,
                       std::string_view api, std::string_view message)
{
    const char *word = "UNKN";
    switch (kind) {
    case 31000: word = "STRT"; break;
    case 31004: word = "STOP"; break;
    case 31005: word = "ABRT"; break;
    case 31007: word = "CALL"; break;
    case 31011: word = "RETN"; break;
    case 31099: word = "MISC"; break;
    default: break;
    }
    char head[64];
    // The process id has at least four hex digits and grows if needed: 0x1F gives 001F, 0x12345
    // gives 12345. The longest head is 41 characters, so the buffer holds it.
    std::snprintf(head, sizeof head, "%s %.4X rc=%ld,%ld ", word, pid, static_cast<long>(rc), static_cast<long>(rc2));
    std::string t = head;
    t.append(function).append("(").append(api).append(");").append(message);
    if (t.size() > kRecordTextMax)
        t.resize(kRecordTextMax);
    return t;
}

std::string LogLine(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t hundredths, std::string_view text)
{
    char head[32];
    // The remainders keep every field at two digits, whatever a replaced clock delivers.
    std::snprintf(head, sizeof head, "%.2u.%.2u.%.2u.%.2u ", hours % 100, minutes % 100, seconds % 100,
                  hundredths % 100);
    std::string line = head;
    line.append(text).append("\n");
    return line;
}

std::string LogFileName(uint32_t month, uint32_t day)
{
    char name[32];
    // The name carries no year, so the same date a year later gives the same name.
    std::snprintf(name, sizeof name, "QDQM%.2u%.2u.LOG", month % 100, day % 100);
    return name;
}

} // namespace kqz::wf
