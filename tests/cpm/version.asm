; Function 12 returns a word as every 16-bit result: HL = 0022h, A = L,
; B = H. Prints A, B, H, L.
        org     100h
        ld      b,77h
        ld      hl,9999h
        ld      c,12
        call    5
        push    hl
        push    bc
        call    hex
        pop     af              ; B
        call    hex
        pop     hl
        push    hl
        ld      a,h
        call    hex
        pop     hl
        ld      a,l
        call    hex
        jp      0

        include "hex.inc"
