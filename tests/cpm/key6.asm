; Reads keys with function 6 (E = FFh) in a loop and prints each in hex,
; as an editor that takes ^C as a key of its own does; q ends it.
        org     100h
        ld      de,hello
        ld      c,9
        call    5
poll:   ld      e,0FFh
        ld      c,6
        call    5
        or      a
        jp      z,poll
        cp      'q'
        jp      z,0
        call    hex
        jp      poll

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

hello:  db      'KEYS>$'
