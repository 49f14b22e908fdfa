// The interchange road between two running libraries, for scripts/run:
//
//   kqzcifdemo LIBRARY FOLDER FILE
//
// beside the running system of KQZROOT (its isolator, library server LIBRARY
// and object server) starts the second library LIBSRV2 with an object server
// of its own (NET.OBJLIB2), as the test kit starts one, then as the
// administrator (LIBRARY's password in KQZ_INIT_ADMIN_PASSWORD, LIBSRV2's the
// random one it was made with) exports FOLDER of LIBRARY into the
// interchange file FILE, imports the file into LIBSRV2 (the definitions
// first, the units after a new logon), and after another logon finds the
// folder's documents in LIBSRV2's copy of the folder, each with content parts
// equal byte for byte to those in LIBRARY. One line for each step; the second
// library is stopped at the end. Exit 0 only when the whole road held.
#include "libitems.h"
#include "syskit.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace cd = kqz::cifdemo;
namespace sk = kqz::syskit;

constexpr const char *kProgram = "CIFDEMO";
// The second library: its library server and database, its object server's
// database and short name, and that server's public endpoint.
constexpr sk::LibraryNames kSecond{"LIBSRV2", "OBJLIB2", "NET.OBJLIB2"};

int Fail(const std::string &why)
{
    std::fprintf(stderr, "cif: %s\n", why.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: kqzcifdemo LIBRARY FOLDER FILE\n");
        return 2;
    }
    const char *library = argv[1];
    const std::string folder = argv[2], file = argv[3];
    const char *pw = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    const char *root = std::getenv("KQZROOT");
    for (const auto &[name, value] : {std::pair{"KQZ_INIT_ADMIN_PASSWORD", pw}, std::pair{"KQZROOT", root}})
        if (!value || !*value) {
            std::fprintf(stderr, "cif: %s is not set\n", name);
            return 2;
        }
    const std::string password = pw;
    std::string why;

    // Its own index classes come with the import's definitions.
    sk::Options options;
    options.beside = root;
    options.besideNames = kSecond;
    options.indexClass = false;
    sk::System second;
    if (!second.Start(options, &why))
        return Fail(why + "\n" + second.Logs());
    const std::string &secondPassword = second.adminPassword();
    std::printf("cif: library server %s and object server %s up\n", kSecond.library, kSecond.objEndpoint);
    std::fflush(stdout);

    // What the folder holds in the first library, parts read before the export.
    cd::Session from;
    std::vector<std::string> documents;
    std::vector<std::vector<std::string>> parts;
    if (!from.Logon(library, kProgram, password, &why) || !cd::FolderItems(from, folder, documents, &why))
        return Fail(why);
    for (const std::string &d : documents)
        if (!cd::ContentParts(from, d, parts.emplace_back(), &why))
            return Fail(d + ": " + why);
    if (!cd::Export(from, file, {folder}, &why))
        return Fail(why);
    from.Logoff();
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    const long items = cd::CountItems(file);
    if (ec || items < 0)
        return Fail("the file " + file + " cannot be read back");
    std::printf("cif: exported %ld items (%ju bytes) to %s\n", items, static_cast<std::uintmax_t>(bytes), file.c_str());
    std::fflush(stdout);

    cd::Session to;
    std::vector<cd::Imported> table;
    if (!to.Logon(kSecond.library, kProgram, secondPassword, &why) ||
        !cd::Import(to, kSecond.library, kProgram, secondPassword, file, table, &why))
        return Fail(why + "\n" + second.Logs());
    std::printf("cif: imported %zu items into %s\n", table.size(), kSecond.library);
    std::fflush(stdout);
    if (static_cast<long>(table.size()) != items || table.empty())
        return Fail("the item table does not hold every item of the file");

    // The folder is the file's first element; a new session sees it whole.
    std::vector<std::string> copies;
    if (!to.Logon(kSecond.library, kProgram, secondPassword, &why) ||
        !cd::FolderItems(to, table.front().item, copies, &why))
        return Fail(why);
    std::vector<bool> matched(copies.size(), false);
    for (size_t d = 0; d < documents.size(); ++d) {
        bool found = false;
        for (size_t c = 0; c < copies.size() && !found; ++c) {
            std::vector<std::string> got;
            if (matched[c] || !cd::ContentParts(to, copies[c], got, &why))
                continue;
            found = matched[c] = got == parts[d];
        }
        if (!found)
            return Fail("document " + documents[d] + " has no copy with equal parts in " + kSecond.library);
    }
    if (documents.empty() || copies.size() != documents.size())
        return Fail("the folder in " + std::string(kSecond.library) + " holds " + std::to_string(copies.size()) +
                    " items, " + std::to_string(documents.size()) + " expected");
    if (documents.size() == 1)
        std::printf("cif: document found in %s with equal parts\n", kSecond.library);
    else
        std::printf("cif: %zu documents found in %s with equal parts\n", documents.size(), kSecond.library);
    to.Logoff();
    second.Stop();
    return 0;
}
