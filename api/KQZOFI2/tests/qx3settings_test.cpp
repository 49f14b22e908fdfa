// The session-settings entries, the privilege strings and the server list,
// through the public entries. The session is built by hand: a handle whose
// platform session is a session record with its mutexes, on a platform that
// the dispatcher opens no library session for. The content-class handlers
// and the server list are read from a configuration server of the test's
// own, through the isolator it starts.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfmsettings.h"
#include "kqzfmutil.h"

#include "kqzli.h"
#include "kqzlm.h"
#include "lm_proc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The highest count taken as allowed; the refusal case below uses one entry more.
constexpr size_t kExitTableLimit = FM_MAX_USER_EXITS;
int g_notCode = 0; // an address in data, not in code

// ExitA and ExitB exist for their addresses: two different functions let a test see which entry
// stands at which place in a table.
ULONG ExitA(SIMSESSION *, ULONG, RCSTRUCT *)
{
    return 0;
}
ULONG ExitB(SIMSESSION *, ULONG, RCSTRUCT *)
{
    return 0;
}
ULONG Adjust(ULONG, ULONG *, ULONG, ULONG, ULONG)
{
    return 0;
}

// Every byte of abUser gets the tag, so an entry can still be recognised after the library has
// copied it: a 2 in abUser[0] means the entry built with tag 2.
USEREXITENTRY Entry(PFNUSEREXIT pfn, UCHAR tag)
{
    USEREXITENTRY e{};
    e.pfnExit = pfn;
    std::memset(e.abUser, tag, sizeof e.abUser);
    return e;
}

// A session record that the settings calls can work on, behind a live handle.
class HandBuiltSession {
public:
    // The handle is registered last, when the record and both mutexes behind it are ready. The
    // checks are EXPECT because the fatal ASSERT forms return from the function and cannot be used
    // in a constructor.
    HandBuiltSession()
    {
        std::memcpy(handle.pszPlatformType, "DUX", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        EXPECT_EQ(sCreateMutexSem(&session.hmtxUserExitSem), 0);
        EXPECT_EQ(sCreateMutexSem(&session.hmtxTimeoutSem), 0);
        EXPECT_EQ(FmRegisterHandle(&handle), 0);
    }
    // Takes things down in reverse: the handle is retired first, so that it is no longer
    // registered when the table and the mutexes it leads to go away.
    ~HandBuiltSession()
    {
        FmRetireHandle(&handle);
        // The record owns the installed table. The pointer is null when no exits are set, which
        // free accepts.
        std::free(session.pUserExitTable);
        (void)sCloseMutexSem(session.hmtxUserExitSem);
        (void)sCloseMutexSem(session.hmtxTimeoutSem);
    }
    // The handle holds the addresses of session and data in this very object, and the handle
    // itself is registered by address. A copy would point into the original and free the same
    // table a second time.
    HandBuiltSession(const HandBuiltSession &) = delete;
    HandBuiltSession &operator=(const HandBuiltSession &) = delete;

    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
};

// Each test gets a session of its own, so an exit table or timeout function set in one test is not
// seen by the next.
class Settings : public ::testing::Test {
protected:
    HandBuiltSession s;
    RCSTRUCT rc{};
};

// ---- user exits ----------------------------------------------------------------

TEST_F(Settings, ARefusedTableLeavesTheOldOneAndNoEntriesRemoveEveryExit)
{
    USEREXITENTRY two[] = {Entry(ExitA, 1), Entry(ExitB, 2)};
    ASSERT_EQ(Qx3SetUserExits(&s.handle, 2, two, nullptr, &rc), 0);
    // Kept to show below that a refused call neither replaces nor moves the table.
    USEREXITENTRY *installed = s.session.pUserExitTable;
    ASSERT_NE(installed, nullptr);
    EXPECT_NE(installed, two) << "the session keeps a copy";

    std::vector<USEREXITENTRY> tooMany(kExitTableLimit + 1, Entry(ExitA, 3));
    // The first two entries are valid and only the third is bad, so the whole table has to be
    // checked before anything of the old one is given up.
    std::vector<USEREXITENTRY> notCode = {Entry(ExitA, 4), Entry(ExitB, 5),
                                          Entry(reinterpret_cast<PFNUSEREXIT>(&g_notCode), 6)};
    struct Case {
        const char *what;
        SHORT count;
        USEREXITENTRY *table;
        LONG want;
    } cases[] = {
        {"101 entries", static_cast<SHORT>(tooMany.size()), tooMany.data(), FM_RC_BAD_USEREXIT_COUNT},
        {"a negative count", -1, two, FM_RC_BAD_USEREXIT_COUNT},
        {"a third entry that is not code", 3, notCode.data(), FM_RC_BAD_USEREXIT},
        {"entries without a table", 2, nullptr, FM_RC_BAD_USEREXIT},
    };
    // After each refusal the installed pointer and the count of 2 must be what they were before
    // the first case.
    for (const Case &c : cases) {
        EXPECT_EQ(Qx3SetUserExits(&s.handle, c.count, c.table, nullptr, &rc), c.want) << c.what;
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(c.want)) << c.what;
        EXPECT_EQ(s.session.pUserExitTable, installed) << c.what;
        EXPECT_EQ(s.session.sFunctionCount, 2) << c.what;
    }
    // The contents are checked as well: the second entry still has tag 2, not the 5 of the refused
    // table.
    EXPECT_EQ(installed[1].pfnExit, &ExitB);
    EXPECT_EQ(installed[1].abUser[0], 2);

