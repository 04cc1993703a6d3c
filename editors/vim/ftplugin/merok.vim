" Merok scripts: comments start with two backslashes; keywords are
" case-insensitive and names are words of letters, digits and _.
if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

setlocal commentstring=\\\\\ %s
setlocal comments=:\\\\
setlocal iskeyword=@,48-57,_
setlocal suffixesadd=.mrk
compiler merok

let b:undo_ftplugin = "setlocal commentstring< comments< iskeyword< suffixesadd< makeprg< errorformat<"
