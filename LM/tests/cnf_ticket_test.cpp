// The configuration ticket: its record, its seal and its check, the
// configuration key file, and the server's answers to a presented ticket.
#include "lm_proc.h"

#include "kqzcnftk.h"
#include "kqzli.h"
#include "kqzlm.h"
#include "lmproto.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr uint64_t kNow = 1700000000; // the clock the checks are given
constexpr const char *kWs = "KQZNET.HOSTA";

using Key = std::array<uint8_t, CNF_KEY_SIZE>;

// Byte i is seed + 7 * i, so seed 3 gives 3, 10, 17 and so on. Two seeds one apart, such as 7 and
// 8 below, differ in each byte of the key.
Key KeyOf(uint8_t seed)
{
    Key k{};
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(seed + i * 7);
    return k;
}

// The version, size, nonce and seal stay zero, since CnfSealTicket fills them in. The lifetime is
// 900 seconds, from 10 before kNow to 890 after it, and the time tests count from these edges.
// strcpy checks no bounds, so ws must fit szWorkstation with its NUL.
CNFTICKETFIELDS Fields(const char *ws = kWs)
{
    CNFTICKETFIELDS f{};
    std::strcpy(f.szLibrary, "LIBSYS");
    std::strcpy(f.szUserId, "CLERK1");
    std::strcpy(f.szWorkstation, ws);
    f.flRights = CNF_RIGHT_CLASSES | CNF_RIGHT_UTILITIES;
    f.ullIssued = kNow - 10;
    f.ullExpires = kNow + 890;
    return f;
}

// Takes the fields by value because CnfSealTicket writes into the structure it is given, and the
// caller's copy should stay as it was. The check is an EXPECT since gtest's ASSERT macros only
// work in functions that return void.
CNFTICKET Sealed(CNFTICKETFIELDS f, const Key &key)
{
    CNFTICKET t{};
    EXPECT_EQ(CnfSealTicket(&f, key.data(), &t), 0u);
    return t;
}

// A record sealed by hand: the seal is BLAKE2b keyed with the key over the
// first 96 bytes, whatever the fields say.
CNFTICKET SealedByHand(const CNFTICKETFIELDS &f, const Key &key)
{
    // The record is encoded first, because the hash covers the encoded bytes; the hash then
    // replaces whatever seal the fields carried. This way round a test can seal a version of its
    // own choosing, where CnfSealTicket would put in the version and size itself.
    CNFTICKET t{};
    CnfEncodeTicket(&f, &t);
    EXPECT_EQ(crypto_generichash(t.abTicket + CNF_TK_OFF_SEAL, CNF_TK_SEAL_SIZE, t.abTicket, CNF_TICKET_SEALED,
                                 key.data(), key.size()),
              0);
    return t;
}

// For tests that look at the return code alone: the decoded fields are dropped.
APIRET Check(const void *p, ULONG cb, const Key &key, const char *ws = kWs, uint64_t now = kNow)
{
    CNFTICKETFIELDS out{};
    return CnfCheckTicket(p, cb, key.data(), ws, now, &out);
}

