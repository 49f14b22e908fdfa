// The formatters of the root's first-failure log, one program under four
// names:
//
//   MSGLOGF [/F] [log]     every record, one line each (/F: then follows the log)
//   PRBDF [/R:n] [log]     one record whole: the n-th (from 1), else the last
//   SYSLOGPM [log]         the error records, one line each
//   PRBCONS [log]          every record, then each new one as it is filed
//   <name> /?              the formatter's text
//
// The log is the root's LOG\KQZFFLOG.LOG unless a path in the system's form
// is given ("*" stands for it too). It is read through the bounded readers
// of the kernel layer: only a regular file, line by line, no line longer
// than kMaxLine. Following goes on until the program is stopped, and
// continues in the fresh log when the full one is moved aside.

#include "kqz/hostpath.h"
#include "kqz/prblog.h"

#include "kqz/dos_file.h"
#include "kqz/instfile.h"
#include "kqz/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace pl = kqz::prblog;

namespace {

constexpr const char *kDefaultLog = "LOG\\KQZFFLOG.LOG";
constexpr size_t kMaxHelp = 64 * 1024;

enum class Mode { List, Errors, Whole, Follow };

struct Options {
    Mode mode = Mode::List;
    std::string name; // the name the program was started under
    std::string log = kDefaultLog;
    long record = 0; // PRBDF: 0 for the last
    bool help = false;
};

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The name without folder and without ".EXE".
std::string ProgramName(const char *argv0)
{
    std::string name = Upper(fs::path(argv0 ? argv0 : "MSGLOGF").filename().string());
    if (name.size() > 4 && name.ends_with(".EXE"))
        name.resize(name.size() - 4);
    return name;
}

bool ParseArgs(int argc, char **argv, Options &o)
{
    o.name = ProgramName(argv[0]);
    o.mode = o.name == "PRBDF"      ? Mode::Whole
             : o.name == "SYSLOGPM" ? Mode::Errors
             : o.name == "PRBCONS"  ? Mode::Follow
                                    : Mode::List;
    bool logGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string up = Upper(arg);
        if (up == "/?") {
            o.help = true;
        } else if (up == "/F" && o.mode == Mode::List) {
            o.mode = Mode::Follow;
        } else if (up.starts_with("/R:") && o.mode == Mode::Whole) {
            char *end = nullptr;
            errno = 0;
            o.record = std::strtol(arg.c_str() + 3, &end, 10);
            if (errno != 0 || end == arg.c_str() + 3 || *end != '\0' || o.record < 1)
                return false;
        } else if (!arg.empty() && arg[0] != '/' && !logGiven) {
            logGiven = true;
            if (arg != "*")
                o.log = arg;
        } else {
            return false;
        }
    }
    return true;
}

void Usage(const Options &o)
{
    const char *forms = o.mode == Mode::Whole ? "[/R:n] [log]" : o.mode == Mode::List ? "[/F] [log]" : "[log]";
    std::fprintf(stderr, "usage: %s %s   (%s /? for more)\n", o.name.c_str(), forms, o.name.c_str());
}

// The formatter's text beside the program, else the usage line.
void Help(const Options &o)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    std::vector<uint8_t> text;
    if (!ec && kqz::ReadInstallationFile((self.parent_path() / (o.name + ".TXT")).c_str(), kMaxHelp, text) ==
                   kqz::InstFileStatus::Ok) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    Usage(o);
}

// The log read line by line from an open descriptor; a line too long is
// passed over whole.
class LineReader {
public:
    explicit LineReader(kqz::UniqueFd fd) : fd_(std::move(fd)) {}
    int Fd() const { return fd_.Get(); }
    // Calls each for every whole line that has arrived (a line too long: an
    // empty one with tooLong); false on a read error.
    bool Read(const std::function<void(std::string_view line, bool tooLong)> &each)
    {
        char buf[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_.Get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '\n') {
                    each(pending_, skipping_);
                    pending_.clear();
                    skipping_ = false;
                } else if (!skipping_) {
                    pending_ += buf[i];
                    if (pending_.size() > pl::kMaxLine) {
                        pending_.clear();
                        skipping_ = true;
                    }
                }
            }
        }
    }

private:
    kqz::UniqueFd fd_;
    std::string pending_;
    bool skipping_ = false;
};

