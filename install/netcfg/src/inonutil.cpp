/*
 * The editor's node notebook (the fields of one node, which of them a choice
 * of platform, roles and protocols enables, when a node is complete, and the
 * node record built from them) and the new-node and open-node dialogs.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqz/win_controls.h"
#include "kqzdbcs.h"
#include "kqzinstep.h"
#include "kqznetcf.h"

namespace kqz::netcf {
namespace {

// The field ids of one of the two dialogs.
struct Ids {
    ULONG nick, nodeName, netName, client, cs, ls, os, lm, lsName, osName, lmName, lsTp, osTp;
    ULONG zyr, kestra, unix, windows, peer, tcp, host, port, portEnd;
    ULONG lblNode, lblNet, lblHost, lblPort, lblLm;
};
// The values are matched to the members of Ids by position, so a new member needs a value at the
// same place in both tables. Code also compares addresses with this object to learn which dialog
// it serves, so Ids must be passed by reference and never as a copy.
constexpr Ids kNew{701, 702, 703, 704, 705, 706, 707, 708, 727, 728, 729, 734, 735, 732,
                   733, 737, 746, 738, 739, 741, 743, 747, 744, 745, 740, 742, 736};
constexpr Ids kOpen{421, 402, 403, 404, 405, 406, 407, 408, 427, 428, 429, 409, 410, 432,
                    433, 411, 435, 412, 413, 415, 417, 436, 418, 419, 414, 416, 434};

// Roles and protocols share one mask, Notebook::nodetype. A library server on the peer protocol is
// 4 + 64 = 68. The role mask is 1 + 2 + 4 + 8 + 32 = 47, and the server mask is the same without
// the client bit, 46.
enum : USHORT {
    kBitClient = 1,
    kBitCs = 2,
    kBitLs = 4,
    kBitOs = 8,
    kBitLm = 32,
    kBitPeer = 64,
    kBitTcp = 128,
    kRoleBits = kBitClient | kBitCs | kBitLs | kBitOs | kBitLm,
    kServerBits = kBitCs | kBitLs | kBitOs | kBitLm,
};

// Push buttons.
constexpr ULONG kPbOk = 504, kPbApply = 505, kPbReset = 526, kPbChange = 509, kPbDelete = 510, kPbCancel = 507;
constexpr ULONG kStrCaption = 16;
constexpr ULONG kPanelNew = 35020, kPanelOpen = 35030;
constexpr const char *kDefaultPort = "23788";
constexpr const char *kDefaultNetName = "USOKV";
constexpr size_t kMaxName = 100;

// Buffer sizes the fields are read with (one more than the characters kept).
constexpr LONG kReadNick = 36, kReadName = 9, kReadTp = 5, kReadHost = 65, kReadPort = 6;

// The node notebook's state, shared by both dialogs.
struct Notebook {
    // Follows the role and protocol check boxes. Code that clears a box must clear its bit as
    // well, because the enabling rules and the completeness test read the mask and not the boxes.
    USHORT nodetype = 0;
    NODEPLATFORM platform = NONE;
    bool libServer = false, objServer = false;
    // The first two say that a role is chosen, the other four that its name and TP name fields
    // have text. Complete combines them into ef4 and ef5.
    bool libServerName = false, objServerName = false, libServerTp = false, objServerTp = false;
    // Conditions that Complete requires together: ef1 for the nickname, ef2 and ef3 for what the
    // chosen protocols need, ef4 for the library server and ef5 for the object server.
    bool ef1 = false, ef2 = false, ef3 = false, ef4 = false, ef5 = false;
    // lstMgrServer is true when no list server name is being waited for, so it starts as true and
    // is also true while that role is off.
    bool fKqznetcf = false, fTcpip = false, lstMgrServer = true;
    bool dupError = false;  // new-node dialog: a failed add waits for the next change
    bool firstTime = false; // open-node dialog: first notification after initialisation
    bool change = false;    // open-node dialog: a nickname was typed
    SHORT edited = 0;       // open-node dialog: the node shown
    std::string defaultNetName;
};
// One object serves both dialogs, so the initialisation of each resets it before any control is
// filled. Two notebooks cannot be open at the same time with this state.
Notebook nb;

const Ids &IdsOf(bool fNew)
{
    return fNew ? kNew : kOpen;
}

HWND Item(HWND dlg, ULONG id)
{
    return WinWindowFromID(dlg, id);
}

// Keeps leading blanks, unlike Read. The string is cut to the shorter of the returned length and
// the first terminator, so no padding zeros are left to spoil a comparison.
std::string Text(HWND dlg, ULONG id, LONG size)
{
    std::string s(static_cast<size_t>(size), '\0');
    ULONG n = WinQueryDlgItemText(dlg, id, size, s.data());
    s.resize(std::strlen(s.c_str()) < n ? std::strlen(s.c_str()) : n);
    return s;
}

// A field's text with its leading blanks gone, read into a buffer of size bytes.
void Read(HWND dlg, ULONG id, char *buf, LONG size)
{
    // The whole buffer is cleared because it is often a field of a node record, and bytes behind
    // the text should be zero there too.
    std::memset(buf, 0, static_cast<size_t>(size));
    WinQueryDlgItemText(dlg, id, size, buf);
    buf[size - 1] = '\0';
    CnfRemoveLBlanks(buf);
}

// A field with nothing but blanks counts as empty, since Read strips them first. The buffer has
// the size of the longest field, the host name.
bool NonEmpty(HWND dlg, ULONG id)
{
    char buf[kReadHost];
    Read(dlg, id, buf, sizeof buf);
    return buf[0] != '\0';
}

bool Checked(HWND dlg, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND dlg, ULONG id, bool on)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(Item(dlg, id), on ? TRUE : FALSE);
}

void Grey(HWND dlg, ULONG id, bool grey)
{
    INGreyButton(Item(dlg, id), grey ? TRUE : FALSE);
}

void SetText(HWND dlg, ULONG id, const char *text)
{
    WinSetDlgItemText(dlg, id, text);
}

// True for a client with no server role. Mask 65 (client and peer) qualifies; adding the library
// server makes 69 and it no longer does. Such a node needs neither node and net names nor a host
// name.
bool ClientOnly()
{
    return (nb.nodetype & kBitClient) && !(nb.nodetype & kServerBits);
}

// Applies the enabling rules for protocols and their fields from nodetype and platform, so callers
// must update both first. It also changes nodetype itself when the platform rules out the peer
// protocol.
void ManageControls(HWND dlg, const Ids &d)
{
    bool peer = nb.nodetype & kBitPeer, tcp = nb.nodetype & kBitTcp;
    // UNIX loses its client role in ChoosePlatform, but a stored record can still bring that
    // combination in through UTSetNodeOpenDlg, which sets the client bit whatever the platform.
    if (nb.platform == WINDOWS || (nb.platform == UNIX && (nb.nodetype & kBitClient))) {
        Check(dlg, d.peer, false);
        Enable(dlg, d.peer, false);
        nb.nodetype = static_cast<USHORT>(nb.nodetype & ~kBitPeer);
        peer = false;
        // An earlier choice of peer may have disabled this box. With peer ruled out it is the one
        // protocol left, so it must be open to the user.
        Enable(dlg, d.tcp, true);
    } else if (!tcp) {
        Enable(dlg, d.peer, true);
    }
    bool names = peer && !ClientOnly();
    for (ULONG id : {d.nodeName, d.netName, d.lblNode, d.lblNet})
        Enable(dlg, id, names);
    bool host = tcp && !ClientOnly() && nb.platform != WINDOWS;
    for (ULONG id : {d.host, d.lblHost})
        Enable(dlg, id, host);
    // The port follows tcp with two exceptions: WINDOWS, and a pure client on UNIX. BuildRecord
    // leaves the port unread for a pure client in the same cases.
    bool port = tcp && nb.platform != WINDOWS && !(ClientOnly() && nb.platform == UNIX);
    for (ULONG id : {d.port, d.lblPort, d.portEnd})
        Enable(dlg, id, port);
}

// Removes roles the new platform cannot have before ManageControls looks at the mask. Roles valid
// on both platforms are kept, so switching from ZYR to UNIX keeps a library server but drops a
// configuration server.
void ChoosePlatform(HWND dlg, const Ids &d, NODEPLATFORM p)
{
    nb.platform = p;
    // Unchecks the box, disables it and clears its bit in one step, so that the mask and the
    // screen cannot drift apart.
    auto drop = [&](ULONG box, USHORT bit) {
        Check(dlg, box, false);
        Enable(dlg, box, false);
        nb.nodetype = static_cast<USHORT>(nb.nodetype & ~bit);
    };
    switch (p) {
    case ZYR:
        for (ULONG id : {d.client, d.cs, d.ls, d.os, d.lm})
            Enable(dlg, id, true);
        Enable(dlg, d.lsTp, false);
        Enable(dlg, d.osTp, false);
        break;
    case KESTRA:
    case UNIX:
        drop(d.client, kBitClient);
        drop(d.cs, kBitCs);
        drop(d.lm, kBitLm);
        Enable(dlg, d.lmName, false);
        Enable(dlg, d.lblLm, false);
        // The list server role was just dropped, so its name must no longer hold back completion.
        nb.lstMgrServer = true;
        Enable(dlg, d.ls, true);
        Enable(dlg, d.os, true);
        // TP names belong to KESTRA alone, and even there the field opens just for a role that is
        // chosen.
        Enable(dlg, d.lsTp, p == KESTRA && (nb.nodetype & kBitLs));
        Enable(dlg, d.osTp, p == KESTRA && (nb.nodetype & kBitOs));
        break;
    case WINDOWS:
        drop(d.ls, kBitLs);
        drop(d.os, kBitOs);
        drop(d.cs, kBitCs);
        drop(d.lm, kBitLm);
        for (ULONG id : {d.lsName, d.osName, d.lmName, d.lblLm, d.lsTp, d.osTp})
            Enable(dlg, id, false);
        nb.lstMgrServer = true;
        Enable(dlg, d.client, true);
        // Without this, a library or object server chosen before would still demand a name in
        // Complete, although its box is now off.
        nb.libServer = nb.objServer = false;
        break;
    default: break;
    }
    ManageControls(dlg, d);
    // The upper port depends on nb.platform as well as on the port field, so it is worked out
    // again after a change of platform.
    CnfShowPortRange(dlg, &d == &kNew);
}

// Updates the bit of the clicked box, opens or closes the fields of that role and then lets
// ManageControls settle the protocol fields. The box has already changed state when the notice
// arrives, so its check is read and not toggled.
void ChooseRole(HWND dlg, const Ids &d, ULONG id)
{
    bool on = Checked(dlg, id);
    auto set = [&](USHORT bit) { nb.nodetype = static_cast<USHORT>(on ? nb.nodetype | bit : nb.nodetype & ~bit); };
    if (id == d.ls || id == d.os) {
        bool ls = id == d.ls;
        set(ls ? kBitLs : kBitOs);
        Enable(dlg, ls ? d.lsName : d.osName, on);
        Enable(dlg, ls ? d.lsTp : d.osTp, on && nb.platform == KESTRA);
        (ls ? nb.libServer : nb.objServer) = on;
    } else if (id == d.lm) {
        set(kBitLm);
        Enable(dlg, d.lmName, on);
        Enable(dlg, d.lblLm, on);
        // A name left in the field from before counts at once when the role is switched on again.
        // When it is switched off, nothing is waited for.
        nb.lstMgrServer = on ? NonEmpty(dlg, d.lmName) : true;
    } else if (id == d.client || id == d.cs) {
        set(id == d.client ? kBitClient : kBitCs);
        if (on) {
            bool peer = nb.nodetype & kBitPeer, tcp = nb.nodetype & kBitTcp;
            // Choosing client or configuration server while both protocols are set clears both, 64
            // + 128 of the mask, and the user picks again. With just one set, that one stays and
            // the other box is closed.
            if (peer && tcp) {
                Check(dlg, d.peer, false);
                Check(dlg, d.tcp, false);
                nb.nodetype = static_cast<USHORT>(nb.nodetype & ~(kBitPeer | kBitTcp));
                Enable(dlg, d.peer, true);
                Enable(dlg, d.tcp, true);
            } else if (peer) {
                Enable(dlg, d.tcp, false);
            } else if (tcp) {
                Enable(dlg, d.peer, false);
            }
        }
    }
    ManageControls(dlg, d);
}

void ChooseProtocol(HWND dlg, const Ids &d, ULONG id)
{
    bool on = Checked(dlg, id);
    bool peer = id == d.peer;
    USHORT bit = peer ? kBitPeer : kBitTcp;
    nb.nodetype = static_cast<USHORT>(on ? nb.nodetype | bit : nb.nodetype & ~bit);
    // The protocols exclude each other when chosen by hand. ManageControls must follow, because
    // unchecking tcp on WINDOWS opens peer here and has to be overruled there.
    Enable(dlg, peer ? d.tcp : d.peer, !on);
    ManageControls(dlg, d);
}

// Collects the conditions for enabling the buttons that write a node. A missing detail blocks it
// just for a role that is on: a library server on KESTRA with a name but no TP name makes ef4
// false, while the same node on ZYR passes.
bool Complete(HWND dlg, bool fNew)
{
    nb.ef4 = !(nb.libServer && (!nb.libServerName || (nb.platform == KESTRA && !nb.libServerTp)));
    nb.ef5 = !(nb.objServer && (!nb.objServerName || (nb.platform == KESTRA && !nb.objServerTp)));
    // The order of these two calls matters. The second reads fKqznetcf, set by the first, and then
    // overwrites fTcpip, ef2 and ef3, so its result is the one that counts below.
    CnfValidateKQZNETCF(dlg, fNew);
    CnfValidateTCPIP(dlg, fNew);
    return nb.nodetype != 0 && nb.ef1 && nb.ef2 && nb.ef3 && nb.ef4 && nb.ef5 && nb.fTcpip && nb.lstMgrServer;
}

// A typed change of one of the notebook's fields: the matching flag.
void TypedChange(HWND dlg, const Ids &d, ULONG id)
{
    bool has = NonEmpty(dlg, id);
    if (id == d.nick)
        nb.ef1 = has;
    else if (id == d.nodeName)
        nb.ef2 = has;
    else if (id == d.netName)
        nb.ef3 = has;
    else if (id == d.lsName)
        nb.libServerName = has;
    else if (id == d.osName)
        nb.objServerName = has;
    else if (id == d.lmName) {
        // In the open-node dialog the list server field counts just while its box is checked.
        // Otherwise an emptied field with the role off would clear the flag and block completion.
        if (&d == &kNew || Checked(dlg, d.lm))
            nb.lstMgrServer = has;
    } else if (id == d.lsTp)
        nb.libServerTp = has;
    else if (id == d.osTp)
        nb.objServerTp = has;
    else if (id == d.port)
        CnfShowPortRange(dlg, &d == &kNew);
}

// Maps a platform button to its platform. When the id is some other control, it returns false and
// leaves *p unset, so callers must test the result before using p.
bool IsPlatform(const Ids &d, ULONG id, NODEPLATFORM *p)
{
    if (id == d.zyr)
        *p = ZYR;
    else if (id == d.kestra)
        *p = KESTRA;
    else if (id == d.unix)
        *p = UNIX;
    else if (id == d.windows)
        *p = WINDOWS;
    else
        return false;
    return true;
}

bool IsRole(const Ids &d, ULONG id)
{
    return id == d.client || id == d.cs || id == d.ls || id == d.os || id == d.lm;
}

bool IsEntry(const Ids &d, ULONG id)
{
    for (ULONG e : {d.nick, d.nodeName, d.netName, d.lsName, d.osName, d.lmName, d.lsTp, d.osTp, d.host, d.port})
        if (e == id)
            return true;
    return false;
}

// Applies one notification of the notebook's controls: true when it was one of them.
bool NotebookNotice(HWND dlg, const Ids &d, ULONG id, USHORT code)
{
    NODEPLATFORM p;
    if (IsPlatform(d, id, &p) && code == BN_CLICKED) {
        // Acts just when the clicked button is now the checked one. The notice counts as handled
        // either way, so the caller still runs its completeness test.
        if (Checked(dlg, id))
            ChoosePlatform(dlg, d, p);
        return true;
    }
    if (IsRole(d, id) && code == BN_CLICKED) {
        ChooseRole(dlg, d, id);
        return true;
    }
    if ((id == d.peer || id == d.tcp) && code == BN_CLICKED) {
        ChooseProtocol(dlg, d, id);
        return true;
    }
    // The nickname of the open-node dialog is a combo box with notices of its own, which
    // NicknameNotice handles. The new-node nickname is a plain entry field and passes through
    // here.
    if (IsEntry(d, id) && id != kOpen.nick && code == EN_CHANGE) {
        TypedChange(dlg, d, id);
        return true;
    }
    return false;
}

// The limits are one less than the read sizes kReadNick, kReadName and kReadTp, which include the
// terminator: 35 for 36, 8 for 9, 4 for 5. Change them together, or typed text is cut on reading.
void UTSetEntryLimitsFor(HWND dlg, const Ids &d)
{
    auto limit = [&](ULONG id, int n) { WinSendDlgItemMsg(dlg, id, EM_SETTEXTLIMIT, MPFROMSHORT(n), MPVOID); };
    limit(d.nick, 35);
    for (ULONG id : {d.nodeName, d.netName, d.lsName, d.osName})
        limit(id, 8);
    limit(d.lsTp, 4);
    limit(d.osTp, 4);
}

void UTSetEntryLimits(HWND dlg, int caller)
{
    // The number must name the matching dialog, 1 here and 2 in the next function. Any other value
    // ends the program.
    if (caller != 1)
        std::exit(1);
    UTSetEntryLimitsFor(dlg, kNew);
}

void UTSetEntryLimitsExisting(HWND dlg, int caller)
{
    if (caller != 2)
        std::exit(1);
    UTSetEntryLimitsFor(dlg, kOpen);
}

// The record's fields that both building steps share (steps 2 to 10); the first failing code, else 0.
APIRET BuildRecord(HWND dlg, const Ids &d, NODESTRUCT &n, const NODESTRUCT *old)
{
    // Relies on n being zeroed by the caller. Fields of roles that are off are not written here,
    // so they stay empty and mean that the role is absent.
    bool peer = nb.nodetype & kBitPeer, tcp = nb.nodetype & kBitTcp;
    if (peer) {
        n.Protocol = PROTOCOL_KQZNETCF;
        if (!ClientOnly()) {
            Read(dlg, d.nodeName, n.szNodeName, sizeof n.szNodeName);
            Read(dlg, d.netName, n.szNetName, sizeof n.szNetName);
            mc_strupr(n.szNodeName);
            mc_strupr(n.szNetName);
            // A changed name is checked, but one equal to the stored record is accepted as it
            // stands. A node can therefore be edited even if its old name would not pass the check
            // today. A new node has no old record and is checked in full.
            bool checkNode = !old || std::strcmp(n.szNodeName, old->szNodeName) != 0;
            bool checkNet = !old || std::strcmp(n.szNetName, old->szNetName) != 0;
            if ((checkNode && !EditField(n.szNodeName)) || (checkNet && !EditField(n.szNetName)))
                return kMsgBadNodeField;
        }
    }
    // With no button checked this falls through to ZYR. UTChangeNodeData has to ask the buttons
    // again to tell that case from a real choice.
    n.enumPlatform = Checked(dlg, d.kestra)    ? KESTRA
                     : Checked(dlg, d.unix)    ? UNIX
                     : Checked(dlg, d.windows) ? WINDOWS
                                               : ZYR;
    if (Checked(dlg, d.client))
        n.fClient = n.fCacheLocal = 1;
    if (Checked(dlg, d.cs))
        n.fConfigServer = 1;
    // Describes the three server roles as data, so one loop reads and checks them. A null pszTp
    // marks the list server, which has no TP name.
    struct Server {
        ULONG box, name, tp;
        char *pszName, *pszTp;
        size_t cbName, cbTp;
        APIRET empty, invalid, tpInvalid;
    };
    Server servers[] = {
        {d.ls, d.lsName, d.lsTp, n.szLibServerName, n.szLibTPName, kReadName, sizeof n.szLibTPName, kRcLsNameEmpty,
         kRcLsNameInvalid, kRcLsTpInvalid},
        {d.os, d.osName, d.osTp, n.szObjServerName, n.szObjTPName, kReadName, sizeof n.szObjTPName, kRcOsNameEmpty,
         kRcOsNameInvalid, kRcOsTpInvalid},
        {d.lm, d.lmName, 0, n.szLstServerName, nullptr, kReadName, 0, kRcLmNameEmpty, kRcLmNameInvalid, 0},
    };
    for (const Server &s : servers) {
        // An unchecked role is skipped with its text unread, so a name still standing in a
        // disabled field does not reach the record.
        if (!Checked(dlg, s.box))
            continue;
        Read(dlg, s.name, s.pszName, static_cast<LONG>(s.cbName));
        mc_strupr(s.pszName);
        if (!s.pszName[0])
            return s.empty;
        if (!EditField(s.pszName))
            return s.invalid;
        // On the other platforms the TP name stays empty in the record, even if its field still
        // holds text.
        if (s.pszTp && n.enumPlatform == KESTRA) {
            Read(dlg, s.tp, s.pszTp, static_cast<LONG>(s.cbTp));
            mc_strupr(s.pszTp);
            if (!s.pszTp[0] || !EditField(s.pszTp))
                return s.tpInvalid;
        }
    }
    for (char *t : {n.szLibTPName, n.szObjTPName, n.szNodeName, n.szNetName, n.szLibServerName, n.szObjServerName,
                    n.szLstServerName})
        SARemoveTBlanks(t);
    if (tcp) {
        // May replace the value set for peer above. The test at the end then turns the pair into
        // the combined protocol, so it must stay after both.
        n.Protocol = PROTOCOL_SOCKETS;
        bool readPort = true;
        if (ClientOnly()) {
            // A pure client gives no host name, and gives a port just on the platforms where
            // ManageControls leaves that field open.
            readPort = n.enumPlatform != UNIX && n.enumPlatform != WINDOWS;
        } else {
            Read(dlg, d.host, n.szHostname, sizeof n.szHostname);
            if (!n.szHostname[0])
                return kMsgBadNodeField;
        }
        if (readPort) {
            Read(dlg, d.port, n.szPort, sizeof n.szPort);
            if (!EditField2(n.szPort))
                return kMsgBadNodeField;
        }
    }
    if (peer && tcp)
        n.Protocol = PROTOCOL_SOCKETS_KQZNETCF;
    return 0;
}

// Puts the dialog in its empty starting state. It serves the opening, the Reset button and the
// moment after a successful Apply, so it has to undo everything the earlier entries did to
// controls and state.
void NewNodeInit(HWND dlg)
{
    const Ids &d = kNew;
    nb = Notebook{};
    char net[sizeof NODESTRUCT{}.szNetName];
    // Also stores the name in nb.defaultNetName, so it has to come after the reset of nb above.
    UTGetNodeDefaultText(net, sizeof net);
    for (ULONG id : {d.nick, d.nodeName, d.lsName, d.osName, d.lmName, d.lsTp, d.osTp, d.host})
        SetText(dlg, id, "");
    SetText(dlg, d.netName, net);
    SetText(dlg, d.port, kDefaultPort);
    // Set after the texts, because filling an entry field can itself raise change notices that
    // alter these flags.
    nb.ef3 = true;
    nb.lstMgrServer = true;
    nb.platform = ZYR;
    for (ULONG id : {d.zyr, d.kestra, d.unix, d.windows})
        Check(dlg, id, id == d.zyr);
    for (ULONG id : {d.client, d.cs, d.ls, d.os, d.lm, d.peer, d.tcp}) {
        Check(dlg, id, false);
        Enable(dlg, id, true);
    }
    // These fields open when a role or protocol that needs them is chosen, which matches the empty
    // nodetype set above.
    for (ULONG id : {d.lsName, d.osName, d.lsTp, d.osTp, d.lmName, d.lblLm, d.nodeName, d.netName, d.host, d.port,
                     d.lblNode, d.lblNet, d.lblHost, d.lblPort, d.portEnd})
        Enable(dlg, id, false);
    // Reads the port field and nb.platform, so both are set by now.
    CnfShowPortRange(dlg, TRUE);
    UTSwitchTabs(dlg, kPbOk, kPbCancel, true);
    Grey(dlg, kPbApply, true);
    UTSetEntryLimits(dlg, 1);
    WinSetFocus(HWND_DESKTOP, Item(dlg, d.nick));
}

// The message and the field that gets the focus for an add's or a change's code.
void ReportFailure(HWND dlg, const Ids &d, APIRET rc, bool change)
{
    // A code without a case of its own is shown directly as the message number, with the focus on
    // the nickname. The name-in-use cases below keep that message and just move the focus.
    uint32_t message = rc;
    ULONG focus = d.nick;
    switch (rc) {
    case kRcLsNameEmpty:
        message = kMsgNoLsName;
        focus = d.lsName;
        break;
    case kRcOsNameEmpty:
        message = kMsgNoOsName;
        focus = d.osName;
        break;
    case kRcLmNameEmpty:
        message = kMsgNoLmName;
        focus = d.lmName;
        break;
    case kRcLsNameInvalid:
        message = kMsgBadServerName;
        focus = d.lsName;
        break;
    case kRcOsNameInvalid:
        message = kMsgBadServerName;
        focus = d.osName;
        break;
    case kRcLmNameInvalid:
        message = kMsgBadServerName;
        focus = d.lmName;
        break;
    case kRcOsTpInvalid:
        message = kMsgBadTpName;
        focus = d.osTp;
        break;
    case kRcLsTpInvalid:
        message = kMsgBadTpName;
        focus = d.lsTp;
        break;
    case NC_RC_LM_NAME_USED: focus = d.lmName; break;
    case NC_RC_NODENAME_USED: focus = d.nodeName; break;
    case NC_RC_LS_NAME_USED: focus = d.lsName; break;
    case NC_RC_OS_NAME_USED: focus = d.osName; break;
    // For a change, 0 means the focus is left where it is. For an add it goes to the nickname.
    case kMsgBadNodeField: focus = change ? 0 : d.nick; break;
    default: break;
    }
    bool listed = false;
    // These codes already point to a field or a name the user can correct. For a change, a code
    // outside this list is shown with the file name from App().
    for (APIRET known : {APIRET(kRcLsNameInvalid), APIRET(kRcOsNameInvalid), APIRET(kRcLmNameInvalid),
                         APIRET(kRcOsTpInvalid), APIRET(kRcLsTpInvalid), APIRET(kMsgBadNodeField),
                         APIRET(kMsgBadNickname), APIRET(NC_RC_LM_NAME_USED), APIRET(NC_RC_NICKNAME_USED),
                         APIRET(NC_RC_NODENAME_USED), APIRET(NC_RC_LS_NAME_USED), APIRET(NC_RC_OS_NAME_USED)})
        listed = listed || rc == known;
    // The change names the file for a missing server name and for the codes it has no field for.
    bool withName = change && !listed;
    ShowNcMessage(dlg, message, kStrCaption, MB_OK | MB_ERROR | MB_HELP, withName ? App().fileName2 : nullptr);
    if (focus)
        WinSetFocus(HWND_DESKTOP, Item(dlg, focus));
}

// Runs after a handled change and sets OK and Apply together by the result of Complete.
void NewNodeButtons(HWND dlg)
{
    if (Complete(dlg, true)) {
        UTSwitchTabs(dlg, kPbCancel, kPbOk, false);
        Grey(dlg, kPbApply, false);
    } else {
        UTSwitchTabs(dlg, kPbOk, kPbCancel, true);
        Grey(dlg, kPbApply, true);
    }
}

void NewNodeAdd(HWND dlg, bool apply)
{
    APIRET rc = UTApplyNewNodeData(dlg);
    if (rc == 0) {
        nb.nodetype = 0;
        MarkChanged();
        // Apply empties the dialog for the next node; OK closes it. On failure the dialog keeps
        // its entries so they can be corrected.
        if (apply)
            NewNodeInit(dlg);
        else
            WinDismissDlg(dlg, 1);
        return;
    }
    ReportFailure(dlg, kNew, rc, false);
    nb.dupError = true;
}

// ---- open-node dialog ----------------------------------------------------

void ShowServer(HWND dlg, ULONG box, ULONG name, ULONG tp, const char *pszName, const char *pszTp, bool kestra,
                bool &flag, bool &nameFlag, bool &tpFlag)
{
    // The record has no separate flag for a server role; a non-empty name means the role is on.
    // The box, the fields and the three flags all follow from that and from the platform.
    bool has = pszName[0] != '\0';
    Check(dlg, box, has);
    SetText(dlg, name, has ? pszName : "");
    Enable(dlg, name, has);
    flag = nameFlag = has;
    bool showTp = has && kestra;
    SetText(dlg, tp, showTp ? pszTp : "");
    Enable(dlg, tp, showTp);
    // A KESTRA server stored without a TP name is shown with its field open but counts as
    // incomplete until one is typed.
    tpFlag = showTp && pszTp[0];
}

// Shows a stored node and derives the notebook state from it. Setting a check by message does not
// go through ChooseRole, so the bits and the enabling are done here explicitly.
void UTSetNodeOpenDlg(HWND dlg, const NODESTRUCT &n)
{
    const Ids &d = kOpen;
    // These two belong to the dialog and not to the node shown, so they are carried over the reset
    // of nb.
    bool keepFirst = nb.firstTime;
    SHORT edited = nb.edited;
    nb = Notebook{};
    nb.firstTime = keepFirst;
    nb.edited = edited;
    nb.ef1 = nb.ef2 = nb.ef3 = true;
    nb.lstMgrServer = true;
    SetText(dlg, d.nick, n.szNickName);
    SetText(dlg, d.nodeName, n.szNodeName);
    SetText(dlg, d.netName, n.szNetName);
    SetText(dlg, d.host, n.szHostname);
    SetText(dlg, d.port, n.szPort);
    Enable(dlg, d.nick, true);
    // Set before CnfShowPortRange below, which reads the platform from nb and the port from the
    // field already filled.
    nb.platform = n.enumPlatform;
    for (ULONG id : {d.zyr, d.kestra, d.unix, d.windows})
        Enable(dlg, id, true);
    Check(dlg, d.zyr, n.enumPlatform == ZYR);
    Check(dlg, d.kestra, n.enumPlatform == KESTRA);
    Check(dlg, d.unix, n.enumPlatform == UNIX);
    Check(dlg, d.windows, n.enumPlatform == WINDOWS);
    bool zyr = n.enumPlatform == ZYR, windows = n.enumPlatform == WINDOWS;
    Enable(dlg, d.client, zyr || windows);
    Enable(dlg, d.cs, zyr);
    Enable(dlg, d.lm, zyr);
    Enable(dlg, d.ls, !windows);
    Enable(dlg, d.os, !windows);
    CnfShowPortRange(dlg, FALSE);
    Check(dlg, d.client, n.fClient == 1);
    if (n.fClient == 1)
        nb.nodetype |= kBitClient;
    bool kestra = n.enumPlatform == KESTRA;
    ShowServer(dlg, d.ls, d.lsName, d.lsTp, n.szLibServerName, n.szLibTPName, kestra, nb.libServer, nb.libServerName,
               nb.libServerTp);
    ShowServer(dlg, d.os, d.osName, d.osTp, n.szObjServerName, n.szObjTPName, kestra, nb.objServer, nb.objServerName,
               nb.objServerTp);
    // ShowServer has just set both flags from the record, so the bits can be taken from them.
    if (nb.libServer)
        nb.nodetype |= kBitLs;
    if (nb.objServer)
        nb.nodetype |= kBitOs;
    Check(dlg, d.cs, n.fConfigServer == 1);
    if (n.fConfigServer == 1)
        nb.nodetype |= kBitCs;
    bool lm = n.szLstServerName[0] != '\0';
    Check(dlg, d.lm, lm);
    SetText(dlg, d.lmName, lm ? n.szLstServerName : "");
    Enable(dlg, d.lmName, lm);
    Enable(dlg, d.lblLm, lm);
    if (lm)
        nb.nodetype |= kBitLm;
    switch (n.Protocol) {
    // With a single protocol stored, the other box is closed, as after a click on this one.
    case PROTOCOL_KQZNETCF:
        Check(dlg, d.peer, true);
        Enable(dlg, d.peer, true);
        Check(dlg, d.tcp, false);
        Enable(dlg, d.tcp, false);
        nb.nodetype |= kBitPeer;
        ManageControls(dlg, d);
        break;
    case PROTOCOL_SOCKETS:
        Check(dlg, d.tcp, true);
        Enable(dlg, d.tcp, true);
        Check(dlg, d.peer, false);
        Enable(dlg, d.peer, false);
        nb.nodetype |= kBitTcp;
        ManageControls(dlg, d);
        break;
    // A stored node may use both protocols, which clicking does not lead to because one choice
    // closes the other box. Both are opened here so that either can be taken away.
    case PROTOCOL_SOCKETS_KQZNETCF:
        for (ULONG id : {d.peer, d.tcp}) {
            Check(dlg, id, true);
            Enable(dlg, id, true);
        }
        for (ULONG id : {d.nodeName, d.netName, d.host, d.port, d.portEnd, d.lblNode, d.lblNet, d.lblHost, d.lblPort})
            Enable(dlg, id, true);
        nb.nodetype |= kBitPeer | kBitTcp;
        break;
    default:
        Check(dlg, d.peer, false);
        Check(dlg, d.tcp, false);
        ManageControls(dlg, d);
        break;
    }
    Grey(dlg, kPbChange, false);
    Grey(dlg, kPbDelete, false);
}

// The node at a position of the nickname list (newest first, as the list).
bool NodeAt(SHORT index, NODESTRUCT &out)
{
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    if (NetConfigListNodes(&nodes, &count) != 0 || !count)
        return false;
    // A negative index, as from a list with nothing selected, means the first node.
    SHORT i = index < 0 ? 0 : index;
    // The nodes are fetched anew on each call, so the index may lie past the end by now. In that
    // case the result is false and out is untouched.
    bool ok = i < count;
    if (ok)
        out = *nodes[i];
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
    return ok;
}

void OpenNodeInit(HWND dlg)
{
    const Ids &d = kOpen;
    nb = Notebook{};
    nb.firstTime = true;
    nb.lstMgrServer = true;
    WinSendDlgItemMsg(dlg, d.nick, LM_DELETEALL, MPVOID, MPVOID);
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    NetConfigListNodes(&nodes, &count);
    if (count) {
        // Inserting at the end keeps the order of the array, so a list position can be used as an
        // index by NodeAt. A sorted insertion would make the dialog show and change the wrong
        // node.
        for (uint16_t i = 0; i < count; ++i)
            WinSendDlgItemMsg(dlg, d.nick, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(nodes[i]->szNickName));
        // Copied because the array is freed before the record is shown.
        NODESTRUCT first = *nodes[0];
        NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
        if (!WinSendDlgItemMsg(dlg, d.nick, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE))) {
            NcBeep(500, 500);
            std::exit(1);
        }
        // Matches the item selected just above; UTChangeNodeData later finds the record to change
        // by this index.
        nb.edited = 0;
        UTSetNodeOpenDlg(dlg, first);
        nb.ef1 = nb.ef2 = nb.ef3 = true;
        if (nb.nodetype)
            UTSwitchTabs(dlg, kPbCancel, kPbChange, false);
        WinSetFocus(HWND_DESKTOP, Item(dlg, kPbChange));
    } else {
        // With no nodes there is nothing to edit, so the fields are emptied and closed and the
        // Change button is greyed.
        for (ULONG id : {d.nick, d.nodeName, d.netName, d.host})
            SetText(dlg, id, "");
        SetText(dlg, d.port, kDefaultPort);
        for (ULONG id : {d.peer, d.tcp, d.client, d.cs, d.ls, d.os, d.lm})
            Check(dlg, id, false);
        for (ULONG id : {d.nick,    d.nodeName, d.netName, d.lblNode, d.lblNet,  d.host, d.port, d.portEnd, d.lblHost,
                         d.lblPort, d.zyr,      d.kestra,  d.unix,    d.windows, d.peer, d.tcp,  d.client,  d.cs,
                         d.ls,      d.os,       d.lm,      d.lsName,  d.osName,  d.lsTp, d.osTp, d.lmName,  d.lblLm})
            Enable(dlg, id, false);
        for (ULONG id : {d.zyr, d.kestra, d.unix, d.windows})
            Check(dlg, id, false);
        Grey(dlg, kPbChange, true);
        WinSetFocus(HWND_DESKTOP, Item(dlg, d.nick));
    }
    Grey(dlg, kPbDelete, false);
    UTSetEntryLimitsExisting(dlg, 2);
}

std::string SelectedNickname(HWND dlg)
{
    SHORT sel = SHORT1FROMMR(WinSendDlgItemMsg(dlg, kOpen.nick, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    if (sel == LIT_NONE)
        return {};
    char buf[kReadNick] = {0};
    WinSendDlgItemMsg(dlg, kOpen.nick, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, sizeof buf), MPFROMP(buf));
    return buf;
}

// Takes the list selection as the node being edited and shows it. If the node can no longer be
// fetched, the fields stay as they are, though nb.edited already holds the new position.
void ShowEdited(HWND dlg)
{
    SHORT sel = SHORT1FROMMR(WinSendDlgItemMsg(dlg, kOpen.nick, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    nb.edited = sel == LIT_NONE ? 0 : sel;
    NODESTRUCT n{};
    if (NodeAt(nb.edited, n))
        UTSetNodeOpenDlg(dlg, n);
}

void OpenNodeButtons(HWND dlg)
{
    if (Complete(dlg, false)) {
        UTSwitchTabs(dlg, kPbCancel, kPbChange, false);
        Grey(dlg, kPbDelete, false);
    } else {
        UTSwitchTabs(dlg, kPbChange, kPbCancel, true);
        Grey(dlg, kPbDelete, true);
    }
}

// The nickname list's notifications: true when the completeness test is then to run.
bool NicknameNotice(HWND dlg, USHORT code)
{
    // The first notice after initialisation shows the node again whatever its code. Just a pick or
    // Enter then asks for the completeness test.
    if (nb.firstTime) {
        nb.firstTime = false;
        ShowEdited(dlg);
        return code == CBN_LBSELECT || code == CBN_ENTER;
    }
    switch (code) {
    case CBN_EFCHANGE: {
        // A pick changes the entry field too: only text that no longer names the picked node was typed.
        std::string typed = Text(dlg, kOpen.nick, kReadNick);
        nb.change = typed != SelectedNickname(dlg);
        nb.ef1 = NonEmpty(dlg, kOpen.nick);
        return false;
    }
    case CBN_LBSELECT:
        // Typed text is taken as a new name for the node shown, so a selection notice must not
        // reload the fields. With AA shown and BB typed, the other entries survive, and a lost
        // selection is put back to the edited node.
        if (nb.change) {
            SHORT sel =
                SHORT1FROMMR(WinSendDlgItemMsg(dlg, kOpen.nick, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
            if (sel == LIT_NONE)
                WinSendDlgItemMsg(dlg, kOpen.nick, LM_SELECTITEM, MPFROMSHORT(nb.edited), MPFROMSHORT(TRUE));
            nb.change = false;
        } else {
            ShowEdited(dlg);
        }
        return true;
    // Enter loads the selected node even if a name was typed before; the reset in UTSetNodeOpenDlg
    // also clears nb.change.
    case CBN_ENTER: ShowEdited(dlg); return true;
    default: return false;
    }
}

void OpenNodeChange(HWND dlg)
{
    // The node is found by its position and not by the text in the nickname field, which may
    // already hold its new name.
    APIRET rc = UTChangeNodeData(dlg, nb.edited);
    if (rc == 0) {
        MarkChanged();
        nb.nodetype = 0;
        WinDismissDlg(dlg, 1);
        return;
    }
    ReportFailure(dlg, kOpen, rc, true);
}

void OpenNodeDelete(HWND dlg)
{
    if (ShowNcMessage(dlg, kMsgDeleteNode, kStrCaption, MB_OKCANCEL | MB_HELP | MB_QUERY) != MBID_OK)
        return;
    char nick[kReadNick];
    // Takes the name from the entry field, not from nb.edited.
    Read(dlg, kOpen.nick, nick, sizeof nick);
    APIRET rc = NetConfigDeleteNode(nick);
    WinSendDlgItemMsg(dlg, kOpen.nick, LM_DELETEALL, MPVOID, MPVOID);
    if (rc != 0)
        NcBeep(2000, 100);
    nb.nodetype = 0;
    MarkChanged();
    // Builds the list again and selects the first node, so nb.edited is valid once more.
    OpenNodeInit(dlg);
}

} // namespace

// Checks a name and turns it to upper case in place, which happens even when the check then fails.
// The length is tested first; null and empty names are refused.
bool EditField(char *name)
{
    if (!name || !name[0] || std::strlen(name) > kMaxName)
        return false;
    mc_strupr(name);
    const std::string &first = App().alphas, &all = App().alphaNums;
    // The first character has its own allowed set. If that set is empty, every name is refused.
    if (first.empty() || !mc_strpbrk(std::string(name, 1).c_str(), first.c_str()))
        return false;
    // The remaining characters are tested against the second set just when the first character
    // belongs to that set too.
    if (all.find(name[0]) != std::string::npos && mc_strspn(name, all.c_str()) != std::strlen(name))
        return false;
    return true;
}

// Accepts a non-empty run of digits and says nothing about its size, so callers with a range must
// test it themselves. "12a" fails because two digits are found in a text of three characters.
bool EditField2(const char *number)
{
    static const char kDigits[] = "0123456789";
    size_t n = number ? std::strlen(number) : 0;
    return n > 0 && n <= kMaxName && std::strspn(number, kDigits) == n;
}

} // namespace kqz::netcf

using namespace kqz::netcf;

KQZ_BEGIN_C

char *CnfRemoveLBlanks(char *psz)
{
    if (!psz)
        return psz;
    size_t skip = std::strspn(psz, " \t\r\n");
    // memmove is needed because source and target overlap, and one extra byte carries the
    // terminator. For two blanks and "AB", three bytes move to the front.
    if (skip)
        std::memmove(psz, psz + skip, std::strlen(psz + skip) + 1);
    return psz;
}

char *SARemoveTBlanks(char *psz)
{
    if (!psz)
        return psz;
    size_t n = std::strlen(psz);
    // Testing n first ends the loop on a text of blanks alone, which becomes empty.
    while (n && std::strchr(" \t\r\n", psz[n - 1]))
        psz[--n] = '\0';
    return psz;
}

void CnfManageControls(HWND hwndDlg)
{
    ManageControls(hwndDlg, kNew);
}

void CnfManageControls2(HWND hwndDlg)
{
    ManageControls(hwndDlg, kOpen);
}

BOOL CnfKQZNETCF(HWND hwndDlg, BOOL fNew)
{
    const Ids &d = IdsOf(fNew);
    return NonEmpty(hwndDlg, d.nodeName) && NonEmpty(hwndDlg, d.netName);
}

BOOL CnfTCPIP(HWND hwndDlg, BOOL fNew)
{
    const Ids &d = IdsOf(fNew);
    return NonEmpty(hwndDlg, d.host) && NonEmpty(hwndDlg, d.port);
}

// First half of the protocol test. A pure client on peer needs no names; any other peer node needs
// node and net name, and with tcp as well also host and port. A node without peer gets false here,
// which CnfValidateTCPIP may still turn to true.
BOOL CnfValidateKQZNETCF(HWND hwndDlg, BOOL fNew)
{
    bool peer = nb.nodetype & kBitPeer, tcp = nb.nodetype & kBitTcp;
    bool v;
    if (ClientOnly() && peer && !tcp)
        v = true;
    else if (peer)
        v = CnfKQZNETCF(hwndDlg, fNew) && (!tcp || CnfTCPIP(hwndDlg, fNew));
    else
        v = false;
    nb.fKqznetcf = nb.fTcpip = nb.ef2 = nb.ef3 = v;
    return v;
}

BOOL CnfValidateTCPIP(HWND hwndDlg, BOOL fNew)
{
    bool peer = nb.nodetype & kBitPeer, tcp = nb.nodetype & kBitTcp;
    bool v;
    // Without a role no protocol is enough, however well the fields are filled.
    if (!(nb.nodetype & kRoleBits))
        v = false;
    else if (nb.fKqznetcf && peer && !tcp)
        v = true;
    else if (ClientOnly() && tcp && !peer)
        v = true;
    else if (tcp)
        v = CnfTCPIP(hwndDlg, fNew) && (!peer || CnfKQZNETCF(hwndDlg, fNew));
    else
        v = false;
    // Despite its name, fTcpip now holds the result for whichever protocols are chosen, and
    // Complete uses it that way. Mask 129, a client on tcp, passes without a host; mask 132, a
    // library server on tcp, needs host and port.
    nb.fTcpip = nb.ef2 = nb.ef3 = v;
    return v;
}

void CnfShowPortRange(HWND hwndDlg, BOOL fNew)
{
    const Ids &d = IdsOf(fNew);
    char port[kReadPort];
    Read(hwndDlg, d.port, port, sizeof port);
    std::string text = "to ";
    // With an empty port field just "to " is shown, and the range is not asked for.
    if (port[0]) {
        // The record serves just to carry the port and the platform to NetConfigPortRangeMax; it
        // is never stored.
        NODESTRUCT scratch{};
        std::snprintf(scratch.szPort, sizeof scratch.szPort, "%s", port);
        scratch.enumPlatform = nb.platform;
        text += std::to_string(NetConfigPortRangeMax(&scratch));
    }
    SetText(hwndDlg, d.portEnd, text.c_str());
}

APIRET UTApplyNewNodeData(HWND hwndDlg)
{
    NODESTRUCT n{};
    Read(hwndDlg, kNew.nick, n.szNickName, kReadNick);
    // A new nickname is stored in upper case. Nothing is added until BuildRecord has accepted the
    // rest of the dialog.
    mc_strupr(n.szNickName);
    if (APIRET rc = BuildRecord(hwndDlg, kNew, n, nullptr))
        return rc;
    return NetConfigAddNode(&n, TRUE);
}

APIRET UTChangeNodeData(HWND hwndDlg, SHORT sIndex)
{
    NODESTRUCT old{};
    if (!NodeAt(sIndex, old))
        return NC_RC_NO_SUCH_NODE;
    NODESTRUCT n{};
    Read(hwndDlg, kOpen.nick, n.szNickName, kReadNick);
    // An untouched nickname keeps the case it was stored in, so it still equals the old one in the
    // comparison below. A changed one is turned to upper case, as for a new node.
    if (std::strcmp(n.szNickName, old.szNickName) != 0)
        mc_strupr(n.szNickName);
    if (APIRET rc = BuildRecord(hwndDlg, kOpen, n, &old))
        return rc;
    bool platformChosen = Checked(hwndDlg, kOpen.zyr) || Checked(hwndDlg, kOpen.kestra) ||
                          Checked(hwndDlg, kOpen.unix) || Checked(hwndDlg, kOpen.windows);
    // BuildRecord has already put ZYR into the record when no button was checked, so the buttons
    // are asked directly. Just with none checked and these fields equal is the update skipped and
    // reported as success.
    if (!platformChosen && !std::strcmp(n.szNickName, old.szNickName) && !std::strcmp(n.szNodeName, old.szNodeName) &&
        !std::strcmp(n.szNetName, old.szNetName) && n.fConfigServer == old.fConfigServer &&
        !std::strcmp(n.szLibServerName, old.szLibServerName) && !std::strcmp(n.szObjServerName, old.szObjServerName) &&
        !std::strcmp(n.szLstServerName, old.szLstServerName))
        return 0;
    // The old nickname finds the record and n carries the new one, which is how a node is renamed.
    return NetConfigUpdateNode(old.szNickName, &n);
}

int UTGetNodeDefaultText(char *pszBuffer, ULONG cb)
{
    if (!pszBuffer)
        return -1;
    mc_strncpy(pszBuffer, kDefaultNetName, cb);
    // Ends the text even when the name fills the buffer. With cb 0 nothing is written here.
    if (cb)
        pszBuffer[cb - 1] = '\0';
    nb.defaultNetName = kDefaultNetName;
    return 0;
}

MRESULT UTWPNodeNewDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT r = nullptr; DialogHelpMessage(hwnd, msg, mp1, mp2, kPanelNew, &r))
        return r;
    switch (msg) {
    case WM_INITDLG:
        if (App().help)
            WinAssociateHelpInstance(App().help, hwnd);
        NewNodeInit(hwnd);
        return MRFROMLONG(TRUE); // the focus is set
    case WM_CONTROL: {
        ULONG id = SHORT1FROMMP(mp1);
        USHORT code = SHORT2FROMMP(mp1);
        bool typed = IsEntry(kNew, id) && code == EN_CHANGE;
        bool choice = (IsRole(kNew, id) || id == kNew.peer || id == kNew.tcp || id == kNew.zyr || id == kNew.kestra ||
                       id == kNew.unix || id == kNew.windows) &&
                      code == BN_CLICKED;
        if (!typed && !choice)
            return nullptr;
        // A failed add left its entries on the screen, and the next change opens Apply again. The
        // flag is cleared before the test below, so the completeness check then decides on the
        // buttons as usual.
        if (nb.dupError) {
            if (!typed)
                UTSwitchTabs(hwnd, kPbCancel, kPbOk, false);
            Grey(hwnd, kPbApply, false);
            nb.dupError = false;
        }
        NotebookNotice(hwnd, kNew, id, code);
        if (!nb.dupError)
            NewNodeButtons(hwnd);
        return nullptr;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kPbOk: NewNodeAdd(hwnd, false); break;
        case kPbApply: NewNodeAdd(hwnd, true); break;
        case kPbReset: NewNodeInit(hwnd); break;
        case kPbCancel:
        case DID_CANCEL: WinDismissDlg(hwnd, 1); break;
        default: break;
        }
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT UTWPNodeOpenDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (MRESULT r = nullptr; DialogHelpMessage(hwnd, msg, mp1, mp2, kPanelOpen, &r))
        return r;
    switch (msg) {
    case WM_INITDLG:
        if (App().help)
            WinAssociateHelpInstance(App().help, hwnd);
        OpenNodeInit(hwnd);
        return MRFROMLONG(TRUE);
    case WM_CONTROL: {
        ULONG id = SHORT1FROMMP(mp1);
        USHORT code = SHORT2FROMMP(mp1);
        bool test;
        // The nickname list decides for itself whether a notice needs the completeness test; for
        // the other controls a handled notice always does.
        if (id == kOpen.nick) {
            test = NicknameNotice(hwnd, code);
        } else {
            if (nb.firstTime) {
                // Nothing of the node shown has been touched yet: the first notice is its own.
                nb.firstTime = false;
            }
            test = NotebookNotice(hwnd, kOpen, id, code);
        }
        if (test)
            OpenNodeButtons(hwnd);
        return nullptr;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kPbChange: OpenNodeChange(hwnd); break;
        case kPbDelete: OpenNodeDelete(hwnd); break;
        // Reset drops the changes not yet written, but returns to the first node of the list and
        // not to the one being edited.
        case kPbReset: OpenNodeInit(hwnd); break;
        case kPbCancel:
        case DID_CANCEL: WinDismissDlg(hwnd, 1); break;
        default: break;
        }
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

KQZ_END_C
