// kqzobjsrvdemo: a running object server seen from a library server's side.
//
//   kqzobjsrvdemo prepare SERVER
//       makes the purger of SERVER's next start free every destaged part
//       (start at 1 percent, stop at 0), so that parts are found on volumes,
//       and gives configurations without them a minute's waits for partners
//       and for the staging area, and ten minutes for an idle client.
//   kqzobjsrvdemo run SERVER DAEMON COUNT
//       starts the request daemon's stand-in (the program DAEMON) in
//       $KQZROOT/LOG/objsrvdemo, opens a session to the public endpoint
//       NET.SERVER, stores COUNT parts of 1 byte to 1 MB in the server's first
//       collection and ends the transaction with a commit; then
//       retrieves each part to the daemon and compares its bytes with the
//       stored ones, once while it is staged and again once the destager and
//       the purger have taken every part out of staging. Prints "stored N S V":
//       the parts stored and the retrieves served from staging and from volumes.
//
// The exit code is 0 when every order answered 0 and every part came back whole.
#include "demoscalar.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbord.h"
#include "kqzllnet.h"
#include "kqzoswire.h"

#include "kqz/dos.h"
#include "kqz/dos_file.h"
#include "kqz/sql.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr ULONG kReplyWaitMs = 120000;
constexpr int kWaitTenths = 3000; // how long the destager and purger may take: five minutes
constexpr double kLargest = 1024.0 * 1024.0;
constexpr uint32_t kHead = sizeof(ISOMSGHDR);
constexpr const char *kDaemonConnection = "KQZ.TEST.DAEMON";
constexpr const char *kDaemonEndpoint = "KQZODAOS";
constexpr const char *kStamp = "2026-12-18-08.00.00.000000";
// The result of a part order's reply and of an end of transaction's, each
// read by its decoder from a reply body that holds it whole; nullopt when the
// body is too short.
std::optional<long> PartResult(const uint8_t *body, std::size_t cb)
{
    if (cb < sizeof(LBS_REPLY))
        return std::nullopt;
    LBS_REPLY r;
    LsDecodeLbsReply(body, &r);
    return kqz::oswire::ServerCode(r);
}
std::optional<long> EndResult(const uint8_t *body, std::size_t cb)
{
    if (cb < sizeof(LBS_ENDTRANS_REPLY))
        return std::nullopt;
    LBS_ENDTRANS_REPLY r;
    LsDecodeLbsEndTransReply(body, &r);
    return r.lResult;
}
using ResultOf = std::optional<long> (*)(const uint8_t *, std::size_t);

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The request daemon's stand-in, ended with this program.
class Daemon {
public:
    Daemon(const char *program, const std::string &dir)
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        pid_ = fork();
        if (pid_ == 0) {
            execl(program, program, kDaemonConnection, dir.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 800 && !fs::exists(dir + "/daemon-ready"); ++i)
            DosSleep(25);
        ready_ = pid_ > 0 && fs::exists(dir + "/daemon-ready");
    }
    ~Daemon()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            (void)waitpid(pid_, nullptr, 0);
        }
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A session to the server's public endpoint, as the library server opens one.
class Session {
public:
    explicit Session(const std::string &endpoint)
    {
        if (LbsIsoConnect("OBJSRVDEMO", &conn_) != 0)
            return;
        for (int i = 0; i < 900 && IsoInitClient(conn_, endpoint.c_str(), 0, 0, 0, 0, &session_) != NO_ERROR; ++i)
            DosSleep(100);
    }
    ~Session()
    {
        if (session_)
            (void)IsoEndClient(conn_, session_);
        if (conn_)
            LbsIsoDisconnect(conn_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    bool open() const { return session_ != nullptr; }

    // Sends one order body and reads the reply's result with `result` (-1
    // when no reply came: what failed is printed).
    long Exchange(const std::vector<uint8_t> &body, ResultOf result)
    {
        const auto cb = static_cast<ULONG>(kHead + body.size());
        auto *msg = body.empty() ? nullptr : static_cast<uint8_t *>(IsoAllocMsg(session_, ISO_MSG_DATA, cb));
        if (!msg) {
            std::printf("no order message could be made\n");
            return -1;
        }
        std::memcpy(msg + kHead, body.data(), body.size());
        if (const APIRET rc = IsoSend(session_, 0, cb, msg, ISO_SEND_WHOLE); rc != NO_ERROR) {
            IsoFreeMsg(session_, msg);
            std::printf("the order was not sent: %lu\n", static_cast<unsigned long>(rc));
            return -1;
        }
        void *in = nullptr;
        ULONG cbIn = 0;
        if (const APIRET rc = IsoReceive(session_, kReplyWaitMs, &in, &cbIn, nullptr); rc != NO_ERROR || !in) {
            std::printf("no reply came: %lu\n", static_cast<unsigned long>(rc));
            return -1;
        }
        const std::optional<long> v =
            cbIn >= kHead ? result(static_cast<const uint8_t *>(in) + kHead, cbIn - kHead) : std::nullopt;
        if (!v)
            std::printf("a reply of %lu bytes came\n", static_cast<unsigned long>(cbIn));
        IsoFreeMsg(session_, in);
        return v.value_or(-1);
    }

private:
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

std::vector<uint8_t> PartOrderBody(uint16_t code, const std::string &name, const std::string &key, uint32_t size,
                                   const std::string &collection, char delivery)
{
    kqz::oswire::NormalOrder v;
    v.code = code;
    v.sender = 1;
    v.libTimestamp = kStamp;
    v.patron = "RUNDEMO";
    v.workstation = "KQZNET.TEST";
    v.delivery = delivery;
    v.objectName = name;
    v.objectKey = key;
    v.length = static_cast<int32_t>(size);
    v.objTimestamp = kStamp;
    v.collection = collection;
    v.netType = 'Q';
    v.endpoint = kDaemonEndpoint;
    const LBS_ORDER o = kqz::oswire::WriteNormalOrder(v);
    std::vector<uint8_t> body(sizeof o);
    LsEncodeLbsOrder(&o, body.data());
    // Into the network form the library server sends its orders in.
    kqz::ls::net::RowRun rows;
    const kqz::ls::net::MessageResult r =
        kqz::ls::net::ConvertMessages(nullptr, kqz::ls::net::Way::kToNetwork, body.data(), body.data(), sizeof o, rows);
    if (r.stop != kqz::ls::net::MessageStop::kNone)
        body.clear();
    return body;
}

std::vector<uint8_t> CommitBody()
{
    LBS_ENDTRANS_ORDER o{};
    LsWriteOrderHeader(&o.hdr, sizeof o, 1, kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
    o.chCommit = '1';
    std::vector<uint8_t> body(sizeof o);
    LsEncodeLbsEndTransOrder(&o, body.data());
    return body;
}

int Prepare()
{
    for (const char *text : {"UPDATE BASE_STAGING SET STA_PERCENTSTART = 1, STA_PERCENTSTOP = 0",
                             "UPDATE BASE_CONTROL SET CTL_ISOTIMEOUT = 60000 WHERE CTL_ISOTIMEOUT <= 0",
                             "UPDATE BASE_CONTROL SET CTL_PROCTIMEOUT = 600000 WHERE CTL_PROCTIMEOUT = 0",
                             "UPDATE BASE_CONTROL SET CTL_PURGETIMEOUT = 60000 WHERE CTL_PURGETIMEOUT <= 0"}) {
        const int32_t rc = kqz::sql::ExecuteImmediate(text);
        if (rc != kqz::sql::kOk && rc != kqz::sql::kNotFound) {
            kqz::sql::Rollback();
            return 1;
        }
    }
    return kqz::sql::Commit() == kqz::sql::kOk ? 0 : 1;
}

// The first row's first column of a query, as text without its trailing
// blanks (empty when there is none) or as a number (-1 when none).
std::string Text(const std::string &text, std::size_t width)
{
    std::vector<kqz::sql::ColumnDescription> cols;
    std::string value(width + 1, '\0');
    if (kqz::sql::PrepareDynamic(text, cols) != kqz::sql::kOk)
        return {};
    kqz::sql::Query q(kqz::sql::kDynamic);
    if (q.SelectOne() != kqz::sql::kOk || q.GetChar(0, value.data(), width) != kqz::sql::kOk)
        value.clear();
    kqz::sql::Commit();
    value.resize(std::strlen(value.c_str()));
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

int Run(const char *server, const char *daemonProgram, long count)
{
    if (count < 2 || count > 1000)
        return 2;
    // The staging path and the first collection, read from the tables: the
    // control segment is the running server's own.
    const std::string staging = Text("SELECT STA_PATH FROM BASE_STAGING", 80);
    const std::string collection = Text("SELECT COL_NAME FROM BASE_COLLECTIONS ORDER BY COL_COLLECTIONID", 44);
    const long collectionId = kqz::demo::Scalar("SELECT MIN(COL_COLLECTIONID) FROM BASE_COLLECTIONS");
    (void)LbsStopUsingDB();
    if (staging.empty() || collection.empty() || collectionId < 0) {
        std::printf("the staging area or the collections of %s cannot be read\n", server);
        return 1;
    }
    auto staged = [&](const std::string &name) {
        char path[LBS_MAX_PATH + 1];
        FILESTATUS3 st{};
        return LbsBuildStagedObjectFileName(staging.c_str(), static_cast<uint16_t>(collectionId), name.c_str(), path) ==
                   0 &&
               DosQueryPathInfo(path, FIL_STANDARD, &st, sizeof st) == NO_ERROR;
    };

    const char *root = std::getenv("KQZROOT");
    const std::string dir = std::string(root ? root : ".") + "/LOG/objsrvdemo";
    Daemon daemon(daemonProgram, dir);
    if (!daemon.ready()) {
        std::printf("the daemon stand-in did not register\n");
        return 1;
    }
    Session session(std::string("NET.") + server);
    if (!session.open()) {
        std::printf("no processor of %s took the session\n", server);
        return 1;
    }

    std::vector<std::string> names, parts;
    for (long i = 0; i < count; ++i) {
        const auto size = static_cast<std::size_t>(std::pow(kLargest, static_cast<double>(i) / (count - 1)));
        std::string bytes(size, '\0');
        for (std::size_t b = 0; b < size; ++b)
            bytes[b] = static_cast<char>('a' + (b * 7 + static_cast<std::size_t>(i)) % 26);
        names.push_back("DEMO.PART." + std::to_string(i));
        std::ofstream(dir + "/K." + names.back(), std::ios::binary) << bytes;
        const long rc =
            session.Exchange(PartOrderBody(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), names.back(),
                                           "K." + names.back(), static_cast<uint32_t>(size), collection, '0'),
                             PartResult);
        if (rc != 0) {
            std::printf("%s not stored: %ld\n", names.back().c_str(), rc);
            return 1;
        }
        parts.push_back(std::move(bytes));
    }
    if (const long rc = session.Exchange(CommitBody(), EndResult); rc != 0) {
        std::printf("the end of transaction answered %ld\n", rc);
        return 1;
    }

    // Each part is counted by where it is just before it is asked for: the
    // destager and the purger may take it out of staging at any time.
    long fromStaging = 0, fromVolume = 0;
    auto retrieve = [&](std::size_t i) {
        ++(staged(names[i]) ? fromStaging : fromVolume);
        const long rc =
            session.Exchange(PartOrderBody(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), names[i], "R." + names[i],
                                           static_cast<uint32_t>(parts[i].size()), collection, '0'),
                             PartResult);
        if (rc != 0)
            std::printf("%s not retrieved: %ld\n", names[i].c_str(), rc);
        else if (ReadFile(dir + "/R." + names[i]) != parts[i])
            std::printf("%s came back changed\n", names[i].c_str());
        else
            return true;
        return false;
    };
    // While they are staged, then once the destager copied each part to its
    // volume and the purger freed staging.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!retrieve(i))
            return 1;
    for (int i = 0; i < kWaitTenths && std::any_of(names.begin(), names.end(), staged); ++i)
        DosSleep(100);
    if (std::any_of(names.begin(), names.end(), staged)) {
        std::printf("parts are still staged after the destager's and the purger's passes\n");
        return 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!retrieve(i))
            return 1;
    std::printf("stored %ld %ld %ld\n", count, fromStaging, fromVolume);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (!((cmd == "prepare" && argc == 3) || (cmd == "run" && argc == 5))) {
        std::fprintf(stderr, "usage: kqzobjsrvdemo prepare SERVER\n"
                             "       kqzobjsrvdemo run SERVER DAEMON COUNT\n");
        return 2;
    }
    if (APIRET rc = LbsInitializeDBManager(argv[2], "NULL", "NULL")) {
        std::printf("the database of %s cannot be started: %lu\n", argv[2], static_cast<unsigned long>(rc));
        return 1;
    }
    if (cmd == "prepare") {
        const int rc = Prepare();
        (void)LbsStopUsingDB();
        return rc;
    }
    return Run(argv[2], argv[3], std::atol(argv[4]));
}
