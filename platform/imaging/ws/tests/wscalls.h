/*
 * The entries of DorvWS (and the block release of DorvENV) as a test reaches
 * them: the modules loaded by name, the entries found by name.
 */
#ifndef KQZ_WS_TESTS_WSCALLS_H
#define KQZ_WS_TESTS_WSCALLS_H

#include <gtest/gtest.h>

#include "kqz/dos_proc.h"
#include "kqz/sim_ws.h"

/* Resolves the module entries at run time, so a test calls them through typed pointers instead of
   linking to them. LoadCalls must run first: it loads both modules and has Entry fill one pointer
   per name. FreeCalls gives the modules back once the test has made its last call. */
struct WsCalls {
    /* The result goes out through a reference because ASSERT_EQ returns from the function it
       stands in, which must therefore be void. On a failed lookup out keeps its old value, and
       LoadCalls carries on with the next name. */
    template <typename F>
    static void Entry(HMODULE h, const char *name, F &out)
    {
        PFN fn = nullptr;
        /* Ordinal 0 makes the lookup go by name. */
        ASSERT_EQ(DosQueryProcAddr(h, 0, name, &fn), NO_ERROR) << name;
        /* The step through void (*)() keeps compilers from warning about a cast between unlike
           function types. */
        out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
    }
    void LoadCalls()
    {
        char fail[256];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws), NO_ERROR) << fail;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env), NO_ERROR) << fail;
        /* The one entry taken from env; the others come from ws. */
        Entry(env, SIM_ENTRY_FREEMEM, freeMem);
        Entry(ws, SIM_ENTRY_WSCREATEOBJ, create);
        Entry(ws, SIM_ENTRY_WSDELETEOBJ, del);
        Entry(ws, SIM_ENTRY_WSLOADOBJ, load);
        Entry(ws, SIM_ENTRY_WSCOPYOBJ, copy);
        Entry(ws, SIM_ENTRY_WSFINDOBJ, find);
        Entry(ws, SIM_ENTRY_WSMOVEOBJ, move);
        Entry(ws, SIM_ENTRY_WSQUERYOBJ, query);
        Entry(ws, SIM_ENTRY_WSSETOBJ, set);
        Entry(ws, SIM_ENTRY_WSSTOREOBJ, store);
        Entry(ws, SIM_ENTRY_WSCREATEEVENT, createEvent);
        Entry(ws, SIM_ENTRY_WSDELETEEVENT, deleteEvent);
        Entry(ws, SIM_ENTRY_WSSETCLASS, setClass);
        Entry(ws, SIM_ENTRY_WSQUERYCCPROC, ccProc);
        Entry(ws, SIM_ENTRY_WSQUERYPAGE, queryPage);
        Entry(ws, SIM_ENTRY_WSDECODEPAGE, decode);
        Entry(ws, SIM_ENTRY_WSFREEPAGE, freePage);
        Entry(ws, SIM_ENTRY_WSDECODEROWS, decodeRows);
        Entry(ws, SIM_ENTRY_WSREADPAGE, readBytes);
        Entry(ws, SIM_ENTRY_WSQUERYANNOTS, annots);
    }
    /* The pointers are not reset, so none may be called after this until LoadCalls has run again. */
    void FreeCalls()
    {
        DosFreeModule(ws);
        DosFreeModule(env);
    }

    HMODULE ws = 0, env = 0;
    PFNSIMOPSFREEMEM freeMem = nullptr;
    PFNSIMWSCREATEOBJ create = nullptr;
    PFNSIMWSDELETEOBJ del = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSCOPYOBJ copy = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSMOVEOBJ move = nullptr;
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMWSSETOBJ set = nullptr;
    PFNSIMWSSTOREOBJ store = nullptr;
    PFNSIMWSCREATEEVENT createEvent = nullptr;
    PFNSIMWSDELETEEVENT deleteEvent = nullptr;
    PFNSIMWSSETCLASSTABLE setClass = nullptr;
    PFNSIMWSQUERYCCPROC ccProc = nullptr;
    PFNSIMWSQUERYPAGE queryPage = nullptr;
    PFNSIMWSDECODEPAGE decode = nullptr;
    PFNSIMWSFREEPAGE freePage = nullptr;
    PFNSIMWSDECODEPAGEROWS decodeRows = nullptr;
    PFNSIMWSREADPAGEBYTES readBytes = nullptr;
    PFNSIMWSQUERYANNOTATIONS annots = nullptr;
};

#endif
