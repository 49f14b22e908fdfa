// A client of a workstation root: the administrator logs on to the library
// given as the first argument (password in KQZ_CAPI_PASSWORD), uses the
// configuration store as a client does and prints what each step answered.
// With "noticket" as the second argument the store gets no configuration
// ticket from the library server, as when it cannot issue one.
#include "kqzapi.h"
#include "kqzaucf.h"
#include "kqzaucf_env.h"

#include "kqz/bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr USHORT kLogonNumber = 25064;
constexpr LONG kNoTicketFromTheServer = 7790;

LONG NoTicket(SIMSESSION *, CNFTICKET *, RCSTRUCT *)
{
    return kNoTicketFromTheServer;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const char *library = argv[1];
    const bool ticket = std::strcmp(argv[2], "noticket") != 0;
    const char *password = std::getenv("KQZ_CAPI_PASSWORD");
    RCSTRUCT rc{};
    if (ZarUdiLogon(library, "KQZOIMG", "KQZADMIN", password ? password : "", nullptr, nullptr, nullptr, 0, nullptr,
                    &rc) != 0) {
        std::printf("probe: logon failed %u\n", static_cast<unsigned>(rc.ulRC));
        return 1;
    }
    auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (rc.ulParam2) {
        RCSTRUCT f{};
        ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam2), &f);
    }
    if (!ticket)
        kqz::aucf::SetTicketEnv(kqz::aucf::TicketEnv{NoTicket, CnfPresentTicket});
    const USHORT init = Qx3InitAuCnf(h, "KQZADMIN", 0, 0, kLogonNumber, library);
    ULONG scale = 7;
    RCSTRUCT g{};
    const USHORT get = AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_SCALE, nullptr, nullptr, &scale, 4, &g);
    const ULONG one = 1;
    RCSTRUCT p{};
    const USHORT put = AuCnfPutVal(h, AUCF_GROUP_USER, AUCF_SCALE, nullptr, nullptr, &one, 4, &p);
    std::vector<uint8_t> search(40, 0x33);
    kqz::bytes::PutLe32(search.data(), static_cast<uint32_t>(search.size()));
    kqz::bytes::PutLe16(search.data() + search.size() - 2, 54321);
    const USHORT saved = AuCnfUpdateSearch("REMOTE", AUCF_SEARCH_PRIVATE, search.data());
    Qx3TermAuCnf("KQZADMIN");
    std::printf("probe: init %u get %u scale %lu put %u search %u\n", init, get, static_cast<unsigned long>(scale), put,
                saved);
    RCSTRUCT o{};
    ZarUdiLogoff(h, nullptr, &o);
    return 0;
}
