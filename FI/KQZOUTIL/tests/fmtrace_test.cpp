// The interface trace file: what KQZFMDUMP selects, the lines of each record
// byte for byte, records of concurrent calls kept whole, the file's safety
// (no symbolic link followed, owner-only, no password), and addresses that
// cannot be read.
#include "kqzfmadmin.h"
#include "kqzfmcore.h"
#include "kqzfmdefs.h"
#include "kqzfmhist.h"
#include "kqzfmitem.h"
#include "kqzfmlogon.h"
#include "kqzfmobj.h"
#include "kqzfmsearch.h"
#include "kqzfmsettings.h"
#include "kqzfmtoc.h"
#include "kqzfmsess.h"
#include "kqzfmtrace.h"
#include "kqzfmtrans.h"
#include "kqzfmwip.h"
#include "kqzfmwf.h"
#include "kqzfmusers.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Call numbers as the trace functions take them. Number 22 has no name in the trace's table and is
// written as "Unknown ftn 22"; 147 has a name, but its end record is the call line alone.
constexpr ULONG fnLogon = 86;
constexpr ULONG fnLogoff = 87;
constexpr ULONG fnUnnamed = 22;
constexpr ULONG fnGetLibSessionInfo = 147;

// The trace writes an address as a signed decimal number, not in hexadecimal, and a null pointer
// as 0. The cast to intptr_t gives the same sign as the trace for an address in the upper half of
// the range.
std::string Address(const void *p)
{
    return std::to_string(reinterpret_cast<intptr_t>(p));
}

// Replaces each "@KEY@" of text by its value.
std::string Fill(std::string text, const std::map<std::string, std::string> &values)
{
    // The closing "@" keeps keys apart that begin alike: "@CRITERIA@" does not match within
    // "@CRITERIASIZE@". The search starts again from the front after each replacement, so a value
    // must not contain its own mark or the loop would not end; the values used here are decimal
    // numbers.
    for (const auto &[key, value] : values) {
        const std::string mark = "@" + key + "@";
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

// The thread id and the time of day of every call line.
std::string MaskStamps(const std::string &text)
{
    // Eight digits of thread id, a blank and the time with hundredths, so "00001234 10:11:12.34"
    // becomes the fixed text below. A time stamp field such as 2027-01-31-00.00.00.000000 has
    // another shape and stays as it is. The pattern is compiled once and kept for later calls.
    static const std::regex stamp("\\d{8} \\d{2}:\\d{2}:\\d{2}\\.\\d{2}");
    return std::regex_replace(text, stamp, "TTTTTTTT HH:MM:SS.hh");
}

std::string ReadFile(const fs::path &path)
{
    // Opened in binary mode so that the comparison is truly byte for byte. A file that does not
    // exist gives an empty text rather than an error, which is why a test that looks for the
    // absence of something must first make sure that a trace was written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Each trace line starts with a line feed instead of ending with one. The first entry is
    // therefore empty and the first record's call line is entry 1; the indices in the tests count
    // from there. An empty text gives no entries at all.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Two pages of which only the first can be read: what lies at its end runs
// into memory that cannot be.
class GuardedPage {
public:
    // Both pages are mapped readable and writable first, then the second loses all access. A read
    // of even one byte from End() on ends the process, so a trace that follows a bad address
    // without checking it cannot pass unnoticed.
    GuardedPage()
    {
        void *map = ::mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The constructor has no result and the class is used as a plain local object, so a failed
        // set-up ends the test program rather than letting a test run without its guard.
        if (map == MAP_FAILED || ::mprotect(static_cast<char *>(map) + size_, size_, PROT_NONE) != 0)
            std::abort();
        base_ = static_cast<char *>(map);
    }
    ~GuardedPage() { ::munmap(base_, 2 * size_); }
    // A copy would unmap the same two pages a second time in its destructor.
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    char *End() const { return base_ + size_; } // the first byte that cannot be read

private:
    // Declared before base_ and set by its own initializer, so the page size is known when the
    // constructor body maps the pages.
    size_t size_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    char *base_ = nullptr;
};

// Each case starts in an empty directory of its own with the trace state
// undecided, so that its first record reads KQZFMDUMP again.
class Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trace reads KQZFMDUMP at its first record and keeps that decision for the process.
        // An earlier test's decision would otherwise still hold here.
        FmTraceReset();
        // Taken before the directory is changed, because TearDown has to return to it before it
        // can remove the test's own directory.
        saved_ = fs::current_path();
        // An array and not a pointer to a literal: mkdtemp writes the generated name over the six
        // X characters.
        char pattern[] = "/tmp/fmtrace_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // Resetting comes first so that the trace no longer holds a decision about a file in a
        // directory that is about to go. The working directory is left before it is removed, and
        // the variable is cleared so that it does not reach the next test.
        FmTraceReset();
        ::unsetenv("KQZFMDUMP");
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }

    // Setting the variable has an effect only while the trace is undecided. A test that wants
    // another value after a record has been written must call FmTraceReset first.
    static void Dump(const std::string &value) { ::setenv("KQZFMDUMP", value.c_str(), 1); }

    // One synchronous call of a function without described arguments.
    static void OneCall(ULONG function = fnLogoff)
    {
        // The zeroed RCSTRUCT matters: a code other than 0 at the start would make this a refused
        // call. With a null argument block the start record is one line; the end record of a
        // log-off is its call line and, unless the trace is terse, 13 lines for the RCSTRUCT.
        RCSTRUCT rc{};
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, function, nullptr);
        TraceCallEnd(&rc, nullptr, function, nullptr);
    }

    static std::string TraceText(const fs::path &file = "FMDUMP.TXT") { return MaskStamps(ReadFile(file)); }

    // The file after one call end whose RCSTRUCT holds these results.
    static std::string EndRecord(RCSTRUCT &rc, ULONG function, USHORT usParam, uintptr_t param1, uintptr_t param2)
    {
        // Writes an end record without a start record, which the trace accepts. The caller keeps
        // the RCSTRUCT because its address appears in the record. The text is returned with its
        // time stamps unmasked, so callers compare from entry 2 on, behind the call line.
        rc.usParam = usParam;
        rc.ulParam1 = param1;
        rc.ulParam2 = param2;
        TraceCallEnd(&rc, nullptr, function, nullptr);
        return ReadFile("FMDUMP.TXT");
    }

    fs::path dir_;
    fs::path saved_;
};

TEST_F(Trace, TheOptionsChooseTheFileAndTheTerseSwitch)
{
    // The directory name of 200 characters and one slash leave 299 - 200 - 1 = 98 characters for
    // the file name, so 52 of the 150 are cut. Each part by itself stays short enough for a file
    // system that allows 255 characters in a name.
    const std::string longDir(200, 'a');
    const std::string longFile(150, 'b');
    const std::string cut = longDir + "/" + longFile.substr(0, 299 - longDir.size() - 1);
    struct Case {
        std::string value;
        std::string file; // "" : no file at all
        bool terse;
    } cases[] = {
        {"", "FMDUMP.TXT", false},
        {"/dX.TRC /t", "X.TRC", true},
        {"/DX.TRC /T", "X.TRC", true},
        {"/D X.TRC", "FMDUMP.TXT", false},
        {"/Dfirst.trc /Dsecond.trc", "second.trc", false},
        {"/Oword /DY.TRC", "Y.TRC", false},
        {"junk/q/dZ.TRC", "Z.TRC", false},
        {"/Dmissing/dir/x.trc", "", false},
        // A value longer than any buffer is read whole: its last option counts.
        {std::string(10000, 'x') + " /t", "FMDUMP.TXT", true},
        // A file name is cut at 299 characters.
        {"/D" + longDir + "/" + longFile, cut, false},
    };
    // The trace does not create directories, as the case with the missing one shows, so this one
    // has to exist before its long path can be opened.
    fs::create_directory(longDir);
    for (const Case &c : cases) {
        // Shortened because one of the values has more than 10000 characters.
        SCOPED_TRACE(c.value.substr(0, 40));
        FmTraceReset();
        Dump(c.value);
        OneCall();
        std::vector<fs::path> files;
        // The whole tree is searched, so a file under a wrong name is found too. With "/Dfirst.trc
        // /Dsecond.trc", for example, a first.trc beside the second file would make the count 2.
        // Directories are passed over, since the long one is there in every case.
        for (const auto &entry : fs::recursive_directory_iterator("."))
            if (entry.is_regular_file())
                files.push_back(entry.path().lexically_relative("."));
        if (c.file.empty()) {
            EXPECT_TRUE(files.empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], fs::path(c.file));
        const auto lines = Lines(TraceText(c.file));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1].substr(0, 3), "SS ");
        EXPECT_EQ(lines[2].substr(0, 3), "E  ");
        // The terse trace has the empty entry, the start line and the end line. The full one adds
        // the RCSTRUCT's header and its 12 fields: 3 + 13 = 16.
        EXPECT_EQ(lines.size(), c.terse ? 3u : 16u); // the end record's RCSTRUCT: a header and 12 fields
        // Ends this case's trace before its file is deleted. The next case then starts with no
        // file and can count on finding exactly its own.
        FmTraceReset();
        fs::remove(c.file);
    }
}

TEST_F(Trace, TheTraceIsDecidedOnceAndStaysOffWithoutTheVariable)
{
    ::unsetenv("KQZFMDUMP");
    // This first call takes the decision while the variable is missing. The variable is set right
    // after it without a reset, so the second call shows that the decision is not taken again.
    OneCall();
    Dump("");
    OneCall();
    EXPECT_FALSE(fs::exists("FMDUMP.TXT"));
}

