// Password encryption: the DES block against published known answers, the
// zero-byte rule, the installation key file shared by the processes of a root
// (made only on purpose) and the fingerprint that tells one key from another.

#include "kqzcmn.h"

#include "cmndes.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

Block Hex(const char *hex)
{
    Block b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

TEST(DesBlock, MatchesPublishedKnownAnswersWithZeroBytesTurnedIntoOne)
{
    struct Case {
        const char *key, *plain, *cipher, *output;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815", "3FA40E8A984D4815"}, // "Now is t"
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000", "0101010101010101"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900", "95F8A5E5DD31D901"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B", "690F5B0D9A26939B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Block key = Hex(c.key), plain = Hex(c.plain), out{};
        // The raw cipher first, so a wrong answer points at the cipher, not the mapping.
        des_ctx ctx;
        des_set_key(&ctx, key.data());
        Block raw{};
        des_encrypt(&ctx, raw.size(), raw.data(), plain.data());
        EXPECT_EQ(raw, Hex(c.cipher));
        kqz::cmn::EncipherBlock(key.data(), plain.data(), out.data());
        EXPECT_EQ(out, Hex(c.output));
    }
}

class EncryptKey : public FreshRoot {
protected:
    std::string KeyPath() const { return root + "/KQZOCMN.KEY"; }

    static void MakeKey() { ASSERT_EQ(::CmnCreateKey(), 0u); }

    static Block Encrypt(const Block &in)
    {
        Block out{};
        EXPECT_EQ(::CmnEncrypt(in.data(), out.data()), 0);
        return out;
    }

    static std::vector<uint8_t> ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(EncryptKey, NullPointersGiveMinusOne)
{
    Block b{};
    EXPECT_EQ(::CmnEncrypt(nullptr, b.data()), -1);
    EXPECT_EQ(::CmnEncrypt(b.data(), nullptr), -1);
    EXPECT_FALSE(std::filesystem::exists(KeyPath())); // nothing done
}

TEST_F(EncryptKey, UsesTheKeyOfTheRootsKeyFile)
{
    WriteFile(KeyPath(), {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
    EXPECT_EQ(Encrypt(Hex("0123456789ABCDEF")), Hex("85E813540F0AB405"));
    // The library client passes a 9-byte zero-filled password: only 8 bytes count.
    char password[9] = "SECRET";
    char out[9] = {};
    ASSERT_EQ(::CmnEncrypt(password, out), 0);
    EXPECT_EQ(out[8], '\0');
    EXPECT_EQ(std::strlen(out), 8u);
}

// A process that finds no key makes none: a new key would silently turn
// every stored password into a wrong one. Only CmnCreateKey (the creation of
// a library database, the installation) makes it.
TEST_F(EncryptKey, NoKeyIsMadeButOnPurpose)
{
    Block out{};
    out.fill(0xEE);
    EXPECT_EQ(::CmnEncrypt(Hex("0123456789ABCDEF").data(), out.data()), static_cast<int32_t>(CMN_KEY_MISSING));
    EXPECT_EQ(out, Hex("EEEEEEEEEEEEEEEE"));
    char print[CMN_KEY_PRINT_SIZE];
    EXPECT_EQ(::CmnKeyFingerprint(print, sizeof print), CMN_KEY_MISSING);
    EXPECT_EQ(::CmnCheckKeyFingerprint("$argon2id$v=19$m=65536,t=2,p=1$AAAA$AAAA"), CMN_KEY_MISSING);
    EXPECT_FALSE(std::filesystem::exists(KeyPath()));

    mode_t old = umask(0); // the file must be 0600 whatever the umask lets through
    const APIRET made = ::CmnCreateKey();
    umask(old);
    ASSERT_EQ(made, 0u);

    struct stat st {};
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::vector<uint8_t> key = ReadFile(KeyPath());
    ASSERT_EQ(key.size(), 8u);
    EXPECT_EQ(des_check_parity(key.size(), key.data()), 1);
    des_ctx ctx;
    EXPECT_EQ(des_set_key(&ctx, key.data()), 1) << "a weak key";

    Block expected{};
    Block in = Hex("0123456789ABCDEF");
    kqz::cmn::EncipherBlock(key.data(), in.data(), expected.data());
    EXPECT_EQ(Encrypt(in), expected);
    // Made once: a second creation keeps the key.
    EXPECT_EQ(::CmnCreateKey(), 0u);
    EXPECT_EQ(ReadFile(KeyPath()), key);

    // Nothing but the key file is left at the root's top.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(root))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"BIN", "DLL", "LOG", "KQZOCMN.KEY"}));
}

// The fingerprint a database records tells whether the server runs under the
// key the database was made under; it never shows the key.
TEST_F(EncryptKey, TheFingerprintTellsTheKeyItWasMadeFrom)
{
    const std::vector<uint8_t> keyA{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    const std::vector<uint8_t> keyB{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    WriteFile(KeyPath(), keyA);
    char printA[CMN_KEY_PRINT_SIZE], again[CMN_KEY_PRINT_SIZE];
    ASSERT_EQ(::CmnKeyFingerprint(printA, sizeof printA), 0u);
    ASSERT_EQ(::CmnKeyFingerprint(again, sizeof again), 0u);
    EXPECT_STRNE(printA, again) << "salted: equal keys give different texts";
    EXPECT_EQ(std::string(printA).find(std::string(keyA.begin(), keyA.end())), std::string::npos);
    EXPECT_EQ(::CmnCheckKeyFingerprint(printA), 0u);
    EXPECT_EQ(::CmnCheckKeyFingerprint(again), 0u);

    // The key file replaced under a running process counts at once.
    WriteFile(KeyPath(), keyB);
    EXPECT_EQ(::CmnCheckKeyFingerprint(printA), CMN_KEY_DIFFERS);
    WriteFile(KeyPath(), keyA);
    EXPECT_EQ(::CmnCheckKeyFingerprint(printA), 0u);
    std::filesystem::remove(KeyPath());
    EXPECT_EQ(::CmnCheckKeyFingerprint(printA), CMN_KEY_MISSING);
    WriteFile(KeyPath(), keyA);

    struct Case {
        const char *stored;
        APIRET rc;
    } cases[] = {{"", CMN_KEY_DIFFERS}, {"not a fingerprint", CMN_KEY_DIFFERS}, {nullptr, ERROR_INVALID_PARAMETER}};
    for (const Case &c : cases)
        EXPECT_EQ(::CmnCheckKeyFingerprint(c.stored), c.rc) << (c.stored ? c.stored : "null");
    std::string damaged = printA;
    damaged.back() = damaged.back() == 'A' ? 'B' : 'A';
    EXPECT_EQ(::CmnCheckKeyFingerprint(damaged.c_str()), CMN_KEY_DIFFERS);
    EXPECT_EQ(::CmnKeyFingerprint(printA, CMN_KEY_PRINT_SIZE - 1), ERROR_INVALID_PARAMETER);
}

// A FIFO in the key file's place would hang its reader; a folder is no key.
TEST_F(EncryptKey, OnlyARegularFileIsAKeyFile)
{
    ASSERT_EQ(mkfifo(KeyPath().c_str(), 0600), 0);
    Block out{};
    EXPECT_EQ(::CmnEncrypt(Hex("0123456789ABCDEF").data(), out.data()), static_cast<int32_t>(CMN_KEY_NOT_A_FILE));
    EXPECT_EQ(::CmnCreateKey(), CMN_KEY_NOT_A_FILE);
    std::filesystem::remove(KeyPath());
    std::filesystem::create_directory(KeyPath());
    EXPECT_EQ(::CmnEncrypt(Hex("0123456789ABCDEF").data(), out.data()), static_cast<int32_t>(CMN_KEY_NOT_A_FILE));
    EXPECT_EQ(::CmnCreateKey(), CMN_KEY_NOT_A_FILE);
}

TEST_F(EncryptKey, OutputNeverHoldsAZeroByte)
{
    MakeKey();
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        Block in{};
        for (uint8_t &b : in)
            b = static_cast<uint8_t>(byte(gen));
        Block out = Encrypt(in);
        for (uint8_t b : out)
            ASSERT_NE(b, 0) << "input " << i;
    }
}

TEST_F(EncryptKey, ProcessesOfOneRootShareTheKeyEvenWhenTheyMakeItAtOnce)
{
    const Block in = Hex("4B515A5041535357");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::string raceRoot = MakeFreshRoot(); // KQZROOT now names it
        ASSERT_FALSE(raceRoot.empty());
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        constexpr int kChildren = 4;
        int results[kChildren][2];
        pid_t pids[kChildren];
        for (int c = 0; c < kChildren; ++c) {
            ASSERT_EQ(pipe(results[c]), 0);
            pids[c] = ForkChild([&, c] {
                close(go[1]);
                char dummy;
                if (read(go[0], &dummy, 1) != 0) // released together when the pipe closes
                    return 1;
                Block out{};
                if (::CmnCreateKey() != 0)
                    return 4;
                if (::CmnEncrypt(in.data(), out.data()) != 0)
                    return 2;
                return write(results[c][1], out.data(), out.size()) == 8 ? 0 : 3;
            });
            close(results[c][1]);
        }
        close(go[0]);
        close(go[1]);
        std::set<Block> outputs;
        for (int c = 0; c < kChildren; ++c) {
            Block out{};
            EXPECT_EQ(read(results[c][0], out.data(), out.size()), 8);
            close(results[c][0]);
            EXPECT_EQ(WaitChild(pids[c]), 0);
            outputs.insert(out);
        }
        outputs.insert(Encrypt(in)); // and this process, later
        EXPECT_EQ(outputs.size(), 1u);
        EXPECT_EQ(ReadFile(raceRoot + "/KQZOCMN.KEY").size(), 8u);
        RemoveRoot(raceRoot);
    }
    setenv("KQZROOT", root.c_str(), 1);
}

TEST_F(EncryptKey, EachRootHasItsOwnKey)
{
    const Block in = Hex("0000000000000000");
    MakeKey();
    Block mine = Encrypt(in);
    std::string other = MakeFreshRoot();
    MakeKey();
    Block theirs = Encrypt(in);
    setenv("KQZROOT", root.c_str(), 1);
    EXPECT_EQ(Encrypt(in), mine);
    EXPECT_NE(theirs, mine);
    EXPECT_NE(ReadFile(other + "/KQZOCMN.KEY"), ReadFile(KeyPath()));
    RemoveRoot(other);
    setenv("KQZROOT", root.c_str(), 1);
}

TEST_F(EncryptKey, ADamagedKeyFileIsReportedNotReplaced)
{
    WriteFile(KeyPath(), {1, 2, 3});
    Block out{};
    out.fill(0xEE);
    EXPECT_EQ(::CmnEncrypt(Hex("0123456789ABCDEF").data(), out.data()), ERROR_INVALID_DATA);
    EXPECT_EQ(out, Hex("EEEEEEEEEEEEEEEE"));
    EXPECT_EQ(::CmnCreateKey(), CMN_KEY_DAMAGED);
    EXPECT_EQ(ReadFile(KeyPath()).size(), 3u);
}

} // namespace