// Opens the log; nullopt with a message and the exit code in rc.
std::optional<LineReader> OpenLog(const std::string &host, const Options &o, int &rc, bool quietWhenMissing)
{
    kqz::InstFileStatus why = kqz::InstFileStatus::Ok;
    struct stat st {};
    kqz::UniqueFd fd(kqz::OpenInstallationFile(host.c_str(), &st, &why));
    if (fd.Get() >= 0)
        return LineReader(std::move(fd));
    if (why == kqz::InstFileStatus::NotFound) {
        if (!quietWhenMissing)
            std::printf("%s: no problem reports: %s is not there.\n", o.name.c_str(), o.log.c_str());
        rc = NO_ERROR;
    } else {
        std::printf("%s: %s cannot be read: %s.\n", o.name.c_str(), o.log.c_str(),
                    why == kqz::InstFileStatus::NotRegular ? "it is no file" : std::strerror(errno));
        rc = ERROR_ACCESS_DENIED;
    }
    return std::nullopt;
}

void PrintLine(const Options &o, std::string_view line, bool tooLong)
{
    if (tooLong) {
        if (o.mode != Mode::Errors)
            std::printf("(a record longer than %zu bytes is left out)\n", pl::kMaxLine);
        return;
    }
    pl::Record r;
    if (!pl::DecodeLine(line, r)) {
        if (o.mode != Mode::Errors)
            std::printf("(a damaged record: %s)\n", pl::Shown(line.substr(0, 200)).c_str());
        return;
    }
    if (o.mode == Mode::Errors && !r.IsError())
        return;
    std::printf("%s\n", pl::OneLine(r).c_str());
}

bool SameFile(int fd, const std::string &host)
{
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(host.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void Pause()
{
    const timespec quarter{0, 250 * 1000 * 1000};
    nanosleep(&quarter, nullptr);
}

int Follow(const Options &o, const std::string &host)
{
    int rc = 0;
    std::optional<LineReader> reader = OpenLog(host, o, rc, false);
    for (;;) {
        if (reader) {
            if (!reader->Read([&](std::string_view line, bool tooLong) { PrintLine(o, line, tooLong); })) {
                std::printf("%s: %s cannot be read: %s.\n", o.name.c_str(), o.log.c_str(), std::strerror(errno));
                return ERROR_ACCESS_DENIED;
            }
            std::fflush(stdout);
            // A full log moved aside: its last lines are read; the fresh one follows.
            if (!SameFile(reader->Fd(), host))
                reader.reset();
        }
        if (!reader) {
            reader = OpenLog(host, o, rc, true);
            if (!reader && rc != NO_ERROR)
                return rc;
            if (reader)
                continue;
        }
        Pause();
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseArgs(argc, argv, o)) {
        Usage(o);
        return ERROR_INVALID_PARAMETER;
    }
    if (o.help) {
        Help(o);
        return NO_ERROR;
    }
    std::string host;
    if (APIRET rc = kqz::HostPathOf(o.log.c_str(), host, false); rc != NO_ERROR) {
        std::printf("%s: %s is no path of the system.\n", o.name.c_str(), o.log.c_str());
        return static_cast<int>(rc);
    }
    if (o.mode == Mode::Follow)
        return Follow(o, host);

    int rc = 0;
    std::optional<LineReader> reader = OpenLog(host, o, rc, false);
    if (!reader)
        return rc;
    if (o.mode != Mode::Whole) {
        if (!reader->Read([&](std::string_view line, bool tooLong) { PrintLine(o, line, tooLong); })) {
            std::printf("%s: %s cannot be read: %s.\n", o.name.c_str(), o.log.c_str(), std::strerror(errno));
            return ERROR_ACCESS_DENIED;
        }
        return NO_ERROR;
    }
    // PRBDF: the records are counted, and the wanted one (or the last) kept.
    size_t count = 0;
    pl::Record kept;
    size_t keptNumber = 0;
    const bool read = reader->Read([&](std::string_view line, bool tooLong) {
        pl::Record r;
        if (tooLong || !pl::DecodeLine(line, r))
            return;
        ++count;
        if (o.record == 0 || count == static_cast<size_t>(o.record)) {
            kept = std::move(r);
            keptNumber = count;
        }
    });
    if (!read) {
        std::printf("%s: %s cannot be read: %s.\n", o.name.c_str(), o.log.c_str(), std::strerror(errno));
        return ERROR_ACCESS_DENIED;
    }
    if (keptNumber == 0) {
        if (count == 0)
            std::printf("%s: no problem reports in %s.\n", o.name.c_str(), o.log.c_str());
        else
            std::printf("%s: %s holds %zu problem reports, not %ld.\n", o.name.c_str(), o.log.c_str(), count, o.record);
        return count == 0 ? NO_ERROR : ERROR_FILE_NOT_FOUND;
    }
    std::printf("%s", pl::Whole(kept, keptNumber, count).c_str());
    return NO_ERROR;
}
