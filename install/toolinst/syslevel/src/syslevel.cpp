// Level files: decoding, encoding and the service-level update (the format
// is in kqz/syslevel.h).

#include "kqz/syslevel.h"

#include "kqz/bytes.h"
#include "kqz/instfile.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>

namespace kqz::syslevel {

namespace {

// Fixed ASCII ranges keep the answer independent of the locale, and bytes above 127 never pass.
bool IsAlnum(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A service level field: up to its first byte that is no letter or digit.
std::string CsdField(const uint8_t *p)
{
    std::string text;
    // The length is tested before the byte is read, because a full field of eight characters has
    // no terminator.
    for (size_t i = 0; i < kCsdBytes && IsAlnum(p[i]); ++i)
        text += static_cast<char>(p[i]);
    return text;
}

// A text that fills all n bytes needs no NUL; the loop then ends at n.
std::string NulField(const uint8_t *p, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n && p[i] != 0; ++i)
        text += static_cast<char>(p[i]);
    return text;
}

// Zero-fills the rest of the field, so a shorter text leaves nothing of a longer one before it.
// Text beyond n would be cut silently, which is why callers check lengths first.
void PutText(uint8_t *p, size_t n, std::string_view text)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
}

// The record's place in a file that passed the signature test, or false
// when the file is too short for it.
bool RecordAt(const uint8_t *data, size_t size, size_t &at)
{
    // The offset field takes bytes 33 to 36, so at least 37 bytes are needed before it can be
    // read.
    if (size < kRecordOffsetAt + 4)
        return false;
    // Held in 64 bits so that adding kWholeEnd to an offset near the 32-bit limit cannot wrap
    // round and pass the test. An offset of 64 needs a size of at least 196; the last record byte
    // used, at 64 + 112, is then well inside.
    const uint64_t d = bytes::GetLe32(data + kRecordOffsetAt);
    if (uint64_t{size} + 1 < d + kWholeEnd)
        return false;
    at = static_cast<size_t>(d);
    return true;
}

// The common gate of Decode and ReplaceCsd: size and signature first, then the record's place. The
// caller may use at only after Ok. The size test must stand before GetLe16, which reads two bytes.
Decoded Check(const uint8_t *data, size_t size, size_t &at)
{
    if (size > kMaxFileBytes || size < kSignatureAt + 2 || bytes::GetLe16(data + kSignatureAt) != kSignature)
        return Decoded::Missing;
    return RecordAt(data, size, at) ? Decoded::Ok : Decoded::Invalid;
}

// NulField stops at the first NUL, so a text with one inside would not decode to what was encoded.
bool HasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

} // namespace

// An empty text passes, which lets a level without a previous service level be encoded.
bool IsCsdText(std::string_view text)
{
    if (text.size() > kCsdBytes)
        return false;
    for (char c : text)
        if (!IsAlnum(static_cast<uint8_t>(c)))
            return false;
    return true;
}

// The level is built aside and moved to out at the end, so out keeps its old value unless the
// answer is Ok.
Decoded Decode(const uint8_t *data, size_t size, Level &out)
{
    size_t at = 0;
    const Decoded d = Check(data, size, at);
    if (d != Decoded::Ok)
        return d;
    const uint8_t *r = data + at;
    Level level;
    // A byte 0x12 followed by 0x00 gives the digits 1, 2 and 0, shown as "1.20". The high half of
    // the second byte is ignored.
    level.major = r[kVersionAt] >> 4;
    level.minor1 = r[kVersionAt] & 0x0F;
    level.minor2 = r[kMinorAt] & 0x0F;
    level.revision = r[kRevisionAt];
    level.currentCsd = CsdField(r + kCurrentCsdAt);
    level.previousCsd = CsdField(r + kPreviousCsdAt);
    level.title = NulField(r + kTitleAt, kTitleBytes);
    level.component = NulField(r + kComponentAt, kComponentBytes);
    out = std::move(level);
    return Decoded::Ok;
}

bool Encode(const Level &level, std::vector<uint8_t> &out)
{
    out.clear();
    if (level.major > 15 || level.minor1 > 15 || level.minor2 > 15 || level.revision > 255 ||
        !IsCsdText(level.currentCsd) || !IsCsdText(level.previousCsd) || level.title.size() > kTitleBytes ||
        HasNul(level.title) || level.component.size() > kComponentBytes || HasNul(level.component))
        return false;
    // 64 + 133 - 1 = 196 bytes, the smallest size RecordAt accepts for a record at 64. Bytes not
    // set below stay zero.
    std::vector<uint8_t> file(kWrittenRecordAt + kWholeEnd - 1, 0);
    bytes::PutLe16(file.data() + kSignatureAt, kSignature);
    bytes::PutLe32(file.data() + kRecordOffsetAt, kWrittenRecordAt);
    uint8_t *r = file.data() + kWrittenRecordAt;
    // The range tests above keep both digits within four bits, so neither spills into the other: 1
    // and 2 make 0x12.
    r[kVersionAt] = static_cast<uint8_t>(level.major << 4 | level.minor1);
    r[kMinorAt] = static_cast<uint8_t>(level.minor2);
    PutText(r + kCurrentCsdAt, kCsdBytes, level.currentCsd);
    PutText(r + kPreviousCsdAt, kCsdBytes, level.previousCsd);
    PutText(r + kTitleAt, kTitleBytes, level.title);
    PutText(r + kComponentAt, kComponentBytes, level.component);
    r[kRevisionAt] = static_cast<uint8_t>(level.revision);
    out = std::move(file);
    return true;
}

