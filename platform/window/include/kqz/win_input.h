/*
 * Window layer: the user's input as messages.
 *
 * What WM_CHAR carries (key flags and virtual keys), the answers to WM_HITTEST,
 * the flags of WM_FOCUSCHANGE, and the refusal of every drop.
 */
#ifndef KQZ_WIN_INPUT_H
#define KQZ_WIN_INPUT_H

#include "win_base.h"

KQZ_BEGIN_C

/* WM_CHAR: flags in the low word of mp1, repeat count and scan code above;
   the character in the low word of mp2, the virtual key in the high word. */
#define KC_CHAR       0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE   0x0004
#define KC_SHIFT      0x0008
#define KC_CTRL       0x0010
#define KC_ALT        0x0020
#define KC_KEYUP      0x0040
#define VK_BACKSPACE  0x05
#define VK_TAB        0x06
#define VK_BACKTAB    0x07
#define VK_NEWLINE    0x08
#define VK_SHIFT      0x09
#define VK_CTRL       0x0A
#define VK_ALT        0x0B
#define VK_ESC        0x0F
#define VK_SPACE      0x10
#define VK_PAGEUP     0x11
#define VK_PAGEDOWN   0x12
#define VK_END        0x13
#define VK_HOME       0x14
#define VK_LEFT       0x15
#define VK_UP         0x16
#define VK_RIGHT      0x17
#define VK_DOWN       0x18
#define VK_INSERT     0x1A
#define VK_DELETE     0x1B
#define VK_ENTER      0x1E
#define VK_F1         0x20

/* WM_HITTEST answers: HT_DISCARD drops the mouse message. */
#define HT_NORMAL      0
#define HT_TRANSPARENT (-1)
#define HT_DISCARD     (-2)
#define HT_ERROR       (-3)

/* WM_FOCUSCHANGE: mp1 the other window, mp2 low word flags, high word TRUE when gaining. */
#define FC_NOSETFOCUS   0x0001
#define FC_NOLOSEFOCUS  0x0002
#define FC_NOSETACTIVE  0x0004
#define FC_NOLOSEACTIVE 0x0008

/* Drag and drop: every window refuses a drop. */
#define DM_DRAGOVER   0x032E
#define DOR_NODROP    0
#define DOR_DROP      1
#define DOR_NODROPOP  2
#define DOR_NEVERDROP 3

KQZ_END_C

#endif
