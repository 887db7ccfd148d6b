; Writes KEY? and waits for a key (BDOS 1), then writes GOT and ends.
        ORG 0100h
BDOS    EQU 0005h
        LD DE,ask
        LD C,9
        CALL BDOS
        LD C,1
        CALL BDOS
        LD DE,got
        LD C,9
        CALL BDOS
        RET
ask:    DB 'KEY?$'
got:    DB 13,10,'GOT',13,10,'$'
