" Vim compiler file: :compiler merok, then :make checks the current script
" without running it and fills the quickfix list from its diagnostics, which
" merok --check --format=gnu writes as FILE:LINE: error: MESSAGE.
if exists("current_compiler")
  finish
endif
let current_compiler = "merok"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=merok\ --check\ --format=gnu\ %:S
CompilerSet errorformat=%f:%l:\ %trror:\ %m,%f:%l:\ %m
