/*
 * Rules computed from the arguments alone, with no state kept and no window touched. DecideMode
 * gives the mode that DecideSave and ComposeNote branch on: the one tells a save whether to write,
 * delete or do nothing, the other builds the bytes to write. Pane text has single line feeds and
 * stored bytes have CR LF; ToStored and FromStored turn one into the other.
 */
#include "ntcore.h"

#include "kqz/ascii.h"

namespace kqz::nt {

namespace {
constexpr std::string_view kStars = "*****************************"; // 29
} // namespace

Mode DecideMode(uint32_t openFlags, uint32_t disableFlags, bool mayEditFreely)
{
    if ((openFlags & kOpenReadOnly) || (disableFlags & kDisableRead))
        return Mode::ReadOnly;
    if (disableFlags & kDisableAppend)
        return Mode::AppendOnly;
    return mayEditFreely ? Mode::Free : Mode::AppendOnly;
}

std::string MakeBanner(std::string_view date, std::string_view time, std::string_view user)
{
    std::string b;
    // The 8 is exactly the line ends and blanks added below.
    b.reserve(kStars.size() * 2 + date.size() + time.size() + user.size() + 8);
    b += '\n';
    b += kStars;
    b += "\n ";
    b += date;
    b += ' ';
    b += time;
    b += ' ';
    b += user;
    b += " \n";
    b += kStars;
    b += '\n';
    return b;
}

std::string ToStored(std::string_view text)
{
    std::string o;
    o.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            o += '\r';
        o += c;
    }
    return o;
}

std::string FromStored(std::string_view bytes)
{
    std::string o;
    o.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A CR is dropped only right before an LF; a lone one is kept.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        o += c == '\0' ? ' ' : c;
    }
    return o;
}

size_t EntryLimit(size_t logLength)
{
    // Added rather than subtracted, since size_t would wrap for a long log: 60000 leaves 4411,
    // 64411 or more leaves 0.
    if (logLength + kBannerRoom > kPaneLimit)
        return 0;
    return kPaneLimit - kBannerRoom - logLength;
}

SaveAction DecideSave(const SaveState &s)
{
    if (s.mode == Mode::ReadOnly)
        return SaveAction::Nothing;
    if (s.mode == Mode::Free || s.newNote) {
        if (!s.logChanged)
            return SaveAction::Nothing;
        if (!s.logEmpty)
            return SaveAction::Write;
        return s.partOpen ? SaveAction::Delete : SaveAction::Nothing;
    }
    return s.entryChanged ? SaveAction::Write : SaveAction::Nothing;
}

std::optional<std::string> ComposeNote(const Compose &c)
{
    std::string out;
    if (c.mode == Mode::Free || c.newNote) {
        if (c.mode == Mode::AppendOnly && c.newNote)
            out = ToStored(c.banner);
        out += ToStored(c.log);
    } else {
        out = ToStored(c.log);
        out += ToStored(c.banner);
        out += ToStored(c.entry);
    }
    // Measured after the CRs are added, so a pane text within its limit can still fail: 40000 line
    // feeds become 80000 bytes.
    if (out.size() > kStoredLimit)
        return std::nullopt;
    return out;
}

size_t FindText(std::string_view text, size_t from, std::string_view pattern, bool matchCase)
{
    if (pattern.empty() || from > text.size())
        return std::string_view::npos;
    if (matchCase)
        return text.find(pattern, from);
    const std::string t = AsciiUpper(text), p = AsciiUpper(pattern);
    return t.find(p, from);
}

} // namespace kqz::nt
