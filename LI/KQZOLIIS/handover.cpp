// The isolator program's notes for its successor (handover.h).
#include "handover.h"

#include "kqz/instfile.h"
#include "kqz/rootns.h"
#include "kqz/unique_fd.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace kqz::li {
namespace {

// Far more than the servers of one machine ever need.
constexpr size_t kMaxHandoverBytes = 1u << 20;
constexpr const char *kHandoverFile = "KQZOLIIS.HANDOVER";

// Blanks separate the fields of a note and a newline ends it, so a name holding either would read
// back as other fields. Where char is signed, bytes from 0x80 up compare below the blank and are
// refused too.
bool PlainName(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (c <= ' ' || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::string HandoverPath()
{
    return ns::ShmDir() + "/" + kHandoverFile;
}

std::string EncodeHandover(const std::vector<HandoverNote> &notes)
{
    std::string out;
    for (const HandoverNote &n : notes) {
        if (!PlainName(n.name) || (n.kind != HandoverNote::kRegistered && n.kind != HandoverNote::kLaunched))
            continue;
        out += n.kind;
        // A registered server PAY of process 412 noted at 9000 gives the line "R PAY 412 9000".
        out += ' ' + n.name + ' ' + std::to_string(n.pid) + ' ' + std::to_string(n.atMs) + '\n';
    }
    return out;
}

std::vector<HandoverNote> DecodeHandover(const std::string &text)
{
    std::vector<HandoverNote> notes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, name, rest;
        unsigned long long pid = 0;
        long long at = 0;
        // The fifth read must fail, so a line with anything after the time is skipped. A pid of
        // "-1" wraps to the largest 64-bit value and falls to the upper bound, which keeps the
        // cast to PID from cutting bits off.
        if (!(fields >> kind >> name >> pid >> at) || (fields >> rest) || kind.size() != 1 ||
            (kind[0] != HandoverNote::kRegistered && kind[0] != HandoverNote::kLaunched) || pid == 0 ||
            pid > 0xFFFFFFFFull)
            continue;
        notes.push_back({static_cast<HandoverNote::Kind>(kind[0]), name, static_cast<PID>(pid), at});
    }
    return notes;
}

bool SaveHandover(const std::vector<HandoverNote> &notes)
{
    const std::string path = HandoverPath();
    const std::string temp = path + ".new";
    const std::string text = EncodeHandover(notes);
    (void)::unlink(temp.c_str());
    // O_EXCL fails on an existing name, hence the unlink before it, which clears what an
    // interrupted save left.
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.Get() < 0)
        return false;
    size_t done = 0;
    // One write may take only part of the text, so it goes on from done. With no notes the loop is
    // skipped and an empty file replaces the old one, which clears earlier notes.
    while (done < text.size()) {
        const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n <= 0) {
            (void)::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Until this succeeds the previous notes stay in place, so a failed save leaves them readable.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        (void)::unlink(temp.c_str());
        return false;
    }
    return true;
}

std::vector<HandoverNote> LoadHandover()
{
    std::vector<uint8_t> bytes;
    if (ReadInstallationFile(HandoverPath().c_str(), kMaxHandoverBytes, bytes) != InstFileStatus::Ok)
        return {};
    return DecodeHandover(std::string(bytes.begin(), bytes.end()));
}

int64_t WallMs()
{
    using namespace std::chrono;
    // Another process reads these times later, so they need an epoch both share, which
    // steady_clock does not promise.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace kqz::li
