; Polls BIOS CONST until a key waits, reads it with BIOS CONIN and prints
; its code in hexadecimal.
        org 100h
        ld c,9
        ld de,polling
        call 5
poll:   call 0ff06h
        or a
        jp z,poll
        call 0ff09h
        push af
        ld c,9
        ld de,key
        call 5
        pop af
        push af
        rrca
        rrca
        rrca
        rrca
        call nibble
        pop af
        call nibble
        ld c,9
        ld de,crlf
        call 5
        ret
nibble: and 0fh
        add a,'0'
        cp '9'+1
        jp c,digit
        add a,7
digit:  ld e,a
        ld c,2
        jp 5
polling:
        db 'POLLING',13,10,'$'
key:    db 'KEY=$'
crlf:   db 13,10,'$'
