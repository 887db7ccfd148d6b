; Writes through every console output path: function 2 (C1h), function 6
; (FEh), function 9 (a string with C3h) and BIOS CONOUT (C1h). Leaves C
; after CONOUT at 0200h and the string as it stands afterwards at 0201h on.
        org     100h
bdos    equ     5
conout  equ     0ff0ch

        ld      e,0c1h
        ld      c,2
        call    bdos
        ld      e,0feh
        ld      c,6
        call    bdos
        ld      de,text
        ld      c,9
        call    bdos
        ld      c,0c1h
        call    conout
        ld      a,c
        ld      (0200h),a
        ld      hl,text
        ld      de,0201h
        ld      b,4
copy:   ld      a,(hl)
        ld      (de),a
        inc     hl
        inc     de
        dec     b
        jp      nz,copy
        ret                     ; to 0000h through the stack word

text:   db      'A',0c3h,'B$'
