/*
 * Parses the typed page choice into a bit set, writes it into a record's selection bytes, and
 * turns a block of records into queued faxes. SendRecords never calls ParsePages or ApplyPages, so
 * a choice has to be in the block before it is handed over. SendRecords checks the whole request,
 * walks the block once to sort it into exit groups and file names, then makes the exits' faxes
 * before the copied ones. Both paths end in Queue, which counts the pages and writes the control
 * record. A failure in one fax does not stop the others.
 */
#include "sendjob.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "faxtables.h"
#include "fields.h"
#include "kqz/bytes.h"

namespace kqz::fax {

namespace {

namespace by = kqz::bytes;

// The records of one module and entry pair, copied end to end in block order, so the exit can walk
// them just as it would the block.
struct ExitGroup {
    std::string module, entry;
    std::vector<uint8_t> records;
    uint16_t count = 0;
};

constexpr size_t kModuleNameMax = 8;

// A module's plain name: letters, digits and $#@_, 1 to 8 of them (never a path).
bool PlainModuleName(const std::string &s)
{
    return !s.empty() && s.size() <= kModuleNameMax && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '#' ||
               c == '@' || c == '_';
    });
}

bool PlainEntryName(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool Blank(char c)
{
    return c == ' ' || c == ',' || c == '\t';
}

// A page number of 1 to kSelectionLen at the front of s, taken off it.
std::optional<size_t> TakePage(std::string_view &s)
{
    size_t n = 0, value = 0;
    // Four digits at most keep value at 9999 or less, so it cannot overflow. A fifth digit stays
    // in s, where ParsePages refuses it as neither a dash nor a separator.
    while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 4)
        value = value * 10 + static_cast<size_t>(s[n++] - '0');
    if (n == 0 || value == 0 || value > kSelectionLen)
        return std::nullopt;
    s.remove_prefix(n);
    return value;
}

// Puts a complete fax file of the spool under its control record; removes it when it is no fax.
uint16_t Queue(const SpoolDirs &dirs, const std::string &name, const std::string &path, const std::string &number,
               SendOutcome &out)
{
    // The page count is read back from the finished file, so an exit's output and a copied image
    // pass the same test.
    const auto pages = TiffPages(path);
    std::vector<uint8_t> ctl;
    if (!pages) {
        ::unlink(path.c_str());
        return kFr2BadFax;
    }
    // Without its control record the fax would never be listed for sending, so the file is removed
    // rather than left behind.
    if (!EncodeControl({number, *pages, static_cast<int64_t>(::time(nullptr))}, ctl) ||
        !WriteRecordFile(dirs.out, name, kCtlExt, ctl)) {
        ::unlink(path.c_str());
        return kFr2SpoolFailed;
    }
    out.queued.push_back(name);
    return 0;
}

} // namespace

std::optional<PageChoice> ParsePages(std::string_view text)
{
    PageChoice chosen;
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    // Commas count as blanks, so text such as " , " is trimmed to nothing and also means every
    // page. Setting bit 0x20 folds A to a before comparing.
    if (text.empty() ||
        (text.size() == 3 && (text[0] | 0x20) == 'a' && (text[1] | 0x20) == 'l' && (text[2] | 0x20) == 'l')) {
        chosen.set();
        return chosen;
    }
    // "1,3-5" sets bits 0, 2, 3 and 4. A range takes no blanks around its dash: in "1 - 3" the
    // dash is met where a number must start, and the text is refused.
    while (!text.empty()) {
        const auto from = TakePage(text);
        if (!from)
            return std::nullopt;
        size_t to = *from;
        if (!text.empty() && text.front() == '-') {
            text.remove_prefix(1);
            const auto last = TakePage(text);
            if (!last || *last < *from)
                return std::nullopt;
            to = *last;
        }
        // TakePage has bounded both ends, so p - 1 stays inside the bit set; overlapping ranges
        // just set a bit again.
        for (size_t p = *from; p <= to; ++p)
            chosen.set(p - 1);
        // Refuses "1-3-5", where a second dash follows a complete range.
        if (!text.empty() && !Blank(text.front()))
            return std::nullopt;
        while (!text.empty() && Blank(text.front()))
            text.remove_prefix(1);
    }
    return chosen;
}

