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

        include "hex.inc"

hello:  db      'KEYS>$'
