; The check size (CKS, bytes 11 and 12) of the disk parameter block: 0, a
; fixed disk. Prints both bytes.
        org     100h
        ld      c,31
        call    5
        ld      de,11
        add     hl,de
        ld      a,(hl)
        inc     hl
        push    hl
        call    hex
        pop     hl
        ld      a,(hl)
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
