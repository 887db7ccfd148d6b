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

        include "hex.inc"
