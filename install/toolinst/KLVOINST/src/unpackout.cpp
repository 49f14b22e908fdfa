// The unpack program's report of files it could not write (see unpackout.h).
#include "unpackout.h"

namespace kqz::toolinst {
namespace {

struct Reason {
    const char *id;
    int error;
};
constexpr Reason kReasons[] = {{"SYS0005", 5}, {"SYS0032", 32}, {"SYS0033", 33}};

} // namespace

std::vector<std::string> OutputLines(std::string_view output)
{
    // An LF ends a line rather than parting two, so "a\nb\n" gives two lines and no empty third,
    // while "a\n\nb" gives three. Empty output gives none.
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < output.size()) {
        size_t end = output.find('\n', pos);
        std::string_view line = output.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The cut comes after the CR is dropped, and pos moves on by the uncut length, so the rest
        // of a long line never turns up as a line of its own.
        lines.emplace_back(line.substr(0, kOutputLineMax));
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return lines;
}

std::vector<UnwrittenFile> UnwrittenFiles(std::string_view output)
{
    std::vector<UnwrittenFile> files;
    std::string previous;
    bool havePrevious = false;
    for (const std::string &line : OutputLines(output)) {
        const Reason *reason = nullptr;
        // The identifier may stand anywhere in the line, and the first row of kReasons that
        // matches decides the error.
        for (const Reason &r : kReasons)
            if (line.find(r.id) != std::string::npos) {
                reason = &r;
                break;
            }
        // Each line that is no failure line becomes the candidate name, empty ones too. A failure
        // line leaves the candidate as it was.
        if (!reason) {
            previous = line;
            havePrevious = true;
            continue;
        }
        // A line of two characters or fewer would leave an empty name after substr(2), so it
        // reports nothing.
        if (havePrevious && previous.size() > 2)
            files.push_back(UnwrittenFile{previous.substr(2), reason->error});
    }
    return files;
}

} // namespace kqz::toolinst
