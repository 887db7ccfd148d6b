; Writes, byte by byte through function 2 (so every string is cut across
; calls), letters with terminal strings between them: an OSC 52 that sets
; the clipboard (ended by BEL), a window title (OSC 0, ended by ESC \), DCS,
; APC, PM and SOS strings, an OSC ended by CAN; then, after G, an OSC in
; 8-bit form (9Dh ... 9Ch), which is code page text unless the output is
; raw; then an OSC that never ends, 1100 dots, and H. Ends.
        org     100h
bdos    equ     5

        ld      hl,text
        call    print
        ld      b,0             ; 1100 dots: 4 x 256 + 76
        ld      c,4
        call    dots
        ld      b,76
        ld      c,1
        call    dots
        ld      e,'H'
        ld      c,2
        call    bdos
        ret

; Writes the zero-ended bytes at HL through function 2.
print:  ld      a,(hl)
        or      a
        ret     z
        push    hl
        ld      e,a
        ld      c,2
        call    bdos
        pop     hl
        inc     hl
        jp      print

; C rounds of B dots (B = 0: 256).
dots:   push    bc
        ld      e,'.'
        ld      c,2
        call    bdos
        pop     bc
        dec     b
        jp      nz,dots
        dec     c
        ret     z
        jp      dots

text:   db      'A',1bh,']52;c;cm0gLXJmIH4=',7
        db      'B',1bh,']0;TITLE',1bh,'\'
        db      'C',1bh,'Pq#0;2;0;0;0',1bh,'\'
        db      'D',1bh,'_apc',1bh,'\'
        db      'E',1bh,'^pm',1bh,'\'
        db      'F',1bh,'Xsos',1bh,'\'
        db      'G',1bh,']2;CANCELLED',18h
        db      9dh,'0;EIGHT',9ch,'I'
        db      1bh,']2;NEVER',0
