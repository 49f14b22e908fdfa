// An object server as the document tests need it: kqzosstandin <connection>
// <server name> <folder> registers the name, answers every object-server
// order a library server sends, keeps parts as files of <folder>/objects and
// fetches or delivers their bytes at the request daemon's object endpoint
// the order names.
//
// What a unit of work did is undone by a rollback: before an object's file
// is first changed in a client session's unit of work its former state is
// saved (the file moved aside, or the note that there was none), a commit
// drops the saved states and a rollback puts them back. So a store, delete
// or replace is seen at once by later orders of the same unit, as on a real
// server, and is gone after a rollback.
//
// Sessions are served side by side by a few threads, as a real server serves
// its clients: a library-server session sends its next order only once the
// last is answered, so each session's orders keep their order. Everything but
// a store's or retrieve's exchange with the daemon and its file runs under
// one lock; those touch only the order's own object.
//
// Every order is a line of <folder>/orders.log:
//   <code> <number> <modes 1-4> <object name> <collection> <length>
// then for a store, retrieve or delete the daemon's network type, network
// name, node and endpoint, and for a replace or move <target name> <target
// server> <mode>, and a storage-information query or update is
//   <code> <number> <option> <object name> <current collection> <collection>
//   <second class> <first class> <value>,
// and <folder>/plan tells how to answer: each line "<order code or *> <how>",
// taken once, in order, by the first order it matches; how is "rc=N" (answer
// with return code N and do nothing), "code" (answer with another reply
// code), "number" (answer with another order number), "wait=N" (do the order
// as always, N milliseconds late) or "die" (end at once, answering nothing;
// for an end-of-transaction notice, the only plan it takes).
#include "daemonmsg.h"
#include "standinloop.h"
#include "syncwrite.h"
#include "kqzllcodes.h"
#include "kqzoswire.h"

#include "kqz/dos.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kqz::standin;
using kqz::ls::ObjServCode;
using kqz::ls::Wire;

constexpr int32_t kNotHeld = 9924;
constexpr uint32_t kWait = 30000;
// Threads serving sessions side by side.
constexpr int kWorkers = 8;

std::string Trim(const char *p, std::size_t width)
{
    std::size_t n = strnlen(p, width);
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return std::string(p, n);
}

struct Plan {
    std::string how; // empty: answer as asked
};

class StandIn {
public:
    StandIn(ISOCONNECTION *conn, std::string dir) : conn_(conn), dir_(std::move(dir))
    {
        std::error_code ec;
        fs::create_directories(dir_ + "/objects", ec);
        fs::create_directories(dir_ + "/saved", ec);
    }
    // Serves one message; false when told to die.
    bool Serve(ISOSERVER *server, void *msg, ULONG cb, HISO from);

private:
    std::string Object(const std::string &name) const { return dir_ + "/objects/" + FileName(name); }
    Plan Take(uint16_t code);
    void Record(const std::string &line) { std::ofstream(dir_ + "/orders.log", std::ios::app) << line << "\n"; }
    // Saves an object's state before its first change in the session's unit.
    void Save(HISO from, const std::string &name);
    void End(HISO from, bool commit);
    int32_t Store(const LBS_ORDER &o);
    int32_t Retrieve(const LBS_ORDER &o);
    bool Answer(HISO from, uint16_t number, uint16_t code, int32_t rc);

    ISOCONNECTION *conn_;
    std::string dir_;
    std::size_t planTaken_ = 0;
    // Per client session: object name -> saved file, or empty when there was none.
    std::map<HISO, std::map<std::string, std::string>> saved_;
    int savedCount_ = 0;
    std::mutex mu_;
};

Plan StandIn::Take(uint16_t code)
{
    std::ifstream in(dir_ + "/plan");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Lines are taken in order; one that does not match waits for its order.
    for (std::size_t i = planTaken_; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string which, how;
        words >> which >> how;
        if (which == "*" || which == std::to_string(code)) {
            planTaken_ = i + 1;
            return {how};
        }
        break;
    }
    return {};
}

void StandIn::Save(HISO from, const std::string &name)
{
    auto &unit = saved_[from];
    if (unit.count(name))
        return;
    const std::string path = Object(name);
    std::string keep;
    std::error_code ec;
    if (fs::exists(path, ec)) {
        keep = dir_ + "/saved/" + std::to_string(++savedCount_);
        fs::rename(path, keep, ec);
        fs::copy_file(keep, path, ec);
    }
    unit[name] = keep;
}

