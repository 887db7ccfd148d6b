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

        include "hex.inc"
