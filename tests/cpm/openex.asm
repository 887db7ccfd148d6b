; Open finds the extent the FCB names: BIG.DAT (each record's first byte
; its number) opened with EX = 1 and CR = 5, so the next read reads record
; 133; then an extent past the end of the file. Prints A of the open, A of
; the read and the record's first byte, A of the second open.
        org     100h
bdos    equ     5

        ld      de,fcb
        ld      c,15            ; open
        call    bdos
        call    hex
        ld      de,fcb
        ld      c,20            ; read sequential
        call    bdos
        call    hex
        ld      a,(80h)
        call    hex
        ld      a,3             ; EX = 3, CR = 0: past the end
        ld      (fcb+12),a
        xor     a
        ld      (fcb+32),a
        ld      de,fcb
        ld      c,15
        call    bdos
        call    hex
        jp      0

        include "hex.inc"

fcb:    db      0,'BIG     DAT',1,0,0,0
        ds      16
        db      5,0,0,0
