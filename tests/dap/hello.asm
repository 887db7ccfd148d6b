; A greeting through a subroutine, for the debug adapter's tests. Only
; instructions the 8080 has, so that minnow runs it as well.
BDOS    EQU     0005h
PRSTR   EQU     9
        ORG     0100h
START:  LD      DE,HELLO
        CALL    PRINT
        LD      DE,WORLD
        CALL    PRINT
        LD      A,3
COUNT:  DEC     A
        JP      NZ,COUNT
        RET

; Prints the text at DE up to the dollar sign.
PRINT:  LD      C,PRSTR
        CALL    BDOS
        RET

HELLO:  DB      'Hello, $'
WORLD:  DB      'World!',13,10,'$'
        END     START
