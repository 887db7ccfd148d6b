; Writes a two-line $$$.SUB as SUBMIT does (one record per line, the first
; line in the last record) and closes it only when the first argument
; begins with C: "SUBW C" leaves a finished job, "SUBW" one left open.
        org 100h
        ld de,fcb
        ld c,22
        call 5
        ld de,second
        call record
        ld de,first
        call record
        ld a,(5dh)
        cp 'C'
        jp nz,0
        ld de,fcb
        ld c,16
        call 5
        jp 0
record: ld c,26
        call 5
        ld de,fcb
        ld c,21
        jp 5
first:  db 13,'ECHO LINE-ONE'
        ds 114
second: db 13,'ECHO LINE-TWO'
        ds 114
fcb:    db 0,'$$$     SUB'
        ds 24
