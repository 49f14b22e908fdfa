// The install variable pool: lookups, stores and deletes in one process and
// across processes and roots, the layout the other programs rely on, the
// limits, the pages committed as it grows, and a holder killed mid-store.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqzvarpool.h"

namespace {

namespace fs = std::filesystem;

// A literal's bytes, NULs included.
template <size_t N>
std::string Raw(const char (&lit)[N])
{
    return std::string(lit, N - 1);
}

std::string MakeRoot()
{
    char tmpl[] = "/tmp/kqzpool-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d ? d : "";
}

// Each test gets a root of its own, so pools of different tests never meet.
class Pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = MakeRoot();
        ASSERT_FALSE(root.empty());
        setenv("KQZROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The pool's bytes through its final NUL.
    std::string Bytes()
    {
        char *b = QjvLockPool();
        if (!b)
            return "<none>";
        std::string s(b, GetVarpoolSize(b));
        QjvUnlockPool(b);
        return s;
    }

    // Runs the pool tool under a root: its exit code and what it printed.
    std::pair<int, std::string> Tool(const std::string &inRoot, std::vector<std::string> args)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {-1, ""};
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            setenv("KQZROOT", inRoot.c_str(), 1);
            std::vector<char *> argv{const_cast<char *>(KQZ_POOLTOOL)};
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KQZ_POOLTOOL, argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }

    std::string root;
};

std::string Get(const char *name, int32_t *rc = nullptr, uint32_t cap = 1024)
{
    std::vector<char> buf(cap ? cap : 1, 'x');
    uint32_t cb = cap;
    int32_t r = getvar(name, buf.data(), &cb);
    if (rc)
        *rc = r;
    return r ? std::string(buf.data()) : std::string();
}

TEST_F(Pool, LookupsAndStoresFollowTheLayout)
{
    int32_t rc = -1;
    // Before anything is stored there is no pool: the environment answers.
    setenv("QJVTESTONLYENV", "from-env", 1);
    EXPECT_EQ(Get("qjvtestonlyenv", &rc), "from-env");
    EXPECT_EQ(rc, QJV_VAR_IN_ENV);
    EXPECT_EQ(Bytes(), "<none>");

    ASSERT_EQ(putvar("qjviowner", "12345"), 1);
    EXPECT_EQ(Get("QJVIOWNER", &rc), "12345");
    EXPECT_EQ(rc, QJV_VAR_IN_POOL);
    EXPECT_EQ(Get("QjViOwNeR", &rc), "12345");
    EXPECT_EQ(getowner(), 12345);

    // The pool wins over the environment.
    ASSERT_EQ(putvar("QJVTESTONLYENV", "from-pool"), 1);
    EXPECT_EQ(Get("QJVTESTONLYENV", &rc), "from-pool");
    EXPECT_EQ(rc, QJV_VAR_IN_POOL);
    unsetenv("QJVTESTONLYENV");

    // Newest first, one entry per name, values may be empty or hold "=".
    ASSERT_EQ(putvar("ABCD", "1"), 1);
    ASSERT_EQ(putvar("X", "ABC=2"), 1);
    ASSERT_EQ(putvar("QJVIOWNER", "7"), 1);
    ASSERT_EQ(putvar("EMPTY", ""), 1);
    EXPECT_EQ(Bytes(), Raw("EMPTY=\0QJVIOWNER=7\0X=ABC=2\0ABCD=1\0QJVTESTONLYENV=from-pool\0\0"));
    EXPECT_EQ(Get("ABC", &rc), "");
    EXPECT_EQ(rc, QJV_VAR_MISSING);
    EXPECT_EQ(Get("EMPTY", &rc), "");
    EXPECT_EQ(rc, QJV_VAR_IN_POOL);

    // Deleting every entry leaves the two-byte empty pool.
    for (const char *n : {"EMPTY", "qjviowner", "X", "ABCD", "QJVTESTONLYENV"})
        ASSERT_EQ(putvar(n, nullptr), 1) << n;
    EXPECT_EQ(Bytes(), Raw("\0\0"));
    EXPECT_EQ(getowner(), 0);
    ASSERT_EQ(putvar("NEW", "v"), 1);
    EXPECT_EQ(Bytes(), Raw("NEW=v\0\0"));
}