TEST_F(Trace, AnExistingFileIsEmptiedAndMadeOwnerOnly)
{
    {
        std::ofstream old("FMDUMP.TXT");
        old << "an earlier process's trace";
    }
    ::chmod("FMDUMP.TXT", 0644);
    // The file exists and is readable by others at this point, so the mode found below can only
    // come from the trace changing it, not from creating it.
    Dump("/t");
    OneCall();
    struct stat st {};
    ASSERT_EQ(::stat("FMDUMP.TXT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Lines(TraceText()).size(), 3u);

    FmTraceReset();
    fs::remove("FMDUMP.TXT");
    // With no mask every permission bit that the trace asks for would take effect. Finding 0600
    // then shows that the narrow mode is requested by the trace itself and does not depend on the
    // user's mask.
    const mode_t old = ::umask(0);
    OneCall();
    ::umask(old);
    ASSERT_EQ(::stat("FMDUMP.TXT", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Trace, ASymbolicLinkAtTheFilesNameIsNotFollowed)
{
    {
        std::ofstream victim("victim");
        victim << "keep";
    }
    // Two kinds of link are tried: one to an existing file, which must not be emptied or written,
    // and one to a name that does not exist, which must not be created through the link. The first
    // uses the default file name, the second one chosen by option.
    fs::create_symlink("victim", "FMDUMP.TXT");
    fs::create_symlink("absent", "X.TRC");
    for (const char *value : {"", "/DX.TRC"}) {
        FmTraceReset();
        Dump(value);
        OneCall();
    }
    EXPECT_EQ(ReadFile("victim"), "keep");
    // The link must also survive as it is; the trace may not delete it and put a file of its own
    // in its place.
    EXPECT_TRUE(fs::is_symlink("FMDUMP.TXT"));
    EXPECT_FALSE(fs::exists("absent"));
}

// The records of a logon, byte for byte.
class TraceLogon : public Trace {
protected:
    void SetUp() override
    {
        // The base class goes first because it resets the trace and enters the test's directory.
        // The rest only fills records and writes nothing to the trace.
        Trace::SetUp();
        async.ulStruct = 24;
        async.fOptions = FM_OPT_NOTIFY_SEM;
        async.hSync = 77;
        // Chosen to show the signed form: the trace writes this as -2, and the 32-bit handle
        // 0xFFFFFFFF below as -1.
        async.ulMsgparm1 = static_cast<uintptr_t>(-2);
        // Needs more than 32 bits, so a field written at half its width would show a different
        // number.
        rc.ulApplData = 1234567890123u;
        rc.ulStruct = reinterpret_cast<uintptr_t>(&logon);
        logon.cbStruct = LOGONDATA_SIZE;
        logon.pszDBName = "LIB1";
        logon.pszUserID = "KQZADMIN";
        // The two passwords and the check value below are marker texts that occur nowhere else in
        // the records, so that a search of the trace for them is conclusive.
        logon.pszPassword = "SECRETPW";
        logon.pszNewPassword = "NEWSECRT";
        // An empty text is written as "(NULL)", whereas the application name, a null pointer here,
        // leaves nothing behind the equals sign. The expected text below relies on this
        // difference.
        logon.pszProxyID = "";
        logon.fSession = 1;
        logon.ulKelvoHandle = 0xFFFFFFFFu;
        logon.pAsyncCtl = &async;
        logon.pRC = &rc;
        std::memcpy(sim.pszPlatformType, "QX3", 4);
        sim.pvPlatformData = &data;
        sim.ulCheckData = SIM_CHECK_DATA;
        std::strcpy(sim.szUserID, "KQZADMIN");
        // Eight bytes without a terminator, copied as raw memory.
        std::memcpy(sim.achPasswordCheck, "PWCHECK1", 8);
        data.bInTransaction = 1;
        data.hmtxTransactionSem = 5;
        // Points back to the handle that leads to this data. The expected record leaves the field
        // out, so a trace that wrote or followed it would fail the comparison.
        data.hOwnerSession = &sim;
        info.ulStruct = USERLOGONINFOSTRUCT_STRUCT;
        std::strcpy(info.szUserLanguage, "ENU");
        std::strcpy(info.szSessionType, "QX3");
        std::strcpy(info.tsPasswordExpire, "2027-01-31-00.00.00.000000");
        std::strcpy(info.szPrivString, "1010");
        info.ucVer = FM_LOGONINFO_VERSION;
        info.ucRel = FM_LOGONINFO_RELEASE;
        info.ucMod = FM_LOGONINFO_MODIFICATION;
        info.ucCSD = FM_LOGONINFO_CSD;
    }

    void Call()
    {
        // The result parameters are filled only after the start record. On a first call that
        // record therefore shows ulParam1 and ulParam2 as 0, and the end record shows the
        // addresses of the session handle and the logon information.
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, fnLogon, &logon);
        rc.ulParam1 = reinterpret_cast<uintptr_t>(&sim);
        rc.ulParam2 = reinterpret_cast<uintptr_t>(&info);
        TraceCallEnd(&rc, nullptr, fnLogon, &logon);
    }

    std::map<std::string, std::string> Addresses() const
    {
        // The addresses are known only at run time, so the expected texts hold marks that Fill
        // replaces by these values. The structure sizes are filled in as well, which keeps the
        // texts independent of the record layout.
        return {{"LOGON", Address(&logon)},
                {"ASYNC", Address(&async)},
                {"RC", Address(&rc)},
                {"SIM", Address(&sim)},
                {"DATA", Address(&data)},
                {"INFO", Address(&info)},
                {"CB", std::to_string(LOGONDATA_SIZE)},
                {"INFOSIZE", std::to_string(USERLOGONINFOSTRUCT_STRUCT)}};
    }

    ASYNCCTLSTRUCT async{};
    RCSTRUCT rc{};
    LOGONDATA logon{};
    SIMSESSION sim{};
    QX3SESSIONDATA data{};
    // Not attached to the handle by SetUp, so pPlatsession is null in most of these tests and its
    // record is a "(NULL)" header. One test attaches it.
    QX3SESSION session{};
    USERLOGONINFOSTRUCT info{};
};

// Lines marked S open a record and give its address; lines marked A are its fields. A pointer
// field is written first as a field and then followed by the record it points to, whose field
// names carry the pointer's name and "->". Names are filled up to 30 columns. The password fields
// have no line at all, not even an empty one.
const char *const goldenStart = "\nSS TTTTTTTT HH:MM:SS.hh ZARUDILOGON"
                                "\nS  LOGONDATA = @LOGON@"
                                "\nA  cbStruct                       = @CB@"
                                "\nA  pszDBName                      = LIB1"
                                "\nA  pszApplicationName             = "
                                "\nA  pszUserID                      = KQZADMIN"
                                "\nA  pszProxyID                     = (NULL)"
                                "\nA  pszProxyScope                  = "
                                "\nA  fSession                       = 1"
                                "\nA  ulKelvoHandle                  = -1"
                                "\nA  pAsyncCtl                      = @ASYNC@"
                                "\nS  pAsyncCtl                      = @ASYNC@"
                                "\nA  pAsyncCtl->ulStruct            = 24"
                                "\nA  pAsyncCtl->fOptions            = 8"
                                "\nA  pAsyncCtl->hSync               = 77"
                                "\nA  pAsyncCtl->ulMsgId             = 0"
                                "\nA  pAsyncCtl->ulMsgparm1          = -2"
                                "\nA  pAsyncCtl->ulMsgparm2          = 0"
                                "\nA  pRC                            = @RC@"
                                "\nS  pRC                            = @RC@"
                                "\nA  pRC->ulStruct                  = @LOGON@"
                                "\nA  pRC->ulRC                      = 0"
                                "\nA  pRC->usReserved                = 0"
                                "\nA  pRC->usParam                   = 0"
                                "\nA  pRC->ulParam1                  = 0"
                                "\nA  pRC->ulParam2                  = 0"
                                "\nA  pRC->ulExtRC                   = 0"
                                "\nA  pRC->ulExtReason               = 0"
                                "\nA  pRC->pApplData                 = 0"
                                "\nA  pRC->ulApplData                = 1234567890123"
                                "\nA  pRC->ulReserved                = 0"
                                "\nA  pRC->hErrLog                   = 0";

// The code returned is set left in five columns, hence the blanks after the 0. Here the RCSTRUCT
// is a record of its own, so its fields have no prefix, unlike under pRC in the start record. A
// name longer than 30 characters is not cut; the equals sign simply moves to the right. The
// results named by ulParam1 and ulParam2 come last.
const char *const goldenEnd = "\nE  TTTTTTTT HH:MM:SS.hh ZARUDILOGON                         Returned 0    "
                              "\nS  RCSTRUCT = @RC@"
                              "\nA  ulStruct                       = @LOGON@"
                              "\nA  ulRC                           = 0"
                              "\nA  usReserved                     = 0"
                              "\nA  usParam                        = 0"
                              "\nA  ulParam1                       = @SIM@"
                              "\nA  ulParam2                       = @INFO@"
                              "\nA  ulExtRC                        = 0"
                              "\nA  ulExtReason                    = 0"
                              "\nA  pApplData                      = 0"
                              "\nA  ulApplData                     = 1234567890123"
                              "\nA  ulReserved                     = 0"
                              "\nA  hErrLog                        = 0"
                              "\nS  pSimSession                    = @SIM@"
                              "\nA  pSimSession->pszPlatformType   = QX3"
                              "\nA  pSimSession->pPlatsession      = 0"
                              "\nS  pSimSession->pPlatsession      = (NULL)"
                              "\nA  pSimSession->pvPlatformData    = @DATA@"
                              "\nS  pSimSession->pvPlatformData    = @DATA@"
                              "\nA  pSimSession->pvPlatformData->pSession = 0"
                              "\nA  pSimSession->pvPlatformData->bInTransaction = TRUE"
                              "\nA  pSimSession->pvPlatformData->hmtxTransactionSem = 5"
                              "\nA  pSimSession->pvPlatformData->bTransactionError = FALSE"
                              "\nA  pSimSession->ulCheckData       = 8903475"
                              "\nA  pSimSession->fHalfOpen         = 0"
                              "\nA  pSimSession->szUserID          = KQZADMIN"
                              "\nS  pUserLogonInfo                 = @INFO@"
                              "\nA  pUserLogonInfo->ulStruct       = @INFOSIZE@"
                              "\nA  pUserLogonInfo->ulUserType     = 0"
                              "\nA  pUserLogonInfo->ulUserCCSID    = 0"
                              "\nA  pUserLogonInfo->pszUserDescription = "
                              "\nA  pUserLogonInfo->szUserLanguage = ENU"
                              "\nA  pUserLogonInfo->szSessionType  = QX3"
                              "\nA  pUserLogonInfo->tsPasswordExpire = 2027-01-31-00.00.00.000000"
                              "\nA  pUserLogonInfo->szPrivString   = 1010"
                              "\nA  pUserLogonInfo->Ver.Rel.Mod.CSD = 1.1.2.0";

TEST_F(TraceLogon, TheRecordsOfACallAreWrittenByteForByte)
{
    Dump("");
    Call();
    // One comparison covers both records, so it also proves that nothing stands between them or
    // behind the last line.
    EXPECT_EQ(TraceText(), Fill(std::string(goldenStart) + goldenEnd, Addresses()));
}

TEST_F(TraceLogon, NoPasswordOrPasswordCheckReachesTheFile)
{
    Dump("");
    Call();
    const std::string trace = ReadFile("FMDUMP.TXT");
    // Makes sure that a real trace was read. With a missing or empty file every search below would
    // succeed without having shown anything.
    ASSERT_NE(trace.find("KQZADMIN"), std::string::npos);
    for (const char *secret : {"SECRETPW", "NEWSECRT", "PWCHECK1", "pszPassword", "pszNewPassword", "achPasswordCheck"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// A transaction handle comes back as the session handle it is: with its
// session data and its user, never with its password check value.
TEST_F(TraceLogon, ATransactionHandleIsWrittenWithItsSessionDataButNoPasswordCheck)
{
    STARTTRANSACTIONDATA start{STARTTRANSACTIONDATA_SIZE, nullptr, nullptr, &rc};
    Dump("");
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_STARTTRANSACTION, &start);
    // Set after the start record, so the block's address appears in the end record's RCSTRUCT
    // only.
    rc.ulStruct = reinterpret_cast<uintptr_t>(&start);
    // The same handle as in the logon tests, with the marker in its password check field. The
    // expected lines can therefore be taken from the logon's text.
    rc.ulParam1 = reinterpret_cast<uintptr_t>(&sim);
    TraceCallEnd(&rc, nullptr, FM_FN_STARTTRANSACTION, &start);
    const std::string trace = TraceText();

    // The handle's lines are those a logon writes for the session it hands out.
    const std::string logonEnd = Fill(goldenEnd, Addresses());
    // Cuts the handle's part out of the logon's expected end record: from the header of
    // pSimSession, the first line with that name, up to the header of the logon information that
    // follows it. Should the logon's text change, this expectation changes with it.
    const size_t from = logonEnd.find("\nS  pSimSession");
    const size_t to = logonEnd.find("\nS  pUserLogonInfo");
    ASSERT_NE(from, std::string::npos);
    const std::string handle = logonEnd.substr(from, to - from);
    EXPECT_NE(trace.find("QX3STARTTRANSACTION"), std::string::npos) << trace;
    // Comparing the end of the trace also shows that no further result follows the handle.
    EXPECT_TRUE(trace.ends_with(handle)) << trace;
    for (const char *secret : {"PWCHECK1", "achPasswordCheck", "hOwnerSession"})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

// A configuration ticket is a secret of the process it was issued to: the
// call's records name the call, never the ticket nor where it is kept.
TEST_F(TraceLogon, NoConfigurationTicketReachesTheFile)
{
    CNFTICKET ticket{};
    // A readable marker inside the ticket's bytes. If the trace copied the ticket as text, the
    // marker would be found.
    std::memcpy(ticket.abTicket + CNF_TK_OFF_USER, "TKSECRET", 8);
    GETCONFIGTICKETDATA block{GETCONFIGTICKETDATA_SIZE, nullptr, &ticket, &rc};
    Dump("");
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_GETCONFIGTICKET, &block);
    rc.ulStruct = reinterpret_cast<uintptr_t>(&block);
    TraceCallEnd(&rc, nullptr, FM_FN_GETCONFIGTICKET, &block);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("QX3GETCONFIGTICKET"), std::string::npos) << trace;
    // Shows that the argument block was written. The missing ticket is then a field left out and
    // not the result of a call without any argument lines.
    EXPECT_NE(trace.find("cbStruct"), std::string::npos) << trace;
    // The address is searched for as well as the content and the field name, since the place of
    // the ticket must not be given away either.
    for (const std::string &secret : {std::string("TKSECRET"), std::string("pTicket"), Address(&ticket)})
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
}

TEST_F(TraceLogon, TheSessionRecordIsWrittenInFullOrUnderPAsItsHeaderOnly)
{
    sim.pPlatsession = &session;
    std::strcpy(session.szDBName, "LIB1");
    session.sFunctionCount = -3;
    // This field is not described in the trace. Both its name and this value are searched for
    // below, so it would be noticed under another name too.
    std::strcpy(session.szSearchFolderID, "HIDDENFOLDERID01");
    for (const bool headerOnly : {false, true}) {
        SCOPED_TRACE(headerOnly);
        // Both rounds run in one process, so the decision of the first round must be undone before
        // "/p" can take effect.
        FmTraceReset();
        Dump(headerOnly ? "/p" : "");
        Call();
        const std::string trace = TraceText();
        const std::string header = "\nS  pSimSession->pPlatsession      = " + Address(&session);
        const auto at = trace.find(header);
        ASSERT_NE(at, std::string::npos);
        if (headerOnly) {
            // These 31 characters are one line feed and the start of the handle's next field line.
            // Finding them right behind the header shows that no field of the session record was
            // written in between.
            EXPECT_EQ(trace.substr(at + header.size(), 31), "\nA  pSimSession->pvPlatformData");
            EXPECT_EQ(trace.find("pPlatsession->"), std::string::npos);
        } else {
            EXPECT_NE(trace.find("\nA  pSimSession->pPlatsession->fSessionType = 0"), std::string::npos);
            EXPECT_NE(trace.find("\nA  pSimSession->pPlatsession->szDBName = LIB1"), std::string::npos);
            EXPECT_NE(trace.find("\nA  pSimSession->pPlatsession->sFunctionCount = -3"), std::string::npos);
            EXPECT_NE(trace.find("\nA  pSimSession->pPlatsession->LCMaxRetries = 0"), std::string::npos);
            for (const char *hidden : {"pUserExitTable", "szSearchFolderID", "szOpenFolderID", "pControlParams",
                                       "HIDDENFOLDERID01", "hOwnerSession"})
                EXPECT_EQ(trace.find(hidden), std::string::npos) << hidden;
        }
        fs::remove("FMDUMP.TXT");
    }
}

TEST_F(TraceLogon, AddressesThatCannotBeReadAreMarkedAndNeverRead)
{
    const GuardedPage page;
    // A block whose last bytes lie on the unmapped page, and a text that runs into it.
    auto *straddling = reinterpret_cast<LOGONDATA *>(page.End() - sizeof(LOGONDATA) / 2);
    // The three letters fill the last readable bytes and have no terminator, so a search for the
    // end of the text runs onto the closed page.
    char *text = page.End() - 3;
    std::memcpy(text, "ABC", 3);
    logon.pszUserID = text;
    logon.pszDBName = page.End();

    Dump("");
    // Three start records: a block that begins on the closed page, one whose second half lies
    // there, and a readable block with two bad text pointers. None of them has a result code set,
    // so each is written as an ordinary call.
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, fnLogon, page.End());
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, fnLogon, straddling);
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, fnLogon, &logon);
    const std::string trace = TraceText();
    const auto lines = Lines(trace);
    ASSERT_GE(lines.size(), 7u);
    // Entry 0 is empty and entry 1 is the first call line. A block that cannot be read gives one
    // marked line, so the next call line is entry 3. For the straddling block this means that its
    // readable first half is not written in part.
    EXPECT_EQ(lines[2], "S  LOGONDATA = INVALID POINTER: " + Address(page.End()));
    EXPECT_EQ(lines[3].substr(0, 3), "SS ");
    EXPECT_EQ(lines[4], "S  LOGONDATA = INVALID POINTER: " + Address(straddling));
    EXPECT_NE(trace.find("\nA  pszDBName                      = INVALID POINTER: " + Address(page.End())),
              std::string::npos);
    // The mark replaces the whole text: the letters ABC could be read but are not shown. The
    // record goes on with its other fields.
    EXPECT_NE(trace.find("\nA  pszUserID                      = INVALID POINTER: " + Address(text)), std::string::npos);
}

TEST_F(Trace, ARefusedCallLeavesOnlyItsRefusedCallLine)
{
    struct Case {
        bool nullRc;
        ULONG code;
        std::string line;
    } cases[] = {
        {false, FM_RC_BAD_OPTIONS, "XS TTTTTTTT HH:MM:SS.hh ZARUDILOGOFF                        Returned 6083 "},
        {true, 0, "XS TTTTTTTT HH:MM:SS.hh ZARUDILOGOFF                        Returned 6081 "},
        {false, 65535, "XS TTTTTTTT HH:MM:SS.hh ZARUDILOGOFF                        Returned 65535"},
    };
    Dump("");
    for (const Case &c : cases) {
        RCSTRUCT rc{};
        // A code that is already set when the call starts marks it as refused. The line then
        // begins with X and gives the code at once.
        rc.ulRC = c.code;
        // Without an RCSTRUCT there is no code to read, and the line shows 6081 instead. The trace
        // must not touch the null pointer.
        TraceCallStart(c.nullRc ? nullptr : &rc, FM_TRACE_MODE_SYNC, nullptr, fnLogoff, nullptr);
    }
    const auto lines = Lines(TraceText());
    // One empty entry and one line for each case. Although the trace is not terse, a refused call
    // writes neither an argument block nor an RCSTRUCT.
    ASSERT_EQ(lines.size(), 1 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[i + 1], cases[i].line);
}

TEST_F(Trace, AnAsynchronousCallIsARefusedCallLineOfItsThreadWith1001ThenItsEnd)
{
    Dump("/t");
    RCSTRUCT rc{};
    // Set before the start record, so the call is written in the refused form; the mode turns its
    // second character into A. The code 1001 says that the work goes on elsewhere, and the end
    // line later gives the final 3013.
    rc.ulRC = FM_RC_ASYNC_STARTED;
    TID callThread = 0;
    // A thread of its own gives the call a thread id that differs from the test's, so a line
    // stamped with the wrong thread would show.
    std::thread call([&] {
        callThread = DosQueryTid();
        TraceCallStart(&rc, FM_TRACE_MODE_ASYNC, nullptr, fnLogon, nullptr);
        rc.ulRC = 3013;
        TraceCallEnd(&rc, nullptr, fnLogon, nullptr);
    });
    // The thread has to be finished before its id and the file are read.
    call.join();
    const auto lines = Lines(ReadFile("FMDUMP.TXT"));
    ASSERT_EQ(lines.size(), 3u);
    char tid[16];
    // The trace writes the thread id in decimal, filled with zeros to eight digits. This line is
    // compared unmasked for that reason.
    std::snprintf(tid, sizeof tid, "%08ld", static_cast<long>(callThread));
    EXPECT_EQ(lines[1].substr(0, 12), std::string("XA ") + tid + " ");
    EXPECT_EQ(MaskStamps(lines[1]), "XA TTTTTTTT HH:MM:SS.hh ZARUDILOGON                         Returned 1001 ");
    EXPECT_EQ(MaskStamps(lines[2]), "E  TTTTTTTT HH:MM:SS.hh ZARUDILOGON                         Returned 3013 ");
}

TEST_F(Trace, CallsAreNamedByNumberAndNumbersWithoutANameAsUnknown)
{
    EXPECT_STREQ(TraceCallName(0), "QX3ACTIVATEITEM");
    EXPECT_STREQ(TraceCallName(21), "QX3LISTATEATTRS");
    EXPECT_STREQ(TraceCallName(fnLogon), "ZARUDILOGON");
    EXPECT_STREQ(TraceCallName(148), "QX3QUERYCLASSPRIV");
    EXPECT_STREQ(TraceCallName(149), "QX3GETCONFIGTICKET");
    // Gaps in the numbering, the number just past the last name and the largest value there is.
    // The answer is an empty text and not a null pointer, so a caller can use it as a string
    // without a test.
    for (ULONG unnamed : {12u, 16u, 22u, 26u, 31u, 58u, 88u, 150u, 0xFFFFFFFFu})
        EXPECT_STREQ(TraceCallName(unnamed), "") << unnamed;

    Dump("");
    OneCall(fnUnnamed);
    OneCall(fnGetLibSessionInfo);
    // Four lines in all, although the trace is not terse. For these two numbers the end record
    // stops after its call line, unlike the one for a log-off, which goes on with the RCSTRUCT.
    EXPECT_EQ(TraceText(), "\nSS TTTTTTTT HH:MM:SS.hh Unknown ftn 22"
                           "\nE  TTTTTTTT HH:MM:SS.hh Unknown ftn 22                      Returned 0    "
                           "\nSS TTTTTTTT HH:MM:SS.hh QX3GETLIBSESSIONINFO"
                           "\nE  TTTTTTTT HH:MM:SS.hh QX3GETLIBSESSIONINFO                Returned 0    ");
}

TEST_F(Trace, TheModeOfACallIsItsLinesSecondCharacter)
{
    Dump("/t");
    // The code stays 0, so all three are ordinary starts with S in front. Only the second
    // character changes with the mode: T, S or A.
    RCSTRUCT rc{};
    TraceCallStart(&rc, FM_TRACE_MODE_TRANSACTION, nullptr, fnLogoff, nullptr);
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, fnLogoff, nullptr);
    TraceCallStart(&rc, FM_TRACE_MODE_ASYNC, nullptr, fnLogoff, nullptr);
    const auto lines = Lines(TraceText());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "ST TTTTTTTT HH:MM:SS.hh ZARUDILOGOFF");
    EXPECT_EQ(lines[2], "SS TTTTTTTT HH:MM:SS.hh ZARUDILOGOFF");
    EXPECT_EQ(lines[3], "SA TTTTTTTT HH:MM:SS.hh ZARUDILOGOFF");
}

