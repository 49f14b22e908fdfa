// The class exits loaded by name as the image services load them, against the
// fake services and a content-class program of the tests': the arguments and
// the file a pattern gives, which programs may run, the question after a
// change and what each answer leaves, the file removed in every case, the
// end of a program told to the view that started it, and a failure before
// the start that starts nothing.
#include "hostfixture.h"
#include "kqzouecc.h"
#include "uecc_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <list>
#include <sstream>

namespace {

using kqz::uecc::PlanArguments;
using kqz::uecc::ProgramMayRun;

// The expected values follow PlanArguments step by step. For ". TIF %s word" the dot and the blank
// after it are dropped, TIF becomes the extension, and the rest splits into "%s" and "word", of
// which the first becomes the file name. Nothing is created on disk.
TEST(ClassExitPlan, PatternsGiveTheFileAndTheArguments)
{
    const std::string stem = "/r/WORK/ABCDEFGH";
    struct Row {
        const char *pattern;
        const char *file;
        std::vector<std::string> args;
    };
    const std::string f = stem + ".XYZ", tif = stem + ".TIF";
    // Rows worth tracing: ".LONGER" stops at three characters and gives LON, the rest up to the
    // blank being dropped. "./../x" has no letter or digit after the dot, so the passed XYZ stays.
    // In "%s then %S" a single marker is replaced, and "%s" is looked for before "%S". Words split
    // at blanks alone, so "a;rm" stays one argument.
    const Row rows[] = {
        {". TIF %s word", ".TIF", {tif, "word"}},
        {".TIF %s word", ".TIF", {tif, "word"}},
        {"-e -x", ".XYZ", {"-e", "-x", f}},
        {"", ".XYZ", {f}},
        {".TXT", ".TXT", {stem + ".TXT"}},
        {".LONGER %s", ".LON", {stem + ".LON"}},
        {"-o=%S", ".XYZ", {"-o=" + f}},
        {"%s then %S", ".XYZ", {f, "then", "%S"}},
        {"a;rm -rf x %s", ".XYZ", {"a;rm", "-rf", "x", f}},
        {"  spaced   %s  ", ".XYZ", {"spaced", f}},
        {"./../x %s", ".XYZ", {f}},
        {".T/X %s", ".T", {stem + ".T"}},
    };
    for (const Row &row : rows) {
        const kqz::uecc::Command c = PlanArguments(row.pattern, stem, "XYZ");
        EXPECT_EQ(c.file, stem + row.file) << row.pattern;
        EXPECT_EQ(c.args, row.args) << row.pattern;
    }
}

class ClassExitPrograms : public FreshRoot {};

// The refused files are each built to break one rule of ProgramMayRun and pass the others, so a
// row that starts to run points at the check that was lost.
TEST_F(ClassExitPrograms, OnlyAProgramOnlyItsOwnerMayChangeRuns)
{
    const std::string bin = root + "/BIN";
    const std::string copy = bin + "/editor", link = bin + "/linked", plain = bin + "/plain";
    const std::string shared = bin + "/lib.so", open = root + "/OPEN", inOpen = open + "/editor";
    WriteHost(copy, ReadHost(KQZ_UECC_TESTPGM));
    chmod(copy.c_str(), 0700);
    // The link's target is accepted on its own; the link is refused because the file is opened
    // with O_NOFOLLOW.
    ASSERT_EQ(symlink(copy.c_str(), link.c_str()), 0);
    WriteHost(plain, ReadHost(KQZ_UECC_TESTPGM));
    chmod(plain.c_str(), 0600);
    WriteHost(shared, ReadHost(KQZ_UECC_MODULE_FILE));
    // The execute bit is set so that the refusal can come only from the ELF check: type ET_DYN
    // with no PT_INTERP header.
    chmod(shared.c_str(), 0700);
    mkdir(open.c_str(), 0700);
    WriteHost(inOpen, ReadHost(KQZ_UECC_TESTPGM));
    chmod(inOpen.c_str(), 0700);
    // The program inside keeps mode 0700; it is refused because others may write to its folder and
    // so could swap the file.
    chmod(open.c_str(), 0777);
    const std::string groupWritable = bin + "/gw";
    WriteHost(groupWritable, ReadHost(KQZ_UECC_TESTPGM));
    chmod(groupWritable.c_str(), 0770);
    struct Row {
        std::string program;
        bool runs;
    };
    // KQZ_UECC_TESTPGM is run from where it was built, so that folder and the file must belong to
    // the test's account or root and be writable by no one else, or this row fails. The two
    // relative names and the empty one fail at the test for a leading "/"; the folder opens but is
    // no regular file.
    const Row rows[] = {
        {copy, true},           {KQZ_UECC_TESTPGM, true},
        {"editor", false},      {"BIN/editor", false},
        {link, false},          {plain, false},
        {shared, false},        {inOpen, false},
        {groupWritable, false}, {bin + "/missing", false},
        {bin, false},           {"", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProgramMayRun(row.program.c_str()), row.runs) << row.program;
    EXPECT_FALSE(ProgramMayRun(nullptr));
    chmod(open.c_str(), 0700);
}

constexpr ULONG kObject = 301, kOtherObject = 302, kNotify = 0x5107;
const std::string kContent = "the part's bytes\n";

// The entries are called through pointers looked up by name, so they are null until SetUp has
// loaded them.
struct Exits {
    PFNSTOREINFO store = nullptr;
    PFNDELETEINFO remove = nullptr;
    PFNUECCSTARTCLASS start = nullptr;
    PFNUECCSETCLASS set = nullptr;
    PFNUECCENDCLASS end = nullptr;
};

class ClassExits : public HostExits {
protected:
    struct View {
        // The module keeps the raw address of this data in its registration list. Holding it by
        // unique_ptr keeps that address the same when the View is moved into the list.
        std::unique_ptr<VIEWDATA> data;
        Host windows;
        HWND notify = 0;
    };
    void SetUp() override
    {
        HostExits::SetUp();
        LoadEntry(UECC_MODULE, "StoreInfo", &e.store);
        LoadEntry(UECC_MODULE, "DeleteInfo", &e.remove);
        LoadEntry(UECC_MODULE, "SimOpsStartClass", &e.start);
        LoadEntry(UECC_MODULE, "SimOpsSetClass", &e.set);
        LoadEntry(UECC_MODULE, "SimOpsEndClass", &e.end);
        host.content[kObject] = kContent;
        host.content[kOtherObject] = kContent;
    }
    void TearDown() override
    {
        // Deregister before the view data is freed with the fixture, or the module's list would
        // keep dangling pointers. A view that a test already removed matches no entry, which does
        // no harm.
        for (View &v : views)
            e.remove(v.data.get(), 0);
        HostExits::TearDown();
    }
    View &AddView(ULONG hObject, ULONG mode = VW_OPEN_UPDATE)
    {
        View v;
        v.data = std::make_unique<VIEWDATA>();
        std::memset(v.data.get(), 0, sizeof(VIEWDATA));
        v.data->ulKind = VW_HOST_VIEW;
        v.data->ulOpenMode = mode;
        // The module looks for an object in the first ulLoaded slots, so with 0 here the view
        // would not be found.
        v.data->ulLoaded = 1;
        v.data->aSlot[0].hObject = hObject;
        v.windows = MakeHost(900 + static_cast<ULONG>(views.size()), v.data.get());
        v.data->hwndClient = v.windows.client;
        // A notify window per view lets a test count the messages of each view separately.
        v.notify = Window(HWND_OBJECT, 0);
        EXPECT_EQ(e.store(v.data.get(), v.windows.client), 1u);
        views.push_back(std::move(v));
        return views.back();
    }
    ULONG Start(View &v, ULONG hObject, const char *pattern, UECCCLASSBLOCK **block,
                const char *program = KQZ_UECC_TESTPGM)
    {
        // The 17 is a caller number that the block must hand back unchanged. A null work folder
        // skips the check of that folder.
        return e.start(v.notify, kNotify, hObject, 17, program, nullptr, pattern, 0, block);
    }
    std::vector<std::string> ProgramArgs()
    {
        // The test program leaves one line per argument, so an argument with blanks in it still
        // comes back as one entry.
        std::vector<std::string> args;
        std::istringstream in(ReadHost(root + "/PGMARGS"));
        for (std::string line; std::getline(in, line);)
            args.push_back(line);
        return args;
    }
    // Waits until the program has written its arguments and ended (its
    // notification reached the view's notify window).
    void AwaitEnd(const View &v)
    {
        // The wait is bounded: after 500 rounds it returns without reporting anything, and the
        // checks that follow in the test have to notice the missing notification.
        for (int k = 0; k < 500 && CountSeen(v.notify, kNotify) == 0; ++k)
            Pump(10);
    }
    size_t WorkFiles()
    {
        size_t n = 0;
        if (DIR *d = opendir((root + "/WORK").c_str())) {
            // Skips "." and ".."; the module's own names start with a letter, so they are counted.
            // A WORK folder that does not exist counts as 0.
            while (dirent *ent = readdir(d))
                n += ent->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }

    Exits e;
    std::list<View> views; // a list: a test holds on to the views it made
};

TEST_F(ClassExits, TheProgramGetsTheFileAsOneArgumentInTheWorkFolder)
{
    View &v = AddView(kObject);
    UECCCLASSBLOCK *block = nullptr;
    ASSERT_EQ(Start(v, kObject, ". TIF %s word", &block), 0u);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(v.data->fHandlerRunning, 1u);
    EXPECT_EQ(block->hObject, kObject);
    EXPECT_EQ(block->ulCaller, 17u);
    const std::string file = block->szFile;
    EXPECT_EQ(file.substr(0, root.size() + 6), root + "/WORK/");
    const std::string name = file.substr(root.size() + 6);
    // Eight random letters, the dot and "TIF" make 12 characters.
    ASSERT_EQ(name.size(), 12u) << name;
    EXPECT_EQ(name.substr(8), ".TIF");
    for (size_t k = 0; k < 8; ++k)
        EXPECT_TRUE(name[k] >= 'A' && name[k] <= 'Z') << name;
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadHost(file), kContent);
    // Ending too early would stop the program before it had written its arguments.
    AwaitEnd(v);
    EXPECT_EQ(ProgramArgs(), (std::vector<std::string>{file, "word"}));
    // The session is gone by now, and the exit accepts ERROR_SMG_SESSION_NOT_FOUND as success. The
    // block is freed here and must not be read afterwards.
    EXPECT_EQ(e.end(block), 0u) << "a program that has ended already is no failure";
    EXPECT_EQ(v.data->fHandlerRunning, 0u);
    EXPECT_EQ(WorkFiles(), 0u);
}

TEST_F(ClassExits, AChangedFileIsOfferedBackAndTheFileGoesEitherWay)
{
    struct Row {
        const char *name;
        ULONG mode;
        const char *pattern;
        const char *answers;
        const char *box; // null: no box
        bool stored;
    };
    // In both "replaced" rows the answer would be Yes, but Examine finds another inode or fails to
    // open a link, so no question is asked and nothing is stored. The display-only view gets the
    // notice 2702 instead of the question 4306.
    const Row rows[] = {
        {"changed, Yes", VW_OPEN_UPDATE, "append %s", "4306=YES", "message box 4306", true},
        {"changed, No", VW_OPEN_UPDATE, "append %s", "4306=NO", "message box 4306", false},
        {"unchanged", VW_OPEN_UPDATE, "%s", "", nullptr, false},
        {"replaced by another file", VW_OPEN_UPDATE, "replace %s", "4306=YES", nullptr, false},
        {"replaced by a link", VW_OPEN_UPDATE, "link %s", "4306=YES", nullptr, false},
        {"changed, display only", VW_OPEN_DISPLAY, "append %s", "", "message box 2702", false},
    };
    for (const Row &row : rows) {
        host.stored.clear();
        host.setCalls = 0;
        View &v = AddView(kObject, row.mode);
        // Holds the answers to the message boxes by message number; it must be set before the end
        // exit, which is where the question comes up.
        setenv("KQZBOXANSWERS", row.answers, 1);
        UECCCLASSBLOCK *block = nullptr;
        ASSERT_EQ(Start(v, kObject, row.pattern, &block), 0u) << row.name;
        AwaitEnd(v);
        testing::internal::CaptureStderr();
        EXPECT_EQ(e.end(block), 0u) << row.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountText(log, "message box"), row.box ? 1u : 0u) << row.name << "\n" << log;
        if (row.box) {
            EXPECT_EQ(CountText(log, row.box), 1u) << row.name << "\n" << log;
        }
        EXPECT_EQ(host.stored.count(kObject), row.stored ? 1u : 0u) << row.name;
        if (row.stored) {
            EXPECT_EQ(host.stored[kObject], kContent + "edited\n") << row.name;
        }
        EXPECT_EQ(v.data->fChanged, row.stored ? 1u : 0u) << row.name;
        EXPECT_EQ(v.data->aSlot[0].fChanged, row.stored ? 1u : 0u) << row.name;
        EXPECT_EQ(WorkFiles(), 0u) << row.name;
        // The next row registers a new view for the same object, and the module takes the first
        // match in its list. If this one stayed, the next notification would go to the old window.
        e.remove(v.data.get(), 0);
    }
}

TEST_F(ClassExits, APageOfAPartLeadsToThePart)
{
    constexpr ULONG kPage = 401;
    host.attrs[{kPage, SIMWS_Q_PARENT}] = kObject;
    // The content is asked of the page itself and not of its parent, so the page needs bytes of
    // its own.
    host.content[kPage] = kContent;
    View &v = AddView(kObject);
    setenv("KQZBOXANSWERS", "4306=YES", 1);
    UECCCLASSBLOCK *block = nullptr;
    ASSERT_EQ(Start(v, kPage, "append %s", &block), 0u);
    EXPECT_EQ(block->hObject, kPage);
    EXPECT_EQ(block->hPart, kObject);
    AwaitEnd(v);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.end(block), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.stored[kObject], kContent + "edited\n");
    EXPECT_EQ(v.data->aSlot[0].fChanged, 1u);
    // The slot is marked before the question is asked, so this mark does not depend on the answer.
    EXPECT_EQ(v.data->aSlot[0].hReplaced, kObject);
}

