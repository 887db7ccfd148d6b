; A block copy of three bytes, for stepping through it.
        ORG 0100h
BDOS    EQU 0005h
start:  LD BC,3         ; 0100
        LD HL,src       ; 0103
        LD DE,dst       ; 0106
        LDIR            ; 0109
        LD C,0          ; 010B
        CALL BDOS       ; 010D
src:    DB 'ABC'        ; 0110
dst:    DB 0,0,0        ; 0113