// The names of the field lines of a record, in the order they were written.
std::vector<std::string> FieldNames(const std::string &trace)
{
    std::vector<std::string> names;
    for (const std::string &line : Lines(trace)) {
        // Call lines and record headers are passed over. A null record's header therefore does not
        // count as a field, and the field that held the pointer does.
        if (line.rfind("A  ", 0) != 0)
            continue;
        const auto end = line.find(" = ");
        std::string name = line.substr(3, end == std::string::npos ? std::string::npos : end - 3);
        // Takes off the blanks that fill the name up to its column, so "usACL" comes out without
        // them. If the name is nothing but blanks the search finds no position, and adding 1 to
        // that gives 0, which empties it.
        name.erase(name.find_last_not_of(' ') + 1);
        names.push_back(name);
    }
    return names;
}

// The results of an end record follow the call's RCSTRUCT, each when its
// condition on usParam, ulParam1 and ulParam2 holds.
TEST_F(Trace, TheResultsOfACallAreWrittenWhenTheirConditionHolds)
{
    char text[] = "QX3";
    const auto at = reinterpret_cast<uintptr_t>(text);
    struct Case {
        ULONG function;
        USHORT usParam;
        uintptr_t param1;
        uintptr_t param2;
        // The conditions differ by call. Function 34 takes its text from ulParam2 and not
        // ulParam1, and 13 wants usParam 1 exactly. Function 96 writes nothing for a null address,
        // while 68 writes its name with an empty value. The refused combinations still pass an
        // address where there is one to follow, so a loosened condition would show.
        std::string result; // "" : nothing after the RCSTRUCT
    } cases[] = {
        {82, 0, at, 0, "A  sessionType                    = QX3"},
        {82, 1, 0, 0, ""},
        {34, 0, 0, at, "A  pszItem                        = QX3"},
        {34, 1, at, 0, ""},
        {13, 1, at, 0, "A  wfItem                         = QX3"},
        {13, 2, at, 0, ""},
        {39, 2, at, 0, "A  pszTimestamp                   = QX3"},
        {39, 0, at, 0, ""},
        {92, 0, at, 0, "A  pszItem                        = QX3"},
        {96, 1, at, 0, "A  pszAttr                        = QX3"},
        {96, 1, 0, 0, ""},
        {68, 1, 0, 0, "A  itemidItem                     = "},
    };
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        RCSTRUCT rc{};
        const auto lines = Lines(EndRecord(rc, c.function, c.usParam, c.param1, c.param2));
        // The empty entry, the end line, the RCSTRUCT's header and 12 fields make 15 entries. A
        // result, where there is one, is entry 15.
        ASSERT_GE(lines.size(), 15u);
        EXPECT_EQ(lines[2], "S  RCSTRUCT = " + Address(&rc));
        if (c.result.empty()) {
            EXPECT_EQ(lines.size(), 15u);
        } else {
            ASSERT_EQ(lines.size(), 16u);
            EXPECT_EQ(lines[15], c.result);
        }
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }
}

