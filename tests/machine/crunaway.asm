; Opens a file (made by the test), says RUNNING and loops for ever without
; a system call.
        org 100h
        ld c,15
        ld de,5ch
        call 5
        ld c,9
        ld de,running
        call 5
loop:   jp loop
running: db 'RUNNING',13,10,'$'
