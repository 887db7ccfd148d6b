; Waits for keys by polling and shows each in hex, until Q. The first letter
; of the command tail picks the functions: 1 function 11 then function 1
; (echoed), 6 function 6 with E = FFh, B BIOS CONST then BIOS CONIN.
        org     100h
bdos    equ     5
const   equ     0ff06h
conin   equ     0ff09h

        ld      a,(82h)
        ld      (mode),a
        ld      de,ready
        ld      c,9
        call    bdos
next:   call    key
        push    af
        ld      e,' '
        ld      c,2
        call    bdos
        pop     af
        push    af
        call    hex
        pop     af
        cp      'Q'
        jp      nz,next
        ret

; The next key in A, waited for by polling.
key:    ld      a,(mode)
        cp      '1'
        jp      z,bdos11
        cp      'B'
        jp      z,bios
poll6:  ld      e,0ffh
        ld      c,6
        call    bdos
        or      a
        jp      z,poll6
        ret
bdos11: ld      c,11
        call    bdos
        or      a
        jp      z,bdos11
        ld      c,1
        jp      bdos
bios:   call    const
        or      a
        jp      z,bios
        jp      conin

hex:    push    af
        rrca
        rrca
        rrca
        rrca
        call    digit
        pop     af
digit:  and     0fh
        add     a,'0'
        cp      '9'+1
        jp      c,put
        add     a,7
put:    ld      e,a
        ld      c,2
        jp      bdos

mode:   db      0
ready:  db      'BEREIT$'
