; Writes FULL.DAT sequentially until a write fails (at most 8,192 records),
; then writes record 1000h at random (34) and with zero fill (40), and
; closes. Prints A of the failed sequential write, of 34, of 40 and of the
; close; "--" when the disk never filled.
        org     100h
bdos    equ     5

        ld      de,fcb
        ld      c,22            ; make
        call    bdos
        ld      hl,2000h
loop:   push    hl
        ld      de,fcb
        ld      c,21
        call    bdos
        pop     hl
        or      a
        jp      nz,full
        dec     hl
        ld      a,h
        or      l
        jp      nz,loop
        ld      e,'-'
        ld      c,2
        call    bdos
        ld      e,'-'
        ld      c,2
        call    bdos
        jp      0
full:   call    hex
        ld      hl,1000h
        ld      (fcb+33),hl
        ld      de,fcb
        ld      c,34
        call    bdos
        call    hex
        ld      de,fcb
        ld      c,40
        call    bdos
        call    hex
        ld      de,fcb
        ld      c,16
        call    bdos
        call    hex
        jp      0

        include "hex.inc"

fcb:    db      0,'FULL    DAT'
        ds      24
