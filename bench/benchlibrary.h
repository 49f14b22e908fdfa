// One configuration of a benchmark that runs child order processors: a
// temporary installation root, a fresh library database on SQLite or, given a
// PostgreSQL connection, in a schema of its own, and the test kit's stand-in
// of the main program with its children. Everything is taken down again when
// the run ends, the schema dropped and the root removed.
#ifndef KQZ_BENCHLIBRARY_H
#define KQZ_BENCHLIBRARY_H

#include "benchroot.h"
#include "chkit.h"

#include "kqzlibdb.h"
#include "kqzllchmsg.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kqz::benchlibrary {

class LibraryRun {
public:
    // A library named `server` whose administrator's password is adminPw; the
    // schema's name begins with schemaPrefix. ok() tells whether it was made.
    LibraryRun(const char *server, const char *adminPw, const char *rootPrefix, const std::string &schemaPrefix,
               const std::string &pg)
        : server_(server), pg_(pg)
    {
        std::string tmpl = std::string("/tmp/") + rootPrefix + "-XXXXXX";
        const char *dir = mkdtemp(tmpl.data());
        if (!dir)
            return;
        root_ = dir;
        for (const char *sub : {"BIN", "DLL", "LOG", "DB"})
            std::filesystem::create_directories(root_ + "/" + sub);
        setenv("KQZROOT", root_.c_str(), 1);
        if (!pg.empty()) {
            schema_ = schemaPrefix + "_" + std::to_string(getpid());
            kqz::sql::SetDatabaseConnection(server, pg, schema_);
            setenv("KQZ_LIBDB_PG", pg.c_str(), 1);
            setenv("KQZ_LIBDB_SCHEMA", schema_.c_str(), 1);
        } else {
            kqz::sql::SetDatabaseConnection(server, "");
            unsetenv("KQZ_LIBDB_PG");
            unsetenv("KQZ_LIBDB_SCHEMA");
        }
        if (kqz::libdb::StartUsingNewDatabase(server) != 0)
            return;
        using_ = true;
        kqz::libdb::CreateSettings cs;
        cs.public_password = "benchpub";
        cs.admin_password = adminPw;
        kqz::libdb::CreateFailure failure;
        ok_ = kqz::libdb::CreateLibraryDatabase(cs, &failure) == 0;
    }
    ~LibraryRun()
    {
        if (main_) {
            main_->Stop();
            main_.reset();
        }
        if (using_)
            kqz::sql::StopUsing();
        if (!schema_.empty()) {
            kqz::sql::Target admin;
            admin.pg_conninfo = pg_;
            if (kqz::sql::Open(admin) == 0) {
                kqz::sql::ExecuteImmediate("DROP SCHEMA \"" + schema_ + "\" CASCADE");
                kqz::sql::Commit();
                kqz::sql::StopUsing();
            }
        }
        if (!root_.empty())
            kqz::benchroot::Remove(root_);
    }
    LibraryRun(const LibraryRun &) = delete;
    LibraryRun &operator=(const LibraryRun &) = delete;

    bool ok() const { return ok_; }

    // The main program's stand-in and n children "00000000", ...: false when
    // one of them did not start.
    bool StartServer(int children)
    {
        if (!ok_)
            return false;
        main_ = std::make_unique<chkit::MainStandIn>();
        if (main_->Start(server_) != 0)
            return false;
        for (int i = 0; i < children; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%08d", i);
            if (main_->StartChild(name, nullptr) != kqz::llch::kEvStart ||
                !main_->WaitEvent(kqz::llch::kEvReady, 1, name))
                return false;
        }
        return true;
    }

private:
    std::string server_, pg_, root_, schema_;
    bool using_ = false, ok_ = false;
    std::unique_ptr<chkit::MainStandIn> main_;
};

// Runs body on n threads, i its thread's number, for the seconds given after
// one round each that is not counted: the rounds per second that answered
// true; *failed the count of those that did not.
inline double Clocked(int n, double seconds, const std::function<bool(int)> &body, long *failed)
{
    using Clock = std::chrono::steady_clock;
    std::atomic<long> done{0}, bad{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            (void)body(i);
            while (!go)
                std::this_thread::yield();
            while (!stop)
                body(i) ? ++done : ++bad;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &t : threads)
        t.join();
    *failed = bad.load();
    return static_cast<double>(done.load()) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// A benchmark's choice on its command line: whether word is wanted, given the
// words of one kind (parts, backends). A command line that names none of them
// wants them all.
inline bool Named(int argc, char **argv, std::initializer_list<const char *> words, const char *word)
{
    bool any = false, hit = false;
    for (int i = 1; i < argc; ++i)
        for (const char *w : words)
            if (std::strcmp(argv[i], w) == 0) {
                any = true;
                hit = hit || std::strcmp(w, word) == 0;
            }
    return !any || hit;
}

} // namespace kqz::benchlibrary

#endif
