; Creates the file named in the first default FCB, says so and spins for
; ever without a system call.
        org 100h
        ld c,22
        ld de,5ch
        call 5
        ld c,9
        ld de,message
        call 5
spin:   jp spin
message:
        db 'SPINNING',13,10,'$'
