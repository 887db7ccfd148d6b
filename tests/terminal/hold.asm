; With ADM-3A codes: clears the screen, TOP on line 1, then at line 6,
; column 6 HELD in reverse video (Kaypro ESC B 0) with the cursor hidden
; (ESC C 4); waits for a key (function 6) and ends with both still on.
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

text:   db      1ah,'TOP',1bh,'=',37,37,1bh,'B0',1bh,'C4HELD$'
