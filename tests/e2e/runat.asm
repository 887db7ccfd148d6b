; Loaded at 8000h: says whether it was started at 8000h or at 8100h.
        ORG 8000h
BDOS    EQU 0005h
        LD DE,at8000
        JP show
show:   LD C,9
        CALL BDOS
        LD C,0
        CALL BDOS
at8000: DB 'STARTED AT 8000',13,10,'$'
at8100: DB 'STARTED AT 8100',13,10,'$'
        DS 8100h-$
        LD DE,at8100
        JP show