void StandIn::End(HISO from, bool commit)
{
    auto it = saved_.find(from);
    if (it == saved_.end())
        return;
    for (const auto &[name, keep] : it->second) {
        std::error_code ec;
        if (commit) {
            if (!keep.empty())
                fs::remove(keep, ec);
        } else if (keep.empty()) {
            fs::remove(Object(name), ec);
        } else {
            fs::rename(keep, Object(name), ec);
        }
    }
    saved_.erase(it);
}

// Fetches the part from the daemon endpoint the order names.
int32_t StandIn::Store(const LBS_ORDER &o)
{
    ISOSESSION *daemon = nullptr;
    const std::string endpoint = Trim(o.achEndpoint, sizeof o.achEndpoint);
    if (IsoInitClient(conn_, endpoint.c_str(), ISO_EP_QUEUE, 0, 0, 0, &daemon) != NO_ERROR)
        return 9901;
    int32_t rc = 9902;
    auto *m = static_cast<uint8_t *>(IsoAllocMsg(daemon, ISO_MSG_APPL, kHead + kRequestBody));
    if (m) {
        PartHead h;
        h.code = kPartRequest;
        h.item = Trim(o.achObjectName, 16);
        h.key = Trim(o.achObjectKey, sizeof o.achObjectKey);
        h.stamp = Trim(o.achObjTimestamp, sizeof o.achObjTimestamp);
        h.size = static_cast<uint32_t>(o.lObjectLength);
        EncodePart(daemon, h, nullptr, m + kHead);
        void *answer = nullptr;
        ULONG cb = 0;
        if (IsoSend(daemon, 0, kHead + kRequestBody, m, ISO_SEND_WHOLE) == NO_ERROR &&
            IsoReceive(daemon, kWait, &answer, &cb, nullptr) == NO_ERROR && answer) {
            kqz::dmsg::Answer a;
            if (DecodeAnswer(daemon, answer, static_cast<uint32_t>(cb), a) && a.code == kPartAnswer && a.result == 0) {
                // A store is answered only once its object would outlive a crash.
                rc = WriteSynced(Object(Trim(o.achObjectName, sizeof o.achObjectName)), a.bytes, a.size) ? 0 : 9903;
            }
            IsoFreeMsg(daemon, answer);
        }
    }
    IsoEndClient(conn_, daemon);
    return rc;
}

// Sends the part to the daemon endpoint the order names.
int32_t StandIn::Retrieve(const LBS_ORDER &o)
{
    std::ifstream in(Object(Trim(o.achObjectName, sizeof o.achObjectName)), std::ios::binary);
    if (!in)
        return kNotHeld;
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ISOSESSION *daemon = nullptr;
    const std::string endpoint = Trim(o.achEndpoint, sizeof o.achEndpoint);
    if (IsoInitClient(conn_, endpoint.c_str(), ISO_EP_QUEUE, 0, 0, 0, &daemon) != NO_ERROR)
        return 9901;
    int32_t rc = 9902;
    const uint32_t body = kBytes + static_cast<uint32_t>(bytes.size());
    auto *m = static_cast<uint8_t *>(IsoAllocMsg(daemon, ISO_MSG_APPL, kHead + body));
    if (m) {
        PartHead h;
        h.code = kPartMessage;
        h.item = Trim(o.achObjectName, 16);
        h.key = Trim(o.achObjectKey, sizeof o.achObjectKey);
        h.stamp = Trim(o.achObjTimestamp, sizeof o.achObjTimestamp);
        h.size = static_cast<uint32_t>(bytes.size());
        EncodePart(daemon, h, bytes.data(), m + kHead);
        void *answer = nullptr;
        ULONG cb = 0;
        if (IsoSend(daemon, 0, kHead + body, m, ISO_SEND_WHOLE) == NO_ERROR &&
            IsoReceive(daemon, kWait, &answer, &cb, nullptr) == NO_ERROR && answer) {
            kqz::dmsg::Answer a;
            if (DecodeAnswer(daemon, answer, static_cast<uint32_t>(cb), a) && a.code == kPartMessageAnswer &&
                a.result == 0)
                rc = 0;
            IsoFreeMsg(daemon, answer);
        }
    }
    IsoEndClient(conn_, daemon);
    return rc;
}

