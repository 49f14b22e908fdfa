// A whole installation from the build's own image, unattended, on each
// backend: the launcher without a root, our installer laying out a fresh root
// and every shipped step made to succeed from a response file; what the root
// then holds, that nothing outside it changed, and that a second run keeps
// the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

#include "dbinstkit.h"
#include "imagekit.h"
#include "kqz/kqzroot.h"
#include "kqzinstparse.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"
#include "kqzsystem.h"
#include "sqltest.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::imagekit;

// What the user's own folders hold: each path with its size, time and mode.
using Snapshot = std::map<std::string, std::tuple<uintmax_t, int64_t, unsigned>>;

Snapshot Take(const std::string &folder)
{
    Snapshot s;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        s[it->path().string()] = {S_ISREG(st.st_mode) ? static_cast<uintmax_t>(st.st_size) : 0,
                                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                  static_cast<unsigned>(st.st_mode)};
    }
    return s;
}

std::vector<std::string> StepLines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("QJVINST: step ", 0) == 0)
            lines.push_back(l);
    return lines;
}

class WholeInstallation : public ::testing::TestWithParam<kqz::sql::Backend> {
protected:
    void SetUp() override
    {
        work = kit::FreshFolder("kqzwhole");
        ASSERT_FALSE(work.empty());
        target = work + "/root";
        home = work + "/home";
        for (const char *d : {"/.config", "/.local/share", "/.local/state", "/.cache", "/run"})
            fs::create_directories(home + d);
        fs::permissions(home + "/run", fs::perms::owner_all);
        kit::WriteAll(home + "/.config/mimeapps.list", "[Default Applications]\n");
        kit::WriteAll(work + "/PUBLIC.PWD", "pub8word\n");
        kit::WriteAll(work + "/ADMIN.PWD", "admin1\n");
        // The launcher without a root, the libraries on the embedded default.
        for (const char *s : {"KQZROOT", "KQZBOXANSWERS", "KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", "KQZ_OBJDB_PG",
                              "KQZ_OBJDB_SCHEMA", "KQZ_INIT_PUBLIC_PASSWORD", "KQZ_INIT_ADMIN_PASSWORD"})
            unsetenv(s);
        // On PostgreSQL only the response file names the server: the library
        // goes into its name's schema there (a name of the test's own, since
        // the server is shared), and the bind, the verification and the
        // servers find it through the root with no setting of theirs.
        if (!library.Choose(GetParam(), "kqzwholelib"))
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        if (!library.pgConn.empty()) {
            kqz::sql::SetDatabaseConnection(library.name, "");
            libraryName = "W" + std::to_string(getpid() % 10000000);
            library.name = libraryName.c_str();
            library.schema = kqz::libdb::SchemaFor(libraryName, "");
            kqz::sql::SetDatabaseConnection(libraryName, library.pgConn, library.schema);
            onServer = "KQZLDBPG=" + library.pgConn + "\n";
        }
    }
    void TearDown() override
    {
        library.Drop();
        kit::RemoveWork(target, work);
    }
    std::string Response(const std::string &extra)
    {
        std::string p = work + "/whole.rsp";
        kit::WriteAll(p, "KQZLDBNAME=" + libraryName +
                             "\nKQZODBNAME=OBJDB\nKQZLDBDRIVE=C\nKQZLDBCOMMENT=The first library\n"
                             "KQZLDBLABELL=50\nKQZLDBVALUEL=100\nKQZLDBNAMEL=80\nKQZLDBDIRL=120\nKQZSAMPLEDATA=NO\n"
                             "KQZOSVOLDRIVE=E\nKQZOSVOLLABEL=VOL1\nKQZOSSTAGEDRIVE=S\n"
                             "KQZPUBLICPWFILE=" +
                             work + "/PUBLIC.PWD\nKQZADMINPWFILE=" + work + "/ADMIN.PWD\n" + onServer + extra);
        return p;
    }
    // The user's own folders, as a desktop session names them.
    std::vector<std::string> UserSettings()
    {
        return {"HOME=" + home,
                "XDG_CONFIG_HOME=" + home + "/.config",
                "XDG_DATA_HOME=" + home + "/.local/share",
                "XDG_STATE_HOME=" + home + "/.local/state",
                "XDG_CACHE_HOME=" + home + "/.cache",
                "XDG_RUNTIME_DIR=" + home + "/run"};
    }
    kit::Ran Launch(const std::vector<std::string> &args, std::vector<std::string> env)
    {
        std::vector<std::string> all = UserSettings();
        all.insert(all.end(), settings.begin(), settings.end());
        all.insert(all.end(), env.begin(), env.end());
        return kit::Run(KQZ_QINSTALL, args, all, work);
    }
    kqz::dbinstkit::LibraryDatabase library;
    std::string libraryName = "LIBDB", onServer;
    std::vector<std::string> settings;
    std::string work, target, home;
};