// Many threads write start and end records at once; every end record must
// come out whole: its call line, then the RCSTRUCT of that thread's call.
TEST_F(Trace, RecordsOfConcurrentCallsNeverInterleave)
{
    constexpr int threads = 8;
    constexpr int calls = 150;
    constexpr size_t rcLines = 13; // the header and 12 fields
    Dump("");
    // Both vectors get their full size before the threads start. Each thread then touches only its
    // own element, so no lock is needed and the addresses stay the same.
    std::vector<RCSTRUCT> rcs(threads);
    std::vector<TID> tids(threads);
    // Holds every thread back until all of them are running. Without it the first ones could
    // finish their 150 calls before the last one starts, and the records would hardly compete.
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            tids[t] = DosQueryTid();
            // A mark of the thread inside its RCSTRUCT. Together with the thread id in the call
            // line it shows whether an end line and the record below it belong together.
            rcs[t].ulApplData = static_cast<uintptr_t>(t);
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int i = 0; i < calls; ++i) {
                TraceCallStart(&rcs[t], FM_TRACE_MODE_SYNC, nullptr, fnLogoff, nullptr);
                TraceCallEnd(&rcs[t], nullptr, fnLogoff, nullptr);
            }
        });
    for (auto &thread : pool)
        thread.join();

    std::map<std::string, int> threadOfRc;
    std::map<std::string, int> threadOfTid;
    for (int t = 0; t < threads; ++t) {
        threadOfRc[Address(&rcs[t])] = t;
        char tid[16];
        std::snprintf(tid, sizeof tid, "%08ld", static_cast<long>(tids[t]));
        threadOfTid[tid] = t;
    }
    const auto lines = Lines(ReadFile("FMDUMP.TXT"));
    std::vector<int> starts(threads), ends(threads);
    // Begins behind the empty first entry and moves on by whole records: one line for a start, 14
    // for an end. A line that had slipped into a record would be met at a place where another kind
    // is expected.
    for (size_t i = 1; i < lines.size();) {
        const std::string &line = lines[i];
        ASSERT_GE(line.size(), 11u) << i;
        const std::string kind = line.substr(0, 3);
        // An unknown id means that the line was torn or mixed with another. Looking it up with
        // count first keeps the map from inserting it as thread 0.
        ASSERT_TRUE(threadOfTid.count(line.substr(3, 8))) << line;
        const int t = threadOfTid[line.substr(3, 8)];
        // Starts are not paired with their ends here: between the two, whole records of other
        // threads may stand. Only the inside of one record has to be undisturbed.
        if (kind == "SS ") {
            ++starts[t];
            ++i;
            continue;
        }
        ASSERT_EQ(kind, "E  ") << line;
        // The last of the 13 RCSTRUCT lines must still be in the file, or the indices below would
        // run past the end.
        ASSERT_LE(i + rcLines, lines.size() - 1);
        EXPECT_EQ(lines[i + 1], "S  RCSTRUCT = " + Address(&rcs[t]));
        // The header is at i + 1 and the fields begin at i + 2; ulApplData is the tenth field,
        // which makes i + 11.
        EXPECT_EQ(lines[i + 11], "A  ulApplData                     = " + std::to_string(t));
        for (size_t k = 2; k <= rcLines; ++k)
            ASSERT_EQ(lines[i + k].substr(0, 3), "A  ") << lines[i + k];
        ++ends[t];
        i += 1 + rcLines;
    }
    for (int t = 0; t < threads; ++t) {
        // With 8 threads this adds up to 1200 records of each kind, so a record that was lost or
        // written twice is noticed as well.
        EXPECT_EQ(starts[t], calls);
        EXPECT_EQ(ends[t], calls);
    }
}

// The session settings' blocks: a pointer field's record follows its field,
// an exit table as its first entry only, and the bytes an entry keeps for its
// caller never reach the file.
TEST_F(Trace, TheUserExitBlockWritesItsFirstEntryButNotTheCallersBytes)
{
    Dump("");
    USEREXITENTRY exits[2] = {};
    // Fills the caller's bytes with a letter whose repetition occurs nowhere else in the record.
    // Only the first entry is marked, since it is the one that is written.
    std::memset(exits[0].abUser, 'Q', sizeof exits[0].abUser);
    RCSTRUCT rc{};
    // The count says two entries, yet the trace describes the table by its first one.
    SETUSEREXITSDATA block{SETUSEREXITSDATA_SIZE, nullptr, 2, exits, nullptr, &rc};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_SETUSEREXITS, &block);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("QX3SETUSEREXITS"), std::string::npos) << trace;
    EXPECT_NE(trace.find("SETUSEREXITSDATA"), std::string::npos) << trace;
    EXPECT_NE(trace.find("sUserExitCount"), std::string::npos) << trace;
    EXPECT_NE(trace.find("pUserExitTable->pfnExit"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("QQQQ"), std::string::npos) << trace;
}

// The search block, byte for byte: its criteria as their first element, the
// result form by its name, a null item filter as a line that ends after " = ".
TEST_F(Trace, TheSearchBlockIsWrittenWithItsFirstCriterionAndTheNameOfItsResultForm)
{
    char first[] = "A12 EQ 'x'";
    char second[] = "A14 EQ 2";
    // The two criteria differ in each value that could be mixed up. The second one's text and the
    // higher element count appear in no line of a criteria record; only usNumCriteria tells that
    // there are two.
    LIBSEARCHCRITERIASTRUCT criteria[2] = {
        {LIBSEARCHCRITERIASTRUCT_STRUCT, 50, FM_SEARCH_VIEW, first, 7, 0},
        {LIBSEARCHCRITERIASTRUCT_STRUCT, 0, FM_SEARCH_ALL_CLASSES, second, 0, 0},
    };
    SEARCHDATA block{};
    block.cbStruct = SEARCHDATA_SIZE;
    block.usStatDyn = 1;
    block.usTypeFilter = FM_TYPEFILTER_ANY;
    block.fWipFilter = FM_WIPFILTER_ALL;
    block.usSuspendFilter = FM_SUSPEND_BOTH;
    block.usNumCriteria = 2;
    block.pCriteria = criteria;
    // A number in the block that the trace writes as the name of its constant, while the other
    // filters are written as numbers.
    block.ulMemListRequest = SIM_SEARCH_MEMLIST;
    RCSTRUCT rc{};
    Dump("");
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_SEARCH, &block);
    // The null session, asynchronous control and RCSTRUCT pointers each give a field of 0 and a
    // "(NULL)" header. The RCSTRUCT given to the trace call is a separate argument and does not
    // fill the block's pRC. The null item filter has no text at all behind its equals sign.
    const char *const golden = "\nSS TTTTTTTT HH:MM:SS.hh ZARUDISEARCH"
                               "\nS  SEARCHDATA = @BLOCK@"
                               "\nA  cbStruct                       = @CB@"
                               "\nA  pSession                       = 0"
                               "\nS  pSession                       = (NULL)"
                               "\nA  pszItemFilter                  = "
                               "\nA  pLinkCriteria                  = 0"
                               "\nA  usStatDyn                      = 1"
                               "\nA  usTypeFilter                   = 1024"
                               "\nA  fWipFilter                     = 128"
                               "\nA  usSuspendFilter                = 128"
                               "\nA  usIndexClass                   = 0"
                               "\nA  usNumCriteria                  = 2"
                               "\nA  pCriteria                      = @CRITERIA@"
                               "\nS  pCriteria                      = @CRITERIA@"
                               "\nA  pCriteria->ulStruct            = @CRITERIASIZE@"
                               "\nA  pCriteria->ulReturnLimit       = 50"
                               "\nA  pCriteria->fSearch             = 0"
                               "\nA  pCriteria->pszSearchString     = A12 EQ 'x'"
                               "\nA  pCriteria->usViewID            = 7"
                               "\nA  pCriteria->usSearchUnused      = 0"
                               "\nA  ulMemListRequest               = SIM_SEARCH_MEMLIST"
                               "\nA  pAsyncCtl                      = 0"
                               "\nS  pAsyncCtl                      = (NULL)"
                               "\nA  pRC                            = 0"
                               "\nS  pRC                            = (NULL)";
    EXPECT_EQ(TraceText(), Fill(golden, {{"BLOCK", Address(&block)},
                                         {"CB", std::to_string(SEARCHDATA_SIZE)},
                                         {"CRITERIA", Address(criteria)},
                                         {"CRITERIASIZE", std::to_string(LIBSEARCHCRITERIASTRUCT_STRUCT)}}));
}

// Every result form has its name; a value without one, and an empty item
// filter, show as an empty text.
TEST_F(Trace, TheResultFormIsWrittenByItsNameAndAnUnknownOneAsAnEmptyText)
{
    struct Case {
        // The value one past the last known form and the largest number test the upper end of the
        // name table, where a missing range check would read beyond it.
        ULONG value;
        const char *line;
    } cases[] = {
        {SIM_SEARCH_MAKE_FOLDER, "A  ulMemListRequest               = SIM_SEARCH_MAKE_FOLDER"},
        {SIM_SEARCH_MEMLIST, "A  ulMemListRequest               = SIM_SEARCH_MEMLIST"},
        {SIM_SEARCH_MEMLIST_ONE, "A  ulMemListRequest               = SIM_SEARCH_MEMLIST_ONE"},
        {SIM_SEARCH_USER_ATTR, "A  ulMemListRequest               = SIM_SEARCH_USER_ATTR"},
        {SIM_SEARCH_USER_SYSTEM_ATTR, "A  ulMemListRequest               = SIM_SEARCH_USER_SYSTEM_ATTR"},
        {SIM_SEARCH_USER_SYSTEM_ATTR + 1, "A  ulMemListRequest               = (NULL)"},
        {0xFFFFFFFFu, "A  ulMemListRequest               = (NULL)"},
    };
    // Not null but empty, which the trace writes as "(NULL)". A null pointer would leave the value
    // blank, as the test above shows.
    char empty[] = "";
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        SEARCHDATA block{};
        block.pszItemFilter = empty;
        block.ulMemListRequest = c.value;
        RCSTRUCT rc{};
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_SEARCH, &block);
        const std::string trace = TraceText();
        EXPECT_NE(trace.find("\nA  pszItemFilter                  = (NULL)\n"), std::string::npos) << trace;
        // The line feed at the end is part of the search: SIM_SEARCH_MEMLIST is also the beginning
        // of SIM_SEARCH_MEMLIST_ONE, and without it the shorter name would match the longer line.
        EXPECT_NE(trace.find("\n" + std::string(c.line) + "\n"), std::string::npos) << trace;
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }
}

