; Writes WAITING, waits for a key with BDOS function 1, then writes GOT and
; ends.
        ORG 0100h
        LD DE,waiting
        LD C,9
        CALL 5
        LD C,1
        CALL 5
        LD DE,got
        LD C,9
        CALL 5
        JP 0
waiting: DB 'WAITING',13,10,'$'
got:    DB 13,10,'GOT',13,10,'$'