    // A null table is accepted with a count of 0, whereas the case above with a count of 2 and no
    // table was refused.
    ASSERT_EQ(Qx3SetUserExits(&s.handle, 0, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(s.session.pUserExitTable, nullptr);
    EXPECT_EQ(s.session.sFunctionCount, 0);
}

TEST_F(Settings, ListUserExitsHandsOutACopyThatTheCallerFrees)
{
    USEREXITENTRY two[] = {Entry(ExitA, 7), Entry(ExitB, 8)};
    ASSERT_EQ(Qx3SetUserExits(&s.handle, 2, two, nullptr, &rc), 0);
    ASSERT_EQ(Qx3ListUserExits(&s.handle, nullptr, &rc), 0);
    // The answer comes in the return structure: ulParam1 is the address of the copy and ulParam2
    // its number of entries. The pointer must be taken out before rc is used for another call.
    ASSERT_EQ(rc.usParam, 1);
    ASSERT_EQ(rc.ulParam2, 2u);
    auto *copy = reinterpret_cast<USEREXITENTRY *>(rc.ulParam1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s.session.pUserExitTable);
    EXPECT_EQ(std::memcmp(copy, two, sizeof two), 0);

    // Replacing the table leaves the caller's copy readable.
    ASSERT_EQ(Qx3SetUserExits(&s.handle, 0, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(copy[0].pfnExit, &ExitA);
    EXPECT_EQ(ZarUdiFree(&s.handle, copy, &rc), 0);
    // A block can be given back once; the second attempt is answered with an error code.
    EXPECT_EQ(ZarUdiFree(&s.handle, copy, &rc), FM_RC_BAD_FREE);

    // No exits is a success, not an error: usParam is still 1, with a null address and a count of
    // 0. There is then no block to free.
    ASSERT_EQ(Qx3ListUserExits(&s.handle, nullptr, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);
}

TEST_F(Settings, TheTimeoutAdjustmentMustBeCodeAndNullRestoresTheBuiltInRule)
{
    // A refused function must not be stored, so the field stays null.
    EXPECT_EQ(Qx3SetUserTimeoutAdjustment(&s.handle, reinterpret_cast<PFNFMTIMEOUT>(&g_notCode), nullptr, &rc),
              FM_RC_BAD_TIMEOUT_FUNCTION);
    EXPECT_EQ(s.session.pfnTimeoutFtn, nullptr);
    ASSERT_EQ(Qx3SetUserTimeoutAdjustment(&s.handle, &Adjust, nullptr, &rc), 0);
    EXPECT_EQ(s.session.pfnTimeoutFtn, &Adjust);
    ASSERT_EQ(Qx3SetUserTimeoutAdjustment(&s.handle, nullptr, nullptr, &rc), 0);
    EXPECT_EQ(s.session.pfnTimeoutFtn, nullptr);
}

// ---- reserve and library-session names --------------------------------------------

std::thread::id g_reserveThread;
// Notes the thread it runs on and then passes the block to the real SetReserve, so the test can
// check both the thread and the effect on the session.
USHORT WatchedSetReserve(void *p)
{
    g_reserveThread = std::this_thread::get_id();
    return SetReserve(p);
}

TEST_F(Settings, SetReserveRunsOnTheCallersThreadAndTellsNobody)
{
    ASSERT_EQ(FmRegisterFunction("SetReserve", WatchedSetReserve), 0);
    // A value that the call must overwrite; without it, the zero checked below could be a
    // leftover.
    rc.ulRC = FM_RC_ASYNC_STARTED;
    EXPECT_EQ(Qx3SetReserve(&s.handle, &rc), 0);
    (void)FmRegisterFunction("SetReserve", nullptr);
    EXPECT_EQ(rc.ulRC, 0u);
    // If the wrapper had never run, the default thread id would still be there, which equals that
    // of no running thread.
    EXPECT_EQ(g_reserveThread, std::this_thread::get_id());
    EXPECT_EQ(s.session.bOKVReserve, 1u);
}

TEST_F(Settings, GetLibSessionInfoNamesTheLibrarySessionInABlockFreedWithZarUdiFree)
{
    // Only the address of this variable matters; it serves as a recognisable library session
    // pointer.
    int libSession = 0;
    s.session.pSession = &libSession;
    // A name of 26 characters, which must come back whole and not cut short.
    std::strcpy(s.session.szDBName, "A26CHARACTERLIBRARYNAMEXYZ");
    std::strcpy(s.session.szApplName, "APPL");
    std::strcpy(s.session.pszUserIDSession, "KQZADMIN");
    ASSERT_EQ(Qx3GetLibSessionInfo(&s.handle, nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    auto *info = reinterpret_cast<LIBSESSIONINFOSTRUCT *>(rc.ulParam1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ulStruct, LIBSESSIONINFOSTRUCT_STRUCT);
    EXPECT_EQ(info->pSession, &libSession);
    EXPECT_STREQ(info->szDBName, "A26CHARACTERLIBRARYNAMEXYZ");
    EXPECT_STREQ(info->szApplicationName, "APPL");
    EXPECT_STREQ(info->szUserIDSession, "KQZADMIN");
    EXPECT_EQ(ZarUdiFree(&s.handle, info, &rc), 0);
    EXPECT_EQ(ZarUdiFree(&s.handle, info, &rc), FM_RC_BAD_FREE);
}

TEST_F(Settings, GetSessionTypeHandsOutThePlatformTypeInABlockFreedWithZarUdiFree)
{
    // Set beforehand so that the 0 expected below must have been written by the call.
    rc.ulParam2 = 9;
    ASSERT_EQ(ZarUdiGetSessionType(&s.handle, nullptr, &rc), 0);
    ASSERT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam2, 0u);
    const char *type = reinterpret_cast<const char *>(rc.ulParam1);
    ASSERT_NE(type, nullptr);
    // The handle was given the platform string DUX, so this answer is not a copy of that field.
    EXPECT_STREQ(type, "QX3");
    // The cast is needed because the text is read through a const pointer, while the free call
    // takes a writable one.
    EXPECT_EQ(ZarUdiFree(&s.handle, const_cast<char *>(type), &rc), 0);
    EXPECT_EQ(ZarUdiFree(&s.handle, const_cast<char *>(type), &rc), FM_RC_BAD_FREE);
}

// ---- privilege strings ------------------------------------------------------------

class PrivBuffer : public ::testing::Test {
protected:
    // buf starts as zero bytes. Code 0 turns it into a string of '0' characters, the state that
    // later codes add to.
    void SetUp() override { ASSERT_EQ(Qx3SetPrivBuffer(buf, 0), 0); }
    // The return value only says whether the question was valid; the answer is in rc.usParam, 1
    // for granted and 0 for not. Each query overwrites rc.
    LONG Query(USHORT code) { return Qx3QueryPrivBuffer(buf, code, &rc); }
    char buf[FM_PRIVSTRING_BYTES] = {};
    RCSTRUCT rc{};
};

TEST_F(PrivBuffer, CodeOneSetsPosition185Only)
{
    ASSERT_EQ(Qx3SetPrivBuffer(buf, 1), 0);
    // Walks the whole string, so a position set by mistake fails under its own number.
    for (int p = 0; p < FM_PRIVSTRING_CHARS; ++p)
        ASSERT_EQ(buf[p], p == 185 ? '1' : '0') << p;
    EXPECT_EQ(buf[FM_PRIVSTRING_CHARS], '\0');
}

TEST_F(PrivBuffer, ABundleIsGrantedOnlyWhenEveryPrivilegeOfItIs)
{
    ASSERT_EQ(Qx3SetPrivBuffer(buf, 136), 0);
    EXPECT_EQ(Query(140), 0);
    EXPECT_EQ(rc.usParam, 0) << "140 names privileges such as 52 that 136 does not set";
    EXPECT_EQ(Query(136), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam1, 0u);
    EXPECT_EQ(rc.ulParam2, 0u);

    // A row set in part: 101 is 16, 30, 31, 44, 78, of which 136 sets 16, 44, 78.
    EXPECT_EQ(Query(101), 0);
    EXPECT_EQ(rc.usParam, 0);
    // Codes add up and do not replace one another. With 16, 44 and 78 from code 136 and 30 and 31
    // from this one, all five privileges of 101 are set, so 101 counts as granted though it was
    // never set itself.
    ASSERT_EQ(Qx3SetPrivBuffer(buf, 102), 0); // 30, 31, 32, 33
    EXPECT_EQ(Query(101), 0);
    EXPECT_EQ(rc.usParam, 1);
}

TEST_F(PrivBuffer, EveryCodeOfTheTableGrantsItself)
{
    const USHORT codes[] = {140, 1,   2,   3,   4,   136, 5,   6,   7,   8,   100, 101, 102, 103, 104,
                            105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 130, 135, 115, 150, 151,
                            152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166,
                            167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179};
    // Keeps a code from being dropped from the list or added to it unnoticed.
    static_assert(std::size(codes) == 58);
    for (const USHORT code : codes) {
        // Cleared for each code, because positions left by an earlier one could make the query
        // succeed.
        ASSERT_EQ(Qx3SetPrivBuffer(buf, 0), 0);
        ASSERT_EQ(Qx3SetPrivBuffer(buf, code), 0) << code;
        EXPECT_EQ(Query(code), 0) << code;
        EXPECT_EQ(rc.usParam, 1) << code;
    }
}

TEST_F(PrivBuffer, UnknownCodesAndUnusableStringsAreRefused)
{
    ASSERT_EQ(Qx3SetPrivBuffer(buf, 7), 0);
    const std::string before(buf, FM_PRIVSTRING_CHARS);
    // The terminator is spoilt on purpose. The refused code must leave the characters as they were
    // and still put the terminator back.
    buf[FM_PRIVSTRING_CHARS] = 'x';
    EXPECT_EQ(Qx3SetPrivBuffer(buf, 999), FM_RC_UNKNOWN_PRIVCODE);
    EXPECT_EQ(std::string(buf, FM_PRIVSTRING_CHARS), before);
    EXPECT_EQ(buf[FM_PRIVSTRING_CHARS], '\0');

    // Code 0 can be set, as a reset, but not queried.
    EXPECT_EQ(Query(0), FM_RC_UNKNOWN_PRIVCODE);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_UNKNOWN_PRIVCODE));
    EXPECT_EQ(Query(999), FM_RC_UNKNOWN_PRIVCODE);
    EXPECT_EQ(Qx3SetPrivBuffer(nullptr, 1), FM_RC_BAD_PRIVBUFFER);
    EXPECT_EQ(Qx3QueryPrivBuffer(reinterpret_cast<const char *>(16), 1, &rc), FM_RC_BAD_PRIVBUFFER);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_PRIVBUFFER));
    // With no return structure to fill, the code can only come back as the return value.
    EXPECT_EQ(Qx3QueryPrivBuffer(buf, 1, nullptr), FM_RC_BAD_RCSTRUCT);
}

// ---- against a configuration server ------------------------------------------------

class Configured : public LmServerTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before its StartServer is used.
        LmServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        ASSERT_EQ(CnfLogon(nullptr, "WRITER", 0, &cnf), 0u);
    }
    // The logons are closed and the session retired before the base fixture is torn down. Either
    // logon can be null: SetUp may have stopped early, and ns is opened by one test only.
    void TearDown() override
    {
        if (cnf)
            (void)CnfLogoff(cnf);
        if (ns)
            (void)CnfLogoff(ns);
        // Done here and not left to the member's destructor, which would run only after the base
        // TearDown.
        session.reset();
        LmServerTest::TearDown();
    }
    // Stores one handler under list and item. The item name is also the class name, so the keys of
    // the map that Handlers returns are item names.
    void Write(const char *list, const char *item, ULONG id, const char *program)
    {
        CONTENTCLASSHANDLER h{};
        h.ulStruct = FM_CCH_RECORD_SIZE;
        h.ulContentClassID = id;
        std::strcpy(h.szContentClassName, item);
        std::strcpy(h.szPathAndPgm, program);
        std::strcpy(h.szExtension, "TIF");
        uint8_t bytes[FM_CCH_RECORD_SIZE];
        // The server keeps raw bytes, so the structure is first encoded into a record of fixed
        // size.
        FmEncodeContentClassHandler(&h, bytes);
        ASSERT_EQ(CnfWriteData(cnf, list, FM_CCH_GROUP, item, bytes, sizeof bytes, 0, nullptr), 0u);
    }
    // The handlers' programs by class name, as GetContentClassHandlers gives them.
    std::map<std::string, std::string> Handlers(const char *wsid)
    {
        // A map sorts by class name, so comparisons do not depend on the order of the records.
        std::map<std::string, std::string> out;
        EXPECT_EQ(Qx3GetContentClassHandlers(&session->handle, wsid, nullptr, &rc), 0);
        EXPECT_EQ(rc.usParam, 1);
        auto *recs = reinterpret_cast<CONTENTCLASSHANDLER *>(rc.ulParam1);
        // Count and address are read from rc before the free call below, which reuses rc.
        for (uintptr_t i = 0; i < rc.ulParam2; ++i)
            out[recs[i].szContentClassName] = recs[i].szPathAndPgm;
        if (recs) {
            EXPECT_EQ(ZarUdiFree(&session->handle, recs, &rc), 0);
        }
        return out;
    }

