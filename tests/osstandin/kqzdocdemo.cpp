// A client's document through a running library server, for scripts/run:
//
//   kqzdocdemo SERVER FILE FOLDER
//
// starts the object server (object server 1 of the default rows) and the
// request daemon's object endpoint as stand-in processes keeping their files
// under FOLDER, gives the daemon FILE's bytes as the client's part, and as
// KQZADMIN (password in KQZ_INIT_ADMIN_PASSWORD) makes a folder and a
// document in it, stores the part, retrieves it to the daemon, checks the
// document out and in, makes a work basket and puts the document's work slip
// in it, and discards the document with a tombstone. It prints one line "order <code> reply <reply code> rc <return
// code>" per reply, and "part bytes equal: yes" (or "no") once the daemon
// holds the retrieved part. The stand-ins end with it. Its exit code is 0
// when every order answered 0 and the bytes were equal.
#include "chkit.h"
#include "standinkit.h"

#include "kqzllcm.h"
#include "kqzlldoc.h"
#include "kqzllitem.h"
#include "kqzllpart.h"
#include "kqzllrs.h"
#include "kqzllwip.h"

#include "kqz/proglog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace chkit = kqz::chkit;
namespace part = kqz::ls::part;
namespace doc = kqz::ls::doc;
namespace item = kqz::ls::item;
namespace wip = kqz::ls::wip;

constexpr kqz::ProgramLog kLog("kqzdocdemo");
constexpr const char *kObjServer = "OBJSRVR2";
constexpr const char *kFolder = "RUNFOLDER0000001", *kDocument = "RUNDOCUMENT00001", *kBasket = "RUNBASKET0000001";
constexpr const char *kPartKey = "RUNPARTKEY1";
constexpr int16_t kDocumentType = 1, kFolderType = 2, kBasketType = 3;
// The largest part this tool hands to the daemon.
constexpr std::uintmax_t kMaxPart = 64u << 20;

// Sends one request block and prints a line per reply: false when none came
// or one did not answer 0.
bool Show(chkit::ClientProcess &c, const std::vector<std::string> &orders)
{
    std::string message;
    std::vector<chkit::Reply> replies;
    if (!c.Exchange(chkit::Block(orders), message) || !chkit::Replies(message, replies)) {
        kLog.Error("no reply");
        return false;
    }
    bool ok = replies.size() == orders.size();
    for (const chkit::Reply &r : replies) {
        LS_ORDER_HEADER h{};
        if (r.number >= 1 && r.number <= orders.size())
            LsReadOrderHeader(orders[r.number - 1].data(), &h);
        std::printf("order %u reply %u rc %d\n", h.usCode, r.code, r.rc);
        ok = ok && r.rc == 0;
    }
    std::fflush(stdout);
    return ok;
}

item::StoreItem NewItem(const char *id, const char *container, int16_t type, const char *name)
{
    item::StoreItem v;
    v.item = id;
    v.container = container;
    v.semType = type;
    v.nameFlag = '1';
    v.name = name;
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        kLog.Error("usage: kqzdocdemo SERVER FILE FOLDER");
        return 2;
    }
    const char *pw = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!pw || !*pw) {
        kLog.Error("KQZ_INIT_ADMIN_PASSWORD is not set");
        return 2;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(argv[2], ec);
    if (ec || size > kMaxPart) {
        kLog.Error("%s is not a readable file of at most %ju bytes", argv[2], kMaxPart);
        return 2;
    }
    const std::string bytes = kqz::standin::ReadWhole(argv[2]);
    kqz::standin::StandIns standIns;
    if (!standIns.Start(argv[3], OS_STANDIN, DAEMON_STANDIN, kObjServer)) {
        kLog.Error("the stand-ins did not register");
        return 1;
    }
    standIns.Give(kPartKey, bytes);

    chkit::ClientProcess c;
    if (c.Open(argv[1]) != 0) {
        kLog.Error("server %s not reached", argv[1]);
        return 1;
    }
    const std::string endTx = chkit::EndTransactionOrder('1');
    bool ok = Show(c, {chkit::ConnectOrder("KQZADMIN", pw, "W1"), endTx}) &&
              Show(c, {item::EncodeStoreItem(NewItem(kFolder, "Top Folder", kFolderType, "run folder")),
                       item::EncodeStoreItem(NewItem(kDocument, kFolder, kDocumentType, "run document")), endTx});
    part::Store store;
    store.item = kDocument;
    store.rep = "tiff";
    store.key = kPartKey;
    store.length = static_cast<int32_t>(bytes.size());
    ok = ok && Show(c, {part::EncodeStore(store), endTx});

    part::Retrieve get;
    get.item = kDocument;
    get.rep = "TIFF";
    ok = ok && Show(c, {part::EncodeRetrieve(get), endTx});
    // The daemon keeps what it is sent under the part's object key.
    char blob[45] = {};
    const bool equal = ok && LLsGenerateBlobName(kDocument, "TIFF", 1, 0, blob) == 0 &&
                       standIns.Received(std::string(blob, part::kKeyWidth)) == bytes;
    std::printf("part bytes equal: %s\n", equal ? "yes" : "no");
    ok = ok && equal;

    doc::Check out;
    out.item = kDocument;
    out.second = "GROUP";
    out.hours = 8;
    doc::Check in;
    in.checkin = true;
    in.mode = doc::kCiOwnItem;
    in.second = kDocument;
    ok = ok && Show(c, {doc::EncodeCheck(out), doc::EncodeCheck(in), endTx});

    wip::Workslip slip;
    slip.item = kDocument;
    slip.basket = {wip::kGiven, kBasket};
    ok = ok && Show(c, {item::EncodeStoreItem(NewItem(kBasket, "Top Folder", kBasketType, "run basket")),
                        wip::EncodeWorkslip(slip), endTx});

    // The document with its part; the object server deletes the part's object.
    part::Discard discard;
    discard.type = part::kDcItem6;
    discard.item = kDocument;
    discard.tombstone = '1';
    ok = ok && Show(c, {part::EncodeDiscard(discard), endTx});
    (void)c.Close();
    if (!ok)
        std::fprintf(stderr, "%s", standIns.Logs().c_str());
    return ok ? 0 : 1;
}