TEST(CnfTicket, EncodesEveryFieldAtItsOffsetAndDecodesItBack)
{
    CNFTICKETFIELDS f = Fields();
    f.ulVersion = 1;
    f.ulSize = 128;
    for (size_t i = 0; i < sizeof f.abNonce; ++i)
        f.abNonce[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < sizeof f.abSeal; ++i)
        f.abSeal[i] = static_cast<uint8_t>(0x10 + i);
    CNFTICKET t{};
    // The record starts out as 0xEE so that a byte the encoder leaves unwritten, such as the tail
    // after a short name, differs from the zero expected there.
    std::memset(t.abTicket, 0xEE, sizeof t.abTicket);
    CnfEncodeTicket(&f, &t);

    // The record, byte for byte.
    std::vector<uint8_t> golden(128, 0);
    // Copies bytes over a zeroed record. The offsets leave no gaps: the library has 9 bytes from
    // 8, the user 9 from 17 and the workstation 18 from 26, so each zero that remains is the tail
    // of a text or the high part of a number.
    auto put = [&](size_t at, const std::vector<uint8_t> &bytes) {
        std::copy(bytes.begin(), bytes.end(), &golden[at]);
    };
    put(0, {1, 0, 0, 0});
    put(4, {128, 0, 0, 0});
    put(8, {'L', 'I', 'B', 'S', 'Y', 'S'});
    put(17, {'C', 'L', 'E', 'R', 'K', '1'});
    put(26, {'K', 'Q', 'Z', 'N', 'E', 'T', '.', 'H', 'O', 'S', 'T', 'A'});
    put(44, {0x06, 0, 0, 0});
    // The low byte comes first: 1699999990 is 0x6553F0F6 and is stored as F6 F0 53 65, then four
    // zero bytes for the upper half.
    put(48, {0xF6, 0xF0, 0x53, 0x65, 0, 0, 0, 0}); // 1699999990
    put(56, {0x7A, 0xF4, 0x53, 0x65, 0, 0, 0, 0}); // 1700000890
    for (size_t i = 0; i < 32; ++i) {
        golden[64 + i] = static_cast<uint8_t>(0xA0 + i);
        golden[96 + i] = static_cast<uint8_t>(0x10 + i);
    }
    EXPECT_EQ(std::vector<uint8_t>(t.abTicket, t.abTicket + 128), golden);

    CNFTICKETFIELDS back{};
    ASSERT_EQ(CnfDecodeTicket(t.abTicket, sizeof t.abTicket, &back), 0u);
    // Compares whole structures, so the bytes behind each text's NUL count as well: decoding has
    // to leave them zero.
    EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);

    // Texts are cut to their fields; a text without its end in the field is no ticket.
    std::strcpy(f.szUserId, "ABCDEFGH");
    CnfEncodeTicket(&f, &t);
    ASSERT_EQ(CnfDecodeTicket(t.abTicket, sizeof t.abTicket, &back), 0u);
    EXPECT_STREQ(back.szUserId, "ABCDEFGH");
    // The user field runs from byte 17 to byte 25. Eight characters fill it up to its last byte,
    // which holds the NUL, and overwriting that byte leaves the text without an end.
    t.abTicket[CNF_TK_OFF_USER + 8] = 'X';
    EXPECT_EQ(CnfDecodeTicket(t.abTicket, sizeof t.abTicket, &back), LM_RC_BAD_TICKET);
    // back still held ABCDEFGH from the decode before, so the empty text shows that a refusal
    // clears the fields.
    EXPECT_STREQ(back.szUserId, "");
    EXPECT_EQ(CnfDecodeTicket(t.abTicket, 127, &back), LM_RC_BAD_TICKET);
    EXPECT_EQ(CnfDecodeTicket(nullptr, 128, &back), LM_RC_BAD_TICKET);
}

TEST(CnfTicket, ASealedTicketPassesItsCheckWithItsFields)
{
    const Key key = KeyOf(3);
    CNFTICKETFIELDS f = Fields();
    CNFTICKET t{};
    // Called directly and not through Sealed, because the test needs what is written back into f.
    // The nonce has to come back too: sealing the same f by hand below must give the same 128
    // bytes.
    ASSERT_EQ(CnfSealTicket(&f, key.data(), &t), 0u);
    EXPECT_EQ(f.ulVersion, CNF_TICKET_VERSION);
    EXPECT_EQ(f.ulSize, CNF_TICKET_SIZE);
    // The seal is the keyed hash of the sealed bytes, as anyone with the key can tell.
    const CNFTICKET byHand = SealedByHand(f, key);
    EXPECT_EQ(std::memcmp(byHand.abTicket, t.abTicket, sizeof t.abTicket), 0);

    CNFTICKETFIELDS out{};
    ASSERT_EQ(CnfCheckTicket(t.abTicket, sizeof t.abTicket, key.data(), kWs, kNow, &out), 0u);
    EXPECT_STREQ(out.szLibrary, "LIBSYS");
    EXPECT_STREQ(out.szUserId, "CLERK1");
    EXPECT_EQ(out.flRights, CNF_RIGHT_CLASSES | CNF_RIGHT_UTILITIES);
    EXPECT_EQ(out.ullExpires, kNow + 890);

    // Two tickets of the same fields differ by their nonces.
    CNFTICKETFIELDS g = Fields();
    const CNFTICKET again = Sealed(g, key);
    EXPECT_NE(std::memcmp(again.abTicket + CNF_TK_OFF_NONCE, t.abTicket + CNF_TK_OFF_NONCE, CNF_TK_NONCE_SIZE), 0);
}

