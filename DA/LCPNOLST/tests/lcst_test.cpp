// The workstation element store: its header and slots, the lock, the
// daemon's hold on received parts, handing parts between processes, and the
// reclaiming of slots whose owner has ended. Other processes are lcst_child.
#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqzlcst.h"
#include "kqztrace.h"
#include "lcstchild.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <fstream>
#include <sstream>
#include <latch>
#include <string>
#include <vector>

using namespace kqz::lcst;
using kqz::lcsttest::Child;
namespace st = kqz::lcst; // the store's calls share the list manager's names

namespace {

uint32_t Word(const void *base, uint32_t at)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const unsigned char *>(base) + at, 4);
    return v;
}

class ElementStore : public FreshRoot {
protected:
    void TearDown() override
    {
        if (store_)
            st::LstDisconnectListMgr(store_);
        FreshRoot::TearDown();
    }
    LSTSESSION *Connect(const char *name = "LCTEST")
    {
        EXPECT_EQ(st::LstConnectListMgr("KQZCACHE", name, nullptr, 7, &store_), NO_ERROR);
        return store_;
    }
    LSTELEMHANDLE *Create(ULONG length, ULONG type, const char *key = nullptr)
    {
        LSTELEMHANDLE *e = nullptr;
        EXPECT_EQ(st::LstCreateElement(store_, length, 3, type, &e), NO_ERROR);
        if (e && key) {
            EXPECT_EQ(st::LstSetElementKey(e, key), NO_ERROR);
        }
        return e;
    }
    APIRET Find(const char *key, LSTELEMHANDLE **e)
    {
        return st::LstRetrieveElement(st::LstQueryCatalogHandle(store_), 0, key, 1, 0, 0, e);
    }
    LSTSESSION *store_ = nullptr;
};

TEST_F(ElementStore, TheFirstOpenerMakesTheStoreAndLaterOpensKeepIt)
{
    Connect("LCTEST");
    ASSERT_NE(store_, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(store_) + kOffCreatorName, 6), "LCTEST");
    struct {
        uint32_t at, value;
    } words[] = {{kOffListRef, kOffListRecord},  {kOffOne, 1},       {kOffValue, 7},      {kOffFirstSlotRef, 220},
                 {kOffSlotCount, kDefaultSlots}, {kOffDaemonPid, 0}, {kOffListBackRef, 0}};
    for (auto w : words)
        EXPECT_EQ(Word(store_, w.at), w.value) << "header word at " << w.at;
    EXPECT_EQ(reinterpret_cast<const char *>(store_)[kOffCharZero], '0');
    EXPECT_NE(Word(store_, kOffMutex), 0u);
    EXPECT_EQ(reinterpret_cast<char *>(st::LstQueryCatalogHandle(store_)), reinterpret_cast<char *>(store_) + 174);

    LSTELEMHANDLE *e = Create(16, kTypePart, "KEPT");
    ASSERT_NE(e, nullptr);
    std::strcpy(static_cast<char *>(LstQueryElementStorage(e)), "mine");

    Child other({"OTHER"});
    ASSERT_EQ(other.Line(), "0");
    EXPECT_EQ(other.Ask("find KEPT"), "0 -") << "found, but its storage is ours";
    EXPECT_EQ(Word(store_, kOffDaemonPid), 0u) << "only the daemon's open sets its process id";
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(store_) + kOffCreatorName, 6), "LCTEST");

    Child daemon({kDaemonName});
    ASSERT_EQ(daemon.Line(), "0");
    EXPECT_EQ(Word(store_, kOffDaemonPid), static_cast<uint32_t>(daemon.Pid()));
    LSTELEMHANDLE *kept = nullptr;
    EXPECT_EQ(Find("KEPT", &kept), NO_ERROR);
    EXPECT_EQ(kept, e);
}

