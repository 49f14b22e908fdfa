// The partners an object server meets when it moves objects, as the tests run
// them in their own process: a second object server with its own database,
// control block and staging area, served through the real dispatch on its own
// thread; a library server that answers the connect, new-location and
// end-of-transaction orders; and object servers that only take remote
// migrations. Each records what it was sent, in order, in one shared log.
#ifndef KQZ_PEERS_H
#define KQZ_PEERS_H

#include "kqzcmn.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbload.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"

#include "kqz/dos_mem.h"
#include "kqzlbord.h"

#include "kqz/sql.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

constexpr uint32_t kHead = sizeof(ISOMSGHDR);

// What every partner of a test was sent, in order.
class Log {
public:
    void Add(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_);
        lines_.push_back(line);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_);
        return lines_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_);
        lines_.clear();
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

// The operator messages the monitor's queue holds, oldest first.
inline std::vector<std::string> OperatorTexts(HQUEUE queue)
{
    std::vector<std::string> texts;
    char *text = nullptr;
    while (queue && LbsTakeOperatorMsg(queue, &text) == NO_ERROR) {
        texts.emplace_back(text);
        DosFreeMem(text);
    }
    return texts;
}

inline uint16_t CodeOf(HISO h, const void *msg, ULONG cb)
{
    return cb >= kHead + 8 ? LbsOrderCode(h, static_cast<const uint8_t *>(msg) + kHead, cb - kHead) : 0;
}
inline std::string TextOf(const void *msg, uint32_t at, uint32_t width)
{
    std::string s(static_cast<const char *>(msg) + kHead + at, width);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// An answer of cb bytes (isolator head included) with its code and a 32-bit
// result at the offset.
inline void Answer(HISO h, uint32_t cb, uint16_t code, uint32_t resultAt, uint32_t result,
                   const std::function<void(uint8_t *)> &more = {})
{
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(h, cb));
    if (!m)
        return;
    std::memset(m + kHead, 0, cb - kHead);
    const uint32_t length = IsoPutNetLong(h, cb - kHead);
    const uint16_t wire = IsoPutNetShort(h, code);
    std::memcpy(m + kHead, &length, 4);
    std::memcpy(m + kHead + 6, &wire, 2);
    const uint32_t r = IsoPutNetLong(h, result);
    std::memcpy(m + kHead + resultAt, &r, 4);
    if (more)
        more(m + kHead);
    if (LbsIsoSend(h, m, cb, ISO_SEND_WHOLE) != 0)
        LbsIsoDeallocateMsg(h, m);
}

// A partner served on its own thread: serve(msg, cb, from) takes each order.
class Partner {
public:
    using Serve = std::function<void(void *msg, ULONG cb, HISO from)>;
    ~Partner() { Stop(); }
    // setUp and tearDown run on the partner's thread first and last, idle
    // between two receives.
    bool Start(const std::string &name, Serve serve, std::function<void()> setUp = {},
               std::function<void()> tearDown = {}, std::function<void()> idle = {})
    {
        name_ = name;
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, serve, setUp, tearDown, idle, &ready] {
            if (setUp)
                setUp();
            bool ok = LbsIsoConnect((name_ + "C").c_str(), &conn_) == 0 &&
                      LbsIsoInitServer(name_.c_str(), conn_, &server_) == 0;
            ready.set_value(ok);
            while (ok && !stop_) {
                if (idle)
                    idle();
                void *msg = nullptr;
                ULONG cb = 0;
                HISO from = nullptr;
                if (LbsIsoReceive(server_, &msg, &cb, 50, &from) != 0 || !msg)
                    continue;
                if (static_cast<const ISOMSGHDR *>(msg)->usCode < ISO_MSG_APPL) {
                    if (!LbsTakeSessionNotice(server_, msg, cb))
                        LbsIsoDeallocateMsg(server_, msg);
                    continue;
                }
                serve(msg, cb, from);
                LbsIsoDeallocateMsg(server_, msg);
            }
            if (server_)
                LbsIsoEndServer(conn_, server_);
            if (conn_)
                LbsIsoDisconnect(conn_);
            if (tearDown)
                tearDown();
        });
        return started.get();
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    ISOCONNECTION *conn() const { return conn_; }

private:
    std::string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *server_ = nullptr;
};

// The library server: connect (1034) answered 1043, new location (2221)
// answered 2212 with the result the test sets (4098: keep a cached copy
// under cacheName), end of transaction (1134) answered 1143.
struct Library {
    Partner partner;
    std::atomic<uint32_t> connectResult{0}; // the answer to the connect kind "0"
    std::atomic<uint32_t> locationResult{0};
    std::atomic<bool> keepCopy{false};
    std::string cacheName = "2026-12-18-08.00.00.000000";

