/*
 * Network configuration interface (KQZOUTNC): one network configuration held
 * in memory per process (nodes and the relations between them), read from
 * and written to a configuration file, checked for consistency.
 *
 * Nodes and relations are kept newest first. The list calls hand out arrays
 * of the addresses of the live records; an array belongs to the caller until
 * NetConfigFree, but the records stay the configuration's and are gone once
 * their node or relation is removed. Every text field of a stored record ends
 * with a zero byte inside its field (a longer text is cut) and holds zeros
 * after its end, so the records can be read with the C string functions.
 * Calls are serialised; they are meant for one thread (the editor's window).
 * A null record, or a null output of a list call, gives 87.
 *
 * Checks: names (nicknames, server, host, node and network names) are
 * compared without case, and an empty name is compared with nothing, since a
 * client-only node has no host or node name. Two TCP/IP nodes may not share a
 * host name unless one of them is a KESTRA node and their ports differ. A
 * client and its configuration server must share a protocol (TCP/IP or peer
 * networking; equal values otherwise).
 *
 * ---- Configuration file (*.CFG) ------------------------------------------
 * Binary, every integer little-endian:
 *    0  8  signature "KQZNETCF"
 *    8  2  version: 1 or 2
 *   10  2  header size: 36 (version 1) or 48 (version 2)
 *   12  4  CRC-32 (IEEE) of the whole file, taken with these 4 bytes zero
 *   16  4  node count
 *   20  4  client-to-configuration-server relation count
 *   24  4  library-server-to-configuration-server relation count
 *   28  4  list-manager-to-configuration-server relation count
 *   32  4  object-server-to-library-server relation count
 *   36 12  version 2 only: session time-outs in ms (KESTRA, ZYR, UNIX), signed
 * then the nodes (263 bytes each, laid out as NODESTRUCT), then the relations
 * (72 bytes each) in the order of the counts, every list newest first. Text
 * fields are written with zeros after their end; on reading, what follows a
 * text's end is ignored.
 * Version 1 files have no time-outs; reading one gives 3000, 5000 and 0 ms.
 * Each count is at most 65535 and the file holds exactly the bytes the header
 * announces. NetConfigSave always writes version 2.
 *
 * A file is untrusted: NetConfigRead checks every count and length before it
 * uses it, loads all or nothing, and reads no more than its header announces.
 * 9207 the file cannot be opened or is not a regular file (a FIFO or a device
 * is refused at once, never waited on); 8000 the file ends before its header
 * or before the records its header announces; 9208 the signature is wrong,
 * which includes a CRC that does not match, extra bytes at the end, a count
 * above 65535, a header size that does not fit the version and a text field
 * without its zero byte; 9206 another version; 8018 no memory for the file.
 *
 * NetConfigSave writes "<file>.~<pid>.<n>" beside the file, flushes it to
 * disk and renames it over the file, keeping the old file's permissions; on
 * any failure the new file is removed and the old one stays as it was.
 *
 * ---- NetConfigVerify findings ---------------------------------------------
 * Written to LOG/KQZOUTNC.LOG under the root (KQZROOT), one line each,
 * "<number> <nickname>: <text>":
 *   9211 an object server that belongs to no library server
 *   9212 a library server without object servers
 *   9235 a library server that belongs to no configuration server
 *   9205 a list manager server that belongs to no configuration server
 *   9213 a ZYR client without a configuration server (other platforms'
 *        clients cannot be assigned one)
 *   9214 a configuration server without clients
 *   9215 a configuration server without library servers
 *   9236 a relation that names a missing node, or a node without that role
 * A configuration counts as verified only after a check without findings.
 *
 * NETCONFIGDEBUG set to anything but "" or "0": every call and its result,
 * and the reason a file was refused, are appended to LOG/KQZOUTNC.DBG.
 * ---------------------------------------------------------------------------
 */
#ifndef KQZUTNC_H
#define KQZUTNC_H

#include "kqz/dos_base.h"

/* PROTOCOL: how a node is reached. */
typedef int32_t PROTOCOL;
enum {
    PROTOCOL_QUEUE = 0,
    PROTOCOL_APPC = 1,
    PROTOCOL_SOCKETS = 2,          /* TCP/IP */
    PROTOCOL_KQZNETCF = 3,         /* peer networking */
    PROTOCOL_SOCKETS_KQZNETCF = 4, /* both */
    PROTOCOL_NONE = 100000
};

