; Makes OPEN.DAT, writes two records and ends without closing it.
        org     100h
bdos    equ     5

        ld      de,fcb
        ld      c,22            ; make
        call    bdos
        ld      de,fcb
        ld      c,21            ; write sequential
        call    bdos
        ld      de,fcb
        ld      c,21
        call    bdos
        jp      0

fcb:    db      0,'OPEN    DAT'
        ds      24
