/*
 * Interchange files.
 *
 *  (1) The writer and the reader on a file of N documents (1 000 unless
 *      given) with a part of 100 KB each, one document a unit, in MB/s of
 *      part bytes: the writer makes the file from the part's file; the reader
 *      reads every unit and copies each part's bytes out of the file (as the
 *      import does) into another file. Against copying the same bytes with
 *      read(2) and write(2) in the same run. Goal: at least 0.5 of the copy
 *      for each. Files stay in the page cache: no flush on any side.
 *  (2) Qx3Export and Qx3Import of the same N documents between two running
 *      libraries (the test kit's system on SQLite, and a second library with
 *      an object server of its own beside it, under the same root), in
 *      documents per second: the export of the N documents from the first
 *      library against reading their parts through ZarUdiOpenObject and
 *      ZarUdiReadObject; the import of the units into the second library (its
 *      definitions made beforehand) against creating the documents with
 *      ZarUdiCreateItem and ZarUdiStoreNewObject. Goal: within 1.5x of each.
 *
 * kqz_bench_cif [N] [--files | --libraries]: --files runs only (1),
 * --libraries only (2).
 */
#include "cifcommon.h"
#include "libitems.h"
#include "syskit.h"

#include "kqzcif.h"
#include "kqzcifimp.h"
#include "kqzcifse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace cd = kqz::cifdemo;
using Clock = std::chrono::steady_clock;

constexpr size_t kPartBytes = 100 * 1024;
constexpr long kDefaultDocuments = 1000;
constexpr int kRounds = 3; // the best of these counts for the file figures
constexpr double kFileGoal = 0.5, kLibraryGoal = 1.5;
constexpr const char *kProgram = "CIFBENCH";
// The object servers' destager and purger wait this long (milliseconds) between passes.
constexpr const char *kPassWait = "KQZLBSPASSWAIT", *kNoPass = "3600000";

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// One timed side of the comparison: the file it writes is removed before
// each of its rounds, outside the time, so that no side pays for freeing the
// pages of another's output.
struct Side {
    std::string output;
    std::function<bool()> body;
    double best = -1;
};

// The rounds of every side in turn, so that the page cache's write-back
// falls on all of them alike; each side's best time, -1 when a round failed.
bool Rounds(std::vector<Side *> sides)
{
    for (int i = 0; i < kRounds; ++i)
        for (Side *side : sides) {
            std::error_code ec;
            fs::remove(side->output, ec);
            const auto t = Clock::now();
            if (!side->body()) {
                side->best = -1;
                return false;
            }
            const double s = Seconds(t);
            side->best = side->best < 0 ? s : std::min(side->best, s);
        }
    return true;
}