/* NODEPLATFORM: the node's platform. */
typedef int32_t NODEPLATFORM;
enum { ZYR = 0, KESTRA = 1, UNIX = 2, WINDOWS = 3, NONE = 100000 };

#pragma pack(push, 1)
/* One node of the configuration; the file's node record. */
typedef struct NODESTRUCT {
    char szNickName[36];       /*   0 */
    PROTOCOL Protocol;         /*  36 */
    char szHostname[65];       /*  40 */
    char szPort[6];            /* 105 decimal text */
    char szNodeName[9];        /* 111 peer networking */
    char szNetName[9];         /* 120 peer networking */
    BOOL32 fClient;            /* 129 */
    BOOL32 fCacheLocal;        /* 133 */
    char szLibServerName[36];  /* 137 empty: no library server */
    char szLibTPName[5];       /* 173 */
    char szObjServerName[36];  /* 178 empty: no object server */
    char szObjTPName[5];       /* 214 */
    char szLstServerName[36];  /* 219 empty: no list manager server */
    BOOL32 fConfigServer;      /* 255 */
    NODEPLATFORM enumPlatform; /* 259 */
} NODESTRUCT, *PNODESTRUCT;

/* Relations: the assigned node first, the target second (CS: configuration server). */
typedef struct CSRELATIONSTRUCT {
    char szClientNickName[36];
    char szCSNickName[36];
} CSRELATIONSTRUCT, *PCSRELATIONSTRUCT;
typedef struct LSTOCSSTRUCT {
    char szLSNickName[36];
    char szCSNickName[36];
} LSTOCSSTRUCT, *PLSTOCSSTRUCT;
typedef struct LMTOCSSTRUCT {
    char szLMNickName[36];
    char szCSNickName[36];
} LMTOCSSTRUCT, *PLMTOCSSTRUCT;
typedef struct OSTOLSSTRUCT {
    char szOSNickName[36];
    char szLSNickName[36];
} OSTOLSSTRUCT, *POSTOLSSTRUCT;
#pragma pack(pop)

#define NC_NICKNAME_LEN      36
#define NC_TPNAME_DEFAULT    "KQZI"
#define NC_TM_KESTRA_DEFAULT 3000
#define NC_TM_ZYR_DEFAULT    5000
#define NC_TM_UNIX_DEFAULT   0

/* Results (the editor shows each as the message of the same number). */
#define NC_RC_VERIFY_FINDINGS      4532 /* NetConfigVerify wrote findings */
#define NC_RC_READ_FAILED          8000 /* header or records cannot be read (short file) */
#define NC_RC_WRITE_FAILED         8001 /* no path, or the file cannot be written */
#define NC_RC_NO_MEMORY            8018
#define NC_RC_HOST_USED            8023 /* host name (and port) already used */
#define NC_RC_CLIENT_PROTOCOL      8024 /* client and configuration server share no protocol */
#define NC_RC_LS_PROTOCOL          8025
#define NC_RC_LM_PROTOCOL          8026
#define NC_RC_DELETE_FAILED        8035
#define NC_RC_KESTRA_NODE          8079 /* role not allowed on KESTRA, or transaction program missing */
#define NC_RC_LM_NAME_USED         9202
#define NC_RC_LM_NAME_INVALID      9203
#define NC_RC_NOT_LM               9204
#define NC_RC_BAD_VERSION          9206
#define NC_RC_OPEN_FAILED          9207
#define NC_RC_BAD_SIGNATURE        9208
#define NC_RC_ALREADY_LOADED       9210
#define NC_RC_NICKNAME_USED        9216
#define NC_RC_NODENAME_USED        9217
#define NC_RC_LS_NAME_USED         9218
#define NC_RC_OS_NAME_USED         9219
#define NC_RC_OS_NAME_INVALID      9220
#define NC_RC_LS_NAME_INVALID      9221
#define NC_RC_NO_SUCH_NODE         9222
#define NC_RC_RELATION_EXISTS      9223
#define NC_RC_NOT_CLIENT           9224
#define NC_RC_NOT_CS               9225
#define NC_RC_CLIENT_NODENAME_USED 9226
#define NC_RC_NO_NODES             9227
#define NC_RC_NO_RELATIONS         9228
#define NC_RC_NODE_NOT_RELATED     9229
#define NC_RC_NOT_LS               9230
#define NC_RC_NOT_OS               9231
#define NC_RC_CS_OWN_CLIENT        9233
/* Finding numbers of NetConfigVerify (see above). */
#define NC_FIND_LM_WITHOUT_CS      9205
#define NC_FIND_OS_WITHOUT_LS      9211
#define NC_FIND_LS_WITHOUT_OS      9212
#define NC_FIND_CLIENT_WITHOUT_CS  9213
#define NC_FIND_CS_WITHOUT_CLIENTS 9214
#define NC_FIND_CS_WITHOUT_LS      9215
#define NC_FIND_LS_WITHOUT_CS      9235
#define NC_FIND_BAD_RELATION       9236

