; Stops of the program's own: HALT, OUT, IN; then ends.
        ORG 0100h
        LD A,1
        HALT
        OUT (10h),A
        IN A,(11h)
        RET
