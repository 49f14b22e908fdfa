// KQZODBCD: writes every configuration record kept for one user into a text
// file under the root's LOG folder, with the client's main records and their
// sub-records shown field by field.
#include "kqzaucfrec.h"
#include "kqzsettool.h"

#include "kqzapi.h"
#include "kqzfmcore.h"

#include "kqz/instfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz;
using settool::AdminSession;

constexpr int kDone = 0;
constexpr int kNoRootOrFile = -1;
constexpr int kLogonFailed = -2;
constexpr int kNoList = -3;

// The longest output path the program writes.
constexpr size_t kMaxOutputPath = 259;
constexpr size_t kWindowDataLine = 64;
// The code a dump that ran outside its record reports, as it always has.
constexpr unsigned long kAccessViolation = 0xC0000005UL;
// The attribute value text's fields: total length, count, then per value
// its id and length, each 6 characters.
constexpr size_t kValueField = 6;

const char *Flag(uint32_t v)
{
    return v ? "TRUE " : "FALSE";
}

// The library's own rule for user ids, whose characters also keep the
// output file inside the LOG folder.
bool UserIdForm(const std::string &id)
{
    return ValidateString(id.c_str(), 1, FM_USERNAME_SIZE - 1, FM_RC_USERID_CHARS, FM_RC_USERID_LENGTH) == 0;
}

// A dump that finds a count or size running past the bytes it read.
struct OutOfRecord {};

class Dumper {
public:
    Dumper(AdminSession &s, FILE *out, std::string user) : s_(s), out_(out), user_(std::move(user)) {}