    LSTSESSION *cnf = nullptr;
    LSTSESSION *ns = nullptr;
    std::unique_ptr<HandBuiltSession> session = std::make_unique<HandBuiltSession>();
    RCSTRUCT rc{};
};

TEST_F(Configured, TheWorkstationsHandlersComeFirstAndDefaultsFillInByItemName)
{
    Write(FM_CCH_DEFAULTLIST, "TIFF", 1, "/opt/default/tiffview");
    Write(FM_CCH_DEFAULTLIST, "TEXT", 2, "/opt/default/textview");
    EXPECT_EQ(Handlers("NET.STATION1"), (std::map<std::string, std::string>{{"TEXT", "/opt/default/textview"},
                                                                            {"TIFF", "/opt/default/tiffview"}}))
        << "a workstation without records of its own has the defaults";

    // TIFF now stands in both lists, AUDIO only in the station's and TEXT only in the defaults.
    // The merged result takes the station's TIFF and keeps TEXT from the defaults.
    Write("STATION1", "TIFF", 1, "/opt/station/tiffview");
    Write("STATION1", "AUDIO", 3, "/opt/station/player");
    const std::map<std::string, std::string> merged = {
        {"AUDIO", "/opt/station/player"}, {"TEXT", "/opt/default/textview"}, {"TIFF", "/opt/station/tiffview"}};
    EXPECT_EQ(Handlers("NET.STATION1"), merged) << "the list after the point";
    EXPECT_EQ(Handlers("STATION1"), merged) << "an id without a point is the list's name";

    const auto recs = Handlers("NET.STATION1");
    EXPECT_EQ(recs.size(), 3u);
}

