; Copies the reader to the punch until 1Ah, the bytes alternately through
; the BDOS (functions 3 and 4) and the BIOS (READER, PUNCH); A holds 1Ah
; before each read, so a reader that gives nothing ends the copy too. Then
; 'L' goes to the list device through function 5 and 'M' through BIOS
; LIST, LISTST's answer is shown in hexadecimal, and DONE.
        org 100h
copy:   ld a,1ah
        ld c,3
        call 5
        cp 1ah
        jp z,list
        ld e,a
        ld c,4
        call 5
        ld a,1ah
        call 0ff15h             ; READER
        cp 1ah
        jp z,list
        ld c,a
        call 0ff12h             ; PUNCH
        jp copy
list:   ld e,'L'
        ld c,5
        call 5
        ld c,'M'
        call 0ff0fh             ; LIST
        call 0ff2dh             ; LISTST
        push af
        rrca
        rrca
        rrca
        rrca
        call nibble
        pop af
        call nibble
        ld de,done
        ld c,9
        jp 5
nibble: and 0fh
        add a,'0'
        cp '9'+1
        jp c,digit
        add a,7
digit:  ld e,a
        ld c,2
        jp 5
done:   db ' DONE',13,10,'$'
