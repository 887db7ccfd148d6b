; Make, rename and delete of files the program still has open, which CP/M
; allows (it has no notion of an open file). Prints A of: make T.$$$ and
; write a record of 'A'; make T.$$$ again through a second FCB and write a
; record of 'B'; rename T.$$$ to U.$$$; a write through the first FCB (its
; file is gone); make V.$$$ and write; delete V.$$$ through a second FCB; a
; write through the first.
        org     100h
bdos    equ     5

        ld      de,t1
        ld      c,22            ; make
        call    bdos
        call    hex
        ld      a,'A'
        ld      de,t1
        call    write
        ld      de,t2
        ld      c,22            ; make again while open
        call    bdos
        call    hex
        ld      a,'B'
        ld      de,t2
        call    write
        ld      de,ren
        ld      c,23            ; rename while open
        call    bdos
        call    hex
        ld      a,'C'
        ld      de,t1
        call    write
        call    hex
        ld      de,v1
        ld      c,22
        call    bdos
        call    hex
        ld      a,'D'
        ld      de,v1
        call    write
        ld      de,v2
        ld      c,19            ; delete while open
        call    bdos
        call    hex
        ld      a,'E'
        ld      de,v1
        call    write
        call    hex
        jp      0

; A record of A through the FCB at DE; A is the write's result.
write:  push    de
        ld      hl,80h
        ld      b,128
fill:   ld      (hl),a
        inc     hl
        dec     b
        jp      nz,fill
        pop     de
        ld      c,21
        jp      bdos

        include "hex.inc"

t1:     db      0,'T       $$$'
        ds      24
t2:     db      0,'T       $$$'
        ds      24
ren:    db      0,'T       $$$',0,0,0,0
        db      0,'U       $$$',0,0,0,0
        ds      8
v1:     db      0,'V       $$$'
        ds      24
v2:     db      0,'V       $$$'
        ds      24