TEST_F(Configured, WithoutAnIdTheIsolatorsWorkstationIdNamesTheList)
{
    // The test asks the isolator for the id itself, since it depends on the machine the test runs
    // on.
    ISOCONNECTION *conn = nullptr;
    char ws[ISO_WSID_LEN] = {};
    ASSERT_EQ(IsoConnect("WSIDTEST", &conn), 0u);
    ASSERT_EQ(IsoGetWorkStationID(conn, ws), 0u);
    (void)IsoDisconnect(conn);
    const std::string wsid = ws;
    const size_t dot = wsid.find('.');
    // The same rule as for a given id: NET.STATION1 names the list STATION1, and an id without a
    // point is used whole.
    const std::string list = dot == std::string::npos ? wsid : wsid.substr(dot + 1);
    ASSERT_FALSE(list.empty());

    Write(FM_CCH_DEFAULTLIST, "TIFF", 1, "/opt/default/tiffview");
    // The same item with another program, so the result shows that this list was read and not just
    // the defaults.
    Write(list.c_str(), "TIFF", 1, "/opt/here/tiffview");
    const std::map<std::string, std::string> here = {{"TIFF", "/opt/here/tiffview"}};
    // Null and the empty string must both mean that no id was given.
    EXPECT_EQ(Handlers(nullptr), here);
    EXPECT_EQ(Handlers(""), here);
}