TEST_F(ClassExits, AFailedStoreIsTheEndExitsFailure)
{
    View &v = AddView(kObject);
    setenv("KQZBOXANSWERS", "4306=YES", 1);
    host.setFailure = 9;
    UECCCLASSBLOCK *block = nullptr;
    ASSERT_EQ(Start(v, kObject, "append %s", &block), 0u);
    AwaitEnd(v);
    testing::internal::CaptureStderr();
    // The exit reports its own failure code, not the 9 of the service.
    EXPECT_EQ(e.end(block), UECC_RC_FAILED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(v.data->fChanged, 0u);
    EXPECT_EQ(WorkFiles(), 0u);
}

TEST_F(ClassExits, AFailureBeforeTheStartStartsNothing)
{
    View &v = AddView(kObject);
    const std::string shared = root + "/BIN/lib.so";
    WriteHost(shared, ReadHost(KQZ_UECC_MODULE_FILE));
    chmod(shared.c_str(), 0700);
    struct Row {
        const char *name;
        ULONG hObject;
        std::string program;
        ULONG queryFailure;
        ULONG rc;
        const char *box;
    };
    // The rows follow the order of the checks in the start exit. An object no view holds returns
    // before a box can be shown, while the service's 4711 is passed on as the return code and put
    // into the message.
    const Row rows[] = {
        {"no view holds the object", 999, KQZ_UECC_TESTPGM, 0, UECC_RC_FAILED, nullptr},
        {"no program", kObject, "", 0, UECC_RC_ARGUMENTS, "message box 6757"},
        {"a shared library", kObject, shared, 0, UECC_RC_NOT_START, "message box 6767"},
        {"a relative name", kObject, "kqzuecctestpgm", 0, UECC_RC_NOT_START, "message box 6767"},
        {"no content", kObject, KQZ_UECC_TESTPGM, 4711, 4711, "message box 6759"},
        {"a work folder others may write", kObject, KQZ_UECC_TESTPGM, 0, UECC_RC_FAILED, "message box 6766"},
    };
    for (const Row &row : rows) {
        host.queryFailure = row.queryFailure;
        // True for the last row alone: the first row has the same return code but no box.
        const bool openWork = row.rc == UECC_RC_FAILED && row.box;
        mkdir((root + "/WORK").c_str(), 0700);
        chmod((root + "/WORK").c_str(), openWork ? 0770 : 0700);
        unlink((root + "/PGMARGS").c_str());
        // A non-null start value, never dereferenced, proves that the exit itself cleared the
        // pointer. The row without a box returns before the exit touches it, so the null check
        // below leaves that row out.
        UECCCLASSBLOCK *block = reinterpret_cast<UECCCLASSBLOCK *>(&v);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Start(v, row.hObject, "%s", &block, row.program.c_str()), row.rc) << row.name;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountText(log, "message box"), row.box ? 1u : 0u) << row.name << "\n" << log;
        if (row.box) {
            EXPECT_EQ(CountText(log, row.box), 1u) << row.name << "\n" << log;
            EXPECT_EQ(block, nullptr) << row.name;
        }
        if (row.queryFailure) {
            EXPECT_NE(log.find("4711"), std::string::npos) << log;
        }
        // Gives a program started by mistake time to leave its argument file before its absence is
        // checked.
        Pump(100);
        EXPECT_EQ(access((root + "/PGMARGS").c_str(), F_OK), -1) << row.name << ": nothing ran";
        EXPECT_EQ(WorkFiles(), 0u) << row.name;
        EXPECT_EQ(v.data->fHandlerRunning, 0u) << row.name;
    }
    chmod((root + "/WORK").c_str(), 0700);
}