// A search expression is the caller's text: it is read up to its bound and
// never past a page that cannot be read.
TEST_F(Trace, ASearchExpressionIsReadWithinItsBound)
{
    // The first text is 100 characters longer than this, so a trace without a limit would write
    // 32868 of them.
    constexpr size_t bound = 32768;
    std::string longText(bound + 100, 'x');
    const GuardedPage page;
    // Four readable bytes right before the closed page and no terminator. The bound alone does not
    // help here, because the text becomes unreadable long before it is reached.
    char *unterminated = page.End() - 4;
    std::memcpy(unterminated, "A12 ", 4);

    Dump("");
    // No reset between the two, so both records end up in one file and are looked up there by
    // their values.
    for (char *text : {longText.data(), unterminated}) {
        LIBSEARCHCRITERIASTRUCT criterion{LIBSEARCHCRITERIASTRUCT_STRUCT, 0, FM_SEARCH_VIEW, text, 3, 0};
        SEARCHDATA block{};
        block.usNumCriteria = 1;
        block.pCriteria = &criterion;
        RCSTRUCT rc{};
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_SEARCH, &block);
    }
    const std::string trace = TraceText();
    const std::string prefix = "\nA  pCriteria->pszSearchString     = ";
    // The prefix in front and the next field behind fix the length from both sides: exactly 32768
    // characters, then the record goes on.
    EXPECT_NE(trace.find(prefix + std::string(bound, 'x') + "\nA  pCriteria->usViewID"), std::string::npos);
    EXPECT_NE(trace.find(prefix + "INVALID POINTER: " + Address(unterminated) + "\n"), std::string::npos);
}

// Each call of the search, check-out, transaction and definition headers
// writes its block under its name with its fields in order; the unnamed
// number of the check-out list writes none.
TEST_F(Trace, TheSearchTransactionAndDefinitionCallsWriteTheirBlocks)
{
    const std::vector<std::string> tail = {"pAsyncCtl", "pRC"};
    // Puts the two fields that open each block and the two that close it around a call's own. For
    // ENDTRANSACTION this gives cbStruct, pSession, usAction, pAsyncCtl and pRC.
    auto fields = [&tail](std::vector<std::string> names) {
        names.insert(names.begin(), {"cbStruct", "pSession"});
        names.insert(names.end(), tail.begin(), tail.end());
        return names;
    };
    struct Case {
        // The same zeroed memory is passed for each of these calls, so it is the number alone that
        // decides which fields are read from it and under which names.
        ULONG function;
        std::string block; // "": no argument lines
        std::vector<std::string> fields;
    } cases[] = {
        {FM_FN_CHANGEITEMACCESS, "CHANGEITEMACCESSDATA", fields({"hItem", "usAccessLevel"})},
        {FM_FN_CHECKINITEM, "CHECKINITEMDATA", fields({"pitemidItem"})},
        {FM_FN_CHECKOUTITEM, "CHECKOUTITEMDATA", fields({"pitemidItem"})},
        {FM_FN_STARTTRANSACTION, "STARTTRANSACTIONDATA", fields({})},
        {FM_FN_ENDTRANSACTION, "ENDTRANSACTIONDATA", fields({"usAction"})},
        {FM_FN_LISTCHECKEDOUTITEMS, "", {}},
        {FM_FN_CREATEATTR, "CREATEATTRDATA", fields({"pAttrInfo"})},
        {FM_FN_MODIFYATTR, "MODIFYATTRDATA", fields({"usAttributeId", "pAttrInfo", "fOperations"})},
        {FM_FN_DELETEATTR, "DELETEATTRDATA", fields({"usAttributeId"})},
        {FM_FN_XREFATTR, "XREFATTRDATA", fields({"usAttributeId"})},
        {FM_FN_CREATECLASS, "CREATECLASSDATA", fields({"pClassInfo", "usIndexClass", "usACL", "pClassAttrStruct"})},
        {FM_FN_MODIFYCLASS, "MODIFYCLASSDATA",
         fields({"pClassInfo", "usClassType", "usID", "fClassOperations", "usACL"})},
        {FM_FN_DELETECLASS, "DELETECLASSDATA", fields({"usClassType", "usID"})},
        {FM_FN_ADDINDEX, "ADDINDEXDATA", fields({"usIndexClass", "pClassIndex", "pClassIndexAttr"})},
        {FM_FN_DELETEINDEX, "DELETEINDEXDATA", fields({"usIndexClass", "pszIndexName"})},
        {FM_FN_GETCLASSINDEXES, "GETCLASSINDEXESDATA", fields({"usIndexClass"})},
        {FM_FN_GETINDEXCLASSSTATUS, "GETINDEXCLASSSTATUSDATA", fields({"usIdxClassID"})},
        {FM_FN_SEARCH, "SEARCHDATA",
         fields({"pszItemFilter", "pLinkCriteria", "usStatDyn", "usTypeFilter", "fWipFilter", "usSuspendFilter",
                 "usIndexClass", "usNumCriteria", "pCriteria", "ulMemListRequest"})},
    };
    // Zeroed: every pointer of the block is null, so only its own fields are written.
    alignas(std::max_align_t) unsigned char block[256] = {};
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        RCSTRUCT rc{};
        // The size field in the block is 0 as well. The fields are written all the same, so the
        // trace does not depend on the caller having set it.
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, c.function, block);
        const std::string trace = TraceText();
        const auto lines = Lines(trace);
        if (c.block.empty()) {
            // The empty entry and the call line: nothing of the block that was passed is written
            // for a number without a description.
            EXPECT_EQ(lines.size(), 2u) << trace;
        } else {
            ASSERT_GE(lines.size(), 3u) << trace;
            EXPECT_EQ(lines[2], "S  " + c.block + " = " + Address(block));
            EXPECT_EQ(FieldNames(trace), c.fields);
        }
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }
}

// One field line of a block: its name in 30 columns, then its value.
std::string FieldLine(const std::string &name, const std::string &value)
{
    std::string line = "A  " + name;
    // Fills the name with blanks up to column 33, three for "A  " and 30 for the name. Taking the
    // larger of the two lengths keeps a longer name whole instead of cutting it, which is what the
    // trace does.
    line.resize(std::max<size_t>(line.size(), 3 + 30), ' ');
    return line + " = " + value;
}

// The field lines of the argument block itself, without those of the
// records it points to.
std::vector<std::string> OwnFieldLines(const std::string &trace)
{
    std::vector<std::string> own;
    // The arrow is looked for only in front of the equals sign. A value that happens to contain
    // "->" does not make its line count as part of a nested record.
    for (const std::string &line : Lines(trace))
        if (line.rfind("A  ", 0) == 0 && line.substr(0, line.find(" = ")).find("->") == std::string::npos)
            own.push_back(line);
    return own;
}

// The blocks' own values, each by its kind: a 16-bit number at its full
// unsigned width, a 32-bit flag word past 16 bits as a signed decimal, an
// item id or index name as its text and a null text as nothing.
TEST_F(Trace, TheTransactionAndDefinitionBlocksWriteTheirValuesByKind)
{
    char item[] = "ITEMID0000000001";
    char index[] = "IXAMOUNT";
    CHANGEITEMACCESSDATA access{CHANGEITEMACCESSDATA_SIZE, nullptr, nullptr, FM_ACCESS_UPDATE, nullptr, nullptr};
    CHECKINITEMDATA checkIn{CHECKINITEMDATA_SIZE, nullptr, nullptr, nullptr, nullptr};
    CHECKOUTITEMDATA checkOut{CHECKOUTITEMDATA_SIZE, nullptr, item, nullptr, nullptr};
    ENDTRANSACTIONDATA end{ENDTRANSACTIONDATA_SIZE, nullptr, FM_END_COMMIT, nullptr, nullptr};
    // The attribute number 65535 would turn into -1 if it were written as signed. The operations
    // word 0x10001 is 65537, and would come out as 1 if its upper half were lost.
    MODIFYATTRDATA modifyAttr{MODIFYATTRDATA_SIZE, nullptr, 65535, nullptr, 0x10001u, nullptr, nullptr};
    DELETEATTRDATA deleteAttr{DELETEATTRDATA_SIZE, nullptr, 12, nullptr, nullptr};
    XREFATTRDATA xrefAttr{XREFATTRDATA_SIZE, nullptr, 14, nullptr, nullptr};
    // The highest bit of the operations word is set: 0x80000002 is 2147483650, which as a signed
    // 32-bit number is 2147483650 - 4294967296 = -2147483646.
    MODIFYCLASSDATA modifyClass{MODIFYCLASSDATA_SIZE, nullptr, nullptr, 2, 40, 0x80000002u, 5, nullptr, nullptr};
    DELETECLASSDATA deleteClass{DELETECLASSDATA_SIZE, nullptr, 1, 7, nullptr, nullptr};
    DELETEINDEXDATA deleteIndex{DELETEINDEXDATA_SIZE, nullptr, 4, index, nullptr, nullptr};
    GETCLASSINDEXESDATA classIndexes{GETCLASSINDEXESDATA_SIZE, nullptr, 4, nullptr, nullptr};
    GETINDEXCLASSSTATUSDATA status{GETINDEXCLASSSTATUSDATA_SIZE, nullptr, 9, nullptr, nullptr};
    // Adds the lines that the blocks share around a call's own. The session, the asynchronous
    // control and the RCSTRUCT are null in each of these blocks, hence the 0 as their values.
    auto lines = [](USHORT cb, std::vector<std::pair<std::string, std::string>> own) {
        std::vector<std::string> all = {FieldLine("cbStruct", std::to_string(cb)), FieldLine("pSession", "0")};
        for (const auto &[name, value] : own)
            all.push_back(FieldLine(name, value));
        all.push_back(FieldLine("pAsyncCtl", "0"));
        all.push_back(FieldLine("pRC", "0"));
        return all;
    };
    struct Case {
        ULONG function;
        const void *block;
        std::vector<std::string> lines;
    } cases[] = {
        {FM_FN_CHANGEITEMACCESS, &access, lines(CHANGEITEMACCESSDATA_SIZE, {{"hItem", "0"}, {"usAccessLevel", "2"}})},
        {FM_FN_CHECKINITEM, &checkIn, lines(CHECKINITEMDATA_SIZE, {{"pitemidItem", ""}})},
        {FM_FN_CHECKOUTITEM, &checkOut, lines(CHECKOUTITEMDATA_SIZE, {{"pitemidItem", item}})},
        {FM_FN_ENDTRANSACTION, &end, lines(ENDTRANSACTIONDATA_SIZE, {{"usAction", "2"}})},
        {FM_FN_MODIFYATTR, &modifyAttr,
         lines(MODIFYATTRDATA_SIZE, {{"usAttributeId", "65535"}, {"pAttrInfo", "0"}, {"fOperations", "65537"}})},
        {FM_FN_DELETEATTR, &deleteAttr, lines(DELETEATTRDATA_SIZE, {{"usAttributeId", "12"}})},
        {FM_FN_XREFATTR, &xrefAttr, lines(XREFATTRDATA_SIZE, {{"usAttributeId", "14"}})},
        {FM_FN_MODIFYCLASS, &modifyClass,
         lines(MODIFYCLASSDATA_SIZE, {{"pClassInfo", "0"},
                                      {"usClassType", "2"},
                                      {"usID", "40"},
                                      {"fClassOperations", "-2147483646"},
                                      {"usACL", "5"}})},
        {FM_FN_DELETECLASS, &deleteClass, lines(DELETECLASSDATA_SIZE, {{"usClassType", "1"}, {"usID", "7"}})},
        {FM_FN_DELETEINDEX, &deleteIndex,
         lines(DELETEINDEXDATA_SIZE, {{"usIndexClass", "4"}, {"pszIndexName", index}})},
        {FM_FN_GETCLASSINDEXES, &classIndexes, lines(GETCLASSINDEXESDATA_SIZE, {{"usIndexClass", "4"}})},
        {FM_FN_GETINDEXCLASSSTATUS, &status, lines(GETINDEXCLASSSTATUSDATA_SIZE, {{"usIdxClassID", "9"}})},
    };
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(TraceCallName(c.function));
        RCSTRUCT rc{};
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, c.function, const_cast<void *>(c.block));
        // Compared as a whole list, so a line too many, a missing one or a wrong order fails as
        // well as a wrong value.
        EXPECT_EQ(OwnFieldLines(TraceText()), c.lines);
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }
}

