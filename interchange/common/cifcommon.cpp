/*
 * Converts integers between their big-endian and native forms, classifies attribute types and
 * translates texts between code pages. For a text, a caller first gets a Translation from
 * FileToProcess or ProcessToFile and then passes it to TranslateText or TranslateNote. Nothing is
 * remembered between calls, so the process's page is queried again for each Translation.
 */
#include "cifcommon.h"

#include "kqz/dos_nls.h"

#include <array>
#include <cstring>

namespace kqz::cif {

// No number stands in two rows, so the order of the rows does not matter. A number in no row gives
// kEol.
SysType SystemAttrType(unsigned number)
{
    struct Row {
        SysType type;
        std::initializer_list<unsigned> numbers;
    };
    static const std::array<Row, 6> kTable = {{
        {kInt, {0, 6, 13, 14, 22, 26, 29, 32}},
        {kTs, {1, 5, 17, 18, 19, 33}},
        {kOkvc, {2, 3, 7, 8, 9, 11, 12, 15, 16, 20, 23, 24, 25, 27, 31}},
        {kOcts, {4, 30}},
        {kBool, {10, 21, 28}},
        {kSetType, {200, 201}},
    }};
    for (const Row &row : kTable)
        for (unsigned n : row.numbers)
            if (n == number)
                return row.type;
    return kEol;
}

bool UserTypeWritten(USHORT type)
{
    // The types 6 and 7 inside the range are left out on purpose of the test below: they give
    // false.
    static constexpr std::array<USHORT, 8> kTypes = {2, 3, 4, 5, 8, 9, 10, 11};
    for (USHORT t : kTypes)
        if (t == type)
            return true;
    return false;
}

bool IntegerWidth(uint64_t n)
{
    return n == 1 || n == 2 || n == 4;
}

// Takes at most 4 bytes without loss; with more, the first ones are shifted out. The bytes 01 F4
// give 1 * 256 + 244 = 500.
uint32_t ReadBigEndian(const uint8_t *p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Starts with the highest of the n bytes: 500 in 2 bytes appends 01, then F4. Bits above n bytes
// are dropped, and n must not exceed 4, the width of the value.
void AppendBigEndian(std::string &out, uint32_t value, size_t n)
{
    for (size_t i = n; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Copies with memcpy because p need not be aligned. Any width other than 1 or 2 reads 4 bytes.
uint32_t ReadNative(const void *p, size_t n)
{
    if (n == 1)
        return *static_cast<const uint8_t *>(p);
    if (n == 2) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteNative(void *p, uint32_t value, size_t n)
{
    if (n == 1) {
        *static_cast<uint8_t *>(p) = static_cast<uint8_t>(value);
    } else if (n == 2) {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, sizeof v);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

ULONG ProcessCodePage()
{
    ULONG pages[8] = {};
    ULONG got = 0;
    // The returned size is in bytes, so less than one ULONG means no page was reported.
    if (DosQueryCp(sizeof pages, pages, &got) != NO_ERROR || got < sizeof(ULONG) || pages[0] == 0)
        return kFallbackProcessPage;
    return pages[0];
}

namespace {

// Finds out whether the layer knows the pair of pages by converting a single letter.
bool Convertible(ULONG from, ULONG to)
{
    char probe = 'A';
    char out[8];
    ULONG n = 0;
    return KqzCpConvert(from, to, &probe, 1, out, sizeof out, &n) == NO_ERROR;
}

// The file's side of a translation with the process page p.
Translation Between(ULONG filePage, bool toProcess)
{
    Translation t;
    const ULONG process = ProcessCodePage();
    if (process >= kDoubleBytePages && process != KQZ_CP_UTF8)
        return t;
    ULONG file = filePage & kCodePageMask;
    // The fallback comes before the comparison below, so a file without a page under process page
    // 500 also translates nothing.
    if (file == 0 || !Convertible(file, process))
        file = kFallbackFilePage;
    if (file == process)
        return t;
    t.active = true;
    t.from = toProcess ? file : process;
    t.to = toProcess ? process : file;
    return t;
}

// The most bytes one byte of any page becomes in UTF-8, and the reverse.
constexpr size_t kGrowth = 4;

// Appends to out, so TranslateNote can join its runs; the callers clear out first.
bool Convert(const Translation &t, std::string_view in, std::string &out)
{
    if (in.empty())
        return true;
    std::string buf(in.size() * kGrowth + kGrowth, '\0');
    ULONG n = 0;
    if (KqzCpConvert(t.from, t.to, in.data(), static_cast<ULONG>(in.size()), buf.data(), static_cast<ULONG>(buf.size()),
                     &n) != NO_ERROR)
        return false;
    out.append(buf.data(), n);
    return true;
}

} // namespace

Translation FileToProcess(ULONG filePage)
{
    return Between(filePage, true);
}

Translation ProcessToFile(ULONG filePage)
{
    return Between(filePage, false);
}

// The text must not be a view into out, which is cleared before it is read.
bool TranslateText(const Translation &t, std::string_view in, std::string &out)
{
    out.clear();
    if (!t.active) {
        out.assign(in);
        return true;
    }
    if (!Convert(t, in, out))
        return false;
    for (char &c : out)
        if (static_cast<uint8_t>(c) == 0xFF)
            c = '\n';
    return true;
}

bool TranslateNote(const Translation &t, std::string_view in, std::string &out)
{
    out.clear();
    if (!t.active) {
        out.assign(in);
        return true;
    }
    size_t start = 0;
    // Runs one step past the end to convert the last run. For "AB\r\nC" the runs are AB, an empty
    // one and C. After a failure, out holds the runs converted so far.
    for (size_t i = 0; i <= in.size(); ++i) {
        const bool kept = i < in.size() && (in[i] == '\0' || in[i] == '\r' || in[i] == '\n');
        if (i < in.size() && !kept)
            continue;
        if (!Convert(t, in.substr(start, i - start), out))
            return false;
        if (kept)
            out.push_back(in[i]);
        start = i + 1;
    }
    return true;
}

} // namespace kqz::cif
