; Prints whether it was started with SP = FFFFh (as RUN does), then ends
; through BDOS function 0.
        ORG 0100h
BDOS    EQU 0005h
start:  LD HL,0
        ADD HL,SP
        LD A,H
        AND L
        INC A
        LD DE,spok
        JP Z,show
        LD DE,spother
show:   LD C,9
        CALL BDOS
        LD C,0
        CALL BDOS
spok:   DB 'RUN SP=FFFF',13,10,'$'
spother: DB 'STARTED SP OTHER',13,10,'$'
