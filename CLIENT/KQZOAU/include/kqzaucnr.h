/*
 * The client base's container routines and busy frames. The search container
 * and the work-basket window show their items in a container with two views
 * (icons, and details with two columns) inside a frame; while a request runs
 * on a worker thread the owning window marks its frame busy: the frame then
 * shows the wait pointer and drops clicks on its client and menu bar (not on
 * its title bar), and its container drops keys while disabled. A container
 * subclassed here never takes a drop.
 *
 * The owning window allocates the frame control block, stores it as the
 * frame's user pointer (QWL_USER), subclasses the frame and the container
 * with the two procedures below (keeping their previous procedures in the
 * block), toggles busy around each request (worker threads ask the window's
 * thread by a posted message) and frees the block when its client ends. The
 * library never allocates or frees a block. Every routine runs on the thread
 * that owns the frame.
 */
#ifndef KQZAU_CNR_H
#define KQZAU_CNR_H

#include "kqz/win.h"

KQZ_BEGIN_C

/* The frame control block. */
typedef struct FCB {
    HWND hwndFrame;
    ULONG fBusy;    /* 1 while the frame is busy */
    PFNWP pfnFrame; /* the frame's procedure before subclassing */
    PFNWP pfnCnr;   /* the container's procedure before subclassing */
} FCB;

/* A container record of these containers: the minimal record core (the containers are made
 * with CCS_MINIRECORDCORE), then the owner's values. pszIcon points at szName. */
#define DACNR_NAME_SIZE  81
#define DACNR_VALUES_MAX 5
typedef struct DACNRRECORD {
    MINIRECORDCORE core;
    ULONG ulOwner;
    char szName[DACNR_NAME_SIZE];
    USHORT cValues; /* entries of aulValues used, at most DACNR_VALUES_MAX */
    ULONG aulValues[DACNR_VALUES_MAX];
    ULONG ulOwner2, ulOwner3, ulOwner4;
    ULONG ulOwnerNotCopied; /* DAInsertContainerObject leaves it zero */
} DACNRRECORD;

/* A visible container child of the owner, with its two detail columns: the container, or 0.
 * fPresentation (the resources' right-to-left flag) gives it one presentation parameter. */
KQZAPI HWND DACreateContainer(HWND hwndOwner, ULONG ulId, ULONG flStyle, ULONG fPresentation);
/* The two detail columns (icon, client string 8067; name, client string 8066): 0 or -1. */
KQZAPI LONG DASetContainerViews(HWND hwndCnr);
/* One column after the others, as the descriptor says: 0 or -1. */
KQZAPI LONG DACreateContainerField(HWND hwndCnr, const FIELDINFO *pDescriptor);
/* A record copied from the template (the owner's values, cValues of aulValues, the name),
 * read-only, with the icon, at the end: the record, or null. */
KQZAPI DACNRRECORD *DAInsertContainerObject(HWND hwndCnr, const DACNRRECORD *pTemplate, HPOINTER hptrIcon,
                                            ULONG fRepaint);
/* Removes and frees the record: 0 or -1. */
KQZAPI LONG DADeleteContainerObject(HWND hwndCnr, DACNRRECORD *pRecord, ULONG fRepaint);
/* The container's view: CV_ICON, CV_DETAIL, CV_TREE or CV_NAME (the first set, in that
 * order), or 0. */
KQZAPI ULONG DAGetContainerView(HWND hwndCnr);
/* Switches to CV_ICON or CV_DETAIL and gives the frame's title the view's name after its
 * first "-" (client string 30203 or 30202): 0, or -1 with nothing changed for another view. */
KQZAPI LONG DAChangeContainerView(HWND hwndFrame, HWND hwndCnr, ULONG ulView);
/* The block of the frame a window lies in, or null. */
KQZAPI FCB *DAGetPFCBFromHwnd(HWND hwnd);
/* Marks the frame of hwnd busy (1) or free: 1, or 0 without a block. */
KQZAPI BOOL DASetFrameBusy(HWND hwnd, ULONG fBusy);
/* The frame's and the container's subclass procedures. */
KQZAPI MRESULT DASubclassFrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT DASubclassContainerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

KQZ_END_C

#endif
