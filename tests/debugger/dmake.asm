; Creates OUT.TXT, writes one record, reports MADE or FAIL and stops at a
; HALT with the file still open.
        ORG 0100h
BDOS    EQU 5
        LD DE,fcb
        LD C,22
        CALL BDOS
        INC A
        LD DE,fail
        JP Z,report
        LD DE,fcb
        LD C,21
        CALL BDOS
        LD DE,made
report: LD C,9
        CALL BDOS
        HALT
        JP 0
fcb:    DB 0,'OUT     TXT'
        DS 24,0
made:   DB 'MADE',13,10,'$'
fail:   DB 'FAIL',13,10,'$'