TEST_P(WholeInstallation, UnattendedFromTheLauncher)
{
    const Snapshot before = Take(home);
    // The language is asked without a root, answered for nobody present.
    kit::Ran r = Launch({"/T=" + target, "/R:" + Response("KQZNETNEWKEY=YES\n")}, {"KQZBOXANSWERS=101=OK"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(StepLines(r.out),
              (std::vector<std::string>{
                  "QJVINST: step KQZORDIN code 0", "QJVINST: step KQZOLLDB code 0", "QJVINST: step DBVERIFY code 0",
                  "QJVINST: step KQZOINOS code 0", "QJVINST: step KQZOOBND code 0", "QJVINST: step KQZOINCC code 1",
                  "QJVINST: step NETSTEP code 0", "QJVINST: step KQZOINLS code 0", "QJVINST: step KQZODLPH code 0"}))
        << r.out;

    // The library where the response file put it, with its system classes.
    EXPECT_EQ(fs::exists(target + "/DB/" + libraryName + ".db"), library.schema.empty());
    EXPECT_EQ(fs::exists(target + "/DB/" + libraryName + ".pg"), !library.schema.empty());
    EXPECT_TRUE(fs::exists(target + "/DB/OBJDB.osdb"));
    setenv("KQZROOT", target.c_str(), 1);
    EXPECT_EQ(library.Count("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND 8"), 8);
    // A server of the root finds its library as it starts, with no setting,
    // and the whole system's start names that server.
    kqz::sql::SetDatabaseConnection(libraryName, "");
    (void)kqz::libdb::UseLibraryPlace(libraryName);
    ASSERT_EQ(kqz::sql::StartUsing(libraryName), kqz::sql::kOk) << kqz::sql::LastSqlca().message;
    EXPECT_TRUE(kqz::libdb::HoldsCatalogue());
    (void)kqz::sql::StopUsing();
    unsetenv("KQZROOT");
    std::string why;
    const std::vector<kqz::sysctl::Server> servers = kqz::sysctl::Discover(target, &why);
    EXPECT_TRUE(std::any_of(servers.begin(), servers.end(), [&](const kqz::sysctl::Server &v) {
        return v.kind == kqz::sysctl::Kind::kLibraryServer && v.name == libraryName;
    })) << why;

    kqz::inst::IniFile rec = kqz::inst::ParseIni(kit::ReadAll(target + "/kqzoinst.ini"));
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Run_lang"), "ENU");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Install_lang"), "ENU");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Feature_Name"), "BASE LIBRARY OBJECT");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "VRM"), "020400");

    // The desktop entries are valid ones.
    size_t entries = 0;
    for (const auto &e : fs::recursive_directory_iterator(target + "/DESKTOP")) {
        std::string ext = e.path().extension().string();
        if (ext != ".desktop" && ext != ".directory")
            continue;
        ++entries;
        kit::Ran v = kit::Run("/usr/bin/desktop-file-validate", {e.path().string()}, {}, work);
        EXPECT_EQ(v.code, 0) << e.path() << ": " << v.out << v.err;
        EXPECT_EQ(v.out.find("error:"), std::string::npos) << e.path() << ": " << v.out;
    }
    EXPECT_GT(entries, 2u);

    // The root and all it holds are the owner's alone; so are the keys.
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const auto &e : fs::recursive_directory_iterator(target)) {
        // A link's own mode says nothing: what it names is what counts, and
        // it names a file beside it.
        if (e.is_symlink()) {
            EXPECT_EQ(fs::read_symlink(e.path()).parent_path(), fs::path()) << e.path();
        }
        ASSERT_EQ((e.is_symlink() ? stat : lstat)(e.path().c_str(), &st), 0) << e.path();
        EXPECT_EQ(st.st_mode & 0022, 0u) << e.path();
    }
    struct Key {
        const char *name;
        off_t size;
    } keys[] = {{"KQZOCMN.KEY", 8}, {"KQZNET.KEY", 32}, {"KQZCNF.KEY", 32}};
    for (const auto &k : keys) {
        ASSERT_EQ(lstat((target + "/" + k.name).c_str(), &st), 0) << k.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << k.name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << k.name;
        EXPECT_EQ(st.st_size, k.size) << k.name;
    }
    // The drives the response file named stand in the root.
    for (const char *d : {"DRIVES/C", "DRIVES/E", "DRIVES/S/STAGE"})
        EXPECT_TRUE(fs::is_directory(target + "/" + d)) << d;
    EXPECT_EQ(Take(home), before) << "nothing outside the root changed";

    // A second run whose response file names other keys keeps the root's.
    std::string held[3];
    for (size_t i = 0; i < 3; ++i)
        held[i] = kit::ReadAll(target + "/" + keys[i].name);
    kit::WriteAll(work + "/other.key", "otherkey");
    kit::WriteAll(work + "/other32.key", std::string(32, 'o'));
    std::string named = "KQZKEYFILE=" + work + "/other.key\nKQZNETKEYFILE=" + work +
                        "/other32.key\nKQZCNFKEYFILE=" + work + "/other32.key\n";
    r = Launch({"/T=" + target, "/R:" + Response(named)}, {"KQZBOXANSWERS=101=OK"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(StepLines(r.out).size(), 9u) << r.out;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(kit::ReadAll(target + "/" + keys[i].name), held[i]) << keys[i].name;
    EXPECT_EQ(Take(home), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeInstallation, KQZ_DB_BACKENDS, BackendName);

} // namespace