bool WriteWhole(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The copy: the part's file read and its bytes written, once a document.
bool Copy(const std::string &part, const std::string &out, long documents)
{
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (to < 0)
        return false;
    std::vector<char> buf(kPartBytes);
    bool ok = true;
    for (long d = 0; d < documents && ok; ++d) {
        const int from = open(part.c_str(), O_RDONLY);
        const ssize_t n = from < 0 ? -1 : read(from, buf.data(), buf.size());
        ok = n == static_cast<ssize_t>(kPartBytes) && WriteWhole(to, buf.data(), buf.size());
        if (from >= 0)
            close(from);
    }
    return close(to) == 0 && ok;
}

bool WriteFile(const std::string &part, const std::string &cif, long documents)
{
    RCSTRUCT rc{};
    if (Qx3OpenExportCIF(cif.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &rc) != 0)
        return false;
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    bool ok = true;
    for (long d = 0; d < documents && ok; ++d)
        ok = Qx3OpenExportCIU(ctx, &rc) == 0 &&
             Qx3InsExportItem(ctx, CIF_KIND_DOCUMENT, 0, 0, nullptr, nullptr, &rc) == 0 &&
             Qx3InsExportObject(ctx, CIF_PART_SINGLE, 0, nullptr, part.c_str(), &rc) == 0 &&
             Qx3EndExportItem(ctx, &rc) == 0 && Qx3CloseExportCIU(ctx, &rc) == 0;
    ok = Qx3CloseExportCIF(ctx, &rc) == 0 && ok;
    std::free(ctx);
    return ok;
}

// Every unit read, each part's bytes copied from the file into out.
bool ReadFile(const std::string &cif, const std::string &out, long documents)
{
    RCSTRUCT rc{};
    if (Qx3OpenImportCIF(cif.c_str(), &rc) != 0) {
        kqz::cif::FreeReaderContext(reinterpret_cast<CIFCONTEXT *>(rc.ulParam1));
        return false;
    }
    auto *ctx = reinterpret_cast<CIFCONTEXT *>(rc.ulParam1);
    const int from = open(cif.c_str(), O_RDONLY);
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> buf(kPartBytes);
    long parts = 0;
    bool ok = from >= 0 && to >= 0 && Qx3ReadImportHeader(ctx, &rc) == 0;
    if (ok)
        std::free(reinterpret_cast<void *>(rc.ulParam1));
    for (ULONG more = 1; ok && more;) {
        ok = Qx3ReadImportCIU(ctx, &rc) == 0;
        if (!ok)
            break;
        const auto *unit = reinterpret_cast<const CIUSTRUCT *>(rc.ulParam1);
        more = unit->fMore;
        for (const CIUITEMSTRUCT *i = unit->pFirstItem; ok && i; i = i->pNext)
            for (ULONG p = 0; ok && p < i->ulParts; ++p) {
                const CIUOBJECTSTRUCT &o = *i->ppParts[p];
                buf.resize(o.ulLength);
                ok = pread(from, buf.data(), buf.size(), static_cast<off_t>(o.ulOffset)) ==
                         static_cast<ssize_t>(buf.size()) &&
                     WriteWhole(to, buf.data(), buf.size());
                ++parts;
            }
    }
    (void)Qx3CloseImportCIF(ctx, &rc);
    kqz::cif::FreeReaderContext(ctx);
    if (from >= 0)
        close(from);
    if (to >= 0)
        ok = close(to) == 0 && ok;
    return ok && parts == documents;
}

void Goal(const char *what, double mb, double copyMb)
{
    const double ratio = copyMb > 0 ? mb / copyMb : 0;
    std::printf("        %-7s %8.1f MB/s, copy %8.1f MB/s: %.2f of the copy (goal at least %.1f: %s)\n", what, mb,
                copyMb, ratio, kFileGoal, ratio >= kFileGoal ? "met" : "missed");
}

int Files(long documents)
{
    char tmpl[] = "/tmp/kqzbenchcif-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string root = tmpl;
    fs::create_directories(root + "/WORK");
    setenv("KQZROOT", root.c_str(), 1);
    const std::string part = root + "/part.bin", cif = root + "/bench.cif", out = root + "/out.bin";
    {
        std::vector<char> bytes(kPartBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || !WriteWhole(fd, bytes.data(), bytes.size()) || close(fd) != 0)
            return 1;
    }
    const double mb = static_cast<double>(documents) * kPartBytes / 1e6;
    Side copySide{out, [&] { return Copy(part, out, documents); }};
    Side writer{cif, [&] { return WriteFile(part, cif, documents); }};
    Side reader{out, [&] { return ReadFile(cif, out, documents); }};
    (void)Rounds({&copySide, &writer, &reader});
    const double copy = copySide.best, written = writer.best, read = reader.best;
    std::error_code ec;
    const auto size = fs::file_size(cif, ec);
    fs::remove_all(root, ec);
    unsetenv("KQZROOT");
    std::printf(
        "    (1) a file of %ld documents with a part of %zu KB each (%ju bytes), MB/s of part bytes, best of %d:\n",
        documents, kPartBytes / 1024, static_cast<std::uintmax_t>(size), kRounds);
    if (copy <= 0 || written <= 0 || read <= 0) {
        std::printf("        failed (copy %.3f s, writer %.3f s, reader %.3f s)\n", copy, written, read);
        return 1;
    }
    Goal("writer", mb / written, mb / copy);
    Goal("reader", mb / read, mb / copy);
    return 0;
}

// A document of the kit's class with its title and one part: its id, empty
// with *why when a call failed.
std::string CreateDocument(const cd::Session &s, const kqz::syskit::IndexClass &cls, long n,
                           const std::vector<char> &part, std::string *why)
{
    char title[40];
    std::snprintf(title, sizeof title, "Bench document %ld", n);
    ATTRLISTSTRUCT value{ATTRLISTSTRUCT_STRUCT, title, 0, static_cast<USHORT>(cls.attrs[kqz::syskit::kTitle]), 0};
    RCSTRUCT rc{};
    LONG r = ZarUdiCreateItem(s.get(), FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(cls.id), 1, &value, 0, nullptr, &rc);
    if (r != 0 || !rc.ulParam1) {
        *why = cd::Failed("ZarUdiCreateItem", r, rc);
        return {};
    }
    const std::string id(reinterpret_cast<const char *>(rc.ulParam1));
    s.Free(rc.ulParam1);
    OBJ o{};
    o.ulStruct = OBJ_STRUCT;
    o.ulPart = 1;
    std::snprintf(o.szItemID, sizeof o.szItemID, "%s", id.c_str());
    rc = RCSTRUCT{};
    r = ZarUdiStoreNewObject(s.get(), &o, 0, nullptr, const_cast<char *>(part.data()), static_cast<ULONG>(part.size()),
                             0, 0, nullptr, nullptr, &rc);
    if (r != 0) {
        *why = cd::Failed("ZarUdiStoreNewObject", r, rc);
        return {};
    }
    s.Free(rc.ulParam1);
    return id;
}

void Within(const char *what, long documents, double s, const char *base, double baseS)
{
    const double ratio = baseS > 0 ? s / baseS : 0;
    std::printf("        %-6s %8.1f docs/s, %-33s %8.1f docs/s: %.2fx its time (goal within %.1fx: %s)\n", what,
                documents / s, base, documents / baseS, ratio, kLibraryGoal, ratio <= kLibraryGoal ? "met" : "missed");
}

int Libraries(long documents)
{
    // No destager or purger pass while the parts are read: a pass moves
    // staged files under a retrieve (seen to fail it with 9927).
    kqz::syskit::Options options;
    options.env.push_back({kPassWait, kNoPass});
    kqz::syskit::System system, second;
    std::string why;
    bool up = system.Start(options, &why);
    if (up) {
        // The second library takes its index classes from the import's definitions.
        kqz::syskit::Options beside = options;
        beside.beside = system.root();
        beside.indexClass = false;
        up = second.Start(beside, &why);
    }
    if (!up) {
        std::fprintf(stderr, "kqz_bench_cif: the libraries did not start: %s\n%s", why.c_str(), system.Logs().c_str());
        return 1;
    }
    const std::string &pw = system.adminPassword(), &pw2 = second.adminPassword();
    const char *library2 = second.names().library;
    const std::string cif = system.root() + "/WORK/bench.cif";
    std::vector<char> part(kPartBytes);
    for (size_t i = 0; i < part.size(); ++i)
        part[i] = static_cast<char>((i * 40503u) >> 7);

    // The import's counterpart first: the documents made in the first library.
    cd::Session a;
    std::vector<std::string> ids;
    if (!a.Logon(kqz::syskit::kLibrary, kProgram, pw, &why)) {
        std::fprintf(stderr, "kqz_bench_cif: %s\n", why.c_str());
        return 1;
    }
    auto t = Clock::now();
    for (long d = 0; d < documents; ++d) {
        ids.push_back(CreateDocument(a, system.indexClass(), d, part, &why));
        if (ids.back().empty()) {
            std::fprintf(stderr, "kqz_bench_cif: document %ld: %s\n", d, why.c_str());
            return 1;
        }
    }
    const double created = Seconds(t);

    t = Clock::now();
    for (const std::string &id : ids) {
        std::string bytes;
        if (!cd::ReadPart(a, id, 1, kPartBytes, bytes, &why) || bytes.size() != kPartBytes) {
            std::fprintf(stderr, "kqz_bench_cif: %s: %s\n", id.c_str(), why.c_str());
            return 1;
        }
    }
    const double readParts = Seconds(t);

    t = Clock::now();
    if (!cd::Export(a, cif, ids, &why)) {
        std::fprintf(stderr, "kqz_bench_cif: %s\n", why.c_str());
        return 1;
    }
    const double exported = Seconds(t);
    a.Logoff();

    // The definitions go first, untimed: the units then come in one call.
    cd::Session b;
    RCSTRUCT rc{};
    LONG r = -1;
    if (b.Logon(library2, kProgram, pw2, &why)) {
        r = Qx3ImportCIFHeader(b.get(), cif.c_str(), 1, &rc);
        if ((r == 0 || r == CIF_RC_DEFS_CREATED) && !b.Logon(library2, kProgram, pw2, &why))
            r = -1;
    }
    if (r != 0 && r != CIF_RC_DEFS_CREATED) {
        std::fprintf(stderr, "kqz_bench_cif: the definitions: %s %s\n", cd::Failed("Qx3ImportCIFHeader", r, rc).c_str(),
                     why.c_str());
        return 1;
    }
    t = Clock::now();
    rc = RCSTRUCT{};
    r = Qx3Import(b.get(), cif.c_str(), 0, &rc);
    const double imported = Seconds(t);
    const uintptr_t count = rc.ulParam2;
    b.Free(rc.ulParam1);
    if (r != 0 || count != static_cast<uintptr_t>(documents)) {
        std::fprintf(stderr, "kqz_bench_cif: %s, %ju items\n%s", cd::Failed("Qx3Import", r, rc).c_str(),
                     static_cast<std::uintmax_t>(count), second.Logs().c_str());
        return 1;
    }
    b.Logoff();
    std::error_code ec;
    const auto size = fs::file_size(cif, ec);

    std::printf(
        "    (2) %ld documents with a part of %zu KB each between two libraries on SQLite (file of %ju bytes):\n",
        documents, kPartBytes / 1024, static_cast<std::uintmax_t>(size));
    Within("export", documents, exported, "ZarUdiOpenObject/ZarUdiReadObject", readParts);
    Within("import", documents, imported, "ZarUdiCreateItem/StoreNewObject", created);
    second.Stop();
    system.Stop();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    long documents = kDefaultDocuments;
    bool files = true, libraries = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0)
            libraries = false;
        else if (std::strcmp(argv[i], "--libraries") == 0)
            files = false;
        else if ((documents = std::atol(argv[i])) <= 0 || documents > CIF_MAX_EXPORTED_ITEMS) {
            std::fprintf(stderr, "usage: kqz_bench_cif [DOCUMENTS (1 to %d)] [--files | --libraries]\n",
                         CIF_MAX_EXPORTED_ITEMS);
            return 2;
        }
    }
    std::printf("kqz_bench_cif: interchange files\n");
    int rc = 0;
    if (files)
        rc |= Files(documents);
    if (libraries)
        rc |= Libraries(documents);
    return rc;
}