bool StandIn::Answer(HISO from, uint16_t number, uint16_t code, int32_t rc)
{
    const uint32_t total = kHead + sizeof(LBS_REPLY);
    auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, total));
    if (!r)
        return false;
    LBS_REPLY reply{};
    LsWriteOrderHeader(&reply.hdr, sizeof reply, number, code);
    std::memset(reply.achName, ' ', sizeof reply.achName);
    std::memset(reply.achShortName, ' ', sizeof reply.achShortName);
    reply.alValues[3] = rc;
    std::memcpy(r + kHead, &reply, sizeof reply);
    if (IsoSend(from, 0, total, r, ISO_SEND_WHOLE) != NO_ERROR) {
        IsoFreeMsg(from, r);
        return false;
    }
    return true;
}

// Sends a storage-information answer.
bool SendStorage(HISO from, const LBS_SMS_REPLY &a)
{
    auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, kHead + sizeof a));
    if (!r)
        return false;
    LsEncodeLbsSmsReply(&a, r + kHead);
    if (IsoSend(from, 0, kHead + sizeof a, r, ISO_SEND_WHOLE) != NO_ERROR) {
        IsoFreeMsg(from, r);
        return false;
    }
    return true;
}

bool StandIn::Serve(ISOSERVER *server, void *msg, ULONG cb, HISO from)
{
    std::unique_lock held(mu_);
    auto *m = static_cast<uint8_t *>(msg);
    LS_ORDER_HEADER h{};
    // The library server converts what it sends into its partner's form, which
    // on one machine is its own: the body is read as it came.
    if (cb < kHead + sizeof h) {
        Record("unreadable " + std::to_string(cb));
        IsoFreeMsg(server, msg);
        return true;
    }
    LsReadOrderHeader(m + kHead, &h);
    if (h.usCode == kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans) && cb >= kHead + sizeof(LBS_ENDTRANS_ORDER)) {
        LBS_ENDTRANS_ORDER o;
        LsDecodeLbsEndTransOrder(m + kHead, &o);
        IsoFreeMsg(server, msg);
        Record("1145 " + std::to_string(o.hdr.usOrderNum) + " " + o.chCommit);
        // Told to die at the notice: what the unit did stays as it is.
        if (Take(h.usCode).how == "die")
            return false;
        End(from, o.chCommit == '1');
        auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, kHead + sizeof(LBS_ENDTRANS_REPLY)));
        if (!r)
            return true;
        LBS_ENDTRANS_REPLY answer{};
        LsWriteOrderHeader(&answer.hdr, sizeof answer, o.hdr.usOrderNum,
                           kqz::ls::Wire(kqz::ls::ObjServCode::kEndTransReply));
        LsEncodeLbsEndTransReply(&answer, r + kHead);
        if (IsoSend(from, 0, kHead + sizeof answer, r, ISO_SEND_WHOLE) != NO_ERROR)
            IsoFreeMsg(from, r);
        return true;
    }
    // Storage information: an update keeps the object's new values in a file
    // beside it (so a rollback undoes them as it undoes the object), a query
    // answers them, or the order's collection while none were set.
    const bool storage = h.usCode == Wire(ObjServCode::kQuery) || h.usCode == Wire(ObjServCode::kUpdateStorage);
    if (storage && cb >= kHead + sizeof(LBS_SMS_ORDER)) {
        LBS_SMS_ORDER o;
        LsDecodeLbsSmsOrder(m + kHead, &o);
        IsoFreeMsg(server, msg);
        auto word = [](const char *p, std::size_t width) { return FileName(Trim(p, width)); };
        const std::string name = Trim(o.achObjectName, sizeof o.achObjectName), values = name + ".sms";
        Record(std::to_string(h.usCode) + " " + std::to_string(h.usOrderNum) + " " + o.chOption + " " +
               word(o.achObjectName, sizeof o.achObjectName) + " " +
               word(o.achCurCollection, sizeof o.achCurCollection) + " " +
               word(o.achCollection, sizeof o.achCollection) + " " + word(o.achSecondClass, sizeof o.achSecondClass) +
               " " + word(o.achFirstClass, sizeof o.achFirstClass) + " " + std::to_string(o.lValue));
        const Plan plan = Take(h.usCode);
        if (plan.how == "die")
            return false;
        const bool update = h.usCode == Wire(ObjServCode::kUpdateStorage);
        LBS_SMS_REPLY a;
        std::memset(&a, ' ', sizeof a);
        const uint16_t code = Wire(update ? ObjServCode::kUpdateStorageReply : ObjServCode::kQueryReply);
        const uint16_t other = Wire(update ? ObjServCode::kQueryReply : ObjServCode::kUpdateStorageReply);
        LsWriteOrderHeader(&a.hdr, sizeof a, static_cast<uint16_t>(h.usOrderNum + (plan.how == "number" ? 1 : 0)),
                           plan.how == "code" ? other : code);
        std::fill(std::begin(a.alValues), std::end(a.alValues), 0);
        a.sValue = 0;
        std::fill(std::begin(a.alNumbers), std::end(a.alNumbers), 0);
        a.lValue = 0;
        std::fill(std::begin(a.alTimes), std::end(a.alTimes), 0);
        a.sEnd = 0;
        std::memcpy(a.achObjectName, o.achObjectName, sizeof a.achObjectName);
        // The values file: the collection, the second and first class names, the value.
        std::vector<std::string> kept;
        {
            std::ifstream in(Object(values));
            for (std::string line; std::getline(in, line);)
                kept.push_back(line);
        }
        kept.resize(4);
        int32_t rc = 0;
        std::error_code ec;
        if (plan.how.rfind("rc=", 0) == 0) {
            rc = std::atoi(plan.how.c_str() + 3);
        } else if (!fs::exists(Object(name), ec)) {
            rc = kNotHeld;
        } else if (update) {
            if (kept[0].empty())
                kept[0] = Trim(o.achCurCollection, sizeof o.achCurCollection);
            if (o.achCollection[0] != ' ')
                kept[0] = Trim(o.achCollection, sizeof o.achCollection);
            if (o.achSecondClass[0] != ' ')
                kept[1] = Trim(o.achSecondClass, sizeof o.achSecondClass);
            if (o.achFirstClass[0] != ' ')
                kept[2] = Trim(o.achFirstClass, sizeof o.achFirstClass);
            if (o.lValue != 0)
                kept[3] = std::to_string(o.lValue);
            Save(from, values);
            std::ofstream out(Object(values), std::ios::trunc);
            for (const auto &v : kept)
                out << v << "\n";
        } else {
            const std::string coll = kept[0].empty() ? Trim(o.achCollection, sizeof o.achCollection) : kept[0];
            std::memcpy(a.achCollection, coll.data(), std::min(coll.size(), sizeof a.achCollection));
            std::memcpy(a.aachClasses[0], kept[1].data(), std::min(kept[1].size(), sizeof a.aachClasses[0]));
            std::memcpy(a.aachClasses[1], kept[2].data(), std::min(kept[2].size(), sizeof a.aachClasses[1]));
            a.lValue = std::atoi(kept[3].c_str());
            // A query's storage attributes: whole time stamps of expiry and last
            // reference, the last transfer dated only, and two numbers.
            std::memcpy(a.aachStamps[0], "2027-01-01-12.00.00.000000", sizeof a.aachStamps[0]);
            std::memcpy(a.aachStamps[1], "2026-03-04", 10);
            std::memcpy(a.aachStamps[2], "2026-02-03-04.05.06.000007", sizeof a.aachStamps[2]);
            a.alNumbers[1] = 42;
            a.alNumbers[2] = 7;
        }
        a.alValues[1] = rc;
        (void)SendStorage(from, a);
        return true;
    }
    // Reply codes are the order codes with their last two digits swapped.
    const uint16_t replyCode = static_cast<uint16_t>(h.usCode / 100 * 100 + h.usCode % 10 * 10 + h.usCode / 10 % 10);
    std::string line = std::to_string(h.usCode) + " " + std::to_string(h.usOrderNum);
    int32_t rc = 0;
    LBS_ORDER o{};
    LBS_PAIR_ORDER p{};
    const bool single =
        cb >= kHead + sizeof o && (h.usCode == Wire(ObjServCode::kStore) || h.usCode == Wire(ObjServCode::kRetrieve) ||
                                   h.usCode == Wire(ObjServCode::kDelete));
    const bool pair =
        cb >= kHead + sizeof p && (h.usCode == Wire(ObjServCode::kReplace) || h.usCode == Wire(ObjServCode::kMove));
    if (single) {
        std::memcpy(&o, m + kHead, sizeof o);
        line += std::string(" ") + o.chMode1 + o.chMode2 + o.chMode3 + o.chMode4 + " " +
                FileName(Trim(o.achObjectName, sizeof o.achObjectName)) + " " +
                FileName(Trim(o.achCollection, sizeof o.achCollection)) + " " + std::to_string(o.lObjectLength) + " " +
                o.chNetType + " " + FileName(Trim(o.achNetName, sizeof o.achNetName)) + " " +
                FileName(Trim(o.achNodeId, sizeof o.achNodeId)) + " " +
                FileName(Trim(o.achEndpoint, sizeof o.achEndpoint));
    } else if (pair) {
        std::memcpy(&p, m + kHead, sizeof p);
        line += std::string(" ") + p.chMode + "--- " + FileName(Trim(p.achSrcObjectName, sizeof p.achSrcObjectName)) +
                " " + FileName(Trim(p.achSrcCollection, sizeof p.achSrcCollection)) + " " +
                std::to_string(p.lSrcLength) + " " + FileName(Trim(p.achTgtObjectName, sizeof p.achTgtObjectName)) +
                " " + FileName(Trim(p.achTgtServer, sizeof p.achTgtServer)) + " " + p.chMode;
    }
    IsoFreeMsg(server, msg);
    Record(line);
    const Plan plan = Take(h.usCode);
    if (plan.how == "die")
        return false;
    if (plan.how.rfind("wait=", 0) == 0)
        DosSleep(static_cast<ULONG>(std::atoi(plan.how.c_str() + 5)));
    if (!single && !pair) {
        // An order this stand-in does not keep is answered as unknown.
        rc = 9912;
    } else if (plan.how.rfind("rc=", 0) == 0) {
        rc = std::atoi(plan.how.c_str() + 3);
    } else if (h.usCode == Wire(ObjServCode::kStore)) {
        Save(from, Trim(o.achObjectName, sizeof o.achObjectName));
        held.unlock();
        rc = Store(o);
        held.lock();
    } else if (h.usCode == Wire(ObjServCode::kRetrieve)) {
        held.unlock();
        rc = Retrieve(o);
        held.lock();
    } else if (h.usCode == Wire(ObjServCode::kDelete)) {
        const std::string name = Trim(o.achObjectName, sizeof o.achObjectName);
        Save(from, name);
        std::error_code ec;
        rc = fs::remove(Object(name), ec) ? 0 : kNotHeld;
    } else if (h.usCode == Wire(ObjServCode::kMove)) {
        // The target server keeps its objects beside this one's folder, under its name.
        const fs::path target = fs::path(dir_).parent_path() / FileName(Trim(p.achTgtServer, sizeof p.achTgtServer)) /
                                "objects" / FileName(Trim(p.achTgtObjectName, sizeof p.achTgtObjectName));
        std::error_code ec;
        fs::copy_file(Object(Trim(p.achSrcObjectName, sizeof p.achSrcObjectName)), target,
                      fs::copy_options::overwrite_existing, ec);
        rc = ec ? kNotHeld : 0;
    } else if (h.usCode == Wire(ObjServCode::kReplace)) {
        const std::string src = Trim(p.achSrcObjectName, sizeof p.achSrcObjectName);
        const std::string tgt = Trim(p.achTgtObjectName, sizeof p.achTgtObjectName);
        Save(from, tgt);
        std::error_code ec;
        fs::copy_file(Object(src), Object(tgt), fs::copy_options::overwrite_existing, ec);
        rc = ec ? kNotHeld : 0;
    }
    uint16_t answerCode = replyCode, answerNumber = h.usOrderNum;
    if (plan.how == "code")
        answerCode = replyCode == Wire(ObjServCode::kRetrieveReply) ? Wire(ObjServCode::kStoreReply)
                                                                    : Wire(ObjServCode::kRetrieveReply);
    else if (plan.how == "number")
        answerNumber = static_cast<uint16_t>(h.usOrderNum + 1);
    (void)Answer(from, answerNumber, answerCode, rc);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const PID starter = DosQueryParentPid();
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    if (IsoConnect(argv[1], &conn) != NO_ERROR)
        return 3;
    if (IsoInitServer(conn, argv[2], 0, 0, ISO_EP_QUEUE, 0, 0, 0, &server) != NO_ERROR)
        return 4;
    auto standIn = std::make_unique<StandIn>(conn, argv[3]);
    std::ofstream(std::string(argv[3]) + "/os-ready");
    ServeSideBySide(server, starter, kWorkers, [&](void *msg, ULONG cb, HISO from) {
        if (!standIn->Serve(server, msg, cb, from))
            _exit(9); // told to die: no answer, no goodbye
    });
    IsoEndServer(conn, server);
    IsoDisconnect(conn);
    return 0;
}