// The records a definition points to follow their fields; an attribute
// record is written as its header only, and an open-attribute handle as its
// address, never read, even when it cannot be.
TEST_F(Trace, TheRecordsOfADefinitionFollowTheirFieldsAndAHandleIsNeverRead)
{
    // The second element has the attribute number 9, which is used nowhere else, so that its
    // appearance can be searched for. The count of 2 below does not make the trace go beyond the
    // first.
    CLASSATTRSTRUCT attrs[2] = {{CLASSATTRSTRUCT_STRUCT, 1, 0, 5}, {CLASSATTRSTRUCT_STRUCT, 0, 0, 9}};
    CLASSINFOSTRUCT info{};
    info.pClassAttrStruct = attrs;
    info.usNbrAttrIds = 2;
    std::strcpy(info.szClassName, "INVOICES");
    // The same array is reached in two ways, through the class information and directly from the
    // block. Both are expected in the trace, under different prefixes.
    CREATECLASSDATA create{CREATECLASSDATA_SIZE, nullptr, &info, 0, FM_ACL_KEEP, attrs, nullptr, nullptr};

    CLASSINDEXATTRSTRUCT indexAttr{CLASSINDEXATTRSTRUCT_STRUCT, 5, FM_SORT_DESCENDING};
    // Here, too, the attribute record hangs on the index and on the block below, and is written
    // once under each name.
    CLASSINDEXSTRUCT index{CLASSINDEXSTRUCT_STRUCT, FM_INDEX_UNIQUE, &indexAttr, 1, "IXAMOUNT"};
    ADDINDEXDATA add{ADDINDEXDATA_SIZE, nullptr, 4, &index, &indexAttr, nullptr, nullptr};

    ATTRINFOSTRUCT attrInfo{};
    // A marker in a record of which only the header may be written.
    std::strcpy(attrInfo.szAttributeName, "TOTALSUM");
    CREATEATTRDATA attr{CREATEATTRDATA_SIZE, nullptr, &attrInfo, nullptr, nullptr};

    const GuardedPage page;
    // An address that would end the process if it were read. The handle's value has to be written
    // without touching what it points to.
    auto *closed = reinterpret_cast<ITEM *>(page.End());
    CHANGEITEMACCESSDATA access{CHANGEITEMACCESSDATA_SIZE, nullptr, closed, FM_ACCESS_UPDATE, nullptr, nullptr};

    Dump("");
    RCSTRUCT rc{};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_CREATECLASS, &create);
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_ADDINDEX, &add);
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_CREATEATTR, &attr);
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_CHANGEITEMACCESS, &access);
    const std::string trace = TraceText();
    // Each text ends with a line feed or with the next field's name. For the attribute record this
    // shows that its header is followed directly by pAsyncCtl, and for the handle that no line of
    // its own stands between it and usAccessLevel.
    for (const std::string &expected : std::vector<std::string>{
             "\nA  pClassInfo->szClassName        = INVOICES\n",
             "\nA  pClassInfo->pClassAttrStruct->usAttrId = 5\n",
             "\nA  pClassAttrStruct->fAttrRequiredField = TRUE\n",
             "\nA  usACL                          = 5\n",
             "\nA  pClassIndex->szIndexName       = IXAMOUNT\n",
             "\nA  pClassIndex->pClassIndexAttr->usIndexSortOrder = 2\n",
             "\nA  pClassIndexAttr->usAttrId      = 5\n",
             "\nS  pAttrInfo                      = " + Address(&attrInfo) + "\nA  pAsyncCtl ",
             "\nA  hItem                          = " + Address(closed) + "\nA  usAccessLevel ",
         })
        EXPECT_NE(trace.find(expected), std::string::npos) << expected;
    // The second attribute is never reached, nor the attribute record's fields.
    EXPECT_EQ(trace.find("= 9\n"), std::string::npos);
    EXPECT_EQ(trace.find("TOTALSUM"), std::string::npos);
    // The closed address is not marked as unreadable either, since the handle is treated as a
    // plain value and not as something to follow.
    EXPECT_EQ(trace.find("INVALID POINTER"), std::string::npos);
    EXPECT_EQ(trace.find("hItem->"), std::string::npos);
}

// The holder record of a check-in, check-out or access change follows the
// call's RCSTRUCT when usParam is 1, under each call's own name.
TEST_F(Trace, TheHolderRecordOfACheckOutCallIsWrittenUnderItsName)
{
    USERACCESSSTRUCT holder{};
    holder.ulStruct = USERACCESSSTRUCT_STRUCT;
    std::strcpy(holder.useridCheckout, "BOB");
    const std::string at = Address(&holder);
    struct Case {
        ULONG function;
        USHORT usParam;
        // The first two calls put the fields under a pointer's name. The check-out writes the
        // record under its type's name, without filling that name up to the column, and its fields
        // stand without a prefix.
        std::vector<std::string> result; // nothing after the RCSTRUCT when empty
    } cases[] = {
        {FM_FN_CHANGEITEMACCESS,
         1,
         {"S  pChangeItemAccess              = " + at,
          "A  pChangeItemAccess->ulStruct    = " + std::to_string(USERACCESSSTRUCT_STRUCT)}},
        {FM_FN_CHECKINITEM,
         1,
         {"S  pUserAccess                    = " + at,
          "A  pUserAccess->ulStruct          = " + std::to_string(USERACCESSSTRUCT_STRUCT)}},
        {FM_FN_CHECKOUTITEM,
         1,
         {"S  USERACCESSSTRUCT = " + at,
          "A  ulStruct                       = " + std::to_string(USERACCESSSTRUCT_STRUCT)}},
        {FM_FN_CHECKOUTITEM, 0, {}},
        {FM_FN_CHECKINITEM, 2, {}},
        {FM_FN_ENDTRANSACTION, 1, {}},
    };
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        RCSTRUCT rc{};
        rc.usParam = c.usParam;
        // Set for the refused cases as well, so that it is the usParam value or the call's number
        // that keeps the record out, and not a missing address.
        rc.ulParam1 = reinterpret_cast<uintptr_t>(&holder);
        TraceCallEnd(&rc, nullptr, c.function, nullptr);
        const std::string trace = ReadFile("FMDUMP.TXT");
        const auto lines = Lines(trace);
        ASSERT_GE(lines.size(), 15u);
        if (c.result.empty()) {
            EXPECT_EQ(lines.size(), 15u) << trace;
        } else {
            // With the header at entry 15 and ulStruct at 16, the access level is 17 and the user
            // 18, the entry examined below.
            ASSERT_EQ(lines.size(), 15u + 5u) << trace; // a header and four fields
            EXPECT_EQ(lines[15], c.result[0]);
            EXPECT_EQ(lines[16], c.result[1]);
            EXPECT_NE(lines[18].find("useridCheckout"), std::string::npos);
            EXPECT_TRUE(lines[18].ends_with(" = BOB")) << lines[18];
        }
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }
}

// The work-basket and work-flow calls write their blocks under their names
// with their fields in order; a flow's information block leaves its count
// flag out, and a definition's record follows its block.
TEST_F(Trace, TheWorkBasketAndWorkFlowCallsWriteTheirBlocks)
{
    // The blocks of these calls open and close with the same fields as those above, so only the
    // fields in between are listed.
    auto fields = [](std::vector<std::string> names) {
        names.insert(names.begin(), {"cbStruct", "pSession"});
        names.insert(names.end(), {"pAsyncCtl", "pRC"});
        return names;
    };
    struct Case {
        ULONG function;
        std::string block;
        std::vector<std::string> fields;
    } cases[] = {
        {FM_FN_CREATEWORKBASKET, "CREATEWORKBASKETDATA", fields({"pWorkBasketInfo"})},
        {FM_FN_MODIFYWORKBASKET, "MODIFYWORKBASKETDATA", fields({"pWBitemID", "pWorkBasketInfo"})},
        {FM_FN_DELETEWORKBASKET, "DELETEWORKBASKETDATA", fields({"pWBitemID"})},
        {FM_FN_CREATEWORKFLOW, "CREATEWORKFLOWDATA", fields({"pwfInfo", "pWbIds"})},
        {FM_FN_MODIFYWORKFLOW, "MODIFYWORKFLOWDATA", fields({"pitemidWF", "pwfInfo"})},
        {FM_FN_DELETEWORKFLOW, "DELETEWORKFLOWDATA", fields({"pitemidWF"})},
        {FM_FN_LISTWORKBASKETS, "LISTWORKBASKETDATA", fields({})},
        {FM_FN_LISTWORKFLOWS, "LISTWORKFLOWSDATA", fields({})},
        {FM_FN_GETWORKBASKETINFO, "GETWORKBASKETINFODATA", fields({"pitemidWB"})},
        {FM_FN_GETWORKFLOWINFO, "GETWORKFLOWINFODATA", fields({"pszWorkflowItemID"})},
    };
    alignas(std::max_align_t) unsigned char block[256] = {};
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        RCSTRUCT rc{};
        // Null pointers in the zeroed block keep the nested records down to their headers.
        // FieldNames leaves headers out, so the list holds the block's own fields only.
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, c.function, block);
        const std::string trace = TraceText();
        const auto lines = Lines(trace);
        ASSERT_GE(lines.size(), 3u) << trace;
        EXPECT_EQ(lines[2], "S  " + c.block + " = " + Address(block));
        EXPECT_EQ(FieldNames(trace), c.fields);
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }

    // The loop above has shown the block without its record. This part adds a filled one, to see
    // its fields under the pointer's name and a flag of 0 written as FALSE.
    WORKBASKETINFOSTRUCT wb{};
    wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
    std::strcpy(wb.szWorkBasketName, "INTAKE");
    CREATEWORKBASKETDATA create{CREATEWORKBASKETDATA_SIZE, nullptr, &wb, nullptr, nullptr};
    RCSTRUCT rc{};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_CREATEWORKBASKET, &create);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("pWorkBasketInfo->szWorkBasketName = INTAKE"), std::string::npos) << trace;
    EXPECT_NE(trace.find("pWorkBasketInfo->bRemoveAfterIndex = FALSE"), std::string::npos) << trace;
    FmTraceReset();
    fs::remove("FMDUMP.TXT");
}

