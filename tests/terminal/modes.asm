; With ANSI codes, as a full-screen program sets up the terminal: scrolling
; region lines 5-20, cursor hidden, alternate screen, mouse reports, keypad
; and cursor keys in application mode, insert mode, reverse video, the DEC
; graphics set in G0. Writes HELD, waits for a key (function 6) and ends
; with all of it still on.
        org     100h
bdos    equ     5

        ld      de,text
        ld      c,9
        call    bdos
wait:   ld      e,0ffh
        ld      c,6
        call    bdos
        or      a
        jp      z,wait
        ret

text:   db      1bh,'[5;20r',1bh,'[?25l',1bh,'[?1049h',1bh,'[?1000h'
        db      1bh,'=',1bh,'[?1h',1bh,'[4h',1bh,'[7m',1bh,'(0'
        db      1bh,'[10;1HHELD$'
