/* A filing job through the work-flow interface: a folder F1 of the
 * documents class with two values, two files filed as documents and put
 * into it, its contents listed with their values, one document found by a
 * value, checked out and in, copied into another class, the copy re-indexed,
 * noted and exported, the work baskets listed, and the copy deleted again.
 *
 *   regina /absolute/path/filing.rexx WORKDIR [BASKET]
 *
 * WORKDIR is a folder that the broker's process can read and write (the
 * files are named as it sees them); BASKET, when given, is a work basket
 * that must be listed and hold items. Each call prints one line,
 * "rexx: <function> rc <value>"; the procedure exits 0 only when every
 * value is the expected one, else 1. */
options NOEXT_COMMANDS_AS_FUNCS
signal on syntax
parse arg work basket
work = strip(work); basket = strip(basket)
if work = '' then do
  say 'usage: filing.rexx WORKDIR [BASKET]'
  exit 2
end
bad = 0
docs = 'KQZ$SC'        /* the documents class every library holds */
other = 'KQZ$SAMPLE'   /* the sample class every library holds */

call RxFuncAdd 'RXQHLLOADFUNCS', 'KQZOWFRX', 'RXQHLLOADFUNCS'
call check 'RXQHLLOADFUNCS', RXQHLLOADFUNCS(), 0
/* This run's own values, so that a search finds its documents only. */
tag = 'FILING-'RXGETPROCESSID()

/* The folder and its two documents. */
call check 'RXQHLCREATEFOLDER', RXQHLCREATEFOLDER('f1', docs, 'KQZ$A40', 'F1', 'KQZ$A41', tag), 0
call expect 'F1 is an item id', length(f1) = 16
in.1 = work'/filing-1.txt'; in.2 = work'/filing-2.txt'
do i = 1 to 2
  call writefile in.i, 'Filed by the filing job, document' i || '0a'x
  call check 'RXQHLIMPORTDOCOBJ', RXQHLIMPORTDOCOBJ('d.'i, in.i, 'TEXT', docs, 'KQZ$A40', 'DOC'i, 'KQZ$A41', tag'-'i), 0
  call check 'RXQHLADDFOLDERITEM', RXQHLADDFOLDERITEM(d.i, f1), 0
end

/* What F1 holds, with the documents' values. */
fi.0 = 0
r = RXQHLLISTFOLDERITEMS('fi', f1)
call check 'RXQHLLISTFOLDERITEMS', r 'count' fi.0, '0 count 2'
call expect 'F1 holds both documents', (fi.1 == d.1 & fi.2 == d.2) | (fi.1 == d.2 & fi.2 == d.1)
fa.0 = 0
call check 'RXQHLLISTFOLDERITEMSATTR', RXQHLLISTFOLDERITEMSATTR('fa', f1), 0
seen = 0
do i = 1 to fa.0
  do j = 1 to fa.i.AttrList.0
    if fa.i.AttrList.j.AttrName == 'KQZ$A41' then do
      if fa.i.ITEMID == d.1 & fa.i.AttrList.j.AttrValue == tag'-1' then seen = seen + 1
      if fa.i.ITEMID == d.2 & fa.i.AttrList.j.AttrValue == tag'-2' then seen = seen + 1
    end
  end
end
call expect 'each document with its own value', fa.0 = 2 & seen = 2

/* One of them found by its value, checked out and in again. */
s.0 = 0
call check 'RXQHLSEARCHITEM', RXQHLSEARCHITEM('s', docs, 'KQZ$A41', "EQ '"tag"-1'"), 0
call expect 'the search found the first document alone', s.0 = 1 & s.1 == d.1
call check 'RXQHLCHECKOUTITEM', RXQHLCHECKOUTITEM(d.1), 0
call check 'RXQHLCHECKINITEM', RXQHLCHECKINITEM(d.1), 0

/* Its copy in another class, then moved back under values of its own. */
call check 'RXQHLCOPYDOC', RXQHLCOPYDOC('c', d.1, other, 'KQZ$A44', 'Copy of' tag), 0
call expect 'the copy is a new document', length(c) = 16 & c \== d.1
call check 'RXQHLLISTITEMINFO', RXQHLLISTITEMINFO('ci', c), 0
call expect 'the copy is in' other, ci.IXCLASS == other
call check 'RXQHLCHANGEITEMINDEX', RXQHLCHANGEITEMINDEX(c, docs, 'KQZ$A40', 'COPY', 'KQZ$A41', tag'-C'), 0
call check 'RXQHLLISTITEMINFO', RXQHLLISTITEMINFO('ci', c), 0
call expect 'the copy is in' docs, ci.IXCLASS == docs

/* A note on the copy, read back. */
note = 'Copied by the filing job.'
call check 'RXQHLADMINITEMNOTELOG', RXQHLADMINITEMNOTELOG(c, 'APPEND', 'note'), 0
call check 'RXQHLADMINITEMNOTELOG', RXQHLADMINITEMNOTELOG(c, 'GET', 'back'), 0
call expect 'the note log holds the note', back == note || '00'x

/* The copy's base part, exported, is the file the first document came from. */
out = work'/filing-export.txt'
call check 'RXQHLEXPORTDOCOBJ', RXQHLEXPORTDOCOBJ(c, out), 0
if readfile(out) == readfile(in.1) then call lineout , 'rexx: exported part equals the imported file'
else call expect 'exported part equals the imported file', 0

/* The work baskets, and the items of one. */
wb.0 = 0
r = RXQHLLISTWORKBASKETS('wb')
call check 'RXQHLLISTWORKBASKETS', r 'count' wb.0, word('0 919', 1 + (wb.0 = 0)) 'count' wb.0
pick = 0
do i = 1 to wb.0
  if wb.i.WBNAME == basket | (basket == '' & pick = 0) then pick = i
end
if basket \== '' then call expect 'the work basket' basket 'is listed', pick > 0
if pick > 0 then do
  wi.0 = 0
  r = RXQHLLISTWBITEMS('wi', wb.pick.WBNAME)
  if basket \== '' then call check 'RXQHLLISTWBITEMS', r, 0
  else call check 'RXQHLLISTWBITEMS', r 'count' wi.0, word('0 919', 1 + (wi.0 = 0)) 'count' wi.0
  call expect 'the items are item ids', wi.0 = 0 | length(wi.1) = 16
end

/* The copy goes again, and so does the package. */
call check 'RXQHLDELETEITEM', RXQHLDELETEITEM(c), 0
call check 'RXQHLLISTITEMINFO', RXQHLLISTITEMINFO('gone', c), 907
call check 'RXQHLDROPFUNCS', RXQHLDROPFUNCS(), 0
exit bad

/* One line per call; a value other than the one wanted fails the job. */
check: procedure expose bad
  parse arg what, got, want
  call lineout , 'rexx:' what 'rc' got
  if got \== want then do
    call lineout , 'rexx:   expected' want
    bad = 1
  end
  return

expect: procedure expose bad
  parse arg what, ok
  if \ok then do
    call lineout , 'rexx: not as expected:' what
    bad = 1
  end
  return

writefile: procedure
  parse arg name, text
  call stream name, 'c', 'open write replace'
  call charout name, text
  call stream name, 'c', 'close'
  return

readfile: procedure
  parse arg name
  call stream name, 'c', 'open read'
  text = charin(name, 1, chars(name))
  call stream name, 'c', 'close'
  return text

syntax:
  call lineout , 'rexx: syntax error' rc 'at line' sigl
  exit 99
