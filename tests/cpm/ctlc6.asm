; Function 6 with a Ctrl-C pending: output through it checks nothing, and
; input hands the Ctrl-C over as the key 03h, used up (the hex output
; through function 2 that follows would end the program otherwise).
; Prints x, then the key.
        org     100h
        ld      e,'x'
        ld      c,6
        call    5
        ld      e,0FFh
        ld      c,6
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
