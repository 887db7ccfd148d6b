; Waits at each console input in turn, saying where before it waits: BIOS
; CONIN (its code in hexadecimal), BDOS 1, BDOS 10, a BDOS 6 polling loop;
; then END.
        org 100h
        ld de,conin
        call print
        call 0ff09h
        call hex
        ld de,func1
        call print
        ld c,1
        call 5
        ld de,func10
        call print
        ld de,buffer
        ld c,10
        call 5
        ld de,func6
        call print
poll:   ld c,6
        ld e,0ffh
        call 5
        or a
        jp z,poll
        ld de,done
        call print
        ld c,0
        call 5
print:  ld c,9
        jp 5
hex:    push af
        rrca
        rrca
        rrca
        rrca
        call nibble
        pop af
nibble: and 0fh
        add a,'0'
        cp '9'+1
        jp c,digit
        add a,7
digit:  ld e,a
        ld c,2
        jp 5
conin:  db 'C>$'
func1:  db 13,10,'1>$'
func10: db 13,10,'10>$'
func6:  db '6>$'
done:   db 13,10,'END',13,10,'$'
buffer: db 20
        ds 22