    // The installation's key is the library's: the object server enciphers its
    // patron's password under it.
    bool Start(const std::string &name, Log &log)
    {
        if (CmnCreateKey() != 0)
            return false;
        return partner.Start(name, [this, &log, name](void *msg, ULONG cb, HISO from) {
            switch (CodeOf(from, msg, cb)) {
            case kqz::ls::Wire(kqz::ls::OrderCode::kConnect): {
                const char kind = static_cast<const char *>(msg)[kHead + 10];
                log.Add(name + ": connect " + std::string(1, kind));
                Answer(from, LBS_LSCONNECT_ANSWER_SIZE, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect),
                       LBS_LSREPLY_RESULT_AT, kind == '0' ? connectResult.load() : 0u);
                break;
            }
            case kqz::ls::Wire(kqz::ls::OrderCode::kUpdatePartLoc):
                log.Add(name + ": location " + TextOf(msg, 10, 44) + " at " + TextOf(msg, 54, 26));
                Answer(from, LBS_LSREPLY_ANSWER_SIZE, kqz::ls::Wire(kqz::ls::ReplyCode::kUpdatePartLoc),
                       LBS_LSREPLY_RESULT_AT, locationResult, [this, from](uint8_t *body) {
                           if (!keepCopy)
                               return;
                           const uint16_t f = IsoPutNetShort(from, LBS_LSLOCATION_GIVEN);
                           std::memcpy(body + 8, &f, 2);
                           std::memcpy(body + 10, cacheName.data(), cacheName.size());
                       });
                break;
            case kqz::ls::Wire(kqz::ls::OrderCode::kEndTrans):
                log.Add(name + ": end of transaction");
                Answer(from, LBS_LSREPLY_ANSWER_SIZE, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans),
                       LBS_LSREPLY_RESULT_AT, 0);
                break;
            default: log.Add(name + ": unexpected order"); break;
            }
        });
    }
};

// An object server that takes remote migrations and answers them 0.
struct Receiver {
    Partner partner;
    bool Start(const std::string &name, Log &log)
    {
        return partner.Start(name, [&log, name](void *msg, ULONG cb, HISO from) {
            if (CodeOf(from, msg, cb) == kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate)) {
                log.Add(name + ": migrate " + TextOf(msg, 41, 44));
                Answer(from, LBS_MIGRATE_REPLY_MSG_SIZE, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate)),
                       58, 0);
            } else {
                log.Add(name + ": unexpected order");
            }
        });
    }
};

// A second object server: its database (the test's own beside it), its
// control block loaded from configuration CFG1 of definitions, its staging
// area on drive T:, served through the real dispatch. Run(fn) runs fn on its
// thread, where its database is open.
class SecondServer {
public:
    bool Start(const std::string &name, const std::string &root, const kqz::sql::Target &first,
               const std::vector<std::string> &definitions)
    {
        target_ = first;
        target_.create = true;
        if (!target_.pg_schema.empty())
            target_.pg_schema += "_2";
        else
            target_.sqlite_path = root + "/second.db";
        std::filesystem::create_directories(root + "/DRIVES/T/STAGE");
        block_ = name.substr(0, 8);
        return partner_.Start(
            name,
            [this](void *msg, ULONG cb, HISO from) {
                (void)LbsProcessRequest(control_, nullptr, 0, 0, nullptr, partner_.conn(), from, msg, cb, nullptr);
            },
            [this, definitions] { Open(definitions); }, [this] { Close(); }, [this] { RunPending(); });
    }
    void Stop() { partner_.Stop(); }
    // Runs fn on the server's thread and waits for it.
    void Run(std::function<void()> fn)
    {
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard<std::mutex> lock(m_);
            pending_.push_back([&] {
                fn();
                done.set_value();
            });
        }
        finished.wait();
    }
    bool ok() const { return ok_; }
    LBS_CONTROL *control() const { return control_; }

private:
    void Open(const std::vector<std::string> &definitions)
    {
        ok_ = kqz::lbdb::StartUsingObjectTarget(target_) == 0;
        kqz::lbdb::CreateSettings settings;
        settings.staging_path = "T:\\STAGE\\";
        ok_ = ok_ && kqz::lbdb::CreateObjectDatabase(settings) == 0;
        for (const std::string &s : definitions)
            ok_ = ok_ && kqz::sql::ExecuteImmediate(s) == 0;
        ok_ = ok_ && kqz::sql::Commit() == 0;
        uint16_t processors = 0;
        ok_ = ok_ && LbsAllocateControl(block_.c_str(), &control_) == 0 &&
              LbsQuerySMSTables(control_, &processors, "CFG1") == 0;
    }
    void Close()
    {
        RunPending();
        if (control_)
            LbsDeallocateControl(control_);
        kqz::sql::Rollback();
        kqz::sql::StopUsing();
        if (!target_.pg_schema.empty()) {
            kqz::sql::Target admin = target_;
            admin.pg_schema.clear();
            admin.create = false;
            if (kqz::sql::Open(admin) == kqz::sql::kOk) {
                kqz::sql::ExecuteImmediate("DROP SCHEMA \"" + target_.pg_schema + "\" CASCADE");
                kqz::sql::Commit();
                kqz::sql::StopUsing();
            }
        }
    }
    void RunPending()
    {
        std::vector<std::function<void()>> run;
        {
            std::lock_guard<std::mutex> lock(m_);
            run.swap(pending_);
        }
        for (auto &fn : run)
            fn();
    }

    Partner partner_;
    kqz::sql::Target target_;
    std::string block_;
    LBS_CONTROL *control_ = nullptr;
    bool ok_ = false;
    std::mutex m_;
    std::vector<std::function<void()>> pending_;
};

} // namespace peers

#endif
