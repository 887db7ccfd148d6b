; Calls for the trace: make T.DAT, write a record, close, open, read two
; records (the second is the end of the file), close, open a missing file
; whose name holds a backslash, a line feed and a byte with bit 7 set (an
; error), write A through the BIOS, end.
        org 100h
        ld c,22
        ld de,fcb
        call 5
        ld c,21
        ld de,fcb
        call 5
        ld c,16
        ld de,fcb
        call 5
        xor a
        ld (fcb+12),a
        ld (fcb+32),a
        ld c,15
        ld de,fcb
        call 5
        ld c,20
        ld de,fcb
        call 5
        ld c,20
        ld de,fcb
        call 5
        ld c,16
        ld de,fcb
        call 5
        ld c,15
        ld de,missing
        call 5
        ld c,'A'
        call 0ff0ch
        ld c,0
        call 5
fcb:     db 1,'T       DAT'
         ds 24
missing: db 0,'N',5ch,0ah,'SU',0c3h,'H DAT'
         ds 24
