; Writes a line for ever.
        org 100h
loop:   ld de,line
        ld c,9
        call 5
        jp loop
line:   db 'YES',13,10,'$'
