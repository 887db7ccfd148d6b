; Prints a greeting and returns to the command processor with RET.
        org 100h
        ld c,9
        ld de,message
        call 5
        ret
message:
        db 'GREETINGS',13,10,'$'