KQZ_BEGIN_C

/* Loads a file into the empty configuration: 0, 9210 when nodes or relations
 * are held, or a file code (see above); on failure nothing is loaded. */
KQZAPI APIRET NetConfigRead(const char *pszFile);
/* Writes the configuration: 0, 8001, 9227 without nodes, 8018. */
KQZAPI APIRET NetConfigSave(const char *pszFile);
/* Empties the configuration and resets the time-outs to 3000, 5000, 0: 0. */
KQZAPI APIRET NetConfigDeleteALL(void);

/* *pppNodes: a new array of the live nodes' addresses, newest first; 0,
 * 9227 (count 0, null array), 8018, 87 for a null output. */
KQZAPI APIRET NetConfigListNodes(PNODESTRUCT **pppNodes, uint16_t *pusCount);
/* Adds a copy of the record at the head; fValidate checks it first. */
KQZAPI APIRET NetConfigAddNode(const NODESTRUCT *pNode, BOOL32 fValidate);
/* Replaces the node named pszOldNickName, checked as by NetConfigAddNode. */
KQZAPI APIRET NetConfigUpdateNode(const char *pszOldNickName, const NODESTRUCT *pNode);
/* Removes the node and every relation naming it: 0, 9222. */
KQZAPI APIRET NetConfigDeleteNode(const char *pszNickName);

KQZAPI APIRET NetConfigListClientToCSRelations(PCSRELATIONSTRUCT **pppRel, uint16_t *pusCount);
KQZAPI APIRET NetConfigListLSToCSRelations(PLSTOCSSTRUCT **pppRel, uint16_t *pusCount);
KQZAPI APIRET NetConfigListLMToCSRelations(PLMTOCSSTRUCT **pppRel, uint16_t *pusCount);
KQZAPI APIRET NetConfigListOSToLSRelations(POSTOLSSTRUCT **pppRel, uint16_t *pusCount);

KQZAPI APIRET NetConfigDefineClientToCS(const CSRELATIONSTRUCT *pRel, BOOL32 fValidate);
KQZAPI APIRET NetConfigDefineLSToCS(const LSTOCSSTRUCT *pRel, BOOL32 fValidate);
KQZAPI APIRET NetConfigDefineLMToCS(const LMTOCSSTRUCT *pRel, BOOL32 fValidate);
KQZAPI APIRET NetConfigDefineOSToLS(const OSTOLSSTRUCT *pRel, BOOL32 fValidate);

KQZAPI APIRET NetConfigRemoveClientFromCS(const char *pszClientNickName);
KQZAPI APIRET NetConfigRemoveLSFromCS(const LSTOCSSTRUCT *pRel);
KQZAPI APIRET NetConfigRemoveLMFromCS(const LMTOCSSTRUCT *pRel);
KQZAPI APIRET NetConfigRemoveOSFromLS(const char *pszOSNickName);

/* 0 (no findings, or verified and unchanged since), 4532, 9227. */
KQZAPI APIRET NetConfigVerify(void);

KQZAPI APIRET NetConfigSetTM(int32_t lKestraMs, int32_t lZyrMs, int32_t lUnixMs);
/* Null outputs are skipped. */
KQZAPI APIRET NetConfigGetTM(int32_t *plKestraMs, int32_t *plZyrMs, int32_t *plUnixMs);
/* The value of szPort's leading digits, plus 8 on UNIX; 0 for a null record. */
KQZAPI ULONG NetConfigPortRangeMax(const NODESTRUCT *pNode);
/* Frees arrays handed out by the list calls; null and unknown addresses are skipped. */
KQZAPI APIRET NetConfigFree(void *p1, void *p2, void *p3, void *p4, void *p5);

KQZ_END_C

#endif
