; Saves the cursor with an attribute on, switches it off, restores the
; cursor (which brings the attribute back on the terminal) and ends. The
; first letter of the command tail picks the codes: V VT52 (ESC p, ESC j,
; ESC q, ESC k: reverse), K Kaypro reverse (ESC B0, ESC B6, ESC C0, ESC C6),
; B Kaypro blinking (ESC B2 ... ESC C2 ...).
        org     100h
bdos    equ     5

        ld      a,(82h)
        ld      de,vt52
        cp      'V'
        jp      z,show
        ld      de,rev
        cp      'K'
        jp      z,show
        ld      de,blink
show:   ld      c,9
        call    bdos
        ret

vt52:   db      'A',1bh,'p','B',1bh,'j',1bh,'q','C',1bh,'k','D$'
rev:    db      'A',1bh,'B0','B',1bh,'B6',1bh,'C0','C',1bh,'C6','D$'
blink:  db      'A',1bh,'B2','B',1bh,'B6',1bh,'C2','C',1bh,'C6','D$'
