/*
 * kqzfaxspool: sends the faxes of FAX/OUT/ over the lines of FAX/LINES.TBL
 * and routes the faxes that arrive in FAX/IN/ by FAX/ROUTES.TBL through the
 * route exit. It needs no person: SIGTERM or SIGINT stop it between two
 * faxes, and it ends with 0 then. With --once it makes one pass over both
 * folders and ends.
 *
 * Exit codes: 0 stopped (or the pass done); kEndUsage a wrong argument;
 * kEndRoot the user is not the root's or the folders cannot be made;
 * kEndTable the line table cannot be read.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "faxtables.h"
#include "kqz/dos_proc.h"
#include "kqz/fxsapi.h"
#include "kqz/kqzroot.h"
#include "kqz/proglog.h"
#include "spool.h"

namespace {

namespace fax = kqz::fax;

constexpr int kEndUsage = 2;
constexpr int kEndRoot = 3;
constexpr int kEndTable = 4;
// The interval goes into a timespec with tv_sec 0, so it must stay below 1,000,000,000 ns; 250 *
// 1000 * 1000 is a quarter of a second.
constexpr long kPassIntervalNs = 250L * 1000 * 1000;
constexpr size_t kRouteFileMax = 255;

const kqz::ProgramLog kLog("kqzfaxspool");

// One Spool lives for the whole run. main fills the folders and both tables once, so a changed
// table takes effect only after a restart. Route adds the exit when a fax first needs it.
struct Spool {
    fax::SpoolDirs dirs;
    fax::LineTable lines;
    fax::RouteTable routes;
    HMODULE exitModule = 0;
    PFR2ROUTE route = nullptr;
    // Route sees an unrouted fax again on every pass, four times a second or so; this set keeps
    // the log to one line for each name. Damaged receipts share it.
    std::set<std::string> toldUnrouted; // faxes whose missing route was logged once
};

void LogSkipped(const char *table, const std::vector<fax::SkippedLine> &skipped)
{
    for (const fax::SkippedLine &s : skipped)
        kLog.Error("%s line %zu skipped: %s", table, s.line, s.why.c_str());
}

// The route exit, from the root's module folder only when its file may be trusted.
PFR2ROUTE LoadRouteExit(HMODULE *module)
{
    bool refused = false;
    // No handle means no exit, and only a refused file is logged here.
    const HMODULE h = fax::LoadExitModule(FR2_ROUTE_MODULE, &refused);
    if (refused)
        kLog.Error("the route exit %s may have been changed by another account: not loaded", FR2_ROUTE_MODULE);
    if (h == 0)
        return nullptr;
    PFN fn = nullptr;
    if (DosQueryProcAddr(h, 0, FR2_ROUTE_ENTRY, &fn) != NO_ERROR || fn == nullptr) {
        // The module is released here because *module is not set yet, so main would not free it.
        DosFreeModule(h);
        return nullptr;
    }
    *module = h;
    // The step through void (*)() lets the general PFN be cast to the exit's own signature without
    // a warning about mismatched function types.
    return reinterpret_cast<PFR2ROUTE>(reinterpret_cast<void (*)()>(fn));
}

// Sends one outgoing fax: over the loopback line that answers its number, into FAX/IN/.
void Transmit(Spool &s, const std::string &name)
{
    const auto bytes = fax::ReadRecordFile(s.dirs.out, name, fax::kCtlExt);
    const auto ctl = bytes ? fax::DecodeControl(*bytes) : std::nullopt;
    const std::string ctlPath = s.dirs.out + "/" + name + fax::kCtlExt;
    const std::string undPath = s.dirs.out + "/" + name + fax::kUndeliveredExt;
    const std::string file = s.dirs.out + "/" + name + fax::kFaxExt;
    // The pointer leads into s.lines, which does not change after main has read the table. A
    // damaged control record and a number without a line both end as nullptr; the branch below
    // tells them apart by ctl.
    const fax::FaxLine *line = ctl ? s.lines.Answering(ctl->number) : nullptr;
    if (line == nullptr) {
        if (ctl)
            kLog.Error("%s: no line answers the number %s: kept as %s", name.c_str(), ctl->number.c_str(),
                       undPath.c_str());
        else
            kLog.Error("%s: its control record is damaged: kept as %s", name.c_str(), undPath.c_str());
        ::rename(ctlPath.c_str(), undPath.c_str());
        // After the rename the name no longer ends in kCtlExt, so the next pass does not pick the
        // fax up again. The fax file itself stays where it is.
        return;
    }
    std::string inName, inPath;
    if (!fax::CreateFaxFile(s.dirs.in, &inName, &inPath) || !fax::CopyFaxFile(file, inPath)) {
        // CreateFaxFile may have failed before there was a path; otherwise the new or half-copied
        // file is removed. The control record stays in the outgoing folder, and the next pass
        // starts over with a newly created file.
        if (!inPath.empty())
            ::unlink(inPath.c_str());
        kLog.Error("%s: could not be delivered into %s (%s): tried again", name.c_str(), s.dirs.in.c_str(),
                   std::strerror(errno));
        return;
    }
    fax::ReceiptRecord r;
    r.number = ctl->number;
    // The count is taken from the delivered copy, not from the control record, and is 0 when the
    // pages cannot be counted.
    r.pages = fax::TiffPages(inPath).value_or(0);
    r.time = ::time(nullptr);
    r.line = line->name;
    std::vector<uint8_t> rec;
    // The receipt comes after the complete copy because Pass finds arrived faxes by their
    // receipts. The outgoing pair is removed only when the receipt is written, so a failure up to
    // here leaves the fax to be sent again.
    if (!fax::EncodeReceipt(r, rec) || !fax::WriteRecordFile(s.dirs.in, inName, fax::kRcvExt, rec)) {
        ::unlink(inPath.c_str());
        kLog.Error("%s: its receipt could not be written: tried again", name.c_str());
        return;
    }
    ::unlink(ctlPath.c_str());
    ::unlink(file.c_str());
    kLog.Info("sent %s to %s over %s (%u pages), received as %s", name.c_str(), ctl->number.c_str(), line->name.c_str(),
              ctl->pages, inName.c_str());
}

// Routes one received fax that no exit has kept yet.
void Route(Spool &s, const std::string &name)
{
    const auto bytes = fax::ReadRecordFile(s.dirs.in, name, fax::kRcvExt);
    auto r = bytes ? fax::DecodeReceipt(*bytes) : std::nullopt;
    if (!r) {
        if (s.toldUnrouted.insert(name).second)
            kLog.Error("%s: its receipt record is damaged: kept", name.c_str());
        return;
    }
    // A non-empty keptFor is the mark set at the end of this function: the fax was dealt with in
    // an earlier pass or run and is not offered to the exit again.
    if (!r->keptFor.empty())
        return;
    const std::string *basket = s.routes.BasketOf(r->number);
    if (basket == nullptr) {
        if (s.toldUnrouted.insert(name).second)
            kLog.Error("%s: no route for the number %s: kept", name.c_str(), r->number.c_str());
        return;
    }
    const std::string file = s.dirs.in + "/" + name + fax::kFaxExt;
    // The exit is loaded on the first fax that has a basket and then reused. While loading fails,
    // each further fax with a basket tries it anew.
    if (s.route == nullptr)
        s.route = LoadRouteExit(&s.exitModule);
    // 0 stands for "not taken over", so a missing exit and a path longer than kRouteFileMax both
    // lead to the fax being kept, as an exit's own refusal does.
    uint16_t answer = 0;
    if (s.route != nullptr && file.size() <= kRouteFileMax)
        answer = s.route(file.c_str(), r->line.c_str(), basket->c_str());
    // Only the answer 1 lets the spool delete the fax; any other value keeps it.
    if (answer == 1) {
        ::unlink((s.dirs.in + "/" + name + fax::kRcvExt).c_str());
        ::unlink(file.c_str());
        kLog.Info("%s: routed to %s", name.c_str(), basket->c_str());
        return;
    }
    r->keptFor = FR2_ROUTE_EXIT_FILE;
    r->basket = *basket;
    std::vector<uint8_t> rec;
    // The receipt is rewritten under the same name with keptFor and basket filled in. If that
    // fails, the fax is not marked, and the next pass may call the exit for it a second time.
    if (!fax::EncodeReceipt(*r, rec) || !fax::WriteRecordFile(s.dirs.in, name, fax::kRcvExt, rec)) {
        kLog.Error("%s: could not be marked as kept: routed again", name.c_str());
        return;
    }
    kLog.Info("%s: kept for %s (work basket %s)", name.c_str(), FR2_ROUTE_EXIT_FILE, basket->c_str());
}

// Outgoing faxes go first, and the incoming folder is listed only after that, so a fax delivered
// by Transmit can be routed in the same pass. A stop ends the pass before the next fax, not within
// one.
void Pass(Spool &s, const sigset_t &stops, bool *stopped)
{
    const auto stopAsked = [&] {
        const timespec now{0, 0};
        // A zero timeout only polls: a pending stop signal gives its number, none gives -1. The
        // call consumes the signal, so the answer must be kept in *stopped for main to see it.
        if (sigtimedwait(&stops, nullptr, &now) > 0)
            *stopped = true;
        return *stopped;
    };
    for (const std::string &name : fax::NamesWith(s.dirs.out, fax::kCtlExt)) {
        if (stopAsked())
            return;
        Transmit(s, name);
    }
    for (const std::string &name : fax::NamesWith(s.dirs.in, fax::kRcvExt)) {
        if (stopAsked())
            return;
        Route(s, name);
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--once") == 0) {
            once = true;
        } else {
            kLog.Error("usage: kqzfaxspool [--once]");
            return kEndUsage;
        }
    }
    if (kqz::RefusedUser(kLog))
        return kEndRoot;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // Blocked signals stay pending instead of ending the process, and sigtimedwait needs them
    // blocked. It is done before any fax is touched and before the exit is loaded, and threads
    // started later inherit the mask.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    Spool s;
    s.dirs = fax::SpoolDirsOf(KqzRootDir());
    if (!fax::MakeSpoolDirs(s.dirs)) {
        kLog.Error("the folders %s and %s cannot be made", s.dirs.out.c_str(), s.dirs.in.c_str());
        return kEndRoot;
    }
    std::string why;
    // Without lines nothing could be sent, so a refused line table ends the program. A refused
    // routing table, below, does not: sending goes on and arriving faxes are kept.
    if (fax::ReadLineTable(s.dirs.lines, s.lines, &why) == fax::TableRead::Refused) {
        kLog.Error("the line table %s cannot be read: %s", s.dirs.lines.c_str(), why.c_str());
        return kEndTable;
    }
    LogSkipped(s.dirs.lines.c_str(), s.lines.skipped);
    if (fax::ReadRouteTable(s.dirs.routes, s.routes, &why) == fax::TableRead::Refused)
        kLog.Error("the routing table %s cannot be read: %s: no fax is routed", s.dirs.routes.c_str(), why.c_str());
    LogSkipped(s.dirs.routes.c_str(), s.routes.skipped);
    kLog.Info("serving %zu lines and %zu routes", s.lines.lines.size(), s.routes.routes.size());

    bool stopped = false;
    for (;;) {
        Pass(s, stops, &stopped);
        if (stopped || once)
            break;
        const timespec interval{0, kPassIntervalNs};
        // This wait is both the pause between passes and the check for a stop, so a signal ends
        // the pause at once.
        if (sigtimedwait(&stops, nullptr, &interval) > 0)
            break;
    }
    // The exit is freed only here, after the last pass, since s.route points into its module.
    if (s.exitModule != 0)
        DosFreeModule(s.exitModule);
    kLog.Info("stopped");
    return 0;
}