TEST_F(ClassExits, EachViewIsToldOfItsOwnProgram)
{
    View &a = AddView(kObject);
    View &b = AddView(kOtherObject);
    UECCCLASSBLOCK *blockA = nullptr, *blockB = nullptr;
    ASSERT_EQ(Start(a, kObject, "wait %s", &blockA), 0u);
    ASSERT_EQ(Start(b, kOtherObject, "%s", &blockB), 0u);
    // The waiting thread picks the view to notify by session id, so the two must differ.
    EXPECT_NE(blockA->idSession, blockB->idSession);
    AwaitEnd(b);
    EXPECT_EQ(CountSeen(b.notify, kNotify), 1u);
    EXPECT_EQ(CountSeen(a.notify, kNotify), 0u) << "a's program still runs";
    EXPECT_EQ(a.data->fHandlerRunning, 1u);
    EXPECT_EQ(e.set(blockA), 0u);
    // The "wait" program runs on until this file appears, which fixes the order in which the two
    // programs end.
    WriteHost(root + "/GO", "");
    AwaitEnd(a);
    EXPECT_EQ(CountSeen(a.notify, kNotify), 1u);
    // The registration's session id is cleared once its message is posted, so b is not told a
    // second time.
    EXPECT_EQ(CountSeen(b.notify, kNotify), 1u);
    EXPECT_EQ(e.end(blockA), 0u);
    EXPECT_EQ(e.end(blockB), 0u);
    EXPECT_EQ(WorkFiles(), 0u);
}

TEST_F(ClassExits, EndingARunningProgramStopsItAndRemovesTheFile)
{
    View &v = AddView(kObject);
    UECCCLASSBLOCK *block = nullptr;
    ASSERT_EQ(Start(v, kObject, "wait append %s", &block), 0u);
    // No GO file was written, so the program is still waiting and the exit has to stop its
    // session.
    EXPECT_EQ(e.end(block), 0u);
    EXPECT_EQ(v.data->fHandlerRunning, 0u);
    EXPECT_EQ(WorkFiles(), 0u);
    EXPECT_EQ(e.end(nullptr), 0u);
    EXPECT_EQ(e.set(nullptr), 0u);
}

TEST_F(ClassExits, ARemovedViewIsNoLongerFound)
{
    View &v = AddView(kObject);
    EXPECT_EQ(e.remove(v.data.get(), 0), 1u);
    UECCCLASSBLOCK *block = nullptr;
    EXPECT_EQ(Start(v, kObject, "%s", &block), UECC_RC_FAILED);
    // Still null from the declaration: with no registration found, the exit returns before it
    // writes to the pointer.
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(e.remove(v.data.get(), 0), 1u) << "a second removal is harmless";
}

} // namespace
