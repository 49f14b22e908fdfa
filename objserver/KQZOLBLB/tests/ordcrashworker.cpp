// The processor the crash tests kill inside an order: it joins the test's
// object server (its database by name, its control block by token), opens an
// endpoint of its own with a client session to it, and runs one order through
// the dispatch, stopping where KQZLBSSTOPAT says.
//
//   kqzordcrashw DATABASE BLOCK TOKEN discard OBJECT
//   kqzordcrashw DATABASE BLOCK TOKEN replace SOURCE TARGET
//   kqzordcrashw DATABASE BLOCK TOKEN update OBJECT COLLECTION STGCLASS
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "osorderkit.h"

#include "kqz/dos_proc.h"

#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 6)
        return 2;
    const std::string kind = argv[4];
    if (LbsStartUsingDB(argv[1], "", "") != 0)
        return 3;
    LBS_CONTROL *control = nullptr;
    if (LbsAttachControl(argv[2], static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)), &control) != 0 ||
        LbsOpenProcessSemaphores(control) != 0)
        return 4;
    const std::string name = "CRASHW" + std::to_string(DosQueryPid());
    served::Endpoint ep;
    if (!ep.Open(name.c_str(), name.c_str()))
        return 5;
    served::Order order(ep.client, 8, 0);
    if (kind == "discard") {
        order = served::NormalOrder(ep.client, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), argv[5]);
    } else if (kind == "replace" && argc > 6) {
        served::Pair p;
        p.source = argv[5];
        p.target = argv[6];
        order = served::PairOrder(ep.client, kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), p);
    } else if (kind == "update" && argc > 7) {
        served::Sms s{argv[5], argv[6], argv[7]};
        order = served::SmsOrder(ep.client, kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), s);
    } else {
        return 2;
    }
    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (!ep.Deliver(order, &msg, &cb, &from))
        return 6;
    (void)LbsProcessRequest(control, nullptr, 0, 0, nullptr, ep.conn, from, msg, cb, nullptr);
    return 0;
}