Decoded ReplaceCsd(std::vector<uint8_t> &file, std::string_view csd)
{
    size_t at = 0;
    const Decoded d = Check(file.data(), file.size(), at);
    if (d != Decoded::Ok)
        return d;
    // A record laid over the header's offset field would move itself.
    const size_t from = at + kCurrentCsdAt, to = at + kPreviousCsdAt + kCsdBytes;
    // The bytes to be written, from up to but not including to, must not touch the offset field at
    // 33 to 36. A record at 20 would write 27 to 42 and is refused; one at 64 writes 71 to 86.
    if (!IsCsdText(csd) || (from < kRecordOffsetAt + 4 && to > kRecordOffsetAt))
        return Decoded::Invalid;
    uint8_t *r = file.data() + at;
    // Copied out before the current field is overwritten, since it becomes the previous level.
    const std::string current = CsdField(r + kCurrentCsdAt);
    PutText(r + kPreviousCsdAt, kCsdBytes, current);
    PutText(r + kCurrentCsdAt, kCsdBytes, csd);
    return Decoded::Ok;
}

// The two minor digits are joined without a separator. Decode can deliver digits from 10 to 15,
// which print as two characters and which ParseVersionText does not take back.
std::string VersionText(const Level &level)
{
    std::string text = std::to_string(level.major) + "." + std::to_string(level.minor1) + std::to_string(level.minor2);
    if (level.revision != 0)
        text += "." + std::to_string(level.revision);
    return text;
}

bool ParseVersionText(std::string_view text, Level &level)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first and makes the four indexed reads valid.
    if (text.size() < 4 || !digit(text[0]) || text[1] != '.' || !digit(text[2]) || !digit(text[3]))
        return false;
    unsigned revision = 0;
    if (text.size() > 4) {
        // Lengths 6 to 8 leave one to three revision digits, so the sum below cannot exceed 999.
        if (text[4] != '.' || text.size() == 5 || text.size() > 8)
            return false;
        for (char c : text.substr(5)) {
            if (!digit(c))
                return false;
            revision = revision * 10 + static_cast<unsigned>(c - '0');
        }
        // Zero stands for no revision, so "1.20.0" is refused, as is "1.20.256", which would not
        // fit its byte.
        if (revision == 0 || revision > 255)
            return false;
    }
    level.major = static_cast<unsigned>(text[0] - '0');
    level.minor1 = static_cast<unsigned>(text[2] - '0');
    level.minor2 = static_cast<unsigned>(text[3] - '0');
    level.revision = revision;
    return true;
}

double NumericVersion(std::string_view versionText)
{
    // Digits, one point and digits, read as a decimal number is read (and
    // so rounded the same for every text): "1.20.1" is 1.2.
    size_t i = 0;
    auto digits = [&] {
        while (i < versionText.size() && versionText[i] >= '0' && versionText[i] <= '9')
            ++i;
    };
    digits();
    if (i < versionText.size() && versionText[i] == '.') {
        ++i;
        digits();
    }
    double value = 0;
    // from_chars ignores the locale's decimal point and leaves value alone when it finds no
    // number, so a text without leading digits gives 0.
    std::from_chars(versionText.data(), versionText.data() + i, value, std::chars_format::fixed);
    return value;
}

long CsdNumber(std::string_view csdText)
{
    // Besides answering 0 for short texts, this guarantees that rest has a first character to look
    // at.
    if (csdText.size() <= 2)
        return 0;
    std::string_view rest = csdText.substr(2);
    if (std::isalpha(static_cast<unsigned char>(rest.front())))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    long n = 0;
    for (char c : rest) {
        // Another digit is taken only while n is at most 100000000, so n never passes 1000000009
        // and fits a 32-bit long. Further digits are dropped.
        if (c < '0' || c > '9' || n > 100000000)
            break;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

std::string CsdText(unsigned number)
{
    // The remainder has at most five digits, so the fill length cannot go below zero: 400 gives
    // "PR00400", and 123456 gives "PR23456".
    std::string digits = std::to_string(number % 100000);
    return "PR" + std::string(5 - digits.size(), '0') + digits;
}

ReadStatus ReadFile(const char *hostPath, Level &out, int *err)
{
    if (err)
        *err = 0;
    std::vector<uint8_t> data;
    switch (ReadInstallationFile(hostPath, kMaxFileBytes, data)) {
    case InstFileStatus::Ok: break;
    case InstFileStatus::NotFound:
    case InstFileStatus::NotRegular:
    case InstFileStatus::TooLarge: return ReadStatus::Missing;
    case InstFileStatus::Unreadable:
        // errno is taken straight after the reader's answer, before another call can change it.
        if (err)
            *err = errno;
        return ReadStatus::Unreadable;
    }
    switch (Decode(data.data(), data.size(), out)) {
    case Decoded::Ok: return ReadStatus::Ok;
    case Decoded::Missing: return ReadStatus::Missing;
    case Decoded::Invalid: return ReadStatus::Invalid;
    }
    // Reached only by a value outside the enumeration, as the switch returns for each named one.
    return ReadStatus::Invalid;
}

} // namespace kqz::syslevel
