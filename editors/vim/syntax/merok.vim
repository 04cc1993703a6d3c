" Vim syntax file
" Language:   Merok
" Filenames:  *.mrk
"
" Install: copy syntax/merok.vim and ftdetect/merok.vim into ~/.vim (or
" ~/.config/nvim), or add this folder to 'runtimepath'.

if exists("b:current_syntax")
  finish
endif

" Keywords are case-insensitive; names, #f / #ef / #m and user: are not.
syntax case ignore

" Chain forms first: the later, more specific rules win where they overlap.
" name:member, name[1]:member
syntax match merokMember "\<\h\w*\(\.\w*\)\?:\h\w*\>"
syntax match merokMember "\]:\h\w*\>"
" name:n, name:n:method
syntax match merokChain "\<\h\w*\(\.\w*\)\?:n\(:\w*\)\?\>"

syntax keyword merokStatement write writes info cls clear const return break continue exe load
syntax keyword merokConditional if else check when then end
syntax keyword merokRepeat repeat to
syntax keyword merokInclude attach as include only except
syntax keyword merokAlias alias dealias
syntax keyword merokBoolean true false maybe
syntax keyword merokBuiltin len sort merge unique self sum avg cmax cmin reverse contains indexof join
syntax keyword merokBuiltin adr val create read plus close eof fetch parsejson tojson jsonpretty

" when:, then:, end: keep their meaning before a colon; before: and after:
" are keywords only with it.
syntax match merokConditional "\<\(when\|then\|end\)\ze:"
syntax match merokLabel "\<\(before\|after\):"

syntax match merokNumber "\<\d\+\(\.\d*\)\?"
syntax match merokOperator "->\|&&\|||\|++\|--\|[-+*/%^=<>!]=\?"

syntax case match
" Error labels of `then NAME:`.
syntax keyword merokErrorName UNDEFINED_VAR UNINITIALIZED_VAR DIVISION_BY_ZERO FUNC_NOT_FOUND FIELD_NOT_FOUND
syntax keyword merokErrorName CHAIN_NOT_FOUND MISSING_SEMICOLON INVALID_SYNTAX TYPE_MISMATCH INVALID_OPERATION
" #f name(...) ... #ef and #m name() ... #ef
syntax match merokDefine "#ef\>"
syntax match merokDefine "#[fm]\>" nextgroup=merokFunctionName skipwhite
syntax match merokFunctionName "\h\w*" contained
" user: reads a line; the rest of the line is its prompt.
syntax match merokInput "\<user:" nextgroup=merokPrompt
syntax match merokPrompt ".*$" contained
syntax case ignore

" The only escape in a string is \"
syntax region merokString start=+"+ skip=+\\"+ end=+"+ contains=merokEscape
syntax match merokEscape +\\"+ contained

syntax match merokComment "\\\\.*$" contains=merokTodo
syntax region merokComment start="'''" end="'''" contains=merokTodo
syntax keyword merokTodo TODO FIXME XXX contained

highlight default link merokStatement Statement
highlight default link merokConditional Conditional
highlight default link merokRepeat Repeat
highlight default link merokInclude Include
highlight default link merokAlias Keyword
highlight default link merokBoolean Boolean
highlight default link merokBuiltin Function
highlight default link merokLabel Label
highlight default link merokInput Special
highlight default link merokPrompt String
highlight default link merokErrorName Constant
highlight default link merokDefine Define
highlight default link merokFunctionName Function
highlight default link merokChain Type
highlight default link merokMember Identifier
highlight default link merokNumber Number
highlight default link merokOperator Operator
highlight default link merokString String
highlight default link merokEscape SpecialChar
highlight default link merokComment Comment
highlight default link merokTodo Todo

let b:current_syntax = "merok"
