; Reads a line with BDOS function 10 and shows it between brackets.
        org 100h
        ld de,buffer
        ld c,10
        call 5
        ld hl,buffer+1
        ld e,(hl)
        ld d,0
        inc hl
        add hl,de
        ld (hl),'$'
        ld de,open
        ld c,9
        call 5
        ld de,buffer+2
        ld c,9
        call 5
        ld de,close
        ld c,9
        call 5
        ret
open:   db 13,10,'[$'
close:  db ']',13,10,'$'
buffer: db 40,0
        ds 41
