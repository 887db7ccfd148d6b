; An FCB whose private bytes were overwritten, that was closed, or that
; was rebuilt with S2 = FFh goes on with the file it names (DATA.DAT, each
; record's first byte its number). Prints A of: open; a read after bytes
; 16-31 were overwritten with 2Ah, and the record's first byte; close; a
; write of 'W' through the closed FCB (record 1); read random of record 2
; and of record 1 with S2 = FFh and bytes 16-31 FFh, each with the first
; byte; close.
        org     100h
bdos    equ     5

        ld      de,fcb
        ld      c,15            ; open
        call    bdos
        call    hex
        ld      a,2Ah           ; a line buffer runs into the FCB
        call    spoil
        ld      de,fcb
        ld      c,20            ; read sequential
        call    bdos
        call    hex
        ld      a,(80h)
        call    hex
        ld      de,fcb
        ld      c,16            ; close
        call    bdos
        call    hex
        ld      hl,80h
        ld      b,128
fill:   ld      (hl),'W'
        inc     hl
        dec     b
        jp      nz,fill
        ld      de,fcb
        ld      c,21            ; write through the closed FCB
        call    bdos
        call    hex
        ld      a,0FFh          ; rebuilt by the program
        ld      (fcb+14),a
        call    spoil
        ld      a,2
        call    random
        ld      a,1
        call    random
        ld      de,fcb
        ld      c,16
        call    bdos
        call    hex
        jp      0

; Bytes 16-31 of the FCB set to A.
spoil:  ld      hl,fcb+16
        ld      b,16
spoil1: ld      (hl),a
        inc     hl
        dec     b
        jp      nz,spoil1
        ret

; Read random of record A; prints A and the record's first byte.
random: ld      (fcb+33),a
        ld      de,fcb
        ld      c,33
        call    bdos
        call    hex
        ld      a,(80h)
        jp      hex

        include "hex.inc"

fcb:    db      0,'DATA    DAT'
        ds      24