TEST_F(Configured, AnUnreadableWorkstationIdIsRefusedBeforeTheDispatch)
{
    // Set to 1 so that the 0 below shows the refusal clearing the field.
    rc.usParam = 1;
    EXPECT_EQ(Qx3GetContentClassHandlers(&session->handle, reinterpret_cast<const char *>(16), nullptr, &rc),
              FM_RC_BAD_WORKSTATION_ID);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_WORKSTATION_ID));
    EXPECT_EQ(rc.usParam, 0);
}

TEST_F(Configured, AServerArrayWithoutRoomForEveryServerIsRefusedWithTheCount)
{
    // Three servers: the two configuration servers here and one from the name server's list.
    ASSERT_TRUE(StartServer("KQZONSVR"));
    ASSERT_EQ(CnfLogon("KQZONSVR", "ADMIN", 0, &ns), 0u);
    // The length of 9 is the eight characters of the type and their terminator.
    ASSERT_EQ(CnfWriteData(ns, "NAMELIST", "NAMESERVER", "OBJSRV1", "KQZOSKAL", 9, 0, nullptr), 0u);

    SERVERINFOSTRUCT three[3];
    // A fill pattern instead of zeros, so that any byte written by the refused call shows up.
    std::memset(three, 0x5A, sizeof three);
    // The size is in bytes and leaves room for two records where three are needed. The refusal
    // still reports 3 in ulParam2, from which a caller can size the array and ask again.
    EXPECT_EQ(Qx3ListServers(three, 2 * SERVERINFOSTRUCT_SIZE, 0, &rc), FM_RC_SERVER_ARRAY_SMALL);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_SERVER_ARRAY_SMALL));
    EXPECT_EQ(rc.ulParam2, 3u);
    EXPECT_EQ(rc.usParam, 0);
    const std::vector<unsigned char> untouched(sizeof three, 0x5A);
    EXPECT_EQ(std::memcmp(three, untouched.data(), sizeof three), 0) << "no record written";

    ASSERT_EQ(Qx3ListServers(three, sizeof three, 0, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    // The answer points to the caller's own array, so there is no block to free here.
    EXPECT_EQ(rc.ulParam1, reinterpret_cast<uintptr_t>(three));
    ASSERT_EQ(rc.ulParam2, 3u);
    // Collected by name, because the order of the servers is not part of the check.
    std::map<std::string, std::string> seen;
    for (const SERVERINFOSTRUCT &r : three) {
        EXPECT_EQ(r.ulStruct, SERVERINFOSTRUCT_STRUCT);
        seen[r.szServerName] = r.szServerType;
    }
    EXPECT_EQ(seen.count("KQZOCSVR"), 1u);
    EXPECT_EQ(seen.count("KQZONSVR"), 1u);
    // The type is the value written to the name list above, so this record really came from there.
    EXPECT_EQ(seen["OBJSRV1"], "KQZOSKAL");

    // A size that would be enough does not help: a missing array has a code of its own.
    EXPECT_EQ(Qx3ListServers(nullptr, sizeof three, 0, &rc), FM_RC_NO_SERVER_ARRAY);
    EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_NO_SERVER_ARRAY));
}

// Without a server the isolator knows nothing: an empty array is room enough.
class NoServers : public LmServerTest {};

TEST_F(NoServers, AnEmptyArrayIsEnoughWhenThereAreNoServers)
{
    RCSTRUCT rc{};
    SERVERINFOSTRUCT one{};
    // StartServer is not called in this fixture. With a size of 0 there is room for no record and
    // none is needed, so the call succeeds with a count of 0.
    ASSERT_EQ(Qx3ListServers(&one, 0, 0, &rc), 0);
    EXPECT_EQ(rc.usParam, 1);
    EXPECT_EQ(rc.ulParam2, 0u);
}

} // namespace
