// The desktop entries of an installation: what each entry says, that they
// stay in the root, are the owner's alone, pass the freedesktop validator,
// and replace an earlier installation's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kqzdesktop.h"

namespace {

namespace fs = std::filesystem;
namespace dt = kqz::desktop;

// Reads in binary so that the bytes compare exactly. A file that is missing or cannot be opened
// yields an empty string, so a test that looks for text in it fails at its own expectation instead
// of throwing.
std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DesktopEntries, TitlesAndCommandLines)
{
    // A caret counts as a blank and blanks at the end are dropped: "Quillmere " loses its last
    // character, and "^" alone becomes one blank and then nothing, the same result as an empty
    // title.
    struct Case {
        const char *title, *shown;
    } titles[] = {
        {"Quillmere ", "Quillmere"},
        {"Arrêt de^Quillmere", "Arrêt de Quillmere"},
        {"Base de données^du serveur d'objets^Liaison", "Base de données du serveur d'objets Liaison"},
        {"^", ""},
        {"", ""},
    };
    for (const auto &c : titles)
        EXPECT_EQ(dt::DisplayTitle(c.title), c.shown) << c.title;

    // Each argument is expected in double quotes with one blank between arguments. Inside the
    // quotes a backslash goes before a dollar, back quote, double quote or backslash, and a per
    // cent is doubled because a single one starts a field code in an Exec line. The expected texts
    // are raw strings: the argument written "a\\b" holds one backslash, and the result must hold
    // two.
    struct Line {
        std::vector<std::string> argv;
        const char *exec;
    } lines[] = {
        {{"env", "KQZROOT=/srv/kqz", "/srv/kqz/BIN/KQZOLLMN"}, R"("env" "KQZROOT=/srv/kqz" "/srv/kqz/BIN/KQZOLLMN")"},
        // A root with blanks, quotes, a dollar, a back quote, a backslash and a per cent stays one argument.
        {{"/my root/$HOME/`x`/\"q\"/a\\b/50%"}, R"("/my root/\$HOME/\`x\`/\"q\"/a\\b/50%%")"},
    };
    for (const auto &l : lines)
        EXPECT_EQ(dt::ExecLine(l.argv), l.exec);
}

// Gives each test a fresh temporary directory with an installation root inside it, so the tests
// share no files and can run in any order.
class Written : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kqzdesktop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // The blank in the name makes the tests run with a root that needs quoting in Exec lines
        // and in shell commands.
        root = std::string(tmpl) + "/root dir";
        fs::create_directories(root);
    }
    void TearDown() override
    {
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test. The parent is removed because it is what mkdtemp made; had that failed, root would
        // be empty and nothing would be removed.
        std::error_code ec;
        fs::remove_all(fs::path(root).parent_path(), ec);
    }
    // Builds the folder tree from a lookup in titles. A name not in the map answers an empty
    // title, which is how a test leaves an icon or folder out.
    dt::Folder Tree(const std::map<std::string, std::string> &titles)
    {
        return dt::InstallationFolder([&](const char *v) {
            auto it = titles.find(v);
            return it == titles.end() ? std::string() : it->second;
        });
    }
    std::string root;
};

TEST_F(Written, TheInstallationsEntriesStayInTheRootAndPassTheValidator)
{
    std::map<std::string, std::string> titles{
        {"KQZTOPFOLDER", "Quillmere "},
        {"KQZUTILFOLDER", "Utilitaires^Quillmere"},
        {"KQZLSICON", "Serveur de bibliothèque^pour Zyra"},
        {"KQZDMICON", "Gestionnaire^de périphériques^Installation"},
        {"KQZOSICON", "Serveur d'objets pour Zyra"},
    };
    ASSERT_TRUE(dt::WriteEntries(root, Tree(titles)));

    // Nothing but DESKTOP/ was made in the root.
    std::vector<std::string> top;
    for (const auto &e : fs::directory_iterator(root))
        top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"DESKTOP"});

    const std::string d = root + "/DESKTOP";
    std::string lib = ReadAll(d + "/applications/KQZLSICON.desktop");
    // The line ends on both sides tie the match to a whole line, so a longer name or another key
    // ending in "Name" would not pass.
    EXPECT_NE(lib.find("\nName=Serveur de bibliothèque pour Zyra\n"), std::string::npos) << lib;
    EXPECT_NE(lib.find("\nExec=\"env\" \"KQZROOT=" + root + "\" \"" + root + "/BIN/KQZOLLMN\"\n"), std::string::npos)
        << lib;
    EXPECT_NE(lib.find("\nCategories=X-Quillmere;X-Quillmere-KQZTOPFOLDER;\n"), std::string::npos) << lib;
    std::string dm = ReadAll(d + "/applications/KQZDMICON.desktop");
    EXPECT_NE(dm.find("/BIN/KQZOINDM\"\n"), std::string::npos) << dm;
    EXPECT_NE(dm.find("X-Quillmere-KQZUTILFOLDER;"), std::string::npos) << "a utility sits in the utilities' folder";
    EXPECT_FALSE(fs::exists(d + "/applications/KQZSAICON.desktop")) << "an icon without a title is left out";
    EXPECT_EQ(ReadAll(d + "/desktop-directories/KQZTOPFOLDER.directory"),
              "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=Quillmere\n");
    std::string menu = ReadAll(d + "/menus/applications-merged/KQZTOPFOLDER.menu");
    EXPECT_NE(menu.find("<Directory>KQZUTILFOLDER.directory</Directory>"), std::string::npos) << menu;
    // A missing text gives npos, the largest value, so this comparison alone would accept a menu
    // without the utilities' folder; the expectation before it rules that out.
    EXPECT_LT(menu.find("KQZTOPFOLDER.directory"), menu.find("KQZUTILFOLDER.directory")) << "nested in the top";

    struct stat st {};
    for (const auto &e : fs::recursive_directory_iterator(d)) {
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
        // The mask keeps the group's and others' bits: 0600 and 0700 give 0, while 0644 gives 044
        // and fails. Directories are checked as well as files.
        EXPECT_EQ(st.st_mode & 0077, 0u) << e.path();
        std::string ext = e.path().extension().string();
        if (ext != ".desktop" && ext != ".directory")
            continue;
        if (system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "desktop-file-validate is not installed (scripts/setup installs it)";
        // The single quotes keep the path with its blank one shell word. popen reads standard
        // output only, so the error output is joined to it for the failure message.
        std::string cmd = "desktop-file-validate '" + e.path().string() + "' 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buf[512];
        // Reads to the end before pclose, so that the validator can finish writing and its exit
        // status is its own.
        while (fgets(buf, sizeof buf, p))
            said += buf;
        int rc = pclose(p);
        // pclose answers a wait status, not an exit code: an exit with 1 arrives as 256 on Linux,
        // hence the macros.
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << e.path() << ": " << said;
        EXPECT_EQ(said.find("error"), std::string::npos) << said;
    }
}

TEST_F(Written, ASecondInstallationReplacesTheEntries)
{
    ASSERT_TRUE(dt::WriteEntries(root, Tree({{"KQZTOPFOLDER", "A"}, {"KQZLSICON", "Old"}, {"KQZOSICON", "Os"}})));
    // KQZOSICON has no title this time, so its entry from the first call must disappear, while the
    // two names given again must carry their new titles.
    ASSERT_TRUE(dt::WriteEntries(root, Tree({{"KQZTOPFOLDER", "B"}, {"KQZLSICON", "New"}})));
    const std::string d = root + "/DESKTOP";
    EXPECT_NE(ReadAll(d + "/applications/KQZLSICON.desktop").find("Name=New\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(d + "/applications/KQZOSICON.desktop")) << "the earlier entry went";
    EXPECT_NE(ReadAll(d + "/desktop-directories/KQZTOPFOLDER.directory").find("Name=B\n"), std::string::npos);
    for (const char *left : {"/DESKTOP.new", "/DESKTOP.old"})
        EXPECT_FALSE(fs::exists(root + left)) << left;
}

// Another program's entries beside the installation's (the tool installer
// puts its folder and programs there) outlive a new installation, which
// still drops the entries of its own that it no longer writes.
TEST_F(Written, AnotherProgramsEntriesOutliveANewInstallation)
{
    ASSERT_TRUE(dt::WriteEntries(root, Tree({{"KQZTOPFOLDER", "A"},
                                             {"KQZUTILFOLDER", "U"},
                                             {"KQZLSICON", "Old"},
                                             {"KQZOSICON", "Os"},
                                             {"KQZDMICON", "Dm"}})));
    const std::string d = root + "/DESKTOP";
    // The keys are paths below DESKTOP and the values whole file contents. The hand-made entry
    // lacks the prefix of the others, so being kept cannot hang on that prefix.
    const std::map<std::string, std::string> others{
        {"/applications/WP_PRBCONS.desktop",
         "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Console\nExec=\"PRBCONS\"\nCategories=X-WP_KELVO2;\n"},
        {"/applications/hand-made.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n"},
        {"/desktop-directories/WP_KELVO2.directory", "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=Tool\n"},
        {"/menus/applications-merged/WP_KELVO2.menu",
         "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>WP_KELVO2</Name>\n"
         "    <Directory>WP_KELVO2.directory</Directory>\n"
         "    <Include><Category>X-WP_KELVO2</Category></Include>\n  </Menu>\n</Menu>\n"},
    };
    // The stream is a temporary, closed at the end of the statement, so the text is written out
    // before the next installation runs. It creates no directories; the first WriteEntries has to
    // have made them.
    for (const auto &[path, text] : others)
        std::ofstream(d + path, std::ios::binary) << text;

    ASSERT_TRUE(dt::WriteEntries(root, Tree({{"KQZTOPFOLDER", "B"}, {"KQZLSICON", "New"}})));
    // Comparing whole contents catches a removed file too, since that reads as empty.
    for (const auto &[path, text] : others)
        EXPECT_EQ(ReadAll(d + path), text) << path << " is kept as it was";
    EXPECT_NE(ReadAll(d + "/applications/KQZLSICON.desktop").find("Name=New\n"), std::string::npos);
    for (const char *gone : {"/applications/KQZOSICON.desktop", "/applications/KQZDMICON.desktop",
                             "/desktop-directories/KQZUTILFOLDER.directory"})
        EXPECT_FALSE(fs::exists(d + gone)) << gone << ": the earlier installation's, no longer written";
    EXPECT_NE(ReadAll(d + "/desktop-directories/KQZTOPFOLDER.directory").find("Name=B\n"), std::string::npos);
}

} // namespace