    void MainRecord(const std::string &item)
    {
        std::fprintf(out_, "\n========================================================================\n");
        std::fprintf(out_, "Main Record data for %s:\n", item.c_str());
        std::vector<uint8_t> bytes;
        if (!Read(aucf::kMainRecGroup, item, aucf::kMainRecLen, &bytes))
            return;
        const std::optional<aucf::MainRec> m = aucf::DecodeMainRec(bytes);
        if (!m) {
            Exception();
            return;
        }
        const aucf::MainRec &r = *m;
        std::fprintf(out_, "Current workbasket ID = [%s]\n", r.workBasketId.c_str());
        std::fprintf(out_, "Scanner workbasket ID = [%s]\n", r.scannerBasketId.c_str());
        std::fprintf(out_, "Import  workbasket ID = [%s]\n", r.importBasketId.c_str());
        std::fprintf(out_, "Def pop               = [%s]\n\n", r.defaultPop.c_str());
        std::fprintf(out_, "Browse mode      = %s\n", Flag(r.browseMode));
        std::fprintf(out_, "FLRM browse mode = %s\n", Flag(r.fileroomBrowseMode));
        std::fprintf(out_, "Current WQ view  = %s\n", Flag(r.workQueueView));
        std::fprintf(out_, "Auto close       = %s\n", Flag(r.autoClose));
        std::fprintf(out_, "Console TOC      = %s\n", Flag(r.consoleToc));
        std::fprintf(out_, "Scale            = %s\n", Flag(r.scale));
        std::fprintf(out_, "WB counts kept   = %s\n\n", Flag(r.basketCounts));
        Filter("Add Search", r.addSearchFilter);
        Filter("Select", r.selectFilter);
        Filter("Fileroom Search", r.fileroomFilter);
        std::fprintf(out_, "\nDefault index class = %d\n\n", r.defaultClass);
        // The value words held the saving process's addresses; the store
        // keeps them as 0.
        std::fprintf(out_, "View Window Data: %08lX; Size: %d\n", 0UL, r.viewWinSize);
        if (r.viewWinSize)
            OnThread([&] { WindowData(item, aucf::kViewWinDataItem, r.viewWinSize); });
        std::fprintf(out_, "\nScan Window Data: %08lX; Size: %d\n", 0UL, r.scanWinSize);
        if (r.scanWinSize)
            OnThread([&] { WindowData(item, aucf::kScanWinDataItem, r.scanWinSize); });
        static const char *const kZLabels[aucf::kZOrderKinds] = {
            "Search   Z order", "List     Z order", "Folder   Z order", "Document Z order", "Work     Z order"};
        std::fprintf(out_, "\n");
        for (size_t i = 0; i < aucf::kZOrderKinds; ++i)
            std::fprintf(out_, "%s = [%s]\n", kZLabels[i], r.zOrder[i].c_str());
        const auto &pf = r.print.flags;
        std::fprintf(out_, "\nPrint dialog:\n");
        std::fprintf(out_, "   Saved:      %s; Image:       %s; Index:       %s; Note: %s\n", Flag(pf[0]), Flag(pf[1]),
                     Flag(pf[2]), Flag(pf[3]));
        std::fprintf(out_, "   History:    %s; HistCurr:    %s; HistAll:     %s; TOC:  %s\n", Flag(pf[4]), Flag(pf[5]),
                     Flag(pf[6]), Flag(pf[7]));
        std::fprintf(out_, "   Contents:   %s; Annotations: %s; Highlight:   %s\n", Flag(pf[8]), Flag(pf[9]),
                     Flag(pf[10]));
        std::fprintf(out_, "   Page notes: %s; On page:     %s; On sep page: %s\n", Flag(pf[11]), Flag(pf[12]),
                     Flag(pf[13]));
        std::fprintf(out_, "   Image type: %5d; From page:   %5d; To page:     %5d\n\n", r.print.imageType,
                     r.print.fromPage, r.print.toPage);
        std::fprintf(out_, "Scan info:\n");
        std::fprintf(out_, "   Content class: %ld; Bypass: %s; Fileroom only: %s\n",
                     static_cast<long>(r.scan.contentClass), Flag(r.scan.bypass), Flag(r.scan.fileroomOnly));
        std::fprintf(out_, "   Workbasket = [%s]\n", r.scan.workBasket.c_str());
        std::fprintf(out_, "   DTP Descr  = [%s]\n\n", r.scan.description.c_str());
        std::fprintf(out_, "Import dialog:\n");
        std::fprintf(out_, "   Saved: %s; Format CIF: %s; Content class: %ld\n", Flag(r.import.saved),
                     Flag(r.import.cifFormat), static_cast<long>(r.import.contentClass));
        std::fprintf(out_, "   Add to WB: %s; Workbasket = [%s]\n", Flag(r.import.addToBasket),
                     r.import.workBasketId.c_str());
        std::fprintf(out_, "   Directory = [%s]\n\n", r.import.directory.c_str());
        std::fprintf(out_, "Send message:\n");
        std::fprintf(out_, "   Saved: %s; Priority: %d\n\n", Flag(r.sendMessage.saved), r.sendMessage.priority);
        std::fprintf(out_, "Send mail:\n");
        std::fprintf(out_, "   Saved: %s; Priority: %d; Format CIF: %s\n", Flag(r.sendMail.saved), r.sendMail.priority,
                     Flag(r.sendMail.cifFormat));
        std::fprintf(out_, "   Include note: %s; Include Annot: %s\n\n", Flag(r.sendMail.includeNote),
                     Flag(r.sendMail.includeAnnotations));
        std::fprintf(out_, "Receive mail:\n");
        std::fprintf(out_, "   Saved: %s; Format type: %d; Content class: %ld\n", Flag(r.receiveMail.saved),
                     r.receiveMail.formatType, static_cast<long>(r.receiveMail.contentClass));
        std::fprintf(out_, "   Save as folder: %s; Save unread only: %s\n", Flag(r.receiveMail.saveAsFolder),
                     Flag(r.receiveMail.unreadOnly));
        std::fprintf(out_, "   Add to WB: %s; Workbasket = [%s]\n", Flag(r.receiveMail.addToBasket),
                     r.receiveMail.workBasketId.c_str());
        std::fprintf(out_, "\n");
        OnThread([&] { Attributes(item); });
        std::fprintf(out_, "\n");
        OnThread([&] { Classes(item); });
        std::fprintf(out_, "\n");
        OnThread([&] { Views(item); });
        std::fprintf(out_, "\n");
        for (size_t n = 0; n < aucf::kWindowSlots; ++n) {
            const aucf::WindowSaveData &w = r.windows[n];
            std::fprintf(out_, "Internal window save struct %2zu:\n", n);
            std::fprintf(out_, "   Window ID and type  = %X, %X\n", w.id, w.type);
            std::fprintf(out_, "   SWP HWNDs and Flags = %lX/%lX, %lX\n", static_cast<unsigned long>(w.window),
                         static_cast<unsigned long>(w.insertBehind), static_cast<unsigned long>(w.flags));
            std::fprintf(out_, "   SWP Origin and Size = (%f,%f), (%f,%f)\n", w.x, w.y, w.width, w.height);
            std::fprintf(out_, "   Child open = %X; Window flags = %lX\n", w.childOpen,
                         static_cast<unsigned long>(w.windowFlags));
        }
    }

    bool Replaced() const { return replaced_; }

private:
    // Each dump runs on a thread of its own and is waited for: one at a
    // time, so the file and the session need no lock.
    template <typename F>
    void OnThread(F f)
    {
        std::thread t([&] {
            try {
                f();
            } catch (const OutOfRecord &) {
                Exception();
            }
        });
        t.join();
    }