// A user's record shows only its size and security values: neither its names
// nor its password; an access-list update shows its first entry.
TEST_F(Trace, TheUserAndAccessBlocksWriteNoNameAndNoPasswordOfAUser)
{
    USERINFOSTRUCT user{};
    user.ulStruct = USERINFOSTRUCT_STRUCT;
    // Three marker texts in fields that must not be shown. The security value set below is the one
    // field that proves the record was written at all.
    std::strcpy(user.szUserName, "UTUSER");
    std::strcpy(user.szUserPassword, "SECRETPW");
    std::strcpy(user.szNewUserName, "UTNEWNAME");
    user.sPatronSecurity = 7;
    MODIFYUSERDATA modify{MODIFYUSERDATA_SIZE, nullptr, &user, FM_MODUSER_PASSWORD, nullptr, nullptr};
    // The entries differ in their patron, which tells the first from the second. The block counts
    // two of them, but UTSECOND must not be found.
    ACCESSDATA entries[2] = {{ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_GROUP, "UTSTAFF", "UTCLERKS"},
                             {ACCESSDATA_STRUCT, FM_ACL_ROW_ADD, FM_ACL_PATRON_USER, "UTSECOND", "UTCLERKS"}};
    char name[] = "UTACL";
    UPDATEACCESSLISTDATA update{
        UPDATEACCESSLISTDATA_SIZE, nullptr, name, nullptr, FM_ACL_CREATE, entries, 2, nullptr, nullptr};

    Dump("");
    RCSTRUCT rc{};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_MODIFYUSER, &modify);
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_UPDATEACCESSLIST, &update);
    const std::string trace = TraceText();
    for (const std::string &expected : std::vector<std::string>{
             "\nA  pUserInfo->sPatronSecurity     = 7\n",
             "\nA  pszACLName                     = UTACL\n",
             "\nA  pAccessEntries->chPatron       = UTSTAFF\n",
         })
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << trace;
    for (const char *hidden : {"UTUSER", "SECRETPW", "UTNEWNAME", "UTSECOND"})
        EXPECT_EQ(trace.find(hidden), std::string::npos) << hidden;
}

// The work-in-process blocks are written field by field in their order; a
// negative priority of a route as its unsigned 16-bit value.
TEST_F(Trace, TheWorkInProcessCallsWriteTheirBlocks)
{
    // Adds the common first and last fields to a call's own, so COMPLETEWORKFLOW is expected with
    // cbStruct, pSession, pitemidWipItem, pAsyncCtl and pRC.
    auto fields = [](std::vector<std::string> names) {
        names.insert(names.begin(), {"cbStruct", "pSession"});
        names.insert(names.end(), {"pAsyncCtl", "pRC"});
        return names;
    };
    struct Case {
        ULONG function;
        std::string block;
        std::vector<std::string> fields;
    } cases[] = {
        {FM_FN_STARTWORKFLOW, "STARTWORKFLOWDATA",
         fields({"pitemidItem", "pszWorkflowItemID", "usInitialPriority", "pitemidWB", "fOverload"})},
        {FM_FN_ROUTEWIPITEM, "ROUTEWIPITEMDATA", fields({"pitemidWipItem", "pitemidWB", "fOverload", "sPriority"})},
        {FM_FN_CHANGEWORKFLOW, "CHANGEWORKFLOWDATA", fields({"pitemidWipItem", "pszWorkflowItemID"})},
        {FM_FN_COMPLETEWORKFLOW, "COMPLETEWORKFLOWDATA", fields({"pitemidWipItem"})},
        {FM_FN_REMOVEFROMWORKFLOW, "REMOVEFROMWORKFLOWDATA", fields({"pitemidWipItem"})},
        {FM_FN_ADDWORKBASKETITEM, "ADDWORKBASKETITEMDATA",
         fields({"pitemidWB", "pitemidItem", "usInitialPriority", "fOverload"})},
        {FM_FN_REMOVEWORKBASKETITEM, "REMOVEWORKBASKETITEMDATA", fields({"pitemidWB", "pitemidItem"})},
        {FM_FN_GETNEXTWORKBASKETITEM, "GETNEXTWORKBASKETITEMDATA", fields({"pitemidWB", "fOpen", "usAccessLevel"})},
        {FM_FN_SETWORKBASKETITEMPRIORITY, "SETWORKBASKETITEMPRIORITYDATA",
         fields({"pitemidWBItem", "usPriorityValue"})},
        {FM_FN_GETWORKBASKETITEMPRIORITY, "GETWORKBASKETITEMPRIORITYDATA", fields({"pitemidWBItem"})},
        {FM_FN_GETNEXTWORKBASKETINWORKFLOW, "NEXTWORKBASKETINWORKFLOWDATA", fields({"pitemidWipItem"})},
    };
    alignas(std::max_align_t) unsigned char block[256] = {};
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        RCSTRUCT rc{};
        TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, c.function, block);
        const std::string trace = TraceText();
        const auto lines = Lines(trace);
        ASSERT_GE(lines.size(), 3u) << trace;
        // The record's name comes from the trace's description and not from the call's:
        // GETNEXTWORKBASKETINWORKFLOW writes a NEXTWORKBASKETINWORKFLOWDATA.
        EXPECT_EQ(lines[2], "S  " + c.block + " = " + Address(block));
        EXPECT_EQ(FieldNames(trace), c.fields);
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }

    ROUTEWIPITEMDATA route{};
    // As an unsigned 16-bit number this is 65536 - 5536 = 60000, the value looked for below. The
    // expressions there allow any number of blanks, so they do not depend on the column width.
    route.sPriority = -5536;
    route.fOverload = 1;
    RCSTRUCT rc{};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_ROUTEWIPITEM, &route);
    const std::string trace = TraceText();
    EXPECT_TRUE(std::regex_search(trace, std::regex("sPriority += 60000"))) << trace;
    EXPECT_TRUE(std::regex_search(trace, std::regex("fOverload += TRUE"))) << trace;
    FmTraceReset();
    fs::remove("FMDUMP.TXT");
}

