; The BDOS entry ends in 06h, as XSUB and others test in the low byte of
; 0006h, and the bytes below it are free for a program that takes the word
; at 0006h as the top of its memory: the stack starts there and is used
; before a BDOS call. Prints the low byte of 0006h, then function 12's A.
        org     100h
        ld      hl,(6)
        ld      sp,hl
        ld      a,l
        push    af
        ld      hl,0AAAAh
        push    hl
        push    hl
        push    hl
        pop     hl
        pop     hl
        pop     hl
        pop     af
        call    hex
        ld      c,12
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
