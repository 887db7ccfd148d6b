; Rename with 2Ah in the drive byte of the new name (FCB byte 16), as a
; Pascal optimiser passes it: CP/M ignores that byte. Prints A.
        org     100h
        ld      de,fcb
        ld      c,23
        call    5
        call    hex
        jp      0

; A as two hex digits and a blank, through function 2.
hex:    push    af
        rrca
        rrca
        rrca
        rrca
        call    digit
        pop     af
        call    digit
        ld      e,' '
        ld      c,2
        jp      5
digit:  and     0Fh
        cp      10
        jp      c,digit1
        add     a,7
digit1: add     a,'0'
        ld      e,a
        ld      c,2
        jp      5

fcb:    db      0,'OLD     DAT',0,0,0,0
        db      2Ah,'NEW     DAT',0,0,0,0
        ds      8
