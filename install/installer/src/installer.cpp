/*
 * Our installer's work (see installer.h).
 *
 * Files are copied into the target under a temporary name and renamed over
 * the old one, so a program that runs while it is replaced keeps its old
 * file and no reader ever sees half a file. Every file and folder made is
 * the owner's alone; nothing is followed through a symbolic link.
 */
#include "installer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/instfile.h"
#include "kqz/keyfile.h"
#include "kqz/kqzroot.h"
#include "kqzdesktop.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

namespace kqz::installer {
namespace {

namespace fs = std::filesystem;

constexpr size_t kResponseLimit = 64 * 1024;
constexpr size_t kStepListLimit = 64 * 1024;
constexpr size_t kRecordLimit = 1u << 20;
constexpr size_t kCopyChunk = 1u << 16;
constexpr const char *kStepList = "DATA/QJVSTEPS.TXT";
constexpr const char *kRecord = "kqzoinst.ini";
constexpr const char *kInstallerIni = "SYSTEM/QJVINST.INI";
constexpr const char *kErrorLog = "LOG/QJVINSTS.OUT";
constexpr const char *kPackageTemp = "SYSTEM/KQZOINCK.TMP";
constexpr const char *kPackageData = "SYSTEM/KQZOINCK.DAT";
constexpr const char *kRecordSection = "Quillmere INSTALL";
constexpr const char *kLevel = "020400";
constexpr const char *kProduct = "Quillmere";
constexpr const char *kProductPart2 = "KQZ";
constexpr const char *kLibraryStep = "KQZOLLDB";
constexpr const char *kNodeConfigStep = "KQZOINCC";
constexpr int64_t kNodeNotConfigured = 1;
constexpr const char *kConfigServer = "KQZOLMLM";
constexpr const char *kConfigKey = "KQZCNF.KEY";
constexpr const char *kDriveTable = "DRIVES.TBL";
// The product's default network table, laid into the root when the network
// table step's choice (or the response file) says so.
constexpr const char *kDefaultNetworkTable = "DATA/KQZOLINT.TBL";
constexpr const char *kNetworkTable = "KQZOLINT.TBL";
constexpr const char *kNetworkChoice = "KQZNTACTION";
// The install variables that name a drive the steps put something on.
constexpr const char *kDriveVariables[] = {"KQZLDBDRIVE", "KQZOSVOLDRIVE", "KQZOSSTAGEDRIVE"};
constexpr size_t kPasswordFileLimit = 4096;
constexpr const char *kPasswordFiles[] = {"KQZPUBLICPWFILE", "KQZADMINPWFILE"};
constexpr const char *kPasswordSettings[] = {"KQZ_INIT_PUBLIC_PASSWORD", "KQZ_INIT_ADMIN_PASSWORD"};
constexpr const char *kDefaultLanguage = "ENU";
// The folders of the image that an installation holds, and the folders it makes.
constexpr const char *kCopiedFolders[] = {"BIN", "DLL", "BIND", "DATA", "INCLUDE"};
constexpr const char *kMadeFolders[] = {"LOG", "SYSTEM", "WORK", "DATA", "BIND", "DLL", "BIN"};
constexpr const char *kLanguages[] = {"CHS", "CHT", "DEU", "ENU", "ESP", "FRA", "ITA", "JPN", "KOR", "PTB"};

struct KeyKind {
    const char *variable, *name;
    size_t length;
};
constexpr KeyKind kKeys[] = {
    {"KQZKEYFILE", "KQZOCMN.KEY", 8},
    {"KQZNETKEYFILE", "KQZNET.KEY", 32},
    {"KQZCNFKEYFILE", "KQZCNF.KEY", 32},
};

bool StartsWithCaseless(const std::string &s, const char *prefix)
{
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::optional<std::string> ResponseValue(const Plan &plan, const char *name)
{
    for (const auto &[n, v] : plan.response)
        if (n == name)
            return v;
    return std::nullopt;
}

std::vector<std::string> SplitFeatures(std::string s)
{
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    std::vector<std::string> out;
    std::string word;
    for (char c : s + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

bool SameFile(const std::string &a, const std::string &b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Copies one regular file owner-only: executable for its owner when the source is.
bool CopyFile(const std::string &from, const std::string &to, mode_t sourceMode)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return false;
    std::string temp = to + ".qjvtmp";
    unlink(temp.c_str());
    mode_t mode = (sourceMode & S_IXUSR) ? 0700 : 0600;
    int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = fchmod(out, mode) == 0;
    std::vector<char> buf(kCopyChunk);
    while (ok) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    close(in);
    ok = close(out) == 0 && ok;
    if (ok)
        ok = rename(temp.c_str(), to.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

// The plain name a link holds when it names a regular file in its own
// folder; empty for any other link.
std::string SiblingLinkTarget(const std::string &link)
{
    char target[NAME_MAX + 1];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target - 1)
        return {};
    const std::string name(target, static_cast<size_t>(n));
    if (name == "." || name == ".." || name.find('/') != std::string::npos)
        return {};
    struct stat st {};
    const std::string file = fs::path(link).parent_path().string() + "/" + name;
    if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return name;
}

bool CopyTree(const std::string &from, const std::string &to)
{
    if (KqzMakeOwnerFolder(to.c_str()) != 0 || chmod(to.c_str(), 0700) != 0)
        return false;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(from, ec)) {
        std::string name = e.path().filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".qjvtmp") == 0)
            continue;
        struct stat st {};
        if (lstat(e.path().c_str(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!CopyTree(e.path().string(), to + "/" + name))
                return false;
        } else if (S_ISREG(st.st_mode)) {
            if (!CopyFile(e.path().string(), to + "/" + name, st.st_mode))
                return false;
        } else if (S_ISLNK(st.st_mode)) {
            // A module known by a second name (an interpreter loads a package
            // as lib<name>.so) is a link to its file beside it; any other link
            // could reach outside the product and is no part of it.
            const std::string sibling = SiblingLinkTarget(e.path().string());
            if (!sibling.empty() && symlink(sibling.c_str(), (to + "/" + name).c_str()) != 0 && errno != EEXIST)
                return false;
        } // FIFOs and devices are no part of a product
    }
    return !ec;
}

bool WriteOwnerFile(const std::string &path, const std::string &text)
{
    return inst::WriteInstallText(path, text);
}

std::string PoolValue(const char *name)
{
    char buf[1024];
    uint32_t cb = sizeof buf;
    return getvar(name, buf, &cb) != QJV_VAR_MISSING ? std::string(buf) : std::string();
}

// The letter of a drive the steps may use, "E" or "E:": C to Z; 0 for anything else.
char DriveLetter(const std::string &s)
{
    if (s.empty() || s.size() > 2 || (s.size() == 2 && s[1] != ':'))
        return 0;
    char l = Upper(s.substr(0, 1))[0];
    return l >= 'C' && l <= 'Z' ? l : 0;
}

bool Meaningful(const std::string &language)
{
    return !language.empty() && language != "NONE";
}

} // namespace

std::variant<Options, int64_t> ParseOptions(const std::vector<std::string> &args)
{
    Options o;
    bool haveTarget = false;
    for (const auto &a : args) {
        std::string value = a.size() > 3 ? a.substr(3) : std::string();
        if (StartsWithCaseless(a, "/S:") && !value.empty()) {
            o.source = value;
        } else if ((StartsWithCaseless(a, "/T=") || StartsWithCaseless(a, "/T:")) && !value.empty()) {
            o.target = value;
            haveTarget = true;
        } else if (strcasecmp(a.c_str(), "/A:U") == 0) {
            o.update = true;
        } else if (StartsWithCaseless(a, "/P=")) {
            o.features = SplitFeatures(value);
        } else if (StartsWithCaseless(a, "/R:") && !value.empty()) {
            o.responseFile = value;
        } else {
            return kExitInvalid;
        }
    }
    if (!haveTarget)
        return kExitMissing;
    std::error_code ec;
    fs::path t = fs::absolute(o.target, ec).lexically_normal();
    if (ec)
        return kExitInvalid;
    o.target = t.string();
    if (o.target.size() > 1 && o.target.back() == '/')
        o.target.pop_back();
    return o;
}

int64_t Prepare(const Options &options, const std::string &image, Plan &plan)
{
    plan.options = options;
    plan.image = image;
    // A target inside a folder that is copied would be copied into itself without end.
    for (const char *d : kCopiedFolders) {
        std::string folder = fs::weakly_canonical(image + "/" + d).string();
        std::string target = fs::weakly_canonical(options.target).string();
        if (target == folder || target.rfind(folder + "/", 0) == 0)
            return kExitInvalid;
    }
    if (options.responseFile) {
        std::string text;
        switch (inst::ReadInstallText(options.responseFile->c_str(), kResponseLimit, true, text)) {
        case inst::TextStatus::Ok: break;
        case inst::TextStatus::NotFound: return kExitMissing;
        default: return kExitInvalid;
        }
        inst::ResponseFile r = inst::ParseResponse(text);
        if (!r.badLines.empty())
            return kExitInvalid;
        for (auto &[n, v] : r.values)
            plan.response.emplace_back(Upper(n), v);
    }

    std::string listText;
    std::string listPath = image + "/" + kStepList;
    if (inst::ReadInstallText(listPath.c_str(), kStepListLimit, false, listText) != inst::TextStatus::Ok)
        return kExitCannotRun;
    inst::StepList list = inst::ParseStepList(listText);
    if (!list.badLines.empty())
        return kExitCannotRun;
    auto chosen = [&](const std::string &feature) {
        if (!options.features)
            return true;
        return std::any_of(options.features->begin(), options.features->end(),
                           [&](const std::string &f) { return strcasecmp(f.c_str(), feature.c_str()) == 0; });
    };
    for (const auto &s : list.steps) {
        if (!chosen(s.feature) || (s.attendedOnly && options.responseFile))
            continue;
        plan.steps.push_back(s);
        if (std::find(plan.featureNames.begin(), plan.featureNames.end(), s.feature) == plan.featureNames.end())
            plan.featureNames.push_back(s.feature);
    }
    if (options.features)
        plan.featureNames = *options.features;

    for (const auto &k : kKeys) {
        auto from = ResponseValue(plan, k.variable);
        if (!from)
            continue;
        std::vector<uint8_t> key(k.length);
        if (ReadKeyFile(from->c_str(), key.data(), key.size()) != KeyFileRc::kOk)
            return kExitInvalid;
        plan.keys.push_back({*from, k.name, k.length});
    }
    bool library = std::any_of(plan.steps.begin(), plan.steps.end(),
                               [](const inst::Step &s) { return s.program == kLibraryStep; });
    bool keyGiven = ResponseValue(plan, "KQZKEYFILE").has_value();
    struct stat st {};
    bool keyThere = lstat((options.target + "/KQZOCMN.KEY").c_str(), &st) == 0;
    if (!library && !keyGiven && !keyThere)
        return kExitMissing;
    // A password file must be the owner's alone, here as for the step that reads it.
    bool passwordsGiven = true;
    for (size_t i = 0; i < 2; ++i) {
        auto file = ResponseValue(plan, kPasswordFiles[i]);
        const char *setting = std::getenv(kPasswordSettings[i]);
        if (!file) {
            passwordsGiven = passwordsGiven && setting && *setting;
            continue;
        }
        std::string text;
        if (inst::ReadInstallText(file->c_str(), kPasswordFileLimit, true, text) != inst::TextStatus::Ok ||
            text.empty())
            return kExitInvalid;
        explicit_bzero(text.data(), text.size());
    }
    plan.askPasswords = !plan.unattended() && library && !passwordsGiven;
    struct stat server {};
    plan.holdsConfigurationServer = library && !ResponseValue(plan, "KQZCNFKEYFILE") &&
                                    lstat((image + "/BIN/" + kConfigServer).c_str(), &server) == 0;
    auto newNet = ResponseValue(plan, "KQZNETNEWKEY");
    plan.makeNetworkKey = newNet && strcasecmp(newNet->c_str(), "YES") == 0;
    return kExitOk;
}

PasswordFiles::~PasswordFiles()
{
    if (folder_.empty())
        return;
    for (const char *name : {"/PUBLIC.PWD", "/ADMIN.PWD"})
        unlink((folder_ + name).c_str());
    rmdir(folder_.c_str());
}

bool PasswordFiles::Keep(const std::string &target, const std::string &publicPassword, const std::string &adminPassword)
{
    std::string tmpl = target + "/LOG/QJVRUN-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) // 0700
        return false;
    folder_ = buf.data();
    std::string pub = folder_ + "/PUBLIC.PWD", admin = folder_ + "/ADMIN.PWD";
    if (!WriteOwnerFile(pub, publicPassword) || !WriteOwnerFile(admin, adminPassword))
        return false;
    return putvar(kPasswordFiles[0], pub.c_str()) && putvar(kPasswordFiles[1], admin.c_str());
}

int64_t LayOut(const Plan &plan)
{
    const std::string &t = plan.options.target;
    if (KqzMakeOwnerFolder(t.c_str()) != 0 || chmod(t.c_str(), 0700) != 0)
        return kExitCannotRun;
    for (const char *d : kMadeFolders) {
        std::string p = t + "/" + d;
        if (KqzMakeOwnerFolder(p.c_str()) != 0 || chmod(p.c_str(), 0700) != 0)
            return kExitCannotRun;
    }
    if (!SameFile(plan.image, t)) {
        for (const char *d : kCopiedFolders) {
            std::string from = plan.image + "/" + d;
            struct stat st {};
            if (lstat(from.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            if (!CopyTree(from, t + "/" + d))
                return kExitCannotRun;
        }
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(plan.image, ec)) {
            std::string name = e.path().filename().string();
            struct stat st {};
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".MSG") == 0 &&
                lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                !CopyFile(e.path().string(), t + "/" + name, st.st_mode))
                return kExitCannotRun;
        }
    }
    // A fresh root has no drives: without a drive table of the administrator's,
    // its drive C and each drive the response file (or, attended, the
    // environment) names for a step is a folder of its own under DRIVES/.
    struct stat table {};
    if (lstat((t + "/" + kDriveTable).c_str(), &table) != 0) {
        std::vector<char> letters{'C'};
        for (const char *variable : kDriveVariables) {
            auto value = ResponseValue(plan, variable);
            const char *setting = std::getenv(variable);
            if (!value && setting)
                value = setting;
            if (char letter = value ? DriveLetter(*value) : 0)
                letters.push_back(letter); // else the step that reads it refuses it
        }
        for (char letter : letters) {
            std::string drive = t + "/DRIVES/" + letter;
            if (KqzMakeOwnerFolder(drive.c_str()) != 0)
                return kExitCannotRun;
        }
    }
    for (const auto &k : plan.keys) {
        std::string to = t + "/" + k.name;
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0)
            continue; // a key is never replaced
        std::vector<uint8_t> key(k.length);
        if (ReadKeyFile(k.from.c_str(), key.data(), key.size()) != KeyFileRc::kOk)
            return kExitInvalid;
        if (WriteKeyFile(to.c_str(), key.data(), key.size()) != KeyFileRc::kOk)
            return kExitCannotRun;
    }
    return kExitOk;
}

void StorePool(const Plan &plan, uint32_t owner)
{
    const std::string &t = plan.options.target;
    putvar("QJVIFILEDIR", t.c_str());
    putvar("QJVITARGETDIR", t.c_str());
    putvar("QJVIWORKDIR", (t + "/WORK").c_str());
    putvar("QJVISOURCEDIR", plan.options.source.c_str());
    putvar("QJVIERRORLOG", (t + "/" + kErrorLog).c_str());
    putvar("QJVINIFILENAME", (t + "/" + kInstallerIni).c_str());
    // The package the installation puts in place, for the package check.
    putvar("QJVIPKGNAME", (std::string(kProduct) + " " + kLevel).c_str());
    // The database's programs (the verification's among them) are the root's
    // own; a response file may name another folder.
    putvar("KQZSQLPATH", (t + "/BIN").c_str());
    if (plan.unattended()) {
        putvar("QJVINONINTERACT", "YES");
        putvar("QJVIOWNER", nullptr);
    } else {
        putvar("QJVINONINTERACT", nullptr);
        putvar("QJVIOWNER", std::to_string(owner).c_str());
    }
    for (const auto &[n, v] : plan.response)
        putvar(n.c_str(), v.c_str());
}

bool NothingConfigured(const inst::Step &step, int64_t code)
{
    return step.program == kNodeConfigStep && code == kNodeNotConfigured;
}

bool StepWentWell(const inst::Step &step, int64_t code)
{
    return code == 0 || NothingConfigured(step, code);
}

int64_t RunSteps(const Plan &plan, const std::function<void(size_t, int64_t)> &told)
{
    const std::string &t = plan.options.target;
    if (plan.makeNetworkKey) {
        struct stat st {};
        if (lstat((t + "/KQZNET.KEY").c_str(), &st) != 0 &&
            instep::RunProgram({t + "/BIN/KQZOLIIS", "-makekey"}, {"KQZROOT=" + t}) != 0)
            return kExitCannotRun;
    }
    // A root that holds the library holds its configuration server too, unless
    // the configuration key came from another root (KQZCNFKEYFILE).
    if (plan.holdsConfigurationServer) {
        struct stat st {};
        if (lstat((t + "/" + kConfigKey).c_str(), &st) != 0 &&
            instep::RunProgram({t + "/BIN/" + kConfigServer, "-makekey"}, {"KQZROOT=" + t}) != 0)
            return kExitCannotRun;
    }
    std::vector<std::string> env{"KQZROOT=" + t};
    if (plan.unattended())
        env.push_back("KQZBOXANSWERS=" + ResponseValue(plan, "KQZBOXANSWERS").value_or(""));
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const inst::Step &s = plan.steps[i];
        std::vector<std::string> argv{t + "/BIN/" + s.program};
        for (const auto &a : s.args)
            argv.push_back(inst::ExpandArgument(a, [](const std::string &n) { return PoolValue(n.c_str()); }));
        int64_t code = instep::RunProgram(argv, env);
        if (code == instep::kNotStarted)
            code = kExitCannotRun;
        if (told)
            told(i, code);
        if (!StepWentWell(s, code))
            return code;
    }
    if (PoolValue(kNetworkChoice) == "DEFAULT") {
        struct stat st {};
        const std::string from = plan.image + "/" + kDefaultNetworkTable;
        if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            !CopyFile(from, t + "/" + kNetworkTable, st.st_mode & ~S_IXUSR))
            return kExitCannotRun;
    }
    return kExitOk;
}

