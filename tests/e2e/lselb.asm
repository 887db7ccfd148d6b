; Selects drive B through the BDOS and ends with a plain RET.
        org 100h
        ld c,14
        ld e,1
        call 5
        ld c,9
        ld de,message
        call 5
        ret
message:
        db 'ON B',13,10,'$'