TEST(CnfTicket, EveryChangedByteIsRefused)
{
    const Key key = KeyOf(5);
    const CNFTICKET good = Sealed(Fields(), key);
    // The unchanged ticket must pass first; otherwise the refusals below would prove nothing about
    // the changed bytes.
    ASSERT_EQ(Check(good.abTicket, 128, key), 0u);
    // Flips the lowest and then the highest bit of each byte, one at a time on a fresh copy: 256
    // records in all. Bytes 96 to 127 are the seal itself, so damage there is covered as well as
    // damage to the sealed fields.
    for (size_t i = 0; i < CNF_TICKET_SIZE; ++i) {
        for (uint8_t flip : {0x01, 0x80}) {
            CNFTICKET t = good;
            t.abTicket[i] ^= flip;
            EXPECT_EQ(Check(t.abTicket, 128, key), LM_RC_BAD_TICKET) << "byte " << i << " ^ " << int(flip);
        }
    }
}

TEST(CnfTicket, ChecksTimesWorkstationKeySizeAndVersion)
{
    const Key key = KeyOf(7), other = KeyOf(8);
    // Both early tickets keep the 900 second lifetime, so only the issue time can decide. An issue
    // time up to 300 seconds after the checker's clock is accepted, and one of 301 is not.
    CNFTICKETFIELDS ahead = Fields(), justAhead = Fields(), version2 = Fields();
    ahead.ullIssued = kNow + 301;
    ahead.ullExpires = kNow + 1201;
    justAhead.ullIssued = kNow + 300;
    justAhead.ullExpires = kNow + 1200;
    version2.ulVersion = 2;
    version2.ulSize = 128;
    const CNFTICKET good = Sealed(Fields(), key);
    // The 129 byte case needs a readable extra byte behind the ticket. The table's CNFTICKET has
    // no room for it, so this copy is checked on its own after the loop.
    std::vector<uint8_t> longer(good.abTicket, good.abTicket + 128);
    longer.push_back(0);
    // A ticket is good while now is below its expiry: kNow + 889 passes and kNow + 890 does not.
    // The workstation must match to its end, so HOSTAB is refused although it begins with the
    // ticket's HOSTA.
    struct Case {
        const char *what;
        CNFTICKET ticket;
        ULONG cb;
        const Key *key;
        const char *ws;
        uint64_t now;
        APIRET rc;
    } cases[] = {
        {"in order", good, 128, &key, kWs, kNow, 0},
        {"its last second", good, 128, &key, kWs, kNow + 889, 0},
        {"expired", good, 128, &key, kWs, kNow + 890, LM_RC_BAD_TICKET},
        {"long expired", good, 128, &key, kWs, kNow + 100000, LM_RC_BAD_TICKET},
        {"issued 300 s ahead", Sealed(justAhead, key), 128, &key, kWs, kNow, 0},
        {"issued 301 s ahead", Sealed(ahead, key), 128, &key, kWs, kNow, LM_RC_BAD_TICKET},
        {"of another workstation", good, 128, &key, "KQZNET.HOSTB", kNow, LM_RC_BAD_TICKET},
        {"of a workstation named longer", good, 128, &key, "KQZNET.HOSTAB", kNow, LM_RC_BAD_TICKET},
        {"sealed under another key", good, 128, &other, kWs, kNow, LM_RC_BAD_TICKET},
        {"127 bytes", good, 127, &key, kWs, kNow, LM_RC_BAD_TICKET},
        {"version 2", SealedByHand(version2, key), 128, &key, kWs, kNow, LM_RC_BAD_TICKET},
    };
    for (const Case &c : cases) {
        CNFTICKETFIELDS out{};
        // Filled with 0x55 so that an empty user name afterwards can only come from the check
        // clearing it.
        std::memset(&out, 0x55, sizeof out);
        EXPECT_EQ(CnfCheckTicket(c.ticket.abTicket, c.cb, c.key->data(), c.ws, c.now, &out), c.rc) << c.what;
        if (c.rc != 0) {
            EXPECT_STREQ(out.szUserId, "") << c.what << ": a refused ticket tells nothing";
        }
    }
    EXPECT_EQ(Check(longer.data(), 129, key), LM_RC_BAD_TICKET) << "129 bytes";
}

// ---- The configuration key file ---------------------------------------------------

class CnfKeyFile : public LmServerTest {};