TEST_F(Pool, BuffersLengthsAndRefusedNames)
{
    std::string big(300, 'v');
    ASSERT_EQ(putvar("BIG", big.c_str()), 1);
    struct Case {
        uint32_t cap;
        std::string want;
        uint32_t wantLen;
    } cases[] = {
        {256, std::string(255, 'v'), 256}, // cut, terminated, length unchanged
        {301, big, 301},                   // fits exactly with its NUL
        {1000, big, 301},
        {1, "", 1},
    };
    for (const auto &c : cases) {
        std::vector<char> buf(c.cap + 8, 'x');
        uint32_t cb = c.cap;
        EXPECT_EQ(getvar("BIG", buf.data(), &cb), QJV_VAR_IN_POOL) << c.cap;
        EXPECT_EQ(std::string(buf.data()), c.want) << c.cap;
        EXPECT_EQ(cb, c.wantLen) << c.cap;
        EXPECT_EQ(buf[c.cap], 'x') << "wrote past the buffer of " << c.cap;
    }
    // Capacity 0 tells only whether it exists.
    char one = 'x';
    uint32_t cb = 0;
    EXPECT_EQ(getvar("BIG", &one, &cb), QJV_VAR_IN_POOL);
    EXPECT_EQ(one, 'x');
    cb = 0;
    EXPECT_EQ(getvar("NOPE", &one, &cb), QJV_VAR_MISSING);
    EXPECT_EQ(one, 'x');
    // Missing with a buffer: empty text and length 0.
    char buf[8] = "zzzzzzz";
    cb = sizeof buf;
    EXPECT_EQ(getvar("NOPE", buf, &cb), QJV_VAR_MISSING);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(cb, 0u);

    // Names the pool cannot hold.
    EXPECT_EQ(getvar(nullptr, buf, &cb), QJV_VAR_MISSING);
    EXPECT_EQ(putvar(nullptr, "v"), 0);
    EXPECT_EQ(putvar("", "v"), 0);
    EXPECT_EQ(putvar("A=B", "v"), 0);
    cb = sizeof buf;
    EXPECT_EQ(getvar("A=B", buf, &cb), QJV_VAR_MISSING);
    cb = sizeof buf;
    EXPECT_EQ(getvar("", buf, &cb), QJV_VAR_MISSING);
    EXPECT_EQ(Bytes(), "BIG=" + big + Raw("\0\0"));

    // getowner reads digits only.
    for (auto [text, want] :
         std::vector<std::pair<const char *, int32_t>>{{"12345", 12345}, {"", 0}, {"0", 0}, {"12a", 0}, {"-5", 0}}) {
        putvar("QJVIOWNER", text);
        EXPECT_EQ(getowner(), want) << text;
    }
}

TEST_F(Pool, LimitsAndCommittedPages)
{
    ASSERT_EQ(putvar("A", "1"), 1);
    char *b = QjvLockPool();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QjvCommittedBytes(b), 4096u);
    EXPECT_EQ(OverPageBoundary(4096, b), 0u);
    EXPECT_EQ(OverPageBoundary(4097, b), 8192u);
    EXPECT_EQ(OverPageBoundary(1, b), 0u);
    QjvUnlockPool(b);

    // An entry crossing into the third page commits exactly two more pages.
    std::string v(4096 * 2 + 100, 'p');
    ASSERT_EQ(putvar("B", v.c_str()), 1);
    b = QjvLockPool();
    uint32_t size = GetVarpoolSize(b);
    EXPECT_EQ(QjvCommittedBytes(b), (size + 4095) / 4096 * 4096);
    EXPECT_EQ(QjvCommittedBytes(b), 12288u);
    QjvUnlockPool(b);

    // Deletions leave pages committed; a smaller entry then commits nothing.
    ASSERT_EQ(putvar("B", nullptr), 1);
    ASSERT_EQ(putvar("C", std::string(5000, 'c').c_str()), 1);
    b = QjvLockPool();
    EXPECT_EQ(QjvCommittedBytes(b), 12288u);
    QjvUnlockPool(b);
    // ... and one that passes them commits only the missing ones.
    ASSERT_EQ(putvar("D", std::string(8000, 'd').c_str()), 1);
    b = QjvLockPool();
    EXPECT_EQ(QjvCommittedBytes(b), (GetVarpoolSize(b) + 4095) / 4096 * 4096);
    QjvUnlockPool(b);
    EXPECT_EQ(Get("C", nullptr, 6000).size(), 5000u);

    // The size limit: exactly 1,000,000 fits, one byte more does not, and
    // the refused store leaves the pool without the name.
    ASSERT_EQ(putvar("C", nullptr), 1);
    ASSERT_EQ(putvar("D", nullptr), 1);
    b = QjvLockPool();
    uint32_t now = GetVarpoolSize(b); // "A=1\0\0"
    QjvUnlockPool(b);
    std::string fill(QJV_POOL_MAX_BYTES - now - 3, 'f'); // entry "E=" + value + NUL
    ASSERT_EQ(putvar("E", fill.c_str()), 1);
    b = QjvLockPool();
    EXPECT_EQ(GetVarpoolSize(b), QJV_POOL_MAX_BYTES);
    QjvUnlockPool(b);
    fill += 'f';
    EXPECT_EQ(putvar("E", fill.c_str()), 0);
    EXPECT_EQ(Get("E"), "");
    EXPECT_EQ(Get("A"), "1");
}