// The maker's setting sizes the store (a value out of range, or none, gives
// the default); slots are taken lowest first, and a full store refuses the
// next one alone: a slot freed is taken again.
TEST_F(ElementStore, SlotsAreTakenLowestFirstAndOneMoreThanTheStoreHoldsIsRefused)
{
    const struct {
        const char *setting;
        uint32_t slots;
    } cases[] = {{nullptr, kDefaultSlots}, {"50", 50},           {"3", 3}, {"1", 1}, {"0", kDefaultSlots},
                 {"4097", kDefaultSlots},  {"7x", kDefaultSlots}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(none)");
        if (c.setting)
            setenv(kSlotsSetting, c.setting, 1);
        else
            unsetenv(kSlotsSetting);
        Connect();
        unsetenv(kSlotsSetting);
        ASSERT_NE(store_, nullptr);
        EXPECT_EQ(Word(store_, kOffSlotCount), c.slots);
        std::vector<LSTELEMHANDLE *> taken;
        for (uint32_t i = 0; i < c.slots; ++i)
            taken.push_back(Create(i % 2 ? 100 : 0, i % 3 ? kTypePart : kTypeSuppliedLater));
        for (uint32_t i = 0; i < c.slots; ++i)
            EXPECT_EQ(ElementOffset(taken[i]), 220u + 125u * i);
        LSTELEMHANDLE *none = reinterpret_cast<LSTELEMHANDLE *>(&taken);
        EXPECT_EQ(st::LstCreateElement(store_, 10, 0, kTypePart, &none), kRcNoMemory);
        EXPECT_EQ(none, nullptr);
        StoreUsage usage;
        ASSERT_EQ(QueryStoreUsage(store_, &usage), NO_ERROR);
        EXPECT_EQ(usage.slots, c.slots);
        EXPECT_EQ(usage.taken, c.slots);
        EXPECT_EQ(usage.peak, c.slots);

        const uint32_t middle = c.slots / 2;
        ASSERT_EQ(st::LstFreeElement(taken[middle], 1), NO_ERROR);
        LSTELEMHANDLE *again = Create(10, kTypePart);
        EXPECT_EQ(again, taken[middle]);
        EXPECT_EQ(ElementAt(store_, ElementOffset(again)), again);
        EXPECT_EQ(ElementAt(store_, 221), nullptr);
        EXPECT_EQ(ElementAt(store_, 220 + 125 * c.slots), nullptr);
        // The store goes with its last process: the next case makes it anew.
        ASSERT_EQ(st::LstDisconnectListMgr(store_), NO_ERROR);
        store_ = nullptr;
    }
}

// The list manager's accessors read and write store slots as their own handles.
TEST_F(ElementStore, TheListManagersAccessorsWorkOnSlots)
{
    Connect();
    LSTELEMHANDLE *e = Create(300, kTypePart, "PART.KEY");
    ASSERT_NE(e, nullptr);
    char key[76];
    EXPECT_EQ(LstQueryElementKey(e, key), NO_ERROR);
    EXPECT_STREQ(key, "PART.KEY");
    EXPECT_EQ(LstQueryElementLength(e), 300u);
    EXPECT_EQ(LstQueryElementStoreType(e), kTypePart);
    EXPECT_EQ(LstQueryElementRetention(e), 3u);
    EXPECT_TRUE(LstLCValidateElementHandle(e));
    EXPECT_EQ(LstQueryElementDescription(e), nullptr);
    EXPECT_EQ(LstQueryElementDescLength(e), 0u);
    EXPECT_EQ(e->ulList, kOffListRecord) << "an offset, not an address";
    auto *data = static_cast<unsigned char *>(LstQueryElementStorage(e));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0] | data[299], 0) << "new storage is zeroed";
    ULONG id = 0;
    EXPECT_EQ(DosQueryMemId(data, &id), NO_ERROR);
    EXPECT_EQ(e->ulStorage, id) << "the storage word is the block's id";

    // Storage set later must be id memory: another process could not reach anything else.
    LSTELEMHANDLE *later = Create(0, kTypeSuppliedLater);
    char local[8] = {};
    EXPECT_EQ(LstSetElementStorage(later, local), kRcNoMemory);
    EXPECT_EQ(LstQueryElementStorage(later), nullptr);
    void *block = nullptr;
    ASSERT_EQ(DosAllocIdMem(&block, 64, &id), NO_ERROR);
    EXPECT_EQ(LstSetElementStorage(later, block), NO_ERROR);
    EXPECT_EQ(LstQueryElementStorage(later), block);
    EXPECT_EQ(LstSetElementStorage(later, nullptr), NO_ERROR);
    EXPECT_EQ(LstQueryElementStorage(later), nullptr);
    DosFreeMem(block);
}

