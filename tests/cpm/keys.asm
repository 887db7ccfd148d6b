; Console input through the BDOS and the BIOS, for a person (or a test) at
; the terminal. Each step shows a prompt, then the results in hex:
;   1>   function 1 (echoed key), then function 6 with E = FFh (no key: 00)
;   10>  function 10 into a 5-character buffer, three times: the count and
;        the 6 bytes after it (EEh marks bytes not written)
;   11>  function 11 until a key waits, then function 1 reads it
;   B>   BIOS CONST until ready, then BIOS CONIN
;   X>   function 11 until a key waits (a Ctrl-C ends the program here)
        org     100h
bdos    equ     5
const   equ     0ff06h
conin   equ     0ff09h

        ld      de,p1
        call    print
        ld      c,1
        call    bdos
        call    hex
        ld      e,0ffh
        ld      c,6
        call    bdos
        call    hex
        call    crlf

        ld      b,3
line:   push    bc
        ld      de,p10
        call    print
        ld      hl,buf+2
        ld      b,6
mark:   ld      (hl),0eeh
        inc     hl
        dec     b
        jp      nz,mark
        ld      de,buf
        ld      c,10
        call    bdos
        ld      hl,buf+1
        ld      b,7
dump:   ld      a,(hl)
        push    hl
        push    bc
        call    hex
        pop     bc
        pop     hl
        inc     hl
        dec     b
        jp      nz,dump
        call    crlf
        pop     bc
        dec     b
        jp      nz,line

        ld      de,p11
        call    print
wait:   ld      c,11
        call    bdos
        or      a
        jp      z,wait
        ld      c,1
        call    bdos
        call    hex
        call    crlf

        ld      de,pb
        call    print
bwait:  call    const
        or      a
        jp      z,bwait
        call    conin
        call    hex
        call    crlf

        ld      de,px
        call    print
xwait:  ld      c,11
        call    bdos
        or      a
        jp      z,xwait
        ld      de,pend
        call    print
        jp      0

; A as a blank and two hex digits.
hex:    push    af
        ld      e,' '
        ld      c,2
        call    bdos
        pop     af
        push    af
        rrca
        rrca
        rrca
        rrca
        call    nibble
        pop     af
nibble: and     0fh
        add     a,'0'
        cp      '9'+1
        jp      c,digit
        add     a,7
digit:  ld      e,a
        ld      c,2
        jp      bdos

crlf:   ld      de,eol
print:  ld      c,9
        jp      bdos

p1:     db      '1>$'
p10:    db      '10>$'
p11:    db      '11>$'
pb:     db      'B>$'
px:     db      'X>$'
pend:   db      'END',13,10,'$'
eol:    db      13,10,'$'
buf:    db      5,0,0,0,0,0,0,0