TEST_F(Pool, SharedAcrossProcessesOfOneRootOnly)
{
    ASSERT_EQ(putvar("KQZLDBNAME", "LIBDB"), 1);
    auto [rc, out] = Tool(root, {"get", "kqzldbname"});
    EXPECT_EQ(rc, QJV_VAR_IN_POOL);
    EXPECT_EQ(out, "LIBDB");

    // A store in another process is seen here.
    EXPECT_EQ(Tool(root, {"put", "FROMCHILD", "yes"}).first, 1);
    EXPECT_EQ(Get("FROMCHILD"), "yes");

    // Another root has its own pool: there is none, and its first store
    // leaves this root's untouched (and goes with the process that made it).
    std::string other = MakeRoot();
    EXPECT_EQ(Tool(other, {"get", "KQZLDBNAME"}).first, QJV_VAR_MISSING);
    EXPECT_EQ(Tool(other, {"put", "KQZLDBNAME", "OTHER"}).first, 1);
    EXPECT_EQ(Tool(other, {"get", "KQZLDBNAME"}).first, QJV_VAR_MISSING);
    EXPECT_EQ(Get("KQZLDBNAME"), "LIBDB");
    std::error_code ec;
    fs::remove_all(other, ec);
}

TEST_F(Pool, AHolderKilledMidStoreLeavesAWholePool)
{
    ASSERT_EQ(putvar("KEEP", "1"), 1);
    ASSERT_EQ(putvar("ALSO", "2"), 1);
    // A child takes the lock, breaks the pool as a half-done move would, and dies.
    pid_t pid = fork();
    if (pid == 0) {
        char *b = QjvLockPool();
        if (!b)
            _exit(1);
        std::memcpy(b + 7, "KEEPXY1", 7); // the second entry torn: no "=", its NUL gone
        raise(SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    int32_t rc = 0;
    EXPECT_EQ(Get("ALSO", &rc), "2");
    EXPECT_EQ(rc, QJV_VAR_IN_POOL);
    EXPECT_EQ(Bytes(), Raw("ALSO=2\0\0"));
    ASSERT_EQ(putvar("AFTER", "3"), 1);
    EXPECT_EQ(Bytes(), Raw("AFTER=3\0ALSO=2\0\0"));
}

TEST_F(Pool, PrefixDisableEntryAndProductDirectories)
{
    char prefix[8];
    EXPECT_EQ(QjvQueryPrefix(prefix), 0);
    EXPECT_STREQ(prefix, "QJV");

    EXPECT_EQ(disableentry(nullptr), 0);
    EXPECT_EQ(Get("QJVIDISABLE"), "");
    EXPECT_EQ(disableentry("yEs"), 1);
    EXPECT_EQ(Get("QJVIDISABLE"), "TRUE");
    EXPECT_EQ(disableentry("no"), 0);
    EXPECT_EQ(Get("QJVIDISABLE"), "FALSE");

    std::string ini = root + "/qjvinst.ini";
    std::ofstream(ini) << "[QJVINST_KQZ_SERVER_V2]\nApplicationName=KQZ\nFilePath=/opt/kqz\nWorkPath=" +
                              std::string(200, 'w') + "\n[QJVINST_Other_A_B]\nApplicationName=other\n";
    QJVPRODUCTDIR dir{};
    EXPECT_EQ(getproductdir("KQZ", "SERVER", "V2", &dir), 0) << "no INI file named yet";
    putvar("QJVINIFILENAME", ini.c_str());
    struct Case {
        const char *app, *p2, *p3;
        int32_t want;
    } cases[] = {
        {"KQZ", "SERVER", "V2", 1}, {"kqz", "SERVER", "V2", 0}, // the application name compares exactly
        {"KQZ", "SERVER", "V3", 0}, {"Other", "A", "B", 0},     {nullptr, "A", "B", 0},
    };
    for (const auto &c : cases) {
        QJVPRODUCTDIR d{};
        EXPECT_EQ(getproductdir(c.app, c.p2, c.p3, &d), c.want) << (c.app ? c.app : "null");
        if (c.want) {
            EXPECT_STREQ(d.szFilePath, "/opt/kqz");
            EXPECT_EQ(std::string(d.szWorkPath), std::string(128, 'w'));
        }
    }
}

} // namespace