TEST_F(ElementStore, RefusesMissingArguments)
{
    Connect();
    LSTELEMHANDLE *e = Create(0, kTypeSuppliedLater);
    LSTELEMHANDLE *out = nullptr;
    LSTELEMHANDLE notASlot{};
    LSTLIST *list = st::LstQueryCatalogHandle(store_);
    struct Case {
        const char *what;
        APIRET rc;
        APIRET expected;
    } cases[] = {
        {"create without store", st::LstCreateElement(nullptr, 1, 0, kTypePart, &out), kRcNoStore},
        {"create without out", st::LstCreateElement(store_, 1, 0, kTypePart, nullptr), kRcNoElement},
        {"retrieve without out", st::LstRetrieveElement(list, 0, "K", 1, 0, 0, nullptr), kRcNoElement},
        {"retrieve without key", st::LstRetrieveElement(list, 0, nullptr, 1, 0, 0, &out), kRcNoKey},
        {"retrieve from no list", st::LstRetrieveElement(reinterpret_cast<LSTLIST *>(store_), 0, "K", 1, 0, 0, &out),
         kRcNoStore},
        {"free of nothing", st::LstFreeElement(nullptr, 1), kRcNoElement},
        {"free of a handle outside the store", st::LstFreeElement(&notASlot, 1), kRcNoElement},
        {"update of nothing", st::LstUpdateElement(nullptr), kRcNoElement},
        {"give of nothing", st::LstGiveElement(nullptr, 1), kRcNoElement},
        {"key of nothing", st::LstSetElementKey(nullptr, "K"), kRcNoElement},
        {"no key", st::LstSetElementKey(e, nullptr), kRcNoKey},
        {"disconnect of nothing", st::LstDisconnectListMgr(nullptr), NO_ERROR},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.rc, c.expected) << c.what;
    EXPECT_EQ(st::LstQueryCatalogHandle(nullptr), nullptr);
    EXPECT_EQ(ElementOffset(&notASlot), 0u);

    EXPECT_EQ(Find("NO SUCH KEY", &out), kRcNotFound);
    EXPECT_EQ(out, nullptr);

    // A key longer than 75 characters is cut to 75.
    std::string longKey(90, 'K');
    ASSERT_EQ(st::LstSetElementKey(e, longKey.c_str()), NO_ERROR);
    EXPECT_EQ(Find(longKey.substr(0, 75).c_str(), &out), NO_ERROR);
    EXPECT_EQ(out, e);
}

// The store runs inside its callers' processes: a key that no slot has is a
// record of the process's trace, never a line on its standard output.
TEST_F(ElementStore, AKeyNotFoundIsTracedAndNeverPrinted)
{
    setenv("KQZTRACELEV", "4", 1);
    ASSERT_EQ(CmnInitLog(CMN_TRACE_KIND_CLIENT, "LCTEST"), NO_ERROR);
    unsetenv("KQZTRACELEV");
    Connect();
    LSTELEMHANDLE *out = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Find("NO SUCH KEY", &out), kRcNotFound);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    CmnTermLog();
    std::ifstream in(root + "/LOG/KQZT" + std::to_string(getpid()) + ".TRC", std::ios::binary);
    std::ostringstream trace;
    trace << in.rdbuf();
    EXPECT_NE(trace.str().find("LstRetrieveElement(), ELEMENT NOT FOUND"), std::string::npos) << trace.str();
}

