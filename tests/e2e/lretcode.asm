; The program return code of function 108: shows it (DE = FFFFh reads it),
; sets it to the four hex digits of the first argument when there is one,
; shows it again and returns to the command processor with RET.
        org 100h
        call show
        ld a,(5dh)
        cp ' '
        ret z
        ld hl,0
        ld de,5dh
        ld b,4
digit:  add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld a,(de)
        sub '0'
        cp 10
        jp c,merge
        sub 7
merge:  or l
        ld l,a
        inc de
        dec b
        jp nz,digit
        ex de,hl
        ld c,108
        call 5
        call show
        ret

; RC= and the code in hex, on a line of its own.
show:   ld de,0ffffh
        ld c,108
        call 5
        push hl
        ld de,rc
        ld c,9
        call 5
        pop hl
        push hl
        ld a,h
        call hex2
        pop hl
        ld a,l
        call hex2
        ld de,eol
        ld c,9
        jp 5

hex2:   push af
        rrca
        rrca
        rrca
        rrca
        call nibble
        pop af
nibble: and 0fh
        add a,'0'
        cp '9'+1
        jp c,put
        add a,7
put:    ld e,a
        ld c,2
        jp 5

rc:     db 'RC=$'
eol:    db 13,10,'$'
