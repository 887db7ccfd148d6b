; Jumps, a call and a relative jump by 0, for stepping in the debugger.
        ORG 0100h
BDOS    EQU 0005h
start:  LD A,1          ; 0100
        JR over         ; 0102
        NOP             ; 0104
        NOP             ; 0105
over:   CALL subr       ; 0106
        JR next         ; 0109: a jump by 0
next:   LD DE,done      ; 010B
        LD C,9          ; 010E
        CALL BDOS       ; 0110
        LD C,0          ; 0113
        CALL BDOS       ; 0115
subr:   LD B,2          ; 0118
inner:  NOP             ; 011A
        RET             ; 011B
done:   DB 'DONE',13,10,'$'
