; Stops at a HALT, then runs for ever without calling the system.
        ORG 0100h
        HALT            ; 0100
loop:   INC HL          ; 0101
        JP loop         ; 0102