TEST_F(ElementStore, FreeWithoutForceKeepsAnElementThatHasNoStorage)
{
    Connect();
    LSTELEMHANDLE *bare = Create(0, kTypeSuppliedLater, "BARE");
    LSTELEMHANDLE *full = Create(32, kTypePart, "FULL");
    ULONG id = full->ulStorage;
    LSTELEMHANDLE *out = nullptr;

    EXPECT_EQ(st::LstFreeElement(bare, 0), NO_ERROR);
    EXPECT_EQ(Find("BARE", &out), NO_ERROR) << "left taken";
    EXPECT_EQ(st::LstFreeElement(bare, 1), NO_ERROR);
    EXPECT_EQ(Find("BARE", &out), kRcNotFound);

    EXPECT_EQ(st::LstFreeElement(full, 0), NO_ERROR);
    EXPECT_EQ(Find("FULL", &out), kRcNotFound);
    void *p = nullptr;
    EXPECT_EQ(DosGetIdMem(&p, id), ERROR_INVALID_BLOCK) << "its storage went with it";
}

TEST_F(ElementStore, DisconnectFreesOnlyTheCallersSlots)
{
    Connect();
    LSTELEMHANDLE *mine = Create(8, kTypePart, "MINE");
    Child other({"OTHER"});
    ASSERT_EQ(other.Line(), "0");
    ASSERT_EQ(other.Ask("hold 3"), "0");
    ASSERT_EQ(other.Ask("disconnect"), "0");
    EXPECT_EQ(other.Wait(), 0);

    LSTELEMHANDLE *out = nullptr;
    EXPECT_EQ(Find("MINE", &out), NO_ERROR);
    EXPECT_EQ(out, mine);
    for (const char *key : {"HELD0", "HELD1", "HELD2"})
        EXPECT_EQ(Find(key, &out), kRcNotFound) << key;
}

// Two sessions of one process share its slots: the first logoff must leave
// the other's elements and their storage whole, the last frees them.
TEST_F(ElementStore, OnlyTheProcesssLastDisconnectFreesItsSlots)
{
    LSTSESSION *first = Connect("LCTEST1");
    LSTSESSION *second = nullptr;
    ASSERT_EQ(st::LstConnectListMgr("KQZCACHE", "LCTEST2", nullptr, 7, &second), NO_ERROR);
    ASSERT_EQ(second, first) << "one store a process";
    LSTELEMHANDLE *kept = Create(16, kTypePart, "KEPT");
    const ULONG id = kept->ulStorage;

    EXPECT_EQ(st::LstDisconnectListMgr(first), NO_ERROR);
    LSTELEMHANDLE *out = nullptr;
    EXPECT_EQ(Find("KEPT", &out), NO_ERROR);
    EXPECT_EQ(out, kept);
    void *p = nullptr;
    EXPECT_EQ(DosGetIdMem(&p, id), NO_ERROR) << "the other session still reads its storage";

    EXPECT_EQ(st::LstDisconnectListMgr(second), NO_ERROR);
    store_ = nullptr;
    EXPECT_EQ(DosGetIdMem(&p, id), ERROR_INVALID_BLOCK) << "the last disconnect freed it";
}

// The process's last two connections closing at the same instant: one of
// them frees the slots, whichever looks last.
TEST_F(ElementStore, OfTwoLastDisconnectsAtOnceOneFreesTheSlots)
{
    for (int round = 0; round < 50; ++round) {
        LSTSESSION *a = Connect("LCTESTA");
        LSTSESSION *b = nullptr;
        ASSERT_EQ(st::LstConnectListMgr("KQZCACHE", "LCTESTB", nullptr, 7, &b), NO_ERROR);
        LSTELEMHANDLE *e = Create(16, kTypePart, "RACE");
        ASSERT_NE(e, nullptr);
        const ULONG id = e->ulStorage;
        std::latch go(2);
        std::thread other([&] {
            go.arrive_and_wait();
            EXPECT_EQ(st::LstDisconnectListMgr(b), NO_ERROR);
        });
        go.arrive_and_wait();
        EXPECT_EQ(st::LstDisconnectListMgr(a), NO_ERROR);
        other.join();
        store_ = nullptr;
        void *p = nullptr;
        ASSERT_EQ(DosGetIdMem(&p, id), ERROR_INVALID_BLOCK) << "round " << round << " left the slot's storage";
        Connect("LCTESTC");
        LSTELEMHANDLE *out = nullptr;
        ASSERT_EQ(Find("RACE", &out), kRcNotFound) << "round " << round;
        ASSERT_EQ(st::LstDisconnectListMgr(store_), NO_ERROR);
        store_ = nullptr;
    }
}

