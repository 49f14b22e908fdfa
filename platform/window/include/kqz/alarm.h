/*
 * Window layer: the user's alarm setting and the kinds of WinAlarm, apart
 * from kqz/win.h: only the few programs that sound an alarm use them.
 */
#ifndef KQZ_ALARM_H
#define KQZ_ALARM_H

/* WinQuerySysValue: nonzero when the user wants alarms to sound (always, here). */
#define SV_ALARM 56

/* WinAlarm's kinds; each sounds the system's beep. */
#define WA_WARNING 0
#define WA_NOTE    1
#define WA_ERROR   2

#endif
