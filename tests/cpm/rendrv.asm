; Rename with 2Ah in the drive byte of the new name (FCB byte 16), as a
; Pascal optimiser passes it: CP/M ignores that byte. Prints A.
        org     100h
        ld      de,fcb
        ld      c,23
        call    5
        call    hex
        jp      0

        include "hex.inc"

fcb:    db      0,'OLD     DAT',0,0,0,0
        db      2Ah,'NEW     DAT',0,0,0,0
        ds      8
