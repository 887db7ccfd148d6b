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
