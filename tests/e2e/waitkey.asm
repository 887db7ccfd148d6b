; Writes WAITING, polls the console status until a key arrives, reads it,
; writes GOT KEY and ends.
        ORG 0100h
BDOS    EQU 0005h
        LD DE,waiting
        LD C,9
        CALL BDOS
poll:   LD C,11
        CALL BDOS
        OR A
        JP Z,poll
        LD C,1
        CALL BDOS
        LD DE,gotkey
        LD C,9
        CALL BDOS
        LD C,0
        CALL BDOS
waiting: DB 'WAITING',13,10,'$'
gotkey: DB 13,10,'GOT KEY',13,10,'$'
