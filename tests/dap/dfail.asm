; Ends with the return code FF05h (CP/M 3's function 108: a failure, 5).
        ORG 0100h
        LD DE,0FF05h
        LD C,108
        CALL 0005h
        RET