// A content-class block writes the class's size and number, never its name
// or description; the object-server define blocks write no argument lines.
TEST_F(Trace, TheContentClassBlockWritesTheClassNumberOnly)
{
    Dump("");
    // The name and the description differ in case, and the search below is for the upper-case name
    // only.
    CONTENTCLASSINFO cc{CONTENTCLASSINFO_STRUCT, 4097, "INVOICE", "Supplier invoices"};
    RCSTRUCT rc{};
    ADDCONTENTCLASSDATA block{ADDCONTENTCLASSDATA_SIZE, nullptr, &cc, nullptr, &rc};
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_ADDCONTENTCLASS, &block);
    // The digit makes the marker unique: the call's own name, QX3DEFINEOBJSERV, contains the
    // letters in front of it and is expected in the trace.
    char server[] = "OBJSERV9";
    DFNOBJSERVDATA define{};
    define.cbStruct = DFNOBJSERVDATA_SIZE;
    define.pszObjectServerName = server;
    define.pRC = &rc;
    TraceCallStart(&rc, FM_TRACE_MODE_SYNC, nullptr, FM_FN_DEFINEOBJSERV, &define);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("QX3ADDCONTENTCLASS"), std::string::npos) << trace;
    EXPECT_NE(trace.find("ADDCONTENTCLASSDATA"), std::string::npos) << trace;
    EXPECT_NE(trace.find("pContentClsInfo->usContentClsID"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("INVOICE"), std::string::npos) << trace;
    EXPECT_NE(trace.find("QX3DEFINEOBJSERV"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("OBJSERV9"), std::string::npos) << trace;
}

// The names of the records and fields that an end record writes after the
// call's RCSTRUCT: header lines as "S name", field lines as their name.
std::vector<std::string> ResultNames(const std::string &trace)
{
    constexpr size_t rcLines = 15; // the empty first line, the call line, the RCSTRUCT's header and 12 fields
    const auto lines = Lines(trace);
    std::vector<std::string> names;
    // Starts behind the part that each full end record has. A trace that stops there gives an
    // empty list, which is how a case says that no result may be written.
    for (size_t i = rcLines; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::string name = line.substr(3, line.find(" = ") - 3);
        name.erase(name.find_last_not_of(' ') + 1);
        // Header lines keep their S, so that a pointer field and the record that follows it under
        // the same name remain two different entries.
        names.push_back(line[0] == 'S' ? "S " + name : name);
    }
    return names;
}

// A record's header followed by its fields, each under the record's name.
std::vector<std::string> Under(const std::string &record, std::vector<std::string> fields)
{
    // Works on a copy of the list. Under("pObj", {"ulPart"}) gives "S pObj" and "pObj->ulPart",
    // the form in which ResultNames reports a record. The record's own name may itself contain
    // arrows, which is how nested records are built.
    for (std::string &field : fields)
        field = record + "->" + field;
    fields.insert(fields.begin(), "S " + record);
    return fields;
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts)
{
    // Joins the parts in the order given. A record that is interrupted by a nested one is put
    // together from several parts this way, as the snapshot below is.
    std::vector<std::string> all;
    for (auto &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The result records of the table-of-contents, snapshot, work-basket,
// work-flow, suspension, document-part and item calls follow the call's
// RCSTRUCT under their own names, each with its whole field list in record
// order, and only when their condition on usParam, ulParam1 and ulParam2
// holds; a record's nested records follow the field that points to them.
TEST_F(Trace, TheResultRecordsOfACallAreWrittenWithTheirWholeFieldLists)
{
    const std::vector<std::string> objFields = {"ulStruct", "ulPart", "sVersion", "szItemID", "chRepType"};
    // For a record that lies inside another and is not pointed to: its fields carry the member's
    // name with an arrow, but there is no header line for it. That is why Under is not used here.
    auto objIn = [&objFields](const std::string &member) {
        std::vector<std::string> names;
        for (const std::string &field : objFields)
            names.push_back(member + "->" + field);
        return names;
    };
    const std::vector<std::string> objAccFields = Concat(
        {{"ulCheckValue", "pFile", "pBuff"},
         objIn("Obj"),
         {"ucCmdAcc", "hElement", "ulMemSize", "pMemLoc", "bCheckedOut", "bUserHasFile", "accessBlob", "hmtxItemSem"}});
    const std::vector<std::string> tocControlFields = {
        "ulCheckValue",    "tsItemChanged",  "tsItemUser",     "pszItemID",         "usItemTypeFilter", "usWipFilter",
        "usSuspendFilter", "usNbrOfClasses", "pusClassIdList", "ulNumOfTOCEntries", "hmtxHTOCSem",      "pTOCEntry"};
    const std::vector<std::string> tocEntryFields = {"ulStruct",   "usItemStatus", "usIndexClass",
                                                     "usItemType", "szItemID",     "tsItemChanged"};
    const std::vector<std::string> userAccessFields = {"ulStruct", "ulAccessLevel", "useridCheckout", "szItemID"};
    const std::vector<std::string> itemInfoFields = {"ulStruct",    "fSuspended",   "usItemType",     "usIndexClass",
                                                     "usWipStatus", "ulOpenStatus", "useridCheckout", "szLabel"};

    // Zeroed memory serves every record whose nested pointers may be null.
    alignas(std::max_align_t) static unsigned char zero[2048];
    // The zeroed memory is read as several record types. This stops the build if either of these
    // two should outgrow it, since the trace would then read past its end.
    static_assert(sizeof(OBJACC) <= sizeof zero && sizeof(OBJINFOSTRUCT) <= sizeof zero);
    // Used as a valid address in the refused cases too, so that a condition that is too loose
    // writes a record instead of passing unseen.
    const auto at = reinterpret_cast<uintptr_t>(zero);

    TOCENTRYSTRUCT entry{TOCENTRYSTRUCT_STRUCT,       FM_TOC_CHANGED, 12, 2, "FOLDER0000000001",
                         "2026-12-29-10.00.00.000000"};
    // Besides this filled control block, the cases also use a zeroed one. There the entry pointer
    // is null and only its "(NULL)" header follows, while here the entry's fields do.
    TOCCONTROLSTRUCT toc{};
    toc.ulCheckValue = 0x562C16;
    toc.ulNumOfTOCEntries = 1;
    toc.pTOCEntry = &entry;

    WMSNAPSHOTSTRUCT wm{};
    wm.ulStruct = WMSNAPSHOTSTRUCT_STRUCT;
    wm.usPriority = 7;
    std::strcpy(wm.szWorkBasketID, "BASKET0000000001");
    ATTRLISTSTRUCT attr{};
    // The attribute number and the priority above are values that the cases look for by their full
    // field names, to show that each nested record is read from the right place.
    attr.usAttrId = 61445;
    ICVIEWSTRUCT view{};
    view.ulStruct = ICVIEWSTRUCT_STRUCT;
    view.PATTRLISTSTRUCT = &attr;
    view.usNumAttributes = 1;
    // Leads to three further records: the work state, the class view and, through the view, its
    // attribute. The view's own next pointer stays null, so its header appears in the middle of
    // the view's fields.
    SNAPSHOTSTRUCT snap{};
    snap.ulStruct = SNAPSHOTSTRUCT_STRUCT;
    snap.pWmSnapshot = &wm;
    snap.pICView = &view;
    snap.ulOpenStatus = FM_OPEN_STATUS_CLOSED;
    std::strcpy(snap.szItemID, "ITEM000000000001");

    // The second element stays zeroed, and the case passes 2 in ulParam2.
    AFFTOCENTRYSTRUCT parts[2] = {}; // an array: only its first element is written
    parts[0].ulStruct = AFFTOCENTRYSTRUCT_STRUCT;
    parts[0].AnnotationData.usY = 9;
    parts[0].ulObjType = 8;
    std::strcpy(parts[0].Obj.chRepType, "ANNOTATE");
    parts[0].ulPartFlags = 3;

    struct Case {
        const char *what;
        ULONG function;
        USHORT usParam;
        uintptr_t param1;
        uintptr_t param2;
        // Names are compared as a complete list and values only where a case gives some, because
        // most records here are zeroed and their order and names are what counts.
        std::vector<std::string> names;  // nothing after the RCSTRUCT when empty
        std::vector<std::string> values; // field lines that must be there
    } cases[] = {
        {"suspension criteria",
         FM_FN_GETSUSPENDCRITERIA,
         0,
         at,
         0,
         Under("pRelCriteriaStruct", {"ulStruct", "usReleaseType", "itemidDeadlineWB", "tsExpDateTime", "itemidReadyWB",
                                      "usNumAwaitedClasses"}),
         {}},
        {"suspension criteria without a record", FM_FN_GETSUSPENDCRITERIA, 1, 0, at, {}, {}},
        {"table-of-contents updates",
         FM_FN_GETTOCUPDATES,
         0,
         0,
         at,
         Concat({Under("pTocControlStruct", tocControlFields), {"S pTocControlStruct->pTOCEntry"}}),
         {}},
        {"table-of-contents updates without a handle", FM_FN_GETTOCUPDATES, 3, at, 0, {}, {}},
        {"work-basket information",
         FM_FN_GETWORKBASKETINFO,
         2,
         at,
         0,
         Under("pWorkBasketInfo",
               {"cbStruct", "szWorkBasketName", "chAccessListName", "usWBLoadLimit", "bRemoveAfterIndex", "bSystemCntl",
                "szWBUsrFun", "szWBUsrDLL", "szWorkBasketPrivString"}),
         {}},
        {"work-basket information without usParam", FM_FN_GETWORKBASKETINFO, 0, at, at, {}, {}},
        {"work-flow information",
         FM_FN_GETWORKFLOWINFO,
         1,
         at,
         0,
         Under("pWFInfo", {"cbStruct", "szWorkFlowName", "chAccessListName", "cmdHistoryLogDisposition",
                           "usNbrItemsinWf", "usNbrWbIds", "pWbIds", "szWorkFlowPrivString"}),
         {}},
        {"catalogued part",
         FM_FN_CATALOGOBJECT,
         0,
         at,
         at,
         Concat({Under("pObj", objFields), Under("pObjAcc", objAccFields)}),
         {}},
        {"catalogued part without an access block", FM_FN_CATALOGOBJECT, 0, at, 0, Under("pObj", objFields), {}},
        {"created part",
         FM_FN_CREATEOBJECT,
         0,
         at,
         at,
         Concat({Under("pObj", objFields), Under("pObjAcc", objAccFields)}),
         {}},
        {"created part with its access block only", FM_FN_CREATEOBJECT, 0, 0, at, Under("pObjAcc", objAccFields), {}},
        {"affiliated parts",
         FM_FN_GETITEMAFFILIATEDTOC,
         1,
         reinterpret_cast<uintptr_t>(parts),
         2,
         Under("pAffTocEntry",
               Concat({{"ulStruct", "AnnotationData->ulStruct", "AnnotationData->ulPart",
                        "AnnotationData->ulPageNumber", "AnnotationData->usX", "AnnotationData->usY",
                        "AnnotationData->usT", "AnnotationData->usAnnotUnused", "ulObjType"},
                       objIn("Obj"),
                       {"ulObjConCls", "ulObjLength", "ulPartSeqNumber", "ulPartFlags", "tsCreate", "tsModify"}})),
         {FieldLine("pAffTocEntry->ulStruct", std::to_string(AFFTOCENTRYSTRUCT_STRUCT)),
          FieldLine("pAffTocEntry->AnnotationData->usY", "9"), FieldLine("pAffTocEntry->ulObjType", "8"),
          FieldLine("pAffTocEntry->Obj->chRepType", "ANNOTATE"), FieldLine("pAffTocEntry->ulPartFlags", "3")}},
        {"affiliated parts without usParam", FM_FN_GETITEMAFFILIATEDTOC, 0, at, 0, {}, {}},
        {"table of contents",
         FM_FN_GETTOC,
         1,
         reinterpret_cast<uintptr_t>(&entry),
         reinterpret_cast<uintptr_t>(&toc),
         Concat({Under("pTOCControl", tocControlFields), Under("pTOCControl->pTOCEntry", tocEntryFields)}),
         {FieldLine("pTOCControl->ulCheckValue", std::to_string(0x562C16)),
          FieldLine("pTOCControl->ulNumOfTOCEntries", "1"), FieldLine("pTOCControl->pTOCEntry", Address(&entry)),
          FieldLine("pTOCControl->pTOCEntry->usItemStatus", std::to_string(FM_TOC_CHANGED)),
          FieldLine("pTOCControl->pTOCEntry->szItemID", "FOLDER0000000001")}},
        {"snapshot",
         FM_FN_GETITEMSNAPSHOT,
         1,
         reinterpret_cast<uintptr_t>(&snap),
         0,
         Concat({Under("pSnapShot", {"ulStruct", "pWmSnapshot"}),
                 Under("pSnapShot->pWmSnapshot", {"ulStruct", "usWIPStatus", "usReleaseType", "usPriority",
                                                  "szWorkFlowID", "tsWFEntry", "tsEnteredWB", "szWorkBasketID"}),
                 {"pSnapShot->pICView"},
                 Under("pSnapShot->pICView", {"ulStruct", "pNextICView"}),
                 {"S pSnapShot->pICView->pNextICView", "pSnapShot->pICView->PATTRLISTSTRUCT"},
                 Under("pSnapShot->pICView->PATTRLISTSTRUCT",
                       {"ulStruct", "pszAttributeValue", "fAttrFlags", "usAttrId", "usAttrType"}),
                 {"pSnapShot->pICView->usIndexClass", "pSnapShot->pICView->usViewId",
                  "pSnapShot->pICView->usNumAttributes", "pSnapShot->usNumViews", "pSnapShot->usItemType",
                  "pSnapShot->ulOpenStatus", "pSnapShot->szItemID", "pSnapShot->useridCheckout", "pSnapShot->tsCreate",
                  "pSnapShot->tsModify"}}),
         {FieldLine("pSnapShot->pWmSnapshot->usPriority", "7"),
          FieldLine("pSnapShot->pWmSnapshot->szWorkBasketID", "BASKET0000000001"),
          FieldLine("pSnapShot->pICView->PATTRLISTSTRUCT->usAttrId", "61445"),
          FieldLine("pSnapShot->pICView->usNumAttributes", "1"),
          FieldLine("pSnapShot->ulOpenStatus", std::to_string(FM_OPEN_STATUS_CLOSED)),
          FieldLine("pSnapShot->szItemID", "ITEM000000000001")}},
        {"snapshot without usParam 1", FM_FN_GETITEMSNAPSHOT, 2, reinterpret_cast<uintptr_t>(&snap), 0, {}, {}},
        {"opened part", FM_FN_OPENOBJECT, 0, at, 0, Under("pObj", objAccFields), {}},
        {"part information",
         FM_FN_QUERYOBJECT,
         0,
         at,
         0,
         Under("pObjInfoStruct",
               {"ulStruct", "ulObjSize", "lSMSRetention", "lEstimateRetrieveTime", "ulAvail", "ulObjConCls",
                "usPageNum", "tsCreate", "tsExpiration", "tsLastRef", "tsModify", "tsEnterSG", "tsEnterSC",
                "szCollectionName", "szObjectName", "szMgtCls", "szStgCls", "szDataCls", "szStoreSite"}),
         {}},
        {"part information without a record", FM_FN_QUERYOBJECT, 1, 0, at, {}, {}},
        // The holder of a deleted item is written by ulParam2, not ulParam1.
        {"deleted item with ulParam2", FM_FN_DELETEITEM, 0, at, 1, Under("pUserAccess", userAccessFields), {}},
        {"deleted item without ulParam2", FM_FN_DELETEITEM, 1, at, 0, {}, {}},
        // Any usParam but 0 writes the item's information.
        {"item information with usParam 2", FM_FN_GETITEMINFO, 2, at, 0, Under("pItemInfo", itemInfoFields), {}},
        {"item information with usParam 1", FM_FN_GETITEMINFO, 1, at, 0, Under("pItemInfo", itemInfoFields), {}},
        {"item information with usParam 0", FM_FN_GETITEMINFO, 0, at, at, {}, {}},
    };
    Dump("");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RCSTRUCT rc{};
        // Each case has its own RCSTRUCT and writes one end record. No start record is needed, as
        // the results depend only on the function number and the three result fields.
        const std::string trace = EndRecord(rc, c.function, c.usParam, c.param1, c.param2);
        const auto lines = Lines(trace);
        ASSERT_GE(lines.size(), 15u) << trace;
        EXPECT_EQ(lines[2], "S  RCSTRUCT = " + Address(&rc));
        // The exact comparison covers both directions: a result that is missing and one that
        // should not have been written.
        EXPECT_EQ(ResultNames(trace), c.names) << trace;
        for (const std::string &value : c.values)
            EXPECT_NE(std::find(lines.begin(), lines.end(), value), lines.end()) << value << trace;
        // The trace is reset and its file deleted so that the next case again begins with an empty
        // first entry; otherwise its records would not start at entry 15.
        FmTraceReset();
        fs::remove("FMDUMP.TXT");
    }
}

} // namespace
