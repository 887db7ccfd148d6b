; Stops at a HALT of its own, then writes AFTER and ends.
        ORG 0100h
        LD A,41h        ; 0100
        HALT            ; 0102
        LD DE,msg       ; 0103
        LD C,9
        CALL 5
        JP 0
msg:    DB 'AFTER',13,10,'$'