void ApplyPages(std::span<uint8_t> selection, const PageChoice &pages)
{
    for (size_t i = 0; i < selection.size() && i < pages.size(); ++i)
        selection[i] = pages.test(i) ? kPageIncluded : kPageExcluded;
}

SendOutcome SendRecords(const SpoolDirs &dirs, const std::string &number, std::span<const uint8_t> block,
                        uint32_t count, const ExitLoader &loadExit)
{
    SendOutcome out;
    // The walk below relies on this check: it steps by each record's own size and takes the text
    // fields without testing for a missing terminator.
    if (CheckRequest(block, count) != RecordFault::None) {
        out.code = kFr2BadRecords;
        return out;
    }
    if (!ValidNumber(number)) {
        out.code = kFr2BadNumber;
        return out;
    }
    if (!MakeSpoolDirs(dirs)) {
        out.code = kFr2SpoolFailed;
        return out;
    }
    // Keeps the first code only. The outcome can hold both a failure code and queued names when
    // some of the faxes went through.
    const auto fail = [&out](uint16_t code) {
        if (out.code == 0)
            out.code = code;
    };
    std::vector<ExitGroup> groups;
    std::vector<std::string> files;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *r = block.data() + at;
        const uint32_t size = by::GetLe32(r + kOffSize);
        const std::string name = *field::GetText(r + kOffName, kNameLen);
        if (by::GetLe16(r + kOffKind) == kKindFile) {
            files.push_back(name);
        } else {
            const std::string module = *field::GetText(r + kOffExitModule, kExitModuleLen);
            const std::string entry = *field::GetText(r + kOffExitEntry, kExitEntryLen);
            ExitGroup *g = nullptr;
            // Records for exits A, B, A give two groups, A with two records and B with one, in
            // order of first appearance.
            for (ExitGroup &e : groups)
                if (e.module == module && e.entry == entry)
                    g = &e;
            if (g == nullptr)
                g = &groups.emplace_back(ExitGroup{module, entry, {}, 0});
            g->records.insert(g->records.end(), r, r + size);
            ++g->count;
        }
        at += size;
    }
    for (const ExitGroup &g : groups) {
        // A record names a module and an entry, never a file to run.
        const PFR2SENDEXIT exit =
            PlainModuleName(g.module) && PlainEntryName(g.entry) ? loadExit(g.module, g.entry) : nullptr;
        if (exit == nullptr) {
            fail(kFr2NoExit);
            continue;
        }
        std::string name, path;
        if (!CreateFaxFile(dirs.out, &name, &path)) {
            fail(kFr2SpoolFailed);
            continue;
        }
        // The exit gets the path of a file that already exists and is empty; its nonzero return
        // code becomes the outcome's code unchanged.
        const uint16_t rc = exit(g.count, g.records.data(), path.c_str());
        if (rc != 0) {
            ::unlink(path.c_str());
            fail(rc);
            continue;
        }
        // Queue removes the file itself when it fails, so only the code is left to note.
        if (const uint16_t q = Queue(dirs, name, path, number, out))
            fail(q);
    }
    for (const std::string &file : files) {
        std::string name, path;
        if (!CreateFaxFile(dirs.out, &name, &path)) {
            fail(kFr2SpoolFailed);
            continue;
        }
        if (!CopyFaxFile(file, path)) {
            ::unlink(path.c_str());
            fail(kFr2BadFax);
            continue;
        }
        if (const uint16_t q = Queue(dirs, name, path, number, out))
            fail(q);
    }
    return out;
}

} // namespace kqz::fax