    void Exception()
    {
        std::fprintf(out_, "   [Exception %8lX was generated]\n", kAccessViolation);
        // The session is started afresh after a dump went wrong.
        if (const APIRET rc = s_.Close(); rc != NO_ERROR)
            settool::ShowCnfError(rc, "CnfLogoff");
        char name[9];
        settool::MakeRandomLogonName(name);
        if (const APIRET rc = s_.Open(nullptr, name); rc != NO_ERROR)
            settool::ShowCnfError(rc, "CnfLogon");
        replaced_ = true;
    }

    bool Read(const std::string &group, const std::string &item, size_t n, std::vector<uint8_t> *out)
    {
        const APIRET rc = s_.Read(user_, group, item, n, out);
        if (rc == LM_RC_NO_ELEMENT)
            std::fprintf(out_, "   [This element was not found on the server]\n");
        else if (rc != NO_ERROR)
            settool::ShowCnfError(rc, "CnfReadData");
        return rc == NO_ERROR;
    }

    // Reads an array element whole: first its first entry, then as many
    // entries as that announces.
    template <typename Count>
    bool ReadArray(const std::string &group, const char *item, size_t entry, Count count, std::vector<uint8_t> *out)
    {
        if (!Read(group, item, entry, out))
            return false;
        const std::optional<size_t> n = count(*out);
        if (!n)
            throw OutOfRecord{};
        if (*n > 1 && !Read(group, item, *n * entry, out))
            return false;
        return true;
    }

    void Filter(const char *label, const aucf::FilterData &f)
    {
        std::fprintf(out_, "%-15s: ", label);
        std::fprintf(out_, "Suspend: %4X; ", f.suspend);
        std::fprintf(out_, "WIP filters: %8lX; ", static_cast<unsigned long>(f.wip));
        std::fprintf(out_, "Filter type: %4X\n", f.type);
    }

    void WindowData(const std::string &group, const char *item, size_t size)
    {
        std::vector<uint8_t> bytes;
        if (!Read(group, item, size, &bytes))
            return;
        for (size_t i = 0; i < bytes.size(); i += kWindowDataLine) {
            const size_t end = std::min(bytes.size(), i + kWindowDataLine);
            for (size_t k = i; k < end; ++k)
                std::fputc(bytes[k] < ' ' ? '.' : bytes[k], out_);
            std::fputc('\n', out_);
        }
    }

    // A decimal number at the start of a 6-character field of the text.
    static long Field(const std::string &t, size_t at)
    {
        if (at + kValueField > t.size())
            throw OutOfRecord{};
        return std::strtol(t.substr(at, kValueField).c_str(), nullptr, 10);
    }

    void Attributes(const std::string &group)
    {
        std::fprintf(out_, "Attribute Data:\n");
        std::vector<uint8_t> bytes;
        if (!ReadArray(group, aucf::kAttributeDataItem, aucf::kAttributeDataLen, aucf::AttributeDataCount, &bytes))
            return;
        const auto entries = aucf::DecodeAttributeData(bytes);
        if (!entries)
            throw OutOfRecord{};
        const size_t total = entries->size();
        for (size_t i = 0; i < total; ++i) {
            const aucf::AttributeData &e = (*entries)[i];
            std::fprintf(out_, "Field %zu of %zu: ID: %2d\n", i + 1, total, e.attrId);
            // The update flag and the value's address are the loaded copy's
            // business; the store keeps both as 0.
            std::fprintf(out_, "   Update: %s; Size: %d; Data: %lX\n", Flag(0), e.valueSize, 0UL);
            std::vector<uint8_t> value;
            if (!Read(group, aucf::AttributeItemName(e.attrId), size_t(e.valueSize) + 1, &value))
                continue;
            const std::string text(value.begin(), std::find(value.begin(), value.end(), uint8_t{0}));
            const long length = Field(text, 0);
            const long count = Field(text, kValueField);
            std::fprintf(out_, "   Length = %zu/%ld; Count = %ld\n", text.size() + 1, length, count);
            size_t at = 2 * kValueField;
            for (long k = 0; k < count; ++k) {
                const long id = Field(text, at);
                const long n = Field(text, at + kValueField);
                at += 2 * kValueField;
                if (n < 0 || at + static_cast<size_t>(n) > text.size())
                    throw OutOfRecord{};
                std::fprintf(out_, "   Attribute %2ld: Length = %2ld; Value = [%.*s]\n", id, n, static_cast<int>(n),
                             text.c_str() + at);
                at += static_cast<size_t>(n);
            }
        }
    }

