// The recovery program's command line (rcoptions.h).
#include "rcoptions.h"

#include <cctype>
#include <cstdlib>

namespace kqz::rc {
namespace {

// The root's LOG directory as the drive layer names it (a path without a drive).
constexpr const char *kLogDirectory = "LOG\\";

bool IsOption(const std::string &a)
{
    return !a.empty() && (a[0] == '/' || a[0] == '-');
}

std::string Upper(std::string s, std::size_t max)
{
    if (s.size() > max)
        s.resize(max);
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Cut(std::string s, std::size_t max)
{
    if (s.size() > max)
        s.resize(max);
    return s;
}

class Parser {
public:
    Parser(const std::vector<std::string> &args, RecoveryOptions &out, const OptionUi &ui)
        : args_(args), out_(out), ui_(ui)
    {
    }

    uint16_t Run()
    {
        for (std::size_t i = 0; i < args_.size(); ++i) {
            const std::string &a = args_[i];
            if (!IsOption(a) || a.size() < 2)
                return Fail(Form2(kStrExpectedDelimiter, std::string(1, a.empty() ? ' ' : a[0])));
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a[1])));
            if (letter == 'S') {
                out_.volumeRecovery = true;
                continue;
            }
            if (letter == 'T') {
                out_.fromFirst = true;
                continue;
            }
            if (std::string("DCUPABEFRV").find(letter) == std::string::npos)
                return Fail(Form2(kStrExpectedDesignator, std::string(1, a[1])));
            if (i + 1 >= args_.size())
                return 0; // a value-less last option has no effect
            if (letter == 'V') {
                out_.volumesGiven = true;
                while (i + 1 < args_.size() && !IsOption(args_[i + 1]))
                    out_.volumes.push_back(Upper(args_[++i], kVolumeMax));
                continue;
            }
            const std::string &v = args_[++i];
            if (uint16_t rc = Value(letter, v))
                return rc;
        }
        return 0;
    }

private:
    uint16_t Value(char letter, const std::string &v)
    {
        switch (letter) {
        case 'D':
            if (IsOption(v))
                return Fail(Form1(kStrExpectedServer, v));
            out_.server = Upper(v, kServerMax);
            return 0;
        case 'C':
            if (IsOption(v))
                return Fail(Form1(kStrExpectedConfig, v));
            out_.config = Upper(v, kConfigMax);
            return 0;
        case 'U': out_.user = v.empty() ? kNullCredential : Cut(v, kUserMax); return 0;
        case 'P': out_.password = v.empty() ? kNullCredential : Cut(v, kUserMax); return 0;
        case 'A': {
            const std::string u = Upper(v, v.size());
            if (u == "ONLINE") {
                out_.access = kAccessOnline;
                out_.mountTimeout = kOnlineMountTimeout;
            } else if (u == "GET_IT") {
                out_.access = kAccessGetIt;
                out_.mountTimeout = kNoMountTimeout;
            } else {
                return Fail(Text(kStrFailedWith) + " " + std::to_string(kRcBadParameter) + " " + Text(kStrUsage) +
                            "\n" + Text(kStrExpectedAccess) + " " + v + ".");
            }
            return 0;
        }
        case 'B':
        case 'E': {
            if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0])))
                return Fail(Form1(kStrExpectedDate, v));
            (letter == 'B' ? out_.begin : out_.end) = Cut(v, kTimeStampPrefix) + kTimeStampTail;
            return 0;
        }
        case 'F':
            if (IsOption(v))
                return Fail(Form1(kStrExpectedReport, v));
            out_.report = Cut(v, kReportPathMax);
            return 0;
        case 'R':
            if (v == "TRUE")
                out_.deleteRows = true;
            else if (v == "FALSE")
                out_.deleteRows = false;
            else
                return Fail(Form1(kStrExpectedRecovery, v));
            return 0;
        default: return 0;
        }
    }

    std::string Text(uint32_t id) const { return ui_.text ? ui_.text(id) : std::string(); }
    // "<374> 9874 <377> <what> <value>."
    std::string Form1(uint32_t what, const std::string &value) const
    {
        return Text(kStrFailedWith) + " " + std::to_string(kRcBadParameter) + " " + Text(kStrUsage) + " " + Text(what) +
               " " + value + ".";
    }
    // "<374> 9874 <377>\n<what> <character>."
    std::string Form2(uint32_t what, const std::string &ch) const
    {
        return Text(kStrFailedWith) + " " + std::to_string(kRcBadParameter) + " " + Text(kStrUsage) + "\n" +
               Text(what) + " " + ch + ".";
    }
    uint16_t Fail(const std::string &message)
    {
        if (ui_.box)
            ui_.box(Text(kStrTitle), message);
        return kRcBadParameter;
    }

    const std::vector<std::string> &args_;
    RecoveryOptions &out_;
    const OptionUi &ui_;
};

} // namespace

std::string DefaultReportPath()
{
    const char *stuff = std::getenv("KQZSTUFF");
    if (!stuff || !*stuff)
        return std::string(kLogDirectory) + kReportFileName;
    std::string path = stuff;
    if (path.back() != '\\')
        path += '\\';
    return path + kReportFileName;
}

std::string UsageText(const OptionUi &ui)
{
    auto text = [&](uint32_t id) { return ui.text ? ui.text(id) : std::string(); };
    return text(kStrFailedWith) + " " + std::to_string(kRcBadParameter) + " " + text(kStrUsage);
}

uint16_t LbsParseRecoveryOptions(const std::vector<std::string> &args, RecoveryOptions &out, const OptionUi &ui)
{
    out = RecoveryOptions{};
    out.report = DefaultReportPath();
    uint16_t rc = 0;
    const bool positional =
        (args.size() == 1 && !IsOption(args[0])) || (args.size() == 2 && !IsOption(args[0]) && !IsOption(args[1]));
    if (args.empty()) {
        rc = kRcBadParameter;
    } else if (positional) {
        out.server = Upper(args[0], kServerMax);
        if (args.size() == 2)
            out.config = Upper(args[1], kConfigMax);
    } else {
        rc = Parser(args, out, ui).Run();
    }
    if (rc == 0 && out.server.empty())
        rc = kRcBadParameter; // no server named: nothing to recover
    if (rc != 0 && ui.box && ui.text) {
        // Without arguments the caption carries the colon string; after an option's own box it does not.
        const std::string caption = ui.text(kStrTitle) + (args.empty() ? ui.text(kStrColon) : std::string());
        ui.box(caption, UsageText(ui));
    }
    return rc;
}

} // namespace kqz::rc