int64_t WriteRecords(const Plan &plan)
{
    const std::string &t = plan.options.target;
    std::string imageLanguage = PoolValue("KQZLANGINST");
    if (!Meaningful(imageLanguage)) {
        imageLanguage = kDefaultLanguage;
        std::string last = fs::path(plan.options.source).filename().string();
        for (const char *l : kLanguages)
            if (last == l)
                imageLanguage = l;
    }
    std::string runLanguage = PoolValue("KQZLANGUAGE");
    if (!Meaningful(runLanguage))
        runLanguage = imageLanguage;
    std::string features;
    for (const auto &f : plan.featureNames)
        features += (features.empty() ? "" : " ") + f;

    std::string recordPath = t + "/" + kRecord;
    std::string text;
    inst::IniFile record;
    if (inst::ReadInstallText(recordPath.c_str(), kRecordLimit, false, text) == inst::TextStatus::Ok)
        record = inst::ParseIni(text);
    record.Set(kRecordSection, "Run_lang", runLanguage);
    record.Set(kRecordSection, "Install_lang", imageLanguage);
    record.Set(kRecordSection, "Feature_Name", features);
    record.Set(kRecordSection, "VRM", kLevel);
    if (!WriteOwnerFile(recordPath, inst::FormatIni(record)))
        return kExitCannotRun;

    inst::IniFile ini;
    std::string section = std::string("QJVINST_") + kProduct + "_" + kProductPart2 + "_" + kLevel;
    ini.Set(section, "ApplicationName", kProduct);
    ini.Set(section, "FilePath", t);
    ini.Set(section, "WorkPath", t + "/WORK");
    if (!WriteOwnerFile(t + "/" + kInstallerIni, inst::FormatIni(ini)))
        return kExitCannotRun;

    std::string tmp = t + "/" + kPackageTemp;
    struct stat st {};
    if (lstat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        rename(tmp.c_str(), (t + "/" + kPackageData).c_str()) != 0)
        return kExitCannotRun;
    // The desktop entries, named in the product's language by the titles in the pool.
    if (!desktop::WriteEntries(t, desktop::InstallationFolder([](const char *v) { return PoolValue(v); })))
        return kExitCannotRun;
    return kExitOk;
}

} // namespace kqz::installer