// The daemon holds received parts: another process finds the element but
// must have the daemon give it the storage first.
TEST_F(ElementStore, APartTheDaemonHoldsIsFoundButMustBeGiven)
{
    Connect();
    Child daemon({kDaemonName});
    ASSERT_EQ(daemon.Line(), "0");
    ASSERT_EQ(daemon.Ask("make OBJKEY received-bytes"), "0");
    EXPECT_EQ(daemon.Ask("find OBJKEY"), "0 received-bytes") << "the daemon itself gets 0";

    LSTELEMHANDLE *e = nullptr;
    EXPECT_EQ(Find("OBJKEY", &e), kRcHeldByDaemon);
    ASSERT_NE(e, nullptr) << "the element comes with 64660";
    EXPECT_EQ(LstQueryElementStorage(e), nullptr) << "out of reach until given";

    EXPECT_EQ(daemon.Ask("give OBJKEY " + std::to_string(getpid())), "0");
    EXPECT_EQ(e->ulOwner, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(Find("OBJKEY", &e), NO_ERROR);
    ASSERT_NE(LstQueryElementStorage(e), nullptr);
    EXPECT_STREQ(static_cast<char *>(LstQueryElementStorage(e)), "received-bytes");
    EXPECT_EQ(daemon.Ask("find OBJKEY"), "0 -") << "the daemon let go of it";
    EXPECT_EQ(st::LstGiveElement(e, static_cast<PID>(getpid())), NO_ERROR) << "already ours: nothing to do";
}

// Two programs (or threads) that fetch the same part each get a copy under
// its key; each copy is claimed by one taker, and only its holder gives it.
TEST_F(ElementStore, EachCopyOfAReceivedPartIsClaimedByOneTakerOnly)
{
    Connect();
    Child daemon({kDaemonName});
    ASSERT_EQ(daemon.Line(), "0");
    ASSERT_EQ(daemon.Ask("receive PART first"), "0");
    ASSERT_EQ(daemon.Ask("receive PART second"), "0");
    LSTLIST *list = st::LstQueryCatalogHandle(store_);

    LSTELEMHANDLE *one = nullptr, *two = nullptr, *none = nullptr;
    ASSERT_EQ(st::LstClaimElement(list, "PART", &one), kRcHeldByDaemon);
    ASSERT_EQ(st::LstClaimElement(list, "PART", &two), kRcHeldByDaemon);
    ASSERT_NE(one, nullptr);
    EXPECT_NE(two, one) << "a claimed copy is never found again";
    EXPECT_EQ(st::LstClaimElement(list, "PART", &none), kRcNotFound);
    EXPECT_EQ(Find("PART", &none), kRcNotFound);

    const std::string me = std::to_string(getpid());
    ASSERT_EQ(daemon.Ask("giveat " + std::to_string(ElementOffset(one)) + " " + me), "0");
    ASSERT_NE(LstQueryElementStorage(one), nullptr);
    EXPECT_STREQ(static_cast<char *>(LstQueryElementStorage(one)), "first");
    // A second ask for a copy already given goes unanswered with storage.
    Child other({"OTHER"});
    ASSERT_EQ(other.Line(), "0");
    EXPECT_EQ(daemon.Ask("giveat " + std::to_string(ElementOffset(one)) + " " + std::to_string(other.Pid())),
              std::to_string(kRcNotFound));
    EXPECT_EQ(one->ulOwner, static_cast<uint32_t>(getpid()));
    ASSERT_EQ(daemon.Ask("giveat " + std::to_string(ElementOffset(two)) + " " + me), "0");
    EXPECT_STREQ(static_cast<char *>(LstQueryElementStorage(two)), "second");

    // A part of another type is found as before, however often.
    LSTELEMHANDLE *kept = Create(8, kTypePart, "KEPT"), *again = nullptr;
    EXPECT_EQ(st::LstClaimElement(list, "KEPT", &again), NO_ERROR);
    EXPECT_EQ(st::LstClaimElement(list, "KEPT", &again), NO_ERROR);
    EXPECT_EQ(again, kept);
}

// A client's part goes to the daemon, which serves it; a received part's
// data leaves its holder's buffer for storage of the element's own.
TEST_F(ElementStore, UpdateHandsThePartToTheDaemon)
{
    Connect();
    LSTELEMHANDLE *none = Create(6, kTypePart, "NODAEMON");
    std::strcpy(static_cast<char *>(LstQueryElementStorage(none)), "lost");
    EXPECT_EQ(st::LstUpdateElement(none), kRcNoMemory) << "no daemon to hand it to";
    EXPECT_EQ(none->ulStorage, 0u) << "a failed give leaves the element without storage";

    Child daemon({kDaemonName});
    ASSERT_EQ(daemon.Line(), "0");
    LSTELEMHANDLE *part = Create(12, kTypePart, "STOREME");
    std::strcpy(static_cast<char *>(LstQueryElementStorage(part)), "part-bytes");
    ASSERT_EQ(st::LstUpdateElement(part), NO_ERROR);
    EXPECT_EQ(part->ulOwner, static_cast<uint32_t>(daemon.Pid()));
    EXPECT_EQ(LstQueryElementStorage(part), nullptr);
    EXPECT_EQ(daemon.Ask("find STOREME"), "0 part-bytes");

    char buffer[] = "in-a-message";
    LSTELEMHANDLE *received = Create(sizeof buffer, kTypeReceived, "RECEIVED");
    ASSERT_EQ(LstSetElementStorage(received, buffer), NO_ERROR);
    EXPECT_EQ(LstQueryElementStorage(received), buffer);
    ASSERT_EQ(st::LstUpdateElement(received), NO_ERROR);
    EXPECT_NE(received->ulStorage, 0u);
    EXPECT_EQ(daemon.Ask("find RECEIVED"), "0 in-a-message");
    EXPECT_STREQ(buffer, "in-a-message") << "the buffer stays with its holder";

    LSTELEMHANDLE *kept = Create(4, kTypeAllocated, "KEPT");
    EXPECT_EQ(st::LstUpdateElement(kept), NO_ERROR);
    EXPECT_EQ(kept->ulOwner, static_cast<uint32_t>(getpid())) << "store type 1 stays where it is";
}

// A hand-over held half-way, the slot naming the daemon as its owner but
// still the client's start time: another process that makes a slot meanwhile
// (and so frees the slots of owners that have ended) waits for the hand-over
// instead of taking the daemon for an ended process and freeing the part, and
// the part's key never lands in a slot that went to someone else. The daemon
// takes the part whole, once, whether its key came before the hand-over or
// after it.
Child *g_maker = nullptr;
bool g_makerAnswered = false;
void MakeASlotMidway()
{
    g_makerAnswered = g_maker->Send("hold 1") && g_maker->Answers(300);
}

TEST_F(ElementStore, AClientsPartIsTheDaemonsWholeWhileAnotherProcessLooksForEndedOwners)
{
    Connect();
    // Start times count in clock ticks: the daemon starts two ticks after this
    // process at least, so that the slot's old start time names no daemon.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * 1000 / sysconf(_SC_CLK_TCK) + 1));
    Child daemon({kDaemonName}), maker({"MAKER"});
    ASSERT_EQ(daemon.Line(), "0");
    ASSERT_EQ(maker.Line(), "0");
    uint64_t mine = 0, daemons = 0;
    ASSERT_EQ(DosQueryProcessStart(static_cast<PID>(getpid()), &mine), NO_ERROR);
    ASSERT_EQ(DosQueryProcessStart(static_cast<PID>(daemon.Pid()), &daemons), NO_ERROR);
    ASSERT_NE(mine, daemons);
    g_maker = &maker;
    const struct {
        const char *key;
        bool keyFirst;
    } cases[] = {{"KEYED.BEFORE", true}, {"KEYED.AFTER", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        LSTELEMHANDLE *part = Create(12, kTypePart, c.keyFirst ? c.key : nullptr);
        ASSERT_NE(part, nullptr);
        std::strcpy(static_cast<char *>(LstQueryElementStorage(part)), "part-bytes");
        SetHandOverStep(&MakeASlotMidway);
        const APIRET handed = st::LstUpdateElement(part);
        SetHandOverStep(nullptr);
        ASSERT_EQ(handed, NO_ERROR);
        if (!c.keyFirst) {
            ASSERT_EQ(st::LstSetElementKey(part, c.key), NO_ERROR);
        }
        EXPECT_FALSE(g_makerAnswered) << "the other process made its slot during the hand-over";
        EXPECT_EQ(maker.Line(), "0");
        EXPECT_EQ(daemon.Ask(std::string("take ") + c.key), "0 part-bytes");
        EXPECT_EQ(daemon.Ask(std::string("take ") + c.key), std::to_string(kRcNotFound) + " -") << "served once";
    }
    g_maker = nullptr;
}

// A claim tells whether the daemon holds the part it found, and claims a
// received one for its caller. Another process that hands the part on while
// the claim is under way waits for it: the claim's answer is about the part
// as it stood when the claim began, and the hand-on comes after the claim.
Child *g_midway = nullptr;
std::string g_midwayCommand;
bool g_midwayAnswered = false;
void HandOnMidClaim()
{
    g_midwayAnswered = g_midway->Send(g_midwayCommand) && g_midway->Answers(300);
}

TEST_F(ElementStore, AClaimsAnswerAgreesWithTheOwnerWhileAnotherProcessHandsThePartOn)
{
    Connect();
    Child daemon({kDaemonName}), client({"CLIENT"});
    ASSERT_EQ(daemon.Line(), "0");
    ASSERT_EQ(client.Line(), "0");
    const std::string me = std::to_string(getpid());
    struct {
        const char *what;
        Child *holder;
        std::string made, midway;
        APIRET claimed;
        std::string handedOn;
    } cases[] = {
        {"a client's part handed to the daemon", &client, "make CLAIMED.PART part-bytes", "hand CLAIMED.PART", NO_ERROR,
         "0"},
        // The claim made the received part the claimer's: the daemon no
        // longer finds it under its key.
        {"the daemon's part given to the claimer", &daemon, "receive CLAIMED.RECV part-bytes",
         "give CLAIMED.RECV " + me, kRcHeldByDaemon, std::to_string(kRcNotFound)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.holder->Ask(c.made), "0");
        const std::string key = c.made.substr(c.made.find(' ') + 1, c.made.rfind(' ') - c.made.find(' ') - 1);
        g_midway = c.holder;
        g_midwayCommand = c.midway;
        SetClaimStep(&HandOnMidClaim);
        LSTELEMHANDLE *e = nullptr;
        const APIRET rc = st::LstClaimElement(st::LstQueryCatalogHandle(store_), key.c_str(), &e);
        SetClaimStep(nullptr);
        EXPECT_NE(e, nullptr);
        EXPECT_FALSE(g_midwayAnswered) << "the other process handed the part on during the claim";
        EXPECT_EQ(rc, c.claimed);
        EXPECT_EQ(c.holder->Line(), c.handedOn);
    }
    g_midway = nullptr;
}

// The daemon's main thread and its endpoint's thread use the store at once.
TEST_F(ElementStore, ThreadsOfOneProcessShareTheStore)
{
    Connect();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            LSTSESSION *mine = nullptr;
            if (st::LstConnectListMgr("KQZCACHE", "THREAD", nullptr, 0, &mine) || mine != store_)
                ++wrong; // one mapping per process
            for (int round = 0; round < 20; ++round) {
                std::vector<LSTELEMHANDLE *> held;
                for (int i = 0; i < 12; ++i) {
                    LSTELEMHANDLE *e = nullptr;
                    std::string key = "T" + std::to_string(t) + "." + std::to_string(i);
                    if (st::LstCreateElement(store_, 16, 0, kTypePart, &e) || st::LstSetElementKey(e, key.c_str()))
                        ++wrong;
                    held.push_back(e);
                }
                for (int i = 0; i < 12; ++i) {
                    LSTELEMHANDLE *e = nullptr;
                    std::string key = "T" + std::to_string(t) + "." + std::to_string(i);
                    if (st::LstRetrieveElement(st::LstQueryCatalogHandle(store_), 0, key.c_str(), 1, 0, 0, &e) ||
                        e != held[i] || st::LstFreeElement(e, 1))
                        ++wrong;
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (uint32_t i = 0; i < Word(store_, kOffSlotCount); ++i)
        EXPECT_EQ(ElementAt(store_, 220 + 125 * i)->szKey[0], '\0') << "slot " << i;
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(st::LstDisconnectListMgr(store_), NO_ERROR);
}

// Sessions of one process that start and end at the same moment: a connect
// that meets the process's last disconnect either keeps the store open for
// itself or opens it afresh, never a handle or mapping the other just closed.
TEST_F(ElementStore, ThreadsConnectAndDisconnectAtOnce)
{
    constexpr int kThreads = 8, kRounds = 500;
    std::atomic<int> wrong{0};
    std::atomic<APIRET> first{0};
    std::vector<std::thread> threads;
    std::latch go(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                LSTSESSION *mine = nullptr;
                APIRET rc = st::LstConnectListMgr("KQZCACHE", "THREAD", nullptr, 0, &mine);
                LSTELEMHANDLE *e = nullptr;
                if (rc == NO_ERROR)
                    rc = st::LstCreateElement(mine, 16, 0, kTypePart, &e);
                if (rc == NO_ERROR)
                    rc = st::LstFreeElement(e, 1);
                if (mine && rc == NO_ERROR)
                    rc = st::LstDisconnectListMgr(mine);
                if (rc != NO_ERROR && wrong++ == 0)
                    first = rc;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0) << "first code " << first.load();
    Connect();
    for (uint32_t i = 0; i < Word(store_, kOffSlotCount); ++i)
        EXPECT_EQ(ElementAt(store_, 220 + 125 * i)->szKey[0], '\0') << "slot " << i;
}

TEST_F(ElementStore, AWaiterGivesUpTheLockAfter3000ms)
{
    Connect();
    LSTELEMHANDLE *e = Create(0, kTypeSuppliedLater, "K");
    Child holder({"lock", "9000"});
    ASSERT_EQ(holder.Line(), "locked");
    auto t0 = std::chrono::steady_clock::now();
    LSTELEMHANDLE *out = nullptr;
    EXPECT_EQ(st::LstCreateElement(store_, 1, 0, kTypePart, &out), kRcNoMutex);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::milliseconds(8000));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(st::LstFreeElement(e, 1), kRcNoMutex);
    holder.Kill();
    EXPECT_EQ(Find("K", &out), NO_ERROR) << "a dead holder's lock passes on";
}

TEST_F(ElementStore, SlotsOfAKilledClientAreReclaimed)
{
    Connect();
    Child client({"CLIENT"});
    ASSERT_EQ(client.Line(), "0");
    ASSERT_EQ(client.Ask("hold 30"), "0");
    std::vector<ULONG> ids;
    for (uint32_t i = 0; i < 30; ++i)
        ids.push_back(ElementAt(store_, 220 + 125 * i)->ulStorage);
    client.Kill();

    std::vector<LSTELEMHANDLE *> taken;
    for (int i = 0; i < 50; ++i) {
        LSTELEMHANDLE *e = nullptr;
        ASSERT_EQ(st::LstCreateElement(store_, 8, 0, kTypePart, &e), NO_ERROR) << "slot " << i;
        taken.push_back(e);
    }
    void *p = nullptr;
    for (ULONG id : ids)
        EXPECT_EQ(DosGetIdMem(&p, id), ERROR_INVALID_BLOCK) << "the dead client's storage went too";
}

} // namespace