    void Classes(const std::string &group)
    {
        std::fprintf(out_, "Class Data:\n");
        std::vector<uint8_t> bytes;
        if (!ReadArray(group, aucf::kClassDataItem, aucf::kClassDataLen, aucf::ClassDataCount, &bytes))
            return;
        const auto entries = aucf::DecodeClassData(bytes);
        if (!entries)
            throw OutOfRecord{};
        for (size_t i = 0; i < entries->size(); ++i) {
            const aucf::ClassData &e = (*entries)[i];
            std::fprintf(out_, "Field %zu of %zu: ID: %2d\n", i + 1, entries->size(), e.classId);
            std::fprintf(out_, "   Folder add class: %d; Index form order = [%s]\n", e.folderClass,
                         e.formOrder.c_str());
        }
    }

    void Views(const std::string &group)
    {
        std::fprintf(out_, "View Data:\n");
        std::vector<uint8_t> bytes;
        if (!ReadArray(group, aucf::kViewDataItem, aucf::kViewDataLen, aucf::ViewDataCount, &bytes))
            return;
        const auto entries = aucf::DecodeViewData(bytes);
        if (!entries)
            throw OutOfRecord{};
        for (size_t i = 0; i < entries->size(); ++i) {
            const aucf::ViewData &e = (*entries)[i];
            std::fprintf(out_, "Field %zu of %zu: ID: %2d\n", i + 1, entries->size(), e.viewId);
            std::fprintf(out_, "   Sort Field/Dir: %d/%d; List layout = [%s]\n", e.sortField, e.sortDirection,
                         e.listLayout.c_str());
        }
    }

    AdminSession &s_;
    FILE *out_;
    std::string user_;
    bool replaced_ = false;
};

int Usage(const char *self)
{
    std::fprintf(stderr, "Usage: %s USERID\n", self);
    return kDone;
}

int Run(int argc, char **argv)
{
    const char *self = argv[0];
    settool::AdminOptions o;
    int first = 0;
    std::string why;
    if (!settool::ParseOptions(argc, argv, true, &o, &first, &why)) {
        std::fprintf(stderr, "%s: %s\n", self, why.c_str());
        return kNoRootOrFile;
    }
    if (argc - first != 1 || !std::isalnum(static_cast<unsigned char>(argv[first][0])))
        return Usage(self);
    const std::string user = argv[first];
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root) {
        std::fprintf(stderr, "The KQZROOT environment variable is not set.\n");
        return kNoRootOrFile;
    }
    if (!UserIdForm(user)) {
        std::fprintf(stderr, "%s: %s is not a user ID of the library.\n", self, user.c_str());
        return kNoRootOrFile;
    }
    const std::string path = std::string(root) + "/LOG/" + user + ".CNF";
    if (path.size() > kMaxOutputPath) {
        std::fprintf(stderr, "%s: the output file's path is longer than %zu characters.\n", self, kMaxOutputPath);
        return kNoRootOrFile;
    }
    if (o.library.empty()) {
        std::fprintf(stderr, "%s: the option -L is needed.\n", self);
        return kNoRootOrFile;
    }
    AdminSession s;
    if (!s.LogOn(o, o.library, self))
        return kNoRootOrFile;

    const int fd = OpenInstallationOutput(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return kNoRootOrFile;
    }
    auto discard = [&] {
        std::fclose(out);
        unlink(path.c_str());
    };
    char name[9];
    settool::MakeRandomLogonName(name);
    if (const APIRET rc = s.Open(nullptr, name); rc != NO_ERROR) {
        settool::ShowCnfError(rc, "CnfLogon");
        discard();
        return kLogonFailed;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (const APIRET rc = s.Query(user, &pairs); rc != NO_ERROR) {
        settool::ShowCnfError(rc, "CnfQueryData");
        if (const APIRET off = s.Close(); off != NO_ERROR)
            settool::ShowCnfError(off, "CnfLogoff");
        discard();
        return kNoList;
    }
    for (size_t i = 0; i < pairs.size(); ++i)
        std::fprintf(out, "Pair %2zu: %s/%s\n", i + 1, pairs[i].first.c_str(), pairs[i].second.c_str());
    Dumper d(s, out, user);
    for (const auto &[group, item] : pairs)
        if (group == aucf::kMainRecGroup) {
            std::thread t([&, item = item] { d.MainRecord(item); });
            t.join();
        }
    std::fclose(out);
    std::printf("Output written to %s\n", path.c_str());
    if (const APIRET rc = s.Close(); rc != NO_ERROR) {
        settool::ShowCnfError(rc, "CnfLogoff");
        return static_cast<int>(rc);
    }
    return kDone;
}

} // namespace

int main(int argc, char **argv)
{
    return Run(argc, argv);
}
