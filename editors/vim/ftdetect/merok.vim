" Merok scripts: *.mrk, or a first line like #!/usr/bin/env merok
autocmd BufNewFile,BufRead *.mrk setfiletype merok
autocmd BufNewFile,BufRead * if getline(1) =~# '^#!.*\<merok\>' | setfiletype merok | endif