TEST_F(CnfKeyFile, MakeKeyMakesAnOwnerOnlyKeyAndNeverReplacesOne)
{
    const std::string path = root + "/" + CNF_KEY_FILE;
    ASSERT_EQ(RunProgram(LM_SERVER, {"-makekey"}, root + "/LOG/makekey.out"), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string made = ReadHost(path);
    kqz::cnf::Key key{};
    EXPECT_EQ(kqz::cnf::ReadKey(key), kqz::KeyFileRc::kOk);
    EXPECT_EQ(std::string(key.begin(), key.end()), made);

    // The second run must fail by its exit status and also leave the bytes alone, for tickets
    // sealed under the first key depend on them.
    EXPECT_NE(RunProgram(LM_SERVER, {"-makekey"}, root + "/LOG/makekey.out"), 0);
    EXPECT_EQ(ReadHost(path), made) << "an existing key stays";
}

TEST_F(CnfKeyFile, AShortKeyOrOneOthersMayReadIsNoKey)
{
    const std::string path = root + "/" + CNF_KEY_FILE;
    kqz::cnf::Key key{};
    EXPECT_EQ(kqz::cnf::ReadKey(key), kqz::KeyFileRc::kMissing);
    // Each step has one thing wrong: first no file, then 31 bytes with a good mode, then 32 bytes
    // with a mode others may read. The mode is set with chmod after each write, so the result
    // doesn't hang on the umask.
    WriteHost(path, std::string(31, 'k'));
    chmod(path.c_str(), 0600);
    EXPECT_EQ(kqz::cnf::ReadKey(key), kqz::KeyFileRc::kWrongSize);
    WriteHost(path, std::string(32, 'k'));
    chmod(path.c_str(), 0644);
    EXPECT_EQ(kqz::cnf::ReadKey(key), kqz::KeyFileRc::kOpenToOthers);

    // A server with such a key says so and answers every presentation 9142.
    ASSERT_TRUE(StartServer());
    EXPECT_NE(ReadHost(ServerLog("KQZOCSVR")).find("the configuration key"), std::string::npos);
    LSTSESSION *s = nullptr;
    ASSERT_EQ(CnfLogon(nullptr, "OWNER", 0, &s), 0u);
    CNFTICKET t{};
    // The all-zero ticket would be bad in any case. The code for a missing key shows that the
    // server reports this before it judges the ticket, while a null ticket still gets its own
    // code.
    EXPECT_EQ(CnfPresentTicket(s, &t), LM_RC_NO_KEY);
    EXPECT_EQ(CnfPresentTicket(s, nullptr), LM_RC_NULL_ARG);
    EXPECT_EQ(CnfLogoff(s), 0u);
}

// A local session presents tickets as any other: the server checks them
// against the workstation the isolator gave the session.
TEST_F(CnfKeyFile, TheServerChecksAPresentedTicketUnderItsKey)
{
    ASSERT_EQ(RunProgram(LM_SERVER, {"-makekey"}, root + "/LOG/makekey.out"), 0);
    kqz::cnf::Key key{};
    ASSERT_EQ(kqz::cnf::ReadKey(key), kqz::KeyFileRc::kOk);
    ASSERT_TRUE(StartServer());
    LSTSESSION *s = nullptr;
    ASSERT_EQ(CnfLogon(nullptr, "OWNER", 0, &s), 0u);
    // This connection serves only to learn the workstation name that the isolator gives out here.
    // The ticket must carry that name to pass for session s.
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("CNFWS", &conn), 0u);
    char ws[ISO_WSID_LEN] = {};
    ASSERT_EQ(IsoGetWorkStationID(conn, ws), 0u);
    IsoDisconnect(conn);

    CNFTICKETFIELDS f = Fields(ws);
    // The test can't hand the server a clock as it does CnfCheckTicket, so the ticket is issued at
    // the present time and runs for 600 seconds.
    f.ullIssued = static_cast<uint64_t>(time(nullptr));
    f.ullExpires = f.ullIssued + 600;
    const CNFTICKET good = Sealed(f, Key(key));
    CNFTICKET other = Sealed(Fields("KQZNET.ELSEWHERE"), Key(key));
    EXPECT_EQ(CnfPresentTicket(s, &good), 0u);
    EXPECT_EQ(CnfPresentTicket(s, &other), LM_RC_BAD_TICKET);
    CNFTICKET forged = good;
    // Adds a right that Fields does not grant and leaves the seal as it was, so the seal no longer
    // fits the record.
    forged.abTicket[CNF_TK_OFF_RIGHTS] ^= CNF_RIGHT_USERS;
    EXPECT_EQ(CnfPresentTicket(s, &forged), LM_RC_BAD_TICKET);
    EXPECT_EQ(CnfPresentTicket(s, &good), 0u) << "a session may present again";
    // The owner's session keeps every right whatever it presented.
    EXPECT_EQ(CnfWriteData(s, "SOMEBODY", "MAIN_REC", "X", "v", 1, 0, nullptr), 0u);
    EXPECT_EQ(CnfLogoff(s), 0u);
    EXPECT_EQ(ReadHost(ServerLog("KQZOCSVR")).find("the configuration key"), std::string::npos)
        << "a good key draws no complaint";
}

} // namespace
